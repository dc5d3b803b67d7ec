// The DANFE operations of the component: the parameter lines and the XML that reach a driver
// recording what it is handed, the driver's failures as the caller sees them, the DANFE of a
// lot log, and a PDF exported through the real driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "component/ComponentHome.h"
#include "component/DriverCalls.h"
#include "component/kelNFe.h"
#include "danfe/DanfeTestSupport.h"
#include "foundation/kelException.h"
#include "support/MessageOf.h"

namespace kel {
namespace {

namespace fs = std::filesystem;
using test::Chamada;
using test::ComponentHome;
using test::MessageOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The eleven lines of the configuration below, with the models given.
std::vector<std::string> Padrao(const std::string& aRetrato = "/modelos/r.rtm",
                                const std::string& aPaisagem = "/modelos/p.rtm",
                                const std::string& aVersao = "4.0") {
  // The order counts, because the tests compare the recorded lines one by one. The two models are
  // separate parameters so that a case can name one file for both, as Padrao(modelo, modelo) does.
  return {"QtdeCopias=3",
          "Versao=" + aVersao,
          "ModeloRetrato=" + aRetrato,
          "ModeloPaisagem=" + aPaisagem,
          "LogotipoEmitente=/img/logo.png",
          "FraseContingencia=Emitida em contingência",
          "FraseHomologacao=SEM VALOR",
          "VersaoManual=" + aVersao,
          "LineDelimiter=;",
          "InfCplMaxCol=80",
          "InfCplMaxRow=9"};
}

// The list is taken by value, so the caller's copy stays as it was. The extra line is expected
// last, after the eleven standard ones.
std::vector<std::string> Mais(std::vector<std::string> aLinhas, const std::string& aLinha) {
  aLinhas.push_back(aLinha);
  return aLinhas;
}

// Each test drives the component against a driver library that writes what it receives to the file
// named by an environment variable. Chamadas reads that file back and empties it, so a test sees
// the calls made since its last look.
class DanfeOps : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KELNFE_RECORDING_DRIVER_FILE", Registro().c_str(), 1);
    Carregar(Nfe, "4.0");
  }
  void TearDown() override { ::unsetenv("KELNFE_RECORDING_DRIVER_FILE"); }

  // Takes the component as a parameter, so a test can load a second one with another version.
  // VersaoManual stands before the [DANFE] section, the other keys inside it.
  void Carregar(TkelNFe& aNfe, const std::string& aVersao) {
    aNfe.LoadConfig(Home.Config("c.ini", {"VersaoManual=" + aVersao, "[DANFE]",
                                          "LogotipoEmitente=/img/logo.png",
                                          "FraseContingencia=Emitida em contingência",
                                          "FraseHomologacao=SEM VALOR", "ModeloRetrato=/modelos/r.rtm",
                                          "ModeloPaisagem=/modelos/p.rtm", "LineDelimiter=;",
                                          "QtdeCopias=3", "InfCplMaxCol=80", "InfCplMaxRow=9"}));
    aNfe.GetPrintSettings().DriverDLL = KELNFE_RECORDING_DRIVER;
  }
  std::string Registro() const { return Home.Root() + "driver.rec"; }

  // The calls the driver recorded, in order; the record is emptied.
  std::vector<Chamada> Chamadas() { return test::LerChamadas(Registro()); }

  // Members are built in this order and destroyed in reverse, so the home outlives the component
  // that works in it.
  ComponentHome Home;
  TkelNFe Nfe;
};

constexpr const char* kNota = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\"/></NFe>";

TEST_F(DanfeOps, EveryOperationHandsItsLinesCommandAndXml) {
  const std::string nota = kNota;
  const std::string raiz = "<root xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + nota + "</root>";
  const std::string modelo = "/outros/ambos.rtm";
  // Each case holds a name, the call, and the command, lines and XML expected. A model given by
  // the caller takes the place of both configured ones; an empty one leaves them. An empty printer
  // or file name adds no line at all, and the export format, 0 or 7 here, adds none either.
  // PreverDanfe goes out as Visualizar with one more line and its invoice wrapped in a root
  // element.
  const test::CasoDanfe casos[] = {
      {"visualizar", [&] { Nfe.VisualizarDanfe("12", nota, ""); }, "Visualizar", Padrao(), nota},
      {"visualizar com modelo", [&] { Nfe.VisualizarDanfe("12", nota, modelo); }, "Visualizar",
       Padrao(modelo, modelo), nota},
      {"imprimir", [&] { Nfe.ImprimirDanfe("12", nota, "", "HP LaserJet"); }, "Imprimir",
       Mais(Padrao(), "Impressora=HP LaserJet"), nota},
      {"imprimir na padrão", [&] { Nfe.ImprimirDanfe("12", nota, modelo, ""); }, "Imprimir",
       Padrao(modelo, modelo), nota},
      {"editar", [&] { Nfe.EditarModeloDanfe("", nota, modelo); }, "Editar", Padrao(modelo, modelo),
       nota},
      {"exportar", [&] { Nfe.ExportarDanfe("12", nota, "", 1, "/saida/danfe.pdf"); }, "Exportar",
       Mais(Padrao(), "SalvarComo=/saida/danfe.pdf"), nota},
      {"exportar sem arquivo", [&] { Nfe.ExportarDanfe("12", nota, "", 0, ""); }, "Exportar",
       Padrao(), nota},
      {"exportar noutro formato", [&] { Nfe.ExportarDanfe("12", nota, "", 7, ""); }, "Exportar",
       Padrao(), nota},
      {"prever", [&] { Nfe.PreverDanfe(nota, ""); }, "Visualizar",
       Mais(Padrao(), "ValidarRegrasNegocio=0"), raiz},
      {"prever com modelo", [&] { Nfe.PreverDanfe(nota, modelo); }, "Visualizar",
       Mais(Padrao(modelo, modelo), "ValidarRegrasNegocio=0"), raiz},
      // A declaration inside the root would make the wrapped text no XML document.
      {"prever com declaração",
       [&] { Nfe.PreverDanfe("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + nota, ""); },
       "Visualizar", Mais(Padrao(), "ValidarRegrasNegocio=0"), raiz},
      // Other invoice forms pass through as given.
      {"lote", [&] { Nfe.VisualizarDanfe("12", "<?xml version=\"1.0\"?><enviNFe/>", ""); },
       "Visualizar", Padrao(), "<?xml version=\"1.0\"?><enviNFe/>"},
  };
  for (const test::CasoDanfe& c : casos) {
    SCOPED_TRACE(c.Nome);
    c.Operacao();
    test::EsperarUmaChamada(Chamadas(), c.Comando, c.Linhas, c.Xml);
  }
}

TEST_F(DanfeOps, TheVersionLinesFollowTheManual) {
  for (const char* versao : {"3.0", "2.0.2a", "4.0", "7.0"}) {
    SCOPED_TRACE(versao);
    TkelNFe nfe;
    Carregar(nfe, versao);
    nfe.VisualizarDanfe("1", kNota, "");
    const std::vector<Chamada> chamadas = Chamadas();
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_THAT(chamadas[0].Linhas, ElementsAreArray(Padrao("/modelos/r.rtm", "/modelos/p.rtm", versao)));
  }
}

// Without a configuration the new component's settings go out: the installed models below
// the program directory, one copy, the usual phrases.
TEST_F(DanfeOps, ANewComponentHandsItsDefaults) {
  TkelNFe nfe;
  nfe.GetPrintSettings().DriverDLL = KELNFE_RECORDING_DRIVER;
  nfe.ExportarDanfe("1", kNota, "", 1, "");
  const std::vector<Chamada> chamadas = Chamadas();
  ASSERT_EQ(chamadas.size(), 1u);
  const std::vector<std::string>& l = chamadas[0].Linhas;
  // Eleven lines and no twelfth: the empty file name adds no SalvarComo. The version lines, at
  // positions 1 and 7, are not compared, and of the models just the file names are, as their
  // folder depends on where the program runs.
  ASSERT_EQ(l.size(), 11u);
  EXPECT_EQ(l[0], "QtdeCopias=1");
  EXPECT_THAT(l[2], HasSubstr("retrato.rtm"));
  EXPECT_THAT(l[3], HasSubstr("paisagem.rtm"));
  EXPECT_EQ(l[4], "LogotipoEmitente=");
  EXPECT_EQ(l[5], "FraseContingencia=Danfe em contingência - Impresso em decorrência de problemas técnicos");
  EXPECT_EQ(l[6], "FraseHomologacao=SEM VALOR FISCAL");
  EXPECT_EQ(l[8], "LineDelimiter=|");
  EXPECT_EQ(l[9], "InfCplMaxCol=68");
  EXPECT_EQ(l[10], "InfCplMaxRow=7");
}

// The shipped models follow the manual (vm70's print layout 4.00), also where a configuration
// names them as the shipped configuration does; a model of its own stays.
TEST_F(DanfeOps, TheShippedModelsFollowTheManual) {
  const std::string vm40 = Home.Prog() + "Templates/vm40/Danfe/",
                    vm70 = Home.Prog() + "Templates/vm70/Danfe/";
  for (const char* f : {"vm40/Danfe/retrato.rtm", "vm40/Danfe/paisagem.rtm",
                        "vm70/Danfe/retrato.rtm", "vm70/Danfe/paisagem.rtm"})
    Home.Write(std::string("prog/Templates/") + f, "");
  const struct {
    const char* Nome;
    std::vector<std::string> Linhas;
    std::string Retrato, Paisagem;
  } casos[] = {
      {"7.0", {"VersaoManual=7.0"}, vm70 + "retrato.rtm", vm70 + "paisagem.rtm"},
      {"4.0", {"VersaoManual=4.0"}, vm40 + "retrato.rtm", vm40 + "paisagem.rtm"},
      {"7.0, named as shipped",
       {"VersaoManual=7.0", "[DANFE]", "ModeloRetrato=Templates\\vm40\\Danfe\\retrato.rtm",
        "ModeloPaisagem=Templates\\vm40\\Danfe\\paisagem.rtm"},
       vm70 + "retrato.rtm",
       vm70 + "paisagem.rtm"},
      {"4.0, named under vm70",
       {"VersaoManual=4.0", "[DANFE]", "ModeloRetrato=Templates\\vm70\\Danfe\\retrato.rtm"},
       vm40 + "retrato.rtm",
       vm40 + "paisagem.rtm"},
      {"7.0, a model of its own",
       {"VersaoManual=7.0", "[DANFE]", "ModeloRetrato=/modelos/vm40/Danfe/retrato.rtm"},
       "/modelos/vm40/Danfe/retrato.rtm",
       vm70 + "paisagem.rtm"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    TkelNFe nfe;
    nfe.LoadConfig(Home.Config("m.ini", c.Linhas));
    EXPECT_EQ(nfe.GetDanfeSettings().ModeloRetrato, c.Retrato);
    EXPECT_EQ(nfe.GetDanfeSettings().ModeloPaisagem, c.Paisagem);
  }
  // A host's change of the manual takes the shipped models along, and back.
  TkelNFe nfe;
  nfe.SetVersaoManual(TVersaoManual::vm70);
  EXPECT_EQ(nfe.GetDanfeSettings().ModeloRetrato, vm70 + "retrato.rtm");
  nfe.SetVersaoManual(TVersaoManual::vm40);
  EXPECT_EQ(nfe.GetDanfeSettings().ModeloPaisagem, vm40 + "paisagem.rtm");
}

// The models are looked up when the settings are first read, not when the component is made
// or loaded (signing never reads them): models installed after the load are found, and a
// saved configuration holds them as found.
TEST_F(DanfeOps, TheModelsAreLookedUpWhenTheSettingsAreRead) {
  TkelNFe nfe;
  nfe.LoadConfig(Home.Config("m.ini", {"VersaoManual=7.0", "[DANFE]", "ModeloPaisagem=Modelos\\meu.rtm"}));
  Home.Write("prog/Templates/vm40/Danfe/retrato.rtm", "");
  Home.Write("prog/Modelos/meu.rtm", "");
  EXPECT_EQ(nfe.GetDanfeSettings().ModeloRetrato, Home.Prog() + "Templates/vm70/Danfe/retrato.rtm");
  EXPECT_EQ(nfe.GetDanfeSettings().ModeloPaisagem, Home.Prog() + "Modelos/meu.rtm");
  const std::string salvo = Home.Prog() + "salvo.ini";
  nfe.SaveConfig(salvo);
  std::ifstream arquivo(salvo, std::ios::binary);
  std::stringstream lido;
  lido << arquivo.rdbuf();
  const std::string texto = lido.str();
  EXPECT_THAT(texto, HasSubstr("ModeloRetrato=" + Home.Prog() + "Templates/vm70/Danfe/retrato.rtm\r\n"));
  EXPECT_THAT(texto, HasSubstr("ModeloPaisagem=" + Home.Prog() + "Modelos/meu.rtm\r\n"));
}

TEST_F(DanfeOps, TheCommandIsFoundWhateverItsCase) {
  // ChamarDriver is called directly, so the lines are not built from the settings: the driver gets
  // the text put in Params, here one line.
  Nfe.GetPrintSettings().Params.SetText("A=1\r\n");
  Nfe.ChamarDriver(KELNFE_RECORDING_DRIVER, "eXpOrTaR", kNota);
  const std::vector<Chamada> chamadas = Chamadas();
  ASSERT_EQ(chamadas.size(), 1u);
  EXPECT_EQ(chamadas[0].Comando, "Exportar");
  EXPECT_THAT(chamadas[0].Linhas, ElementsAre("A=1"));
  EXPECT_THAT(MessageOf<EkelException>([&] { Nfe.ChamarDriver(KELNFE_RECORDING_DRIVER, "Apagar", kNota); }),
              HasSubstr("Apagar"));
}

TEST_F(DanfeOps, DriverFailuresReachTheCallerAsTheLibrarysException) {
  // No driver configured.
  Nfe.GetPrintSettings().DriverDLL.clear();
  EXPECT_EQ(MessageOf<EkelCheckParams>([&] { Nfe.VisualizarDanfe("1", kNota, ""); }),
            "Driver de impressão não está configurado.");

  // A library that does not load is tried again on the next call.
  Nfe.GetPrintSettings().DriverDLL = Home.Prog() + "DriverAusente.dll";
  EXPECT_THAT(MessageOf<EkelException>([&] { Nfe.VisualizarDanfe("1", kNota, ""); }),
              HasSubstr("DriverAusente.so"));
  // The library now appears under the name just tried. The same component must load it, so a
  // failed load may not be remembered.
  fs::copy_file(KELNFE_RECORDING_DRIVER, Home.Prog() + "DriverAusente.so");
  Nfe.VisualizarDanfe("1", kNota, "");
  EXPECT_EQ(Chamadas().size(), 1u);

  // A library without one of the entries: that command fails, the others run.
  Nfe.GetPrintSettings().DriverDLL = KELNFE_RECORDING_DRIVER_PARTIAL;
  EXPECT_THAT(MessageOf<EkelException>([&] { Nfe.EditarModeloDanfe("1", kNota, ""); }),
              HasSubstr("Editar"));
  Nfe.ExportarDanfe("1", kNota, "", 1, "");
  ASSERT_EQ(Chamadas().size(), 1u);

  // A failure inside the driver: its message, as EkelException whatever the driver raised.
  Nfe.GetPrintSettings().DriverDLL = KELNFE_RECORDING_DRIVER;
  // Two documents that make the driver fail in two ways, the second with an exception from outside
  // the library. Both arrive with the command's name before the driver's message.
  for (const auto& [xml, mensagem] : {std::pair{"<falhar/>", "Imprimir: falha pedida pelo teste"},
                                      std::pair{"<falhar-std/>", "Imprimir: falha fora da biblioteca"}}) {
    try {
      Nfe.ImprimirDanfe("1", xml, "", "");
      ADD_FAILURE() << "no exception for " << xml;
    } catch (const EkelException& e) {
      // The catch also takes derived classes, so the class name is compared to make sure that it
      // is exactly EkelException.
      EXPECT_STREQ(e.ClassName(), "EkelException");
      EXPECT_EQ(e.Message(), mensagem);
    }
  }

  EXPECT_EQ(MessageOf<EkelNFeException>([&] { Nfe.EmailDanfe("1", kNota, ""); }),
            "Este método está obsoleto. Utilize: EnviarNotaDestinatario ou EnviarNotaDestinatarioAnexos");
  // The record was last emptied after the export, so neither the two failed prints nor EmailDanfe
  // left a call in it.
  EXPECT_TRUE(Chamadas().empty());
}

// A value from the caller cannot add parameter lines of its own.
TEST_F(DanfeOps, AValueWithALineBreakIsRefusedBeforeTheDriver) {
  // Let through, the line break would end the Impressora line and start a SalvarComo line chosen
  // by the caller. The message names the parameter at fault.
  EXPECT_THAT(MessageOf<EkelCheckParams>(
                  [&] { Nfe.ImprimirDanfe("1", kNota, "", "HP\r\nSalvarComo=/home/x/.profile"); }),
              HasSubstr("Impressora"));
  EXPECT_THAT(MessageOf<EkelCheckParams>([&] { Nfe.ExportarDanfe("1", kNota, "m\nx", 1, ""); }),
              HasSubstr("ModeloRetrato"));
  // A lone carriage return counts too, and so does a value from the settings rather than from the
  // call.
  Nfe.GetDanfeSettings().FraseHomologacao = "SEM\rVALOR";
  EXPECT_THAT(MessageOf<EkelCheckParams>([&] { Nfe.VisualizarDanfe("1", kNota, ""); }),
              HasSubstr("FraseHomologacao"));
  EXPECT_TRUE(Chamadas().empty());
}

// Components on several threads use a driver for the first time at once: it is loaded once
// and every call arrives whole.
TEST_F(DanfeOps, ConcurrentFirstCallsShareOneDriver) {
  const std::string nome = Home.Prog() + "Concorrente.so";
  // The link gives the driver a name the fixture's setup does not use, so the threads meet it as a
  // library not yet loaded.
  fs::create_symlink(KELNFE_RECORDING_DRIVER, nome);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread has a component of its own; what they share is the loaded driver and its
      // record. The file name carries thread and round, for example 3-7, so the calls can be told
      // apart.
      TkelNFe nfe;
      nfe.GetPrintSettings().DriverDLL = nome;
      for (int i = 0; i < 10; ++i)
        nfe.ExportarDanfe("1", kNota, "", 1, "/saida/" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  std::set<std::string> saidas;
  for (const Chamada& c : Chamadas()) {
    // The eleven standard lines and SalvarComo, which comes last. Eight threads with ten calls
    // each must leave 80 different names in the set.
    ASSERT_EQ(c.Linhas.size(), 12u);
    saidas.insert(c.Linhas.back());
  }
  EXPECT_EQ(saidas.size(), 80u);
}

TEST_F(DanfeOps, TheLotLogShowsItsFirstInvoice) {
  // The line break and indentation inside matter: the driver must receive the invoice as it stands
  // in the lot, without the declaration, the lot element or the second invoice.
  const std::string primeira =
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\" versao=\"2.00\">\n"
      "  <ide><nNF>1</nNF></ide></infNFe></NFe>";
  const std::string lote = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                           "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\">"
                           "<idLote>12</idLote>" + primeira +
                           "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe2\"/></NFe>"
                           "</enviNFe>";
  const std::string log = Nfe.SalvarLog(lote, "env-lot", "12");
  Nfe.VisualizarDanfeLog(log);
  const std::vector<Chamada> chamadas = Chamadas();
  ASSERT_EQ(chamadas.size(), 1u);
  EXPECT_EQ(chamadas[0].Comando, "Visualizar");
  EXPECT_THAT(chamadas[0].Linhas, ElementsAreArray(Padrao()));
  EXPECT_EQ(chamadas[0].Xml, primeira);

  const std::string sta = Nfe.SalvarLog("<retConsStatServ><cStat>107</cStat></retConsStatServ>", "sta", "");
  EXPECT_EQ(MessageOf<EkelNFeLogException>([&] { Nfe.VisualizarDanfeLog(sta); }),
            "O XML contido em " + sta + " é inválido.");
  const std::string quebrado = Home.Write("quebrado-env-lot.xml", "<enviNFe><idLote>1</idLote><NFe>");
  EXPECT_EQ(MessageOf<EkelNFeLogException>([&] { Nfe.VisualizarDanfeLog(quebrado); }),
            "O XML contido em " + quebrado + " é inválido.");
  // A log that does not exist raises another class than one without a readable invoice, with a
  // message of its own.
  const std::string ausente = Home.Root() + "nao-existe-env-lot.xml";
  EXPECT_EQ(MessageOf<EkelNFeCheckParams>([&] { Nfe.VisualizarDanfeLog(ausente); }),
            "Arquivo de log " + ausente + " não encontrado.");
  EXPECT_TRUE(Chamadas().empty());
}

// The shipped driver under its configured name, from the program directory, with the shipped
// models: the PDF holds the invoice and its key reads back from the barcode.
TEST(DanfeOpsRealDriver, ExportsAPdfThroughTheComponent) {
  ComponentHome home;
  fs::create_symlink(KELNFE_DANFE_DRIVER, home.Prog() + "DanfeKelDriver.so");
  // Creates the parent as well, because fs::copy makes just the last folder of its target.
  fs::create_directories(home.Prog() + "Templates/vm40");
  fs::copy(std::string(KELNFE_SOURCE_DIR) + "/resources/Templates/vm40/Danfe",
           home.Prog() + "Templates/vm40/Danfe");
  TkelNFe nfe;
  // With no lines in the configuration, driver and models come from the defaults below the program
  // directory, so both are put in place first.
  nfe.LoadConfig(home.Config("c.ini", {}));
  const std::string inf = test::NormalInf();
  const std::string pdf = home.Root() + "danfe.pdf";
  nfe.ExportarDanfe("12", test::AsProc(inf), "", 1, pdf);
  EXPECT_THAT(test::PdfText(pdf), HasSubstr("EMPRESA TESTE LTDA"));
  EXPECT_THAT(test::Barcodes(pdf, 1), ::testing::Contains(test::KeyOf(inf)));

  EXPECT_THAT(MessageOf<EkelException>([&] { nfe.ExportarDanfe("12", "<NFe><infNFe", "", 1, pdf); }),
              HasSubstr("inválido"));
  const std::string semPasta = home.Root() + "nao/existe/danfe.pdf";
  // The folder is not created for the caller: the export fails and leaves no file behind.
  EXPECT_THROW(nfe.ExportarDanfe("12", test::AsProc(inf), "", 1, semPasta), EkelException);
  EXPECT_FALSE(fs::exists(semPasta));
}

// Under manual 7.0 the library's own 4.00 notes: the example lot converted as pl_010 and
// handed whole to the shipped driver with the vm70 models. Each note is one DANFE with its
// key read back, its reform totals and its payments.
TEST(DanfeOpsRealDriver, TheExampleLotOfLayout400PrintsEachNote) {
  ComponentHome home;
  fs::create_symlink(KELNFE_DANFE_DRIVER, home.Prog() + "DanfeKelDriver.so");
  for (const char* pasta : {"Danfe", "Conversor"}) {
    fs::create_directories(home.Prog() + "Templates/vm70/" + pasta);
    fs::copy(std::string(KELNFE_SOURCE_DIR) + "/resources/Templates/vm70/" + pasta,
             home.Prog() + "Templates/vm70/" + pasta);
  }
  // The lot's envelope is the state's template, as the installation lays it out.
  fs::create_directories(home.Prog() + "Templates/vm70/SP");
  fs::copy(std::string(KELNFE_SOURCE_DIR) + "/resources/Templates/vm70/estado",
           home.Prog() + "Templates/vm70/SP");
  TkelNFe nfe;
  nfe.LoadConfig(home.Config("c.ini", {"VersaoManual=7.0"}));
  EXPECT_THAT(nfe.GetDanfeSettings().ModeloRetrato, HasSubstr("/vm70/Danfe/retrato.rtm"));
  const std::string lote =
      nfe.ConverterLoteParaXml(KELNFE_SOURCE_DIR "/resources/Exemplos/lote-tres-notas-4.00.txt",
                               TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_010);
  // The notes as NF-e in one root, as a host gathers them for one call.
  std::vector<std::string> chaves;
  std::string notas = "<notas xmlns=\"http://www.portalfiscal.inf.br/nfe\">";
  for (int i = 0; i < 3; ++i) {
    const std::string nota = nfe.XmlUtil().GetNota(i, lote, false);
    chaves.push_back(nota.substr(nota.find("Id=\"NFe") + 7, 44));
    notas += "<NFe>" + nota + "</NFe>";
  }
  notas += "</notas>";
  const std::string pdf = home.Root() + "lote.pdf";
  nfe.ExportarDanfe("12", notas, "", 1, pdf);
  ASSERT_EQ(test::PdfPages(pdf), 3);
  for (int folha = 1; folha <= 3; ++folha) {
    SCOPED_TRACE(folha);
    const std::string t = test::PdfText(pdf, folha);
    EXPECT_THAT(t, HasSubstr("FOLHA 1/1"));
    EXPECT_THAT(t, HasSubstr("SEM VALOR FISCAL"));  // the lot is of homologation
    EXPECT_THAT(t, HasSubstr("PAGAMENTO"));
    // Only the first note carries the reform's totals (IBSCBSTot: IBS 0,30, CBS 2,70).
    EXPECT_EQ(t.find("VALOR TOTAL DO IBS") != std::string::npos, folha == 1);
    EXPECT_THAT(test::Barcodes(pdf, folha),
                ElementsAre(chaves[static_cast<std::size_t>(folha - 1)]));
  }
  EXPECT_THAT(test::PdfText(pdf, 1), HasSubstr("2,70"));
  const std::string terceira = test::PdfText(pdf, 3);
  EXPECT_THAT(terceira, HasSubstr("17 - PIX"));
  EXPECT_THAT(terceira, HasSubstr("01 - DINHEIRO"));
}

}  // namespace
}  // namespace kel
