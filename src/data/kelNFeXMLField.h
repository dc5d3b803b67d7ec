// The field of the NF-e tables: an XML field that also knows where it sits in the tax
// authority's TXT layout, so the TXT reader can find it by record and position.
#pragma once

#include <string>
#include <string_view>

#include "data/kelDataSets.h"

namespace kel {

class TkelNFeXMLField : public TXmlField {
 public:
  using TXmlField::TXmlField;

  // The template's "rec" text: comma-separated "group=position" keys ("B=3", "N06=4,N08=4").
  const std::string& Rec() const { return FRec; }
  void SetRec(std::string aRec) { FRec = std::move(aRec); }
  // True when one of the keys equals aKey ("B=3"), letters compared without regard to case.
  bool HasRecKey(std::string_view aKey) const;

 private:
  std::string FRec;
};

}  // namespace kel
