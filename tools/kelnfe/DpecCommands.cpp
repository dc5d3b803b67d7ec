// kelnfe dpec assinar|enviar|consultar|danfe: the prior declaration of emission (DPEC)
// contingency: the declaration signed and sent, queried by access key or registration number,
// and the DANFE of invoices issued under it. Under manual 7.0 it is the EPEC event: assinar
// takes the invoices and signs their events.
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"

namespace kelnfe {

namespace {

// One instance backs the options of the whole dpec tree: arquivo of assinar, enviar and the danfe
// subcommands lands in the same Arquivo field. A field whose option was not given stays an empty
// string, and the actions hand it to the library as such.
struct DpecArgs {
  std::string Arquivo, Chave, Registro, Protocolo, DataHora, Modelo, Saida, Impressora;
};

}  // namespace

// Builds the option tree first and reads no value: the lambdas pushed to aCommands run later,
// after the command line was parsed into the shared DpecArgs. Each lambda holds a copy of the
// shared_ptr, so the strings CLI11 writes to outlive this function. The Globals object is held by
// reference and must live as long as the actions do.
void AddDpecCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands) {
  const Globals& g = aGlobals;
  auto a = std::make_shared<DpecArgs>();
  auto* dpec = aApp.add_subcommand("dpec", "The DPEC contingency: declarations and their DANFE");
  dpec->require_subcommand(1);

  auto* assinar = dpec->add_subcommand("assinar", "Sign a DPEC declaration (printed)");
  assinar->add_option("arquivo", a->Arquivo, "The declaration's XML (a file, or - for standard input)")->required();
  aCommands.push_back({assinar, [&g, a] {
                         // The input is read in full before the library is called, so a file that
                         // cannot be opened ends the command by an exception with nothing signed.
                         const Wide xml(ReadInput(a->Arquivo));
                         PrintResult(Take(AssinarDPEC(xml, Wide(g.Config))));
                         return 0;
                       }});

  auto* enviar = dpec->add_subcommand("enviar", "Send a signed DPEC declaration; prints the answer");
  enviar->add_option("arquivo", a->Arquivo, "The signed declaration (a file, or - for standard input)")->required();
  aCommands.push_back({enviar, [&g, a] {
                         const Wide xml(ReadInput(a->Arquivo));
                         PrintResult(Take(EnviarDPEC(xml, Wide(g.Config))));
                         return 0;
                       }});

  auto* consultar = dpec->add_subcommand("consultar", "Query a DPEC by access key or registration number");
  auto* chave = consultar->add_option("--chave", a->Chave, "Access key (44 digits)");
  auto* registro = consultar->add_option("--registro", a->Registro, "DPEC registration number");
  // The exclusion refuses both options together, and require_option(1) also refuses neither, so
  // the action can rely on having exactly one of them.
  chave->excludes(registro);
  consultar->require_option(1);
  aCommands.push_back({consultar, [&g, a, chave] {
                         // 1: by access key, 2: by registration number.
                         const bool byKey = chave->count() > 0;
                         // With --registro 123, chave->count() is 0, so the call gets kind 2 and
                         // the text 123; with --chave it gets kind 1 and the key. Kind and value
                         // hang on the same flag and must change together.
                         PrintResult(Take(ConsultarDPEC(byKey ? 1 : 2, Wide(byKey ? a->Chave : a->Registro),
                                                        Wide(g.Config))));
                         return 0;
                       }});

  auto* danfe = dpec->add_subcommand("danfe", "The DANFE of invoices issued under a DPEC");
  danfe->require_subcommand(1);
  // Adds the options the four danfe subcommands share, bound to the same fields. It captures by
  // reference, which holds because it is called only while this function runs; the stored actions
  // must not capture it.
  auto common = [&](CLI::App* sub) {
    sub->add_option("arquivo", a->Arquivo, "The invoices' XML (a file, or - for standard input)")->required();
    // Under manual 7.0 both may be left out: the EPEC's file in the recipient folder has them.
    sub->add_option("--protocolo", a->Protocolo,
                    "The DPEC's registration protocol (manual 7.0: default the EPEC's file)");
    sub->add_option("--data-hora", a->DataHora,
                    "The DPEC's registration date and time (manual 7.0: default the EPEC's file)");
    sub->add_option("--modelo", a->Modelo, "Report model (default: the configured ones)");
  };

  auto* exportar = danfe->add_subcommand("exportar", "Export the DANFE to a file; prints its name");
  common(exportar);
  exportar->add_option("--saida", a->Saida, "The file to write (PDF)")->required();
  aCommands.push_back({exportar, [&g, a] {
                         const Wide notas(ReadInput(a->Arquivo));
                         ExportarDanfeDPEC(notas, Wide(a->Protocolo), Wide(a->DataHora), Wide(a->Modelo), 0,
                                           Wide(g.Config), Wide(a->Saida));
                         // Reached only when the export threw nothing, so a script that reads the
                         // name can take it as the sign that the call went through.
                         std::cout << a->Saida << "\n";
                         return 0;
                       }});

  auto* imprimir = danfe->add_subcommand("imprimir", "Print the DANFE");
  common(imprimir);
  imprimir->add_option("--impressora", a->Impressora, "Printer (default: the configured one)");
  aCommands.push_back({imprimir, [&g, a] {
                         const Wide notas(ReadInput(a->Arquivo));
                         // The printer comes last here, after the configuration, and the wide
                         // arguments all convert to the same pointer type: a swapped pair would
                         // still compile.
                         ImprimirDanfeDPEC(notas, Wide(a->Protocolo), Wide(a->DataHora), Wide(a->Modelo),
                                           Wide(g.Config), Wide(a->Impressora));
                         return 0;
                       }});

  auto* visualizar = danfe->add_subcommand("visualizar", "Show the DANFE in the driver's viewer");
  common(visualizar);
  aCommands.push_back({visualizar, [&g, a] {
                         const Wide notas(ReadInput(a->Arquivo));
                         VisualizarDanfeDPEC(notas, Wide(a->Protocolo), Wide(a->DataHora), Wide(a->Modelo),
                                             Wide(g.Config));
                         return 0;
                       }});

  auto* editar = danfe->add_subcommand("editar", "Open the report model in the driver's editor");
  common(editar);
  aCommands.push_back({editar, [&g, a] {
                         const Wide notas(ReadInput(a->Arquivo));
                         EditarModeloDanfeDPEC(notas, Wide(a->Protocolo), Wide(a->DataHora), Wide(a->Modelo),
                                               Wide(g.Config));
                         return 0;
                       }});
}

}  // namespace kelnfe
