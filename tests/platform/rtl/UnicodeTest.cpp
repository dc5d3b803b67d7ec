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

// The conversions copy whole blocks of ASCII at a time (sixteen bytes): a character outside
// ASCII, a pair or a fault at any place of a block, and texts around a block's length, convert
// as one at a time.
TEST(Unicode, EveryPlaceInAWordConvertsTheSame) {
  const std::pair<std::u16string, std::string> odd[] = {
      {u"\u00E7", "\xC3\xA7"}, {u"\u20AC", "\xE2\x82\xAC"}, {u"\U0001F600", "\xF0\x9F\x98\x80"}};
  for (std::size_t length = 0; length <= 35; ++length)
    for (std::size_t at = 0; at <= length; ++at)
      for (const auto& [u16, u8] : odd) {
        std::u16string text16;
        std::string text8;
        for (std::size_t i = 0; i < length; ++i) {
          if (i == at) text16 += u16, text8 += u8;
          text16 += static_cast<char16_t>('a' + i % 26);
          text8 += static_cast<char>('a' + i % 26);
        }
        EXPECT_EQ(Utf16ToUtf8(text16), text8) << length << " " << at;
        EXPECT_EQ(Utf8ToUtf16(text8), text16) << length << " " << at;
        EXPECT_EQ(Utf16Length(text8), text16.size());
      }
  for (std::size_t at = 0; at <= 33; ++at) {
    std::u16string lone(34, u'x');
    lone[at] = char16_t(0xDC01);
    EXPECT_THROW(Utf16ToUtf8(lone), EConvertError) << at;
    std::string bad(34, 'x');
    bad[at] = '\x80';
    try {
      Utf8ToUtf16(bad);
      ADD_FAILURE() << at;
    } catch (const EConvertError& e) {
      EXPECT_NE(e.Message().find("at byte " + std::to_string(at + 1)), std::string::npos) << e.Message();
    }
  }
}

// Into a buffer: the units written, and a text longer than its room is refused.
TEST(Unicode, IntoARoomOfItsSize) {
  const std::string text = "nota fiscal eletr\xC3\xB4nica \xF0\x9F\x98\x80 fim";
  std::u16string room(Utf16Length(text), u'?');
  EXPECT_EQ(Utf8ToUtf16(text, room.data(), room.size()), room.size());
  EXPECT_EQ(room, Utf8ToUtf16(text));
  EXPECT_THROW(Utf8ToUtf16(text, room.data(), room.size() - 1), EConvertError);
  // An ASCII run longer than the room left.
  const std::string ascii(40, 'a');
  std::u16string small(39, u'?');
  EXPECT_THROW(Utf8ToUtf16(ascii, small.data(), small.size()), EConvertError);
}

TEST(Unicode, DecodeTextPicksTheEncoding) {
  EXPECT_EQ(DecodeText("a\xE7\xE3o \x80"), "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC");  // Windows-1252
  EXPECT_EQ(DecodeText("\xEF\xBB\xBF" "a\xC3\xA7"), "a\xC3\xA7");                // BOM dropped
  EXPECT_EQ(DecodeText(std::string("\xFF\xFE" "a\0\xE7\0", 6)), "a\xC3\xA7");      // UTF-16LE
  EXPECT_EQ(DecodeText("a\xC3\xA7"), "a\xC3\xA7");                                 // UTF-8 stays
}

}  // namespace kel::rtl
