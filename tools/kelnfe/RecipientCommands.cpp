// kelnfe destinatario gerar|enviar|anexos|cancelamento|validar: the buyer's files of an
// invoice or of its cancellation built from their logs (a name in the log directory, a path
// or the log's text), mailed through the configured mail settings, and the check of a buyer's
// file received from elsewhere.
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"
#include "Output.h"

namespace kelnfe {

namespace {

// The log options read a file of the current directory named relative to it.
const CLI::Validator kLogArgument(
    [](std::string& aValue) {
      aValue = LogArgument(aValue);
      return std::string();
    },
    "LOG");

struct RecipientArgs {
  std::string Chave, Envio, Recibo, Pedido, Retorno, Salvar, Email;
  std::string Pdf, Xml, Outros, Arquivo;
  bool Enviar = false;
};

// With a file to save to, its name; else the built XML.
void PrintBuilt(const std::string& aXml, const std::string& aSalvar) {
  if (aSalvar.empty()) PrintResult(aXml);
  else std::cout << aSalvar << "\n";
}

}  // namespace

void AddRecipientCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands) {
  const Globals& g = aGlobals;
  auto a = std::make_shared<RecipientArgs>();
  auto* dest = aApp.add_subcommand("destinatario", "The buyer's files: build, mail and check them");
  dest->require_subcommand(1);
  auto logs = [&](CLI::App* sub) {
    sub->add_option("chave", a->Chave, "Access key (44 digits)")->required();
    sub->add_option("--envio", a->Envio, "Lot-sending log (name in the log directory, or path)")->required()->transform(kLogArgument);
    sub->add_option("--recibo", a->Recibo, "Receipt or situation answer log")->required()->transform(kLogArgument);
  };

  auto* gerar = dest->add_subcommand("gerar", "Build the buyer's file of an invoice from its logs");
  logs(gerar);
  gerar->add_option("--salvar", a->Salvar, "File to write (default: print the XML)");
  aCommands.push_back({gerar, [&g, a] {
                         PrintBuilt(Take(GerarXMLEnvioDestinatario(Wide(a->Chave), Wide(a->Envio), Wide(a->Recibo),
                                                                   Wide(a->Salvar), Wide(g.Config))),
                                    a->Salvar);
                         return 0;
                       }});

  auto* enviar = dest->add_subcommand("enviar", "Mail the buyer's file of an invoice, built from its logs");
  logs(enviar);
  aCommands.push_back({enviar, [&g, a] {
                         EnviarNotaDestinatario(Wide(a->Chave), Wide(a->Envio), Wide(a->Recibo), Wide(g.Config));
                         std::cout << "E-mail enviado.\n";
                         return 0;
                       }});

  auto* anexos = dest->add_subcommand("anexos", "Mail files to the configured buyer's address");
  anexos->add_option("--pdf", a->Pdf, "DANFE PDF to attach")->required();
  anexos->add_option("--xml", a->Xml, "Invoice XML to attach")->required();
  anexos->add_option("--outros", a->Outros, "Further files, separated by commas");
  aCommands.push_back({anexos, [&g, a] {
                         EnviarNotaDestinatarioAnexos(Wide(a->Pdf), Wide(a->Xml), Wide(a->Outros), Wide(g.Config));
                         std::cout << "E-mail enviado.\n";
                         return 0;
                       }});

  auto* cancelamento = dest->add_subcommand(
      "cancelamento", "Build the buyer's file of a cancellation from its logs, or mail it (--enviar, --email)");
  cancelamento->add_option("chave", a->Chave, "Access key (44 digits)")->required();
  cancelamento->add_option("--pedido", a->Pedido, "Cancellation request log")->required()->transform(kLogArgument);
  cancelamento->add_option("--retorno", a->Retorno, "Cancellation answer log")->required()->transform(kLogArgument);
  auto* salvar = cancelamento->add_option("--salvar", a->Salvar, "File to write (default: print the XML)");
  auto* email = cancelamento->add_option("--email", a->Email, "Mail it to this address instead");
  auto* mail = cancelamento->add_flag("--enviar", a->Enviar, "Mail it to the configured buyer's address");
  salvar->excludes(email)->excludes(mail);
  aCommands.push_back({cancelamento, [&g, a] {
                         if (!a->Enviar && a->Email.empty()) {
                           PrintBuilt(Take(GerarXMLCancelamentoDestinatario(Wide(a->Chave), Wide(a->Pedido),
                                                                            Wide(a->Retorno), Wide(a->Salvar),
                                                                            Wide(g.Config))),
                                      a->Salvar);
                           return 0;
                         }
                         EnviarNotaCanceladaDestinatario(Wide(a->Chave), Wide(a->Pedido), Wide(a->Retorno),
                                                         Wide(a->Email), Wide(g.Config));
                         std::cout << "E-mail enviado.\n";
                         return 0;
                       }});

  auto* validar = dest->add_subcommand(
      "validar", "Check a buyer's file: signature, schema and digest (exit 1 when a check fails)");
  validar->add_option("arquivo", a->Arquivo, "The file, or - for standard input")->required();
  aCommands.push_back({validar, [&g, a] {
                         const Wide xml(ReadInput(a->Arquivo));
                         kelBSTR errors = nullptr;
                         const int32_t valid = ValidarArquivoXmlDestinatario(xml, &errors, Wide(g.Config));
                         const std::string text = Take(errors);
                         if (valid == 1) {
                           std::cout << "Arquivo válido.\n";
                           return 0;
                         }
                         PrintResult(text);
                         return 1;
                       }});
}

}  // namespace kelnfe
