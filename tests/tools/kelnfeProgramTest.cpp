// The command-line program as its user runs it: every command's help, exit status, standard
// output and error, the access key, the accents and the conversion of a lot.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/TextEdit.h"
#include "tools/RunKelnfe.h"

namespace kel::test {

namespace {

// chave's arguments: a key's fields, some of them replaced or added.
std::vector<std::string> Chave(const std::string& aData, const std::map<std::string, std::string>& aOther = {}) {
  std::map<std::string, std::string> fields = {
      {"--uf", "35"}, {"--cnpj", "12345678000195"}, {"--numero", "123"}, {"--codigo", "1234"}};
  for (const auto& [k, v] : aOther) fields[k] = v;
  std::vector<std::string> args = {"chave", "--data", aData};
  for (const auto& [k, v] : fields) {
    args.push_back(k);
    args.push_back(v);
  }
  return args;
}

}  // namespace

TEST(KelnfeProgram, EveryCommandHasItsHelp) {
  const std::vector<std::vector<std::string>> commands = {
      {"status"}, {"converter"}, {"assinar"}, {"enviar"}, {"recibo"}, {"consultar"}, {"cancelar"},
      {"inutilizar"}, {"cadastro"}, {"chave"}, {"acentos"},
      {"danfe"}, {"danfe", "exportar"}, {"danfe", "imprimir"}, {"danfe", "visualizar"},
      {"danfe", "editar"}, {"danfe", "prever"},
      {"logs"}, {"logs", "listar"}, {"logs", "ler"}, {"logs", "danfe"},
      {"certificado"}, {"certificado", "listar"}, {"certificado", "validade"},
      {"certificado", "remover"}, {"certificado", "importar"},
      {"destinatario"}, {"destinatario", "gerar"}, {"destinatario", "enviar"},
      {"destinatario", "anexos"}, {"destinatario", "cancelamento"}, {"destinatario", "validar"},
      {"dpec"}, {"dpec", "assinar"}, {"dpec", "enviar"}, {"dpec", "consultar"}, {"dpec", "danfe"},
      {"dpec", "danfe", "exportar"}, {"dpec", "danfe", "imprimir"}, {"dpec", "danfe", "visualizar"},
      {"dpec", "danfe", "editar"}};
  for (std::vector<std::string> args : commands) {
    const std::string name = args.back();
    args.push_back("--help");
    const Ran r = RunKelnfe(args);
    EXPECT_EQ(r.Status, 0) << name << ": " << r.Err;
    EXPECT_NE(r.Out.find(name), std::string::npos) << name << ": " << r.Out;
    EXPECT_NE(r.Out.find("--config"), std::string::npos) << name << ": " << r.Out;
  }
  const Ran top = RunKelnfe({"--help"});
  EXPECT_EQ(top.Status, 0);
  EXPECT_NE(top.Out.find("--scan"), std::string::npos) << top.Out;

  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{}, {"nenhum"}, {"danfe"}, {"recibo"}, {"logs", "listar", "--x"}}) {
    const Ran r = RunKelnfe(wrong);
    EXPECT_NE(r.Status, 0) << (wrong.empty() ? "" : wrong.back());
    EXPECT_EQ(r.Out.find("<"), std::string::npos);
  }
}

// The library's failures: "CLASS: message" on standard error in whole lines, nothing on
// standard output, a non-zero status, whether the global options come before or after the
// command.
TEST(KelnfeProgram, FailuresShowTheExceptionsClassAndMessage) {
  KelnfeHome home;
  const std::string config = home.Path() + "nfeConfig.ini";
  const std::string missing = "EkelConfigINIException: Arquivo " + home.Path() + "nfeConfig.ini não foi encontrado";
  struct Case {
    std::vector<std::string> Args;
    std::string Starts;
  } cases[] = {
      // No certificate is configured: the services fail before sending, with a message of
      // two lines joined by a carriage return and a line feed.
      {{"status"}, "EkelCertStoreException: Certificado não encontrado \n"},
      {{"--scan", "--config", config, "recibo", "123456789012345"}, "EkelCertStoreException: Certificado não encontrado \n"},
      {{"consultar", "123", "--config", config}, "EkelCertStoreException: Certificado não encontrado \n"},
      {{"converter", "-", "--leiaute", "km4", "--versao", "pl_007a"}, "kelnfe: standard input holds no lot"},
      {{"converter", home.File("nada.txt")}, "kelnfe: " + home.File("nada.txt") + ": no such file"},
      {{"assinar", home.File("nada.xml")}, "kelnfe: " + home.File("nada.xml") + ": the file could not be opened"},
  };
  for (const Case& c : cases) {
    const Ran r = home.Run(c.Args);
    EXPECT_EQ(r.Status, 1) << c.Args.back();
    EXPECT_EQ(r.Out, "") << c.Args.back();
    EXPECT_EQ(r.Err.rfind(c.Starts, 0), 0u) << c.Args.back() << "\n" << r.Err;
    EXPECT_EQ(r.Err.find('\r'), std::string::npos) << r.Err;
  }

  // Without nfeConfig.ini in the program directory, also the access key fails: its export
  // reads that file whatever --config says.
  std::filesystem::remove(config);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"status"}, Chave("2011-10-31")}) {
    const Ran r = home.Run(args);
    EXPECT_EQ(r.Status, 1) << args[0];
    EXPECT_EQ(r.Err.rfind(missing, 0), 0u) << args[0] << "\n" << r.Err;
  }
  // A --config that names no file is the program's error: it never falls back on another.
  const Ran typo = home.Run({"--config", home.File("outro.ini"), "logs", "listar"});
  EXPECT_EQ(typo.Status, 1);
  EXPECT_EQ(typo.Err, "kelnfe: arquivo de configuração " + home.File("outro.ini") + " não encontrado\n");
}

TEST(KelnfeProgram, ChavePrintsOnlyRealAccessKeys) {
  KelnfeHome home;
  const Ran good = home.Run(Chave("2011-10-31"));
  EXPECT_EQ(good.Status, 0) << good.Err;
  EXPECT_EQ(good.Out, "35111012345678000195550010000001231000012341\n");
  // The manual 3.0 layout has no emission type and a code of nine digits.
  home.Configure({{"VersaoManual", "3.0"}});
  const Ran first = home.Run(Chave("2011-10-31", {{"--tpemis", "7"}}));
  EXPECT_EQ(first.Status, 0) << first.Err;
  EXPECT_EQ(first.Out.size(), 45u) << first.Out;
  EXPECT_NE(first.Out, good.Out);
  home.Configure({});

  struct Case {
    std::vector<std::string> Args;
    const char* Names;  // what the message must point at
  };
  const Case cases[] = {
      {Chave("31/10/2011"), "--data 31/10/2011"},
      {Chave("2011-13-45"), "--data 2011-13-45"},
      {Chave("2011-02-29"), "--data 2011-02-29"},
      {Chave("2011-10-31", {{"--serie", "12345"}}), "--serie 12345"},
      {Chave("2011-10-31", {{"--cnpj", "123"}}), "44 digits"},
      {Chave("2011-10-31", {{"--uf", "350"}}), "--uf 350"},
      {Chave("2011-10-31", {{"--codigo", "1234567890"}}), "1234567890"},
      {Chave("2011-10-31", {{"--numero", "12a"}}), "--numero 12a"},
      {Chave("2011-10-31", {{"--tpemis", "x"}}), "--tpemis x"},
  };
  for (const Case& c : cases) {
    const Ran r = home.Run(c.Args);
    EXPECT_NE(r.Status, 0) << c.Names;
    EXPECT_EQ(r.Out, "") << c.Names;
    EXPECT_NE(r.Err.find(c.Names), std::string::npos) << c.Names << "\n" << r.Err;
  }
  EXPECT_EQ(home.Run(Chave("2012-02-29")).Status, 0);
}

// Under manual 7.0 the CNPJ of a key may hold letters; under 4.0 the same CNPJ is refused.
TEST(KelnfeProgram, ChaveWithAnAlphanumericCNPJUnderManual70) {
  KelnfeHome home;
  const auto args = Chave("2026-07-01", {{"--cnpj", "12ABC34501DE35"}, {"--codigo", "1234"}});
  const Ran refused = home.Run(args);
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Out, "");
  EXPECT_NE(refused.Err.find("O CNPJ alfanumérico 12ABC34501DE35 só é aceito a partir do Manual 7.0"),
            std::string::npos)
      << refused.Err;
  home.Configure({{"VersaoManual", "7.0"}});
  const Ran good = home.Run(args);
  EXPECT_EQ(good.Status, 0) << good.Err;
  EXPECT_EQ(good.Out, "35260712ABC34501DE35550010000001231000012341\n");
  const Ran lower = home.Run(Chave("2026-07-01", {{"--cnpj", "12abc34501de35"}}));
  EXPECT_EQ(lower.Status, 1);
  EXPECT_NE(lower.Err.find("12abc34501de35"), std::string::npos) << lower.Err;
}

// The library's messages join lines with bare carriage returns, which a terminal would draw
// over one another.
TEST(KelnfeProgram, MessagesShowWholeLines) {
  KelnfeHome home;
  const Ran r = home.Run(Chave("2011-10-31", {{"--numero", ""}}));
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err.find('\r'), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.rfind("EkelNFeCheckParams: Os Campos: Código da UF Emitente =  35\nCNPJ do Emitente", 0), 0u) << r.Err;
  EXPECT_NE(r.Err.find("\nsão campos obrigatórios"), std::string::npos) << r.Err;
}

TEST(KelnfeProgram, UnwritableLogIsReported) {
  KelnfeHome home;
  // A folder in the log's place stops root as well.
  ASSERT_EQ(::mkdir(home.File("nfe_exception.log").c_str(), 0755), 0);
  const Ran r = home.Run(Chave("2011-10-31", {{"--numero", ""}}));
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("Não foi possível gravar o log no arquivo " + home.File("nfe_exception.log")),
            std::string::npos) << r.Err;
}

TEST(KelnfeProgram, FailedWriteToStandardOutputFails) {
  KelnfeHome home;
  for (const std::vector<std::string>& args : {Chave("2011-10-31"), std::vector<std::string>{"acentos", "ação"}}) {
    const Ran r = home.Run(args, {.Stdout = "/dev/full"});
    EXPECT_NE(r.Status, 0) << args[0];
    EXPECT_NE(r.Err.find("could not be written"), std::string::npos) << args[0] << ": " << r.Err;
  }
}

// Text in and out in UTF-8 whatever the library's UTF-16 holds; standard input may also be
// Windows-1252.
TEST(KelnfeProgram, AcentosFromArgumentsAndStandardInput) {
  KelnfeHome home;
  Ran r = home.Run({"acentos", "Emissão às vésperas: nº 1ª 😀"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "Emissao as vesperas: no 1a 😀\n");
  // Bytes that are no UTF-8 (a lone lead byte, an overlong form, an encoded surrogate) reach
  // the library as U+FFFD, each byte.
  r = home.Run({"acentos", "a\xC3 b\xC0\xAF c\xED\xA0\x80"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "a\xEF\xBF\xBD b\xEF\xBF\xBD\xEF\xBF\xBD c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n");
  home.Write("utf8.txt", "\xEF\xBB\xBF" "coração\r\nfeijão\r\n");
  home.Write("cp1252.txt", "cora\xE7\xE3o \x80\n");
  r = home.Run({"acentos", "-"}, {.Stdin = home.File("utf8.txt")});
  EXPECT_EQ(r.Out, "coracao\nfeijao\n");
  r = home.Run({"acentos", "-"}, {.Stdin = home.File("cp1252.txt")});
  EXPECT_EQ(r.Out, "coracao €\n");
}

// kelnfe converter: the lot on standard output, from a file or standard input, in both text
// layouts.
TEST(KelnfeProgram, ConverterPrintsTheLot) {
  KelnfeHome home;
  const std::string fixtures = KELNFE_SOURCE_DIR "/tests/support/fixtures/";
  const Ran txt = home.Run({"converter", fixtures + "txt_rich_2.00.txt", "--versao", "pl_006j"});
  EXPECT_EQ(txt.Status, 0) << txt.Err;
  EXPECT_EQ(txt.Out.rfind("<infNFe Id=\"NFe", 0), 0u) << txt.Out.substr(0, 200);
  EXPECT_EQ(txt.Out.substr(txt.Out.size() - 10), "</infNFe>\n");
  EXPECT_EQ(txt.Out.find('\r'), std::string::npos);
  const Ran km4 = home.Run({"converter", "--leiaute", "km4", "--versao", "pl_006j", fixtures + "km4_rich.txt"});
  EXPECT_EQ(km4.Out, txt.Out);
  const Ran piped = home.Run({"converter", "-", "--versao", "pl_006j"}, {.Stdin = fixtures + "txt_rich_2.00.txt"});
  EXPECT_EQ(piped.Out, txt.Out) << piped.Err;

  const Ran badVersion = home.Run({"converter", "--versao", "pl_007a", fixtures + "txt_real_2.00.txt"});
  EXPECT_EQ(badVersion.Status, 1);
  EXPECT_TRUE(badVersion.Out.empty());
  EXPECT_TRUE(std::regex_search(badVersion.Err, std::regex("^E\\w+: .*pl_007a"))) << badVersion.Err;
}

// What the notes could not take as given: each entry on standard error with its line, exit 2,
// and the lot on standard output all the same; a lot that then fails says both and exits 1.
TEST(KelnfeProgram, ConverterPrintsEveryLossAndExitsTwo) {
  KelnfeHome home;
  std::ifstream in(KELNFE_SOURCE_DIR "/tests/support/fixtures/txt_real_2.00.txt", std::ios::binary);
  const std::string sample{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(sample.empty());
  home.Write("perdas.txt", sample + "ZZ9|x|\nZ07|FISCO|TEXTO|mais|\n");
  const Ran lost = home.Run({"converter", home.File("perdas.txt"), "--versao", "pl_006j"});
  EXPECT_EQ(lost.Status, 2) << lost.Err;
  EXPECT_EQ(lost.Out.rfind("<infNFe Id=\"NFe", 0), 0u) << lost.Out.substr(0, 200);
  EXPECT_NE(lost.Out.find("<obsFisco xCampo=\"FISCO\"><xTexto>TEXTO</xTexto></obsFisco>"), std::string::npos);
  EXPECT_EQ(lost.Err,
            "linha 31: EXCEPTION, EkelDataSetFieldNotFoundException, Não foi encontrado campo configurado para o "
            "Grupo ZZ9 na posição 2\n"
            "linha 32: EXCEPTION, EkelDataSetFieldNotFoundException, Não foi encontrado campo configurado para o "
            "Grupo Z07 na posição 4\n");

  home.Write("falha.txt", sample + "ZZ9|x|\nX|7|\n");
  const Ran failed = home.Run({"converter", home.File("falha.txt"), "--versao", "pl_006j"});
  EXPECT_EQ(failed.Status, 1);
  EXPECT_TRUE(failed.Out.empty());
  EXPECT_TRUE(std::regex_search(failed.Err, std::regex("^linha 31: EXCEPTION, .*ZZ9.*\nlinha 32: EXCEPTION, "
                                                       "EkelDataSetException, Conteúdo 7 .*\nEkelDataSetException: "
                                                       "Conteúdo 7 é inválido para o campo modFrete_X02")))
      << failed.Err;
}

// --regras and --modelos are the call's options over the configuration's keys: the sample of
// 2010 converts as it is, and fails the emission-date rule with the rules on, also under a
// configuration written in UTF-16 (which the library reads and the program does not parse); a
// templates folder without the converter's template is named. The user's configuration stays
// as it was.
TEST(KelnfeProgram, ConverterRulesAndTemplatesForOneRun) {
  KelnfeHome home;
  const std::string sample = KELNFE_SOURCE_DIR "/tests/support/fixtures/txt_real_2.00.txt";
  const std::string before = home.Read("nfeConfig.ini");
  const Ran plain = home.Run({"converter", sample, "--versao", "pl_006j"});
  EXPECT_EQ(plain.Status, 0) << plain.Err;
  const Ran rules = home.Run({"converter", sample, "--versao", "pl_006j", "--regras"});
  EXPECT_EQ(rules.Status, 1);
  EXPECT_TRUE(rules.Out.empty());
  EXPECT_EQ(rules.Err.rfind("EkelNFeRuleException: [GB09.1]: 228", 0), 0u) << rules.Err;
  const Ran same = home.Run({"converter", sample, "--versao", "pl_006j", "--modelos",
                             Installation() + "Templates"});
  EXPECT_EQ(same.Out, plain.Out) << same.Err;
  std::filesystem::create_directories(home.File("vazio"));
  const Ran empty = home.Run({"converter", sample, "--versao", "pl_006j", "--modelos", home.File("vazio")});
  EXPECT_EQ(empty.Status, 1);
  EXPECT_NE(empty.Err.find(home.File("vazio")), std::string::npos) << empty.Err;
  EXPECT_EQ(home.Read("nfeConfig.ini"), before);

  std::string utf16 = "\xFF\xFE";  // UTF-16LE with its byte-order mark; the file is ASCII
  for (const char c : before) utf16 += {c, '\0'};
  home.Write("nfeConfig.ini", utf16);
  const Ran wide = home.Run({"converter", sample, "--versao", "pl_006j", "--regras"});
  EXPECT_EQ(wide.Status, 1) << wide.Out;
  EXPECT_EQ(wide.Err.rfind("EkelNFeRuleException: [GB09.1]: 228", 0), 0u) << wide.Err;
  EXPECT_EQ(home.Read("nfeConfig.ini"), utf16);
}

}  // namespace kel::test
