#include "platform/rtl/TextScan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/rtl/SysUtils.h"

namespace kel::rtl {

// The scans take sixteen bytes a step: a hit at every place of the first blocks and the tail,
// and texts around a block's length, give what a byte at a time gives.
TEST(TextScan, AsciiRunsStopWhereAByteAtATimeStops) {
  for (std::size_t length = 0; length <= 40; ++length)
    for (std::size_t at = 0; at <= length; ++at)
      for (std::size_t from = 0; from <= length; from += 7) {
        std::string text(length, 'a');
        std::u16string units(length, u'a');
        std::string withStop = text;
        if (at < length) text[at] = '\xC3', units[at] = u'\u00E7', withStop[at] = '&';
        const std::size_t expected = at < length && at >= from ? at : length;
        EXPECT_EQ(AsciiRun(text, from), expected) << length << " " << at << " " << from;
        EXPECT_EQ(AsciiRun(units, from), expected) << length << " " << at << " " << from;
        EXPECT_EQ(AsciiRun(withStop, from, '&'), expected) << length << " " << at << " " << from;
        EXPECT_EQ(AsciiRun(text, from, '&'), expected) << length << " " << at << " " << from;
      }
  // Long texts take thirty-two bytes a step first where the processor can.
  for (const std::size_t length : {64u, 65u, 96u, 130u})
    for (std::size_t at = 0; at <= length; ++at)
      for (const std::size_t from : {0u, 1u, 31u, 33u}) {
        std::string text(length, 'a');
        std::u16string units(length, u'a');
        if (at < length) text[at] = '\xC3', units[at] = at % 2 ? u'\u00E7' : u'\u0100';
        const std::size_t expected = at < length && at >= from ? at : length;
        EXPECT_EQ(AsciiRun(text, from), expected) << length << " " << at << " " << from;
        EXPECT_EQ(AsciiRun(units, from), expected) << length << " " << at << " " << from;
      }
  // A unit above the low byte's range (U+0100 and up) is no ASCII either.
  EXPECT_EQ(AsciiRun(std::u16string(u"abcdefghijklmno\u0161"), 0), 15u);
  EXPECT_EQ(AsciiRun(std::u16string(u"abcdefghijklmno\u0100q"), 0), 15u);
}

TEST(TextScan, FindPieceAgreesWithFind) {
  const std::string text =
      "<NFe><infNFe Id=\"NFe1\"><det nItem=\"1\"><prod><cEAN></cEAN></prod></det></infNFe>"
      "<Signature><SignedInfo/><SignatureValue>ab  cd</SignatureValue><KeyInfo>k</KeyInfo>"
      "</Signature></NFe><infNFe>";
  const char* pieces[] = {"<infNFe", "</infNFe>", "<KeyInfo", "<SignatureValue", "  ", "<",
                          "e>", "</NFe><infNFe>", "<infNFe>x", "absent", "><", "NFe"};
  for (const char* piece : pieces)
    for (std::size_t from = 0; from <= text.size() + 1; ++from)
      EXPECT_EQ(FindPiece(text, piece, from), std::string_view(text).find(piece, from))
          << piece << " " << from;
  // A long text, the piece at every place, near misses before it.
  for (std::size_t at = 0; at <= 140; ++at) {
    std::string text(150, 'x');
    for (std::size_t i = 0; i + 9 <= at; i += 23) text.replace(i, 9, "</infNFx>");
    text.replace(at, std::min<std::size_t>(9, 150 - at), std::string("</infNFe>").substr(0, 150 - at));
    for (const std::size_t from : {0u, 1u, 40u})
      EXPECT_EQ(FindPiece(text, "</infNFe>", from), std::string_view(text).find("</infNFe>", from))
          << at << " " << from;
  }
  // Candidates whose first and last bytes stand but not the middle; a piece at the very end.
  const std::string near = std::string(40, 'x') + "<ab><aXb><acb>";
  EXPECT_EQ(FindPiece(near, "<acb>"), near.size() - 5);
  EXPECT_EQ(FindPiece(near, "<adb>"), std::string::npos);
  EXPECT_EQ(FindPiece(near, ""), 0u);
  EXPECT_EQ(FindPiece(near, "", near.size()), near.size());
  EXPECT_EQ(FindText(near, "x", near.size() + 1), std::string::npos);
  EXPECT_EQ(FindPiece("ab", "abc"), std::string::npos);
}

// A host's string of any length from any place: the scan reads whole aligned blocks and must
// stop at the first null.
TEST(TextScan, TerminatedLengthAtEveryAlignment) {
  auto buffer = std::make_unique<char16_t[]>(64);
  for (std::size_t start = 0; start < 8; ++start)
    for (std::size_t length = 0; length < 40; ++length) {
      for (std::size_t i = 0; i < 64; ++i) buffer[i] = u'z';
      buffer[start + length] = 0;
      buffer[start + length + 1] = 0;
      EXPECT_EQ(TerminatedLength(buffer.get() + start), length) << start << " " << length;
    }
}

}  // namespace kel::rtl
