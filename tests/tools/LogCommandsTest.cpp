// kelnfe logs, run as a user would, in a program directory of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tools/RunKelnfe.h"

namespace kel::test {
namespace {

using ::testing::HasSubstr;

// The library joins the names and quotes those with a blank; the program gives one name a
// line again.
TEST(LogsCommand, ListsAndReadsTheLogsOfTheConfiguredFolder) {
  KelnfeHome home;
  // The folder name holds a blank, double quotes and a bar on purpose: these are the characters
  // that would break a list which is joined and then split carelessly. KelnfeHome::Run uses no
  // shell, so the path needs no escaping here.
  const std::string logs = home.Path() + "log \"x\"|y/";
  std::filesystem::create_directories(logs);
  home.Configure({{"DiretorioLog", logs}});
  // The logs are copies of a whole invoice, so that reading one back can be checked by its infNFe
  // element. copy_file does not make directories, which is why the folder is created first.
  for (const char* name : {"2011-10-31-14-05-09-7-12-env-lot.xml", "2011-10-31-14-05-10-15-12-rec.xml",
                           "2011-10-31-14-05-20-3-351-pro-rec.xml", "2011-10-31-14-06-00-0-123-cad.xml"})
    std::filesystem::copy_file(KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml", logs + name);
  // Not a log name: it must be absent from the unfiltered listing, which counts exactly four
  // lines.
  home.Write("log \"x\"|y/nota.txt", "x");

  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Names;
  } cases[] = {
      {{"logs", "listar", "--filtro", "rec"}, {"2011-10-31-14-05-10-15-12-rec.xml", "2011-10-31-14-05-20-3-351-pro-rec.xml"}},
      {{"logs", "listar", "--filtro", "3", "--padrao", "351"}, {"2011-10-31-14-05-20-3-351-pro-rec.xml"}},
      {{"logs", "listar", "--filtro", "custom", "--padrao", "*-cad.xml"}, {"2011-10-31-14-06-00-0-123-cad.xml"}},
      {{"logs", "listar", "--filtro", "sta"}, {}},
  };
  // The sta case expects no names, so a search that finds nothing must end with status 0 and print
  // nothing at all, not even an empty line.
  for (const Case& c : cases) {
    const Ran r = home.Run(c.Args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    std::string expected;
    for (const std::string& n : c.Names) expected += logs + n + "\n";
    // Args[3] is the value of --filtro, which tells the cases apart when one fails.
    EXPECT_EQ(r.Out, expected) << c.Args[3];
  }
  const Ran all = home.Run({"logs", "listar"});
  EXPECT_EQ(std::count(all.Out.begin(), all.Out.end(), '\n'), 4) << all.Out;

  const Ran read = home.Run({"logs", "ler", logs + "2011-10-31-14-05-09-7-12-env-lot.xml"});
  EXPECT_EQ(read.Status, 0) << read.Err;
  EXPECT_THAT(read.Out, HasSubstr("<infNFe"));
  EXPECT_EQ(read.Out.find('\r'), std::string::npos);

  // A misspelt filter must stop the run and be named in the error, not pass as a search without
  // results.
  Ran r = home.Run({"logs", "listar", "--filtro", "recibo"});
  EXPECT_NE(r.Status, 0);
  EXPECT_THAT(r.Err, HasSubstr("--filtro recibo: unknown"));
  r = home.Run({"logs", "ler", logs + "nenhum-sta.xml"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_THAT(r.Err, HasSubstr("EkelNFeCheckParams: Arquivo de log " + logs + "nenhum-sta.xml não encontrado."));
}

}  // namespace
}  // namespace kel::test
