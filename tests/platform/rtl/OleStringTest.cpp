#include "platform/rtl/OleString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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
  // A big result (pages of its own) has the same layout and frees the same way.
  const std::u16string big(300000, u'x');
  char16_t* b = OleAlloc(big.data(), static_cast<uint32_t>(big.size()));
  ASSERT_NE(b, nullptr);
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(b) - 4, 4);
  EXPECT_EQ(bytes, 600000u);
  EXPECT_EQ(OleLength(b), 300000u);
  EXPECT_EQ(b[299999], u'x');
  EXPECT_EQ(b[300000], 0);
  OleFree(b);
  // Freed big blocks serve the next big results, whatever their sizes, from a bounded pool.
  std::vector<char16_t*> again;
  for (const uint32_t n : {300000u, 200000u, 290000u, 1000000u, 300000u, 150001u}) {
    char16_t* t = OleAlloc(nullptr, n);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(OleLength(t), n);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[n - 1], 0);
    EXPECT_EQ(t[n], 0);
    t[n - 1] = u'y';
    again.push_back(t);
    if (again.size() % 2 == 0) OleFree(again[again.size() - 2]), again[again.size() - 2] = nullptr;
  }
  for (char16_t* t : again) OleFree(t);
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
