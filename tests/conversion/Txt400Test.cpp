// The authority's TXT 4.00 records under pl_010: each lot converts to notes valid against
// nfe_v4.00.xsd, every value placed (the error list stays empty).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "conversion/kelNFeConvRecDataSet.h"
#include "conversion/kelNFeConvTXTDataSet.h"
#include "data/NFeNotes.h"
#include "data/kelNFeDataSetContainer.h"
#include "data/kelNFeXMLField.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeType.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlSchema.h"
#include "support/Lot400.h"
#include "support/TempDir.h"

namespace kel {

namespace {

const std::string kHead =
    "A|4.00|NFe35260711222333000181550010000001231000012340||\n"
    "B|35|00001234|VENDA|55|1|123|2026-07-01T10:15:00-03:00||1|1|3550308|1|1|0|2|1|0|1|0|0|MEUAPP 1.0||||||||\n"
    "C|EMPRESA EXEMPLO LTDA|EXEMPLO|123456789110||12345|4751201|3|\nC02|11222333000181|\n"
    "C05|RUA A|10||CENTRO|3550308|SAO PAULO|SP|01001000|1058|BRASIL|1133334444|\n"
    "E|CLIENTE EXEMPLO LTDA|1|987654321110||||\nE02|99888777000155|\n"
    "E05|RUA B|20||CENTRO|3550308|SAO PAULO|SP|01002000|1058|BRASIL||\n";
// Starts at I, without the H that opens an item, so that a caller can number the items and vary
// the letter case of H. The amounts agree with each other: 0.1000 percent of 100.00 is the 0.10 in
// UB12, and 0.9000 percent is the 0.90. UB12 comes last, which lets a case cut it off and put
// other UB records in its place.
const std::string kItem =
    "I|P001|SEM GTIN|PRODUTO TESTE|61091000|||5102|UN|1.0000|100.00|100.00|SEM GTIN|UN|1.0000|100.00|||||1|||||||\n"
    "M||\nN|\nN02|0|00|3|100.00|18.00|18.00|||\nO||||999|\nO08|53|\nQ|\nQ02|01|100.00|1.65|1.65|\n"
    "S|\nS02|01|100.00|7.60|7.60|\nUB|\n"
    "UB12|000|000001||100.00|0.1000||||||0.10|0.0000||||||0.00|0.9000||||||0.90|\n";
// The W that starts this text also ends the last item. There is no YA here: each lot appends its
// own payments, which add up to the 100.00 of the note.
const std::string kTotal =
    "W|\nW02|100.00|18.00|0.00|0.00|0.00|0.00|0.00|0.00|100.00|0.00|0.00|0.00|0.00|0.00|0.00|1.65|7.60|0.00|"
    "100.00|||||\n"
    "W34|100.00|0.00|0.00|0.10|0.10|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.90|0.00|0.00|||||||||\nX|9|\nY||\n";

struct TxtCase {
  const char* Name;
  std::string Text;
  // Notes expected in the lot, and so also the number of times the schema is run.
  int Notes;
  // Pieces looked for in the text of all the notes joined; one that spans several tags also checks
  // their order and that nothing stands between them.
  std::vector<std::string> Present;
};

class Txt400 : public ::testing::TestWithParam<TxtCase> {
 protected:
  test::TempDir FDir;
  // Takes its path from FDir, so it must stay declared after it: members are built in this order
  // and destroyed in the reverse one.
  test::ProgramDirScope FScope{FDir.Path()};
};

}  // namespace

TEST_P(Txt400, ConvertsToValidNotes) {
  // The test makes no conversion call of its own: the notes and the error list are read straight
  // from lot, which must outlive the two references below.
  test::Lot400 lot(GetParam().Text);
  TkelNFeDataSets& container = lot.container;
  const TkelNFeRecToDs& reader = lot.reader;
  // Does not stop the test, so a lost value is reported together with what it does to the notes.
  EXPECT_EQ(reader.ErrorList().Count(), 0) << reader.ErrorList().Text();
  ASSERT_EQ(container.LoteNFe().Count(), GetParam().Notes);
  std::string all;
  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(KELNFE_SOURCE_DIR "/resources/Esquemas/vm70/nfe_v4.00.xsd")) << schema.Error();
  for (int i = 0; i < container.LoteNFe().Count(); ++i) {
    const std::string note = container.LoteNFe()[i];
    all += note;
    // The schema is applied to what SignedNFe makes of the note, not to the bare text kept in the
    // lot.
    const std::vector<std::string> errors = schema.Validate(test::SignedNFe(note));
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(errors.empty()) << errors.front() << "\n" << note;
  }
  for (const std::string& piece : GetParam().Present) EXPECT_NE(all.find(piece), std::string::npos) << piece;
}

// The same note as KM4 text: each TXT value under the name of the field its record and
// position fill, each occurrence of a repeating group opened by INCLUIRPARTE.
std::string AsKm4(TkelNFeDataSets& aContainer, const std::string& aTxt) {
  // Keys are in upper case because the record id is converted before the lookup. GA02 and GA03
  // both open AUTXML: each is a downloader of its own, one given by CNPJ and the other by CPF. The
  // bare BA and GA lines carry no value and give no output.
  const std::map<std::string, std::string> parts = {
      {"BA02", "NREF"}, {"GA02", "AUTXML"}, {"GA03", "AUTXML"}, {"YA", "DETPAG"}};
  std::string out;
  // True while an INCLUIRITEM still waits for its SALVARITEM.
  bool item = false;
  std::stringstream lines(aTxt);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream in(line);
    // A final "|" adds no element: "GA02|11222333000181|" gives two. A blank line would give none,
    // and f[0] is read without a check, so the text must have no blank lines.
    for (std::string v; std::getline(in, v, '|');) f.push_back(v);
    const std::string id = rtl::UpperCase(f[0]);
    if (id == "NOTAFISCAL") continue;
    if (id == "A") out += "INCLUIR\n";
    // TXT has no record that ends an item, so the end is inferred from the next H or from W. With
    // H, h and W the output is INCLUIRITEM, then SALVARITEM and INCLUIRITEM, then SALVARITEM. A W
    // with no item open writes nothing.
    if (id == "H" || (id == "W" && item)) {
      if (item) out += "SALVARITEM\n";
      item = id == "H";
      if (item) out += "INCLUIRITEM\n";
    }
    // Must come before the record's values, so that they fall into the new occurrence and not the
    // previous one.
    if (parts.count(id)) out += "INCLUIRPARTE=" + parts.at(id) + "\n";
    for (std::size_t pos = 1; pos < f.size(); ++pos) {
      if (f[pos].empty()) continue;
      const std::vector<TkelNFeXMLField*>* fields = aContainer.CamposDoRegistro(id);
      const std::size_t at = pos + 1;  // the TXT position: 2 is the first value
      // Three ways to have no field: the record is unknown, the position is past its last one, or
      // the position is a gap in the list.
      const bool known = fields && at < fields->size() && (*fields)[at];
      // An EXPECT because ASSERT macros need a function that returns void; the value is then left
      // out of the KM4 text.
      EXPECT_TRUE(known) << id << "=" << at;
      if (known) out += (*fields)[at]->FieldName() + "=" + f[pos] + "\n";
    }
  }
  // Written once, at the end of the text, so aTxt may hold only one note.
  return out + "SALVAR\n";
}

// Both readers write the same bytes for the same note.
TEST(Txt400Readers, TxtAndKm4GiveTheSameNote) {
  test::TempDir dir;
  test::ProgramDirScope scope{dir.Path()};
  // Mixes what the two forms express differently: lower-case ids, two downloaders, two items and
  // two payments.
  const std::string txt = "NOTAFISCAL|1|\n" + kHead + "BA|\nBA02|35260711222333000181550010000001231000012340|\n" +
                          "GA|\nGA02|11222333000181|\nga03|12345678909|\n" + "H|1||\n" + kItem + "h|2||\n" +
                          kItem + kTotal + "YA|0|01|50.00||||||\nYA|0|17|50.00||||||\n";
  const char* tpl = KELNFE_SOURCE_DIR "/resources/Templates/vm70/Conversor/NFeDataSets.xml";
  TkelNFeDataSets container;
  container.SetVersaoEsquema(TVersaoEsquema::pl_010);
  container.SetXMLDicionario(tpl);
  TkelNFeRecToDs rec;
  rec.SetConteudo(txt);
  rec.Converter(container);
  ASSERT_EQ(container.LoteNFe().Count(), 1);
  const std::string fromTxt = container.LoteNFe()[0];

  TkelNFeConvTXTDataSet km4;
  km4.SetVersaoEsquema(TVersaoEsquema::pl_010);
  km4.SetXMLDicionario(tpl);
  // The container serves as the dictionary here, so it needs its template set before this call.
  km4.SetConteudo(AsKm4(container, txt));
  const std::string lot = km4.Converter();
  // The 9 is the length of "</infNFe>": the cut drops the line end that follows the note in the
  // lot, which the container's note is compared without.
  EXPECT_EQ(lot.substr(0, lot.find("</infNFe>") + 9), fromTxt);
  // Equal texts would also result if both readers lost the second payment, so its presence is
  // checked apart.
  EXPECT_NE(fromTxt.find("<tPag>17</tPag>"), std::string::npos);
}

// A date-time without its offset from UTC is an entry of the error list, naming the field.
TEST(Txt400Values, ADateTimeWithoutOffsetIsAnEntry) {
  test::TempDir dir;
  test::ProgramDirScope scope{dir.Path()};
  std::string txt = "NOTAFISCAL|1|\n" + kHead + "H|1||\n" + kItem + kTotal + "YA|0|01|100.00||||||\n";
  // The 25 characters are the whole date-time; only its last six, the offset, are lost.
  txt.replace(txt.find("2026-07-01T10:15:00-03:00"), 25, "2026-07-01T10:15:00");
  test::Lot400 lot(txt);
  const TkelNFeRecToDs& reader = lot.reader;
  ASSERT_EQ(reader.ErrorList().Count(), 1);
  EXPECT_NE(reader.ErrorList()[0].find("dhEmi_B (grupo B, posição 8)"), std::string::npos)
      << reader.ErrorList()[0];
  // B is the third line, after NOTAFISCAL and A.
  EXPECT_EQ(reader.ErrorLines()[0], 3);
}

// A value its schema pattern refuses is an entry of the error list naming the field, the
// record's group and position and the line; the note is still written, and a cNF short of
// its zeros (the writer pads it) is no entry.
TEST(Txt400Values, AValueOutsideItsPatternIsAnEntry) {
  test::TempDir dir;
  test::ProgramDirScope scope{dir.Path()};
  struct Case {
    const char* From;
    const char* To;
    // Field, group and position as the entry words them; null when the change must give no entry.
    const char* Named;
    int Line;
  };
  const std::string good =
      "NOTAFISCAL|1|\n" + kHead + "H|1||\n" + kItem + kTotal + "YA|0|01|100.00||||||\n";
  for (const Case& c : {Case{"|100.00|100.00|SEM GTIN|", "|100,00|100.00|SEM GTIN|",
                             "vUnCom_I (grupo I, posição 11)", 11},
                        Case{"|61091000|", "|6109100|", "NCM_I (grupo I, posição 5)", 11},
                        Case{"SAO PAULO|SP|01001000|", "SAO PAULO|SP|0100100A|",
                             "CEP_C05 (grupo C05, posição 9)", 6},
                        Case{"|00001234|", "|1234|", nullptr, 0}}) {
    std::string txt = good;
    // Only the first match is changed, so each From carries enough neighbouring text to hit the
    // intended record: the city and state before the CEP pick C05, for example.
    txt.replace(txt.find(c.From), std::string(c.From).size(), c.To);
    test::Lot400 lot(txt);
    TkelNFeDataSets& container = lot.container;
    const TkelNFeRecToDs& reader = lot.reader;
    EXPECT_EQ(container.LoteNFe().Count(), 1) << c.To;
    if (!c.Named) {
      EXPECT_EQ(reader.ErrorList().Count(), 0) << reader.ErrorList().Text();
      continue;
    }
    ASSERT_EQ(reader.ErrorList().Count(), 1) << c.To << "\n" << reader.ErrorList().Text();
    const std::string entry = reader.ErrorList()[0];
    EXPECT_NE(entry.find(std::string("O campo ") + c.Named + " não segue o padrão do esquema ("),
              std::string::npos)
        << entry;
    // The entry must also quote the refused value. When To starts with "|", that is the text up to
    // the next "|": "|100,00|100.00|SEM GTIN|" gives "100,00". The CEP case starts with the city,
    // so its value is written out.
    EXPECT_NE(
        entry.find(c.To[0] == '|' ? std::string(c.To).substr(1, std::string(c.To).find('|', 1) - 1)
                                  : "0100100A"),
        std::string::npos)
        << entry;
    EXPECT_EQ(reader.ErrorLines()[0], c.Line) << entry;
  }
}

// UB109 has no published fields: its values are one entry that names UB131, and the note is
// written without them.
TEST(Txt400Values, RecordUB109IsAnEntryNamingUB131) {
  test::TempDir dir;
  test::ProgramDirScope scope{dir.Path()};
  const std::string txt = "NOTAFISCAL|1|\n" + kHead + "H|1||\n" + kItem + "UB109|1|3.00|\n" +
                          kTotal + "YA|0|01|100.00||||||\n";
  test::Lot400 lot(txt);
  TkelNFeDataSets& container = lot.container;
  const TkelNFeRecToDs& reader = lot.reader;
  ASSERT_EQ(reader.ErrorList().Count(), 1) << reader.ErrorList().Text();
  EXPECT_NE(reader.ErrorList()[0].find("UB109 não tem campos publicados"), std::string::npos)
      << reader.ErrorList()[0];
  // The values are quoted as they stand in the record, separators included.
  EXPECT_NE(reader.ErrorList()[0].find("(1|3.00|)"), std::string::npos) << reader.ErrorList()[0];
  EXPECT_NE(reader.ErrorList()[0].find("UB131|competApur|"), std::string::npos)
      << reader.ErrorList()[0];
  EXPECT_EQ(reader.ErrorLines()[0], 23);
  ASSERT_EQ(container.LoteNFe().Count(), 1);
  EXPECT_EQ(container.LoteNFe()[0].find("gCredPresIBSZFM"), std::string::npos);
}

// A lot of the other layout is refused at its first note with both versions named.
TEST(Txt400Versions, ALotOfTheOtherLayoutIsRefused) {
  test::TempDir dir;
  test::ProgramDirScope scope{dir.Path()};
  struct Case {
    TVersaoEsquema Versao;
    const char* Template;
    std::string Text;
    const char* Named;
  };
  // Each text is in the layout the other template is for: 4.00 records under pl_006j, then 2.00
  // records under pl_010.
  for (const Case& c : {Case{TVersaoEsquema::pl_006j, "vm40", "NOTAFISCAL|1|\n" + kHead, "leiaute 4.00"},
                        Case{TVersaoEsquema::pl_010, "vm70", "NOTAFISCAL|1|\nA|2.00|||\nB|35|\n", "leiaute 2.00"}}) {
    TkelNFeDataSets container;
    container.SetVersaoEsquema(c.Versao);
    container.SetXMLDicionario(std::string(KELNFE_SOURCE_DIR "/resources/Templates/") + c.Template +
                               "/Conversor/NFeDataSets.xml");
    TkelNFeRecToDs reader;
    reader.SetConteudo(c.Text);
    try {
      reader.Converter(container);
      // Reached only when the conversion does not throw; an exception of another type is not
      // caught here and fails the test by itself.
      ADD_FAILURE() << c.Named;
    } catch (const EkelNFeVersaoManualException& e) {
      EXPECT_NE(e.Message().find(c.Named), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(VersaoEsquemaToStr(c.Versao)), std::string::npos) << e.Message();
    }
    // The refusal must leave nothing behind: no note of the text may be in the lot.
    EXPECT_EQ(container.LoteNFe().Count(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lots, Txt400,
    ::testing::Values(
        TxtCase{
            "ReformGroups",
            "NOTAFISCAL|1|\n" + kHead + "H|1||\n" + kItem + kTotal + "YA|0|01|100.00||||||\n",
            1,
            {"<gIBSUF><pIBSUF>0.1000</pIBSUF><vIBSUF>0.10</vIBSUF></gIBSUF>", "<vIBS>0.10</vIBS>"}},
        // A credit transfer (CST 800): UB106 carries gTransfCred, in place of gIBSCBS.
        TxtCase{
            "CreditTransfer",
            "NOTAFISCAL|1|\n" + kHead + "H|1||\n" + kItem.substr(0, kItem.find("UB12|")) +
                "UB12|800|800001|\nUB106|1.00|2.00|\n" + kTotal + "YA|0|01|100.00||||||\n",
            1,
            {"<IBSCBS><CST>800</CST><cClassTrib>800001</cClassTrib><gTransfCred><vIBS>1.00</vIBS>"
             "<vCBS>2.00</vCBS></gTransfCred></IBSCBS>"}},
        // Lower-case record letters, references, downloaders, two items, two payments.
        TxtCase{
            "RepeatedGroups",
            "NOTAFISCAL|2|\n" + kHead +
                "BA|\nBA02|35260711222333000181550010000001231000012340|\n" +
                "ga|\nGA02|11222333000181|\nga03|12345678909|\n" + "H|1||\n" + kItem + "h|2||\n" +
                kItem + kTotal + "YA|0|01|50.00||||||\nYA|0|17|50.00||||||\n" + kHead + "H|1||\n" +
                kItem + kTotal + "YA|0|01|100.00||||||\n",
            2,
            {"<autXML><CNPJ>11222333000181</CNPJ></autXML><autXML><CPF>12345678909</CPF></autXML>",
             "<det nItem=\"2\">", "<detPag><indPag>0</indPag><tPag>17</tPag>"}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace kel
