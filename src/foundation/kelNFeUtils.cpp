#include "foundation/kelNFeUtils.h"

#include <vector>

#include "foundation/kelNFeCodes.h"
#include "foundation/kelXMLUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XPath.h"

namespace kel {

namespace {

// An invoice starts at an infNFe start tag carrying an Id, in whatever attribute order.
std::size_t ProximaNota(std::string_view aLote, std::size_t aFrom) {
  std::string_view id;
  return FindTagWithId(aLote, "infNFe", aFrom, id);
}

// Start of the aIndex-th invoice, npos when there are fewer.
std::size_t InicioDaNota(std::string_view aLote, int aIndex) {
  if (aIndex < 0) return std::string_view::npos;
  std::size_t at = ProximaNota(aLote, 0);
  for (int i = 0; i < aIndex && at != std::string_view::npos; ++i) at = ProximaNota(aLote, at + 1);
  return at;
}

}  // namespace

std::string TkelNFeXmlUtils::GetNota(int aIndex, std::string_view aLote, bool bolAprovada) const {
  const std::size_t start = InicioDaNota(aLote, aIndex);
  if (start == std::string_view::npos) return std::string();
  const std::string_view fim = bolAprovada ? "</protNFe>" : "</infNFe>";
  const std::size_t end = rtl::FindText(aLote, fim, start);
  if (end == std::string_view::npos) return std::string();
  return std::string(aLote.substr(start, end + fim.size() - start));
}

std::vector<std::string_view> TkelNFeXmlUtils::Notas(std::string_view aLote) const {
  constexpr std::string_view kFim = "</infNFe>";
  std::vector<std::string_view> notas;
  for (std::size_t at = ProximaNota(aLote, 0); at != std::string_view::npos;
       at = ProximaNota(aLote, at + 1)) {
    const std::size_t end = rtl::FindText(aLote, kFim, at);
    notas.push_back(end == std::string_view::npos ? std::string_view()
                                                   : aLote.substr(at, end + kFim.size() - at));
  }
  return notas;
}

std::string TkelNFeXmlUtils::getNotaXPath(int aIndex, std::string_view aLote,
                                          bool bolAprovada) const {
  const xml::XmlDocument doc = LoadXmlText(aLote);
  const std::vector<xml::XmlNode> nodes = xml::SelectNodes(
      doc, bolAprovada ? ".//hal:nfeProc" : ".//hal:infNFe", kNFeSelectionNamespaces);
  if (aIndex < 0 || static_cast<std::size_t>(aIndex) >= nodes.size()) return std::string();
  return nodes[static_cast<std::size_t>(aIndex)].Xml();
}

int TkelNFeXmlUtils::GetNumNotas(std::string_view aLote) const {
  int count = 0;
  for (std::size_t at = ProximaNota(aLote, 0); at != std::string_view::npos;
       at = ProximaNota(aLote, at + 1))
    ++count;
  return count;
}

int TkelNFeXmlUtils::GetNumNotasXPath(std::string_view aLote) const {
  const xml::XmlDocument doc = LoadXmlText(aLote);
  return static_cast<int>(xml::SelectNodes(doc, ".//hal:infNFe", kNFeSelectionNamespaces).size());
}

std::string TkelNFeXmlUtils::getIDNotaXPath(std::string_view aXmlNota, bool aLiteralNFE) const {
  const xml::XmlDocument doc = LoadXmlText(aXmlNota);
  const xml::XmlNode id = xml::SelectSingleNode(doc, ".//hal:infNFe/@Id", kNFeSelectionNamespaces);
  if (id.IsNull()) return std::string();
  const std::string value = id.Text();
  if (aLiteralNFE) return value;
  // From the 4th character, at most 48: the key without the "NFe" prefix.
  return value.size() > 3 ? value.substr(3, 48) : std::string();
}

xml::XmlDocument TkelNFeXmlUtils::CreateXMLDoc() {
  xml::XmlDocument doc;
  doc.SetPreserveWhiteSpace(true);
  return doc;
}

}  // namespace kel
