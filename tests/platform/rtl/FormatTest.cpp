/*
 * Compares whole output strings to pin down how Format expands placeholders, and requires
 * EConvertError when the placeholders and arguments disagree in number or type, or the pattern is
 * malformed.
 */
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

namespace kel {

TEST(Format, Placeholders) {
  EXPECT_EQ(Format("%s-%d%%", {"a", 7}), "a-7%");
  EXPECT_EQ(Format("[%5s|%-5s]", {"ab", "cd"}), "[   ab|cd   ]");
  EXPECT_EQ(Format("%.3d %x %u", {7, 255, 3}), "007 FF 3");
  EXPECT_EQ(Format("%1:s %0:s", {"a", "b"}), "b a");
  // In binary the sum is slightly less than 2.005, so rounding to two decimals gives 2.00, not
  // 2.01.
  EXPECT_EQ(Format("%.2f", {1.005 + 1}), "2.00");
  EXPECT_EQ(Format("%.2s", {"abcdef"}), "ab");
  EXPECT_EQ(Format("sem marcas", {}), "sem marcas");
  // Texts are taken as views: temporaries made for the call live through it.
  const std::string note(100, 'n');
  EXPECT_EQ(Format("<%s>%s%%", {std::string(note), std::string("a") + std::string(30, 'b')}),
            "<" + note + ">a" + std::string(30, 'b') + "%");
}

TEST(Format, MismatchesAreConvertErrors) {
  EXPECT_THROW(Format("%s %s", {"only one"}), EConvertError);
  EXPECT_THROW(Format("%s", {"one", "two"}), EConvertError);
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {5}), EConvertError);
  EXPECT_THROW(Format("trailing %", {}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
}

}  // namespace kel
