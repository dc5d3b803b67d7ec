/*
 * Checks the list of lines as text, as name=value pairs and as a file. Lines are split at any kind
 * of break but always joined with CR LF.
 */
#include "platform/rtl/StringList.h"

#include <gtest/gtest.h>

#include "kelNFELib.hpp"
#include "support/TempDir.h"

namespace kel::rtl {

TEST(StringList, TextSplitsEveryLineBreakAndJoinsWithCrLf) {
  StringList l;
  // Each of CR LF, CR and LF is one break, so the double LF yields the empty fifth line.
  l.SetText("a\r\nb\rc\nd\n\ne");
  ASSERT_EQ(l.Count(), 6);
  EXPECT_EQ(l[3], "d");
  EXPECT_EQ(l[4], "");
  EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
  l.SetText("x\r\n");
  EXPECT_EQ(l.Count(), 1);  // a final line break adds no empty line
  l.SetText("");
  EXPECT_EQ(l.Count(), 0);
}

TEST(StringList, NameValuePairsIgnoreLetterCase) {
  StringList l;
  l.SetText("SP=35\r\nrj=33\r\nsem igual");
  EXPECT_EQ(l.Value("sp"), "35");
  EXPECT_EQ(l.Value("RJ"), "33");
  EXPECT_EQ(l.Value("MG"), "");
  l.SetValue("Sp", "99");
  // The name is rewritten too, in the spelling of the call.
  EXPECT_EQ(l[0], "Sp=99");
  l.SetValue("MG", "31");
  EXPECT_EQ(l.IndexOfName("mg"), 3);
  // An empty value removes the line, so "sem igual" moves up from index 2 to 1.
  l.SetValue("rj", "");
  EXPECT_EQ(l.IndexOfName("RJ"), -1);
  EXPECT_EQ(l.IndexOf("SEM IGUAL"), 1);
}

TEST(StringList, FilesRoundTripAndMissingFileIsAnError) {
  test::TempDir dir;
  StringList l;
  l.Add("ação");
  l.Add("b");
  l.SaveToFile(dir.File("x.txt"));
  EXPECT_EQ(dir.Read("x.txt"), "ação\r\nb\r\n");
  StringList r;
  r.LoadFromFile(dir.File("x.txt"));
  EXPECT_EQ(r.Text(), l.Text());
  EXPECT_THROW(r.LoadFromFile(dir.File("missing.txt")), EConvertError);
  EXPECT_THROW(l.SaveToFile(dir.File("no/such/dir/x.txt")), EConvertError);
  EXPECT_THROW(l.Delete(5), EConvertError);
}

}  // namespace kel::rtl
