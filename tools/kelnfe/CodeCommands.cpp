// kelnfe chave, kelnfe acentos: the access key from its fields, accents replaced in a text.
// The key's layout follows the manual version of the program directory's nfeConfig.ini (the
// export reads no other configuration).
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Output.h"
#include "kelNFELib.hpp"

namespace kelnfe {

namespace {

struct ChaveArgs {
  std::string Data, UF, CNPJ, Modelo = "55", Serie = "1", Numero, Codigo, TpEmis = "1";
};

// A field of the key: its option, its value and the most digits it takes in either layout.
struct Field {
  const char* Option;
  const std::string& Value;
  std::size_t Width;
};

std::vector<Field> Fields(const ChaveArgs& a) {
  return {{"--uf", a.UF, 2},         {"--cnpj", a.CNPJ, 14},  {"--modelo", a.Modelo, 2},
          {"--serie", a.Serie, 3},   {"--numero", a.Numero, 9}, {"--tpemis", a.TpEmis, 1},
          {"--codigo", a.Codigo, 9}};
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Digits, and upper-case letters in the first twelve places of a CNPJ (manual 7.0 takes them).
bool CnpjChars(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!((s[i] >= '0' && s[i] <= '9') || (i < 12 && s[i] >= 'A' && s[i] <= 'Z'))) return false;
  return true;
}

// An access key: digits but for its CNPJ (places 7 to 20).
bool KeyChars(std::string_view s) {
  return s.size() == 44 && AllDigits(s.substr(0, 6)) && CnpjChars(s.substr(6, 14)) &&
         AllDigits(s.substr(20));
}

// YYYY-MM-DD naming a day of the calendar.
bool ValidDate(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  const std::string y = d.substr(0, 4), m = d.substr(5, 2), day = d.substr(8, 2);
  if (!AllDigits(y) || !AllDigits(m) || !AllDigits(day)) return false;
  const int year = std::stoi(y), month = std::stoi(m), dd = std::stoi(day);
  if (year < 1 || month < 1 || month > 12 || dd < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return dd <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The builder puts the fields side by side as given: a field longer than its place makes a
// text of another length, which is no access key.
int WrongKey(const ChaveArgs& a, const std::string& aKey) {
  std::string why;
  for (const Field& f : Fields(a))
    if (f.Value.size() > f.Width)
      why += std::string("\n  ") + f.Option + " " + f.Value + ": at most " + std::to_string(f.Width) +
             (f.Width == 1 ? " digit" : " digits");
  return ReportError("kelnfe chave: the fields do not make an access key (" + std::to_string(aKey.size()) +
                     " characters instead of 44 digits)" + (why.empty() ? std::string() : ":" + why));
}

int Chave(const ChaveArgs& a) {
  if (!ValidDate(a.Data))
    return ReportError("kelnfe chave: --data " + a.Data + ": not a date of the calendar in the form YYYY-MM-DD");
  std::string key;
  try {
    key = Take(CalculaChaveNFe(Wide(a.Data), Wide(a.UF), Wide(a.CNPJ), Wide(a.Modelo), Wide(a.Serie),
                               Wide(a.Numero), Wide(a.Codigo), Wide(a.TpEmis)));
  } catch (const kel::EConvertError& e) {
    // The builder reports the text it could not read, not the option it came from.
    for (const Field& f : Fields(a))
      if (std::string_view(f.Option) == "--cnpj" ? !CnpjChars(f.Value) : !AllDigits(f.Value))
        return ReportError(std::string(e.ClassName()) + ": " + f.Option + " " + f.Value + ": not a number");
    throw;
  }
  if (!KeyChars(key)) return WrongKey(a, key);
  std::cout << key << "\n";
  return 0;
}

}  // namespace

void AddCodeCommands(CLI::App& aApp, const Globals&, Commands& aCommands) {
  auto a = std::make_shared<ChaveArgs>();
  auto* chave = aApp.add_subcommand(
      "chave", "Compute an NF-e access key (its layout follows the manual version of the program "
               "directory's nfeConfig.ini; --config is not read)");
  chave->add_option("--data", a->Data, "Emission date YYYY-MM-DD")->required();
  chave->add_option("--uf", a->UF, "State code (cUF), e.g. 35")->required();
  chave->add_option("--cnpj", a->CNPJ, "Issuer CNPJ, 14 digits (under manual 7.0 the first 12 may be upper-case letters)")->required();
  chave->add_option("--modelo", a->Modelo, "Document model")->capture_default_str();
  chave->add_option("--serie", a->Serie, "Series")->capture_default_str();
  chave->add_option("--numero", a->Numero, "Invoice number (nNF)")->required();
  chave->add_option("--codigo", a->Codigo, "Numeric code (cNF)")->required();
  chave->add_option("--tpemis", a->TpEmis, "Emission type (manual 4.0's layout only)")->capture_default_str();
  aCommands.push_back({chave, [a] { return Chave(*a); }});

  auto texto = std::make_shared<std::string>();
  auto* acentos = aApp.add_subcommand("acentos", "Replace the accented letters of a text");
  acentos->add_option("texto", *texto, "The text, or - for standard input")->required();
  aCommands.push_back({acentos, [texto] {
                         // Text typed or piped is UTF-8 (standard input may also be Windows-1252).
                         const Wide arg = *texto == "-" ? Wide(ReadInput("-")) : Wide(*texto);
                         const std::string result = Take(RemoverAcentos(arg));
                         std::cout << ForTerminal(result);
                         if (*texto != "-" || (!result.empty() && result.back() != '\n')) std::cout << "\n";
                         return 0;
                       }});
}

}  // namespace kelnfe
