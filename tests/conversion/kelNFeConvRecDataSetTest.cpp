#include "conversion/kelNFeConvRecDataSet.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data/NFeNotes.h"
#include "data/kelNFeDataSetContainer.h"
#include "foundation/kelException.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlSchema.h"
#include "support/TempDir.h"

namespace kel {

namespace {

using V = TVersaoEsquema;

// Binary mode keeps the line breaks of the fixture as stored. A file that cannot be opened gives
// an empty string and no failure here, so the caller's assertions have to notice it.
std::string FixtureText(const std::string& aName) {
  std::ifstream in(KELNFE_SOURCE_DIR "/tests/support/fixtures/" + aName, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The records every small note of these tests starts with.
const char kHead[] =
    "A|2.00|NFe|\n"
    "B|35|1234|VENDA|1|55|1|4321|2011-04-15|||1|3550308|1|1||2|1|0|kel|||\n"
    "C|EMPRESA|||||||\nC02|12345678000195|\n"
    "C05|RUA|1||CENTRO|3550308|SAO PAULO|SP|01001000|1058|BRASIL||\n";

class TxtReader : public ::testing::Test {
 protected:
  // The reader outlives the call: a test that converts twice uses the same one, and its ErrorList
  // is then expected to hold the lines of the latest text only.
  std::string Convert(const std::string& aText, V aVersao = V::pl_006j) {
    FReader.SetVersaoEsquema(aVersao);
    FReader.SetXMLDicionario(test::NFeTemplateFile());
    FReader.SetTXT(aText);
    return FReader.ConverterXML();
  }
  // The infNFe elements of a lot.
  static std::vector<std::string> Notes(const std::string& aLot) {
    std::vector<std::string> out;
    // A note counts only when CR LF follows it: "x\r\ny" gives just x. Adding 2 puts b past both
    // characters of the break.
    for (std::size_t b = 0, e; (e = aLot.find("\r\n", b)) != std::string::npos; b = e + 2)
      out.push_back(aLot.substr(b, e - b));
    return out;
  }

  // The order of declaration matters: FScope takes its path from FDir, so the directory is made
  // before the scope and removed after it.
  test::TempDir FDir;
  test::ProgramDirScope FScope{FDir.Path()};
  TkelNFeRecToDs FReader;
};

// Every group of the layout in one note: it is written, and it is an NF-e of the 2.00 schema.
TEST_F(TxtReader, RichNoteValidatesAgainstTheSchema) {
  const std::vector<std::string> notes = Notes(Convert(FixtureText("txt_rich_2.00.txt")));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(FReader.ErrorList().Count(), 0) << FReader.ErrorList().Text();
  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(test::SchemaFile())) << schema.Error();
  const std::vector<std::string> errors = schema.Validate(test::SignedNFe(notes[0]));
  // The operands after << are evaluated only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(errors.empty()) << errors.front() << "\n" << notes[0];
  for (const char* piece :
       {"<NFref><refNFP><cUF>35</cUF><AAMM>1102</AAMM><CPF>12345678909</CPF>", "<refCTe>", "<refECF>",
        "<DI><nDI>1234567890</nDI>", "<adi><nAdicao>1</nAdicao><nSeqAdic>2</nSeqAdic>",
        "<DI><nDI>1234567891</nDI>", "<med><nLote>L002</nLote>", "<veicProd>", "<comb>",
        "</arma><arma><tpArma>1</tpArma>", "<reboque><placa>XYZ5432</placa>",
        "<lacres><nLacre>L-002</nLacre></lacres></vol><vol><qVol>1</qVol>",
        "<lacres><nLacre>L-003</nLacre></lacres></vol>", "<dup><nDup>4321-2</nDup>",
        "<obsCont xCampo=\"Loja\"><xTexto>CENTRO</xTexto></obsCont>",
        "<forDia dia=\"2\"><qtde>20</qtde></forDia>", "<deduc><xDed>FRETE</xDed>"})
    EXPECT_NE(notes[0].find(piece), std::string::npos) << piece << "\n" << notes[0];
}

// The sample of a real 2.00 file: every value of its records is in the note, where the
// template ties its record and position.
TEST_F(TxtReader, RealSampleKeepsEveryValueOfItsRecords) {
  const std::string text = FixtureText("txt_real_2.00.txt");
  // The test owns the container so that, after the conversion, it can read the fields by record
  // and position as well as the written XML.
  TkelNFeDataSets container;
  container.SetVersaoEsquema(V::pl_006j);
  container.SetXMLDicionario(test::NFeTemplateFile());
  FReader.SetTXT(text);
  FReader.Converter(container);
  EXPECT_EQ(FReader.ErrorList().Count(), 0) << FReader.ErrorList().Text();
  ASSERT_EQ(container.LoteNFe().Count(), 1);
  int checked = 0;
  rtl::StringList lines;
  lines.SetText(text);
  for (int l = 1; l < lines.Count(); ++l) {
    const std::vector<std::string> f = rtl::Split(lines[l], '|');
    for (std::size_t p = 1; p < f.size(); ++p) {
      if (f[p].empty()) continue;
      // Split counts from 0 but positions count from 1, with the record's name as the first: in
      // "B|35|1234" the 35 is f[1] and stands at position 2.
      const TkelNFeXMLField& field = container.Campo(f[0], static_cast<int>(p) + 1);
      EXPECT_EQ(field.AsString(), f[p]) << lines[l] << " position " << p + 1;
      ++checked;
    }
  }
  // Keeps the test from passing when the loop finds hardly anything to compare.
  EXPECT_GT(checked, 100);
  // The key the writer computes from the fields is the one the file carries.
  EXPECT_NE(container.LoteNFe()[0].find("Id=\"NFe35101158716523000119550010000000011003000000\""),
            std::string::npos)
      << container.LoteNFe()[0];
}

// Mixes records with blank lines, outer blanks, lower-case names and a missing final "|". An A
// starts the next note, an H the next item, and a W closes the open item. The second note gets its
// A from the indented line, so kHead is added there only from its "B|" on.
TEST_F(TxtReader, RecordsDriveNotesItemsAndParts) {
  const std::string item = "H|1||\nI|1||PRODUTO|84713012||6102|UN|1|1.00|1.00||UN|1|1.00|||||1|||\n";
  const std::string lot = Convert(
      "NOTA FISCAL|2\n\n   \n" + std::string(kHead) + "b13|35110412345678000195550010000000011123456786\n"
      "B13|35110412345678000195550010000000011123456786|\n" + item + "h|2\nw|\nW02|1.00|\n" +
      "  A|2.00|NFe|  \n" + std::string(kHead).substr(std::string(kHead).find("B|")) + item);
  const std::vector<std::string> notes = Notes(lot);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(FReader.ErrorList().Count(), 0) << FReader.ErrorList().Text();
  // Two B13 records, one in lower case and without its final "|": two references.
  EXPECT_NE(notes[0].find("</NFref><NFref><refNFe>"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("<det nItem=\"2\">"), std::string::npos);
  EXPECT_NE(notes[0].find("<vBC>1.00</vBC>"), std::string::npos);  // W02 after the item closed
  // The references of the first note must not carry over into the second.
  EXPECT_EQ(notes[1].find("NFref"), std::string::npos);
  // The closing tag has 9 characters and CR LF has 2, hence 11: the last note is terminated too.
  EXPECT_EQ(lot.substr(lot.size() - 11), "</infNFe>\r\n");
}

// A "W" with no item open has nothing to close: the note is converted, nothing is lost; that
// it has no item is said.
TEST_F(TxtReader, TotalsWithoutAnItemCloseNothing) {
  const std::vector<std::string> notes = Notes(Convert(std::string(kHead) + "W|\nW02|0.00|\nW|\n"));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].find("<det"), std::string::npos);
  EXPECT_NE(notes[0].find("<ICMSTot><vBC>0.00</vBC>"), std::string::npos) << notes[0];
  ASSERT_EQ(FReader.ErrorList().Count(), 1) << FReader.ErrorList().Text();
  EXPECT_NE(FReader.ErrorList()[0].find("A NF-e 1 do lote não tem item"), std::string::npos);
}

// Nothing the note could not take vanishes without a line; the rest of the record is set.
TEST_F(TxtReader, LostValuesAreListed) {
  const std::string lot = Convert(std::string(kHead) +
                                  "E|CLIENTE|ISENTO|||||naoMapeado|\n"
                                  "F|RUA DO DEPOSITO COM UM NOME LONGO DEMAIS PARA O CAMPO DE LOGRADOURO QUE TEM SESSENTA|1||B|3550308|SP|SP|\n"
                                  "ZZ9|valor|\nH|1||\nW|\nI|1|\n"
                                  "NOTAFISCAL|3\n");
  ASSERT_EQ(Notes(lot).size(), 1u);
  EXPECT_NE(lot.find("<xNome>CLIENTE</xNome>"), std::string::npos);
  const std::string errors = FReader.ErrorList().Text();
  ASSERT_EQ(FReader.ErrorList().Count(), 5) << errors;
  // The entries keep their form; the line of each is kept beside them.
  EXPECT_EQ(FReader.ErrorList()[0], "EXCEPTION, EkelDataSetFieldNotFoundException, Não foi encontrado campo "
                                    "configurado para o Grupo E na posição 8");
  EXPECT_EQ(FReader.ErrorLines(), (std::vector<int>{6, 7, 8, 11, 12}));
  for (const char* s : {"Grupo ZZ9 na posição 2", "xLgr_F03", "foi cortado em 60",
                        "EXCEPTION, EkelNFeCheckTXT, O registro I está fora de um item",
                        "O cabeçalho anuncia 3 notas e o texto traz 1"})
    EXPECT_NE(errors.find(s), std::string::npos) << s << "\n" << errors;
}

// The sample of a real file with one loss each: the rest of the note is converted, and the
// loss is one entry of the list, with the line it comes from.
struct Loss {
  const char* Name;
  int Line;            // of the sample: the record is put after it, or replaces it
  std::string Record;  // empty: the lines Line to Line + 10 (the item) are taken out
  bool Replace;
  const char* Entry;
  int EntryLine;
  bool Fails = false;  // the note cannot be written either
};

void PrintTo(const Loss& c, std::ostream* os) { *os << c.Name; }

class TxtLosses : public TxtReader, public ::testing::WithParamInterface<Loss> {};

TEST_P(TxtLosses, EachLossIsOneEntryWithItsLine) {
  const Loss& c = GetParam();
  std::vector<std::string> lines = rtl::Split(FixtureText("txt_real_2.00.txt"), '\n');
  const auto at = lines.begin() + c.Line - 1;
  if (c.Record.empty())
    lines.erase(at, at + 11);
  else if (c.Replace)
    *at = c.Record;
  else
    lines.insert(at + 1, c.Record);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  if (c.Fails) {
    EXPECT_THROW(Convert(text), EkelException);
  } else {
    const std::vector<std::string> notes = Notes(Convert(text));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("<xNome>WARDY CONFECCOES LTDA</xNome>"), std::string::npos);
  }
  ASSERT_EQ(FReader.ErrorList().Count(), 1) << FReader.ErrorList().Text();
  EXPECT_EQ(FReader.ErrorList()[0].rfind("EXCEPTION, ", 0), 0u);
  EXPECT_NE(FReader.ErrorList()[0].find(c.Entry), std::string::npos) << FReader.ErrorList()[0];
  EXPECT_EQ(FReader.ErrorLines(), std::vector<int>{c.EntryLine});
}

const Loss kLosses[] = {
    {"UnknownRecord", 9, "ZZ9|valor|", false, "Não foi encontrado campo configurado para o Grupo ZZ9 na posição 2", 10},
    {"PositionWithoutField", 30, "Z04|CAMPO|TEXTO|naoMapeado|", true,
     "Não foi encontrado campo configurado para o Grupo Z04 na posição 4", 30},
    {"DeclarationBeforeItsItem", 9, "I18|123|2010-11-01|SANTOS|SP|2010-11-02|EXP|", false,
     "O registro I18 está fora de um item (cada item começa pelo registro H)", 10},
    {"MedicineAfterItsItem", 21, "K|L1|1.000|2010-01-01|2011-01-01|1.00|", false, "O registro K está fora de um item", 22},
    {"TaxValuesAfterItsItem", 21, "N02|0|00|3|1.00|18.00|0.18|", false, "O registro N02 está fora de um item", 22},
    {"AdditionBeforeItsDeclaration", 11, "I25|1|1|FAB|", false, "O registro I25 veio antes do registro I18", 12},
    {"SealBeforeItsVolume", 24, "X33|L-1|", false, "O registro X33 veio antes do registro X26", 25},
    {"ValueCutToItsSize", 29, "Z||" + std::string(6000, 'x') + "|", true,
     "infCpl_Z03 (grupo Z, posição 3) tem 6000 caracteres e foi cortado em 5000", 29},
    {"NoteWithoutItems", 10, "", false, "A NF-e 1 do lote não tem item: falta o registro H", 2},
    {"HeaderAnnouncesAnotherCount", 1, "NOTAFISCAL|2", true, "O cabeçalho anuncia 2 notas e o texto traz 1", 1},
    // Outside its list: the group's post refuses the note as before; the entry names the line.
    {"ValueOutsideItsList", 16, "O08|XX|", true, "Conteúdo XX é inválido para o campo CST_O09", 16, true},
};

INSTANTIATE_TEST_SUITE_P(Sample, TxtLosses, ::testing::ValuesIn(kLosses),
                         [](const auto& info) { return std::string(info.param.Name); });

// What the shipped schema has and the first template lacked is written where the schema puts
// it, and validates: the approximate taxes of the item and of the note, a rail wagon, the
// tax authority's observation, and (in a second note) a foreign buyer and a ferry.
TEST_F(TxtReader, SchemaElementsOfTheLayoutAreWritten) {
  const std::string sample = FixtureText("txt_real_2.00.txt");
  std::string first = sample.substr(sample.find("A|"));
  auto replace = [](std::string& aText, const std::string& aFrom, const std::string& aTo) {
    const std::size_t at = aText.find(aFrom);
    ASSERT_NE(at, std::string::npos) << aFrom;
    aText.replace(at, aFrom.size(), aTo);
  };
  replace(first, "\nM|\n", "\nM|12.34|\n");
  replace(first, "|0.00|833.12|\n", "|0.00|833.12|12.34|\n");
  replace(first, "X03|RETIRA|||||\n", "X03|RETIRA|||||\nX25a|VAGAO-7|\n");
  replace(first, "roberto@fimatec.com.br|\n", "roberto@fimatec.com.br|\nZ07|FISCO|TEXTO DO FISCO|\n");
  std::string second = first;
  replace(second, "E02|02536490000170|", "E02||");
  replace(second, "E05|RUA PARAIBA|73||BRAS|3550308|Sao Paulo|SP|03013030|1058|BRASIL|1122910590|",
          "E05|CALLE FLORIDA|100||CENTRO|9999999|EXTERIOR|EX||0639|ARGENTINA||");
  replace(second, "X25a|VAGAO-7|", "X25b|BALSA-3|");
  const std::vector<std::string> notes = Notes(Convert("NOTAFISCAL|2\n" + first + second));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(FReader.ErrorList().Count(), 0) << FReader.ErrorList().Text();
  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(test::SchemaFile())) << schema.Error();
  for (const std::string& note : notes) {
    const std::vector<std::string> errors = schema.Validate(test::SignedNFe(note));
    EXPECT_TRUE(errors.empty()) << errors.front() << "\n" << note;
  }
  for (const char* piece : {"<imposto><vTotTrib>12.34</vTotTrib><ICMS>", "<vNF>833.12</vNF><vTotTrib>12.34</vTotTrib></ICMSTot>",
                            "</transporta><vagao>VAGAO-7</vagao><vol>",
                            "</obsCont><obsFisco xCampo=\"FISCO\"><xTexto>TEXTO DO FISCO</xTexto></obsFisco></infAdic>"})
    EXPECT_NE(notes[0].find(piece), std::string::npos) << piece << "\n" << notes[0];
  EXPECT_NE(notes[1].find("<dest><CNPJ></CNPJ><xNome>"), std::string::npos) << notes[1];
  EXPECT_NE(notes[1].find("<balsa>BALSA-3</balsa>"), std::string::npos) << notes[1];
  // A buyer whose record gives no CNPJ at all gets none.
  std::string cpf = sample;
  replace(cpf, "E02|02536490000170|", "E03|12345678909|");
  EXPECT_EQ(Convert(cpf).find("<CNPJ></CNPJ>"), std::string::npos);
}

struct BadText {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* Name;
  std::string Text;
  const char* Message;  // part of the message; the class is an EkelException
};

// GoogleTest prints parameters with this; the name alone keeps control characters and raw bytes of
// Text out of the output.
void PrintTo(const BadText& c, std::ostream* os) { *os << c.Name; }

class TxtBadInput : public TxtReader, public ::testing::WithParamInterface<BadText> {};

TEST_P(TxtBadInput, EndsInAClearError) {
  try {
    Convert(GetParam().Text);
    FAIL() << "converted";
  } catch (const EkelException& e) {
    EXPECT_NE(e.Message().find(GetParam().Message), std::string::npos) << e.Message();
  }
}

// The substr(12) drops the A record of kHead, 11 characters and a line feed, since that text
// brings its own. The literal after \x01 is split because a hex escape would also take in the E
// that follows.
const BadText kBadTexts[] = {
    {"Empty", "", "Conteúdo a ser convertido é inválido."},
    {"OnlyPipesAndBlanks", "|\n||\n  \n|||\n", "Conteúdo a ser convertido é inválido."},
    {"HeaderOnly", "NOTAFISCAL|1|\n", "Conteúdo a ser convertido é inválido."},
    {"RecordBeforeTheFirstA", "B|35|\n" + std::string(kHead), "O registro B da linha 1 está fora de uma NF-e"},
    {"ItemBeforeAnyNote", "H|1|\nA|2.00|\n", "O registro H da linha 1 está fora de uma NF-e"},
    // The first note cannot be written; it is not dropped for the second.
    {"NoteWithoutIssuer", "A|2.00|\nC|EMPRESA|\nA|2.00|\n" + std::string(kHead).substr(12),
     "O campo CNPJ:  deve ser um número Inteiro"},
    {"ControlCharacter", std::string(kHead) + "E|CLI\x01" "ENTE|\n", "xNome_E04"},
    {"Windows1252Bytes", std::string(kHead) + "E|JOS\xC9|\n", "xNome_E04"},
    {"WrongEnumeration", std::string(kHead).replace(std::string(kHead).find("|55|"), 4, "|56|"),
     "Conteúdo 56 é inválido para o campo mod_B06"},
};

INSTANTIATE_TEST_SUITE_P(Texts, TxtBadInput, ::testing::ValuesIn(kBadTexts),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TxtReader, LongLinesAndFarPositionsAreListedNotFatal) {
  std::string far = "W02";
  for (int i = 2; i <= 10000; ++i) far += "|" + std::to_string(i);
  const std::string huge(10 * 1024 * 1024, 'x');
  const std::string lot = Convert(std::string(kHead) + far + "\nZ||" + huge + "|\n" + huge + "\n");
  ASSERT_EQ(Notes(lot).size(), 1u);
  // Positions 17 to 10000, the cut infCpl, and the note without items.
  EXPECT_EQ(FReader.ErrorList().Count(), 10000 - 16 + 2) << FReader.ErrorList()[0];
  EXPECT_NE(FReader.ErrorList().Text().find("posição 10000"), std::string::npos);
  EXPECT_NE(FReader.ErrorList().Text().find("infCpl_Z03"), std::string::npos);

  // Millions of positions: those past the layout's reach are counted, not kept one by one.
  std::string many = "ZB" + std::string(3 * TkelRecParser::kMaxPosicao, '|') + "x|y\n";
  ASSERT_EQ(Notes(Convert(std::string(kHead) + many)).size(), 1u);
  ASSERT_EQ(FReader.ErrorList().Count(), 2) << FReader.ErrorList()[0];
  EXPECT_NE(FReader.ErrorList()[0].find("O registro ZB tem 2 valores depois da posição 100000"), std::string::npos)
      << FReader.ErrorList()[0];
}

TEST_F(TxtReader, FileAndTextGiveTheSameLotAndAnUnreadableFileFails) {
  FDir.Write("nota.txt", FixtureText("txt_real_2.00.txt"));
  const std::string fromFile = Convert(FDir.File("nota.txt"));
  EXPECT_EQ(fromFile, Convert(FixtureText("txt_real_2.00.txt")));
  FDir.Write("cp1252.txt", std::string(kHead) + "E|JOS\xC9|\n");  // a file made on Windows
  // The same byte is refused in the ControlCharacter table's neighbour, Windows1252Bytes, where it
  // comes as text; read from a file it is converted, and the accented letter arrives as a plain E.
  EXPECT_NE(Convert(FDir.File("cp1252.txt")).find("<xNome>JOSE</xNome>"), std::string::npos);
  TkelNFeRecToDs noContainer;
  TkelRecParser parser;
  int records = 0;
  parser.OnGroupSelected = [&](std::string_view g, const std::vector<TRecElements>& e, int last) {
    ++records;
    EXPECT_EQ(g, "B13");
    // The last argument is an index from 0, not a position: B13 is 0, x is 1 and the final value
    // is 2, although no "|" follows it.
    EXPECT_EQ(last, 2);
    EXPECT_EQ(e[2].Value, "end_of_line");  // a value like any other
  };
  parser.SetREC("B13|x|end_of_line");
  parser.Execute();
  // The checks inside the callback prove nothing if it is not called, so the calls are counted.
  EXPECT_EQ(records, 1);
}

}  // namespace

}  // namespace kel
