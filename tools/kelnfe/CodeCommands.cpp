// kelnfe chave, kelnfe acentos: the access key from its fields, accents replaced in a text.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Output.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/DateTime.h"

namespace kelnfe {

namespace {

struct ChaveArgs {
  std::string Data, UF, CNPJ, Modelo = "55", Serie = "1", Numero, Codigo, TpEmis = "1";
  int Manual = 2;
};

// A field of the key: its option, its value and the digits it takes (padded fields may be
// shorter and are filled with zeros).
struct Field {
  const char* Option;
  const std::string& Value;
  std::size_t Width;
  bool Padded;
};

std::vector<Field> Fields(const ChaveArgs& a) {
  std::vector<Field> f = {{"--uf", a.UF, 2, true},         {"--cnpj", a.CNPJ, 14, false},
                          {"--modelo", a.Modelo, 2, false}, {"--serie", a.Serie, 3, true},
                          {"--numero", a.Numero, 9, true}};
  if (a.Manual == 1) {
    f.push_back({"--codigo", a.Codigo, 9, true});
  } else {
    f.push_back({"--tpemis", a.TpEmis, 1, false});
    f.push_back({"--codigo", a.Codigo, 8, true});
  }
  return f;
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// YYYY-MM-DD naming a day of the calendar.
bool ValidDate(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  const std::string y = d.substr(0, 4), m = d.substr(5, 2), day = d.substr(8, 2);
  if (!AllDigits(y) || !AllDigits(m) || !AllDigits(day)) return false;
  kel::rtl::TDateTime value;
  return kel::rtl::TryEncodeDate(std::stoi(y), std::stoi(m), std::stoi(day), value);
}

// The builder puts the fields side by side as given: a field longer than its place makes a
// text of another length, which is no access key.
int WrongKey(const ChaveArgs& a, const std::string& aKey) {
  std::string why;
  for (const Field& f : Fields(a)) {
    const bool wrong = f.Padded ? f.Value.size() > f.Width : f.Value.size() != f.Width;
    if (!wrong) continue;
    why += std::string("\n  ") + f.Option + " " + f.Value + ": " + (f.Padded ? "at most " : "exactly ") +
           std::to_string(f.Width) + (f.Width == 1 ? " digit" : " digits");
  }
  return kelnfe::ReportError("kelnfe chave: the fields do not make an access key (" +
                             std::to_string(aKey.size()) + " characters instead of 44 digits)" +
                             (why.empty() ? std::string() : ":" + why));
}

int Chave(const ChaveArgs& a) {
  if (!ValidDate(a.Data))
    return kelnfe::ReportError("kelnfe chave: --data " + a.Data +
                               ": not a date of the calendar in the form YYYY-MM-DD");
  std::string key;
  try {
    key = a.Manual == 1 ? kel::GerarChaveNFe1(a.Data, a.UF, a.CNPJ, a.Codigo, a.Numero, a.Serie, a.Modelo)
                        : kel::GerarChaveNFe2(a.Data, a.UF, a.CNPJ, a.Codigo, a.TpEmis, a.Numero,
                                              a.Serie, a.Modelo);
  } catch (const kel::EConvertError& e) {
    // The builder reports the text it could not read, not the option it came from.
    for (const Field& f : Fields(a))
      if (!AllDigits(f.Value))
        return kelnfe::ReportError(std::string(e.ClassName()) + ": " + f.Option + " " + f.Value +
                                   ": not a number");
    throw;
  }
  if (key.size() != 44 || !AllDigits(key)) return WrongKey(a, key);
  std::cout << key << "\n";
  return 0;
}

}  // namespace

void AddCodeCommands(CLI::App& aApp, Commands& aCommands) {
  auto a = std::make_shared<ChaveArgs>();
  auto* chave = aApp.add_subcommand("chave", "Compute an NF-e access key from its fields");
  chave->add_option("--data", a->Data, "Emission date YYYY-MM-DD")->required();
  chave->add_option("--uf", a->UF, "State code (cUF), e.g. 35")->required();
  chave->add_option("--cnpj", a->CNPJ, "Issuer CNPJ, 14 digits")->required();
  chave->add_option("--modelo", a->Modelo, "Document model")->capture_default_str();
  chave->add_option("--serie", a->Serie, "Series")->capture_default_str();
  chave->add_option("--numero", a->Numero, "Invoice number (nNF)")->required();
  chave->add_option("--codigo", a->Codigo, "Numeric code (cNF)")->required();
  chave->add_option("--tpemis", a->TpEmis, "Emission type (second layout)")->capture_default_str();
  chave->add_option("--manual", a->Manual, "Key layout: 1 (manuals 2.0.2a, 3.0) or 2 (4.0)")
      ->check(CLI::Range(1, 2))
      ->capture_default_str();
  aCommands.push_back({chave, [a] { return Chave(*a); }});

  auto texto = std::make_shared<std::string>();
  auto* acentos = aApp.add_subcommand("acentos", "Replace the accented letters of a text");
  acentos->add_option("texto", *texto, "Text (read from standard input when absent)");
  aCommands.push_back({acentos, [texto, acentos] {
                         if (acentos->count("texto") == 0) {
                           std::string line;
                           while (std::getline(std::cin, line))
                             std::cout << kel::RemoverAcentos(line) << "\n";
                         } else {
                           std::cout << kel::RemoverAcentos(*texto) << "\n";
                         }
                         return 0;
                       }});
}

}  // namespace kelnfe
