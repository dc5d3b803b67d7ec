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
  // A field of a template that reads its "rec" text in aRec (null: none), which outlives it.
  TkelNFeXMLField(std::string aFieldName, int aSize, const TAtributosCampo& aAtributos,
                  const std::string* aRec)
      : TXmlField(std::move(aFieldName), aSize, aAtributos), FRec(aRec ? aRec : &FOwnRec) {}

  // The template's "rec" text: comma-separated "group=position" keys ("B=3", "N06=4,N08=4").
  const std::string& Rec() const { return *FRec; }
  void SetRec(std::string aRec) {
    FOwnRec = std::move(aRec);
    FRec = &FOwnRec;
  }
  // True when one of the keys equals aKey ("B=3"), letters compared without regard to case.
  bool HasRecKey(std::string_view aKey) const;

 private:
  std::string FOwnRec;
  const std::string* FRec = &FOwnRec;
};

}  // namespace kel
