// kelnfe converter: a lot of invoices in the tax authority's TXT layout or in the KM4 command
// text to the lot of their infNFe elements (standard output).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"

namespace kelnfe {

namespace {

struct ConverterArgs {
  std::string Arquivo;
  std::string Leiaute = "txt";
  std::string Versao;
  std::string Modelos;
  bool Regras = false;
};

// The configuration the library reads when none is named: nfeConfig.ini of the program
// directory ($KELNFE_HOME, else the folder of this program).
std::string DefaultConfig() {
  if (const char* home = std::getenv("KELNFE_HOME"); home && *home)
    return (std::filesystem::path(home) / "nfeConfig.ini").string();
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "nfeConfig.ini")
      .string();
}

// A copy of a configuration with some keys of its [NFE] section set, in a private temporary
// folder removed with the object. The other lines pass as they are.
class DerivedConfig {
 public:
  DerivedConfig(const std::string& aSource,
                const std::vector<std::pair<std::string, std::string>>& aKeys) {
    std::ifstream in(aSource, std::ios::binary);
    if (!in) throw std::runtime_error(aSource + ": cannot read the configuration");
    std::string line, out;
    bool inSection = false, written = false;
    auto writeKeys = [&] {
      for (const auto& [k, v] : aKeys) out += k + "=" + v + "\r\n";
      written = true;
    };
    while (std::getline(in, line)) {
      std::string bare = line;
      if (!bare.empty() && bare.back() == '\r') bare.pop_back();
      const std::string trimmed = Trim(bare);
      if (!trimmed.empty() && trimmed.front() == '[') {
        inSection = Upper(trimmed) == "[NFE]";
        out += bare + "\r\n";
        if (inSection && !written) writeKeys();
        continue;
      }
      if (inSection && IsOneOf(trimmed, aKeys)) continue;
      out += bare + "\r\n";
    }
    if (!written) {
      out += "[NFE]\r\n";
      writeKeys();
    }
    std::string dir = (std::filesystem::temp_directory_path() / "kelnfe-XXXXXX").string();
    if (!::mkdtemp(dir.data())) throw std::runtime_error("cannot make a temporary folder");
    FFolder = dir;
    FFile = FFolder + "/nfeConfig.ini";
    std::ofstream file(FFile, std::ios::binary);
    if (!(file << out) || !file.flush()) {
      std::error_code ec;
      std::filesystem::remove_all(FFolder, ec);  // no destructor runs for a failed constructor
      throw std::runtime_error(FFile + ": cannot write the configuration's copy");
    }
  }
  ~DerivedConfig() {
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
  }
  DerivedConfig(const DerivedConfig&) = delete;
  DerivedConfig& operator=(const DerivedConfig&) = delete;
  const std::string& File() const { return FFile; }

 private:
  static std::string Trim(const std::string& aText) {
    const auto b = aText.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : aText.substr(b, aText.find_last_not_of(" \t") - b + 1);
  }
  static std::string Upper(std::string aText) {
    for (char& c : aText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return aText;
  }
  static bool IsOneOf(const std::string& aLine,
                      const std::vector<std::pair<std::string, std::string>>& aKeys) {
    const auto eq = aLine.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = Upper(Trim(aLine.substr(0, eq)));
    for (const auto& kv : aKeys)
      if (Upper(kv.first) == key) return true;
    return false;
  }

  std::string FFolder, FFile;
};

// The export takes a file name or the text itself: a name that is no readable file would be
// converted as if it were the lot's text.
void CheckFile(const std::string& aPath) {
  struct stat info{};
  if (::stat(aPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    throw std::runtime_error(aPath + ": no such file");
}

// Each entry of what the lot's notes could not take as given on standard error, with its
// line of the lot where the reader knows it: 2 when there is any (the lot was still
// printed), 0 otherwise.
int PrintLosses(const std::string& aErros, const std::string& aLinhas) {
  std::istringstream erros(aErros), linhas(aLinhas);
  std::string erro, linha;
  int count = 0;
  while (std::getline(erros, erro)) {
    if (!erro.empty() && erro.back() == '\r') erro.pop_back();
    if (erro.empty()) continue;
    ++count;
    std::getline(linhas, linha);
    const long n = std::strtol(linha.c_str(), nullptr, 10);
    std::cerr << (n > 0 ? "linha " + std::to_string(n) + ": " : std::string()) << erro << '\n';
  }
  return count > 0 ? 2 : 0;
}

}  // namespace

void AddConversionCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands) {
  const Globals& g = aGlobals;
  auto a = std::make_shared<ConverterArgs>();
  auto* cmd = aApp.add_subcommand("converter", "Convert a text lot to its infNFe elements");
  cmd->add_option("arquivo", a->Arquivo, "File of the lot, or - for standard input")->required();
  cmd->add_option("--leiaute", a->Leiaute, "Text layout: txt (the authority's TXT) or km4")
      ->check(CLI::IsMember({"txt", "km4"}))
      ->capture_default_str();
  cmd->add_option("--versao", a->Versao,
                  "Schema version, pl_005a ... pl_006j or pl_010 (default: pl_005d under the "
                  "manuals 2.0.2a and 3.0, pl_006i under 4.0, pl_010 under 7.0)");
  cmd->add_option("--modelos", a->Modelos,
                  "Templates folder (the configuration's DiretorioTemplates for this run)");
  cmd->add_flag("--regras", a->Regras,
                "Apply the business rules to each note (ValidaRegrasNegocio and "
                "ValidaRegrasNegocioHalden for this run)");
  aCommands.push_back({cmd, [&g, a] {
                         // 1: the KM4 command text, 2: the authority's TXT layout.
                         const int32_t leiaute = a->Leiaute == "km4" ? 1 : 2;
                         std::u16string lote;
                         if (a->Arquivo == "-") {
                           lote = ReadInput("-");
                           if (lote.empty()) throw std::runtime_error("standard input holds no lot");
                         } else {
                           CheckFile(a->Arquivo);
                         }
                         const Wide arg = a->Arquivo == "-" ? Wide(std::move(lote)) : Wide(a->Arquivo);
                         // --modelos and --regras run on a copy of the configuration with
                         // those keys set; the user's file is left as it is.
                         std::vector<std::pair<std::string, std::string>> keys;
                         if (!a->Modelos.empty()) {
                           std::string dir = std::filesystem::absolute(a->Modelos).string();
                           if (dir.back() != '/') dir += '/';
                           keys.emplace_back("DiretorioTemplates", dir);
                         }
                         if (a->Regras) {
                           keys.emplace_back("ValidaRegrasNegocio", "1");
                           keys.emplace_back("ValidaRegrasNegocioHalden", "1");
                         }
                         std::unique_ptr<DerivedConfig> derived;
                         if (!keys.empty())
                           derived = std::make_unique<DerivedConfig>(
                               g.Config.empty() ? DefaultConfig() : g.Config, keys);
                         const std::string config = derived ? derived->File() : g.Config;
                         kelBSTR erros = nullptr, linhas = nullptr;
                         std::string lot;
                         try {
                           lot = Take(ConverterLoteParaXmlComErros(arg, Wide(config), leiaute, Wide(a->Versao),
                                                                   &erros, &linhas));
                         } catch (...) {
                           PrintLosses(Take(erros), Take(linhas));  // what led to the failure
                           throw;
                         }
                         PrintResult(lot);
                         return PrintLosses(Take(erros), Take(linhas));
                       }});
}

}  // namespace kelnfe
