// kelnfe status, enviar, recibo, consultar, cancelar, correcao, inutilizar, cadastro,
// distribuicao: the tax authority's services, each answer printed as the service gave it.
// --scan sends them (but the distribution) to the contingency authority.
#include <memory>
#include <string>

#include "Commands.h"

namespace kelnfe {

namespace {

// One instance serves all the service subcommands, so Chave is filled by consultar, cancelar,
// correcao or distribuicao, and Justificativa by cancelar or inutilizar. The initial values of
// Lote and Modelo are the defaults the help shows through capture_default_str; changing them here
// changes both the help and what is sent.
struct ServiceArgs {
  std::string Arquivo, Lote = "1", Recibo, Chave, Protocolo, Justificativa;
  std::string Ano, Cnpj, Modelo = "55", Serie, Inicio, Fim, Id;
  std::string Documento, Tipo, Uf;
  int Sequencia = 0;
  std::string Correcao, UltNsu, Nsu;
  bool Contingencia = false;
};

}  // namespace

// Only declares the subcommands; the actions run after parsing. That is why they read g.Config and
// g.TipoEmissao() inside the lambda: values taken here would predate the global options. The
// shared_ptr copies keep the bound fields alive, whereas aGlobals must outlive the actions.
void AddServiceCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands) {
  const Globals& g = aGlobals;
  auto a = std::make_shared<ServiceArgs>();

  auto* status = aApp.add_subcommand("status", "Query the status of the authority's services");
  aCommands.push_back({status, [&g] {
                         // TipoEmissao() gives 1 normally and 2 when the contingency switch is
                         // set, and is worked out at the moment of the call.
                         PrintResult(Take(StatusDoServico(Wide(g.Config), g.TipoEmissao())));
                         return 0;
                       }});

  auto* enviar = aApp.add_subcommand("enviar", "Send a lot of signed invoices; prints the answer");
  // The lot is a file, or the consumer invoices kept in offline contingency (manual 7.0): the
  // library takes an empty lot for those.
  auto* lote = enviar->add_option_group("lote", "The lot to send: a file or --contingencia");
  lote->add_option("arquivo", a->Arquivo, "The signed NFe elements (XML file, or - for standard input)");
  lote->add_flag("--contingencia", a->Contingencia,
                 "The NFC-e kept in offline contingency (DiretorioContingenciaNFCe), at most 50");
  // Neither member of the group is marked as required by itself; the group asks for exactly one.
  // Giving a file together with --contingencia, or leaving out both, is refused at parsing, before
  // the action chooses its source.
  lote->require_option(1);
  enviar->add_option("--lote", a->Lote, "Lot number")->capture_default_str();
  aCommands.push_back({enviar, [&g, a] {
                         // The conditional keeps ReadInput from running under --contingencia,
                         // where Arquivo is empty and opening it would raise an error. Otherwise
                         // the whole file is read here, so a read failure stops the command before
                         // anything is sent.
                         const Wide lote(a->Lote),
                             notas(a->Contingencia ? std::u16string() : ReadInput(a->Arquivo));
                         PrintResult(Take(EnviarNF(lote, notas, Wide(g.Config), g.TipoEmissao())));
                         return 0;
                       }});

  auto* recibo = aApp.add_subcommand("recibo", "Query the result of a lot by its receipt number");
  recibo->add_option("numero", a->Recibo, "Receipt number (15 digits)")->required();
  aCommands.push_back({recibo, [&g, a] {
                         PrintResult(Take(ConsultarRecibo(Wide(a->Recibo), Wide(g.Config), g.TipoEmissao())));
                         return 0;
                       }});

  auto* consultar = aApp.add_subcommand("consultar", "Query the situation of an invoice");
  consultar->add_option("chave", a->Chave, "Access key (44 digits)")->required();
  aCommands.push_back({consultar, [&g, a] {
                         PrintResult(Take(ConsultarNF(Wide(a->Chave), Wide(g.Config), g.TipoEmissao())));
                         return 0;
                       }});

  auto* cancelar = aApp.add_subcommand("cancelar", "Cancel an authorised invoice");
  cancelar->add_option("chave", a->Chave, "Access key (44 digits)")->required();
  cancelar->add_option("protocolo", a->Protocolo, "Authorisation protocol number")->required();
  cancelar->add_option("justificativa", a->Justificativa, "Reason (15 to 255 characters)")->required();
  aCommands.push_back({cancelar, [&g, a] {
                         PrintResult(Take(CancelarNF(Wide(a->Chave), Wide(a->Protocolo), Wide(a->Justificativa),
                                                     Wide(g.Config), g.TipoEmissao())));
                         return 0;
                       }});

  auto* correcao = aApp.add_subcommand("correcao", "Send a correction letter of an authorised invoice (manual 7.0)");
  correcao->add_option("chave", a->Chave, "Access key (44 characters)")->required();
  correcao->add_option("sequencia", a->Sequencia, "The letter's sequence number, 1 to 20")->required();
  correcao->add_option("texto", a->Correcao, "The correction, 15 to 1,000 characters")->required();
  // The library takes the text before the sequence number, the reverse of the command line's
  // order. Sequencia is an int, so an argument that is not a number is refused at parsing.
  aCommands.push_back({correcao, [&g, a] {
                         PrintResult(Take(EnviarCartaCorrecao(Wide(a->Chave), Wide(a->Correcao), a->Sequencia,
                                                              Wide(g.Config), g.TipoEmissao())));
                         return 0;
                       }});

  auto* distribuicao = aApp.add_subcommand(
      "distribuicao", "Fetch the documents addressed to the issuer from the national distribution (manual 7.0)");
  auto* ult = distribuicao->add_option("--ultnsu", a->UltNsu,
                                       "Those after this NSU (default: the last NSU kept by the previous call)");
  auto* nsu = distribuicao->add_option("--nsu", a->Nsu, "The document of this NSU");
  auto* chave = distribuicao->add_option("--chave", a->Chave, "Those of this access key");
  // These two lines cover all three pairs, so at most one option is given. None at all is also
  // accepted, unlike in the lot group above.
  ult->excludes(nsu)->excludes(chave);
  nsu->excludes(chave);
  // Kind 1 is the starting point and holds with or without --ultnsu, so that option need not be
  // captured; without it the value is empty. The two captured options are tested by count(), which
  // tells whether they were given, whatever their text. With --nsu 57 the kind becomes 2 and the
  // value 57; with --chave they become 3 and the key. The exclusions above keep the second test
  // from overriding the first.
  aCommands.push_back({distribuicao, [&g, a, nsu, chave] {
                         int32_t tipo = 1;
                         std::string valor = a->UltNsu;
                         if (nsu->count()) tipo = 2, valor = a->Nsu;
                         if (chave->count()) tipo = 3, valor = a->Chave;
                         PrintResult(Take(DistribuicaoDFe(tipo, Wide(valor), Wide(g.Config))));
                         return 0;
                       }});

  auto* inutilizar = aApp.add_subcommand("inutilizar", "Void a range of invoice numbers");
  // The year, series and range stay strings from the command line to the library, so leading zeros
  // survive: 08 is passed on as 08, not as 8.
  inutilizar->add_option("--ano", a->Ano, "Year, two digits")->required();
  inutilizar->add_option("--cnpj", a->Cnpj, "Issuer CNPJ")->required();
  inutilizar->add_option("--modelo", a->Modelo, "Document model")->capture_default_str();
  inutilizar->add_option("--serie", a->Serie, "Series")->required();
  inutilizar->add_option("--inicio", a->Inicio, "First number of the range")->required();
  inutilizar->add_option("--fim", a->Fim, "Last number of the range")->required();
  inutilizar->add_option("--justificativa", a->Justificativa, "Reason (15 to 255 characters)")->required();
  inutilizar->add_option("--id", a->Id, "Voiding id (default: built from the other fields)");
  // Nine text arguments of the same type follow one another, so the compiler cannot catch a swap
  // such as Inicio with Fim; keep them in this order. The id comes first although its option is
  // declared last, and is an empty string when --id was not given.
  aCommands.push_back({inutilizar, [&g, a] {
                         PrintResult(Take(InutilizarNF(Wide(a->Id), Wide(a->Ano), Wide(a->Cnpj), Wide(a->Modelo),
                                                       Wide(a->Serie), Wide(a->Inicio), Wide(a->Fim),
                                                       Wide(a->Justificativa), Wide(g.Config),
                                                       g.TipoEmissao())));
                         return 0;
                       }});

  auto* cadastro = aApp.add_subcommand("cadastro", "Query a taxpayer's registration");
  cadastro->add_option("documento", a->Documento, "The CNPJ, CPF or state registration")->required();
  cadastro->add_option("--tipo", a->Tipo, "What the document is: CNPJ, CPF or IE")->required();
  cadastro->add_option("--uf", a->Uf, "State abbreviation, e.g. SP")->required();
  aCommands.push_back({cadastro, [&g, a] {
                         // The document, its kind and the state are handed over as typed; the kind
                         // is not derived from the document's form, which is why --tipo is
                         // required.
                         PrintResult(Take(ConsultarCadastro(Wide(a->Documento), Wide(a->Tipo), Wide(a->Uf),
                                                            Wide(g.Config), g.TipoEmissao())));
                         return 0;
                       }});
}

}  // namespace kelnfe
