/*
 * Declares invoices issued in contingency to the national service and prints their DANFE with the
 * registration it returns. AssinarDPEC and EnviarDPEC branch on the manual version: under 7.0 each
 * invoice becomes a signed event in a lot posted through the 7.0 interface, under the others
 * MontarDPEC's summary is signed and posted as a SOAP call. Signing comes before sending, and
 * sending before printing. Under 7.0 the sending writes one buyer's file per registered event, and
 * the printing methods read protocol and date back from it when the caller gives none; under the
 * other manuals the caller must supply both.
 */
#include "component/kelNFeDPEC.h"

#include <algorithm>
#include <ctime>

#include "component/kelChamadaServico.h"
#include "component/kelNFeEvento.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelNFeUtils.h"
#include "foundation/kelUtils.h"
#include "foundation/kelXMLUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Unicode.h"
#include "platform/xml/XPath.h"
#include "recipient/kelNFeXmlEventoDestinatario.h"
#include "recipient/kelRecipientFiles.h"
#include "transport/kelNFE70Intf.h"
#include "transport/kelSOAPClient.h"

namespace kel {

namespace {

constexpr const char* kSection = "DPEC";
constexpr const char* kFraseDPEC =
    "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil";
// The national section of the servers file holds both DPEC endpoints.
constexpr const char* kSecaoServidores = "AN";

constexpr const char* kResNFe =
    "<resNFe><chNFe>%s</chNFe><CNPJ>%s</CNPJ><UF>%s</UF><vNF>%s</vNF><vICMS>%s</vICMS>"
    "<vST>%s</vST></resNFe>";
// The Id is the text "DPEC" followed by the issuer's CNPJ, the first argument MontarDPEC passes.
// AssinarDPEC rebuilds its signature reference from the first 18 characters of that Id, so the two
// must change together.
constexpr const char* kInfDPEC =
    "<infDPEC Id=\"DPEC%s\"><ideDec><cUF>%s</cUF><tpAmb>%s</tpAmb><verProc>%s</verProc>"
    "<CNPJ>%s</CNPJ><IE>%s</IE></ideDec>%s</infDPEC>";

// The access key of an invoice that starts with its infNFe start tag: what follows the prefix
// "NFe" of its Id, at most 44 characters and never past the attribute's closing quote (a short
// Id would otherwise carry markup into the declaration); "" without the prefix.
std::string ChaveDaNota(const std::string& aNota) {
  // The tag must be found at position 0: an infNFe further on counts as no key. With an Id of
  // "NFe" and 44 digits, the copy takes characters 3 to 46, the whole key.
  std::string_view id;
  if (FindTagWithId(aNota, "infNFe", 0, id) != 0 || id.substr(0, 3) != "NFe") return {};
  return std::string(id.substr(3, 44));
}

}  // namespace

// A DPEC service: the servers-file key of its endpoint, the path of its WSDL namespace below
// the NF-e namespace, its operation, the envelope template and the kind its answer is logged as.
struct TkelNFeDPEC::Servico {
  const char* Chave;
  const char* Caminho;
  const char* Operacao;
  const char* Envelope;
  const char* TipoRetorno;
  bool MudaEstado;  // the declaration: sent again only when it certainly never left
};

// These are starting values that hold until the configuration or a setter replaces them:
// certificate errors are not ignored, and the DANFE carries the DPEC phrase and is printed in two
// copies.
TkelNFeDPEC::TkelNFeDPEC() {
  SetSectionINI(kSection);
  SetIgnoreInvalidCertificates(false);
  GetDanfeSettings().FraseContingencia = kFraseDPEC;
  GetDanfeSettings().QtdeCopias = 2;
}

// The section is put back to DPEC before the base class reads its keys, so one set since
// construction does not carry into this load. The recipient folder is kept as written and made
// absolute where it is used, in EnviarEPEC and RegistroEPEC.
void TkelNFeDPEC::ReadConfigKeys() {
  SetSectionINI(kSection);
  TkelCustomNFe::ReadConfigKeys();
  fDiretorioXmlDestinatario =
      GetConfigINI()->ReadString(kSection, "DiretorioXmlDestinatario", "XmlDestinatario\\");
}

// Under 7.0 the base class's version folder is used as it is; the other manuals have a DPEC folder
// below it. The name is appended without a separator, so the base result has to end with one.
std::string TkelNFeDPEC::AjustarDiretorioVersao(const std::string& aPath) const {
  const std::string versao = TkelCustomNFe::AjustarDiretorioVersao(aPath);
  return GetVersaoManual() == TVersaoManual::vm70 ? versao : versao + "DPEC/";
}

std::string TkelNFeDPEC::LoadTemplate(const std::string& aFileName) {
  const std::string pasta = IncludeTrailingBackslash(ResolvePath(GetDiretorioTemplates()));
  return TkelCustomNFe::LoadTemplate(
      GetVersaoManual() == TVersaoManual::vm70 ? pasta + "AN/" + aFileName : pasta + aFileName);
}

namespace {

// The message AssinarEPEC raises spells this limit out as text, so a new value has to be written
// there too.
constexpr int kMaxEventosLote = 20;

}  // namespace

// Builds the 7.0 lot: one event per invoice, each signed on its own, then joined in the lot
// template. Accents are removed before anything is signed, because changing the text afterwards
// would break the signatures.
std::string TkelNFeDPEC::AssinarEPEC(const std::string& aNotas) {
  const std::string notas = RemoverAcentos(aNotas);
  VerificarCertificado();
  const TkelNFeXmlUtils util;
  const int quantas = util.GetNumNotas(notas);
  // The count is checked before any signing: 20 invoices pass, 21 raise.
  if (quantas > kMaxEventosLote)
    throw EkelNFeMaxSizeException("O lote de EPEC não pode possuir mais de 20 notas.");
  std::string eventos;
  for (int i = 0; i < quantas; ++i) {
    const std::string nota = util.GetNota(i, notas, false);
    if (nota.empty()) continue;
    // One invoice with another emission type rejects the whole lot: the exception discards the
    // events already signed, and nothing has been sent or logged yet.
    if (TagValue("tpEmis", nota) != "4")
      throw CreateFmt<EkelNFeCheckParams>(
          "A nota %s do EPEC deve ter o tipo de emissão 4 (contingência EPEC)",
          {ChaveDaNota(nota)});
    // The event's author is the configured CNPJ, not one read from the invoice, while the key and
    // the event's detail come from the invoice.
    TDadosEvento d;
    d.TpEvento = TkelNFeEvento::kEPEC;
    d.ChNFe = ChaveDaNota(nota);
    d.COrgao = "91";
    d.Autor = GetCNPJ();
    d.DetEvento = TkelNFeEvento::DetEPEC(nota);
    TkelNFeEvento evento(*this, d);
    eventos += evento.EventoAssinado();
  }
  if (eventos.empty())
    throw EkelNFeException("Não foi possível encontrar notas fiscais no arquivo");
  // The template's first value is the current Unix time in seconds, its second the joined events.
  // EnviarEPEC names its logs by the idLote it reads from the finished lot.
  return Format(LoadTemplate("pedido_enviarevento.xml"),
                {std::to_string(static_cast<long long>(std::time(nullptr))), eventos});
}

std::string TkelNFeDPEC::PostarEPEC(const std::string& aLote) {
  // The interface of manual 7.0 over this component's settings: the national section of the
  // environment's servers file and the version's templates.
  TNFeData& d = MutableNFeData();
  // The record belongs to the component and is filled again on each call, so settings changed
  // since the last one take effect. The interface works through a pointer to it, hence the filling
  // before the interface is made.
  d.ServersIni = GetServersIni();
  d.Ambiente = GetAmbiente();
  d.AmbienteStr = GetAmbienteStr();
  d.VersaoManual = GetVersaoManual();
  d.TimeOut = GetTimeOut();
  d.IgnoreInvalidCertificates = GetIgnoreInvalidCertificates();
  d.DiretorioTemplates = IncludeTrailingBackslash(ResolvePath(GetDiretorioTemplates()));
  d.LocalCode = GetLocalCode();
  d.UF = GetLocal();
  d.Modelo = "55";
  TkelNFE70Intf intf(&d);
  intf.SetOnGetValidCertificate([this](THTTPReqResp* aTransport, inet::Request* aRequest) {
    DoGetValidCertificate(aTransport, aRequest);
  });
  return intf.Chamar(TkelNFE70Intf::kRecepcaoEventoAN, aLote, true, "55");
}

// Validates, logs the request, posts, logs the answer, then writes the buyer's files. The
// validation is called here without asking GetValidarEsquemaAntesEnvio, which the other branch of
// EnviarDPEC does first.
std::string TkelNFeDPEC::EnviarEPEC(const std::string& aLote) {
  ValidarXmlEnvio(aLote, "EPEC");
  const std::string idLote = TagValue("idLote", aLote);
  // The name is generated once and shared, so ChamarServico refers to the same log file that
  // SalvarLog has just written.
  const std::string logPedido = GerarNomeLog("ped-epec", idLote);
  SalvarLog(aLote, "ped-epec", idLote, logPedido);
  const std::string retorno = ChamarServico([&] { return PostarEPEC(aLote); }, logPedido);
  // Logged before any buyer's file is built: if building one fails, the service's answer is
  // already on disk.
  SalvarLog(retorno, "epec", idLote);
  // The buyer's file of each event the answer registers: the registration the DANFE prints.
  const std::string pasta =
      rtl::IncludeTrailingPathDelimiter(AbsolutePath(fDiretorioXmlDestinatario));
  const xml::XmlDocument doc = LoadXmlText(aLote);
  for (const xml::XmlNode& inf :
       xml::SelectNodes(doc, "//hal:evento/hal:infEvento", kNFeSelectionNamespaces)) {
    // A 54-character Id is "ID", the 6-digit event type, the 44-digit key and a 2-digit sequence.
    // For ID110140, a key and 01, the key starts at position 8 and runs to position 51.
    const std::string id = inf.Attribute("Id");
    const std::string ret = TkelNFeXmlEventoDestinatario::RetornoDoEvento(retorno, id);
    const std::string chave = id.size() == 54 ? id.substr(8, 44) : std::string();
    // An event is passed over when the answer holds no result for its Id, when its status is not a
    // registered one, or when the key is not a plain name, since the key becomes part of a file
    // name. The other events of the lot still get their files.
    if (ret.empty() || !TkelNFeXmlEventoDestinatario::Registrado(TagValue("cStat", ret)) ||
        !NomeSimples(chave))
      continue;
    // The builder receives the whole lot and the whole answer, and the Id picks the event out of
    // both. A new one is made for each event, so nothing is carried over from the one before.
    TkelNFeXmlEventoDestinatario b;
    b.SetLogPedido(aLote);
    b.SetLogRetorno(retorno);
    b.SetIdEvento(id);
    b.SetTemplate(LoadTemplate("proceventoxml_dest.xml"));
    const std::string arquivo = b.GerarXmlEventoDestinatario();
    rtl::ForceDirectories(pasta);
    // RegistroEPEC composes this same name to find the registration again; changing it in one
    // place would leave the DANFE without its protocol.
    GravarArquivoDestinatario(arquivo, pasta + chave + "_110140_01-procEventoNFe.xml");
  }
  return retorno;
}

// Fills in whichever of the two values is empty and leaves a given one alone. Only the first
// invoice of the lot is looked up. A missing key, file or answer is no error here: the values stay
// empty, and PrepararDanfeDPEC raises for them.
void TkelNFeDPEC::RegistroEPEC(const std::string& aLoteNotas, std::string& aProtocolo,
                               std::string& aDataHora) {
  const TkelNFeXmlUtils util;
  const std::string chave =
      util.GetNumNotas(aLoteNotas) > 0 ? ChaveDaNota(util.GetNota(0, aLoteNotas, false)) : "";
  if (!NomeSimples(chave) || chave.empty()) return;
  std::string texto;
  const std::string arquivo =
      rtl::IncludeTrailingPathDelimiter(AbsolutePath(fDiretorioXmlDestinatario)) + chave +
      "_110140_01-procEventoNFe.xml";
  if (!rtl::ReadFileBytes(arquivo, texto)) return;
  // The values are read from the answer's part of the file onwards, so an element of the same name
  // in the event before it cannot be taken for the registration.
  const std::size_t ret = texto.find("<retEvento");
  if (ret == std::string::npos) return;
  if (aProtocolo.empty()) aProtocolo = TagValue("nProt", texto.substr(ret));
  if (aDataHora.empty()) aDataHora = TagValue("dhRegEvento", texto.substr(ret));
}

// Makes the declaration of the manuals before 7.0: two invoices give two resNFe summaries inside
// one infDPEC. Under 7.0 AssinarDPEC expects the invoices themselves, not this document.
std::string TkelNFeDPEC::MontarDPEC(const std::string& aLoteNormal) {
  const TkelNFeXmlUtils util;
  const int notas = util.GetNumNotas(aLoteNormal);
  std::string resumos, ie;
  for (int i = 0; i < notas; ++i) {
    const std::string nota = util.GetNota(i, aLoteNormal, false);
    if (nota.empty()) continue;
    // Overwritten by each invoice, so the declaration carries the IE of the last one read; the
    // invoices are taken to share one issuer.
    ie = TagValue("IE", nota);
    resumos += Format(kResNFe, {ChaveDaNota(nota), NestedTagValue("dest", "CNPJ", nota),
                                NestedTagValue("dest", "UF", nota), TagValue("vNF", nota),
                                NestedTagValue("total", "vICMS", nota), TagValue("vST", nota)});
  }
  // A declaration of no invoice would only be refused by the service.
  if (resumos.empty()) throw EkelNFeException("Não foi possível encontrar notas fiscais no arquivo");
  return Format(kInfDPEC,
                {GetCNPJ(), GetLocalCode(), GetAmbienteStr(), "1.0", GetCNPJ(), ie, resumos});
}

// Under 7.0 the argument is the text of the invoices, under the others the infDPEC declaration.
// Accents go before signing, as the signature has to cover the final text.
std::string TkelNFeDPEC::AssinarDPEC(const std::string& aXMLDpec) {
  if (GetVersaoManual() == TVersaoManual::vm70) return AssinarEPEC(aXMLDpec);
  const std::string xml = RemoverAcentos(aXMLDpec);
  VerificarCertificado();
  std::string_view id;
  // Unlike in ChaveDaNota, the tag may stand anywhere in the text. The Id found is a view, so the
  // text searched has to stay alive and unchanged until the reference is built.
  if (FindTagWithId(xml, "infDPEC", 0, id) == std::string_view::npos)
    throw EkelNFeDPecException("Campo Id não encontrado para o DPEC");
  // "DPEC" and the CNPJ.
  const std::string referencia = std::string(1, '#').append(id.substr(0, 18));
  // The reference goes into the signature template, and that result goes with the declaration into
  // the signing document. Escaping is done before AssinarXml because it alters text the signature
  // covers.
  std::string documento = EscaparXml(Format(
      LoadTemplate("assinar_dpec.xml"), {xml, Format(LoadSignatureTemplate(), {referencia})}));
  AssinarXml(documento);
  LimparXmlAssinado(documento);
  return documento;
}

std::string TkelNFeDPEC::EnviarDPEC(const std::string& aDPECAssinado, const std::string& aNumLote) {
  if (GetVersaoManual() == TVersaoManual::vm70) return EnviarEPEC(aDPECAssinado);
  if (GetValidarEsquemaAntesEnvio()) {
    // Through the document's schema location, else the schema Mapping.txt of the DPEC
    // schemas folder names for ENVIO: a declaration built here names no location of its own.
    GetErrosValidador().Clear();
    // The error list was cleared just before, so whatever it holds after a failure belongs to this
    // document. A list with entries is raised as one schema exception with all of them in its
    // message.
    try {
      ValidarXmlEnvio(aDPECAssinado, "ENVIO");
    } catch (const EkelException&) {
      const std::string erros = GetErrosValidador().Text();
      if (erros.empty()) throw;  // no schema to validate against: that failure as it is
      throw CreateFmt<EkelNFeSchemaValidationException>("Validation Error %s", {erros});
    }
  }
  static const Servico kRecepcao = {"NfeRecepcao", "/wsdl/SCERecepcaoRFB", "sceRecepcaoDPEC",
                                    "pedido_enviardpecnfe.soap", "retdpec", true};
  return Chamar(kRecepcao, aDPECAssinado, "envdpec", aNumLote);
}

// Checks the certificate, then the parameter, and builds the request from the template of the
// chosen kind: 44 characters for an invoice key, 15 for a DPEC registration.
std::string TkelNFeDPEC::ConsultarDPEC(TParamConsDPEC aTpConsulta, const std::string& aParam) {
  // Layout 4.00 has no query of its own for the EPEC: the situation of the invoice holds it.
  if (GetVersaoManual() == TVersaoManual::vm70)
    throw EkelNFeVersaoManualException(
        "No Manual 7.0 (leiaute 4.00) o EPEC não tem consulta própria: consulte a situação da "
        "nota (ConsultarNF), que traz os seus eventos.");
  VerificarCertificado();
  // Length is counted in UTF-16 units, not bytes, so an accented letter counts as one. A
  // 44-character key with an accent passes the length check and is then refused by ChecarAcento
  // with its own message.
  const std::size_t tamanho = rtl::Utf16Length(aParam);
  const char* modelo = nullptr;
  switch (aTpConsulta) {
    case TParamConsDPEC::pcChaveNFe:
      if (tamanho != 44) throw EkelNFeCheckParams("A Chave da Nota deve possuir 44 dígitos.");
      modelo = "pedido_consultadpecnfe.xml";
      break;
    case TParamConsDPEC::pcRegDpec:
      if (tamanho != 15) throw EkelNFeCheckParams("O Registro de DPEC deve possuir 15 dígitos.");
      modelo = "pedido_consultadpecreg.xml";
      break;
  }
  // Reached with no template when the caller passes a number outside the enumeration, which the
  // switch lets through.
  if (!modelo) throw EkelNFeCheckParams("Tipo de consulta do DPEC inválido.");
  ChecarAcento(aParam, "O Parâmetro não pode conter acentos: %s");
  const std::string pedido = Format(LoadTemplate(modelo), {GetAmbienteStr(), aParam});
  static const Servico kConsulta = {"NfeConsulta", "/wsdl/SCEConsultaRFB", "sceConsultaDPEC",
                                    "pedido_consultadpecnfe.soap", "sit-dpec", false};
  return Chamar(kConsulta, pedido, "ped-sit-dpec", "");
}

// The address comes from the national section whatever state is configured. An empty value is
// treated like an absent key, and the message names the key and the file to correct.
std::string TkelNFeDPEC::GetEndereco(const std::string& aChave) {
  const rtl::IniFile* servidores = GetServersIni();
  const std::string url = servidores->ReadString(kSecaoServidores, aChave, "");
  if (url.empty())
    throw CreateFmt<EkelNFeAddressException>("Servidor para %s não definido no arquivo: %s",
                                             {aChave, servidores->FileName()});
  return url;
}

// The path common to the declaration and the query of the manuals before 7.0; the service
// description supplies everything that differs between them.
std::string TkelNFeDPEC::Chamar(const Servico& aServico, const std::string& aDocumento,
                                const std::string& aTipoLog, const std::string& aID) {
  const std::string ns = GetNamespace() + aServico.Caminho;
  TkelSOAPClient client;
  client.SetURL(GetEndereco(aServico.Chave));
  // For the declaration the action is the namespace, /wsdl/SCERecepcaoRFB and /sceRecepcaoDPEC,
  // and the result is read from the element sceRecepcaoDPECResult.
  client.SetSoapAction(ns + "/" + aServico.Operacao);
  client.SetOnGetCertificate([this](THTTPReqResp* aTransport, inet::Request* aRequest) {
    DoGetValidCertificate(aTransport, aRequest);
  });
  client.SetResultTag(std::string(aServico.Operacao) + "Result");
  client.SetTargetNamespace(ns);
  const std::string envelope = Format(LoadTemplate(aServico.Envelope), {aDocumento});
  // Nothing is logged as sent while the endpoint or the envelope is still missing.
  const std::string log = GerarNomeLog(aTipoLog, aID);
  SalvarLog(aDocumento, aTipoLog, aID, log);
  // The declaration goes through PostOnce, since repeating one that had arrived would declare the
  // invoices twice; the query changes nothing and uses Post. If the call throws, the request's log
  // remains without an answer log.
  const std::string retorno = ChamarServico(
      [&] { return aServico.MudaEstado ? client.PostOnce(envelope) : client.Post(envelope); }, log);
  SalvarLog(retorno, aServico.TipoRetorno, aID);
  return retorno;
}

// Protocol and date are taken by value because RegistroEPEC may fill them in. Both are checked
// before any DANFE parameter is touched, and the three parameters set here go on top of the
// prepared ones.
void TkelNFeDPEC::PrepararDanfeDPEC(const std::string& aLoteNotas, std::string aProtDPEC,
                                    std::string aDataHoraDPEC, const std::string& aArquivoModelo,
                                    const std::string& aImpressora) {
  if (GetVersaoManual() == TVersaoManual::vm70 && (aProtDPEC.empty() || aDataHoraDPEC.empty()))
    RegistroEPEC(aLoteNotas, aProtDPEC, aDataHoraDPEC);
  if (aProtDPEC.empty()) throw EkelCheckParams("Número de Protocolo do DPEC não foi informado");
  if (aDataHoraDPEC.empty()) throw EkelCheckParams("Data Hora do DPEC não foi informado");
  PrepararParametrosDanfe(aArquivoModelo);
  SetParametroDanfe("Impressora", aImpressora);
  SetParametroDanfe("ProtocoloDPEC", aProtDPEC);
  SetParametroDanfe("DataHoraDPEC", aDataHoraDPEC);
}

void TkelNFeDPEC::VisualizarDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                                  const std::string& aDataHoraDPEC,
                                  const std::string& aArquivoModelo) {
  PrepararDanfeDPEC(aLoteNotas, aProtDPEC, aDataHoraDPEC, aArquivoModelo, "");
  DriverVisualizar(aLoteNotas);
}

void TkelNFeDPEC::ImprimirDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                                const std::string& aDataHoraDPEC, const std::string& aArquivoModelo,
                                const std::string& aImpressora) {
  PrepararDanfeDPEC(aLoteNotas, aProtDPEC, aDataHoraDPEC, aArquivoModelo, aImpressora);
  DriverImprimir(aLoteNotas);
}

void TkelNFeDPEC::EditarModeloDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                                    const std::string& aDataHoraDPEC,
                                    const std::string& aArquivoModelo) {
  PrepararDanfeDPEC(aLoteNotas, aProtDPEC, aDataHoraDPEC, aArquivoModelo, "");
  DriverEditar(aLoteNotas);
}

// The unnamed integer is accepted and ignored. The target file name has to be set after the
// preparation and before the driver runs.
void TkelNFeDPEC::ExportarDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                                const std::string& aDataHoraDPEC, const std::string& aArquivoModelo,
                                int, const std::string& aExportarParaArquivo) {
  PrepararDanfeDPEC(aLoteNotas, aProtDPEC, aDataHoraDPEC, aArquivoModelo, "");
  SetParametroDanfe("SalvarComo", aExportarParaArquivo);
  DriverExportar(aLoteNotas);
}

// A preview needs no registration: it skips PrepararDanfeDPEC, which would raise without one, and
// shows zeros instead, 15 of them for the protocol.
void TkelNFeDPEC::PreverDanfe(const std::string& aLoteNotas, const std::string& aArquivoModelo) {
  PrepararParametrosDanfe(aArquivoModelo);
  SetParametroDanfe("ProtocoloDPEC", "000000000000000");
  SetParametroDanfe("DataHoraDPEC", "0000-00-00T00:00:00");
  DriverVisualizar(RaizPrevia(aLoteNotas));
}

}  // namespace kel
