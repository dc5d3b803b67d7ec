// XML entity escaping and unescaping of the library's text holders, rewritten in place.
// Characters are code points: a letter above 127 becomes "&#233;", never bytes.
#pragma once

#include <string>
#include <string_view>

#include "foundation/kelStringStream.h"
#include "platform/rtl/StringList.h"

namespace kel {

class TkelEscUn {
 public:
  static std::string Escape(std::string_view aText);
  // Text for an element's content: &, < and > as their entities and nothing else changed, so
  // no text can add markup to a document (one about to be signed, say).
  static std::string EscapeText(std::string_view aText);
  static std::string Unescape(std::string_view aText);

  void escape(TkelStringStream& aHolder) const;
  void escape(rtl::StringList& aHolder) const;
  void unescape(TkelStringStream& aHolder) const;
  void unescape(rtl::StringList& aHolder) const;
};

}  // namespace kel
