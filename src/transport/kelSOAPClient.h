// The second manual's SOAP client: posts one envelope, already built as text, to one HTTPS
// endpoint and returns the raw answer or the part of it the caller asked for (the first child
// of the result element, a SOAP fault's faultstring, or the whole text). Every post opens and
// closes its own connection. One thread per client.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "transport/kelNFeData.h"

namespace kel {

// The SOAP invoke options; the client reads the first three.
enum TSOAPInvokeOption : uint32_t {
  soNoValueForEmptySOAPAction = 1u << 0,
  soIgnoreInvalidCerts = 1u << 1,
  soNoSOAPActionHeader = 1u << 2,
  soAutoCheckAccessPointViaUDDI = 1u << 3,
  soHandleFaultsInBody = 1u << 4,
};
using TSOAPInvokeOptions = uint32_t;  // a set of TSOAPInvokeOption bits

class TkelSOAPClient {
 public:
  TkelSOAPClient();
  virtual ~TkelSOAPClient();
  TkelSOAPClient(const TkelSOAPClient&) = delete;
  TkelSOAPClient& operator=(const TkelSOAPClient&) = delete;

  virtual bool GetRemoveBOM() const { return FRemoveBOM; }
  virtual void SetRemoveBOM(bool aValue) { FRemoveBOM = aValue; }
  virtual std::string GetLastResponse() const { return FLastResponse; }
  virtual void SetLastResponse(const std::string& aValue) { FLastResponse = aValue; }
  virtual std::string GetResultTag() const { return FResultTag; }
  virtual std::string GetTargetNamespace() const { return FTargetNamespace; }
  virtual std::string GetURL() const { return FURL; }
  virtual TOnGetValidCertificate GetOnGetCertificate() const { return FOnGetCertificate; }
  virtual TSOAPInvokeOptions GetInvokeOptions() const { return FInvokeOptions; }
  virtual std::string GetSoapAction() const;
  virtual void SetContentTypeUTF8(const std::string& aValue) { FContentTypeUTF8 = aValue; }
  virtual void SetSoapAction(const std::string& aValue) { FSoapAction = aValue; }
  virtual void SetResultTag(const std::string& aValue) { FResultTag = aValue; }
  virtual void SetTargetNamespace(const std::string& aValue) { FTargetNamespace = aValue; }
  // Splits the address; a scheme other than http or https raises Exception "SInvalidURL".
  virtual void SetURL(const std::string& aValue) { ParseURL(aValue); }
  virtual void SetOnGetCertificate(TOnGetValidCertificate aValue) {
    FOnGetCertificate = std::move(aValue);
  }
  virtual void SetInvokeOptions(TSOAPInvokeOptions aValue) { FInvokeOptions = aValue; }

  // One attempt.
  virtual std::string Post(const std::string& aEnvelope);
  // With aRetry, a failed attempt is made once more and the second one's failure propagates:
  // for queries. A request that changes the authority's state goes with PostOnce.
  virtual std::string Post(const std::string& aEnvelope, bool aRetry);
  // Sent again only when the first attempt certainly never left; a transfer that failed after
  // the request left raises EAnswerLost (kelSoapAnswer.h).
  virtual std::string PostOnce(const std::string& aEnvelope);

  const std::string& ContentTypeUTF8() const { return FContentTypeUTF8; }
  const std::string& ContentType() const { return FContentType; }
  const std::string& MimeBoundary() const { return FMimeBoundary; }
  int URLPort() const { return FURLPort; }
  int URLScheme() const { return FURLScheme; }
  const std::string& URLHost() const { return FURLHost; }
  const std::string& URLSite() const { return FURLSite; }
  // The largest body sent in one call; larger ones go in pieces of this size.
  int MaxSinglePostSize() const { return FMaxSinglePostSize; }
  // Pieces the last body went in (0 when it went in one call).
  int PiecesSent() const { return FPiecesSent; }

 protected:
  struct Session;
  virtual void Connect(bool aValue);
  virtual std::string GetSoapActionHeader() const;
  virtual std::string Receive(inet::Request& aRequest);
  // A failed set-up step (nothing was sent) and a failed send raise ETransferFailure (or
  // EkelException for a failed revocation check); the send's says whether the request left.
  virtual void Check(bool aFailed, uint32_t aCode);
  void CheckSend(bool aOk, const inet::Request& aRequest);
  [[noreturn]] void Raise(uint32_t aCode, bool aSent);
  virtual void CheckContentType();
  // The answer's text, kept as LastResponse (returned without a copy: answers may be large).
  virtual const std::string& Execute(const std::string& aBody);
  virtual void ParseURL(const std::string& aValue);
  virtual std::string ExtractResult(const std::string& aResponse);

 private:
  TSOAPInvokeOptions FInvokeOptions = 0;
  bool FConnected = false;
  int FURLPort = 443;
  std::string FURL;
  std::string FUserName, FPassword;
  std::string FURLHost;
  std::string FProxy;
  std::unique_ptr<Session> FSession;  // the open connection of one Execute
  std::string FContentType;
  std::string FAgent = "Brivanta SOAP Connector 1.2";
  std::string FURLSite;
  int FURLScheme = 4;
  std::string FSoapAction;
  std::string FProxyByPass;
  std::string FMimeBoundary;
  int FMaxSinglePostSize = 32768;
  int FReceiveTimeout = 0, FSendTimeout = 0, FConnectTimeout = 0;
  TOnGetValidCertificate FOnGetCertificate;
  std::string FResultTag = ".//soap:Body/*/*";
  std::string FTargetNamespace;
  std::string FContentTypeUTF8 = "application/soap+xml; charset=\"utf-8\"";
  std::string FLastResponse;
  bool FRemoveBOM = false;
  int FPiecesSent = 0;
};

}  // namespace kel
