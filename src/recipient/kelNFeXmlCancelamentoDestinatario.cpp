/*
 * Joins a cancellation request and the authority's answer into one XML text by filling a template.
 * The setters refuse a text that lacks its expected tag; the build then compares the Id, both keys
 * and the status before it strips the texts and formats them. All steps work on strings held in
 * the object, so the key, both logs and the template must be set before the build.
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
  // An XML declaration may stand only at the very start of a document, so one left inside the
  // filled template would make it malformed. The spellings are matched literally, and the first
  // occurrence of each is removed.
  for (const char* decl : {"<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"}) {
    const std::size_t p = aLog.find(decl);
    if (p != std::string::npos) aLog.erase(p, std::char_traits<char>::length(decl));
  }
  return rtl::StringReplaceAll(aLog, "\r\n", "");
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
  // A key of bare digits gets the prefix: 3510... is compared as ID3510..., while a value that
  // already holds "ID" is compared as given.
  const std::string expected = fIdNFe.find("ID") != std::string::npos ? fIdNFe : "ID" + fIdNFe;
  if (inf.IsNull() || inf.Attribute("Id") != expected)
    throw EkelNFeNotaCanceladaDestinatario(
        "ID informado não confere com a chave do log de pedido de cancelamento.");
}

std::string TkelNFeXmlCancelamentoDestinatario::GerarXmlCancelamentoDestinatario() {
  ConferirId();
  if (TagValue("chNFe", fLogPedCanc) != TagValue("chNFe", fLogRetCanc))
    throw EkelNFeNotaCanceladaDestinatario(
        "A chave do log de pedido de cancelamento não confere com a chave do log de retorno de "
        "cancelamento.");
  if (TagValue("cStat", fLogRetCanc) != "101")
    throw EkelNFeNotaCanceladaDestinatario("Não se trata de cancelamento de NF-e homologado.");
  // Cleaning goes through the setters, so the tag check is repeated on the stripped text.
  SetLogPedCanc(LimparLog(fLogPedCanc));
  SetLogRetCanc(LimparLog(fLogRetCanc));
  if (fTemplate.empty())
    throw EkelNFeNotaCanceladaDestinatario("O arquivo de template não foi configurado.");
  return Format(fTemplate, {fLogPedCanc, fLogRetCanc});
}

}  // namespace kel
