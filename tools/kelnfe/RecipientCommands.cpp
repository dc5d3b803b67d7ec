// kelnfe destinatario gerar|enviar|validar: the buyer's file of an invoice built from its logs,
// files mailed to the buyer through the configured mail settings, and the check of a buyer's
// file received from elsewhere.
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"
#include "Output.h"
#include "component/kelNFe.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/StringList.h"

namespace kelnfe {

namespace {

struct RecipientArgs {
  std::string Config;
  std::string Chave, Lote, Consulta, SalvarComo;
  std::string Pdf, Xml, Outros;
  std::string Arquivo;
};

int Gerar(const RecipientArgs& a) {
  kel::TkelNFe nfe;
  nfe.LoadConfig(a.Config);
  const std::string xml = nfe.GerarXMLEnvioDestinatario(a.Chave, a.Lote, a.Consulta, a.SalvarComo);
  if (a.SalvarComo.empty()) std::cout << xml << "\n";
  else std::cout << a.SalvarComo << "\n";
  return 0;
}

int Enviar(const RecipientArgs& a) {
  kel::TkelNFe nfe;
  nfe.LoadConfig(a.Config);
  if (!a.Chave.empty()) nfe.EnviarNotaDestinatario(a.Chave, a.Lote, a.Consulta);
  else nfe.EnviarNotaDestinatarioAnexos(a.Pdf, a.Xml, a.Outros);
  std::cout << "E-mail enviado para " << nfe.GetEmailSettings().EmailDestinatario << ".\n";
  return 0;
}

int Validar(const RecipientArgs& a) {
  kel::TkelNFe nfe;
  nfe.LoadConfig(a.Config);
  kel::rtl::StringList erros;
  if (nfe.ValidarArquivoXmlDestinatario(kel::ReadTextFile(a.Arquivo), &erros)) {
    std::cout << "Arquivo válido.\n";
    return 0;
  }
  std::cout << ForTerminal(erros.Text());
  return 1;
}

}  // namespace

void AddRecipientCommands(CLI::App& aApp, Commands& aCommands) {
  auto a = std::make_shared<RecipientArgs>();
  auto* dest = aApp.add_subcommand("destinatario", "The buyer's files: build, mail and check them");
  dest->require_subcommand(1);

  auto* gerar = dest->add_subcommand("gerar", "Build the buyer's file of an invoice from its logs");
  gerar->add_option("chave", a->Chave, "Access key (44 digits)")->required();
  gerar->add_option("--lote", a->Lote, "Lot-sending log (name in the log directory or path)")->required();
  gerar->add_option("--consulta", a->Consulta, "Receipt or situation answer log")->required();
  gerar->add_option("--salvar", a->SalvarComo, "File to write (default: print the XML)");
  gerar->add_option("--config", a->Config, "Configuration file");
  aCommands.push_back({gerar, [a] { return Gerar(*a); }});

  auto* enviar = dest->add_subcommand(
      "enviar", "Mail the buyer's file of a key (with its DANFE), or the files given");
  enviar->add_option("--chave", a->Chave, "Access key whose file is mailed");
  enviar->add_option("--lote", a->Lote, "With --chave: build the file from this lot log");
  enviar->add_option("--consulta", a->Consulta, "With --chave: and this answer log");
  enviar->add_option("--pdf", a->Pdf, "DANFE PDF to attach");
  enviar->add_option("--xml", a->Xml, "Invoice XML to attach");
  enviar->add_option("--outros", a->Outros, "Further files, separated by commas");
  enviar->add_option("--config", a->Config, "Configuration file with the [MAIL] settings");
  aCommands.push_back({enviar, [a] { return Enviar(*a); }});

  auto* validar = dest->add_subcommand(
      "validar", "Check a buyer's file: signature, schema and digest (exit 1 when it fails)");
  validar->add_option("arquivo", a->Arquivo, "The file")->required();
  validar->add_option("--config", a->Config, "Configuration file");
  aCommands.push_back({validar, [a] { return Validar(*a); }});
}

}  // namespace kelnfe
