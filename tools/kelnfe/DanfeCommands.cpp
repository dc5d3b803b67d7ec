// kelnfe danfe exportar|imprimir|visualizar|editar|prever: the DANFE of the invoices of an XML
// file through the configured print driver.
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"

namespace kelnfe {

namespace {

// One object receives the options of all five subcommands. An option that is not given leaves its
// string empty, and the empty text is passed on to the library.
struct DanfeArgs {
  std::string Arquivo, Saida, Modelo, Lote, Impressora;
};

}  // namespace

// Each action keeps a reference to the caller's Globals, which must therefore outlive the command
// list, and reads g.Config only when it runs, after the command line has been parsed.
void AddDanfeCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands) {
  const Globals& g = aGlobals;
  auto a = std::make_shared<DanfeArgs>();
  auto* danfe = aApp.add_subcommand("danfe", "The DANFE of invoices, through the print driver");
  danfe->require_subcommand(1);
  // Adds the options the subcommands have in common. It may capture by reference because it is
  // called only during this registration. aLote is false for prever alone, whose library call
  // takes no lot.
  auto common = [&](CLI::App* sub, bool aLote) {
    sub->add_option("arquivo", a->Arquivo, "The invoices' XML (a file, or - for standard input)")->required();
    sub->add_option("--modelo", a->Modelo, "Report model (default: the configured ones)");
    if (aLote) sub->add_option("--lote", a->Lote, "Lot number handed to the driver");
  };

  auto* exportar = danfe->add_subcommand("exportar", "Export the DANFE to a file; prints its name");
  common(exportar, true);
  exportar->add_option("--saida", a->Saida, "The file to write (PDF)")->required();
  aCommands.push_back({exportar, [&g, a] {
                         const Wide notas(ReadInput(a->Arquivo));
                         // The format argument is not used by the driver: the file's name decides.
                         ExportarDanfe(Wide(a->Lote), notas, Wide(a->Modelo), 0, Wide(g.Config), Wide(a->Saida));
                         // Reached only if the export did not throw; the name is printed as the
                         // user typed it, not made absolute.
                         std::cout << a->Saida << "\n";
                         return 0;
                       }});

  auto* imprimir = danfe->add_subcommand("imprimir", "Print the DANFE");
  common(imprimir, true);
  imprimir->add_option("--impressora", a->Impressora, "Printer (default: the configured one)");
  aCommands.push_back({imprimir, [&g, a] {
                         const Wide notas(ReadInput(a->Arquivo));
                         // The texts are all passed as Wide, so the compiler does not notice two
                         // of them swapped. The order is lot, notes, model, configuration, then
                         // the printer, which stays empty without --impressora.
                         ImprimirDanfe(Wide(a->Lote), notas, Wide(a->Modelo), Wide(g.Config), Wide(a->Impressora));
                         return 0;
                       }});

  auto* visualizar = danfe->add_subcommand("visualizar", "Show the DANFE in the driver's viewer");
  common(visualizar, true);
  aCommands.push_back({visualizar, [&g, a] {
                         const Wide notas(ReadInput(a->Arquivo));
                         VisualizarDanfe(Wide(a->Lote), notas, Wide(a->Modelo), Wide(g.Config));
                         return 0;
                       }});

  auto* editar = danfe->add_subcommand("editar", "Open the report model in the driver's editor");
  common(editar, true);
  // The editor also needs invoices: arquivo is required here as in the other subcommands, although
  // the report model is what gets edited.
  aCommands.push_back({editar, [&g, a] {
                         const Wide notas(ReadInput(a->Arquivo));
                         EditarModeloDanfe(Wide(a->Lote), notas, Wide(a->Modelo), Wide(g.Config));
                         return 0;
                       }});

  auto* prever = danfe->add_subcommand("prever", "Preview the DANFE");
  common(prever, false);
  aCommands.push_back({prever, [&g, a] {
                         const Wide notas(ReadInput(a->Arquivo));
                         // The notes come first here, with no lot ahead of them as in the other
                         // four calls.
                         PreverDanfe(notas, Wide(a->Modelo), Wide(g.Config));
                         return 0;
                       }});
}

}  // namespace kelnfe
