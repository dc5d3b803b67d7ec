#include "platform/rtl/OleString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kelNFELib.hpp"

namespace kel::rtl {

TEST(OleString, LayoutAndResultConvention) {
  char16_t* s = OleAlloc(u"abc", 3);
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(s) - 4, 4);
  EXPECT_EQ(bytes, 6u);
  EXPECT_EQ(OleLength(s), 3u);
  EXPECT_EQ(s[3], 0);
  OleFree(s);
  char16_t* z = OleAlloc(nullptr, 2);
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(OleLength(z), 2u);
  OleFree(z);
  OleFree(nullptr);
  EXPECT_EQ(OleLength(nullptr), 0u);
  EXPECT_EQ(OleResult(u""), nullptr);
  EXPECT_EQ(OleResultUtf8(""), nullptr);
  char16_t* r = OleResultUtf8("ç");
  EXPECT_EQ(r[0], u'ç');
  OleFree(r);
}

// A result is converted straight into its OLE string: its length is the text's in UTF-16
// (a pair counts two), and text that is no UTF-8 raises rather than giving part of it.
TEST(OleString, ResultOfUtf8HasTheLengthOfItsText) {
  const std::string large = std::string(100000, 'a') + "\xC3\xA7\xF0\x9F\x98\x80z";
  char16_t* r = OleResultUtf8(large);
  ASSERT_EQ(OleLength(r), 100004u);
  EXPECT_EQ(r[100000], u'\u00E7');
  EXPECT_EQ(r[100001], 0xD83D);
  EXPECT_EQ(r[100003], u'z');
  EXPECT_EQ(r[100004], 0);
  OleFree(r);
  EXPECT_THROW(OleResultUtf8(std::string(50, 'a') + "\xC3"), EConvertError);
}

}  // namespace kel::rtl
