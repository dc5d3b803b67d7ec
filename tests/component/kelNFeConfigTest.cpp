// The component's configuration: which file is read, what each key sets, the folders of the
// manual version, the consistency check, writing the configuration back, and files that are
// no configuration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "component/ComponentHome.h"
#include "support/TextEdit.h"
#include "component/kelNFe.h"
#include "foundation/kelException.h"
#include "platform/rtl/Files.h"
#include "transport/kelHTTPReqResp.h"
#include "platform/inet/InetRequest.h"
#include "platform/rtl/IniFile.h"
#include "transport/kelNFE30Intf.h"
#include "transport/kelNFE40Intf.h"
#include "transport/kelNFE70Intf.h"

namespace kel {
namespace {

using test::ComponentHome;
using ::testing::HasSubstr;
using ::testing::Not;

// The CNPJ of each file tells which one was read.
TEST(NFeConfigFile, NameResolvesAsTheHostNamesIt) {
  ComponentHome home;
  home.Config("prog/nfeConfig.ini", {"CNPJ=PROGDEFAULT"});
  home.Config("prog/special.ini", {"CNPJ=PROGSPECIAL"});
  home.Config("cfg/nfeConfig.ini", {"CNPJ=CFG"});
  home.Config("cfg/sub/nfeConfig.ini", {"CNPJ=SUB"});
  home.Config("cfg/other.ini", {"CNPJ=OTHER"});
  const std::string r = home.Root();
  const struct {
    std::string Given, File, Cnpj;
  } cases[] = {
      {"", home.Prog() + "nfeConfig.ini", "PROGDEFAULT"},
      {r + "cfg/other.ini", r + "cfg/other.ini", "OTHER"},
      {r + "cfg/sub/", r + "cfg/sub/nfeConfig.ini", "SUB"},
      {r + "cfg\\sub\\", r + "cfg/sub/nfeConfig.ini", "SUB"},
      {r + "cfg/sub", r + "cfg/nfeConfig.ini", "CFG"},  // without separator: the parent's
      {r + "nowhere/special.ini", home.Prog() + "special.ini", "PROGSPECIAL"},
      {r + "nowhere/absent.ini", home.Prog() + "nfeConfig.ini", "PROGDEFAULT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Given);
    EXPECT_EQ(rtl::NormalizePath(TkelCustomNFe::ResolveConfigFile(c.Given)), c.File);
    TkelNFe nfe;
    nfe.LoadConfig(c.Given);
    EXPECT_EQ(nfe.GetCNPJ(), c.Cnpj);
    EXPECT_EQ(nfe.GetSectionINI(), "NFE");
  }

  std::filesystem::remove(home.Prog() + "nfeConfig.ini");
  TkelNFe nfe;
  try {
    nfe.LoadConfig(r + "nowhere/absent.ini");
    FAIL() << "loaded without a file";
  } catch (const EkelConfigINIException& e) {
    EXPECT_EQ(e.Message(), "Arquivo " + home.Prog() + "nfeConfig.ini não foi encontrado");
  }

  // A program directory that is gone fails the load, even of a file named outside it.
  test::ProgramDirScope gone(r + "gone/");
  for (const std::string& given : {std::string(), r + "cfg/other.ini"}) {
    SCOPED_TRACE(given);
    try {
      nfe.LoadConfig(given);
      FAIL() << "loaded without its program directory";
    } catch (const EkelDirNotFoundException& e) {
      EXPECT_EQ(e.Message(), "Não foi possível encontrar o Diretório Atual: " + r + "gone/");
    }
  }
}

// One row per configuration; an empty expectation is not checked.
struct SettingsCase {
  const char* Name;
  std::vector<std::string> Lines;
  std::string Uf{}, LocalCode{}, Interface{}, Templates{}, Esquemas{}, AmbienteStr{},
      ServersFile{};
  // The unset mark is -1 and not 0, because 0 is a real expectation: the defaults row demands a
  // TimeOut of 0.
  int TimeOut = -1, MailTimeOut = -1;
};

TEST(NFeConfigSettings, KeysSetTheComponent) {
  ComponentHome home;
  const std::string p = home.Prog();
  const SettingsCase cases[] = {
      {"defaults", {}, "SP", "35", "40", p + "Templates/vm40/", p + "Esquemas/vm40/", "2",
       p + "nfeServidoresHom.ini", 0, 30000},
      {"small letters", {"UF=rj"}, "RJ", "33"},
      {"manual 3.0", {"VersaoManual=3.0"}, "", "", "30", p + "Templates/vm30/", p + "Esquemas/vm30/"},
      {"manual 2.0.2a", {"VersaoManual=2.0.2a"}, "", "", "30", p + "Templates/vm30/",
       p + "Esquemas/vm30/"},
      {"vm30 folder with 4.0", {"DiretorioTemplates=\\Templates\\vm30\\", "VersaoManual=4.0"}, "",
       "", "40", p + "Templates/vm40/"},
      {"vm40 folder with 3.0", {"DiretorioTemplates=" + p + "Templates/VM40", "VersaoManual=3.0"},
       "", "", "30", p + "Templates/vm30/"},
      {"manual 7.0", {"VersaoManual=7.0"}, "", "", "70", p + "Templates/vm70/", p + "Esquemas/vm70/"},
      {"vm40 folder with 7.0", {"DiretorioTemplates=" + p + "Templates/vm40/SP", "VersaoManual=7.0"},
       "", "", "70", p + "Templates/vm70/"},
      {"vm70 folder with 4.0",
       {"DiretorioTemplates=" + p + "Templates/Vm70/", "DiretorioEsquemas=" + p + "Esquemas/vm70",
        "VersaoManual=4.0"},
       "", "", "40", p + "Templates/vm40/", p + "Esquemas/vm40/"},
      {"production", {"Ambiente=1"}, "", "", "", "", "", "1", p + "nfeServidoresProd.ini"},
      {"homologation", {"Ambiente=2"}, "", "", "", "", "", "2", p + "nfeServidoresHom.ini"},
      {"neither environment", {"Ambiente=3"}, "", "", "", "", "", "-", "-"},
      {"time-outs", {"TimeOut=1500", "[MAIL]", "TimeOut=45"}, "", "", "", "", "", "", "", 1500, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TkelNFe nfe;
    nfe.LoadConfig(home.Config("case.ini", c.Lines));
    nfe.AtualizarNFeData();  // as every operation does first
    const TNFeData& d = nfe.NFeData();
    if (!c.Uf.empty()) {
      EXPECT_EQ(nfe.GetUF(), c.Uf);
    }
    if (!c.LocalCode.empty()) {
      EXPECT_EQ(d.LocalCode, c.LocalCode);
    }
    if (!c.Interface.empty()) {
      const bool is70 = dynamic_cast<TkelNFE70Intf*>(&nfe.GetNFeInterface()) != nullptr;
      const bool is40 = dynamic_cast<TkelNFE40Intf*>(&nfe.GetNFeInterface()) != nullptr && !is70;
      const bool is30 = dynamic_cast<TkelNFE30Intf*>(&nfe.GetNFeInterface()) != nullptr;
      EXPECT_EQ(is70, c.Interface == "70");
      EXPECT_EQ(is40, c.Interface == "40");
      EXPECT_EQ(is30, c.Interface == "30");
    }
    if (!c.Templates.empty()) {
      EXPECT_EQ(nfe.GetDiretorioTemplates(), c.Templates);
      EXPECT_EQ(d.DiretorioTemplates, c.Templates);
      EXPECT_EQ(nfe.GetDiretorioTemplatesUF(), c.Templates + nfe.GetUF() + "/");
    }
    if (!c.Esquemas.empty()) {
      EXPECT_EQ(nfe.GetDiretorioEsquemas(), c.Esquemas);
    }
    if (c.AmbienteStr == "-") {
      EXPECT_EQ(d.AmbienteStr, "");
      EXPECT_EQ(d.ServersIni, nullptr);  // no servers file is opened
    } else if (!c.AmbienteStr.empty()) {
      EXPECT_EQ(d.AmbienteStr, c.AmbienteStr);
      ASSERT_NE(d.ServersIni, nullptr);
      EXPECT_EQ(d.ServersIni->FileName(), c.ServersFile);
    }
    if (c.TimeOut >= 0) {
      EXPECT_EQ(nfe.GetTimeOut(), c.TimeOut);
    }
    if (c.MailTimeOut >= 0) {
      EXPECT_EQ(nfe.GetEmailSettings().TimeOut, c.MailTimeOut);
    }
  }
}

TEST(NFeConfigSettings, ConstantsAndTheStateTable) {
  ComponentHome home;
  TkelNFe nfe;
  nfe.SetVersao("9.9");
  EXPECT_EQ(nfe.GetVersao(), "3.5.22.4259");
  EXPECT_EQ(nfe.GetLocalList().Count(), 27);
  EXPECT_EQ(nfe.GetLocalList()[0], "AC=12");
  EXPECT_EQ(nfe.GetLocalList()[26], "TO=17");
  EXPECT_EQ(nfe.DanfeSection(), "PRINT");
  EXPECT_TRUE(nfe.GetAnexarDanfePDF());
  EXPECT_FALSE(nfe.GetIgnoreInvalidCertificates());
  EXPECT_EQ(nfe.GetPrintSettings().DriverDLL, "DanfeKelDriver.dll");
  EXPECT_THROW(nfe.SetLocal("XX"), EkelException);
  // A quote already written as its entity is not escaped twice.
  EXPECT_EQ(nfe.EscaparXml("&quot;R&S&quot;"), "&quot;R&amp;S&quot;");
  EXPECT_EQ(nfe.DesescaparXml("&quot;R&amp;S&quot;"), "\"R&S\"");
  nfe.LoadConfig(home.Config("c.ini", {}));
  EXPECT_EQ(nfe.DanfeSection(), "DANFE");
  // Request templates come from the state's folder of the version's templates.
  home.Write("prog/Templates/vm40/SP/consStatServ.xml", "<consStatServ>ação</consStatServ>");
  EXPECT_EQ(nfe.LoadTemplate("consStatServ.xml"), "<consStatServ>acao</consStatServ>");
  nfe.SetUF("RJ");
  EXPECT_THROW(nfe.LoadTemplate("consStatServ.xml"), EkelTemplateNotFoundException);
  // The folders are resolved once per value: another templates folder is looked at anew.
  home.Write("outros/vm40/RJ/consStatServ.xml", "<consStatServ>rj</consStatServ>");
  nfe.SetDiretorioTemplates(home.Root() + "outros");
  EXPECT_EQ(nfe.LoadTemplate("consStatServ.xml"), "<consStatServ>rj</consStatServ>");
}

// A text that is no configuration (binary bytes, another kind of file) or names what does not
// exist raises the configuration's class and names it: it must not run on the defaults.
TEST(NFeConfigBadInput, FilesAndValuesThatAreNoConfiguration) {
  ComponentHome home;
  const struct {
    const char* Name;
    std::string Text;
    std::string Message;
  } cases[] = {
      {"binary", std::string("\x7f" "ELF\0\0\x01\x02", 8), "não é um arquivo de configuração INI"},
      {"NUL bytes in a configuration", std::string("[NFE]\r\nUF=RJ\0\r\n", 14),
       "não é um arquivo de configuração INI"},
      {"another kind of file", "<?xml version=\"1.0\"?>\r\n<NFE UF=\"RJ\"/>\r\n",
       "não é um arquivo de configuração INI"},
      {"unknown state", "[NFE]\r\nUF=ZZ\r\n", "a sigla da UF ZZ, é inválida."},
      {"unknown manual", "[NFE]\r\nVersaoManual=4.00\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = home.Write("bad.ini", c.Text);
    TkelNFe nfe;
    try {
      nfe.LoadConfig(file);
      ADD_FAILURE() << "loaded";
    } catch (const EkelConfigINIException& e) {
      EXPECT_THAT(e.Message(), HasSubstr(c.Message));
    } catch (const EkelCheckParams& e) {
      EXPECT_THAT(e.Message(), HasSubstr(c.Message));
    } catch (const EkelNFeVersaoManualException& e) {
      EXPECT_EQ(std::string(c.Name), "unknown manual");
    }
  }
  // A file saved as UTF-16 on Windows is a configuration like any other.
  std::string utf16 = "\xFF\xFE";
  for (char ch : std::string("; c\r\n[NFE]\r\nUF=RJ\r\n")) utf16 += std::string{ch, '\0'};
  TkelNFe wide;
  wide.LoadConfig(home.Write("utf16.ini", utf16));
  EXPECT_EQ(wide.GetUF(), "RJ");
  // A blank number is the default, as a key left empty by hand is.
  TkelNFe nfe;
  nfe.LoadConfig(home.Config("blank.ini", {"Ambiente=", "TimeOut= ", "[MAIL]", "Porta="}));
  EXPECT_EQ(nfe.NFeData().AmbienteStr, "2");
  EXPECT_EQ(nfe.GetEmailSettings().Porta, 0);
}

// Near-misses of a hand-written file load: a value that is not a number gives the default, a
// setting before the first section is ignored, of a key given twice the first counts. Each
// leaves one line in the exception log naming file, section, key and value (never a password's).
TEST(NFeConfigBadInput, NearMissesLoadWithTheDefaultAndAWarning) {
  ComponentHome home;
  const std::string log = home.Prog() + "nfe_exception.log";
  const std::string file = home.Write(
      "loja.ini",
      "CNPJ=11111111000191\r\n"
      "; comentário\r\n"
      "[NFE]\r\n"
      "Ambiente=1 ; producao\r\n"
      "ValidarEsquema=True\r\n"
      "UF=RJ\r\n"
      "uf=SP\r\n"
      "Senha=segredo1\r\n"
      "SENHA=segredo2\r\n"
      "[MAIL]\r\n"
      "Porta=25a\r\n"
      "[DANFE]\r\n"
      "QtdeCopias=duas\r\n");
  TkelNFe nfe;
  nfe.LoadConfig(file);
  EXPECT_EQ(nfe.NFeData().AmbienteStr, "2");
  EXPECT_FALSE(nfe.GetValidarEsquemaAntesEnvio());
  EXPECT_EQ(nfe.GetUF(), "RJ");
  EXPECT_EQ(nfe.GetCNPJ(), "");
  EXPECT_EQ(nfe.GetEmailSettings().Porta, 0);
  EXPECT_EQ(nfe.GetDanfeSettings().QtdeCopias, 1);

  const std::string text = test::ReadAll(log);
  const std::vector<std::string> expected = {
      "EkelConfigINIException : A chave CNPJ de " + file + ", na linha 1 com o valor "
      "\"11111111000191\", está antes de qualquer seção e foi ignorada.",
      "EkelConfigINIException : A chave uf da seção [NFE] de " + file + " aparece de novo na "
      "linha 7, com o valor \"SP\", que foi ignorado: vale a primeira.",
      "A chave SENHA da seção [NFE] de " + file + " aparece de novo na linha 9, com o valor "
      "(omitido)",
      "Valor inválido para Ambiente na seção [NFE] de " + file + ": \"1 ; producao\" não é um "
      "número; vale o padrão 2.",
      "Valor inválido para ValidarEsquema na seção [NFE] de " + file + ": \"True\" não é um "
      "número; vale o padrão 0.",
      "Valor inválido para Porta na seção [MAIL] de " + file + ": \"25a\"",
      "Valor inválido para QtdeCopias na seção [DANFE] de " + file + ": \"duas\"",
  };
  for (const std::string& line : expected) EXPECT_THAT(text, HasSubstr(line));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<std::ptrdiff_t>(expected.size()))
      << text;
  EXPECT_THAT(text, Not(HasSubstr("segredo")));
}

TEST(NFeCheckConfig, EachCheckInItsOrder) {
  ComponentHome home;
  const std::string p = home.Prog();
  home.Write("afile", "x");
  // A regular file stands where a parent folder is needed, so creating anything below it fails
  // whatever rights the test runs with. Removing write permission would not stop a privileged
  // user.
  const std::string blocked = home.Root() + "afile/";  // below a file: cannot be made
  const std::vector<std::string> good = {"CNPJ=12345678000195"};
  // Apart from the two rows about the CNPJ itself, each row has a sound 14-digit CNPJ and one bad
  // setting, so the message can come from that setting alone. The short CNPJ has 13 digits.
  const struct {
    const char* Name;
    std::vector<std::string> Lines;
    std::function<void()> Before;
    std::string Message;
  } cases[] = {
      {"no CNPJ", {}, nullptr, "O campo CNPJ está vazio."},
      {"short CNPJ", {"CNPJ=1234567800019"}, nullptr, "O CNPJ não possui 14 digitos. 1234567800019"},
      {"log folder", {"CNPJ=12345678000195", "DiretorioLog=" + blocked + "Log"}, nullptr,
       "O diretório para salvar os Logs, é inválido. " + blocked + "Log"},
      {"homologation servers", {"CNPJ=12345678000195", "ArquivoServidoresHom=" + p + "none.ini"},
       nullptr, "Caminho dos servidores de Homologação inválido. " + p + "none.ini"},
      {"production servers",
       {"CNPJ=12345678000195", "Ambiente=1", "ArquivoServidoresProd=" + p + "none.ini"}, nullptr,
       "Caminho dos servidores de Produção inválido. " + p + "none.ini"},
      {"recipient folder", {"CNPJ=12345678000195", "DiretorioXmlDestinatario=" + blocked + "X/Y"},
       nullptr, "O caminho configurado para salvar o XMLDestinatario é inválido. " + blocked + "X/Y"},
      {"lot size", {"CNPJ=12345678000195", "MaxSizeLoteEnvio=0"}, nullptr,
       "O tamanho máximo para o lote está com valor menor que um."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TkelNFe nfe;
    // A production file that is missing only counts in production.
    nfe.LoadConfig(home.Config("check.ini", c.Lines));
    // The load accepts these values; it is CheckConfig that refuses them. The message is compared
    // whole because it ends in the offending value as configured.
    try {
      nfe.CheckConfig();
      ADD_FAILURE() << "checked";
    } catch (const EkelNFeException& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  TkelNFe nfe;
  // ArquivoServidoresProd names a missing file, yet the check passes since the environment is
  // homologation by default. The two folders do not exist beforehand, and the check creates them.
  nfe.LoadConfig(home.Config("ok.ini", {"CNPJ=12345678000195", "ArquivoServidoresProd=none.ini",
                                        "DiretorioLog=NovoLog", "DiretorioXmlDestinatario=A/B/"}));
  nfe.CheckConfig();
  // Relative folders are made below the program directory, whatever the current one is.
  EXPECT_TRUE(std::filesystem::is_directory(p + "NovoLog"));
  // Both levels are created, not just the last one.
  EXPECT_TRUE(std::filesystem::is_directory(p + "A/B"));
}

// The keys of a section in the order the file holds them.
std::vector<std::string> KeysOf(const std::string& aFile, const std::string& aSection) {
  return rtl::IniFile(aFile).ReadSection(aSection);
}

TEST(NFeSaveConfig, WritesTheKeysInOrderAndLoadsBackTheSame) {
  ComponentHome home;
  TkelNFe nfe;
  nfe.LoadConfig(home.Config("in.ini", {"CNPJ=12345678000195", "UF=mg", "VersaoManual=3.0",
                                        "Ambiente=1", "TimeOut=2500", "ValidarEsquema=1",
                                        "ConexaoSegura=0", "MaxSizeLoteEnvio=250",
                                        "DiretorioXmlDestinatario=Dest\\", "AnexarDanfePDF=0",
                                        "Proxy=proxy:3128", "Usuario=u", "[MAIL]",
                                        "Servidor=smtp.exemplo", "Porta=587", "Autenticacao=1",
                                        "[DANFE]", "QtdeCopias=3", "LineDelimiter=;"}));
  const std::string out = home.Prog() + "saved.ini";
  nfe.SaveConfig("saved.ini");  // no folder: the program directory's
  EXPECT_THAT(
      KeysOf(out, "NFE"),
      ::testing::ElementsAre("Repositorio", "NomeCertificado", "PINCODE", "DiretorioTemplates",
                             "DiretorioEsquemas", "ConexaoSegura", "Proxy", "Senha", "Usuario",
                             "TimeOut", "CNPJ", "ArquivoServidoresHom", "ArquivoServidoresProd",
                             "Ambiente", "DiretorioLog", "ValidarEsquema", "VersaoManual", "UF",
                             "VersaoQRCode", "CSC", "IdCSC", "ArquivoEnderecosNFCe",
                             "DiretorioContingenciaNFCe", "MaxSizeLoteEnvio",
                             "DiretorioXmlDestinatario", "AnexarDanfePDF", "DiretorioDistribuicao"));
  EXPECT_THAT(KeysOf(out, "MAIL"),
              ::testing::ElementsAre("Servidor", "EmailRemetente", "Assunto", "Mensagem",
                                     "Usuario", "Senha", "TimeOut", "EmailDestinatario", "CCo",
                                     "CC", "Autenticacao", "Porta"));
  EXPECT_THAT(KeysOf(out, "DANFE"),
              ::testing::ElementsAre("LogotipoEmitente", "FraseContingencia", "FraseHomologacao",
                                     "ModeloRetrato", "ModeloPaisagem", "LineDelimiter",
                                     "QtdeCopias", "InfCplMaxCol", "InfCplMaxRow"));
  const rtl::IniFile written(out);
  EXPECT_EQ(written.ReadString("NFE", "Ambiente"), "1");
  EXPECT_EQ(written.ReadString("NFE", "DiretorioLog"), "\\Log");  // as held, unresolved

  TkelNFe again;
  again.LoadConfig(out);
  EXPECT_EQ(again.GetCNPJ(), "12345678000195");
  EXPECT_EQ(again.GetUF(), "MG");
  EXPECT_EQ(again.GetVersaoManual(), TVersaoManual::vm30);
  EXPECT_EQ(again.GetAmbiente(), TAmbienteKind::akProducao);
  EXPECT_EQ(again.GetTimeOut(), 2500);
  EXPECT_TRUE(again.GetValidarEsquemaAntesEnvio());
  EXPECT_FALSE(again.GetConexaoSegura());
  EXPECT_EQ(again.GetMaxSizeLoteEnvio(), 250);
  EXPECT_EQ(again.GetDiretorioXmlDestinatario(), "Dest\\");
  EXPECT_FALSE(again.GetAnexarDanfePDF());
  EXPECT_EQ(again.GetProxy(), "proxy:3128");
  EXPECT_EQ(again.GetEmailSettings().ServidorSmtp, "smtp.exemplo");
  EXPECT_EQ(again.GetEmailSettings().Porta, 587);
  EXPECT_TRUE(again.GetEmailSettings().Autenticacao);
  EXPECT_EQ(again.GetDanfeSettings().QtdeCopias, 3);
  EXPECT_EQ(again.GetDanfeSettings().LineDelimiter, ";");
  EXPECT_EQ(again.GetDanfeSettings().ModeloRetrato, nfe.GetDanfeSettings().ModeloRetrato);
  EXPECT_EQ(again.GetDiretorioTemplates(), nfe.GetDiretorioTemplates());
}

TEST(NFeSaveConfig, AFileWithAPasswordIsTheOwnersAndAFailedSaveLeavesNothing) {
  ComponentHome home;
  TkelNFe nfe;
  nfe.LoadConfig(home.Config("in.ini", {"Proxy=p:1", "Senha=segredo"}));
  const std::string out = home.Root() + "cfg/secret.ini";
  // The folder is made first because SaveConfig does not create it, as the last case of this test
  // shows.
  std::filesystem::create_directories(home.Root() + "cfg");
  nfe.SaveConfig(out);
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // The mask drops the file type bits that stat returns in the same field. What remains must be
  // read and write for the owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(rtl::IniFile(out).ReadString("NFE", "Senha"), "segredo");

  // A folder in the file's place: the save fails, the folder and its parent hold no copy.
  const std::string dir = home.Root() + "cfg/taken.ini";
  // The inner folder gives the check after the failed save something to find, which shows that the
  // target was not emptied to make room.
  std::filesystem::create_directories(dir + "/inner");
  EXPECT_THROW(nfe.SaveConfig(dir), EkelConfigINIException);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/inner"));
  int entries = 0;
  // The iterator does not descend, so the inner folder is not counted. A temporary file left next
  // to the target would be a third entry.
  for (const auto& e : std::filesystem::directory_iterator(home.Root() + "cfg")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // secret.ini and the folder
  // A folder that does not exist.
  try {
    nfe.SaveConfig(home.Root() + "none/x.ini");
    ADD_FAILURE() << "saved";
  } catch (const EkelConfigINIException& e) {
    EXPECT_THAT(e.Message(), HasSubstr(home.Root() + "none/x.ini"));
  }
}

// The request callback: time-outs, proxy of the first manual's transport, client certificate.
TEST(NFeRequestCallback, AppliesTheSettingsToTheTransport) {
  ComponentHome home;
  TkelNFe nfe;
  // ConexaoSegura=0 is needed here: with it on, the callback refuses to go on without a
  // certificate, and no setting could be looked at.
  nfe.LoadConfig(home.Config("c.ini", {"Proxy=proxy:8080", "Usuario=ana", "Senha=s",
                                       "ConexaoSegura=0", "TimeOut=700"}));
  THTTPReqResp transport;
  // A value set beforehand shows that the callback replaces the agent and does not merely fill an
  // empty one.
  transport.Agent = "before";
  // The callback takes the transport and the request separately and accepts null for either, so
  // each half can be checked alone.
  nfe.GetNFeInterface().OnGetValidCertificate()(&transport, nullptr);
  EXPECT_EQ(transport.Proxy, "proxy:8080");
  EXPECT_EQ(transport.UserName, "ana");
  EXPECT_EQ(transport.Password, "s");
  EXPECT_EQ(transport.Agent, "Brivanta SOAP 1.2");
  // Time-outs and the certificate-error policy on the request itself.
  nfe.SetIgnoreInvalidCertificates(true);
  inet::Request request(inet::Connection{}, "POST", "/ws", inet::kFlagSecure);
  nfe.GetNFeInterface().OnGetValidCertificate()(nullptr, &request);
  // One TimeOut key feeds the three options, and the option's number is printed with a mismatch to
  // tell which one was missed.
  for (int option : {inet::ioConnectTimeout, inet::ioSendTimeout, inet::ioReceiveTimeout}) {
    uint32_t value = 0;
    EXPECT_TRUE(request.QueryOption(option, value));
    EXPECT_EQ(value, 700u) << option;
  }
  uint32_t flags = 0;
  EXPECT_TRUE(request.QueryOption(inet::ioSecurityFlags, flags));
  // Masking demands that the whole mask is set and leaves any other flag of the request out of the
  // comparison.
  EXPECT_EQ(flags & 0x04C03180u, 0x04C03180u);
  // The certificate check stays on unless the program asks: no key turns it off.
  TkelNFe plain;
  plain.LoadConfig(home.Config("e.ini", {"ConexaoSegura=0"}));
  inet::Request checked(inet::Connection{}, "POST", "/ws", inet::kFlagSecure);
  plain.GetNFeInterface().OnGetValidCertificate()(nullptr, &checked);
  // The variable still holds the bits of the first request, which would be taken for those of the
  // second one if the query did not write to it.
  flags = 0;
  checked.QueryOption(inet::ioSecurityFlags, flags);
  EXPECT_EQ(flags & inet::kFlagsIgnoreCertErrors, 0u);
  uint32_t timeout = 0;
  checked.QueryOption(inet::ioReceiveTimeout, timeout);
  EXPECT_NE(timeout, 700u);  // TimeOut 0 leaves the platform's own
  // With ConexaoSegura a request without certificate is refused.
  TkelNFe secure;
  secure.LoadConfig(home.Config("d.ini", {}));
  // An empty configuration has ConexaoSegura on. The refusal comes even with both pointers null,
  // so it does not depend on what there is to configure.
  EXPECT_THROW(secure.GetNFeInterface().OnGetValidCertificate()(nullptr, nullptr),
               EkelCertificateException);
}

// The load fills the settings record once, after its last key: the state read after the
// manual version is in it, and the servers file is read only when an address is looked up,
// so the access key does not need a sound one.
TEST(NFeConfigLoad, TheRecordHoldsEveryKeyAndTheServersFileWaitsForALookUp) {
  ComponentHome home;
  // The two keys differ in case only and count as duplicates, so this file raises an error as soon
  // as it is parsed.
  home.Write("prog/nfeServidoresHom.ini", "[RJ]\r\nNfeStatusServico=1\r\nnfestatusservico=2\r\n");
  TkelNFe nfe;
  nfe.LoadConfig(home.Config("case.ini", {"UF=rj", "CNPJ=12345678000195"}));
  // The record is looked at without calling AtualizarNFeData, so what it holds was put there by
  // the load.
  const TNFeData& d = nfe.NFeData();
  EXPECT_EQ(d.UF, "RJ");
  EXPECT_EQ(d.LocalCode, "33");
  EXPECT_EQ(d.CNPJ, "12345678000195");
  // The parts are padded to fixed widths: state 2, year and month 4, CNPJ 14, model 2, series 3,
  // number 9, emission type 1, code 8 and check digit 1 make 44.
  EXPECT_EQ(nfe.CalculaChaveNFe("2011-04-15", "33", "12345678000195", "55", "1", "1", "12345678",
                                "1").size(),
            44u);
  ASSERT_NE(d.ServersIni, nullptr);
  EXPECT_EQ(d.ServersIni->FileName(), home.Prog() + "nfeServidoresHom.ini");
  try {
    // Only this read parses the file. The error is the reader's own class and not the
    // configuration's, since the load is long over.
    d.ServersIni->ReadString("RJ", "NfeStatusServico");
    FAIL() << "a duplicate key in the servers file was read";
  } catch (const EIniFileException& e) {
    EXPECT_THAT(e.Message(), HasSubstr("Duplicate key"));
  }
}

// Only the selected environment's servers file is looked at; a missing address names it
// (homologation's when neither environment is selected), and a file that appears after the
// load is found by the next operation.
TEST(NFeConfigLoad, TheSelectedEnvironmentsServersFileIsTheOneNamedAndFound) {
  const struct {
    const char* Ambiente;
    std::string Arquivo;
  } cases[] = {{"1", "nfeServidoresProd.ini"},
               {"2", "nfeServidoresHom.ini"},
               {"3", "nfeServidoresHom.ini"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ambiente);
    ComponentHome home;
    std::filesystem::remove(home.Prog() + "nfeServidoresHom.ini");
    std::filesystem::remove(home.Prog() + "nfeServidoresProd.ini");
    TkelNFe nfe;
    nfe.LoadConfig(home.Config("case.ini", {std::string("Ambiente=") + c.Ambiente}));
    EXPECT_EQ(nfe.NFeData().ServersIni, nullptr);
    try {
      nfe.GetNFeInterface().GetServerUrl("NfeStatusServico2");
      FAIL() << "an address without a servers file";
    } catch (const EkelNFeAddressException& e) {
      EXPECT_EQ(e.Message(), "Servidor para NfeStatusServico2 não definido no arquivo: " + c.Arquivo);
    }
    home.Write("prog/" + c.Arquivo, "[SP]\r\nNfeStatusServico2=https://sp/ws\r\n");
    nfe.AtualizarNFeData();  // as the next operation does first
    if (std::string(c.Ambiente) == "3") {
      EXPECT_EQ(nfe.NFeData().ServersIni, nullptr);
      continue;
    }
    ASSERT_NE(nfe.NFeData().ServersIni, nullptr);
    EXPECT_EQ(nfe.NFeData().ServersIni->FileName(), home.Prog() + c.Arquivo);
    EXPECT_EQ(nfe.GetNFeInterface().GetServerUrl("NfeStatusServico2"), "https://sp/ws");
  }
}

// The schemas folder is resolved when it is first asked for, not by the load (signing never
// asks): one made after the load is found, and a saved configuration holds it as found.
TEST(NFeConfigLoad, TheSchemasFolderIsResolvedWhenFirstAskedFor) {
  ComponentHome home;
  TkelNFe nfe;
  nfe.LoadConfig(home.Config("case.ini", {"DiretorioEsquemas=\\MeusEsquemas"}));
  std::filesystem::create_directories(home.Prog() + "MeusEsquemas/vm40");
  EXPECT_EQ(nfe.GetDiretorioEsquemas(), home.Prog() + "MeusEsquemas/vm40/");
  const std::string salvo = home.Prog() + "salvo.ini";
  nfe.SaveConfig(salvo);
  std::ifstream arquivo(salvo, std::ios::binary);
  const std::string texto((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
  EXPECT_THAT(texto, HasSubstr("\r\nDiretorioEsquemas=" + home.Prog() + "MeusEsquemas/\r\n"));
}

// A blank name reads no store, but one of blanks only is still a name that was not found.
TEST(NFeConfigLoad, ACertificateNameOfBlanksIsNotFound) {
  ComponentHome home;
  TkelNFe nfe;
  nfe.LoadConfig(home.Config("case.ini", {}));
  try {
    // The store is searched while the name is being set, so the error comes from SetText and not
    // from a later use.
    nfe.GetNomeCertificado().SetText("  ");
    FAIL() << "a name of blanks was accepted";
  } catch (const EkelCertStoreException& e) {
    EXPECT_THAT(e.Message(), HasSubstr("não foi encontrado"));
  }
}

// Without a certificate name nothing reads the certificate store: a store that cannot be
// read fails only what needs a certificate.
TEST(NFeConfigLoad, AStoreThatCannotBeReadFailsOnlyWhatNeedsACertificate) {
  ComponentHome home;
  const char* root = std::getenv("KELNFE_CERTSTORE_CURRENT_USER");
  // The variable has to be set before the folder is made, since a null pointer cannot be turned
  // into a path.
  ASSERT_NE(root, nullptr);
  std::filesystem::create_directories(root);
  // A regular file takes the place of the store's folder, which makes reading it fail. The stream
  // is a temporary, closed at the end of the statement, so the file is complete before the
  // component starts.
  std::ofstream(std::string(root) + "/MY") << "not a folder";
  TkelNFe nfe;
  nfe.LoadConfig(home.Config("case.ini", {}));
  EXPECT_EQ(nfe.CalculaChaveNFe("2011-04-15", "35", "12345678000195", "55", "1", "1", "12345678",
                                "1").size(),
            44u);
  // The same component that just calculated a key fails here, because checking the certificate
  // does need the store.
  EXPECT_THROW(nfe.VerificarCertificado(), EkelCertStoreException);
}

}  // namespace
}  // namespace kel
