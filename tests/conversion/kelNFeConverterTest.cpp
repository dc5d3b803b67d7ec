#include "conversion/kelNFeConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The %s is not for printf: Km4Note puts the note's number there. The product A=B has a second
// equals sign to show that only the first one separates name and value.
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
  // Points at the templates of the source tree, while FScope keeps the program directory, and so
  // the log, in the temporary one.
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
  // Equality alone would also hold if both readers left this group out.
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
  // The setter adds the final slash, which the path in the expected message relies on.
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
  // One declared layout and one value outside the declared ones get the same refusal. The
  // templates directory is still the missing one, so this also shows that the layout is judged
  // before the template is looked for.
  for (L layout : {L::lkTXTDic, static_cast<L>(7)}) {
    try {
      FConverter.ConvertToXml(Km4Note("1"), "2.00", layout, V::pl_006j);
      FAIL();
    } catch (const EkelNFEConvertDateException& e) {
      EXPECT_EQ(e.Message(), "Layout de Conversão Inválido.");
    }
  }
}

// Every entry of a conversion that lost values reaches the exception log, in either layout,
// also when the conversion then fails.
TEST_F(Converter, EveryLostValueReachesTheExceptionLog) {
  const std::string txt = FixtureText("txt_real_2.00.txt") + "Z04|CAMPO|TEXTO|naoMapeado|\nZZ9|x|\n";
  EXPECT_NE(FConverter.ConvertToXml(txt, "2.00", L::lkTXTRec, V::pl_006j).find("<infNFe"), std::string::npos);
  ASSERT_EQ(FConverter.ErrorList().Count(), 2);
  EXPECT_EQ(FConverter.ErrorLines(), (std::vector<int>{31, 32}));
  std::string log = FDir.Read("nfe_exception.log");
  EXPECT_NE(log.find("2 valor(es) do TXT"), std::string::npos) << log;
  for (int i = 0; i < 2; ++i)
    EXPECT_NE(log.find("TkelNFeConverter: " + FConverter.ErrorList()[i] + "\r\n"), std::string::npos) << log;

  const std::string km4 = Km4Note("1").replace(Km4Note("1").find("xNome_C03=EMPRESA"), 17,
                                                "xNome_C03=" + std::string(70, 'E'));
  EXPECT_NE(FConverter.ConvertToXml(km4, "2.00", L::lkTXTDataSet, V::pl_006j).find("<infNFe"), std::string::npos);
  ASSERT_EQ(FConverter.ErrorList().Count(), 1);
  EXPECT_EQ(FConverter.ErrorList()[0],
            "EXCEPTION, EkelDataSetException, O conteúdo do campo xNome_C03 tem 70 caracteres e foi cortado em 60.");
  EXPECT_EQ(FConverter.ErrorLines(), std::vector<int>{20});
  EXPECT_NE(FDir.Read("nfe_exception.log").find(FConverter.ErrorList()[0]), std::string::npos);

  // The note then fails: the entry made before the failure is kept and logged.
  EXPECT_THROW(FConverter.ConvertToXml(FixtureText("txt_real_2.00.txt") + "ZZ9|x|\nX|7|\n", "2.00", L::lkTXTRec,
                                       V::pl_006j),
               EkelException);
  ASSERT_EQ(FConverter.ErrorList().Count(), 2);
  log = FDir.Read("nfe_exception.log");
  for (int i = 0; i < 2; ++i) EXPECT_NE(log.find(FConverter.ErrorList()[i]), std::string::npos) << log;
  EXPECT_NE(FConverter.ErrorList()[1].find("Conteúdo 7 é inválido para o campo modFrete_X02"), std::string::npos);
}

// The lots that once ended the process (a detail record outside its item, with a value outside
// its list): the detail is an entry of the list, and the lot gives its notes or a clear
// failure; the converter converts the next lot.
TEST_F(Converter, DetailOutsideItsItemIsAnEntryAndTheLotEndsCleanly) {
  std::ifstream in(KELNFE_SOURCE_DIR "/resources/Exemplos/lote-tres-notas.txt", std::ios::binary);
  std::stringstream example;
  example << in.rdbuf();
  ASSERT_FALSE(example.str().empty());
  const struct {
    std::string Lot;
    L Layout;
    int Notes;            // 0: the conversion fails
    const char* Message;  // of the entry, or of the failure
  } cases[] = {
      // A note without B cannot be written.
      {"A\nI18||||9\n", L::lkTXTRec, 0, "O registro I18 está fora de um item"},
      {example.str() + "I18||||XX|\n", L::lkTXTRec, 3, "O registro I18 está fora de um item"},
      {"INCLUIR\nINCLUIRPARTE=DI\nUFDesemb_I22=XX\nSALVAR\n", L::lkTXTDataSet, 0,
       "O comando INCLUIRPARTE=DI da linha 1 está fora de um item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lot.substr(0, 40));
    try {
      const std::string lot = FConverter.ConvertToXml(c.Lot, "2.00", c.Layout, V::pl_006j);
      EXPECT_EQ(static_cast<int>(std::count(lot.begin(), lot.end(), '\n')), c.Notes);
      ASSERT_GE(FConverter.ErrorList().Count(), 1);
      EXPECT_NE(FConverter.ErrorList()[0].find(c.Message), std::string::npos) << FConverter.ErrorList()[0];
    } catch (const EkelException& e) {
      EXPECT_EQ(c.Notes, 0) << e.Message();
      const std::string said = c.Layout == L::lkTXTRec ? FConverter.ErrorList().Text() : e.Message();
      EXPECT_NE(said.find(c.Message), std::string::npos) << said;
    }
    EXPECT_NE(FConverter.ConvertToXml(FixtureText("txt_real_2.00.txt"), "2.00", L::lkTXTRec, V::pl_006j)
                  .find("<infNFe"),
              std::string::npos);
  }
}

class Km4 : public Converter {
 protected:
  // Each call makes a new reader, so no state passes from one text to the next within a test.
  std::string Convert(const std::string& aText) {
    TkelNFeConvTXTDataSet reader;
    reader.SetVersaoEsquema(V::pl_006j);
    reader.SetXMLDicionario(test::NFeTemplateFile());
    reader.SetTXT(aText);
    return reader.Converter();
  }
  // Only the start of the message is compared, as long as aMessage is, so an expected text may
  // stop before a line number. A FAIL here leaves just this helper, and the test goes on with its
  // next text.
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
  // The next closing tag after the first note is also the last of the lot, so there are exactly
  // two notes.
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
  // A part of an item outside one, or an addition before its declaration, would be written
  // nowhere; a value outside its list is refused at its line.
  ExpectError("INCLUIR\nINCLUIRPARTE=K\n", "O comando INCLUIRPARTE=K da linha 1 está fora de um item");
  ExpectError("INCLUIR\nINCLUIRITEM\nINCLUIRPARTE=ADI\n",
              "O comando INCLUIRPARTE=ADI da linha 2 veio antes da parte DI a que pertence.");
  ExpectError("INCLUIR\nmod_B06=56\n", "Não foi possível converter a Linha: [1] mod_B06=56\rErro: Conteúdo 56 é "
                                       "inválido para o campo mod_B06");
}

// What the KM4 reader converts but cannot keep as given is in its list: a value cut to its
// field's size, a note without items.
TEST_F(Km4, CutValuesAndNotesWithoutItemsAreListed) {
  TkelNFeConvTXTDataSet reader;
  reader.SetVersaoEsquema(V::pl_006j);
  reader.SetXMLDicionario(test::NFeTemplateFile());
  std::string note = Km4Note("1");
  note.replace(note.find("xNome_C03=EMPRESA"), 17, "xNome_C03=" + std::string(59, 'E') + "ÉÉ");
  std::string semItem = Km4Note("2");
  semItem.erase(semItem.find("INCLUIRITEM"), semItem.find("SALVAR\n") - semItem.find("INCLUIRITEM"));
  reader.SetConteudo(note + semItem);
  const std::string lot = reader.Converter();
  EXPECT_NE(lot.find("<xNome>" + std::string(59, 'E') + "E</xNome>"), std::string::npos) << lot;
  ASSERT_EQ(reader.ErrorList().Count(), 2) << reader.ErrorList().Text();
  EXPECT_EQ(reader.ErrorList()[0],
            "EXCEPTION, EkelDataSetException, O conteúdo do campo xNome_C03 tem 61 caracteres e foi cortado em 60.");
  EXPECT_NE(reader.ErrorList()[1].find("A NF-e 2 do lote não tem item: falta o comando INCLUIRITEM"), std::string::npos);
  EXPECT_EQ(reader.ErrorLines(), (std::vector<int>{20, 26}));
  // The same reader's next text starts a list of its own.
  reader.SetConteudo(Km4Note("3"));
  reader.Converter();
  EXPECT_EQ(reader.ErrorList().Count(), 0);
}

}  // namespace

}  // namespace kel
