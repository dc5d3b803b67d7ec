// The layout 4.00 dataset template (Templates/vm70/Conversor): the NF-e datasets load it, every
// group and field of the file is there as written, and its TXT positions and schema paths
// each belong to one field.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/kelNFeDataSetFactory.h"
#include "data/kelNFeDataSets.h"
#include "data/kelNFeXMLField.h"
#include "foundation/kelNFeType.h"
#include "platform/rtl/StringList.h"
#include "platform/xml/XmlDocument.h"
#include "support/TempDir.h"

namespace kel {

namespace {

const char* kTemplate = KELNFE_SOURCE_DIR "/resources/Templates/vm70/Conversor/NFeDataSets.xml";

struct FieldDef {
  std::string Group, Name, Path, Rec, Enum;
  int Size = 0;
  bool Attribute = false;
};

std::vector<FieldDef> ReadDefinitions(std::vector<std::string>& aGroups) {
  xml::XmlDocument doc;
  EXPECT_TRUE(doc.LoadFile(kTemplate)) << doc.Error();
  std::vector<FieldDef> out;
  for (const xml::XmlNode& group : doc.DocumentElement().Children()) {
    aGroups.push_back(group.NodeName());
    for (const xml::XmlNode& f : group.Child(0).Children()) {
      FieldDef d{group.NodeName(), f.Attribute("nome"), f.Attribute("caminho"), f.Attribute("rec"),
                 f.Attribute("enum")};
      d.Size = std::stoi(f.Attribute("tamanho"));
      d.Attribute = f.Attribute("tpnode") != "elemento";
      out.push_back(d);
    }
  }
  return out;
}

std::vector<std::string> Split(const std::string& aText) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (!aText.empty()) {
    const auto comma = aText.find(',', start);
    out.push_back(aText.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

class Template400 : public ::testing::Test {
 protected:
  test::TempDir FDir;
  test::ProgramDirScope FScope{FDir.Path()};
};

}  // namespace

TEST_F(Template400, TheNFeDataSetsLoadEveryGroupAndFieldAsWritten) {
  std::vector<std::string> groups;
  const std::vector<FieldDef> defs = ReadDefinitions(groups);
  ASSERT_GT(defs.size(), 800u);

  auto ds = CreateNFeDataSet(TVersaoEsquema::pl_006j);
  ds->SetXMLDicionario(kTemplate);
  ASSERT_EQ(ds->ListDataSets().size(), groups.size());
  for (const FieldDef& d : defs) {
    TXmlDataSet& table = ds->FindDataSet(d.Group);
    const ds::Field* f = table.FindField(d.Name);
    ASSERT_NE(f, nullptr) << d.Group << "." << d.Name;
    const auto& field = static_cast<const TkelNFeXMLField&>(*f);
    EXPECT_EQ(field.Size(), d.Size) << d.Name;
    EXPECT_EQ(field.Rec(), d.Rec) << d.Name;
    EXPECT_EQ(field.EnumList().Count(), static_cast<int>(Split(d.Enum).size())) << d.Name;
    EXPECT_EQ(field.IsElement(), !d.Attribute) << d.Name;
  }
  // Item groups hang from the item, imports' additions from their declaration, seals from
  // their volume; the note's groups from nothing.
  const std::map<std::string, std::string> masters = {
      {"I", "H"},      {"N", "H"},   {"IBSCBS", "H"}, {"IS", "H"},  {"ADI", "DI"},
      {"LACRE", "VOL"}, {"W", ""},   {"DETPAG", ""},  {"AUTXML", ""}, {"NREF", ""}};
  for (const auto& [group, master] : masters)
    EXPECT_EQ(ds->FindDataSet(group).XMLMasterSource(), master) << group;

  // Values go into an item's product and its reform group (a group the 2.00 classes do not
  // open with the item) and come back.
  ds->Incluir();
  ds->IncluirItem();
  ds->Campo("cProd_I").SetAsString("P001");
  ds->FindDataSet("IBSCBS").Append();
  ds->Campo("CST_UB12").SetAsString("000");
  EXPECT_EQ(ds->Campo("cProd_I").AsString(), "P001");
  EXPECT_EQ(ds->Campo("CST_UB12").AsString(), "000");
}

TEST_F(Template400, EachTxtPositionAndSchemaPathBelongsToOneFieldNamedAfterItsTag) {
  std::vector<std::string> groups;
  const std::vector<FieldDef> defs = ReadDefinitions(groups);
  std::map<std::string, std::string> byRec, byPath;
  for (const FieldDef& d : defs) {
    if (d.Name == "handle" || d.Name.rfind("handle", 0) == 0) {
      EXPECT_TRUE(d.Path.empty() && d.Rec.empty()) << d.Name;
      continue;
    }
    ASSERT_FALSE(d.Path.empty()) << d.Name;
    EXPECT_TRUE(byPath.emplace(d.Path, d.Name).second)
        << d.Path << " is both " << byPath[d.Path] << " and " << d.Name;
    for (const std::string& key : Split(d.Rec))
      EXPECT_TRUE(byRec.emplace(key, d.Name).second)
          << key << " fills both " << byRec[key] << " and " << d.Name;
    // The engine writes the name up to its first "_" as the tag (or the attribute).
    const std::string leaf = d.Path.substr(d.Path.find_last_of("/@") + 1);
    EXPECT_EQ(d.Name.substr(0, d.Name.find('_')), leaf) << d.Path;
    EXPECT_EQ(d.Attribute, d.Path.find('@') != std::string::npos) << d.Path;
    EXPECT_GT(d.Size, 0) << d.Name;
  }

  // The reform's item groups and their totals, with the TXT positions that fill them.
  struct Expected {
    const char* Path;
    const char* Rec;
  };
  for (const Expected& e : std::initializer_list<Expected>{
           {"infNFe/ide/dhEmi", "B=8"},
           {"infNFe/ide/cMunFGIBS", "B=29"},
           {"infNFe/det/imposto/IS/vIS", "UB01=9"},
           {"infNFe/det/imposto/IBSCBS/CST", "UB12=2"},
           {"infNFe/det/imposto/IBSCBS/gIBSCBS/gIBSUF/gDif/pDif", "UB12=7"},
           {"infNFe/det/imposto/IBSCBS/gIBSCBS/gIBSMun/gDif/pDif", "UB12=14"},
           {"infNFe/det/imposto/IBSCBS/gIBSCBS/gCBS/vCBS", "UB12=26"},
           {"infNFe/det/imposto/IBSCBS/gIBSCBS/vIBS", ""},  // the builder adds UF and city
           {"infNFe/det/imposto/IBSCBS/gCredPresOper/gCBSCredPres/pCredPres", "UB73=7,UB120=6"},
           {"infNFe/total/ISTot/vIS", "W31=2"},
           {"infNFe/total/IBSCBSTot/gIBS/vIBS", "W34=6"},
           {"infNFe/total/IBSCBSTot/gCBS/vCBS", "W34=14"},
           {"infNFe/ide/NFref/refCTe", "BA19=2,B19=2"},
           {"infNFe/pag/detPag/tPag", "YA=3"},
           {"infNFe/autXML/CPF", "GA03=2"},
           {"infNFeSupl/qrCode", "ZX01=2"},
       }) {
    ASSERT_TRUE(byPath.count(e.Path)) << e.Path;
    const std::string& name = byPath[e.Path];
    const auto found = std::find_if(defs.begin(), defs.end(),
                                    [&](const FieldDef& d) { return d.Name == name; });
    EXPECT_EQ(found->Rec, e.Rec) << e.Path;
  }
}

}  // namespace kel
