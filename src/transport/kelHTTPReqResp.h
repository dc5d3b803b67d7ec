// The first manual's transport: a SOAP 1.1 document-style call of one registered service
// operation with its two string parameters (nfeCabecMsg, nfeDadosMsg), posted over HTTPS with
// the registered action, answered by the operation's string result. A before-post event sees
// the transport object and the request. One call per object; one thread.
#pragma once

#include <functional>
#include <string>

#include "transport/kelNFeData.h"

namespace kel {

// A service interface as it is registered: namespace, default SOAP action and the name of
// its only method, document style, encoding utf-8.
struct TkelRegisteredService {
  const char* Interface;
  const char* Method;
  const char* Namespace;
  const char* SoapAction;
};

// The seven services of the first manual, by interface name; null for another name.
const TkelRegisteredService* FindRegisteredService(const std::string& aInterface);

class THTTPReqResp {
 public:
  using TBeforePostEvent = std::function<void(THTTPReqResp* aTransport, inet::Request* aRequest)>;

  virtual ~THTTPReqResp() = default;

  // Set by the request callback (its proxy step); the proxy applies to the request, and the
  // user name and password go to it as proxy credentials when both are set.
  std::string Agent = "Brivanta SOAP 1.2";
  std::string Proxy;
  std::string UserName;
  std::string Password;
  std::string URL;
  std::string SoapAction;
  TBeforePostEvent OnBeforePost;

  // Posts the SOAP 1.1 envelope and returns the answer's text. A transport failure raises
  // ETransferFailure "%s - URL:%s - SOAPAction:%s"; an HTTP status of 300 or more other than
  // 500 raises "%s (%d) - '%s'". Virtual so that the answer's reading can be driven without a
  // server (the fuzz targets).
  virtual std::string Execute(const std::string& aEnvelope);
};

// Calls aService's method at aURL with the two parameters and returns the method's result.
// A SOAP fault raises EkelSoapException with its code and text; a failed transfer raises
// ETransferFailure (kelSoapAnswer.h); an answer without the result raises Exception naming
// the URL and action.
std::string InvokeDocumentService(THTTPReqResp& aTransport, const TkelRegisteredService& aService,
                                  const std::string& aURL, const std::string& aCabecMsg,
                                  const std::string& aDadosMsg);

}  // namespace kel
