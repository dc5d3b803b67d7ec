/*
 * Looks up a fixed set of names in the component's text and copies what it finds over the defaults
 * a new DanfeParams already holds. Counts pass a range check, while texts are taken untrimmed and
 * unchecked. Names outside the set are ignored.
 */
#include "DanfeParams.h"

#include <algorithm>

#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

namespace kel::danfe {

namespace {

// Counts outside [aMin, aMax] are nonsense from a hand-edited configuration: the default.
int ReadCount(const rtl::StringList& aList, std::string_view aName, int aDefault, int aMin,
              int aMax) {
  const int i = aList.IndexOfName(aName);
  if (i < 0) return aDefault;
  int64_t v = 0;
  // Out of range means the default, not the nearest limit: QtdeCopias=1000 gives 1, not 999.
  // Comparing in 64 bits before the cast keeps a huge number from wrapping into the range.
  if (!rtl::TryStrToInt64(rtl::Trim(aList.ValueFromIndex(i)), v) || v < aMin || v > aMax)
    return aDefault;
  return static_cast<int>(v);
}

void ReadText(const rtl::StringList& aList, std::string_view aName, std::string& aValue) {
  const int i = aList.IndexOfName(aName);
  // A line present with nothing after the "=" replaces the default with an empty text.
  if (i >= 0) aValue = aList.ValueFromIndex(i);
}

}  // namespace

DanfeParams DanfeParams::Parse(std::string_view aLines) {
  rtl::StringList list;
  list.SetText(aLines);
  DanfeParams p;
  p.QtdeCopias = ReadCount(list, "QtdeCopias", 1, 1, 999);
  ReadText(list, "VersaoManual", p.Versao);
  // Read after VersaoManual into the same field, so Versao wins when both are given.
  ReadText(list, "Versao", p.Versao);
  ReadText(list, "ModeloRetrato", p.ModeloRetrato);
  ReadText(list, "ModeloPaisagem", p.ModeloPaisagem);
  ReadText(list, "ModeloNFCe", p.ModeloNFCe);
  ReadText(list, "LogotipoEmitente", p.LogotipoEmitente);
  ReadText(list, "FraseContingencia", p.FraseContingencia);
  ReadText(list, "FraseHomologacao", p.FraseHomologacao);
  ReadText(list, "LineDelimiter", p.LineDelimiter);
  if (p.LineDelimiter.empty()) p.LineDelimiter.assign(1, '|');
  p.InfCplMaxCol = ReadCount(list, "InfCplMaxCol", 68, 1, 1000);
  p.InfCplMaxRow = ReadCount(list, "InfCplMaxRow", 7, 1, 200);
  ReadText(list, "Impressora", p.Impressora);
  ReadText(list, "SalvarComo", p.SalvarComo);
  ReadText(list, "ProtocoloDPEC", p.ProtocoloDPEC);
  ReadText(list, "DataHoraDPEC", p.DataHoraDPEC);
  // Only "0" turns the check off; "false" or an empty value leaves it on.
  if (const int i = list.IndexOfName("ValidarRegrasNegocio"); i >= 0)
    p.ValidarRegrasNegocio = rtl::Trim(list.ValueFromIndex(i)) != "0";
  return p;
}

}  // namespace kel::danfe
