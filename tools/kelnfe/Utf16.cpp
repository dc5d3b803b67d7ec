/*
 * Converts between UTF-8 and UTF-16 and decodes the bytes of input files. NextCodePoint is the one
 * UTF-8 reader: ToUtf16 feeds its code points to Append, and ValidUtf8 runs it just to look for
 * errors. DecodeFile uses that check to choose between UTF-8 and the single-byte table. Malformed
 * text gives replacement characters instead of an exception.
 */
#include "Utf16.h"

namespace kelnfe {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point of the UTF-8 sequence at aText[i], advancing i; kReplacement (one byte
// consumed) when the bytes there are no shortest well-formed sequence of a scalar value.
char32_t NextCodePoint(std::string_view aText, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(aText[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0, minimum = 0;
  // The lead ranges leave out 80 to BF, which are continuation bytes, C0 and C1, which could only
  // start overlong forms, and F5 upwards, which would pass 10FFFF. For C3 A9, cp starts as 3 and
  // becomes (3 << 6) | 29 hex, which is E9.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, cp = lead & 0x1F, minimum = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, cp = lead & 0x0F, minimum = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, cp = lead & 0x07, minimum = 0x10000;
  // Checked before the loop, so a sequence cut off at the end of the text is never read past it.
  if (length == 0 || i + length > aText.size()) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) {
      // Only the lead is consumed, so the byte that broke the sequence is read afresh: E2 41 gives
      // U+FFFD and then A.
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // Refuses what the lead ranges let through: E0 80 80 is an overlong 0, ED A0 80 the surrogate
  // D800, and F4 90 80 80 gives 110000.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return cp;
}

void Append(std::u16string& aOut, char32_t aCp) {
  if (aCp < 0x10000) {
    aOut += static_cast<char16_t>(aCp);
  } else {
    // For 1F600 the rest is F600: its upper bits give D83D, its lower ten bits DE00.
    aCp -= 0x10000;
    aOut += static_cast<char16_t>(0xD800 + (aCp >> 10));
    aOut += static_cast<char16_t>(0xDC00 + (aCp & 0x3FF));
  }
}

bool ValidUtf8(std::string_view aText) {
  for (std::size_t i = 0; i < aText.size();) {
    const std::size_t at = i;
    if (NextCodePoint(aText, i) == kReplacement &&
        aText.substr(at, 3) != "\xEF\xBF\xBD")  // a U+FFFD written as such is valid
      return false;
  }
  return true;
}

// Windows-1252's letters and signs at 0x80-0x9F; the five unassigned bytes keep their value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::u16string ToUtf16(std::string_view aUtf8) {
  std::u16string out;
  // Enough for the whole result, as no sequence yields more UTF-16 units than it has bytes.
  out.reserve(aUtf8.size());
  for (std::size_t i = 0; i < aUtf8.size();) Append(out, NextCodePoint(aUtf8, i));
  return out;
}

std::string ToUtf8(std::u16string_view aUtf16) {
  std::string out;
  out.reserve(aUtf16.size());
  for (std::size_t i = 0; i < aUtf16.size(); ++i) {
    char32_t cp = aUtf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < aUtf16.size() && aUtf16[i + 1] >= 0xDC00 &&
        aUtf16[i + 1] <= 0xDFFF) {
      // Consumes the second unit as well: D83D DE00 gives 10000 + F400 + 200 = 1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (aUtf16[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string DecodeFile(std::string_view aBytes) {
  // A byte-order mark settles the encoding, so invalid bytes after it become U+FFFD and do not
  // lead to the fallback.
  if (aBytes.substr(0, 3) == "\xEF\xBB\xBF") return ToUtf16(aBytes.substr(3));
  if (ValidUtf8(aBytes)) return ToUtf16(aBytes);
  std::u16string out;
  out.reserve(aBytes.size());
  for (const char c : aBytes) {
    const auto b = static_cast<unsigned char>(c);
    // Outside 80 to 9F a byte equals its code point, so E9 stays E9.
    out += (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}

}  // namespace kelnfe
