#include <gtest/gtest.h>

#include "foundation/BOMPreamble.h"
#include "foundation/kelCertString.h"
#include "foundation/kelCriptografia.h"
#include "foundation/kelStringParse.h"
#include "foundation/kelStringStream.h"

namespace kel {

TEST(StringContainers, StringStreamLines) {
  TkelStringStream s;
  s.Add("um");
  s.Add("");
  s.Add("três");
  EXPECT_EQ(s.Count(), 3);
  // Each added line is closed by a lone \r, the last one included, so the empty line shows up as
  // two in a row.
  EXPECT_EQ(s.DataString(), "um\r\rtrês\r");
  EXPECT_EQ(s.Line(0), "um");
  EXPECT_EQ(s.Line(1), "");
  EXPECT_EQ(s.Line(2), "três");
  EXPECT_EQ(s.Line(7), "");
}

TEST(StringContainers, StringParseItems) {
  TkelStringParse p;
  p.SetText("a;b");
  // Items count from 1, and a missing closing delimiter is added: "a;b" becomes "a;b;" with two
  // items. "x,,z," already ends with one and gives three, the empty middle item included.
  EXPECT_EQ(p.Text(), "a;b;");
  EXPECT_EQ(p.Count(), 2);
  EXPECT_EQ(p.Item(2), "b");
  EXPECT_EQ(p.Item(0), "");
  EXPECT_EQ(p.Item(3), "");
  p.SetDelimiter(",");
  p.SetText("x,,z,");
  EXPECT_EQ(p.Count(), 3);
  EXPECT_EQ(p.Item(2), "");
  EXPECT_EQ(p.Item(3), "z");
}

TEST(StringContainers, CertStringReportsNewText) {
  TkelCertString c;
  std::string seen;
  c.SetOnSetText([&](const std::string& t) { seen = t; });
  c.SetText("-----BEGIN-----\r\nabc");
  EXPECT_EQ(seen, "-----BEGIN-----\r\nabc");
  EXPECT_EQ(c.Count(), 2);
}

TEST(StringContainers, Preamble) {
  int next = 0;
  EXPECT_TRUE(HasPreamble("\xEF\xBB\xBF<a/>", TBOMPreamble::GetUTF8(), next));
  // The position is 1-based and points past the three matched bytes, hence 4.
  EXPECT_EQ(next, 4);
  EXPECT_FALSE(HasPreamble("\xEF\xBB", TBOMPreamble::GetUTF8(), next));
  EXPECT_FALSE(HasPreamble("abc", "", next));
}

TEST(Scrambler, RoundTripsAndIsIdempotent) {
  for (const std::string pin : {"1234", "12345", "Ab9!x", "a", "SENHA.forte-2026@X"}) {
    const std::string s = TkelCriptografia::Encrypt(pin);
    EXPECT_NE(s, pin);
    EXPECT_EQ(s.find(pin), std::string::npos);
    EXPECT_TRUE(TkelCriptografia::IsScrambled(s));
    EXPECT_EQ(TkelCriptografia::Encrypt(s), s);  // already scrambled: unchanged
    EXPECT_EQ(TkelCriptografia::Decrypt(s), pin);
  }
  EXPECT_EQ(TkelCriptografia::Decrypt("1234"), "1234");  // never scrambled: unchanged
  EXPECT_EQ(TkelCriptografia::Encrypt(""), "");
  EXPECT_EQ(TkelCriptografia::Decrypt(""), "");
}

// Every printable character comes back, and PINs scrambled before the signs' table was added
// still read back: the first tables' output is unchanged.
TEST(Scrambler, EveryPrintableCharacterSurvivesAndStoredPinsStillReadBack) {
  std::string printable;
  for (char c = ' '; c <= '~'; ++c) printable += c;
  for (const std::string& pin : {printable, std::string("Ab_12"), std::string("12 34"),
                                 std::string("çã€日·~"), std::string(" ")}) {
    const std::string s = TkelCriptografia::Encrypt(pin);
    EXPECT_TRUE(TkelCriptografia::IsScrambled(s)) << pin;
    EXPECT_EQ(TkelCriptografia::Decrypt(s), pin);
  }
  // The signs are hidden too, not only kept.
  EXPECT_EQ(TkelCriptografia::Encrypt("a_b").find('_'), std::string::npos);
  const std::pair<const char*, const char*> stored[] = {
      {"1234", "¯ªø¤¥£¡ùÀûõòÏìãá®§íâòöã"},
      {"SENHA.forte-2026@X", "ÐÊÀÍ¦Øþæüø¤¥£¡ùÀûõòÏìãá®§íâòú«¢ªøªõÚ§"},
      {"Ab9!x", "¦êø¤¥£¡ùÀûõòÏìãá®§íâò¬Æý"}};
  for (const auto& [pin, scrambled] : stored) {
    EXPECT_EQ(TkelCriptografia::Encrypt(pin), scrambled);
    EXPECT_EQ(TkelCriptografia::Decrypt(scrambled), pin);
  }
}

TEST(Scrambler, SubstitutionIsItsOwnInverseOverTheTables) {
  const std::string all = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&*+-./:@abcdefghijklmnopqrstuvwxyz0123456789"
                          " \"'(),;<=>?[\\]^_`{|}~·";
  EXPECT_EQ(TkelCriptografia::Substitute(TkelCriptografia::Substitute(all)), all);
}

}  // namespace kel
