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
  // One walk over the places of the name: each is a start tag ("<infNFe" and a blank, '>' or
  // '/'), the end tag "</infNFe>" or neither. A note runs from a start tag carrying an Id to
  // the first end tag at or after it (looking for the next start, then for the end, walked
  // each note twice).
  constexpr std::string_view kNome = "infNFe";
  std::vector<std::size_t> inicios, fins;
  for (std::size_t at = rtl::FindText(aLote, kNome); at != std::string_view::npos;
       at = rtl::FindText(aLote, kNome, at + 1)) {
    const std::size_t after = at + kNome.size();
    if (at < 1 || aLote[at - 1] != '<') {
      if (at >= 2 && aLote[at - 1] == '/' && aLote[at - 2] == '<' && after < aLote.size() &&
          aLote[after] == '>')
        fins.push_back(at - 2);
      continue;
    }
    if (after >= aLote.size()) break;
    const char c = aLote[after];
    std::string_view id;
    if ((c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n') &&
        StartTagAttribute(aLote, at - 1, "Id", id))
      inicios.push_back(at - 1);
  }
  std::vector<std::string_view> notas;
  notas.reserve(inicios.size());
  std::size_t fim = 0;
  for (const std::size_t inicio : inicios) {
    while (fim < fins.size() && fins[fim] < inicio) ++fim;
    notas.push_back(fim == fins.size() ? std::string_view()
                                       : aLote.substr(inicio, fins[fim] + kNome.size() + 3 - inicio));
  }
  return notas;
}

std::string TkelNFeXmlUtils::getNotaXPath(int aIndex, std::string_view aLote,
                                          bool bolAprovada) const {
  const xml::XmlDocument doc = LoadXmlText(aLote);
  // An approved invoice is the whole nfeProc element here, so the result is wider than the piece
  // GetNota cuts.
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
  // With the literal form "NFe" stays in front. Otherwise the size test guards the cut, as substr
  // throws when it starts past the end.
  if (aLiteralNFE) return value;
  // From the 4th character, at most 48: the key without the "NFe" prefix.
  return value.size() > 3 ? value.substr(3, 48) : std::string();
}

xml::XmlDocument TkelNFeXmlUtils::CreateXMLDoc() {
  xml::XmlDocument doc;
  // Set on the empty document, so that text loaded into it later keeps its blanks, which a
  // signature may cover.
  doc.SetPreserveWhiteSpace(true);
  return doc;
}

}  // namespace kel
