// The layout 4.00 writer: a note filled by the TXT positions of the template is an NF-e of
// nfe_v4.00.xsd, with the reform's groups in their place.
#include "data/kelDS_pl010.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/NFeNotes.h"
#include "data/kelNFeXMLField.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlSchema.h"
#include "support/TempDir.h"

namespace kel {

namespace {

// Adjacent string literals are joined at compile time, so KELNFE_SOURCE_DIR has to expand to a
// literal and not to a variable.
const char* kTemplate = KELNFE_SOURCE_DIR "/resources/Templates/vm70/Conversor/NFeDataSets.xml";
const char* kSchema = KELNFE_SOURCE_DIR "/resources/Esquemas/vm70/nfe_v4.00.xsd";

// One note with an item under IBS and CBS, in the TXT 4.00 records.
const char* kNote = R"(A|4.00|||
B|35|00001234|VENDA|55|1|123|2026-07-01T10:15:00-03:00||1|1|3550308|1|1|0|2|1|0|1|0|0|MEUAPP 1.0||||||||
C|EMPRESA EXEMPLO LTDA|EXEMPLO|123456789110||12345|4751201|3|
C02|11222333000181|
C05|RUA A|10||CENTRO|3550308|SAO PAULO|SP|01001000|1058|BRASIL|1133334444|
E|CLIENTE EXEMPLO LTDA|1|987654321110||||
E02|99888777000155|
E05|RUA B|20||CENTRO|3550308|SAO PAULO|SP|01002000|1058|BRASIL||
H|1||
I|P001|SEM GTIN|PRODUTO TESTE|61091000|||5102|UN|1.0000|100.00|100.00|SEM GTIN|UN|1.0000|100.00|||||1|||||||
M||
N|
N02|0|00|3|100.00|18.00|18.00|||
O||||999|
O08|53|
Q|
Q02|01|100.00|1.65|1.65|
S|
S02|01|100.00|7.60|7.60|
UB|
UB12|000|000001||100.00|0.1000||||||0.10|0.0000||||||0.00|0.9000||||||0.90|
W|
W02|100.00|18.00|0.00|0.00|0.00|0.00|0.00|0.00|100.00|0.00|0.00|0.00|0.00|0.00|0.00|1.65|7.60|0.00|100.00|||||
W34|100.00|0.00|0.00|0.10|0.10|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.90|0.00|0.00|||||||||
X|9|
Y||
YA|0|01|100.00||||||
)";

// Cuts a record at its bars. std::getline yields nothing after a closing bar, so "A|4.00|||" gives
// four pieces (A, 4.00 and two empty ones), and an empty line gives an empty vector, which Fill
// skips. Empty pieces in the middle are kept, because the index of a piece is its position in the
// record.
std::vector<std::string> Fields(const std::string& aLine) {
  std::vector<std::string> out;
  std::stringstream in(aLine);
  std::string f;
  while (std::getline(in, f, '|')) out.push_back(f);
  return out;
}

// The groups whose records repeat an element, by the template.
std::set<std::string> RepeatingGroups() {
  xml::XmlDocument doc;
  // An ASSERT cannot be used here, since it returns without a value. After a failed load the run
  // goes on with whatever groups the document holds.
  EXPECT_TRUE(doc.LoadFile(kTemplate)) << doc.Error();
  std::set<std::string> out;
  // The names are stored as the template spells them, and Fill looks them up with a case-sensitive
  // comparison against the dataset's Name().
  for (const xml::XmlNode& group : doc.DocumentElement().Children())
    if (group.HasAttribute("repete")) out.insert(group.NodeName());
  return out;
}

// Whether the current record of the group holds a value (its links aside).
bool HasValues(const TXmlDataSet& aTable) {
  for (int i = 0; i < aTable.FieldCount(); ++i) {
    const ds::Field& f = aTable.Fields(i);
    // rfind with position 0 is a "starts with" test. It passes over the record's own handle and
    // link fields such as handleVOL, which may be filled before a value of the text arrives and
    // would make a fresh record look used.
    if (f.FieldName().rfind("handle", 0) != 0 && !f.Text().empty()) return true;
  }
  return false;
}

// Each value of the text into the field the template ties to its record and position. A line
// of a repeating group whose record holds values already opens the group's next record (a
// second payment, the second addition of an import declaration), but for the records that
// finish a producer's note reference.
void Fill(TkelNFeCustomDataSet& aDs, const std::string& aText) {
  // Being static, the set is read from the template on the first call and shared by the later ones
  // of the same run.
  static const std::set<std::string> repeating = RepeatingGroups();
  aDs.Incluir();
  bool item = false;
  std::stringstream lines(aText);
  std::string line;
  while (std::getline(lines, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f.empty()) continue;
    if (f[0] == "H") {
      // An H line closes the item before it, so two items give IncluirItem, SalvarItem,
      // IncluirItem. The last item has no H line after it and is saved once the loop ends.
      if (item) aDs.SalvarItem();
      aDs.IncluirItem();
      item = true;
    }
    // Groups already considered on this line. Without it, the first value written would make
    // HasValues true, and the second value of the same line would open another record.
    std::set<TXmlDataSet*> opened;
    for (std::size_t pos = 1; pos < f.size(); ++pos) {
      if (f[pos].empty()) continue;
      // Positions count the record's tag as 1, so f[1] is position 2: the CNPJ in
      // "C02|11222333000181|" is looked up as "C02=2".
      const std::string key = f[0] + "=" + std::to_string(pos + 1);
      const TkelNFeXMLField* target = nullptr;
      TXmlDataSet* table = nullptr;
      // The first field with the key wins: once target is set the inner condition fails at once
      // for the remaining tables, and table keeps the matching one. The static_cast is unchecked
      // and relies on the datasets being built with TkelNFeXMLField.
      for (const auto& t : aDs.ListDataSets())
        for (int i = 0; i < t->FieldCount() && !target; ++i) {
          const auto& field = static_cast<const TkelNFeXMLField&>(t->Fields(i));
          if (field.HasRecKey(key)) {
            target = &field;
            table = t.get();
          }
        }
      if (!target) {
        // A non-fatal failure, so one run reports the unmapped positions together instead of
        // stopping at the first.
        ADD_FAILURE() << key << " has no field";
        continue;
      }
      const bool continues = f[0] == "BA13" || f[0] == "BA14";
      // The order of the conditions matters: insert must run before HasValues, so the group is
      // marked as seen on this line even when its record was still empty and no new one is opened.
      if (!continues && repeating.count(table->Name()) && opened.insert(table).second &&
          HasValues(*table)) {
        // A record still being inserted is posted before Append, so its values are stored ahead of
        // the new record.
        if (table->State() == ds::TDataSetState::dsInsert) table->Post();
        table->Append();
      }
      // The value goes through Campo by name because the field found above is only held as const.
      aDs.Campo(target->FieldName()).SetAsString(f[pos]);
    }
  }
  if (item) aDs.SalvarItem();
  aDs.Salvar();
}

class Pl010 : public ::testing::Test {
 protected:
  // The directory is declared before the scope that takes its path: members are built in this
  // order and destroyed in the reverse one, so the scope ends while the directory still exists.
  test::TempDir FDir;
  test::ProgramDirScope FScope{FDir.Path()};
};

}  // namespace

TEST_F(Pl010, ANoteWithIbsAndCbsIsAnNFeOfTheSchema) {
  TkelDS_pl010 ds;
  // The template comes first, since the fields Fill searches are created from it.
  ds.SetXMLDicionario(kTemplate);
  Fill(ds, kNote);
  ASSERT_EQ(ds.LoteNFe().Count(), 1);
  const std::string note = ds.LoteNFe()[0];
  // The Id is built from the records: 35 (state), 2607 (year and month), the issuer's CNPJ, 55
  // (model), 001 (series), 000000123 (number), 1 (emission type), 00001234 (code) and the check
  // digit. Weighted 2 to 9 from the right, the first 43 digits add up to 396, a multiple of 11,
  // which makes that digit 0.
  EXPECT_EQ(note.rfind("<infNFe Id=\"NFe35260711222333000181550010000001231000012340\" versao=\"4.00\"><ide>", 0), 0u)
      << note.substr(0, 120);
  // The state's and the city's IBS make gIBSCBS/vIBS; the groups of the item sit in the
  // schema's order, whatever the order of the records.
  EXPECT_NE(note.find("<vIBSMun>0.00</vIBSMun></gIBSMun><vIBS>0.10</vIBS><gCBS>"), std::string::npos) << note;
  EXPECT_NE(note.find("</COFINS><IBSCBS><CST>000</CST>"), std::string::npos) << note;
  EXPECT_NE(note.find("</ICMSTot><IBSCBSTot><vBCIBSCBS>100.00</vBCIBSCBS>"), std::string::npos) << note;

  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(kSchema)) << schema.Error();
  const std::vector<std::string> errors = schema.Validate(test::SignedNFe(note));
  // errors.front() is evaluated only when the expectation fails, and then the vector has an
  // element.
  EXPECT_TRUE(errors.empty()) << errors.front() << "\n" << note;
}

}  // namespace kel

namespace kel {

namespace {

// Stops after the recipient's address and ends with a line break, so records can be appended
// directly. The items and the totals come from Item and kTail or from the case itself.
const char* kHead = R"(A|4.00|||
B|35|00004321|VENDA|55|1|124|2026-07-01T10:15:00-03:00|2026-07-01T11:00:00-03:00|1|1|3550308|1|1|0|2|1|0|1|0|0|MEUAPP 1.0||||||||
C|EMPRESA EXEMPLO LTDA|EXEMPLO|123456789110||12345|4751201|3|
C02|11222333000181|
C05|RUA A|10||CENTRO|3550308|SAO PAULO|SP|01001000|1058|BRASIL|1133334444|
E|CLIENTE EXEMPLO LTDA|1|987654321110||||
E02|99888777000155|
E05|RUA B|20||CENTRO|3550308|SAO PAULO|SP|01002000|1058|BRASIL||
)";
// An item's product line and its ICMS, PIS and COFINS.
std::string Item(int aN, const std::string& aProdExtra, const std::string& aTaxes =
                     "N|\nN06|0|40||||\nQ|\nQ04|07|\nS|\nS04|07|\n") {
  return "H|" + std::to_string(aN) + "||\nI|P00" + std::to_string(aN) +
         "|SEM GTIN|PRODUTO " + std::to_string(aN) +
         "|61091000|||5102|UN|1.0000|50.00|50.00|SEM GTIN|UN|1.0000|50.00|||||1|||||||\n" + aProdExtra +
         "M||\n" + aTaxes;
}
// The totals are fixed text for two items of 50.00. A case with one item can use them too, because
// the schema checks the form of the values and not their sum.
const char* kTail = R"(W|
W02|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|100.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|100.00|||||
X|9|
Y||
YA|0|01|100.00||||||
)";

// Name becomes the suffix of the test's name, so it has to be unique and made of letters, digits
// or underscores.
struct FamilyCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Present;  // in the note, in this order
};

// Pl010 already derives from ::testing::Test, so only the parameter interface is added; inheriting
// TestWithParam would bring in a second Test base.
class Pl010Families : public Pl010, public ::testing::WithParamInterface<FamilyCase> {};

}  // namespace

// Each family of groups once: every note valid against the schema, its groups where they go.
TEST_P(Pl010Families, WritesAValidNote) {
  TkelDS_pl010 ds;
  ds.SetXMLDicionario(kTemplate);
  Fill(ds, GetParam().Text);
  ASSERT_EQ(ds.LoteNFe().Count(), 1);
  const std::string note = ds.LoteNFe()[0];
  // The search resumes after the piece last found, which checks the order and makes a repeated
  // group need its own occurrence. A piece that is missing leaves the position alone, so the later
  // ones are still looked for.
  std::size_t at = 0;
  for (const std::string& piece : GetParam().Present) {
    const std::size_t found = note.find(piece, at);
    EXPECT_NE(found, std::string::npos) << piece << " (after position " << at << ")\n" << note;
    if (found != std::string::npos) at = found + piece.size();
  }
  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(kSchema)) << schema.Error();
  const std::vector<std::string> errors = schema.Validate(test::SignedNFe(note));
  EXPECT_TRUE(errors.empty()) << errors.front() << "\n" << note;
}

// A case adds a repeated group by adding another line: kTail's YA already fills the payment, so
// the YA appended in the first case opens a second record and the note holds tPag 01 and then 03.
// The texts start from std::string(kHead), because two C strings cannot be added.
INSTANTIATE_TEST_SUITE_P(
    Layout400, Pl010Families,
    ::testing::Values(
        FamilyCase{"ReferenceDownloadersTwoItemsTwoPayments",
                   std::string(kHead) +
                       "BA|\nBA02|35260711222333000181550010000001231000012340|\n"
                       "GA|\nGA02|11222333000181|\nGA03|12345678909|\n" +
                       Item(1, "") + Item(2, "") + kTail + "YA|0|03|50.00|11222333000181|01|ABC123|2||\n",
                   {"<NFref><refNFe>35260711222333000181550010000001231000012340</refNFe></NFref>",
                    "<autXML><CNPJ>11222333000181</CNPJ></autXML><autXML><CPF>12345678909</CPF></autXML>",
                    "<det nItem=\"1\">", "<ICMS40><orig>0</orig><CST>40</CST></ICMS40>",
                    "<det nItem=\"2\">", "<detPag><indPag>0</indPag><tPag>01</tPag>",
                    "<detPag><indPag>0</indPag><tPag>03</tPag><vPag>50.00</vPag><card><tpIntegra>2</tpIntegra>"
                    "<CNPJ>11222333000181</CNPJ><tBand>01</tBand><cAut>ABC123</cAut></card></detPag>"}},
        FamilyCase{"MedicineBatchesAndArms",
                   std::string(kHead) +
                       Item(1, "I80|L001|10.000|2026-01-01|2027-01-01||\nK|1234567890123|10.00||\n") +
                       Item(2, "L|0|SERIE1|CANO1|PISTOLA|\nL|1|SERIE2|CANO2|REVOLVER|\n") + kTail,
                   {"<rastro><nLote>L001</nLote>", "<med><cProdANVISA>1234567890123</cProdANVISA>",
                    "<arma><tpArma>0</tpArma><nSerie>SERIE1</nSerie>",
                    "<arma><tpArma>1</tpArma><nSerie>SERIE2</nSerie>"}},
        FamilyCase{"Fuel",
                   std::string(kHead) + Item(1, "LA|210203001|GLP|50.0000||||||SP|\n") + kTail,
                   {"<comb><cProdANP>210203001</cProdANP><descANP>GLP</descANP><pGLP>50.0000</pGLP>"
                    "<UFCons>SP</UFCons></comb>"}},
        FamilyCase{"ImportWithTwoAdditionsAndExport",
                   std::string(kHead) +
                       Item(1, "I18|DI12345|2026-06-01|SANTOS|SP|2026-06-10|1|10.00|1|||EXP01|\n"
                               "I25|1|1|FAB01|||\nI25|2|2|FAB02|||\n") +
                       Item(2, "I50|12345678901||||\n") + kTail,
                   {"<DI><nDI>DI12345</nDI>", "<adi><nAdicao>1</nAdicao>", "<adi><nAdicao>2</nAdicao>",
                    "</DI>", "<detExport><nDraw>12345678901</nDraw></detExport>"}},
        FamilyCase{"Services",
                   std::string(kHead) +
                       Item(1, "", "U|50.00|5.00|2.50|3550308|01.01||||||1|||||2|\n") +
                       "W|\nW02|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|"
                       "0.00|0.00|50.00|||||\nW17|50.00|50.00|2.50|||2026-07-01|||||||\nX|9|\nY||\n"
                       "YA|0|01|50.00||||||\n",
                   {"<imposto><ISSQN><vBC>50.00</vBC>", "<ISSQNtot><vServ>50.00</vServ>"}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace kel
