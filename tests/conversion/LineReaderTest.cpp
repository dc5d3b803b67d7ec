// Lines of a lot text: CR LF, LF and a lone CR each end a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/kelConvUtils.h"

namespace kel {

TEST(LineReader, EveryKindOfLineBreakEndsALine) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"x", {"x"}},
      {"x\n", {"x"}},
      {"\r\n", {""}},
      {"a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb\r", {"a", "", "b"}},
      {std::string(100000, 'z') + "\r\n|", {std::string(100000, 'z'), "|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    TkelLineReader reader(c.text);
    std::vector<std::string> lines;
    for (std::string_view line; reader.Next(line);) lines.emplace_back(line);
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace kel
