// kelnfe assinar: signs the invoices of an XML file with the configured certificate; the
// signed invoices go to standard output.
#include <memory>
#include <string>

#include "Commands.h"

namespace kelnfe {

void AddSignCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands) {
  const Globals& g = aGlobals;
  auto arquivo = std::make_shared<std::string>();
  auto* assinar = aApp.add_subcommand(
      "assinar", "Sign invoices with the configured certificate (the signed ones go to standard output)");
  assinar->add_option("arquivo", *arquivo, "The NFe XML (a file, or - for standard input)")->required();
  aCommands.push_back({assinar, [&g, arquivo] {
                         const Wide xml(ReadInput(*arquivo));
                         PrintResult(Take(AssinarNota(xml, Wide(g.Config), g.TipoEmissao())));
                         return 0;
                       }});
}

}  // namespace kelnfe
