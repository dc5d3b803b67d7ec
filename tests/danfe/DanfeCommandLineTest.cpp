// kelnfe danfe exportar: the PDF of an NF-e file through the library and the shipped driver,
// and its errors.
#include <gtest/gtest.h>

#include <filesystem>

#include "danfe/DanfeTestSupport.h"
#include "platform/rtl/Files.h"
#include "support/TempDir.h"

namespace kel::danfe {
namespace {

// A program directory of the test's own: the built driver and templates, a configuration.
class KelnfeDanfe : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"DanfeKelDriver.so", "Templates"})
      std::filesystem::create_symlink(std::string(KELNFE_DRIVER_DIR) + "/" + name, FHome.File(name));
    FHome.Write("nfeConfig.ini", "[NFE]\r\nCNPJ=12345678000195\r\nUF=SP\r\nVersaoManual=4.0\r\n");
  }
  int Kelnfe(const std::string& aArgs) const {
    const int rc = std::system(("KELNFE_HOME='" + FHome.Path() + "' " + std::string(KELNFE_PROGRAM) +
                                " danfe exportar " + aArgs + " >/dev/null 2>&1")
                                   .c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  test::TempDir FHome, FDir;
};

TEST_F(KelnfeDanfe, WritesThePdf) {
  FDir.Write("nota.xml", test::AsProc(test::WithItems(test::NormalInf(), 60)));
  ASSERT_EQ(Kelnfe("'" + FDir.File("nota.xml") + "' --saida '" + FDir.File("nota.pdf") + "'"), 0);
  EXPECT_GE(test::PdfPages(FDir.File("nota.pdf")), 2);
}

// A consumer's note through the component: the program directory's roll model, or the one the
// call names.
TEST_F(KelnfeDanfe, AConsumersNoteGoesOnTheInstalledRollModel) {
  FDir.Write("nfce.xml", test::ReadSourceFile("tests/danfe/fixtures/nfce-4.00.xml"));
  ASSERT_EQ(Kelnfe("'" + FDir.File("nfce.xml") + "' --saida '" + FDir.File("80.pdf") + "'"), 0);
  EXPECT_NEAR(test::PageSize(FDir.File("80.pdf")).first, 80, 0.1);
  ASSERT_EQ(Kelnfe("'" + FDir.File("nfce.xml") + "' --modelo '" + FHome.File("Templates/vm70/Danfe/nfce58.rtm") +
                   "' --saida '" + FDir.File("58.pdf") + "'"),
            0);
  EXPECT_NEAR(test::PageSize(FDir.File("58.pdf")).first, 58, 0.1);
}

TEST_F(KelnfeDanfe, FailuresEndWithAnErrorStatus) {
  FDir.Write("nota.xml", test::AsProc(test::NormalInf()));
  FDir.Write("ruim.xml", "<NFe>");
  EXPECT_NE(Kelnfe("'" + FDir.File("nota.xml") + "'"), 0);  // no --saida
  EXPECT_NE(Kelnfe("'" + FDir.File("ruim.xml") + "' --saida '" + FDir.File("r.pdf") + "'"), 0);
  EXPECT_NE(Kelnfe("'" + FDir.File("falta.xml") + "' --saida '" + FDir.File("f.pdf") + "'"), 0);
  EXPECT_NE(Kelnfe("'" + FDir.File("nota.xml") + "' --saida '" + FDir.File("sem/pasta.pdf") + "'"), 0);
  // A broken model is replaced by the built-in one: the DANFE is still written.
  FDir.Write("m.rtm", "[Fontes]\nTamanhoValor=0\n");
  EXPECT_EQ(Kelnfe("'" + FDir.File("nota.xml") + "' --modelo '" + FDir.File("m.rtm") + "' --saida '" + FDir.File("m.pdf") + "'"), 0);
  EXPECT_TRUE(rtl::FileExists(FDir.File("m.pdf")));
}

}  // namespace
}  // namespace kel::danfe
