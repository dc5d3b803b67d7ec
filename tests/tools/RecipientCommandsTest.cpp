// kelnfe destinatario as its user runs it: a buyer's file built from logs, files mailed to the
// SMTP test server, a received file checked.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "recipient/RecipientFixtures.h"
#include "support/SmtpTestServer.h"
#include "support/TempDir.h"
#include "support/TextEdit.h"

namespace kel {
namespace {

using test::Chave;
using test::Digest;

struct Outcome {
  int Status;
  std::string Out, Err;
};

class RecipientCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* built = std::getenv("KELNFE_HOME");
    ASSERT_NE(built, nullptr);
    const std::string bin = std::string(built) + "/";
    std::filesystem::create_directories(FHome.Path() + "logs");
    std::filesystem::create_directories(FHome.Path() + "dest");
    FHome.Write("nfeConfig.ini",
                "[NFE]\r\nUF=SP\r\nVersaoManual=4.0\r\nDiretorioTemplates=" + bin +
                    "Templates/\r\nDiretorioEsquemas=" + bin + "Esquemas/\r\nDiretorioLog=" +
                    FHome.Path() + "logs/\r\nDiretorioXmlDestinatario=" + FHome.Path() +
                    "dest/\r\n[MAIL]\r\nServidor=127.0.0.1\r\nPorta=" + std::to_string(FSmtp.Port()) +
                    "\r\nEmailRemetente=nfe@emitente.com.br\r\nEmailDestinatario=comprador@cliente.com.br\r\n"
                    "Senha=segredo-do-smtp\r\n");
  }
  Outcome Run(const std::string& aArgs) const {
    const std::string command = "KELNFE_HOME='" + FHome.Path() + "' '" KELNFE_PROGRAM "' " + aArgs +
                                " --config '" + FHome.File("nfeConfig.ini") + "' >'" +
                                FHome.File("out.txt") + "' 2>'" + FHome.File("err.txt") + "'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::ReadAll(FHome.File("out.txt")),
            test::ReadAll(FHome.File("err.txt"))};
  }

  test::SmtpTestServer FSmtp;
  test::TempDir FHome;
};

TEST_F(RecipientCommandsTest, GerarEnviarValidar) {
  FHome.Write("logs/lote-env-lot.xml", test::LogLote({test::NFeAssinada(Chave(1), Digest(1))}));
  FHome.Write("logs/rec.xml", test::LogRecibo({{Chave(1), "100", Digest(1)}}));
  Outcome r = Run("destinatario gerar " + Chave(1) + " --lote lote-env-lot.xml --consulta rec.xml --salvar '" +
                  FHome.File("nota-nfe.xml") + "'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(test::SchemaErrors("procNFe_v2.00.xsd", FHome.Read("nota-nfe.xml")), "");

  FHome.Write("danfe.pdf", "%PDF-1.4 danfe");
  r = Run("destinatario enviar --xml '" + FHome.File("nota-nfe.xml") + "' --pdf '" + FHome.File("danfe.pdf") + "'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  ASSERT_EQ(FSmtp.Messages().size(), 1u);
  EXPECT_EQ(FSmtp.Read(1, "nota-nfe.xml"), FHome.Read("nota-nfe.xml"));

  r = Run("destinatario enviar --xml '" + FHome.File("falta.xml") + "'");
  EXPECT_NE(r.Status, 0);
  EXPECT_NE(r.Err.find("XML da NFe não foi encontrado"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("segredo-do-smtp"), std::string::npos);

  // The placeholder signature of the fixture does not verify: one failure, exit 1.
  r = Run("destinatario validar '" + FHome.File("nota-nfe.xml") + "'");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
}

}  // namespace
}  // namespace kel
