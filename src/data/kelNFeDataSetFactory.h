// The NF-e dataset class of a schema package version.
#pragma once

#include <memory>

#include "data/kelNFeDataSets.h"
#include "foundation/kelNFeType.h"

namespace kel {

// pl_005a -> TkelDS_pl005a ... pl_006j -> TkelDS_pl006j, pl_010 -> TkelDS_pl010; a value
// outside the enumeration
// raises EkelNFeVersaoManualException.
std::unique_ptr<TkelNFeCustomDataSet> CreateNFeDataSet(TVersaoEsquema aVersao);

}  // namespace kel
