// Test helper: a TXT lot of layout 4.00 read under pl_010 by the authority's record reader into
// a container of the shipped 4.00 template.
#pragma once

#include <string>

#include "conversion/kelNFeConvRecDataSet.h"
#include "data/kelNFeDataSetContainer.h"

namespace kel::test {

struct Lot400 {
  explicit Lot400(const std::string& aTxt) {
    container.SetVersaoEsquema(TVersaoEsquema::pl_010);
    container.SetXMLDicionario(KELNFE_SOURCE_DIR
                               "/resources/Templates/vm70/Conversor/NFeDataSets.xml");
    reader.SetConteudo(aTxt);
    reader.Converter(container);
  }
  TkelNFeDataSets container;
  TkelNFeRecToDs reader;
};

}  // namespace kel::test
