// The platform's Format: "%s", "%d", "%u", "%x", "%f", "%%" with optional index, "-", width and
// precision. A placeholder and its argument that do not match in kind or count raise
// EConvertError, before any caller acts on the text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "kelNFELib.hpp"

namespace kel {

// A text argument is a view of the caller's text: the list lives as long as the call to
// Format that it is written in, and so does what it views.
class FormatArg {
 public:
  FormatArg(const char* v) : FValue(std::string_view(v ? v : "")) {}
  FormatArg(std::string_view v) : FValue(v) {}
  FormatArg(const std::string& v) : FValue(std::string_view(v)) {}
  FormatArg(int v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(long v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(unsigned v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(double v) : FValue(v) {}
  const std::variant<std::string_view, int64_t, double>& Value() const { return FValue; }

 private:
  std::variant<std::string_view, int64_t, double> FValue;
};

std::string Format(std::string_view aFormat, std::initializer_list<FormatArg> aArgs);

// An exception of class E whose message is built by Format, logged in the CreateFmt form.
template <class E>
E CreateFmt(std::string_view aFormat, std::initializer_list<FormatArg> aArgs) {
  return E(CreateFmtTag{}, Format(aFormat, aArgs));
}

}  // namespace kel
