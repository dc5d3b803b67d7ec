/*
 * Stores the new text before notifying the listener, if one is set, so the listener already finds
 * the list updated.
 */
#include "foundation/kelCertString.h"

namespace kel {

void TkelCertString::SetText(std::string_view aText) {
  rtl::StringList::SetText(aText);
  if (FOnSetText) FOnSetText(std::string(aText));
}

}  // namespace kel
