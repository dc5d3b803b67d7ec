#include "transport/kelNFE70Intf.h"

#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/Format.h"
#include "transport/kelSOAPClient.h"
#include "transport/kelSoapAnswer.h"

namespace kel {

#define KEL_WSDL "http://www.portalfiscal.inf.br/nfe/wsdl/"

// The taxpayer register keeps its 2.00 data message; its method is consultaCadastro, which
// the servers that spell it consultaCadastro4 in their table accept as well.
const TkelNFE70Intf::Service TkelNFE70Intf::kStatus = {"NFeStatusServico4", "NFeStatusServico4",
                                                       "nfeStatusServicoNF", "nfeResultMsg",
                                                       "pedido_status.soap"};
const TkelNFE70Intf::Service TkelNFE70Intf::kAutorizacao = {"NFeAutorizacao4", "NFeAutorizacao4",
                                                            "nfeAutorizacaoLote", "nfeResultMsg",
                                                            "pedido_enviarnfe.soap"};
const TkelNFE70Intf::Service TkelNFE70Intf::kRetAutorizacao = {
    "NFeRetAutorizacao4", "NFeRetAutorizacao4", "nfeRetAutorizacaoLote", "nfeResultMsg",
    "pedido_consultarecibo.soap"};
const TkelNFE70Intf::Service TkelNFE70Intf::kConsultaProtocolo = {
    "NFeConsultaProtocolo4", "NFeConsultaProtocolo4", "nfeConsultaNF", "nfeResultMsg",
    "pedido_consultanf.soap"};
const TkelNFE70Intf::Service TkelNFE70Intf::kInutilizacao = {"NFeInutilizacao4", "NFeInutilizacao4",
                                                             "nfeInutilizacaoNF", "nfeResultMsg",
                                                             "pedido_inutilizarnf.soap"};
const TkelNFE70Intf::Service TkelNFE70Intf::kRecepcaoEvento = {
    "NFeRecepcaoEvento4", "NFeRecepcaoEvento4", "nfeRecepcaoEvento", "nfeResultMsg",
    "pedido_evento.soap"};
const TkelNFE70Intf::Service TkelNFE70Intf::kRecepcaoEventoAN = {
    "NFeRecepcaoEvento4", "NFeRecepcaoEvento4", "nfeRecepcaoEvento", "nfeResultMsg",
    "pedido_evento.soap", true};
const TkelNFE70Intf::Service TkelNFE70Intf::kCadastro = {
    "CadConsultaCadastro4", "CadConsultaCadastro4", "consultaCadastro", "nfeResultMsg",
    "pedido_consultacadastro.soap"};
// The distribution wraps nfeDadosMsg in its operation's element and answers in
// nfeDistDFeInteresseResult.
const TkelNFE70Intf::Service TkelNFE70Intf::kDistribuicaoDFe = {
    "NFeDistribuicaoDFe",        "NFeDistribuicaoDFe",          "nfeDistDFeInteresse",
    "nfeDistDFeInteresseResult", "pedido_distribuicaodfe.soap", true};

std::string TkelNFE70Intf::ChaveServidor(const Service& aService, std::string_view aModelo) {
  std::string key = aService.Key;
  if (aModelo == "65") key += "_65";
  return key;
}

std::string TkelNFE70Intf::ContentType(const Service& aService) {
  return std::string("application/soap+xml; charset=utf-8; action=\"" KEL_WSDL) +
         aService.Operation + "/" + aService.Method + "\"";
}

// The data message goes without the blanks and line breaks a signed document ends with: the
// services refuse editing characters at its start or end (588).
std::string TkelNFE70Intf::Envelope(const Service& aService, const std::string& aDocument) const {
  std::string_view documento = aDocument;
  auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!documento.empty() && branco(documento.front())) documento.remove_prefix(1);
  while (!documento.empty() && branco(documento.back())) documento.remove_suffix(1);
  return Format(LoadWsTemplate(aService.Envelope, aService.Nacional ? "AN" : ""),
                {EscapeXml(documento)});
}

std::string TkelNFE70Intf::ModeloDoDocumento(std::string_view aDocumento) {
  const std::size_t at = aDocumento.find("<mod>");
  if (at == std::string_view::npos || at + 7 > aDocumento.size()) return {};
  return std::string(aDocumento.substr(at + 5, 2));
}

namespace {

// Whether the text is a SOAP envelope (its root element Envelope, any prefix): what the client
// hands back when the result element holds no message. A data message is the result's child.
bool EnvelopeInteiro(std::string_view aTexto) {
  std::size_t at = 0;
  while ((at = aTexto.find('<', at)) != std::string_view::npos && at + 1 < aTexto.size() &&
         (aTexto[at + 1] == '?' || aTexto[at + 1] == '!'))
    ++at;
  if (at == std::string_view::npos) return false;
  const std::size_t fim = aTexto.find_first_of(" \t\r\n/>", at + 1);
  std::string_view nome = aTexto.substr(at + 1, fim == std::string_view::npos ? fim : fim - at - 1);
  if (const std::size_t doisPontos = nome.find(':'); doisPontos != std::string_view::npos)
    nome.remove_prefix(doisPontos + 1);
  return nome == "Envelope";
}

}  // namespace

std::string TkelNFE70Intf::Chamar(const Service& aService, const std::string& aDocument,
                                  bool aChangesState, const std::string& aModelo) {
  const std::string modelo = aModelo.empty() ? FNFEData->Modelo : aModelo;
  TkelSOAPClient client;
  client.SetURL(GetServerUrl(ChaveServidor(aService, modelo), aService.Nacional ? "AN" : ""));
  // SOAP 1.2 carries the action in the content type; no SOAPAction header goes with it.
  client.SetSoapAction(std::string(KEL_WSDL) + aService.Operation + "/" + aService.Method);
  client.SetInvokeOptions(soNoSOAPActionHeader);
  client.SetContentTypeUTF8(ContentType(aService));
  if (FOnGetValidCertificate) client.SetOnGetCertificate(FOnGetValidCertificate);
  client.SetTargetNamespace(std::string(KEL_WSDL) + aService.Operation);
  client.SetResultTag(aService.ResultTag);
  const std::string envelope = Envelope(aService, aDocument);
  // A query is asked again after any failure; a request that changes the authority's state is
  // sent again only when it certainly never left (a second lot would come back as duplicates).
  std::string resposta;
  if (!aChangesState) {
    resposta = client.Post(envelope, true);
  } else {
    try {
      resposta = client.PostOnce(envelope);
    } catch (const EkelSoapException&) {
      throw;  // a fault, or the answer lost on the way
    } catch (const EkelException& e) {
      // An answer cut short or that is no XML came after the request was read: as a lost one.
      throw EAnswerLost(e.Message());
    }
  }
  // The client hands back the whole envelope when its result element holds no message: the
  // authority answered nothing, which is no answer of the operation.
  if (EnvelopeInteiro(resposta)) {
    const std::string motivo = std::string("A resposta da SEFAZ não traz a mensagem de retorno (") +
                               aService.ResultTag + " vazio).";
    if (aChangesState) throw EAnswerLost(motivo);
    throw EkelSoapException(motivo);
  }
  return resposta;
}

#undef KEL_WSDL

std::string TkelNFE70Intf::CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                                           const std::string& aCNPJ, const std::string& aModelo,
                                           const std::string& aSerie, const std::string& aNRNota,
                                           const std::string& aCodSistema,
                                           const std::string& aTpEmis) {
  return GerarChaveNFe2(aDtEmissao, aUF, aCNPJ, aCodSistema, aTpEmis, aNRNota, aSerie, aModelo,
                        true);
}

std::string TkelNFE70Intf::StatusDoServico() { return Chamar(kStatus, GetPedido_Status(), false); }

std::string TkelNFE70Intf::CancelarNF(const std::string&) {
  throw EkelNFeVersaoManualException(
      "O cancelamento do Manual 7.0 (leiaute 4.00) é o evento 110111, que esta versão da "
      "biblioteca ainda não envia.");
}

// The key's model (its characters 21 and 22) picks the model's address.
std::string TkelNFE70Intf::ConsultarNF(const std::string& aNotaID) {
  return Chamar(kConsultaProtocolo, GetPedido_ConsultarNF(aNotaID), false,
                aNotaID.size() == 44 ? aNotaID.substr(20, 2) : std::string());
}

std::string TkelNFE70Intf::InutilizarNF(const std::string& aInutilizacaoAssinada) {
  return Chamar(kInutilizacao, aInutilizacaoAssinada, true,
                ModeloDoDocumento(aInutilizacaoAssinada));
}

// The lot number travels inside the lot the component built; its first note's model picks
// the address.
std::string TkelNFE70Intf::EnviarNF(const std::string&, const std::string& aLoteNotas) {
  return Chamar(kAutorizacao, aLoteNotas, true, ModeloDoDocumento(aLoteNotas));
}

std::string TkelNFE70Intf::ConsultarRecibo(const std::string& aNumRecibo) {
  return Chamar(kRetAutorizacao, GetPedido_ConsultaRecibo(aNumRecibo), false);
}

// The register serves model 55's addresses only.
std::string TkelNFE70Intf::ConsultarCadastro(const std::string& aUF,
                                             const std::string& aXmlDocumento) {
  return Chamar(kCadastro, GetPedido_ConsultaCadastro(aUF, aXmlDocumento), false, "55");
}

}  // namespace kel
