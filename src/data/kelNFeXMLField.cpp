#include "data/kelNFeXMLField.h"

#include "platform/rtl/SysUtils.h"

namespace kel {

bool TkelNFeXMLField::HasRecKey(std::string_view aKey) const {
  if (FRec->empty()) return false;
  for (const std::string& key : rtl::Split(*FRec, ','))
    if (rtl::SameText(key, aKey)) return true;
  return false;
}

}  // namespace kel
