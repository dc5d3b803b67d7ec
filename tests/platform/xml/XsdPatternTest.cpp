// Schema patterns: for every pattern of the 4.00 template and a corpus of values around them
// the automaton answers as a plain regular-expression engine does over the same Latin-1 text
// (and libxml2, for values beyond Latin-1), and the language's traps (implicit anchors,
// literal ^ and $, \d, ranges after escapes) read as the schema reads them.
#include "platform/xml/XsdPattern.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kel::xml {
namespace {

// Each distinct "padrao" of the template, its entities read.
std::set<std::string> TemplatePatterns() {
  std::ifstream in(KELNFE_SOURCE_DIR "/resources/Templates/vm70/Conversor/NFeDataSets.xml",
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  std::set<std::string> out;
  for (std::size_t at = text.find(" padrao=\""); at != std::string::npos;
       at = text.find(" padrao=\"", at + 1)) {
    const std::size_t start = at + 9, end = text.find('"', start);
    std::string p = text.substr(start, end - start);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&quot;", "\""},
                                   {"&lt;", "<"},
                                   {"&gt;", ">"},
                                   {"&apos;", "'"},
                                   {"&amp;", "&"}})
      for (std::size_t i = p.find(from); i != std::string::npos; i = p.find(from, i + to.size()))
        p.replace(i, from.size(), to);
    out.insert(p);
  }
  return out;
}

// Values of the layout's kinds, their near misses, and characters beyond Latin-1.
std::vector<std::string> Corpus() {
  std::vector<std::string> v = {"",
                                "0",
                                "00",
                                "0.0",
                                "0.00",
                                "0.01",
                                "0.10",
                                "0.1000",
                                "0.0001",
                                "0.00001",
                                "1",
                                "9",
                                "10",
                                "100",
                                "100.00",
                                "100.0000",
                                "101",
                                "1000.00",
                                "1000.0",
                                "12.3",
                                "12.345",
                                "12.3456",
                                "012",
                                "-1",
                                "1e3",
                                " 1",
                                "1 ",
                                "1.",
                                ".5",
                                "99999999999999.99",
                                "1234567890123",
                                "55",
                                "65",
                                "4.00",
                                "4x00",
                                "NFe35260711222333000181550010000001231000012340",
                                "35260711222333000181550010000001231000012340",
                                "12ABC34501DE35",
                                "12abc34501de35",
                                "11222333000181",
                                "123456789110",
                                "ISENTO",
                                "isento",
                                "SEM GTIN",
                                "7891234567895",
                                "12345678",
                                "1234567",
                                "3550308",
                                "01001000",
                                "2026-07-01",
                                "2026-02-29",
                                "2028-02-29",
                                "2026-13-01",
                                "2026-04-31",
                                "2026-07-01T10:15:00-03:00",
                                "2026-07-01T10:15:00",
                                "2026-07-01T24:00:00-03:00",
                                "2026-07-01T10:15:00+12:00",
                                "2026-07-01T10:15:00,03:00",
                                "PRODUTO NUMERO 10",
                                "SÃO PAULO",
                                "ÁGUA MINERAL",
                                " X",
                                "X ",
                                "X",
                                "XY",
                                "A  B",
                                "ÿ",
                                "a\tb",
                                "a\nb",
                                "€ 10",
                                "日本",
                                "AÇÃO €",
                                "SP",
                                "ABC1234",
                                "ABC1D23",
                                "06/2026",
                                "13/2026",
                                "E6A1F7B2-1C3D-4E5F-8A9B-0C1D2E3F4A5B",
                                "https://www.example.gov.br/"
                                "qrcode?p=35260711222333000181650010000001231000012340|2|1|1|"
                                "ABCDEF0123456789ABCDEF0123456789ABCDEF01",
                                "HTTPS://x?chNFe=1",
                                std::string("1\0002", 3),
                                "\xC3",
                                "\xC3(",
                                "\xFF",
                                "1.2.3",
                                "9.99",
                                "0.9",
                                "10.5"};
  return v;
}

// The text as one wide character per code point, when all of it is Latin-1 UTF-8.
std::optional<std::wstring> Latin1(const std::string& aUtf8) {
  std::wstring out;
  for (std::size_t i = 0; i < aUtf8.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(aUtf8[i]);
    if (b < 0x80) {
      out += static_cast<wchar_t>(b);
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < aUtf8.size() && (aUtf8[i + 1] & 0xC0) == 0x80) {
      out +=
          static_cast<wchar_t>(((b & 0x1F) << 6) | (static_cast<unsigned char>(aUtf8[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

TEST(XsdPattern, EveryTemplatePatternAgreesWithAPlainEngine) {
  const std::set<std::string> patterns = TemplatePatterns();
  ASSERT_GT(patterns.size(), 60u);
  const std::vector<std::string> corpus = Corpus();
  int automata = 0;
  for (const std::string& p : patterns) {
    const XsdPattern pattern(p);
    ASSERT_TRUE(pattern.Valid()) << p;
    // The layout's patterns use nothing whose meaning differs between the two languages over
    // Latin-1 (no ^ or $ outside a class, no \i \c \p): ECMAScript's full match is the reference.
    const std::wregex reference(*Latin1(p), std::regex::ECMAScript);
    automata += pattern.HasAutomaton() ? 1 : 0;
    std::vector<std::string> values = corpus;
    // Near misses of the values the pattern takes: each with a character dropped, doubled,
    // or replaced by a digit, a letter, a dot or an accented letter.
    for (const std::string& v : corpus)
      if (pattern.MatchesBySchemaEngine(v))
        for (std::size_t i = 0; i < v.size(); ++i) {
          values.push_back(v.substr(0, i) + v.substr(i + 1));
          values.push_back(v.substr(0, i + 1) + v.substr(i));
          for (const char* c : {"0", "9", "A", "z", ".", "-", "É"})
            values.push_back(v.substr(0, i) + c + v.substr(i + 1));
        }
    for (const std::string& v : values) {
      const std::optional<std::wstring> text =
          v.find('\0') == std::string::npos ? Latin1(v) : std::nullopt;
      const bool expected =
          text ? std::regex_match(*text, reference)
               : v.find('\0') == std::string::npos && pattern.MatchesBySchemaEngine(v);
      EXPECT_EQ(pattern.Matches(v), expected) << "pattern " << p << " value [" << v << "]";
    }
  }
  // The layout's patterns are the automaton's to read, all but the QR code's address.
  EXPECT_EQ(automata, static_cast<int>(patterns.size()) - 1);
}

TEST(XsdPattern, ReadsTheSchemaLanguage) {
  struct Case {
    const char* Pattern;
    const char* Value;
    bool Matches;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"[0-9]{3}", "123", true},
           {"[0-9]{3}", "1234", false},  // anchored at both ends
           {"[0-9]{3}", "a123", false},
           {"^a$", "^a$", true},  // ^ and $ are plain characters
           {"^a$", "a", false},
           {"\\d{2}", "07", true},
           {"\\d{2}", "0a", false},
           {"\\D", "a", true},
           {"[\\-,\\+]1", "-1", true},
           {"[\\-,\\+]1", ",1", true},
           {"[+-/]", ",", true},
           {"[+-/]", "0", false},  // a range from + to /
           {"[a-c-]", "-", true},
           {"[^0-9]+", "abc", true},
           {"[^0-9]+", "a1", false},
           {"a{0}|b", "", true},
           {"a{2,}", "aaaa", true},
           {"a{2,}", "a", false},
           {"(ab)?c", "c", true},
           {"(ab)?c", "abc", true},
           {".", "\n", false},
           {".*x", "yyx", true},
           {"[!-\xc3\xbf]{1}[ -\xc3\xbf]*[!-\xc3\xbf]{1}|[!-\xc3\xbf]{1}", "S\xc3\x83O PAULO",
            true},
           {"[!-\xc3\xbf]{1}[ -\xc3\xbf]*[!-\xc3\xbf]{1}|[!-\xc3\xbf]{1}", "10 \xe2\x82\xac",
            false},  // beyond U+00FF
           {"[!-\xc3\xbf]{1}[ -\xc3\xbf]*[!-\xc3\xbf]{1}|[!-\xc3\xbf]{1}", " X", false},
           {"\\p{Lu}+", "ABC", true},
           {"\\p{Lu}+", "AbC", false},  // left to libxml2
           {"[a-z-[aeiou]]+", "bcd", true},
           {"[a-z-[aeiou]]+", "bad", false}}) {
    const XsdPattern p(c.Pattern);
    ASSERT_TRUE(p.Valid()) << c.Pattern;
    EXPECT_EQ(p.Matches(c.Value), c.Matches) << c.Pattern << " [" << c.Value << "]";
    EXPECT_EQ(p.MatchesBySchemaEngine(c.Value), c.Matches) << c.Pattern << " [" << c.Value << "]";
  }
  for (const char* refused : {"[0-9", "(a", "*a"})
    EXPECT_FALSE(XsdPattern(refused).Valid()) << refused;
  EXPECT_FALSE(XsdPattern("[0-9]").Matches(std::string("1\0", 2)));
}

// libxml2 2.9's engine takes 17 characters for cBenef's pattern (its counters go wrong under an
// alternation), which the authority refuses: the automaton holds to the pattern.
TEST(XsdPattern, HoldsToCountsTheSchemaEngineLoses) {
  const XsdPattern cbenef("([!-\xc3\xbf]{8}|[!-\xc3\xbf]{10}|SEM CBENEF)?");
  ASSERT_TRUE(cbenef.HasAutomaton());
  for (const char* ok : {"", "SP123456", "SP12345678", "SEM CBENEF"})
    EXPECT_TRUE(cbenef.Matches(ok)) << ok;
  for (const char* bad : {"SP1234567", "SP123456789", "99999999999999.99"})
    EXPECT_FALSE(cbenef.Matches(bad)) << bad;
}

}  // namespace kel::xml
