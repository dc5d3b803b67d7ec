#include "conversion/kelConvUtils.h"

#include <cstring>
#include <memory>

#include "data/kelNFeDataSetContainer.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "rules/kelRegrasDoContainer.h"

namespace kel {

void TkelRegrasConversao::AplicarEm(TkelNFeDataSets& aDataSet) const {
  // The rule catalogue checks the 2.00 layout's fields and meanings: under layout 4.00
  // (pl_010) the switches run none of its rules, and the note converts as with them off.
  const bool layout200 = aDataSet.VersaoEsquema() != TVersaoEsquema::pl_010;
  aDataSet.ValidaRegrasNegocio = layout200 && ValidaRegrasNegocio;
  aDataSet.ValidaRegrasNegocioHalden = layout200 && ValidaRegrasNegocioHalden;
  aDataSet.ExcecoesDeRegras = ExcecoesDeRegras;
  // The engine is handed over once and keeps its catalogues for the container's later notes.
  if ((aDataSet.ValidaRegrasNegocio || aDataSet.ValidaRegrasNegocioHalden) && !aDataSet.TemRegras())
    aDataSet.SetRegras(std::make_unique<TkelRegrasDoContainer>());
}

void TkelErrosConversao::Add(std::string_view aClass, std::string_view aMessage, int aLinha) {
  std::string entry = "EXCEPTION, ";
  entry.append(aClass).append(", ");
  for (char c : aMessage) {
    // "\r\n" inside a message is one blank: the list holds one line per entry.
    if (c == '\r' || c == '\n') {
      if (entry.back() != ' ') entry.push_back(' ');
    } else {
      entry.push_back(c);
    }
  }
  Entradas.Add(entry);
  Linhas.push_back(aLinha);
}

std::size_t CodePoints(std::string_view aText) {
  std::size_t n = 0;
  for (char c : aText) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// A detail added where no place is open would be linked to no record of the note (or to the
// item closed before it), and not be written where it belongs.
std::string_view LugarFechado(const TkelNFeDataSets& aDataSet, const TXmlDataSet& aTable) {
  const std::string& master = aTable.XMLMasterSource();
  if (master.empty()) return {};
  if (rtl::SameText(master, "H")) return aDataSet.StateItem() == ds::TDataSetState::dsInsert ? "" : "H";
  const TXmlDataSet& m = aDataSet.FindDataSet(master);
  if (const std::string_view up = LugarFechado(aDataSet, m); !up.empty()) return up;
  // An open record holds a value (an empty declaration or volume is not written), or the
  // group has records of this note or item.
  const bool aberto = m.State() == ds::TDataSetState::dsInsert
                          ? aDataSet.NFeDataSet().HasContent(m, m.CurrentValues())
                          : !m.IsEmpty();
  return aberto ? std::string_view() : std::string_view(m.Name());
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
