#include "conversion/kelConvUtils.h"

#include "data/kelNFeDataSetContainer.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Files.h"

namespace kel {

void TkelRegrasConversao::AplicarEm(TkelNFeDataSets& aDataSet) const {
  aDataSet.ValidaRegrasNegocio = ValidaRegrasNegocio;
  aDataSet.ValidaRegrasNegocioHalden = ValidaRegrasNegocioHalden;
  aDataSet.ExcecoesDeRegras = ExcecoesDeRegras;
}

bool NomeDeArquivo(const std::string& aValue) {
  return !aValue.empty() && aValue.size() < 4096 &&
         aValue.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos &&
         rtl::FileExists(aValue);
}

std::string TextoOuArquivo(const std::string& aValue) {
  return NomeDeArquivo(aValue) ? ReadTextFile(aValue) : aValue;
}

bool TkelLineReader::Next(std::string_view& aLine) {
  if (FPos >= FText.size()) return false;
  const std::size_t end = FText.find_first_of("\r\n", FPos);
  if (end == std::string_view::npos) {
    aLine = FText.substr(FPos);
    FPos = FText.size();
    return true;
  }
  aLine = FText.substr(FPos, end - FPos);
  FPos = end + (FText[end] == '\r' && end + 1 < FText.size() && FText[end + 1] == '\n' ? 2 : 1);
  return true;
}

}  // namespace kel
