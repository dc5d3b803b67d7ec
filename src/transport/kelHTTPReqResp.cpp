#include "transport/kelHTTPReqResp.h"

#include "foundation/kelException.h"
#include "kelNFELib.hpp"
#include "platform/inet/InetRequest.h"
#include "platform/rtl/Format.h"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"
#include "transport/kelSoapAnswer.h"

namespace kel {

namespace {

#define KEL_WSDL "http://www.portalfiscal.inf.br/nfe/wsdl/"
// Each row holds interface, method, namespace and action. The action is the namespace, a slash and
// the method, so for NfeConsultaSoap it ends in "NfeConsulta/nfeConsultaNF". The method also names
// the request element and, with "Response" and "Result" added, the answer's elements.
const TkelRegisteredService kServices[] = {
    {"NfeStatusServicoSoap", "nfeStatusServicoNF", KEL_WSDL "NfeStatusServico",
     KEL_WSDL "NfeStatusServico/nfeStatusServicoNF"},
    {"NfeRecepcaoSoap", "nfeRecepcaoLote", KEL_WSDL "NfeRecepcao",
     KEL_WSDL "NfeRecepcao/nfeRecepcaoLote"},
    {"NfeRetRecepcaoSoap", "nfeRetRecepcao", KEL_WSDL "NfeRetRecepcao",
     KEL_WSDL "NfeRetRecepcao/nfeRetRecepcao"},
    {"NfeCancelamentoSoap", "nfeCancelamentoNF", KEL_WSDL "NfeCancelamento",
     KEL_WSDL "NfeCancelamento/nfeCancelamentoNF"},
    {"NfeInutilizacaoSoap", "nfeInutilizacaoNF", KEL_WSDL "NfeInutilizacao",
     KEL_WSDL "NfeInutilizacao/nfeInutilizacaoNF"},
    {"NfeConsultaSoap", "nfeConsultaNF", KEL_WSDL "NfeConsulta",
     KEL_WSDL "NfeConsulta/nfeConsultaNF"},
    {"CadConsultaCadastroSoap", "consultaCadastro", KEL_WSDL "CadConsultaCadastro",
     KEL_WSDL "CadConsultaCadastro/consultaCadastro"},
};
#undef KEL_WSDL

constexpr const char* kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";

// A string parameter's text as element content.
std::string EscapeText(const std::string& aText) {
  // Working character by character keeps the ampersands written here from being escaped again:
  // "<a>&" gives "&lt;a&gt;&amp;". Quotes can stay, as the text is element content and not an
  // attribute value.
  std::string r;
  r.reserve(aText.size() + aText.size() / 8);
  for (char c : aText) {
    switch (c) {
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '&': r += "&amp;"; break;
      default: r += c;
    }
  }
  return r;
}

[[noreturn]] void Fail(const inet::Request& aRequest, const THTTPReqResp& aTransport) {
  std::string text = inet::ErrorText(aRequest.LastError());
  if (text.empty()) text = Format("Error %d", {static_cast<long long>(aRequest.LastError())});
  if (aRequest.LastError() == inet::ieResponseTooLarge)
    text = Format("A resposta do servidor tem %s bytes ou mais e ultrapassa o limite de %s bytes "
                  "(TamanhoMaximoResposta)",
                  {std::to_string(aRequest.AnswerSize()), std::to_string(aRequest.MaxResponseSize())});
  if (!aRequest.ErrorDetail().empty())
    AppendExceptionLog("Exception", Format("%s - URL:%s - SOAPAction:%s",
                                           {aRequest.ErrorDetail(), aTransport.URL, aTransport.SoapAction}));
  throw ETransferFailure(Format("%s - URL:%s - SOAPAction:%s", {text, aTransport.URL, aTransport.SoapAction}),
                         !RequestNeverLeft(aRequest));
}

}  // namespace

// The match is exact, including case, and an unknown name gives null. The pointer leads into the
// static table, so it stays valid and must not be freed.
const TkelRegisteredService* FindRegisteredService(const std::string& aInterface) {
  for (const auto& s : kServices)
    if (aInterface == s.Interface) return &s;
  return nullptr;
}

std::string THTTPReqResp::Execute(const std::string& aEnvelope) {
  inet::UrlParts parts;
  if (!inet::CrackUrl(URL, parts) || (parts.Scheme != inet::isHttp && parts.Scheme != inet::isHttps))
    throw Exception("SInvalidURL");
  inet::Connection connection;
  connection.Agent = Agent;
  connection.Scheme = parts.Scheme;
  connection.Host = parts.Host;
  connection.Port = parts.Port;
  uint32_t flags = inet::kFlagKeepConnection | inet::kFlagNoCacheWrite;
  if (parts.Scheme == inet::isHttps) flags |= inet::kFlagSecure;
  inet::Request request(connection, "POST", parts.Path, flags);
  if (!request.AddHeaders("SOAPAction: \"" + SoapAction + "\"\r\nContent-Type: text/xml; charset=\"utf-8\""))
    Fail(request, *this);
  // The callback runs when the request exists but has not been sent, so it can still change both
  // the request and this transport's settings. Proxy must be read after it.
  if (OnBeforePost) OnBeforePost(this, &request);
  // The request callback's proxy step fills these: the proxy takes effect on this request.
  if (!Proxy.empty()) request.SetProxy(Proxy);
  if (!request.Send(aEnvelope)) Fail(request, *this);
  const int status = request.StatusCode();
  // SOAP 1.1 delivers faults with status 500, so that answer is let through for
  // InvokeDocumentService to read its faultstring. A 404 or an unfollowed redirect raises here.
  if (status >= 300 && status != 500)
    throw Exception(Format("%s (%d) - '%s'", {request.StatusText(), status, URL}));
  // The body arrives in pieces; the loop ends when DataAvailable reports 0.
  std::string body;
  while (const std::size_t n = request.DataAvailable()) request.ReadData(body, n);
  return body;
}

std::string InvokeDocumentService(THTTPReqResp& aTransport, const TkelRegisteredService& aService,
                                  const std::string& aURL, const std::string& aCabecMsg,
                                  const std::string& aDadosMsg) {
  aTransport.URL = aURL;
  aTransport.SoapAction = aService.SoapAction;
  const std::string envelope =
      std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
      kSoap11 + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><" + aService.Method +
      " xmlns=\"" + aService.Namespace + "\"><nfeCabecMsg>" + EscapeText(aCabecMsg) +
      "</nfeCabecMsg><nfeDadosMsg>" + EscapeText(aDadosMsg) + "</nfeDadosMsg></" +
      aService.Method + "></soap:Body></soap:Envelope>";
  const std::string answer = aTransport.Execute(envelope);

  xml::XmlDocument doc;
  const std::string where = Format(" - URL:%s - SOAPAction:%s", {aURL, aService.SoapAction});
  if (!doc.LoadXml(answer)) throw Exception("Invalid SOAP answer: " + doc.Error() + where);
  const std::string ns = std::string("xmlns:soap='") + kSoap11 + "' xmlns:tns='" +
                         aService.Namespace + "'";
  RaiseSoapFault(doc);
  const xml::XmlNode result = xml::SelectSingleNode(
      doc, std::string("/soap:Envelope/soap:Body/tns:") + aService.Method + "Response/tns:" +
               aService.Method + "Result", ns);
  if (result.IsNull())
    throw Exception(std::string("No ") + aService.Method + "Result in the SOAP answer" + where);
  return result.Text();
}

}  // namespace kel
