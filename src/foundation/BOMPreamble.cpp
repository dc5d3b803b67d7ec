/*
 * Tests whether a text starts with a given byte sequence and tells the caller where the rest
 * begins.
 */
#include "foundation/BOMPreamble.h"

namespace kel {

bool HasPreamble(std::string_view aText, std::string_view aPreamble, int& aNext) {
  if (aPreamble.empty() || aText.size() < aPreamble.size()) return false;
  if (aText.substr(0, aPreamble.size()) != aPreamble) return false;
  // A position counted from 1: the three-byte UTF-8 mark gives 4. On false aNext keeps its old
  // value.
  aNext = static_cast<int>(aPreamble.size()) + 1;
  return true;
}

}  // namespace kel
