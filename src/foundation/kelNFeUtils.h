// Small repeated operations on NF-e lots held as text: counting and cutting out the invoices of
// a lot, reading an invoice's Id. Stateless: every call makes and frees its own document, so
// one object may serve any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/XmlDocument.h"

namespace kel {

// The target namespace of the NF-e schemas, and the prefix binding every NF-e query uses.
inline constexpr std::string_view kNFeNamespace = "http://www.portalfiscal.inf.br/nfe";
inline constexpr std::string_view kNFeSelectionNamespaces =
    "xmlns:hal='http://www.portalfiscal.inf.br/nfe'";

class TkelNFeXmlUtils {
 public:
  virtual ~TkelNFeXmlUtils() = default;

  // The aIndex-th (0-based) invoice of the lot by text search: from "<infNFe Id=" through
  // "</protNFe>" when aprovada (a processed lot), through "</infNFe>" otherwise; "" when the
  // lot has fewer invoices or no end marker follows.
  virtual std::string GetNota(int aIndex, std::string_view aLote, bool bolAprovada) const;
  // Every invoice of an unprocessed lot in one walk, each as GetNota gives it (a view of
  // the lot, empty when no end marker follows).
  std::vector<std::string_view> Notas(std::string_view aLote) const;
  // The same by XPath: the markup of the aIndex-th nfeProc (aprovada) or infNFe element.
  std::string getNotaXPath(int aIndex, std::string_view aLote, bool bolAprovada) const;
  // Occurrences of "<infNFe Id=" in the text.
  int GetNumNotas(std::string_view aLote) const;
  // infNFe elements of the NF-e namespace.
  int GetNumNotasXPath(std::string_view aLote) const;
  // The first infNFe's Id: as written when aLiteralNFE, else without its "NFe" prefix.
  std::string getIDNotaXPath(std::string_view aXmlNota, bool aLiteralNFE) const;
  // A document for NF-e text that keeps the text's white space (a signed invoice's white
  // space is part of what was signed) and resolves nothing outside it.
  static xml::XmlDocument CreateXMLDoc();
};

}  // namespace kel
