// The UTF-8 byte-order mark and the test for a preamble at the start of a text.
#pragma once

#include <string>
#include <string_view>

namespace kel {

class TBOMPreamble {
 public:
  static std::string GetUTF8() { return "\xEF\xBB\xBF"; }
};

// True when aText starts with the (non-empty) preamble; aNext is then its length + 1.
bool HasPreamble(std::string_view aText, std::string_view aPreamble, int& aNext);

}  // namespace kel
