// The bits of XML text the test authority writes its answers with.
#pragma once

#include <string>

namespace authority {

inline std::string Escape(const std::string& aText) {
  std::string r;
  r.reserve(aText.size());
  for (char c : aText) {
    if (c == '<') r += "&lt;";
    else if (c == '>') r += "&gt;";
    else if (c == '&') r += "&amp;";
    else r += c;
  }
  return r;
}

inline std::string Element(const std::string& aTag, const std::string& aText) {
  return "<" + aTag + ">" + aText + "</" + aTag + ">";
}

}  // namespace authority
