/*
 * Joins a cancellation request and its answer into one text by filling a template, after checks
 * that throw EkelNFeNotaCanceladaDestinatario. The setters make a cheap substring test on each
 * log; the build then parses the request to confirm its Id, cuts the answer down to its retCancNFe
 * element, and compares keys and status. The reduced and stripped texts replace the stored logs,
 * so the getters return altered text after a build.
 */
#include "recipient/kelNFeXmlCancelamentoDestinatario.h"

#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelNFeUtils.h"
#include "foundation/kelXMLUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XPath.h"

namespace kel {

namespace {

// The declarations the logs may start with, then every CR LF pair.
std::string LimparLog(std::string aLog) {
  // Each form is erased once, at its first occurrence, wherever it stands; a declaration written
  // any other way stays, and so does a lone LF.
  for (const char* decl : {"<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"}) {
    const std::size_t p = aLog.find(decl);
    if (p != std::string::npos) aLog.erase(p, std::char_traits<char>::length(decl));
  }
  return rtl::StringReplaceAll(aLog, "\r\n", "");
}

// The cancellation's answer of a log: the log itself when it is a retCancNFe, else (a situation
// answer, retConsSitNFe, whose own status and the authorisation's protocol come first) the
// retCancNFe element it holds, with the invoices' namespace it inherited; the log unchanged
// when it holds none.
std::string RetornoDoCancelamento(const std::string& aLog) {
  std::size_t open = std::string::npos, nameEnd = 0;
  for (std::size_t p = aLog.find("retCancNFe"); p != std::string::npos; p = aLog.find("retCancNFe", p + 1)) {
    // Walks back over a possible namespace prefix to the '<'. In a closing tag it stops at the '/'
    // instead, and the match is skipped.
    std::size_t lt = p;
    while (lt > 0 && aLog[lt - 1] != '<' && aLog[lt - 1] != '>' && aLog[lt - 1] != ' ' &&
           aLog[lt - 1] != '/')
      --lt;
    if (lt == 0 || aLog[lt - 1] != '<') continue;
    // 10 is the length of "retCancNFe"; a longer name that merely begins with it fails here.
    const char after = p + 10 < aLog.size() ? aLog[p + 10] : '\0';
    if (after != ' ' && after != '>' && after != '\t' && after != '\r' && after != '\n') continue;
    open = lt - 1;
    nameEnd = p + 10;
    break;
  }
  if (open == std::string::npos) return aLog;
  // The log is the answer itself when nothing but a declaration comes before it.
  std::size_t first = aLog.find('<');
  while (first != std::string::npos && aLog.compare(first, 2, "<?") == 0) {
    const std::size_t end = aLog.find("?>", first);
    first = end == std::string::npos ? end : aLog.find('<', end);
  }
  if (first == open) return aLog;
  const std::string name = aLog.substr(open + 1, nameEnd - open - 1);
  const std::size_t close = aLog.find("</" + name + ">", nameEnd);
  if (close == std::string::npos) return aLog;
  std::string element = aLog.substr(open, close + name.size() + 3 - open);
  const std::size_t tagEnd = element.find('>');
  // Cut out of its parent, an unprefixed element loses the default namespace it inherited, so it
  // is declared again unless the start tag already has an xmlns.
  if (name.find(':') == std::string::npos && element.substr(0, tagEnd).find("xmlns") == std::string::npos)
    element.insert(tagEnd, " xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
  return element;
}

}  // namespace

void TkelNFeXmlCancelamentoDestinatario::SetLogPedCanc(const std::string& aValue) {
  if (aValue.find("infCanc") == std::string::npos)
    throw EkelNFeNotaCanceladaDestinatario("O conteúdo do Log de pedido de Cancelamento é inválido.");
  fLogPedCanc = aValue;
}

void TkelNFeXmlCancelamentoDestinatario::SetLogRetCanc(const std::string& aValue) {
  if (aValue.find("retCancNFe") == std::string::npos)
    throw EkelNFeNotaCanceladaDestinatario("O conteúdo do Log de Retorno de Cancelamento é inválido.");
  fLogRetCanc = aValue;
}

void TkelNFeXmlCancelamentoDestinatario::ConferirId() const {
  if (!fIdNFe.empty() && fIdNFe.front() == 'N')
    throw EkelNFeNotaCanceladaDestinatario("A Chave deve ser composta apenas por Números");
  const xml::XmlDocument doc = LoadXmlText(fLogPedCanc);
  const xml::XmlNode inf = xml::SelectSingleNode(doc, ".//hal:infCanc", kNFeSelectionNamespaces);
  // A bare key is compared with "ID" put before it; a value already containing "ID" is compared as
  // given.
  const std::string expected = fIdNFe.find("ID") != std::string::npos ? fIdNFe : "ID" + fIdNFe;
  if (inf.IsNull() || inf.Attribute("Id") != expected)
    throw EkelNFeNotaCanceladaDestinatario(
        "ID informado não confere com a chave do log de pedido de cancelamento.");
}

std::string TkelNFeXmlCancelamentoDestinatario::GerarXmlCancelamentoDestinatario() {
  ConferirId();
  // Must come before the two checks below, so that chNFe and cStat are read from the
  // cancellation's own element and not from an enclosing situation answer.
  fLogRetCanc = RetornoDoCancelamento(fLogRetCanc);
  if (TagValue("chNFe", fLogPedCanc) != TagValue("chNFe", fLogRetCanc))
    throw EkelNFeNotaCanceladaDestinatario(
        "A chave do log de pedido de cancelamento não confere com a chave do log de retorno de "
        "cancelamento.");
  if (TagValue("cStat", fLogRetCanc) != "101")
    throw EkelNFeNotaCanceladaDestinatario("Não se trata de cancelamento de NF-e homologado.");
  // XML allows a declaration only at the very start of a document, so it has to go before the text
  // is placed inside the template.
  SetLogPedCanc(LimparLog(fLogPedCanc));
  SetLogRetCanc(LimparLog(fLogRetCanc));
  if (fTemplate.empty())
    throw EkelNFeNotaCanceladaDestinatario("O arquivo de template não foi configurado.");
  return Format(fTemplate, {fLogPedCanc, fLogRetCanc});
}

}  // namespace kel
