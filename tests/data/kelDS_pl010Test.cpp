// The layout 4.00 writer: a note filled by the TXT positions of the template is an NF-e of
// nfe_v4.00.xsd, with the reform's groups in their place.
#include "data/kelDS_pl010.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "data/NFeNotes.h"
#include "data/kelNFeXMLField.h"
#include "platform/xml/XmlSchema.h"
#include "support/TempDir.h"

namespace kel {

namespace {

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

std::vector<std::string> Fields(const std::string& aLine) {
  std::vector<std::string> out;
  std::stringstream in(aLine);
  std::string f;
  while (std::getline(in, f, '|')) out.push_back(f);
  return out;
}

// Each value of the text into the field the template ties to its record and position.
void Fill(TkelNFeCustomDataSet& aDs, const std::string& aText) {
  aDs.Incluir();
  bool item = false;
  std::stringstream lines(aText);
  std::string line;
  while (std::getline(lines, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "H") {
      if (item) aDs.SalvarItem();
      aDs.IncluirItem();
      item = true;
    }
    for (std::size_t pos = 1; pos < f.size(); ++pos) {
      if (f[pos].empty()) continue;
      const std::string key = f[0] + "=" + std::to_string(pos + 1);
      const TkelNFeXMLField* target = nullptr;
      for (const auto& t : aDs.ListDataSets())
        for (int i = 0; i < t->FieldCount() && !target; ++i) {
          const auto& field = static_cast<const TkelNFeXMLField&>(t->Fields(i));
          if (field.HasRecKey(key)) target = &field;
        }
      if (!target) {
        ADD_FAILURE() << key << " has no field";
        continue;
      }
      aDs.Campo(target->FieldName()).SetAsString(f[pos]);
    }
  }
  if (item) aDs.SalvarItem();
  aDs.Salvar();
}

class Pl010 : public ::testing::Test {
 protected:
  test::TempDir FDir;
  test::ProgramDirScope FScope{FDir.Path()};
};

}  // namespace

TEST_F(Pl010, ANoteWithIbsAndCbsIsAnNFeOfTheSchema) {
  TkelDS_pl010 ds;
  ds.SetXMLDicionario(kTemplate);
  Fill(ds, kNote);
  ASSERT_EQ(ds.LoteNFe().Count(), 1);
  const std::string note = ds.LoteNFe()[0];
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
  EXPECT_TRUE(errors.empty()) << errors.front() << "\n" << note;
}

}  // namespace kel
