/*
 * Checks entity conversion both ways. Tables of strings drive the static calls, which return new
 * text. The lower-case instance calls then rewrite whole line holders, keeping their line ends.
 */
#include "foundation/kelEscUn.h"

#include <gtest/gtest.h>

namespace kel {

TEST(EscUn, Escape) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Known names and non-ASCII characters become decimal code points (é is 233), XML's own entities
  // stay, and an unknown &foo; has its & escaped.
  const Case cases[] = {
      {"é", "&#233;"},           {"&eacute;", "&#233;"},        {"&lt;a&gt;", "&lt;a&gt;"},
      {"a & b", "a &amp; b"},    {"fim &", "fim &amp;"},        {"&#233;", "&#233;"},
      {"&amp;", "&amp;"},        {"&foo;", "&amp;foo;"},        {"😀", "&#128512;"},
      {"&Ccedil;&szlig;", "&#199;&#223;"},                      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(TkelEscUn::Escape(c.in), c.out) << c.in;
}

TEST(EscUn, Unescape) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Unknown names and impossible code points vanish: zero, 99999999 (beyond 1114111) and the
  // surrogate 55296. An & without a semicolon stays.
  const Case cases[] = {
      {"&#233;", "é"},       {"a&nbsp;b", "a b"},       {"&unknown;x", "x"},
      {"&lt;&gt;&amp;&quot;", "<>&\""},                 {"&Atilde;o", "Ão"},
      {"sem entidade", "sem entidade"},                 {"& sem fim", "& sem fim"},
      {"&#0;&#99999999;&#55296;x", "x"},                {"&#128512;", "😀"},
  };
  for (const auto& c : cases) EXPECT_EQ(TkelEscUn::Unescape(c.in), c.out) << c.in;
}

TEST(EscUn, HoldersAreRewrittenInPlace) {
  TkelEscUn esc;
  TkelStringStream stream;
  stream.Add("ação");
  esc.escape(stream);
  EXPECT_EQ(stream.DataString(), "a&#231;&#227;o\r");
  esc.unescape(stream);
  EXPECT_EQ(stream.DataString(), "ação\r");
  rtl::StringList list;
  list.Add("é & è");
  esc.escape(list);
  EXPECT_EQ(list[0], "&#233; &amp; &#232;");
}

}  // namespace kel
