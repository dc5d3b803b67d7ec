/*
 * Turns a schema version into a new, empty dataset object owned by the caller. The container calls
 * it at construction and at each change of version or template.
 */
#include "data/kelNFeDataSetFactory.h"

#include "data/kelDS_pl005.h"
#include "data/kelDS_pl006.h"
#include "data/kelDS_pl010.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeType.h"

namespace kel {

std::unique_ptr<TkelNFeCustomDataSet> CreateNFeDataSet(TVersaoEsquema aVersao) {
  ManualDoEsquema(aVersao);  // refuses a value outside the enumeration
  // Each version the check above accepts needs its own case here, because the container uses the
  // result without testing for null.
  switch (aVersao) {
    case TVersaoEsquema::pl_005a: return std::make_unique<TkelDS_pl005a>();
    case TVersaoEsquema::pl_005b: return std::make_unique<TkelDS_pl005b>();
    case TVersaoEsquema::pl_005c: return std::make_unique<TkelDS_pl005c>();
    case TVersaoEsquema::pl_005d: return std::make_unique<TkelDS_pl005d>();
    case TVersaoEsquema::pl_005f: return std::make_unique<TkelDS_pl005f>();
    case TVersaoEsquema::pl_006e: return std::make_unique<TkelDS_pl006e>();
    case TVersaoEsquema::pl_006f: return std::make_unique<TkelDS_pl006f>();
    case TVersaoEsquema::pl_006g: return std::make_unique<TkelDS_pl006g>();
    case TVersaoEsquema::pl_006i: return std::make_unique<TkelDS_pl006i>();
    case TVersaoEsquema::pl_006j: return std::make_unique<TkelDS_pl006j>();
    case TVersaoEsquema::pl_010: return std::make_unique<TkelDS_pl010>();
  }
  return nullptr;  // not reached
}

}  // namespace kel
