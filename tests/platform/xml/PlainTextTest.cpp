#include "platform/xml/PlainText.h"

#include <gtest/gtest.h>

#include <string>

namespace kel::xml {

namespace {

bool Plain(const std::string& aText) { return PlainText::Read(aText).has_value(); }

}  // namespace

// The reader scans names, text and values sixteen bytes at a time: a byte it must take or
// refuse is judged the same at every place of a block, near the text's end, and in runs
// around a block's length.
TEST(PlainText, EveryPlaceOfARunIsJudgedTheSame) {
  struct Case {
    const char* Name;
    std::string Piece;
    bool InText, InValue;
  } const cases[] = {
      {"a letter", "x", true, true},
      {"a tab", "\t", true, false},
      {"a line feed", "\n", true, false},
      {"a quote", "\"", true, false},
      {"an apostrophe", "'", true, true},
      {"a reference", "&amp;", true, true},
      {"a quote's reference", "&quot;", false, true},
      {"UTF-8", "\xC3\xA9", true, true},
      {"a control character", "\x01", false, false},
      {"a carriage return", "\r", false, false},
      {"DEL", "\x7F", false, false},
      {"a raw >", ">", false, false},
      {"a raw &", "& ", false, false},
      {"an unknown entity", "&nbsp;", false, false},
      {"invalid UTF-8", "\xC3(", false, false},
  };
  for (const Case& c : cases)
    for (std::size_t length = 1; length <= 36; ++length)
      for (std::size_t at = 0; at < length; ++at) {
        std::string run(length, 'a');
        run.replace(at, 1, c.Piece);
        SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(at) + " of " + std::to_string(length));
        // Text of blanks alone is for the parse to keep or drop: no plain text.
        const bool blanks = run.find_first_not_of("\t\n") == std::string::npos;
        EXPECT_EQ(Plain("<a><b>" + run + "</b></a>"), c.InText && !blanks);
        EXPECT_EQ(Plain("<b>" + run + "</b>"), c.InText && !blanks);  // the run ends near the text's end
        EXPECT_EQ(Plain("<a><b v=\"" + run + "\"/></a>"), c.InValue);
      }
}

TEST(PlainText, NamesOfAnyLengthAndTheirEndTags) {
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string name(length, 'n');
    if (length > 1) name[length / 2] = length % 3 == 0 ? '-' : length % 3 == 1 ? '.' : '_';
    SCOPED_TRACE(name);
    const std::string text = "<r><" + name + " a=\"1\">x</" + name + "></r>";
    const auto doc = PlainText::Read(text);
    ASSERT_TRUE(doc.has_value());
    ASSERT_EQ(doc->Elements.size(), 2u);
    EXPECT_EQ(doc->Elements[1].Name, name);
    EXPECT_EQ(doc->Elements[1].End, text.size() - 4);
    // A name that differs at any place of its end tag, or ends early or late, is refused.
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = name;
      other[at] = 'm';
      EXPECT_FALSE(Plain("<r><" + name + ">x</" + other + "></r>")) << at;
    }
    EXPECT_FALSE(Plain("<r><" + name + ">x</" + name.substr(0, length - 1) + "></r>"));
    EXPECT_FALSE(Plain("<r><" + name + ">x</" + name + "n></r>"));
    // A byte that no name holds, next to those that are, ends the name where it stands.
    for (const char* odd : {"\xC3\xA9", "@", "[", "`", "{", "/", ":", ",", "+", "^", "\x7F", "\x01"}) {
      std::string bad = name;
      bad.insert(length / 2, odd);
      EXPECT_FALSE(Plain("<r><" + bad + ">x</" + bad + "></r>")) << odd;
    }
  }
}

}  // namespace kel::xml
