/*
 * Posts a SOAP envelope over HTTP or HTTPS and hands back the message inside the answer's result
 * element, or the whole body when no result tag is set. Address, content type, namespace and
 * result tag must be set before a post. Each post opens its own connection, sends, reads the
 * answer into FLastResponse and closes again on every way out. A failed transfer is raised with a
 * flag that tells whether the request may have reached the server, which decides if a request that
 * changes something can be sent again.
 */
#include "transport/kelSOAPClient.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/kelException.h"
#include "kelNFELib.hpp"
#include "platform/inet/InetRequest.h"
#include "platform/rtl/Format.h"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"
#include "transport/kelSoapAnswer.h"

namespace kel {

namespace {

constexpr uint32_t kRequestFlags = inet::kFlagNoCacheWrite | inet::kFlagKeepConnection;

std::string Lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
  // 127 are where char is signed.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// The root and connection handles of the original platform: what a request is opened on.
struct TkelSOAPClient::Session {
  inet::Connection Connection;
};

TkelSOAPClient::TkelSOAPClient() = default;
TkelSOAPClient::~TkelSOAPClient() = default;

// An empty action becomes a pair of quotes unless soNoValueForEmptySOAPAction is set; only then
// does the caller see an empty string. GetSoapActionHeader tells these two cases from a real
// action, which it puts in quotes itself.
std::string TkelSOAPClient::GetSoapAction() const {
  if (FSoapAction.empty() && !(FInvokeOptions & soNoValueForEmptySOAPAction)) return "\"\"";
  return FSoapAction;
}

std::string TkelSOAPClient::GetSoapActionHeader() const {
  const std::string action = GetSoapAction();
  if (action.empty()) return "SOAPAction:";
  if (action == "\"\"") return "SOAPAction: \"\"";
  return "SOAPAction: \"" + action + "\"";
}

void TkelSOAPClient::ParseURL(const std::string& aValue) {
  if (aValue.empty()) {
    FURLPort = 0;
    FURLHost.clear();
    FURLSite.clear();
    FURLScheme = 0;
  } else {
    inet::UrlParts parts;
    // The fields are assigned only after this check, so a refused address leaves the former one
    // whole.
    if (!inet::CrackUrl(aValue, parts) ||
        (parts.Scheme != inet::isHttp && parts.Scheme != inet::isHttps))
      throw Exception("SInvalidURL");
    FURLScheme = parts.Scheme;
    FURLPort = parts.Port;
    FURLHost = parts.Host;
    FURLSite = parts.Path;
  }
  FURL = aValue;
}

void TkelSOAPClient::Connect(bool aValue) {
  if (!aValue) {
    FSession.reset();
    FConnected = false;
    return;
  }
  // An open session keeps the host, port and user it was made with; new values count only after
  // Connect(false).
  if (FConnected) return;
  // Nothing sets the proxy fields: the system's proxy settings apply.
  auto session = std::make_unique<Session>();
  session->Connection.Agent = FAgent;
  session->Connection.Proxy = FProxy;
  session->Connection.ProxyBypass = FProxyByPass;
  session->Connection.Scheme = FURLScheme;
  session->Connection.Host = FURLHost;
  session->Connection.Port = FURLPort;
  session->Connection.UserName = FUserName;
  session->Connection.Password = FPassword;
  FSession = std::move(session);
  FConnected = true;
}

// Serves the steps before the send, hence the false: a failure here means that nothing has left
// yet.
void TkelSOAPClient::Check(bool aFailed, uint32_t aCode) {
  if (!aFailed || aCode == 0) return;
  Raise(aCode, false);
}

void TkelSOAPClient::CheckSend(bool aOk, const inet::Request& aRequest) {
  if (aOk || aRequest.LastError() == 0) return;
  // The HTTP library's own words stay out of the message (the platform's text) but not out of
  // sight.
  AppendExceptionLog("Exception", Format("%s - URL:%s - SOAPAction:%s",
                                         {aRequest.ErrorDetail(), FURL, GetSoapAction()}));
  // An answer that is too large proves that the server got the request, so the flag is true
  // without asking further.
  if (aRequest.LastError() == inet::ieResponseTooLarge)
    throw ETransferFailure(
        Format("A resposta do servidor tem %s bytes ou mais e ultrapassa o limite de %s bytes "
               "(TamanhoMaximoResposta) - URL:%s - SOAPAction:%s",
               {std::to_string(aRequest.AnswerSize()), std::to_string(aRequest.MaxResponseSize()),
                FURL, GetSoapAction()}),
        true);
  // Doubt counts as sent: the flag is false only when RequestNeverLeft confirms it.
  Raise(aRequest.LastError(), !RequestNeverLeft(aRequest));
}

void TkelSOAPClient::Raise(uint32_t aCode, bool aSent) {
  // This error gets a fixed text and a plain EkelException, so it carries no flag about the send.
  if (aCode == inet::ieSecCertRevFailed)
    throw CreateFmt<EkelException>("ERROR_WINHTTP_SECURE_CERT_REV_FAILED, URL:%s, SOAPAction:%s",
                                   {FURL, GetSoapAction()});
  // Trailing line breaks go because the address and action follow on the same line. A code without
  // a text, say 12345, reads "Error 12345".
  std::string text = inet::ErrorText(aCode).substr(0, 256);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (text.empty()) text = Format("Error %d", {static_cast<long long>(aCode)});
  throw ETransferFailure(Format("%s - URL:%s - SOAPAction:%s", {text, FURL, GetSoapAction()}), aSent);
}

void TkelSOAPClient::CheckContentType() {
  const std::string type = Lower(FContentType);
  if (type == "text/plain" || type == "text/html") throw Exception("SInvalidContentType");
}

std::string TkelSOAPClient::Receive(inet::Request& aRequest) {
  const int status = aRequest.StatusCode();
  // Status 500 passes because SOAP 1.2 and 1.1 over HTTP send faults with it; the body must be
  // read for ExtractResult to raise the fault.
  if (status >= 300 && status != 500)
    throw Exception(Format("%s (%d) - '%s'", {aRequest.StatusText().substr(0, 4095), status, FURL}));
  std::string type;
  aRequest.QueryHeader("Content-Type", type);
  FContentType = type.substr(0, 255);
  FMimeBoundary.clear();
  if (Lower(FContentType).rfind("multipart/related", 0) == 0) {
    const auto at = FContentType.find("boundary=");
    if (at != std::string::npos) {
      // 9 is the length of "boundary=". The value ends at the next semicolon, or at the end of the
      // header, and loses its quotes: boundary="abc"; type=x gives abc.
      std::string b = FContentType.substr(at + 9);
      b = b.substr(0, b.find(';'));
      if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
      FMimeBoundary = b;
    }
  }
  std::string target;
  while (const std::size_t available = aRequest.DataAvailable()) aRequest.ReadData(target, available);
  CheckContentType();
  return target;
}

// The result refers to FLastResponse, so the next successful call overwrites it; Post copies it
// before returning.
const std::string& TkelSOAPClient::Execute(const std::string& aBody) {
  // Every way out closes the request and the connection: the request is owned here, the
  // connection by the guard.
  struct Disconnect {
    TkelSOAPClient* Client;
    ~Disconnect() { Client->Connect(false); }
  } disconnect{this};
  // The guard already exists here, so a failure while connecting is cleaned up too.
  Connect(true);

  uint32_t flags = kRequestFlags;
  if (FURLScheme == inet::isHttps) {
    flags |= inet::kFlagSecure;
    if (FInvokeOptions & soIgnoreInvalidCerts) flags |= inet::kFlagsIgnoreCertErrors;
  }
  // Declared after the guard and so destroyed before it: the request is gone by the time the
  // session it was opened on is released.
  inet::Request request(FSession->Connection, "POST", FURLSite, flags);
  // A time-out of zero or less is not set, which leaves the library's own value in force.
  if (FConnectTimeout > 0)
    Check(!request.SetOption(inet::ioConnectTimeout, static_cast<uint32_t>(FConnectTimeout)),
          request.LastError());
  if (FSendTimeout > 0)
    Check(!request.SetOption(inet::ioSendTimeout, static_cast<uint32_t>(FSendTimeout)),
          request.LastError());
  if (FReceiveTimeout > 0)
    Check(!request.SetOption(inet::ioReceiveTimeout, static_cast<uint32_t>(FReceiveTimeout)),
          request.LastError());
  if (FInvokeOptions & soIgnoreInvalidCerts) request.SetOption(inet::ioSecurityFlags, flags);
  if (!(FInvokeOptions & soNoSOAPActionHeader))
    Check(!request.AddHeaders(GetSoapActionHeader()), request.LastError());
  Check(!request.AddHeaders(Format("Content-Type: %s", {FContentTypeUTF8})), request.LastError());
  // Runs after the time-outs and headers and before the send, so what it sets on the request comes
  // on top of the client's own settings.
  if (FOnGetCertificate) FOnGetCertificate(nullptr, &request);

  const std::size_t maxSingle = static_cast<std::size_t>(FMaxSinglePostSize);
  FPiecesSent = 0;
  // One send. The platform's retry after its error dialog has no counterpart here: there is no
  // dialog, and a failed send has already raised.
  if (aBody.size() > maxSingle) {
    // The body goes in pieces from a reusable buffer the size of one piece.
    std::size_t position = 0;
    const bool ok = request.SendInPieces(
        aBody.size(), maxSingle, [&](char* aBuffer, std::size_t aRoom) -> std::size_t {
          // The last piece is the remainder: with room for 32768 bytes, a body of 70000 goes as
          // 32768, 32768 and 4464.
          const std::size_t n = std::min(aRoom, aBody.size() - position);
          // Being asked for more after the last byte means that the announced length and the
          // pieces disagree, so the send is broken off.
          if (n == 0) throw Exception("SInvalidHTTPRequest");
          std::memcpy(aBuffer, aBody.data() + position, n);
          position += n;
          return n;
        });
    // Stored before the check, which may throw, so the count is there after a failed send as well.
    FPiecesSent = request.PiecesWritten();
    CheckSend(ok, request);
  } else {
    if (FInvokeOptions & soIgnoreInvalidCerts)
      request.SetOption(inet::ioSecurityFlags, inet::kFlagsIgnoreCertErrors);
    CheckSend(request.Send(aBody), request);
  }
  // Reached only after a good send; if Receive throws, the former response stays.
  FLastResponse = Receive(request);
  return FLastResponse;
}

// Faults are looked for first, so a fault is never taken for an answer without a result. An answer
// that can't be parsed or searched is logged and raised with its text quoted.
std::string TkelSOAPClient::ExtractResult(const std::string& aResponse) {
  std::string_view text = aResponse;
  if (FRemoveBOM && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  xml::XmlDocument doc;
  std::string reason;
  try {
    if (doc.LoadXml(text)) {
      RaiseSoapFault(doc);
      const std::string tns = "xmlns:tns='" + FTargetNamespace + "'";
      // Takes the first element below the result element, whatever its own name. The prefix tns is
      // bound here to FTargetNamespace, so the answer may use another prefix or none.
      const xml::XmlNode node = xml::SelectSingleNode(doc, ".//tns:" + FResultTag + "/*", tns);
      if (!node.IsNull()) return node.Xml();
      // No child element: the whole text goes back, and the caller must tell it from a message, as
      // the 4.00 interface does by looking for an Envelope root.
      return std::string(text);
    }
    reason = doc.Error();
  } catch (const EkelSoapException&) {
    // Passed on unchanged, or the handler below would turn the fault into an unreadable answer.
    throw;
  } catch (const std::exception& e) {
    reason = e.what();
  }
  // The address and action go to the exception log; the message is the text it could not read.
  AppendExceptionLog("EkelException", Format("%s (%s bytes) - URL:%s - SOAPAction:%s",
                                             {reason, std::to_string(aResponse.size()), FURL,
                                              GetSoapAction()}));
  throw EkelException("Não foi possível carregar o XML: " + QuoteBody(aResponse));
}

std::string TkelSOAPClient::Post(const std::string& aEnvelope) {
  // The envelope's bytes in the ANSI code page, which is UTF-8 here: the text as it is.
  if (!FResultTag.empty()) return ExtractResult(Execute(aEnvelope));
  return Execute(aEnvelope);
}

std::string TkelSOAPClient::Post(const std::string& aEnvelope, bool aRetry) {
  try {
    return Post(aEnvelope);
  } catch (...) {
    // Any failure leads to the second attempt, a SOAP fault or unreadable answer included, so
    // aRetry suits queries only. The second attempt stands outside the try, and its failure
    // reaches the caller.
    if (!aRetry) throw;
  }
  return Post(aEnvelope);
}

std::string TkelSOAPClient::PostOnce(const std::string& aEnvelope) {
  // The qualified name picks the free function; unqualified, the call would find this method.
  return kel::PostOnce([&] { return Post(aEnvelope); });
}

}  // namespace kel
