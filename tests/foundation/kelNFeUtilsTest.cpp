/*
 * Checks how invoices are counted in an NF-e lot and cut out of it, once by plain text search and
 * once by XPath over a parsed document. Small builders make the lots from access keys, so the
 * expected piece comes from the same key as the input. The text search takes broken or empty text
 * and answers 0 or an empty string, while the XPath count throws on text that is not XML. The last
 * test compares the white space kept by CreateXMLDoc with that of a default document.
 */
#include "foundation/kelNFeUtils.h"

#include <gtest/gtest.h>

#include "kelNFELib.hpp"

namespace kel {

namespace {

const std::string kNs = "http://www.portalfiscal.inf.br/nfe";

std::string InfNFe(const std::string& aKey) {
  // The invoice number is cut out of the key: nine digits from offset 25, so kChave1 gives
  // 000000001. A key shorter than 25 characters makes substr throw.
  return "<infNFe Id=\"NFe" + aKey + "\" versao=\"2.00\"><ide><nNF>" + aKey.substr(25, 9) +
         "</nNF></ide></infNFe>";
}

// The keys differ only in the invoice number (1, 2, 3) and the closing digits, so a look-up that
// returns the wrong invoice fails the comparison.
const std::string kChave1 = "35111012345678000195550010000000011000000073";
const std::string kChave2 = "35111012345678000195550010000000021000000143";
const std::string kChave3 = "35111012345678000195550010000000031000000213";

std::string Lote(std::initializer_list<std::string> aChaves) {
  std::string lot = "<enviNFe xmlns=\"" + kNs + "\" versao=\"2.00\"><idLote>12</idLote>";
  // infNFe has no xmlns of its own and inherits the one on NFe; without it the XPath look-ups
  // would not match.
  for (const auto& k : aChaves) lot += "<NFe xmlns=\"" + kNs + "\">" + InfNFe(k) + "</NFe>";
  return lot + "</enviNFe>";
}

// A processed lot: each invoice followed by its protocol inside nfeProc.
std::string LoteProcessado(std::initializer_list<std::string> aChaves) {
  std::string lot = "<lote>";
  for (const auto& k : aChaves)
    lot += "<nfeProc xmlns=\"" + kNs + "\" versao=\"2.00\"><NFe>" + InfNFe(k) +
           "</NFe><protNFe versao=\"2.00\"><infProt><chNFe>" + k + "</chNFe></infProt></protNFe></nfeProc>";
  return lot + "</lote>";
}

}  // namespace

TEST(NFeXmlUtils, TextSearchCountsAndCutsInvoices) {
  TkelNFeXmlUtils u;
  EXPECT_EQ(u.GetNumNotas(""), 0);
  EXPECT_EQ(u.GetNumNotas("<enviNFe><idLote>1</idLote></enviNFe>"), 0);
  EXPECT_EQ(u.GetNumNotas(Lote({kChave1, kChave2, kChave3})), 3);

  const std::string two = Lote({kChave1, kChave2});
  // Compared whole: the cut runs from the start of infNFe through its end tag and leaves out the
  // NFe element around it.
  EXPECT_EQ(u.GetNota(0, two, false), InfNFe(kChave1));
  EXPECT_EQ(u.GetNota(1, two, false), InfNFe(kChave2));
  EXPECT_EQ(u.GetNota(2, two, false), "");
  EXPECT_EQ(u.GetNota(-1, two, false), "");
  EXPECT_EQ(u.GetNota(0, two, true), "") << "no </protNFe> in an unprocessed lot";
  EXPECT_EQ(u.GetNota(0, "<infNFe Id=\"NFe1\"><ide>", false), "") << "no end marker";
  // One walk gives what the look-ups by index give, an invoice without its end as "".
  const std::string odd =
      "<infNFeX/><infNFe versao=\"2.00\" Id=\"NFe1\"><ide></infNFe><infNFe Id=\"NFe2\"><ide>";
  // Nested notes, a note ending another's, the name in text, in a longer name, without an Id,
  // an end tag with a blank, a tab before the Id, the name at the very end.
  const std::string nested =
      "<infNFe Id=\"A\"><infNFe Id=\"B\">x</infNFe></infNFe><infNFeSupl Id=\"C\"></infNFeSupl>"
      "<infNFe>infNFe</infNFe><infNFe Id=\"E\">y</infNFe ></infNFe><infNFe\tId='D'>z</infNFe><infNFe";
  for (const std::string& lot : {two, Lote({kChave1, kChave2, kChave3}), std::string(), odd, nested}) {
    // The views own no text, so lot must outlive them; the list this loop runs over keeps it
    // alive.
    const std::vector<std::string_view> notas = u.Notas(lot);
    // Asserted before the loop, which runs over notas alone. For the empty string that loop makes
    // no round, so this is the whole check.
    ASSERT_EQ(static_cast<int>(notas.size()), u.GetNumNotas(lot)) << lot;
    for (std::size_t i = 0; i < notas.size(); ++i)
      EXPECT_EQ(notas[i], u.GetNota(static_cast<int>(i), lot, false)) << lot;
  }

  // Approved: from the marker through the protocol's end.
  const std::string processed = LoteProcessado({kChave1, kChave2});
  const std::string second = u.GetNota(1, processed, true);
  // 15 characters through the NFe prefix, 44 digits of key and the closing quote make 60, hence 16
  // + 44.
  EXPECT_EQ(second.substr(0, 16 + 44), "<infNFe Id=\"NFe" + kChave2 + "\"");
  EXPECT_NE(second.find("<chNFe>" + kChave2 + "</chNFe>"), std::string::npos);
  EXPECT_EQ(second.substr(second.size() - 10), "</protNFe>");
  EXPECT_EQ(second.find(kChave1), std::string::npos);
}

TEST(NFeXmlUtils, XPathSelectsInvoicesOfTheNFeNamespace) {
  TkelNFeXmlUtils u;
  const std::string three = Lote({kChave1, kChave2, kChave3});
  EXPECT_EQ(u.GetNumNotasXPath(three), 3);
  EXPECT_EQ(u.GetNumNotasXPath("<enviNFe><infNFe Id=\"NFe1\"/></enviNFe>"), 0)
      << "infNFe outside the NF-e namespace";
  const std::string second = u.getNotaXPath(1, three, false);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(second.rfind("<infNFe", 0), 0u);
  EXPECT_NE(second.find("Id=\"NFe" + kChave2 + "\""), std::string::npos);
  EXPECT_EQ(u.getNotaXPath(3, three, false), "");
  EXPECT_EQ(u.getNotaXPath(-1, three, false), "");
  EXPECT_EQ(u.getNotaXPath(0, three, true), "") << "no nfeProc in an unprocessed lot";

  // With true the XPath look-up returns the nfeProc element itself, whereas GetNota starts its
  // approved cut at infNFe.
  const std::string proc = u.getNotaXPath(1, LoteProcessado({kChave1, kChave2}), true);
  EXPECT_EQ(proc.rfind("<nfeProc", 0), 0u);
  EXPECT_NE(proc.find("<chNFe>" + kChave2 + "</chNFe>"), std::string::npos);

  // Of three invoices the first one's Id is returned; the flag decides whether its NFe prefix
  // stays or only the 44 digits are left.
  EXPECT_EQ(u.getIDNotaXPath(three, true), "NFe" + kChave1);
  EXPECT_EQ(u.getIDNotaXPath(three, false), kChave1);
  EXPECT_EQ(u.getIDNotaXPath("<NFe xmlns=\"" + kNs + "\"/>", false), "");
}

TEST(NFeXmlUtils, TextThatIsNotXmlIsAnErrorOfTheXPathLoad) {
  TkelNFeXmlUtils u;
  for (const std::string text : {"", "não é xml", "<enviNFe><NFe></enviNFe>"}) {
    try {
      // The empty string is an error here, although GetNumNotas answers 0 for it.
      u.GetNumNotasXPath(text);
      FAIL() << "accepted: " << text;
    } catch (const EkelException&) {
      // Handlers are tried in order, so this one stands before the one for Exception and an NF-e
      // error cannot pass as the expected load error.
      FAIL() << "a DOM load error is the platform's plain exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().rfind("could not load xml ", 0), 0u) << e.Message();
    }
  }
}

TEST(NFeXmlUtils, CreateXMLDocKeepsWhiteSpace) {
  xml::XmlDocument doc = TkelNFeXmlUtils::CreateXMLDoc();
  ASSERT_TRUE(doc.LoadXml("<a>\n  <b> x </b>\n</a>"));
  EXPECT_EQ(doc.DocumentElement().Xml(), "<a>\n  <b> x </b>\n</a>");
  xml::XmlDocument plain;
  ASSERT_TRUE(plain.LoadXml("<a>\n  <b> x </b>\n</a>"));
  // Only the text nodes made up of white space alone are dropped; the blanks around x belong to a
  // node with other text and stay.
  EXPECT_EQ(plain.DocumentElement().Xml(), "<a><b> x </b></a>");
}

}  // namespace kel
