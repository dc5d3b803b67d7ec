#include "conversion/kelConvUtils.h"

#include <cstring>
#include <memory>

#include "data/kelNFeDataSetContainer.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Files.h"
#include "rules/kelRegrasDoContainer.h"

namespace kel {

void TkelRegrasConversao::AplicarEm(TkelNFeDataSets& aDataSet) const {
  aDataSet.ValidaRegrasNegocio = ValidaRegrasNegocio;
  aDataSet.ValidaRegrasNegocioHalden = ValidaRegrasNegocioHalden;
  aDataSet.ExcecoesDeRegras = ExcecoesDeRegras;
  // The engine is handed over once and keeps its catalogues for the container's later notes.
  if ((ValidaRegrasNegocio || ValidaRegrasNegocioHalden) && !aDataSet.TemRegras())
    aDataSet.SetRegras(std::make_unique<TkelRegrasDoContainer>());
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
  // A line ends at its first CR or LF. Two scans for one byte each are much cheaper than
  // find_first_of, which tests every byte of the line against the set.
  const char* base = FText.data();
  const std::size_t rest = FText.size() - FPos;
  const auto* lf = static_cast<const char*>(std::memchr(base + FPos, '\n', rest));
  const std::size_t limit = lf ? static_cast<std::size_t>(lf - base) : FText.size();
  const auto* cr = static_cast<const char*>(std::memchr(base + FPos, '\r', limit - FPos));
  const std::size_t end = cr ? static_cast<std::size_t>(cr - base) : lf ? limit : std::string_view::npos;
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
