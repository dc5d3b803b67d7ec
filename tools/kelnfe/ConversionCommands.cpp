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
                         // --modelos and --regras are this call's options over the configuration's
                         // keys: the library reads the user's file as it is.
                         std::string modelos;
                         if (!a->Modelos.empty()) {
                           modelos = std::filesystem::absolute(a->Modelos).string();
                           if (modelos.back() != '/') modelos += '/';
                         }
                         kelBSTR erros = nullptr, linhas = nullptr;
                         std::string lot;
                         try {
                           lot = Take(ConverterLoteParaXmlComOpcoes(arg, Wide(g.Config), leiaute, Wide(a->Versao),
                                                                    a->Regras ? 1 : -1, Wide(modelos), &erros,
                                                                    &linhas));
                         } catch (...) {
                           PrintLosses(Take(erros), Take(linhas));  // what led to the failure
                           throw;
                         }
                         PrintResult(lot);
                         return PrintLosses(Take(erros), Take(linhas));
                       }});
}

}  // namespace kelnfe
