// Report models: the shipped ones, broken ones that give way to the built-in model with a
// warning, and what a model changes on the page.
#include <gtest/gtest.h>

#include "DanfeDriver.h"
#include "DanfeModel.h"
#include "DanfeRenderer.h"
#include "danfe/DanfeTestSupport.h"
#include "support/TempDir.h"

namespace kel::danfe {
namespace {

// Loads report models with CarregarModelo and compares them, as the text TextoModelo gives, with
// ModeloInterno for the same orientation. A refused file shows in two places: Arquivo comes back
// empty and aviso holds the reason. The later tests hand model paths to DanfeDriver and
// DanfeRenderer, where such messages are gathered in Avisos, and one reads the PDF back to see
// what the model changed.
TEST(DanfeModel, ShippedModelsAreTheBuiltInOnes) {
  for (const char* v : {"vm40", "vm30", "vm70"})
    for (bool paisagem : {false, true}) {
      const std::string file = std::string(KELNFE_SOURCE_DIR) + "/resources/Templates/" + v +
                               "/Danfe/" + (paisagem ? "paisagem.rtm" : "retrato.rtm");
      std::string aviso;
      const DanfeModel m = CarregarModelo(file, paisagem, aviso);
      EXPECT_EQ(aviso, "") << file;
      EXPECT_EQ(m.Arquivo, file);
      EXPECT_EQ(TextoModelo(m), TextoModelo(ModeloInterno(paisagem))) << file;
    }
}

TEST(DanfeModel, BrokenModelsGiveWayToTheBuiltInOneSayingWhy) {
  test::TempDir dir;
  // Text is a whole model file with one mistake, and Why is a fragment the warning must contain,
  // so a model refused for another reason fails the test.
  const struct {
    const char* Text;
    const char* Why;
  } cases[] = {
      {"[Pagina]\nMargemEsquerda=-5\n", "Pagina/MargemEsquerda"},
      {"[Fontes]\nTamanhoValor=0\n", "Fontes/TamanhoValor"},
      {"[Blocos]\nAlturaCampo=abc\n", "Blocos/AlturaCampo"},
      {"[Colunas]\nCodigo=0\n", "Colunas/Codigo"},
      {"[Colunas]\nNCM=1\n", "Colunas/NCM"},
      {"[Colunas]\nCodigo=100\nQuantidade=100\n", "descrição"},
      {"[Pagina]\nAltura=150\n[Blocos]\nAlturaDadosAdicionais=100\n", "primeira folha"},
      {"[Fontes]\nFonte=\n", "Fontes/Fonte"},
      {"[Pagina]\nLargura=210\nLargura=297\n", "Largura"},
  };
  int i = 0;
  for (const auto& c : cases) {
    // The counter goes up here and is reused as it stands on the next line, so both lines name the
    // same file.
    const std::string file = dir.File("m" + std::to_string(++i) + ".rtm");
    dir.Write("m" + std::to_string(i) + ".rtm", c.Text);
    std::string aviso;
    const DanfeModel m = CarregarModelo(file, false, aviso);
    EXPECT_EQ(m.Arquivo, "") << c.Text;
    EXPECT_EQ(TextoModelo(m), TextoModelo(ModeloInterno(false))) << c.Text;
    EXPECT_NE(aviso.find(file), std::string::npos) << aviso;
    EXPECT_NE(aviso.find(c.Why), std::string::npos) << aviso;
    EXPECT_NE(aviso.find("modelo interno"), std::string::npos) << aviso;
  }
  std::string aviso;
  CarregarModelo(dir.File("missing.rtm"), true, aviso);
  EXPECT_NE(aviso.find("não encontrado"), std::string::npos) << aviso;
  // aviso still holds the message of the missing file, so an empty string afterwards shows that
  // the call clears it and that no path at all is not an error.
  CarregarModelo("", true, aviso);
  EXPECT_EQ(aviso, "");
}

TEST(DanfeModel, AModelHidesColumnsAndAMissingFontIsReplaced) {
  test::TempDir dir;
  // A width of 0 hides these columns without a warning, whereas Codigo=0 in the cases above has
  // the whole model refused.
  dir.Write("m.rtm",
            "[Fontes]\nFonte=No Such Font Family\n[Colunas]\nBaseICMS=0\nValorICMS=0\nValorIPI=0\n"
            "AliqICMS=0\nAliqIPI=0\n");
  DanfeParams p;
  p.ModeloRetrato = dir.File("m.rtm");
  p.SalvarComo = dir.File("d.pdf");
  DanfeDriver d(p);
  d.Exportar(test::AsProc(test::NormalInf()));
  // The font is the one thing reported. The assertion is fatal because the next line reads element
  // 0.
  ASSERT_EQ(d.Avisos().size(), 1u);
  EXPECT_NE(d.Avisos()[0].find("No Such Font Family"), std::string::npos) << d.Avisos()[0];
  const std::string t = test::PdfText(p.SalvarComo);
  EXPECT_NE(t.find("DESCRIÇÃO DO PRODUTO / SERVIÇO"), std::string::npos);
  EXPECT_NE(t.find("NCM/SH"), std::string::npos);
  EXPECT_EQ(t.find("VALOR IPI"), std::string::npos);
  EXPECT_EQ(t.find("ALÍQ."), std::string::npos);
  EXPECT_NE(test::Output(std::string(PDFFONTS) + " '" + p.SalvarComo + "'").find("LiberationSans"),
            std::string::npos);
}

TEST(DanfeModel, WindowsNamesOfModelsAreFoundWhateverTheirLetterCase) {
  // The component's default is "Templates\Vm40\Danfe\retrato.rtm" under the program folder,
  // while the folder on disk is "vm40".
  test::ProgramDirScope scope(std::string(KELNFE_SOURCE_DIR) + "/resources/");
  DanfeParams p;
  p.ModeloRetrato = "Templates\\Vm40\\Danfe\\RETRATO.rtm";
  p.ModeloPaisagem = "\\Templates\\vm40\\Danfe\\paisagem.rtm";
  DanfeRenderer r(p);
  // The message after << is evaluated only when the check fails, so element 0 is not read from an
  // empty list.
  EXPECT_TRUE(r.Avisos().empty()) << r.Avisos()[0];
  EXPECT_NE(r.Modelo(false).Arquivo, "");
  EXPECT_NE(r.Modelo(true).Arquivo, "");
}

}  // namespace
}  // namespace kel::danfe
