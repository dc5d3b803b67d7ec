// kelnfe converter: a lot of invoices in the tax authority's TXT layout or in the KM4 command
// text to the lot of their infNFe elements (standard output).
#include <sys/stat.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Commands.h"

namespace kelnfe {

namespace {

struct ConverterArgs {
  std::string Arquivo;
  std::string Leiaute = "txt";
  std::string Versao;
};

// The export takes a file name or the text itself: a name that is no readable file would be
// converted as if it were the lot's text.
void CheckFile(const std::string& aPath) {
  struct stat info{};
  if (::stat(aPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    throw std::runtime_error(aPath + ": no such file");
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
                  "Schema version, pl_005a ... pl_006j (default: pl_005d under the manuals 2.0.2a "
                  "and 3.0, pl_006i under 4.0)");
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
                         PrintResult(Take(ConverterLoteParaXml(arg, Wide(g.Config), leiaute, Wide(a->Versao))));
                         return 0;
                       }});
}

}  // namespace kelnfe
