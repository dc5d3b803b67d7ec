// kelnfe config verificar and kelnfe logs, run as a user would, in a program directory of
// their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "component/ComponentHome.h"
#include "support/TextEdit.h"

namespace kel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What one run left behind: its exit code and the two streams it wrote. Status is -1 when the
// shell itself did not end normally, so it can't be mistaken for a failure code of the program.
struct Ran {
  int Status;
  std::string Out, Err;
};

// The arguments are the test's own text (no quote in them).
Ran Kelnfe(const test::ComponentHome& aHome, const std::string& aArgs) {
  // Both files lie at the root of the home and each call truncates them, so a later call in the
  // same test replaces the earlier text. The returned Ran holds its own copies and stays valid.
  const std::string out = aHome.Root() + "out.txt", err = aHome.Root() + "err.txt";
  // The shell splits aArgs, so callers put quotes round their own paths. The KELNFE_HOME prefix
  // applies to this one command and leaves the test's environment as it was.
  const std::string command = "KELNFE_HOME='" + aHome.Prog() + "' '" KELNFE_PROGRAM "' " + aArgs +
                              " >'" + out + "' 2>'" + err + "'";
  // std::system gives a wait status, not an exit code, and must be decoded: on Linux an exit with
  // 1 arrives here as 256, which WEXITSTATUS turns back into 1.
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::ReadAll(out), test::ReadAll(err)};
}

TEST(ConfigCommand, VerificarShowsWhatTheOperationsWouldUse) {
  test::ComponentHome home;
  const std::string p = home.Prog();
  // Each key steers a line checked below: VersaoManual=3.0 selects TkelNFE30Intf and the vm30
  // folders, Ambiente=1 selects nfeServidoresProd.ini, and the lower-case rs must come out as RS
  // (43). The [MAIL] entry opens a second section, so its Senha does not clash with the proxy's.
  const std::string file = home.Config("cfg/loja.ini", {"CNPJ=12345678000195", "UF=rs",
                                                        "VersaoManual=3.0", "Ambiente=1",
                                                        "Proxy=p:3128", "Senha=segredo-proxy",
                                                        "[MAIL]", "Senha=segredo-mail"});
  const Ran r = Kelnfe(home, "config verificar '" + file + "'");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("Arquivo de configuração: " + file + "\n"));
  EXPECT_THAT(r.Out, HasSubstr("Interface: TkelNFE30Intf\n"));
  EXPECT_THAT(r.Out, HasSubstr("UF: RS (43)\n"));
  EXPECT_THAT(r.Out, HasSubstr("Arquivo de servidores: " + p + "nfeServidoresProd.ini\n"));
  EXPECT_THAT(r.Out, HasSubstr("Diretório de templates: " + p + "Templates/vm30/\n"));
  EXPECT_THAT(r.Out, HasSubstr("Diretório de esquemas: " + p + "Esquemas/vm30/\n"));
  EXPECT_THAT(r.Out, HasSubstr("Configuração verificada."));
  // Both passwords begin with "segredo", so one search over the joined streams covers the proxy's
  // and the mail server's.
  EXPECT_THAT(r.Out + r.Err, Not(HasSubstr("segredo")));

  // Without a file name: the program directory's nfeConfig.ini, the shipped defaults.
  home.Config("prog/nfeConfig.ini", {"CNPJ=12345678000195"});
  // No manual version or environment is handed to this file, and the run must still settle on
  // TkelNFE40Intf and nfeServidoresHom.ini.
  const Ran d = Kelnfe(home, "config verificar");
  EXPECT_EQ(d.Status, 0) << d.Err;
  EXPECT_THAT(d.Out, HasSubstr("Interface: TkelNFE40Intf\n"));
  EXPECT_THAT(d.Out, HasSubstr("Arquivo de servidores: " + p + "nfeServidoresHom.ini\n"));
}

TEST(ConfigCommand, VerificarReportsTheFirstFault) {
  test::ComponentHome home;
  // The configuration files are written while the array is built, so they all exist before the
  // first run. Each breaks one thing: no CNPJ, an unknown UF, and an Ambiente that is a word.
  const struct {
    std::string Args, Message;
  } cases[] = {
      {"config verificar '" + home.Config("a.ini", {}) + "'", "EkelNFeException: O campo CNPJ está vazio."},
      {"config verificar '" + home.Config("b.ini", {"CNPJ=12345678000195", "UF=XY"}) + "'",
       "EkelCheckParams: a sigla da UF XY, é inválida."},
      {"config verificar '" + home.Write("c.ini", "[NFE]\nAmbiente=prod\n") + "'",
       "EkelConfigINIException: Valor inválido para Ambiente"},
  };
  for (const auto& c : cases) {
    const Ran r = Kelnfe(home, c.Args);
    EXPECT_EQ(r.Status, 1) << c.Args;
    EXPECT_THAT(r.Err, HasSubstr(c.Message)) << c.Args;
  }
  // The next run names none.ini, yet the error expected names the program directory's
  // nfeConfig.ini: a missing file leads back to that one. It has to be gone too, or the run could
  // find a configuration to check.
  std::filesystem::remove(home.Prog() + "nfeConfig.ini");
  const Ran missing = Kelnfe(home, "config verificar " + home.Root() + "none.ini");
  EXPECT_NE(missing.Status, 0);
  EXPECT_THAT(missing.Err, HasSubstr("EkelConfigINIException: Arquivo " + home.Prog() +
                                     "nfeConfig.ini não foi encontrado"));
}

TEST(LogsCommand, ListsAndReadsTheLogsOfTheConfiguredFolder) {
  test::ComponentHome home;
  const std::string logs = home.Root() + "logs/";
  // The folder ends in a slash, and the expected lines below are this text followed directly by
  // the file name.
  const std::string config = home.Config("c.ini", {"DiretorioLog=" + logs});
  home.Write("logs/2011-10-31-14-05-09-7-12-env-lot.xml", "<enviNFe/>\r\n");
  home.Write("logs/2011-10-31-14-05-10-15-12-rec.xml", "<retEnviNFe/>\r\n");
  home.Write("logs/2011-10-31-14-05-20-3-351-pro-rec.xml", "<retConsReciNFe/>\r\n");
  home.Write("logs/2011-10-31-14-06-00-0-123-cad.xml", "<retConsCad/>\r\n");
  home.Write("logs/nota.txt", "x");

  // The name rec takes in the -pro-rec log as well as the plain -rec one, and the exact comparison
  // also fixes their order, 14-05-10 before 14-05-20.
  Ran r = Kelnfe(home, "logs listar rec --config '" + config + "'");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, logs + "2011-10-31-14-05-10-15-12-rec.xml\n" + logs +
                       "2011-10-31-14-05-20-3-351-pro-rec.xml\n");
  // A filter may be given by number as well as by name; the text 351 narrows the result to one
  // log.
  r = Kelnfe(home, "logs listar 3 --texto 351 --config '" + config + "'");
  EXPECT_EQ(r.Out, logs + "2011-10-31-14-05-20-3-351-pro-rec.xml\n");
  // With custom the text is a wildcard pattern over the whole name. The single quotes keep the
  // shell from expanding the asterisk before the program sees it.
  r = Kelnfe(home, "logs listar custom --texto '*-cad.xml' --config '" + config + "'");
  EXPECT_EQ(r.Out, logs + "2011-10-31-14-06-00-0-123-cad.xml\n");
  // A number outside the named filters is not refused. The folder holds five files and four lines
  // come back, so nota.txt stays out.
  r = Kelnfe(home, "logs listar 99 --config '" + config + "'");
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 4);

  r = Kelnfe(home, "logs ler " + logs + "2011-10-31-14-05-09-7-12-env-lot.xml --config '" + config + "'");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "<enviNFe/>\r\n");

  // An unknown filter name is an error, unlike the number 99 above.
  r = Kelnfe(home, "logs listar recibo --config '" + config + "'");
  EXPECT_NE(r.Status, 0);
  EXPECT_THAT(r.Err, HasSubstr("filtro recibo desconhecido"));
  r = Kelnfe(home, "logs ler " + logs + "nenhum-sta.xml --config '" + config + "'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_THAT(r.Err, HasSubstr("EkelNFeCheckParams: Arquivo de log " + logs +
                               "nenhum-sta.xml não encontrado."));
}

}  // namespace
}  // namespace kel
