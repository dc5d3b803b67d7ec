#include "transport/kelSoapAnswer.h"

#include "platform/inet/InetRequest.h"
#include "platform/rtl/Format.h"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"

namespace kel {

namespace {

constexpr const char* kFaultNamespaces =
    "xmlns:s11='http://schemas.xmlsoap.org/soap/envelope/' "
    "xmlns:s12='http://www.w3.org/2003/05/soap-envelope'";

// Length of the UTF-8 sequence a lead byte opens; 0 for a byte that opens none.
std::size_t SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

std::string Text(const xml::XmlNode& aContext, std::string_view aPath) {
  const xml::XmlNode n = xml::SelectSingleNode(aContext, aPath, kFaultNamespaces);
  return n.IsNull() ? std::string() : n.Text();
}

}  // namespace

bool RequestNeverLeft(const inet::Request& aRequest) {
  switch (aRequest.LastError()) {
    case inet::ieClientAuthCertNeeded:
    case inet::ieInvalidCa:
    case inet::ieSecCertCnInvalid:
    case inet::ieSecCertDateInvalid:
    case inet::ieSecCertRevFailed:
    case inet::ieSecInvalidCert:
    case inet::ieSecurityChannelError: return true;
    default: return !aRequest.RequestWritten();
  }
}

std::string QuoteBody(std::string_view aBody, std::size_t aMax) {
  std::string out;
  std::size_t chars = 0, i = 0;
  while (i < aBody.size() && chars < aMax) {
    const std::size_t n = SequenceLength(static_cast<unsigned char>(aBody[i]));
    bool whole = n > 0 && i + n <= aBody.size();
    for (std::size_t k = 1; whole && k < n; ++k)
      whole = (static_cast<unsigned char>(aBody[i + k]) & 0xC0) == 0x80;
    if (whole) {
      out.append(aBody, i, n);
      ++chars;
      i += n;
    } else {
      ++i;  // a broken or cut sequence: left out
    }
  }
  if (i < aBody.size())
    out += Format(" [... %s bytes]", {std::to_string(aBody.size())});
  return out;
}

void RaiseSoapFault(const xml::XmlDocument& aAnswer) {
  const xml::XmlNode fault =
      xml::SelectSingleNode(aAnswer, "/*/s11:Body/s11:Fault | /*/s12:Body/s12:Fault", kFaultNamespaces);
  if (fault.IsNull()) return;
  std::string code = Text(fault, "faultcode");
  std::string text = Text(fault, "faultstring");
  if (code.empty() && text.empty()) {
    code = Text(fault, "s12:Code/s12:Value");
    const std::string sub = Text(fault, "s12:Code/s12:Subcode/s12:Value");
    if (!sub.empty()) code += "/" + sub;
    text = Text(fault, "s12:Reason/s12:Text");
  }
  if (code.empty()) code.push_back('?');  // = "?" trips GCC 12's false -Wrestrict
  if (text.empty()) text = "(a falha não traz texto)";
  throw EkelSoapException(Format("Falha SOAP (%s): %s", {code, QuoteBody(text)}));
}

std::string PostOnce(const std::function<std::string()>& aPost) {
  for (int attempt = 0;; ++attempt) {
    try {
      return aPost();
    } catch (const ETransferFailure& e) {
      if (e.Sent()) throw EAnswerLost(e.Message());
      if (attempt > 0) throw;
    }
  }
}

}  // namespace kel
