/*
 * Pins down the small text holders and the scrambler through exact strings, so separators and
 * index bases are part of what is fixed. Each test builds its own objects and shares nothing with
 * the others. The holders are filled first and then read by position, while the scrambler is
 * called statically and must tell from the text alone whether it is already scrambled.
 */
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
  // Characters outside the tables are dropped.
  EXPECT_EQ(TkelCriptografia::Decrypt(TkelCriptografia::Encrypt("12 34")), "1234");
}

TEST(Scrambler, SubstitutionIsItsOwnInverseOverTheTables) {
  const std::string all = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&*+-./:@abcdefghijklmnopqrstuvwxyz0123456789";
  // A character that was lost or mapped one way only would show up here.
  EXPECT_EQ(TkelCriptografia::Substitute(TkelCriptografia::Substitute(all)), all);
}

}  // namespace kel
