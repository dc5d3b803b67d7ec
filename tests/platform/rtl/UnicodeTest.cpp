/*
 * Converts text between UTF-16 and UTF-8 in both directions, and checks that malformed input in
 * either form raises EConvertError instead of passing through altered.
 */
#include "platform/rtl/Unicode.h"

#include <gtest/gtest.h>

#include "kelNFELib.hpp"

namespace kel::rtl {

TEST(Unicode, RoundTripsEveryPlane) {
  // The characters need one to four UTF-8 bytes: 1+2+3+4+2+3 = 15 bytes, while the emoji takes two
  // UTF-16 units, so the length is 7.
  const std::u16string text = u"aç€😀\u07FF\uFFFF";
  const std::string utf8 = Utf16ToUtf8(text);
  EXPECT_EQ(utf8, "a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\xDF\xBF\xEF\xBF\xBF");
  EXPECT_EQ(Utf8ToUtf16(utf8), text);
  EXPECT_EQ(Utf16Length(utf8), text.size());
}

TEST(Unicode, LoneSurrogatesAreErrors) {
  const std::u16string highAlone = {u'a', char16_t(0xD800)};
  const std::u16string lowAlone = {char16_t(0xDC00), u'b'};
  const std::u16string reversed = {char16_t(0xDC00), char16_t(0xD800)};
  for (const auto& s : {highAlone, lowAlone, reversed}) {
    EXPECT_THROW(Utf16ToUtf8(s), EConvertError);
    EXPECT_NE(FindLoneSurrogate(s), std::u16string_view::npos);
  }
  EXPECT_EQ(FindLoneSurrogate(u"😀x"), std::u16string_view::npos);
}

TEST(Unicode, InvalidUtf8IsAnError) {
  // In turn: a cut sequence, an overlong form, an encoded surrogate, a five-byte form and a stray
  // continuation byte.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "a\x80"})
    EXPECT_THROW(Utf8ToUtf16(bad), EConvertError) << bad;
}

TEST(Unicode, DecodeTextPicksTheEncoding) {
  EXPECT_EQ(DecodeText("a\xE7\xE3o \x80"), "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC");  // Windows-1252
  EXPECT_EQ(DecodeText("\xEF\xBB\xBF" "a\xC3\xA7"), "a\xC3\xA7");                // BOM dropped
  EXPECT_EQ(DecodeText(std::string("\xFF\xFE" "a\0\xE7\0", 6)), "a\xC3\xA7");      // UTF-16LE
  EXPECT_EQ(DecodeText("a\xC3\xA7"), "a\xC3\xA7");                                 // UTF-8 stays
}

}  // namespace kel::rtl
