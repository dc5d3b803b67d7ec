// What both manuals' transports share about an answer and a failed post: the SOAP fault of
// either version raised as a failure, a body quoted in an error text without flooding it, and
// the two failures a post of a state-changing request must tell apart (it never left, or it
// left and its answer was lost). Stateless; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kelNFELib.hpp"

namespace kel {

namespace xml {
class XmlDocument;
}
namespace inet {
class Request;
}

// A transfer that failed. Sent: some of the request went out, so the server may have read it
// all; false only when it certainly never reached the server (no connection, name not
// resolved, TLS refused). Its class name is the platform's base one.
class ETransferFailure : public Exception {
 public:
  ETransferFailure(const std::string& aMessage, bool aSent) : Exception(aMessage), FSent(aSent) {}
  bool Sent() const { return FSent; }

 private:
  bool FSent;
};

// A state-changing request that left and whose answer never came back: the authority may have
// acted on it. The component names the request's log in the message it raises instead.
class EAnswerLost : public EkelSoapException {
 public:
  using EkelSoapException::EkelSoapException;
};

// Whether a failed send certainly never reached the server: nothing of it was written, or the
// TLS layer refused the connection before the server read a request.
bool RequestNeverLeft(const inet::Request& aRequest);

// The first aMax characters of a body (UTF-8; a sequence cut at the end or broken inside is
// left out, so the text stays valid), followed by its full size when it was longer.
std::string QuoteBody(std::string_view aBody, std::size_t aMax = 2000);

// A SOAP 1.1 (faultcode, faultstring) or 1.2 (Code/Value, Subcode/Value, Reason/Text) fault in
// the envelope's body raises EkelSoapException "Falha SOAP (code[/subcode]): text"; an
// answer without one returns.
void RaiseSoapFault(const xml::XmlDocument& aAnswer);

// Runs a post of a request that changes the authority's state: sent again only when the first
// attempt certainly never left; a failure after the request left raises EAnswerLost with the
// transport's text.
std::string PostOnce(const std::function<std::string()>& aPost);

}  // namespace kel
