// kelnfe danfe: a PDF and PNG pages from an NF-e file, and its errors.
#include <gtest/gtest.h>

#include "danfe/DanfeTestSupport.h"
#include "platform/rtl/Files.h"
#include "support/TempDir.h"

namespace kel::danfe {
namespace {

int Kelnfe(const std::string& aArgs) {
  const int rc = std::system((std::string(KELNFE_PROGRAM) + " danfe " + aArgs + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(KelnfeDanfe, WritesThePdfAndOnePngPerSheet) {
  test::TempDir dir;
  dir.Write("nota.xml", test::AsProc(test::WithItems(test::NormalInf(), 60)));
  ASSERT_EQ(Kelnfe("'" + dir.File("nota.xml") + "' --saida '" + dir.File("nota.pdf") + "' --png '" + dir.Path() + "'"), 0);
  const int pages = test::PdfPages(dir.File("nota.pdf"));
  ASSERT_GE(pages, 2);
  const std::string key = test::KeyOf(test::NormalInf());
  EXPECT_TRUE(rtl::FileExists(dir.File(key + "-" + std::to_string(pages) + ".png")));
  EXPECT_FALSE(rtl::FileExists(dir.File(key + "-" + std::to_string(pages + 1) + ".png")));
  ASSERT_EQ(Kelnfe("'" + dir.File("nota.xml") + "' --paisagem --saida '" + dir.File("p.pdf") + "'"), 0);
  EXPECT_NE(test::Output(std::string(PDFINFO) + " '" + dir.File("p.pdf") + "'").find("841.89 x 595.276"),
            std::string::npos);
}

TEST(KelnfeDanfe, FailuresEndWithAnErrorStatus) {
  test::TempDir dir;
  dir.Write("nota.xml", test::AsProc(test::NormalInf()));
  dir.Write("ruim.xml", "<NFe>");
  EXPECT_NE(Kelnfe("'" + dir.File("nota.xml") + "'"), 0);  // neither --saida nor --png
  EXPECT_NE(Kelnfe("'" + dir.File("ruim.xml") + "' --saida '" + dir.File("r.pdf") + "'"), 0);
  EXPECT_NE(Kelnfe("'" + dir.File("falta.xml") + "' --saida '" + dir.File("f.pdf") + "'"), 0);
  EXPECT_NE(Kelnfe("'" + dir.File("nota.xml") + "' --saida '" + dir.File("sem/pasta.pdf") + "'"), 0);
  // A broken model is replaced by the built-in one: the DANFE is still written.
  dir.Write("m.rtm", "[Fontes]\nTamanhoValor=0\n");
  EXPECT_EQ(Kelnfe("'" + dir.File("nota.xml") + "' --modelo '" + dir.File("m.rtm") + "' --saida '" + dir.File("m.pdf") + "'"), 0);
  EXPECT_TRUE(rtl::FileExists(dir.File("m.pdf")));
}

}  // namespace
}  // namespace kel::danfe
