/*
 * Checks the layout of the wide strings: a four-byte length stands just before the characters and
 * a zero follows them.
 */
#include "platform/rtl/OleString.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kel::rtl {

TEST(OleString, LayoutAndResultConvention) {
  char16_t* s = OleAlloc(u"abc", 3);
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(s) - 4, 4);
  // Three characters of two bytes each; the closing zero is not counted.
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

}  // namespace kel::rtl
