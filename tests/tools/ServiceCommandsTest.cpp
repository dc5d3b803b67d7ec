// kelnfe status, assinar, enviar, recibo, consultar, cancelar, inutilizar, cadastro and the
// DANFE of the authorised lot, against the test authority with the test PKI's certificate
// imported through the program.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/TestAuthority.h"
#include "support/TestPki.h"
#include "tools/RunKelnfe.h"

namespace kel::test {
namespace {

// The 44-digit key of the fixture's invoice. The buyer's file is looked up under this name after
// the fixture is sent, so the two must change together.
const std::string kChave = "35110412345678000195550010000000011123456786";

// The tests share one authority, started once for the suite, while each gets a fresh program
// directory with the certificate imported anew. What a test leaves at the authority can therefore
// be seen by the next one.
class ServiceCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FAuthority = new TestAuthority(); }
  static void TearDownTestSuite() {
    delete FAuthority;
    FAuthority = nullptr;
  }
  void SetUp() override {
    // The import runs through the program itself and must succeed before the configuration names
    // the certificate. A failed assertion here ends SetUp and keeps the test body from running.
    ASSERT_EQ(FHome.Run({"certificado", "importar", Pki().PfxModernFile}, {.Env = {"KELNFE_SENHA_PFX=" + Pki().PfxPassword}})
                  .Status,
              0);
    FHome.Configure({{"NomeCertificado", Pki().Issuer.Subject}});
    // The state's servers and the national ones the SCAN component asks in section AN.
    for (const auto& [file, section] : {std::pair<std::string, std::string>{"nfeServidoresHom.ini", "SP"},
                                        {"nfeServidoresHomSCAN.ini", "AN"}}) {
      std::string text = "[" + section + "]\r\n";
      // Each service is entered twice, with and without the suffix 2, and the address follows the
      // key: NfeConsulta2 leads to /ws/NfeConsulta2.asmx. Seven keys in two forms give 14 entries
      // a section.
      for (const char* key : {"NfeStatusServico", "NfeRecepcao", "NfeRetRecepcao", "NfeCancelamento",
                              "NfeInutilizacao", "NfeConsulta", "CadConsulta"})
        for (const char* generation : {"", "2"})
          text += std::string(key) + generation + "=" +
                  FAuthority->Url("/ws/" + std::string(key) + generation + ".asmx") + "\r\n";
      // The DPEC services are the national ones of the state's servers file.
      if (section == "SP")
        text += "[AN]\r\nNfeRecepcao=" + FAuthority->Url("/ws/SCERecepcaoRFB.asmx") +
                "\r\nNfeConsulta=" + FAuthority->Url("/ws/SCEConsultaRFB.asmx") + "\r\n";
      // Configure rewrites only nfeConfig.ini, so these server files survive a later call to it.
      FHome.Write(file, text);
    }
  }
  // The text of the first element aTag of aXml.
  static std::string Tag(const std::string& aXml, const std::string& aTag) {
    // Matches only an element without attributes or child elements and gives an empty string when
    // there is none. The first match counts: in a receipt's answer that must be the lot's cStat,
    // 104, and not one of a single invoice further on.
    std::smatch m;
    return std::regex_search(aXml, m, std::regex("<" + aTag + ">([^<]*)</" + aTag + ">")) ? m[1].str() : "";
  }

  static TestAuthority* FAuthority;
  TrustTestRootScope FTrust;
  KelnfeHome FHome;
};

TestAuthority* ServiceCommandsTest::FAuthority = nullptr;

TEST_F(ServiceCommandsTest, ALotSignedSentAuthorisedAndItsDanfe) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"status"}, {"--scan", "status"}}) {
    const Ran r = FHome.Run(args);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Tag(r.Out, "cStat"), "107") << r.Out;
  }

  const Ran signed_ = FHome.Run({"assinar", KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml"});
  ASSERT_EQ(signed_.Status, 0) << signed_.Err;
  FHome.Write("assinada.xml", signed_.Out);
  Ran r = FHome.Run({"enviar", "-", "--lote", "7"}, {.Stdin = FHome.File("assinada.xml")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Tag(r.Out, "cStat"), "103") << r.Out;
  const std::string recibo = Tag(r.Out, "nRec");
  ASSERT_EQ(recibo.size(), 15u) << r.Out;

  r = FHome.Run({"recibo", recibo});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Tag(r.Out, "cStat"), "104") << r.Out;
  const std::string protocolo = Tag(r.Out, "nProt");
  EXPECT_FALSE(protocolo.empty());
  // Processed lots leave the buyer's file in the recipient folder.
  EXPECT_TRUE(std::filesystem::exists(FHome.File("dest/" + kChave + "-nfe.xml")));

  r = FHome.Run({"danfe", "exportar", FHome.File("dest/" + kChave + "-nfe.xml"), "--saida", FHome.File("danfe.pdf")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, FHome.File("danfe.pdf") + "\n");
  EXPECT_EQ(FHome.Read("danfe.pdf").rfind("%PDF-", 0), 0u);

  const std::time_t now = std::time(nullptr);
  char year[8];
  std::strftime(year, sizeof year, "%y", std::gmtime(&now));
  struct Case {
    std::vector<std::string> Args;
    std::string CStat;
  } cases[] = {
      {{"consultar", kChave}, "100"},
      {{"cancelar", kChave, protocolo, "Cancelamento por erro de digitacao"}, "101"},
      {{"inutilizar", "--ano", year, "--cnpj", "12345678000195", "--serie", "1", "--inicio", "10", "--fim", "12",
        "--justificativa", "Numeracao pulada por falha do sistema"},
       "102"},
      {{"cadastro", "12345678000195", "--tipo", "CNPJ", "--uf", "SP"}, "111"},
  };
  for (const Case& c : cases) {
    r = FHome.Run(c.Args);
    ASSERT_EQ(r.Status, 0) << c.Args[0] << ": " << r.Err;
    EXPECT_EQ(Tag(r.Out, "cStat"), c.CStat) << c.Args[0] << ": " << r.Out;
  }

  // The library's checks of the arguments, with the class of their exception.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"recibo", "123"}, {"cadastro", "123", "--tipo", "CNPJ", "--uf", "SP"},
        {"correcao", kChave, "1", "curto 123"}, {"distribuicao", "--nsu", "123a"}}) {
    r = FHome.Run(bad);
    EXPECT_EQ(r.Status, 1) << bad[0];
    EXPECT_TRUE(std::regex_search(r.Err, std::regex("^Ekel\\w*CheckParams: .*123"))) << r.Err;
  }
  // The distribution asks by one thing at a time.
  r = FHome.Run({"distribuicao", "--nsu", "1", "--chave", kChave});
  EXPECT_NE(r.Status, 0);
  EXPECT_NE(r.Err.find("excludes"), std::string::npos) << r.Err;
}

// A signed file as other programs write it (a byte-order mark, a declaration) is sent as its
// invoices; the logs of the lot are then found by names relative to the current directory.
TEST_F(ServiceCommandsTest, SignedFilesWithAPreambleAndLogsNamedFromTheCurrentDirectory) {
  const Ran signed_ = FHome.Run({"assinar", KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml"});
  ASSERT_EQ(signed_.Status, 0) << signed_.Err;
  FHome.Write("com-bom.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + signed_.Out);
  Ran r = FHome.Run({"enviar", FHome.File("com-bom.xml"), "--lote", "41"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Tag(r.Out, "cStat"), "103") << r.Out;
  r = FHome.Run({"recibo", Tag(r.Out, "nRec")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Tag(r.Out, "cStat"), "104") << r.Out;

  std::string envio, recibo;
  for (const auto& e : std::filesystem::directory_iterator(FHome.File("logs"))) {
    const std::string name = e.path().filename().string();
    if (name.find("-41-env-lot") != std::string::npos) envio = name;
    if (name.find("-pro-rec") != std::string::npos) recibo = name;
  }
  ASSERT_FALSE(envio.empty());
  ASSERT_FALSE(recibo.empty());
  r = FHome.Run({"destinatario", "gerar", kChave, "--envio", "logs/" + envio, "--recibo", "logs/" + recibo},
                {.Cwd = FHome.Path()});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("<nfeProc"), std::string::npos) << r.Out;
}

// A SOAP fault answering a command is a failure: exit 1 with the SOAP exception, and the
// command's answer is not logged.
TEST_F(ServiceCommandsTest, AFaultEndsEveryServiceCommandWithExitOne) {
  for (const std::string file : {"nfeServidoresHom.ini"}) {
    std::string text = FHome.Read(file);
    for (std::size_t at = 0; (at = text.find("/ws/", at)) != std::string::npos; at += 11)
      text.replace(at, 4, "/_fault/ws/");
    FHome.Write(file, text);
  }
  FHome.Write("dpec.xml", "<envDPEC/>");
  const std::vector<std::vector<std::string>> commands = {
      {"status"},
      {"consultar", kChave},
      {"recibo", "351000023700471"},
      {"cadastro", "12345678000195", "--tipo", "CNPJ", "--uf", "SP"},
      {"dpec", "consultar", "--chave", kChave},
  };
  for (const auto& c : commands) {
    const Ran r = FHome.Run(c);
    EXPECT_EQ(r.Status, 1) << c[0];
    EXPECT_EQ(r.Err.rfind("EkelSoapException: Falha SOAP (soap:Receiver/kel:Simulada): Falha simulada", 0), 0u)
        << c[0] << ": " << r.Err;
    EXPECT_EQ(r.Out, "") << c[0];
  }
  for (const auto& e : std::filesystem::directory_iterator(FHome.File("logs")))
    EXPECT_NE(e.path().filename().string().find("ped-sit-dpec"), std::string::npos) << e.path();
}

// The declaration of the fixture's invoice signed, registered, found by key and by its
// registration number, and the DANFE printed with the registration.
TEST_F(ServiceCommandsTest, ADpecDeclarationAndItsDanfe) {
  // The declaration names the fixture's invoice by kChave, which ties it to the query by key and
  // to the DANFE printed from that fixture.
  FHome.Write("dpec.xml",
              "<infDPEC Id=\"DPEC12345678000195\"><ideDec><cUF>35</cUF><tpAmb>2</tpAmb><verProc>1.0</verProc>"
              "<CNPJ>12345678000195</CNPJ><IE>123456789012</IE></ideDec><resNFe><chNFe>" + kChave +
              "</chNFe><CNPJ>11222333000181</CNPJ><UF>RJ</UF><vNF>100.00</vNF><vICMS>12.00</vICMS>"
              "<vST>0.00</vST></resNFe></infDPEC>");
  Ran r = FHome.Run({"dpec", "assinar", FHome.File("dpec.xml")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  FHome.Write("dpec-assinada.xml", r.Out);
  r = FHome.Run({"dpec", "enviar", "-"}, {.Stdin = FHome.File("dpec-assinada.xml")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Tag(r.Out, "cStat"), "124") << r.Out;
  // Both values come from the authority's answer and are passed on to the DANFE; the number also
  // serves as the second way to query.
  const std::string registro = Tag(r.Out, "nRegDPEC"), dataHora = Tag(r.Out, "dhRegDPEC");
  ASSERT_EQ(registro.size(), 15u) << r.Out;

  // Key and registration number must lead to the same answer, 125.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"dpec", "consultar", "--chave", kChave},
                                               {"dpec", "consultar", "--registro", registro}}) {
    r = FHome.Run(args);
    ASSERT_EQ(r.Status, 0) << args[2] << ": " << r.Err;
    EXPECT_EQ(Tag(r.Out, "cStat"), "125") << args[2] << ": " << r.Out;
  }
  r = FHome.Run({"dpec", "danfe", "exportar", KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml",
                 "--protocolo", registro, "--data-hora", dataHora, "--saida", FHome.File("dpec.pdf")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(FHome.Read("dpec.pdf").rfind("%PDF-", 0), 0u);

  // The first key lacks its first digit and so has 43. The empty --data-hora reaches the program
  // as a real empty argument. The last two give neither or both of --chave and --registro, where
  // exactly one is wanted.
  struct Case {
    std::vector<std::string> Args;
    std::string Starts;
  } cases[] = {
      {{"dpec", "consultar", "--chave", kChave.substr(1)}, "EkelNFeCheckParams: A Chave da Nota deve possuir 44 dígitos."},
      {{"dpec", "danfe", "imprimir", FHome.File("dpec.xml"), "--protocolo", registro, "--data-hora", ""},
       "EkelCheckParams: Data Hora do DPEC não foi informado"},
      {{"dpec", "consultar"}, "--chave"},
      {{"dpec", "consultar", "--chave", kChave, "--registro", registro}, "--chave"},
  };
  for (const Case& c : cases) {
    r = FHome.Run(c.Args);
    EXPECT_NE(r.Status, 0) << c.Args.back();
    // The expected text may stand anywhere in the error output, since for the option errors it is
    // only the name --chave.
    EXPECT_NE(r.Err.find(c.Starts), std::string::npos) << c.Args.back() << ": " << r.Err;
  }
}

// enviar --contingencia hands the library an empty lot: under manual 7.0 the NFC-e kept in
// offline contingency, and with none kept the library's error; a file and the flag together,
// or neither, are refused by the program.
TEST_F(ServiceCommandsTest, EnviarContingenciaSendsTheKeptNFCe) {
  FHome.Configure({{"NomeCertificado", Pki().Issuer.Subject},
                   {"VersaoManual", "7.0"},
                   {"DiretorioContingenciaNFCe", FHome.File("offline/")}});
  Ran r = FHome.Run({"enviar", "--contingencia", "--lote", "9"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("EkelNFeCheckParams: Nenhuma NFC-e da contingência off-line aguarda envio em " +
                       FHome.File("offline/")),
            std::string::npos)
      << r.Err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"enviar"}, {"enviar", "lote.xml", "--contingencia"}}) {
    r = FHome.Run(args);
    EXPECT_NE(r.Status, 0);
    EXPECT_NE(r.Err.find("Exactly 1 option from [arquivo,--contingencia]"), std::string::npos) << r.Err;
  }
}

}  // namespace
}  // namespace kel::test
