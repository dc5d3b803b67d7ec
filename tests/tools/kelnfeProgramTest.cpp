// The command-line program as its user runs it: exit status, standard output and error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/TempDir.h"
#include "support/TextEdit.h"

namespace kel {

namespace {

struct Outcome {
  int Status;
  std::string Out, Err;
};

// Runs kelnfe with arguments already quoted for the shell, its program directory in aHome
// and its standard output sent to aStdout (a file of the scratch folder when empty).
Outcome RunKelnfe(const test::TempDir& aHome, const std::string& aArgs, const std::string& aStdout = "") {
  const std::string out = aStdout.empty() ? aHome.File("out.txt") : aStdout;
  const std::string command = "KELNFE_HOME='" + aHome.Path() + "' '" KELNFE_PROGRAM "' " + aArgs +
                              " >'" + out + "' 2>'" + aHome.File("err.txt") + "'";
  const int raw = std::system(command.c_str());
  Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", test::ReadAll(aHome.File("err.txt"))};
  if (aStdout.empty()) r.Out = test::ReadAll(out);
  return r;
}

const std::string kFields = "--uf 35 --cnpj 12345678000195 --numero 123 --codigo 1234";

}  // namespace

TEST(KelnfeProgram, ChavePrintsOnlyRealAccessKeys) {
  test::TempDir home;
  const Outcome good = RunKelnfe(home, "chave --data 2011-10-31 " + kFields);
  EXPECT_EQ(good.Status, 0) << good.Err;
  EXPECT_EQ(good.Out, "35111012345678000195550010000001231000012341\n");

  struct Case {
    const char* args;
    const char* names;  // what the message must point at
  };
  const Case cases[] = {
      {"chave --data 31/10/2011 --uf 35 --cnpj 12345678000195 --numero 1 --codigo 1", "--data 31/10/2011"},
      {"chave --data 2011-13-45 --uf 35 --cnpj 12345678000195 --numero 1 --codigo 1", "--data 2011-13-45"},
      {"chave --data 2011-02-30 --uf 35 --cnpj 12345678000195 --numero 1 --codigo 1", "--data 2011-02-30"},
      {"chave --data 2011-10-31 --uf 35 --cnpj 12345678000195 --serie 12345 --numero 1 --codigo 1", "--serie 12345"},
      {"chave --data 2011-10-31 --uf 350 --cnpj 123 --numero 1 --codigo 1", "--cnpj 123"},
      {"chave --data 2011-10-31 --uf 350 --cnpj 12345678000195 --numero 1 --codigo 1", "--uf 350"},
      {"chave --manual 1 --data 2011-10-31 --uf 35 --cnpj 12345678000195 --numero 1 --codigo 1234567890", "--codigo 1234567890"},
      {"chave --data 2011-10-31 --uf 35 --cnpj 12345678000195 --numero 12a --codigo 1", "--numero 12a"},
      {"chave --data 2011-10-31 --uf 35 --cnpj 12345678000195 --numero 1 --codigo 1 --tpemis x", "--tpemis x"},
  };
  for (const Case& c : cases) {
    const Outcome r = RunKelnfe(home, c.args);
    EXPECT_NE(r.Status, 0) << c.args;
    EXPECT_EQ(r.Out, "") << c.args;
    EXPECT_NE(r.Err.find(c.names), std::string::npos) << c.args << "\n" << r.Err;
  }
}

// Lines joined by bare carriage returns would overwrite each other on a terminal.
TEST(KelnfeProgram, MessagesShowWholeLines) {
  test::TempDir home;
  const Outcome r = RunKelnfe(home, "chave --data 2011-10-31 --uf 35 --cnpj 12345678000195 --numero '' --codigo 1");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err.find('\r'), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.rfind("EkelNFeCheckParams: Os Campos: Código da UF Emitente =  35\nCNPJ do Emitente", 0), 0u) << r.Err;
  EXPECT_NE(r.Err.find("\nsão campos obrigatórios"), std::string::npos) << r.Err;
}

TEST(KelnfeProgram, UnwritableLogShowsTheLogFailureAndTheInputError) {
  test::TempDir home;
  // A folder in the log's place stops root as well.
  ASSERT_EQ(::mkdir(home.File("nfe_exception.log").c_str(), 0755), 0);
  const Outcome r = RunKelnfe(home, "chave --data 2011-10-31 --uf 35 --cnpj 12345678000195 --numero '' --codigo 1");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("EkelLogException: Não foi possível gravar o log no arquivo " + home.File("nfe_exception.log")),
            std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("EkelNFeCheckParams: Os Campos"), std::string::npos) << r.Err;
}

TEST(KelnfeProgram, FailedWriteToStandardOutputFails) {
  test::TempDir home;
  for (const std::string& args : {"chave --data 2011-10-31 " + kFields, std::string("acentos 'ação'")}) {
    const Outcome r = RunKelnfe(home, args, "/dev/full");
    EXPECT_NE(r.Status, 0) << args;
    EXPECT_NE(r.Err.find("could not be written"), std::string::npos) << args << ": " << r.Err;
  }
}

// kelnfe converter: the lot on standard output, lost values on standard error with status 2,
// failures with the exception's message and status 1.
TEST(KelnfeProgram, ConverterPrintsTheLotAndTheLostValues) {
  test::TempDir home;
  const std::string fixtures = KELNFE_SOURCE_DIR "/tests/support/fixtures/";
  const std::string modelos = " --modelos '" KELNFE_SOURCE_DIR "/resources/Templates/vm40'";
  const Outcome txt = RunKelnfe(home, "converter '" + fixtures + "txt_rich_2.00.txt'" + modelos);
  EXPECT_EQ(txt.Status, 0) << txt.Err;
  EXPECT_EQ(txt.Out.rfind("<infNFe Id=\"NFe", 0), 0u);
  EXPECT_EQ(txt.Out.substr(txt.Out.size() - 11), "</infNFe>\r\n");
  const Outcome km4 =
      RunKelnfe(home, "converter --leiaute km4 --versao pl_006j '" + fixtures + "km4_rich.txt'" + modelos);
  EXPECT_EQ(km4.Out, txt.Out);

  home.Write("perdas.txt", test::ReadAll(fixtures + "txt_real_2.00.txt") + "Z04|A|B|sobra|\n");
  const Outcome lost = RunKelnfe(home, "converter - < '" + home.File("perdas.txt") + "'" + modelos);
  EXPECT_EQ(lost.Status, 2);
  EXPECT_NE(lost.Out.find("<infNFe"), std::string::npos);
  EXPECT_NE(lost.Err.find("Grupo Z04 na posição 4"), std::string::npos) << lost.Err;

  // With the rules on, the 2010 sample is too old for the authority.
  const Outcome rules = RunKelnfe(home, "converter --regras '" + fixtures + "txt_real_2.00.txt'" + modelos);
  EXPECT_EQ(rules.Status, 1);
  EXPECT_NE(rules.Err.find("EkelNFeRuleException: [GB09.1]: 228"), std::string::npos) << rules.Err;
  EXPECT_TRUE(rules.Out.empty());

  for (const std::string& bad : {std::string("converter '") + home.File("nada.txt") + "'" + modelos,
                                 "converter - < /dev/null" + modelos,
                                 "converter '" + fixtures + "txt_real_2.00.txt' --modelos '" + home.Path() + "'",
                                 "converter --versao pl_007a '" + fixtures + "txt_real_2.00.txt'" + modelos}) {
    const Outcome r = RunKelnfe(home, bad);
    EXPECT_EQ(r.Status, 1) << bad;
    EXPECT_TRUE(r.Out.empty()) << bad;
    EXPECT_NE(r.Err.find(": "), std::string::npos) << bad << ": " << r.Err;
  }
}

}  // namespace kel
