#include "conversion/kelNFeConverter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "conversion/kelNFeConvTXTDataSet.h"
#include "data/NFeNotes.h"
#include "foundation/kelException.h"
#include "support/TempDir.h"

namespace kel {

namespace {

using V = TVersaoEsquema;
using L = TLayoutConvKind;

std::string FixtureText(const std::string& aName) {
  std::ifstream in(KELNFE_SOURCE_DIR "/tests/support/fixtures/" + aName, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const char kKm4Note[] =
    "INCLUIR\nversao_A02=2.00\ncUF_B02=35\ncNF_B03=1234\nnatOp_B04=VENDA\nindPag_B05=1\nmod_B06=55\n"
    "serie_B07=1\nnNF_B08=%s\ndEmi_B09=2011-04-15\ntpNF_B11=1\ncMunFG_B12=3550308\ntpImp_B21=1\n"
    "tpEmis_B22=1\ntpAmb_B24=2\nfinNFe_B25=1\nprocEmi_B26=0\nverProc_B27=kel\nCNPJ_C02=12345678000195\n"
    "xNome_C03=EMPRESA\nINCLUIRITEM\nnItem_H02=1\nxProd_I04=A=B\nSALVARITEM\nSALVAR\n";

std::string Km4Note(const char* aNumber) {
  std::string s = kKm4Note;
  return s.replace(s.find("%s"), 2, aNumber);
}

class Converter : public ::testing::Test {
 protected:
  void SetUp() override { FConverter.SetDiretorioTemplates(KELNFE_SOURCE_DIR "/resources/Templates/vm40"); }
  test::TempDir FDir;
  test::ProgramDirScope FScope{FDir.Path()};
  TkelNFeConverter FConverter;
};

// The same note in both layouts is the same infNFe, and an NF-e of the 2.00 schema.
TEST_F(Converter, KM4AndTxtOfTheSameNoteGiveTheSameInfNFe) {
  const std::string txt = FConverter.ConvertToXml(FixtureText("txt_rich_2.00.txt"), "2.00", L::lkTXTRec, V::pl_006j);
  EXPECT_EQ(FConverter.ErrorList().Count(), 0);
  const std::string km4 =
      FConverter.ConvertToXml(FixtureText("km4_rich.txt"), "2.00", L::lkTXTDataSet, V::pl_006j);
  EXPECT_EQ(km4, txt);
  EXPECT_NE(km4.find("<cana>"), std::string::npos);
}

TEST_F(Converter, FileNameAndTextGiveTheSameLotForBothReaders) {
  FDir.Write("rich.txt", FixtureText("txt_rich_2.00.txt"));
  FDir.Write("rich.km4", FixtureText("km4_rich.txt"));
  EXPECT_EQ(FConverter.ConvertToXml(FDir.File("rich.txt"), "2.00", L::lkTXTRec, V::pl_006j),
            FConverter.ConvertToXml(FixtureText("txt_rich_2.00.txt"), "2.00", L::lkTXTRec, V::pl_006j));
  EXPECT_EQ(FConverter.ConvertToXml(FDir.File("rich.km4"), "2.00", L::lkTXTDataSet, V::pl_006j),
            FConverter.ConvertToXml(FixtureText("km4_rich.txt"), "2.00", L::lkTXTDataSet, V::pl_006j));
  // A file whose text names another file is converted as text: its content is no file name.
  FDir.Write("pointer.txt", FDir.File("rich.txt"));
  EXPECT_THROW(FConverter.ConvertToXml(FDir.File("pointer.txt"), "2.00", L::lkTXTRec, V::pl_006j),
               EkelNFeDataSetException);
}

TEST_F(Converter, MissingTemplateAndUnknownLayout) {
  FConverter.SetDiretorioTemplates(FDir.Path() + "semConversor");
  EXPECT_EQ(FConverter.DiretorioTemplates(), FDir.Path() + "semConversor/");
  for (L layout : {L::lkTXTRec, L::lkTXTDataSet}) {
    try {
      FConverter.ConvertToXml(Km4Note("1"), "2.00", layout, V::pl_006j);
      FAIL();
    } catch (const EkelTemplateNotFoundException& e) {
      EXPECT_EQ(e.Message(), "Arquivo de template do conversor não encontrado: " + FDir.Path() +
                                 "semConversor/Conversor/NFeDataSets.xml");
    }
  }
  for (L layout : {L::lkTXTDic, static_cast<L>(7)}) {
    try {
      FConverter.ConvertToXml(Km4Note("1"), "2.00", layout, V::pl_006j);
      FAIL();
    } catch (const EkelNFEConvertDateException& e) {
      EXPECT_EQ(e.Message(), "Layout de Conversão Inválido.");
    }
  }
}

// A TXT conversion that lost values says so in the exception log too.
TEST_F(Converter, LostValuesReachTheExceptionLog) {
  std::string txt = FixtureText("txt_real_2.00.txt") + "Z04|CAMPO|TEXTO|naoMapeado|\n";
  EXPECT_NE(FConverter.ConvertToXml(txt, "2.00", L::lkTXTRec, V::pl_006j).find("<infNFe"), std::string::npos);
  ASSERT_EQ(FConverter.ErrorList().Count(), 1);
  EXPECT_NE(FDir.Read("nfe_exception.log").find("1 valor(es) do TXT"), std::string::npos);
}

// A detail record outside its item whose value is outside its list: the refused post while
// the lot's tables are torn down used to end the process. It is a clear failure naming the
// field and the value, and the converter converts the next lot.
TEST_F(Converter, DetailOutsideItsItemWithARefusedValueFailsClearly) {
  std::ifstream in(KELNFE_SOURCE_DIR "/resources/Exemplos/lote-tres-notas.txt", std::ios::binary);
  std::stringstream example;
  example << in.rdbuf();
  ASSERT_FALSE(example.str().empty());
  const struct {
    std::string Lot;
    L Layout;
    const char* Value;
  } cases[] = {
      {"A\nI18||||9\n", L::lkTXTRec, "9"},
      {example.str() + "I18||||XX|\n", L::lkTXTRec, "XX"},
      {"INCLUIR\nINCLUIRPARTE=DI\nUFDesemb_I22=XX\nSALVAR\n", L::lkTXTDataSet, "XX"},
  };
  for (const auto& c : cases) {
    try {
      FConverter.ConvertToXml(c.Lot, "2.00", c.Layout, V::pl_006j);
      ADD_FAILURE() << "converted: " << c.Lot.substr(0, 40);
    } catch (const EkelDataSetException& e) {
      EXPECT_NE(e.Message().find(std::string("Conteúdo ") + c.Value + " é inválido para o campo UFDesemb_I22"),
                std::string::npos)
          << e.Message();
    }
    EXPECT_NE(FConverter.ConvertToXml(FixtureText("txt_real_2.00.txt"), "2.00", L::lkTXTRec, V::pl_006j)
                  .find("<infNFe"),
              std::string::npos);
  }
}

class Km4 : public Converter {
 protected:
  std::string Convert(const std::string& aText) {
    TkelNFeConvTXTDataSet reader;
    reader.SetVersaoEsquema(V::pl_006j);
    reader.SetXMLDicionario(test::NFeTemplateFile());
    reader.SetTXT(aText);
    return reader.Converter();
  }
  void ExpectError(const std::string& aText, const std::string& aMessage) {
    try {
      Convert(aText);
      FAIL() << "converted";
    } catch (const EkelException& e) {
      EXPECT_EQ(e.Message().substr(0, aMessage.size()), aMessage);
    }
  }
};

TEST_F(Km4, CommandsAndAssignmentsMakeALot) {
  const std::string lot = Convert(Km4Note("1") + "\n" + Km4Note("2"));
  const auto first = lot.find("</infNFe>\r\n<infNFe ");  // two notes, each with CR LF
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(lot.find("</infNFe>", first + 1), lot.size() - 11);
  EXPECT_EQ(lot.substr(lot.size() - 11), "</infNFe>\r\n");
  EXPECT_NE(lot.find("<xProd>A=B</xProd>"), std::string::npos);  // the value keeps its "="
  EXPECT_NE(lot.find("<nNF>2</nNF>"), std::string::npos);
}

TEST_F(Km4, ErrorsNameTheLine) {
  const std::string note = Km4Note("1");
  ExpectError(note.substr(0, note.find("SALVAR\n", note.find("SALVARITEM") + 10)), "NFe não foi Salva.");
  ExpectError("incluir\n" + note, "Não foi possível converter a Linha: [0] incluir\rErro: Campo  não encontrado");
  ExpectError("INCLUIR\nsemIgual\n", "Não foi possível converter a Linha: [1] semIgual\rErro: Campo  não encontrado");
  ExpectError("INCLUIR\nnaoExiste_Z99=1\n",
              "Não foi possível converter a Linha: [1] naoExiste_Z99=1\rErro: Campo naoExiste_Z99 não encontrado");
  ExpectError("INCLUIR\nINCLUIRITEM\nINCLUIRITEM\n", "Item não salvo");
  ExpectError("", "Conteúdo a ser convertido é inválido.");
  // A command outside a note would fill records the next INCLUIR clears, or save a note twice.
  ExpectError("INCLUIRITEM\nnItem_H02=1\n" + note, "O comando INCLUIRITEM da linha 0 está fora de uma NF-e");
  ExpectError(note + "SALVAR\n", "O comando SALVAR da linha");
}

}  // namespace

}  // namespace kel
