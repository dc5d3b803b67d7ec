// Manual versions and schema package versions with their texts.
#pragma once

#include <string>
#include <string_view>

namespace kel {

// vm70: the taxpayer's manual of layout 4.00.
enum class TVersaoManual { vm202a, vm30, vm40, vm70 };
enum class TVersaoEsquema {
  pl_005a, pl_005b, pl_005c, pl_005d, pl_005f,  // first manual
  pl_006e, pl_006f, pl_006g, pl_006i, pl_006j,  // second manual
  pl_010                                        // manual 7.0 (layout 4.00)
};

// 1, 2 or 3 (pl_010); a value outside the enumeration: EkelNFeVersaoManualException.
int ManualDoEsquema(TVersaoEsquema aVersao);
std::string VersaoEsquemaToStr(TVersaoEsquema aVersao);
// Exact match against "pl_005a" ... "pl_006j", "pl_010"; else EkelNFeVersaoManualException.
TVersaoEsquema StrToVersaoEsquema(std::string_view aText);
std::string VersaoManualToStr(TVersaoManual aVersao);
// "2.0.2a", "3.0", "4.0", "7.0"; else EkelNFeVersaoManualException.
TVersaoManual StrToVersaoManual(std::string_view aText);
// The schema version a conversion uses when none is named.
TVersaoEsquema VersaoEsquemaPadrao(TVersaoManual aVersao);

}  // namespace kel
