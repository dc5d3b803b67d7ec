// UTF conversions written out by hand: the hot path of every export goes through them.
#include "platform/rtl/Unicode.h"

#include <cstdint>
#include <cstring>

#include "platform/rtl/Format.h"
#include "platform/rtl/TextScan.h"

namespace kel::rtl {

namespace {

// Windows-1252 bytes 0x80..0x9F; the rest of the high half is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Length of the UTF-8 sequence at aPos, 0 when it is not well formed.
std::size_t SequenceLength(std::string_view s, std::size_t i, char32_t& code) {
  // The caller must ensure that i is inside the text. The code is written even for some malformed
  // sequences, so the returned length has to be tested before the code is used.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    // min is the smallest code that needs this many bytes; the last check uses it to refuse
    // overlong forms such as C0 80, which would decode to 0.
    len = 2; code = b0 & 0x1F; min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3; code = b0 & 0x0F; min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4; code = b0 & 0x07; min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed; this also keeps the loop inside the
  // view.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
    code = (code << 6) | (b & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

// Does not check the code: callers must pass no surrogate and nothing above 0x10FFFF. U+00E9
// becomes C3 A9, the top bits in the lead byte and six in each byte after it.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    // The 20 bits left after the subtraction are split in halves: U+1F600 leaves 0xF600, which
    // gives D83D and DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

void RaiseLoneSurrogate(std::size_t i) {
  // The index counts from zero, the position in the message from one.
  throw EConvertError(
      Format("Invalid UTF-16 text: lone surrogate at position %d", {static_cast<int64_t>(i + 1)}));
}

std::size_t FindLoneSurrogate(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    // A high surrogate directly followed by a low one is a pair, and both units are passed over. A
    // low one met here has no partner before it.
    if (c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    return i;
  }
  return std::u16string_view::npos;
}

namespace {

// UTF-8 bytes of the UTF-16 text: a surrogate counts 2, a pair 4 (a lone one raises when
// converted).
std::size_t Utf8Length(std::u16string_view s) {
  std::size_t n = s.size();
  for (std::size_t i = AsciiRun(s, 0); i < s.size(); i = AsciiRun(s, i + 1)) {
    const char16_t c = s[i];
    n += 1 + (c >= 0x800) - (c >= 0xD800 && c <= 0xDFFF);
  }
  return n;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  // Sized once and written through a pointer: no growth check per character.
  out.resize(Utf8Length(s));
  char* p = out.data();
  const std::size_t size = s.size();
  std::size_t i = 0;
  while (i < size) {
    // An ASCII run narrows unit by unit in a loop the compiler makes wide.
    const std::size_t run = AsciiRun(s, i);
    const char16_t* from = s.data() + i;
    for (std::size_t k = 0; k < run - i; ++k) p[k] = static_cast<char>(from[k]);
    p += run - i;
    if ((i = run) >= size) break;
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < size && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        RaiseLoneSurrogate(i);
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      RaiseLoneSurrogate(i);
    }
    ++i;
    if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

std::size_t Utf8ToUtf16(std::string_view s, char16_t* aOut, std::size_t aRoom) {
  char16_t* p = aOut;
  char16_t* const end = aOut + aRoom;
  const std::size_t size = s.size();
  std::size_t i = 0;
  while (i < size) {
    // An ASCII run widens byte by byte in a loop the compiler makes wide.
    const std::size_t run = AsciiRun(s, i);
    if (run - i > static_cast<std::size_t>(end - p)) throw EConvertError("UTF-16 text longer than its room");
    const auto* from = reinterpret_cast<const unsigned char*>(s.data()) + i;
    for (std::size_t k = 0; k < run - i; ++k) p[k] = from[k];
    p += run - i;
    if ((i = run) >= size) break;
    char32_t c;
    const std::size_t len = SequenceLength(s, i, c);
    if (len == 0)
      throw EConvertError(Format("Invalid UTF-8 text at byte %d", {static_cast<int64_t>(i + 1)}));
    const std::size_t units = c >= 0x10000 ? 2 : 1;
    if (static_cast<std::size_t>(end - p) < units)
      throw EConvertError("UTF-16 text longer than its room");
    if (units == 2) {
      c -= 0x10000;
      *p++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *p++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *p++ = static_cast<char16_t>(c);
    }
    i += len;
  }
  return static_cast<std::size_t>(p - aOut);
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out(Utf16Length(s), u'\0');
  out.resize(Utf8ToUtf16(s, out.data(), out.size()));
  return out;
}

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  char32_t c;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = SequenceLength(s, i, c);
    // Must leave here: a length of 0 would not move i and the loop would not end.
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string DecodeText(std::string_view b) {
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") {
    std::string out;
    // Starts behind the mark. The mark settles the encoding, so malformed bytes become U+FFFD
    // instead of sending the text to the Windows-1252 branch.
    std::size_t i = 3;
    while (i < b.size()) AppendUtf8(out, NextCodePoint(b, i));
    return out;
  }
  if (b.size() >= 2 && (b.substr(0, 2) == "\xFF\xFE" || b.substr(0, 2) == "\xFE\xFF")) {
    const bool little = b[0] == '\xFF';
    std::u16string units;
    // Joins bytes in the order the mark gives; a single byte left at the end is dropped.
    for (std::size_t i = 2; i + 1 < b.size(); i += 2) {
      const auto lo = static_cast<unsigned char>(b[little ? i : i + 1]);
      const auto hi = static_cast<unsigned char>(b[little ? i + 1 : i]);
      units.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
      char32_t c = units[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
          units[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        // A lone surrogate is replaced here, while Utf16ToUtf8 raises an error for it.
        c = 0xFFFD;
      }
      AppendUtf8(out, c);
    }
    return out;
  }
  // This test must come before Windows-1252, which would accept these bytes too and turn C3 A9
  // into two characters instead of one.
  if (IsValidUtf8(b)) return std::string(b);
  std::string out;
  out.reserve(b.size() + b.size() / 8);
  for (char ch : b) {
    const auto u = static_cast<unsigned char>(ch);
    if (u < 0x80)
      out.push_back(ch);
    else if (u < 0xA0)
      AppendUtf8(out, kCp1252High[u - 0x80]);
    else
      AppendUtf8(out, u);
  }
  return out;
}

std::size_t Utf16Length(std::string_view s) {
  std::size_t n = 0;
  const std::size_t size = s.size();
  for (std::size_t i = 0; i < size;) {
    const std::size_t run = AsciiRun(s, i);
    n += run - i;
    if ((i = run) >= size) break;
    // A lead byte starts a code point; four-byte sequences take a surrogate pair.
    const auto u = static_cast<unsigned char>(s[i++]);
    n += ((u & 0xC0) != 0x80) + ((u & 0xF8) == 0xF0);
  }
  return n;
}

char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  char32_t c;
  const std::size_t len = SequenceLength(s, i, c);
  if (len == 0) {
    // Skips a single byte, so a loop always advances and can pick up the next well-formed
    // sequence.
    ++i;
    return 0xFFFD;
  }
  i += len;
  return c;
}

}  // namespace kel::rtl
