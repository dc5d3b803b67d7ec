/*
 * Checks how invoices, protocols and keys are taken out of the logs of a processed lot. The
 * fixture writes a lot log and a receipt log to a temporary Log folder before each test, and the
 * searches get them by file name, by path or as the XML text itself. LoadLog tells these forms
 * apart; the searches then pick out signed invoices, protocols, or lists of keys. In the lot and
 * receipt searches a well-formed key that is absent gives an empty string, while an unusable log
 * or key raises an exception.
 */
#include "foundation/kelNFeXMLLogs.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/kelStringStream.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringList.h"
#include "platform/netshare/FakeShare.h"
#include "support/TempDir.h"

namespace kel {

namespace {

const std::string kFixtures = KELNFE_SOURCE_DIR "/tests/support/fixtures/";
const std::string kChave1 = "35111012345678000195550010000000011000000073";  // accents, compact
const std::string kChave2 = "35111012345678000195550010000000021000000143";  // denied (110)
const std::string kChave3 = "35111012345678000195550010000000031000000213";  // indented

// EXPECT is used because ASSERT needs a function returning void; after a failed read the caller
// goes on with whatever bytes holds.
std::string Fixture(const std::string& aName) {
  std::string bytes;
  EXPECT_TRUE(rtl::ReadFileBytes(kFixtures + aName, bytes)) << aName;
  return bytes;
}

// The NFe elements of the lot log exactly as they were written (and signed).
std::vector<std::string> NFesDoLote(const std::string& aLote) {
  // Cut as raw text, with no parser that could change the bytes. The space in the marker requires
  // an attribute after NFe, and the 6 added is the length of the closing tag. Each start tag needs
  // its end tag after it.
  std::vector<std::string> r;
  for (std::size_t at = aLote.find("<NFe "); at != std::string::npos; at = aLote.find("<NFe ", at + 1))
    r.push_back(aLote.substr(at, aLote.find("</NFe>", at) + 6 - at));
  return r;
}

// A log folder holding the processed lot's logs under the names the component gives them.
class NFeXMLLogs : public ::testing::Test {
 protected:
  void SetUp() override {
    FLote = Fixture("log_env_lot.xml");
    FRecibo = Fixture("log_pro_rec.xml");
    rtl::ForceDirectories(FDir.File("Log"));
    FDir.Write("Log/" + kLote, FLote);
    FDir.Write("Log/" + kRecibo, FRecibo);
  }
  std::string LogDir() const { return FDir.File("Log"); }

  const std::string kLote = "2011-10-31-14-05-09-7-12-env-lot.xml";
  const std::string kRecibo = "2011-10-31-14-05-20-31-351000000012345-pro-rec.xml";
  test::TempDir FDir;
  std::string FLote, FRecibo;
};

}  // namespace

TEST_F(NFeXMLLogs, LoadLogTakesAPathANameInTheLogDirectoryOrTheText) {
  EXPECT_EQ(TkelNFeXMLLogs::LoadLog(FDir.File("Log/" + kLote), "/nowhere"), FLote);
  // A name, or a path whose folder is elsewhere: its file name in the log directory.
  EXPECT_EQ(TkelNFeXMLLogs::LoadLog(kLote, LogDir()), FLote);
  // Backslashes count as separators in the name, and the log directory may end with a slash.
  EXPECT_EQ(TkelNFeXMLLogs::LoadLog("kel\\Log\\" + kLote, LogDir() + "/"), FLote);
  EXPECT_EQ(TkelNFeXMLLogs::LoadLog("outra/pasta/" + kRecibo, LogDir()), FRecibo);
  // A drive name is absolute: it reads the drive's folder.
  rtl::ForceDirectories(FDir.File("drives/K"));
  FDir.Write("drives/K/" + kRecibo, FRecibo);
  {
    test::EnvScope drives("KELNFE_DRIVES", FDir.File("drives"));
    // The drive letter is matched in either case: k: leads to the folder K.
    EXPECT_EQ(TkelNFeXMLLogs::LoadLog("k:\\" + kRecibo, "/nowhere"), FRecibo);
    // kLote does exist in the log directory, yet a missing absolute path raises instead of falling
    // back to that folder.
    EXPECT_THROW(TkelNFeXMLLogs::LoadLog("K:\\Log\\" + kLote, LogDir()), EkelNFeLogNotFoundException);
  }
  // Text, and names that are not in the log directory, come back as the log's text.
  EXPECT_EQ(TkelNFeXMLLogs::LoadLog(FRecibo, LogDir()), FRecibo);
  EXPECT_EQ(TkelNFeXMLLogs::LoadLog("nao-existe.xml", LogDir()), "nao-existe.xml");
  EXPECT_EQ(TkelNFeXMLLogs::LoadLog("", LogDir()), "");

  // A log directory without drive lies under the program directory.
  test::ProgramDirScope scope(FDir.Path());
  // The leading backslash does not make the path absolute: it becomes the Log folder under FDir,
  // the program directory set above.
  EXPECT_EQ(TkelNFeXMLLogs::LoadLog(kLote, "\\Log"), FLote);

  // A log made on a Windows host reads as the library's UTF-8.
  FDir.Write("Log/ansi.xml", "<a>A\xe7\xe3o</a>");
  // 0xE7 and 0xE3 are ç and ã in Windows-1252 and are not valid UTF-8 in this order, so the reader
  // has to convert them.
  EXPECT_EQ(TkelNFeXMLLogs::LoadLog("ansi.xml", "Log"), "<a>Ação</a>");
}

TEST_F(NFeXMLLogs, AbsoluteLogThatDoesNotExistIsAnError) {
  const std::string missing = FDir.File("Log/nao-existe.xml");
  try {
    TkelNFeXMLLogs::LoadLog(missing, LogDir());
    FAIL();
  } catch (const EkelNFeLogNotFoundException& e) {
    EXPECT_EQ(e.Message(), "Arquivo de Log " + missing + " não existe.");
  }
  EXPECT_THROW(TkelNFeXMLLogs::AchaNFeAssinadaLogEnvio(kChave1, missing, LogDir()),
               EkelNFeLogNotFoundException);
}

// The buyer's file needs the invoice exactly as it was signed: accents, entity references
// and the white space inside a signed element are part of the signed text.
TEST_F(NFeXMLLogs, SignedInvoiceComesOutOfTheLotLogAsItWasSigned) {
  const std::vector<std::string> nfes = NFesDoLote(FLote);
  ASSERT_EQ(nfes.size(), 3u);
  // These two checks make sure the lot really holds accents and indentation; without them the
  // comparisons below could pass on an easier log.
  ASSERT_NE(nfes[0].find("Comércio de Peças"), std::string::npos);
  ASSERT_NE(nfes[2].find("\n    <ide>\n"), std::string::npos);
  EXPECT_EQ(TkelNFeXMLLogs::AchaNFeAssinadaLogEnvio(kChave1, kLote, LogDir()), nfes[0]);
  EXPECT_EQ(TkelNFeXMLLogs::AchaNFeAssinadaLogEnvio(kChave2, kLote, LogDir()), nfes[1]);
  EXPECT_EQ(TkelNFeXMLLogs::AchaNFeAssinadaLogEnvio(kChave3, FLote, LogDir()), nfes[2]);
  // 44 nines have the form of a key but match no invoice.
  EXPECT_EQ(TkelNFeXMLLogs::AchaNFeAssinadaLogEnvio(std::string(44, '9'), kLote, LogDir()), "");
}

TEST_F(NFeXMLLogs, LotLogErrors) {
  // An empty text and XML that does not parse share one message; XML that parses but holds no key
  // gets the other.
  struct Case {
    std::string Log;
    std::string Message;
  } cases[] = {
      {"", "Arquivo de Log Vazio"},
      {"<enviNFe><idLote>1</idLote>", "Arquivo de Log Vazio"},
      {"<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">texto</enviNFe>",
       "Arquivo Log não contém Chave de NFe ou é inválido."},
  };
  for (const auto& c : cases) {
    try {
      TkelNFeXMLLogs::AchaNFeAssinadaLogEnvio(kChave1, c.Log, LogDir());
      FAIL() << c.Log;
    } catch (const EkelNFeCheckParams& e) {
      EXPECT_EQ(e.Message(), c.Message) << c.Log;
    }
  }
}

TEST_F(NFeXMLLogs, KeyWithItsPrefixIsRefused) {
  const std::string prefixed = "NFe" + kChave1;
  const std::string message = "A Chave deve ser composta apenas por Números";
  // Plain exceptions in two of the searches, the key exception in the receipt search.
  for (auto search : {&TkelNFeXMLLogs::AchaNFeAssinadaLogEnvio, &TkelNFeXMLLogs::AchaInfProtLogConsNF}) {
    try {
      // Both functions must share one signature, or the list in the loop could not deduce a type
      // for search.
      search(prefixed, kLote, LogDir());
      FAIL();
    } catch (const EkelException&) {
      FAIL() << "expected the platform's plain exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
  // The type differs here, so a caller that catches EkelChaveNFeException does not cover the two
  // searches above.
  try {
    TkelNFeXMLLogs::AchaInfProtLogConsRec(prefixed, kRecibo, LogDir());
    FAIL();
  } catch (const EkelChaveNFeException& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

TEST_F(NFeXMLLogs, ProtocolsAndKeysOfAProcessedLot) {
  const std::string prot3 = TkelNFeXMLLogs::AchaInfProtLogConsRec(kChave3, kRecibo, LogDir());
  EXPECT_EQ(prot3.rfind("<infProt ", 0), 0u);
  EXPECT_NE(prot3.find("<chNFe>" + kChave3 + "</chNFe>"), std::string::npos);
  EXPECT_NE(prot3.find("<nProt>135110000000003</nProt>"), std::string::npos);
  EXPECT_EQ(prot3.find(kChave1), std::string::npos);
  EXPECT_EQ(TkelNFeXMLLogs::AchaInfProtLogConsRec(std::string(44, '9'), kRecibo, LogDir()), "");

  rtl::StringList autorizadas;
  // An entry put in beforehand shows that the list is added to, not cleared. kChave2 has status
  // 110, so asking for 100 appends keys 1 and 3 in log order.
  autorizadas.Add("anterior");
  TkelNFeXMLLogs::ListaChavesLogRecibo(kRecibo, 100, autorizadas, LogDir());
  EXPECT_EQ(autorizadas.Items(), (std::vector<std::string>{"anterior", kChave1, kChave3}));
  rtl::StringList denegadas;
  TkelNFeXMLLogs::ListaChavesLogRecibo(FRecibo, 110, denegadas, LogDir());
  EXPECT_EQ(denegadas.Items(), std::vector<std::string>{kChave2});
  rtl::StringList nenhuma;
  TkelNFeXMLLogs::ListaChavesLogRecibo(kRecibo, 204, nenhuma, LogDir());
  EXPECT_EQ(nenhuma.Count(), 0);

  // Unlike the receipt list, which gives bare keys, this one writes each Id with its NFe prefix.
  TkelStringStream ids;
  TkelNFeXMLLogs::ListaChavesLogEnv(kLote, ids, LogDir());
  ASSERT_EQ(ids.Count(), 3);
  EXPECT_EQ(ids.Line(0), "NFe" + kChave1);
  EXPECT_EQ(ids.Line(2), "NFe" + kChave3);
}

TEST_F(NFeXMLLogs, SituationAnswerGivesItsOnlyProtocol) {
  const std::string sit =
      "<retConsSitNFe versao=\"2.01\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb>"
      "<cStat>100</cStat><chNFe>" + kChave1 + "</chNFe><protNFe versao=\"2.00\"><infProt Id=\"ID1\">"
      "<chNFe>" + kChave1 + "</chNFe><cStat>100</cStat></infProt></protNFe></retConsSitNFe>";
  // The call names kChave2 but the answer holds kChave1's protocol, and that is returned: this
  // search does not compare the keys. In the result the namespace inherited from the root stands
  // on infProt itself, so the text is not a byte copy of the log.
  const std::string prot = TkelNFeXMLLogs::AchaInfProtLogConsNF(kChave2, sit, LogDir());
  EXPECT_EQ(prot, "<infProt xmlns=\"http://www.portalfiscal.inf.br/nfe\" Id=\"ID1\"><chNFe>" + kChave1 +
                      "</chNFe><cStat>100</cStat></infProt>");
  EXPECT_EQ(TkelNFeXMLLogs::AchaInfProtLogConsNF(
                kChave1, "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><cStat>217</cStat></retConsSitNFe>",
                LogDir()),
            "");
}

TEST_F(NFeXMLLogs, BadReceiptAnswers) {
  rtl::StringList keys;
  const std::string ns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
  // The status is a 1 followed by two letters O, which cannot become a number.
  EXPECT_THROW(TkelNFeXMLLogs::ListaChavesLogRecibo(
                   "<retConsReciNFe " + ns + "><protNFe><infProt><chNFe>1</chNFe><cStat>1OO</cStat>"
                   "</infProt></protNFe></retConsReciNFe>", 100, keys, LogDir()),
               EConvertError);
  EXPECT_THROW(TkelNFeXMLLogs::AchaInfProtLogConsRec(kChave1, "<retConsReciNFe>", LogDir()), Exception);
  // The failed listing must leave the caller's list untouched.
  EXPECT_EQ(keys.Count(), 0);
}

}  // namespace kel
