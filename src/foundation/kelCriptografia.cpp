#include "foundation/kelCriptografia.h"

#include <vector>

#include "platform/rtl/Unicode.h"

namespace kel {

namespace {

// Upper-case table (38) and its partner (39; its last character repeats an earlier one, so a
// lookup never reaches a position the upper table lacks); lower-case table (36) and partner (36).
// The printable ASCII the first four lack (and one Latin-1 sign) swap among themselves in a
// fifth pair, added later: the first tables' output is kept, so stored PINs still read back.
// The tables share no character, so the substitution is its own inverse; a character in none
// of them stays as it is (it was dropped once, and a PIN lost it: a token could lock).
constexpr std::u32string_view kUpper = U"LOYQGAIEWX%RS@+$.BCHP!ZTK/V#D:UJ&N-FM*";
constexpr std::u32string_view kUpperPartner = U"¥ÇÈÉË¦ÏÊÃ§ÒÑÐÚÔÕØÅÖÍ¤ÆÜÛÎÓ¡¨ÄÙÌÞÝÀ¢Á£Â¦";
constexpr std::u32string_view kLower = U"04yfvdjoekilu81t3b2szgm5wnpqr9x7h6ac";
constexpr std::u32string_view kLowerPartner = U"øãìþ®àéæ«òûáäô¯úöêªíâùóðèçëîü¬ýÿñõïå";
constexpr std::u32string_view kSigns = U" \"'(),;<=>?";
constexpr std::u32string_view kSignsPartner = U"~}|{`_^]\\[·";
constexpr std::string_view kMarker = "0PLMVgNi6kIy4lvXszk";

std::u32string Decode(std::string_view s) {
  std::u32string r;
  std::size_t i = 0;
  while (i < s.size()) r.push_back(rtl::NextCodePoint(s, i));
  return r;
}

}  // namespace

std::string TkelCriptografia::Substitute(std::string_view aValue) {
  std::string out;
  std::size_t i = 0;
  while (i < aValue.size()) {
    const char32_t c = rtl::NextCodePoint(aValue, i);
    std::size_t p;
    if ((p = kUpper.find(c)) != std::u32string_view::npos)
      rtl::AppendUtf8(out, kUpperPartner[p]);
    else if ((p = kUpperPartner.find(c)) != std::u32string_view::npos)
      rtl::AppendUtf8(out, kUpper[p]);
    else if ((p = kLower.find(c)) != std::u32string_view::npos)
      rtl::AppendUtf8(out, kLowerPartner[p]);
    else if ((p = kLowerPartner.find(c)) != std::u32string_view::npos)
      rtl::AppendUtf8(out, kLower[p]);
    else if ((p = kSigns.find(c)) != std::u32string_view::npos)
      rtl::AppendUtf8(out, kSignsPartner[p]);
    else if ((p = kSignsPartner.find(c)) != std::u32string_view::npos)
      rtl::AppendUtf8(out, kSigns[p]);
    else
      rtl::AppendUtf8(out, c);
  }
  return out;
}

bool TkelCriptografia::IsScrambled(std::string_view aValue) {
  return Substitute(aValue).find(kMarker) != std::string::npos;
}

std::string TkelCriptografia::Encrypt(std::string_view aValue) {
  if (aValue.empty() || IsScrambled(aValue)) return std::string(aValue);
  const std::u32string chars = Decode(aValue);
  // Half the length, rounded to the nearest whole number with halves to the even one.
  std::size_t half = chars.size() / 2;
  if (chars.size() % 2 == 1 && half % 2 == 1) ++half;
  std::string marked;
  for (std::size_t k = 0; k < half; ++k) rtl::AppendUtf8(marked, chars[k]);
  marked += kMarker;
  for (std::size_t k = half; k < chars.size(); ++k) rtl::AppendUtf8(marked, chars[k]);
  return Substitute(marked);
}

std::string TkelCriptografia::Decrypt(std::string_view aValue) {
  if (aValue.empty() || !IsScrambled(aValue)) return std::string(aValue);
  std::string plain = Substitute(aValue);
  const std::size_t p = plain.find(kMarker);
  plain.erase(p, kMarker.size());
  return plain;
}

}  // namespace kel
