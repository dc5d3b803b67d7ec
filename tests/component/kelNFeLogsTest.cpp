// Transaction logs: their names, writing with the event, listing by kind and reading back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "component/ComponentHome.h"
#include "component/kelNFe.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeXMLLogs.h"

namespace kel {
namespace {

using test::ComponentHome;
using ::testing::HasSubstr;

// The log folder lies three levels below the home and is configured but not created, so the first
// log written has to make it.
class NFeLogs : public ::testing::Test {
 protected:
  void SetUp() override { Nfe.LoadConfig(Home.Config("c.ini", {"DiretorioLog=" + LogDir()})); }
  std::string LogDir() const { return Home.Root() + "logs/a/b/"; }

  ComponentHome Home;
  TkelNFe Nfe;
};

TEST_F(NFeLogs, NamesCarryTheStampTheIdentifierAndTheKind) {
  // The last part is the milliseconds without leading zeros: 0, 7 and 999 match, 007 does not.
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}-(0|[1-9]\d{0,2}))");
  const std::string lot = Nfe.GerarNomeLog("env-lot", "12");
  const std::string sta = Nfe.GerarNomeLog("sta", "");
  // The match results point into the text they were made from, so the names are kept in variables
  // until the checks are over.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lot, m, std::regex(R"((.*)-12-env-lot\.xml)"))) << lot;
  EXPECT_TRUE(std::regex_match(m[1].str(), stamp)) << lot;
  ASSERT_TRUE(std::regex_match(sta, m, std::regex(R"((.*)-sta\.xml)"))) << sta;
  EXPECT_TRUE(std::regex_match(m[1].str(), stamp)) << sta;  // no identifier part
  // An identifier from outside cannot lead the log out of its folder.
  const std::string evil = Nfe.GerarNomeLog("pro-rec", "../..\\etc/x");
  // Both kinds of separator are tried: the slash parts folders here, the backslash on Windows.
  EXPECT_EQ(evil.find('/'), std::string::npos) << evil;
  EXPECT_EQ(evil.find('\\'), std::string::npos) << evil;
}

TEST_F(NFeLogs, WritingCreatesTheFolderAppendsAndRaisesTheEvent) {
  std::vector<std::string> events;
  // The three values are joined by bars, so an empty identifier shows as two bars side by side.
  Nfe.SetOnLog([&](const std::string& aNome, const std::string& aID, const std::string& aFile) {
    events.push_back(aNome + "|" + aID + "|" + aFile);
  });
  ASSERT_FALSE(std::filesystem::exists(LogDir()));
  const std::string ped = Nfe.SalvarLog("<consStatServ/>", "ped-sta", "");
  const std::string sta = Nfe.SalvarLog("<retConsStatServ/>", "sta", "");
  EXPECT_EQ(std::filesystem::path(ped).parent_path().string() + "/", LogDir());
  EXPECT_THAT(events, ::testing::ElementsAre("ped-sta||" + ped, "sta||" + sta));
  EXPECT_EQ(Nfe.LerLog(sta), "<retConsStatServ/>\r\n");

  // Two logs under one name (the same kind and identifier in the same millisecond): the
  // second is appended, the first is kept.
  const std::string name = Nfe.GerarNomeLog("rec", "12");
  const std::string first = Nfe.SalvarLog("<retEnviNFe>1</retEnviNFe>", "rec", "12", name);
  const std::string second = Nfe.SalvarLog("<retEnviNFe>2</retEnviNFe>", "rec", "12", name);
  EXPECT_EQ(first, second);
  EXPECT_EQ(Nfe.LerLog(first), "<retEnviNFe>1</retEnviNFe>\r\n<retEnviNFe>2</retEnviNFe>\r\n");
}

// Many writers of one name at once: every document arrives whole, none is lost.
TEST_F(NFeLogs, ConcurrentWritersOfOneNameAllArriveWhole) {
  const std::string name = Nfe.GerarNomeLog("env-lot", "7");
  std::vector<std::thread> threads;
  // Long enough that a document torn or mixed with another by a concurrent writer would fail the
  // pattern below.
  const std::string body(4000, 'x');
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      TkelNFe own;
      // Each thread has its own component, so the writers meet at the file and a lock inside one
      // component could not keep them apart.
      own.SetDiretorioLog(LogDir());
      for (int i = 0; i < 25; ++i)
        own.SalvarLog("<d t=\"" + std::to_string(t) + "\" i=\"" + std::to_string(i) + "\">" + body +
                          "</d>",
                      "env-lot", "7", name);
    });
  for (auto& t : threads) t.join();
  rtl::StringList lines;
  // SetText splits the log at its line breaks. As each document is one line, a line is a document.
  lines.SetText(Nfe.LerLog(LogDir() + name));
  std::set<std::string> seen;
  for (const auto& l : lines.Items()) {
    EXPECT_TRUE(std::regex_match(l, std::regex("<d t=\"\\d\" i=\"\\d+\">x{4000}</d>")));
    seen.insert(l);
  }
  // Eight threads with 25 documents each. The thread and round in every document make them
  // distinct, so a lost one lowers the count.
  EXPECT_EQ(seen.size(), 200u);
}

TEST_F(NFeLogs, ListingFindsExactlyTheFilesOfEachFilter) {
  const std::string key = "35111012345678000195550010000000011000000019";
  // Sixteen names in ascending order; some checks below refer to them by index. They cover the
  // kinds filtered below, plus the two cad kinds that have no filter.
  const std::vector<std::string> logs = {
      "2011-10-31-14-05-09-7-12-env-lot.xml", "2011-10-31-14-05-10-15-12-rec.xml",
      "2011-10-31-14-05-20-3-" + key.substr(0, 10) + "-ped-rec.xml",
      "2011-10-31-14-05-21-999-" + key.substr(0, 10) + "-pro-rec.xml",
      "2011-10-31-14-06-00-1-" + key + "-ped-can.xml", "2011-10-31-14-06-01-2-" + key + "-can.xml",
      "2011-10-31-14-07-00-1-2011123-ped-inu.xml", "2011-10-31-14-07-01-1-2011123-inu.xml",
      "2011-10-31-14-08-00-0-" + key + "-ped-sit.xml", "2011-10-31-14-08-00-1-" + key + "-sit.xml",
      "2011-10-31-14-09-00-0-ped-sta.xml", "2011-10-31-14-09-00-5-sta.xml",
      "2011-10-31-14-10-00-0-12345678000195-ped-cad.xml",
      "2011-10-31-14-10-00-8-12345678000195-cad.xml", "2011-10-31-14-11-00-0-9-nfe.xml",
      "2011-10-31-14-11-00-1-9-den.xml"};
  // Names that look like logs but are of no kind, or are no XML at all.
  const std::vector<std::string> foreign = {"notas.txt", "rec.xml.bak", "x-rec.xmlx", "recibo.xml",
                                            "2011-10-31-env-lot.txt", ".hidden-sta.xml~"};
  std::filesystem::create_directories(LogDir());
  for (const auto& n : logs) Home.Write("logs/a/b/" + n, "<x/>");
  for (const auto& n : foreign) Home.Write("logs/a/b/" + n, "?");

  // Applies the rule itself to the names: a dash and then the kind at the end. For rec.xml this
  // takes 12-rec.xml as well as the ped-rec.xml and pro-rec.xml logs. The result is sorted by
  // path, since the listing is compared in order.
  auto expect = [&](std::initializer_list<const char*> kinds) {
    std::vector<std::string> r;
    for (const auto& n : logs)
      for (const std::string k : kinds)
        if (n.ends_with("-" + k)) r.push_back(LogDir() + n);
    std::sort(r.begin(), r.end());
    return r;
  };
  auto list = [&](TLogFilter f, const std::string& custom = {}) {
    rtl::StringList l;
    // An entry already in the list must be gone afterwards, or the comparisons below would fail.
    l.Add("left over");
    Nfe.ListarLogs(&l, f, custom);
    return l.Items();
  };
  using F = TLogFilter;
  const struct {
    F Filter;
    std::vector<std::string> Expected;
  } cases[] = {
      {F::lfNFe, expect({"nfe.xml"})},
      {F::lfEnvLot, expect({"env-lot.xml"})},
      {F::lfRec, expect({"rec.xml"})},  // also ped-rec and pro-rec, as the wildcard says
      {F::lfPedRec, expect({"ped-rec.xml"})},
      {F::lfProRec, expect({"pro-rec.xml"})},
      {F::lfDen, expect({"den.xml"})},
      {F::lfPedCan, expect({"ped-can.xml"})},
      {F::lfCan, expect({"can.xml"})},
      {F::lfPedInu, expect({"ped-inu.xml"})},
      {F::lfInu, expect({"inu.xml"})},
      {F::lfPedSit, expect({"ped-sit.xml"})},
      {F::lfSit, expect({"sit.xml"})},
      {F::lfPedSta, expect({"ped-sta.xml"})},
      {F::lfSta, expect({"sta.xml"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Filter));
    EXPECT_EQ(list(c.Filter), c.Expected);
  }
  // The count is stated outright, so that two equally empty lists could not pass.
  EXPECT_EQ(list(F::lfRec).size(), 3u);
  std::vector<std::string> xml;
  for (const auto& n : logs) xml.push_back(LogDir() + n);
  // This name is of no kind but ends in .xml, so it belongs in the full list: 17 names with the
  // sixteen logs.
  xml.push_back(LogDir() + "recibo.xml");
  std::sort(xml.begin(), xml.end());
  EXPECT_EQ(list(F::lfXml), xml);
  EXPECT_EQ(list(static_cast<F>(42)), xml);  // any other ordinal: every XML file
  // A custom text with a kind: only the logs that hold it before the kind.
  EXPECT_EQ(list(F::lfRec, key.substr(2, 6)),
            (std::vector<std::string>{LogDir() + logs[2], LogDir() + logs[3]}));
  // In the check above, key.substr(2, 6) is 111012, found in the two rec names that carry the
  // first ten digits of the key. Here the wildcard for can.xml takes ped-can.xml too, so both logs
  // holding the whole key are listed.
  EXPECT_EQ(list(F::lfCan, key), (std::vector<std::string>{LogDir() + logs[4], LogDir() + logs[5]}));
  EXPECT_EQ(list(F::lfSit, "  "), expect({"sit.xml"}));  // blanks are no text
  // The custom filter alone: the taxpayer logs, which have no kind of their own.
  EXPECT_EQ(list(F::lfCustom, "*-cad.xml"), expect({"cad.xml"}));
  // A pattern with a folder in it matches no name: it never reaches another folder.
  EXPECT_TRUE(list(F::lfCustom, "../*").empty());

  EXPECT_THROW(Nfe.ListarLogs(nullptr, F::lfXml, ""), EkelNFeCheckParams);
  // A regular file stands where a folder is needed, so the log folder can be neither created nor
  // read, whatever rights the test runs with.
  Home.Write("afile", "x");
  Nfe.SetDiretorioLog(Home.Root() + "afile/Log");
  rtl::StringList l;
  try {
    Nfe.ListarLogs(&l, F::lfXml, "");
    ADD_FAILURE() << "listed";
  } catch (const EkelNFeLogException& e) {
    EXPECT_THAT(e.Message(), HasSubstr("Diretório de log não pode ser criado ou está vazio: "));
  }
  EXPECT_THROW(Nfe.SalvarLog("<x/>", "sta", ""), EkelLogException);
}

TEST_F(NFeLogs, ReadingNeedsARegularFile) {
  std::filesystem::create_directories(LogDir() + "2011-01-01-00-00-00-0-d-sta.xml");
  // Opening a pipe that has no writer blocks, so the kind of file must be checked before it is
  // opened; otherwise this test would hang.
  ASSERT_EQ(mkfifo((LogDir() + "2011-01-01-00-00-00-1-f-sta.xml").c_str(), 0600), 0);
  for (const std::string name : {"2011-01-01-00-00-00-0-d-sta.xml", "2011-01-01-00-00-00-1-f-sta.xml",
                                 "absent-sta.xml"}) {
    SCOPED_TRACE(name);
    try {
      Nfe.LerLog(LogDir() + name);
      ADD_FAILURE() << "read";
    } catch (const EkelNFeCheckParams& e) {
      // The resolved name: a folder ends with its separator.
      const std::string shown = LogDir() + name + (name.find("-d-") != std::string::npos ? "/" : "");
      EXPECT_EQ(e.Message(), "Arquivo de log " + shown + " não encontrado.");
    }
  }
  // A name below the program directory is read there; a Windows file keeps its letters.
  Home.Write("prog/Log/velho-sta.xml", "<a>ação</a>\n<b/>");
  // The bytes E7 and E3 are ç and ã in the Western Windows code page and no valid UTF-8 here, so
  // the text has to be converted on reading.
  Home.Write("prog/Log/win-sta.xml", "<a>a\xe7\xe3o</a>\r\n");
  // The bare line feed becomes CR LF, and the last line, written without a line break, gets one
  // too.
  EXPECT_EQ(Nfe.LerLog("Log/velho-sta.xml"), "<a>ação</a>\r\n<b/>\r\n");
  EXPECT_EQ(Nfe.LerLog(Home.Prog() + "Log/win-sta.xml"), "<a>ação</a>\r\n");
}

// The logs the component writes are the ones the recipient builders search.
TEST_F(NFeLogs, TheLotAndReceiptLogsAreFoundByTheSearch) {
  const std::string key = "35111012345678000195550010000000011000000019";
  const std::string nfe = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + key +
                          "\" versao=\"2.00\"><ide><cUF>35</cUF></ide></infNFe>"
                          "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></NFe>";
  // Written through SalvarLog, not by hand, so the test fails when the names or the format of the
  // logs drift from what the searches expect.
  const std::string lot = Nfe.SalvarLog(
      "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\"><idLote>12</idLote>" +
          nfe + "</enviNFe>",
      "env-lot", "12");
  const std::string prot = "<protNFe versao=\"2.00\"><infProt><tpAmb>2</tpAmb><chNFe>" + key +
                           "</chNFe><nProt>135110000000001</nProt><cStat>100</cStat></infProt></protNFe>";
  const std::string answer = Nfe.SalvarLog(
      "<retConsReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\"><tpAmb>2</tpAmb>"
      "<nRec>351000000000001</nRec><cStat>104</cStat>" + prot + "</retConsReciNFe>",
      "pro-rec", "351000000000001");
  // The searches take the folder and the bare file name apart, while SalvarLog returns the full
  // path.
  const std::string dir = Nfe.GetDiretorioLog();
  const std::string lotName = std::filesystem::path(lot).filename().string();
  const std::string answerName = std::filesystem::path(answer).filename().string();
  // The invoice comes back exactly as it stood in the lot, signature included.
  EXPECT_EQ(TkelNFeXMLLogs::AchaNFeAssinadaLogEnvio(key, lotName, dir), nfe);
  EXPECT_THAT(TkelNFeXMLLogs::AchaInfProtLogConsRec(key, answerName, dir), HasSubstr("135110000000001"));
  rtl::StringList keys;
  TkelNFeXMLLogs::ListaChavesLogRecibo(answerName, 100, keys, dir);
  EXPECT_THAT(keys.Items(), ::testing::ElementsAre(key));
}

}  // namespace
}  // namespace kel
