#include "platform/rtl/SysUtils.h"

#include <charconv>
#include <cstring>

#include "kelNFELib.hpp"
#include "platform/rtl/TextScan.h"

namespace kel::rtl {

namespace {
// Without the unsigned cast, a signed char from 0x80 up would be negative and count as blank, and
// trimming would cut UTF-8 letters.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
inline char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
inline char Low(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
}  // namespace

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Up(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Low(c);
  return r;
}

bool SameText(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so texts of different length cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool TryStrToInt64(std::string_view s, int64_t& value) {
  std::string_view v = s;
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  if (v.empty()) return false;
  bool neg = false;
  // The sign comes before the base prefix: "-$1F" is -31.
  if (v[0] == '+' || v[0] == '-') {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return false;
  int base = 10;
  if (v[0] == '$') {
    base = 16;
    v.remove_prefix(1);
  } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    // The prefix needs a digit after it; a bare "0x" is read as decimal and fails at the x.
    base = 16;
    v.remove_prefix(2);
  }
  if (v.empty()) return false;
  // Unsigned, so that 2^63, the magnitude of INT64_MIN, fits. It also makes from_chars refuse a
  // second minus, as in "--5".
  uint64_t magnitude = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
  // The digits must reach the end of the text: "12a" fails, as does a value over 64 bits.
  if (ec != std::errc() || p != v.data() + v.size()) return false;
  if (neg) {
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    // Subtracting in unsigned arithmetic avoids signed overflow when the magnitude is 2^63.
    value = static_cast<int64_t>(0 - magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    value = static_cast<int64_t>(magnitude);
  }
  return true;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v))
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int StrToInt(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX)
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return static_cast<int>(v);
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::size_t FindText(std::string_view aText, std::string_view aPiece, std::size_t aFrom) {
  return FindPiece(aText, aPiece, aFrom);
}

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string r;
  std::size_t i = 0;
  while (true) {
    const std::size_t p = FindText(s, from, i);
    if (p == std::string_view::npos) break;
    r.append(s.substr(i, p - i));
    r.append(to);
    i = p + from.size();
  }
  r.append(s.substr(i));
  return r;
}

// Empty parts are kept: "a,,b" gives three parts, "a," gives "a" and "", and an empty text gives
// one empty part.
std::vector<std::string> Split(std::string_view s, char d) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (true) {
    const std::size_t p = s.find(d, i);
    if (p == std::string_view::npos) {
      parts.emplace_back(s.substr(i));
      return parts;
    }
    parts.emplace_back(s.substr(i, p - i));
    i = p + 1;
  }
}

}  // namespace kel::rtl
