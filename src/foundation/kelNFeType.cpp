/*
 * Converts manual and schema versions to and from their texts, and maps each schema to its manual
 * number and each manual to a default schema. The enumerators' numeric values double as indexes
 * into the two text tables, so enumerations and tables must change together. Values or texts
 * outside them raise EkelNFeVersaoManualException.
 */
#include "foundation/kelNFeType.h"

#include "foundation/kelException.h"

namespace kel {

namespace {
// Same order as TVersaoEsquema: pl_006e has value 5 and its text sits at index 5.
constexpr const char* kEsquemas[] = {"pl_005a", "pl_005b", "pl_005c", "pl_005d", "pl_005f",
                                     "pl_006e", "pl_006f", "pl_006g", "pl_006i", "pl_006j",
                                     "pl_010"};
constexpr int kNumEsquemas = sizeof(kEsquemas) / sizeof(kEsquemas[0]);
constexpr const char* kManuais[] = {"2.0.2a", "3.0", "4.0", "7.0"};
constexpr int kNumManuais = sizeof(kManuais) / sizeof(kManuais[0]);
}  // namespace

int ManualDoEsquema(TVersaoEsquema aVersao) {
  const auto v = static_cast<int>(aVersao);
  // The ranges rest on enumerator positions: pl_005f is 4 and gives 1, pl_006e is 5 and gives 2.
  // An enumerator inserted in the middle shifts every later bound.
  if (v >= 0 && v <= 4) return 1;
  if (v >= 5 && v <= 9) return 2;
  if (v == 10) return 3;  // layout 4.00, the manual 7.0
  throw EkelNFeVersaoManualException(
      "A Versão de Esquema não está referenciada a nenhuma versão de Manual de Integração.");
}

std::string VersaoEsquemaToStr(TVersaoEsquema aVersao) {
  // Called only for its exception, which keeps the index below inside the table.
  ManualDoEsquema(aVersao);  // rejects values outside the enumeration
  return kEsquemas[static_cast<int>(aVersao)];
}

TVersaoEsquema StrToVersaoEsquema(std::string_view aText) {
  for (int i = 0; i < kNumEsquemas; ++i)
    if (aText == kEsquemas[i]) return static_cast<TVersaoEsquema>(i);
  throw CreateFmt<EkelNFeVersaoManualException>(
      "Versão de Esquema informado: %s não é suportada. \rUtilize: pl_005a, pl_005b, pl_005c, "
      "pl_005d, pl_005fpl_006e, pl_006f, pl_006g, pl_006i, pl_006j, pl_010",
      {aText});
}

std::string VersaoManualToStr(TVersaoManual aVersao) {
  const auto v = static_cast<int>(aVersao);
  if (v < 0 || v >= kNumManuais)
    throw EkelNFeVersaoManualException("Versão do Manual não suportada.");
  return kManuais[v];
}

TVersaoManual StrToVersaoManual(std::string_view aText) {
  // The index found becomes the enumerator: "7.0" at index 3 gives vm70.
  for (int i = 0; i < kNumManuais; ++i)
    if (aText == kManuais[i]) return static_cast<TVersaoManual>(i);
  throw CreateFmt<EkelNFeVersaoManualException>(
      "Versão do Manual informada: %s não é suportada. \rUtilize: 2.0.2a, 3.0, 4.0 ou 7.0", {aText});
}

TVersaoEsquema VersaoEsquemaPadrao(TVersaoManual aVersao) {
  switch (aVersao) {
    case TVersaoManual::vm202a:
    case TVersaoManual::vm30: return TVersaoEsquema::pl_005d;
    case TVersaoManual::vm40: return TVersaoEsquema::pl_006i;
    case TVersaoManual::vm70: return TVersaoEsquema::pl_010;
  }
  // Reached only by a value cast from outside the enumeration, since each enumerator returns
  // above.
  throw EkelNFeVersaoManualException("Versão do Manual não suportada.");
}

}  // namespace kel
