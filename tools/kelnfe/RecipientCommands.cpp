// kelnfe destinatario gerar|enviar|anexos|cancelamento|validar: the buyer's files of an
// invoice or of its cancellation built from their logs (a name in the log directory, a path
// or the log's text), mailed through the configured mail settings, and the check of a buyer's
// file received from elsewhere.
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"
#include "Output.h"
#include "Utf16.h"

namespace kelnfe {

namespace {

// The log options read a file of the current directory named relative to it.
const CLI::Validator kLogArgument(
    [](std::string& aValue) {
      aValue = LogArgument(aValue);
      return std::string();
    },
    "LOG");

// One set of fields serves all the subcommands: gerar, enviar and cancelamento each bind Chave.
// That works because a run takes exactly one of them. An option left out leaves its text empty,
// and the empty text is what the library gets.
struct RecipientArgs {
  std::string Chave, Envio, Recibo, Pedido, Retorno, Salvar, Email;
  std::string Pdf, Xml, Outros, Arquivo;
  bool Enviar = false;
};

// With a file to save to, its name; else the built XML.
void PrintBuilt(const std::string& aXml, const std::string& aSalvar) {
  // The caller's Take has run by now, so the library's string is freed even when aXml is not
  // shown.
  if (aSalvar.empty()) PrintResult(aXml);
  else std::cout << aSalvar << "\n";
}

// The text of the first element aName (any prefix) at or after aFrom, entities of the five
// predefined kinds read; npos in aFrom when there is none.
std::string ElementText(const std::string& aXml, const std::string& aName, std::size_t& aFrom) {
  for (std::size_t p = aXml.find(aName + ">", aFrom); p != std::string::npos;
       p = aXml.find(aName + ">", p + 1)) {
    const std::size_t open = aXml.rfind('<', p);
    if (open == std::string::npos || aXml[open + 1] == '/') continue;
    const std::string between = aXml.substr(open + 1, p - open - 1);
    if (!between.empty() && (between.back() != ':' || between.find_first_of(" /") != std::string::npos))
      continue;
    const std::size_t start = p + aName.size() + 1, end = aXml.find('<', start);
    if (end == std::string::npos) break;
    aFrom = end;
    std::string text = aXml.substr(start, end - start), out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool taken = false;
      for (const auto& [entity, c] : {std::pair<const char*, char>{"&amp;", '&'}, {"&lt;", '<'},
                                      {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}})
        if (text.compare(i, std::strlen(entity), entity) == 0) {
          out += c;
          i += std::strlen(entity) - 1;
          taken = true;
          break;
        }
      if (!taken) out += text[i];
    }
    return out;
  }
  aFrom = std::string::npos;
  return {};
}

// The fourth check: the file's protocol must authorise the invoice's use (100, or 150 out of
// time). Another status (a cancellation, a denial) is the reason the file is refused; "" when
// it authorises or the file holds no protocol (the schema check says so).
std::string ProtocolRefusal(const std::string& aXml) {
  std::size_t at = 0;
  for (std::size_t p = aXml.find("infProt"); p != std::string::npos; p = aXml.find("infProt", p + 1))
    if (p > 0 && (aXml[p - 1] == '<' || aXml[p - 1] == ':')) {
      at = p;
      break;
    }
  if (at == 0) return {};
  const std::string cStat = ElementText(aXml, "cStat", at);
  if (at == std::string::npos || cStat == "100" || cStat == "150") return {};
  const std::string xMotivo = ElementText(aXml, "xMotivo", at);
  return "O protocolo não autoriza o uso da NF-e: " + cStat + " - " + xMotivo;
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
                         const std::string built = Take(GerarXMLEnvioDestinatario(
                             Wide(a->Chave), Wide(a->Envio), Wide(a->Recibo), Wide(a->Salvar), Wide(g.Config)));
                         // The library answers a digest that does not match with its reason (and
                         // saves that as Erro-KEY), and a protocol that is not an authorisation
                         // with nothing: neither is the buyer's file.
                         std::size_t first = built.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
                         first = built.find_first_not_of(" \t\r\n", first);
                         if (first == std::string::npos || built[first] != '<') {
                           std::cerr << (built.empty() ? std::string("Nenhum arquivo gerado: o protocolo da NF-e "
                                                                     "não é de autorização de uso.")
                                                       : built)
                                     << "\n";
                           return 1;
                         }
                         PrintBuilt(built, a->Salvar);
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
                         const std::u16string input = ReadInput(a->Arquivo);
                         const Wide xml(input);
                         kelBSTR errors = nullptr;
                         const int32_t valid = ValidarArquivoXmlDestinatario(xml, &errors, Wide(g.Config));
                         std::string text = Take(errors);
                         const std::string refusal = ProtocolRefusal(ToUtf8(input));
                         if (valid == 1 && refusal.empty()) {
                           std::cout << "Arquivo válido.\n";
                           return 0;
                         }
                         if (!refusal.empty()) {
                           while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                           text += (text.empty() ? "" : "\r\n") + refusal + "\r\n";
                         }
                         PrintResult(text);
                         return 1;
                       }});
}

}  // namespace kelnfe
