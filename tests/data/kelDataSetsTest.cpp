/*
 * Checks the engine that builds datasets from an XML template and writes their records as markup.
 * A template describes groups of fields; loading it creates one dataset per group, Incluir opens
 * the records, values go in through Campo, and FieldXml, GroupXml and ExpandTemplate turn them
 * into text. The fixture's tests run on a small template written to a temporary directory, whose
 * fields differ in just the attributes under test. Other tests feed the loader defective templates
 * and expect a specific exception, and one loads a template shipped with the program. The order
 * load, Incluir, set values, then post or write holds throughout.
 */
#include "data/kelDataSets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kelException.h"
#include "support/TempDir.h"

namespace kel {

namespace {

// Groups: C (note, element fields), D (attribute and forced-empty fields), VOL with LACRE
// under it, and a lower-case group that can never be found.
const char* kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<dic>
  <C><campos>
    <f nome="handle" tamanho="10"/>
    <f nome="xNome_C03" tamanho="10" requerido="s" visible="s" tpnode="elemento" display="Razão Social" dica="Nome do emitente"/>
    <f nome="UF_C12" tamanho="2" visible="s" tpnode="elemento" enum="SP,RJ" display="UF"/>
    <f nome="xFant_C04" visible="s" tpnode="elemento"/>
    <f nome="oculto_C99" tamanho="5" tpnode="elemento"/>
    <f nome="fraco_C98" tamanho="5" requerido="S" visible="s" tpnode="elemento"/>
  </campos><ligacao/></C>
  <D><campos>
    <f nome="handle" tamanho="10"/>
    <f nome="Id_D01" tamanho="10" visible="s"/>
    <f nome="vazio_D02" tamanho="10" visible="s" tpnode="elemento" tagvazia="s"/>
    <f nome="vaziaAttr_D03" tamanho="10" visible="s" tagvazia="s"/>
  </campos><ligacao/></D>
  <VOL><campos>
    <f nome="handle" tamanho="10"/>
    <f nome="qVol_X27" tamanho="15" visible="s" tpnode="elemento"/>
  </campos><ligacao/></VOL>
  <LACRE><campos>
    <f nome="handle" tamanho="10"/>
    <f nome="handleVOL" tamanho="10"/>
    <f nome="nLacre_X34" tamanho="60" visible="s" tpnode="elemento"/>
  </campos><ligacao mastersource="VOL" masterfield="handle" keyfield="handleVOL"/></LACRE>
  <minusculo><campos><f nome="handle" tamanho="10"/></campos><ligacao/></minusculo>
</dic>)";

// The directory outlives the engine and the scope, being declared first. A new fixture is built
// for each test, so handle counts start afresh.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file must exist before SetXMLDicionario reads it, and Incluir needs the loaded groups.
    // After SetUp the datasets have an open record, which is why the tests can set values at once.
    FDir.Write("dic.xml", kTemplate);
    FEngine.SetActiveMasterSource(true);
    FEngine.SetXMLDicionario(FDir.File("dic.xml"));
    FEngine.Incluir();
  }
  void Set(const char* field, const char* value) { FEngine.Campo(field).SetAsString(value); }
  // The reference points into FEngine's current datasets, so it should be fetched anew after the
  // template is loaded again.
  TXmlDataSet& T(const char* g) { return FEngine.FindDataSet(g); }

  test::TempDir FDir;
  test::ProgramDirScope FScope{FDir.Path()};
  TkelXMLDataSet FEngine;
};

TEST_F(Engine, LoadsGroupsFieldsAndAttributes) {
  // The lower-case group is counted here although the lookup below cannot reach it.
  ASSERT_EQ(FEngine.ListDataSets().size(), 5u);
  // The name asked for is put in upper case before the search, so "lacre" finds LACRE, while
  // "minusculo" is sought as MINUSCULO and matches no group. The error text shows the same: "xx"
  // is reported as XX.
  EXPECT_EQ(&T("lacre"), &T("LACRE"));
  EXPECT_THROW(FEngine.FindDataSet("minusculo"), EkelDataSetException);
  const TXmlField& nome = FEngine.Campo("XNOME_c03");
  EXPECT_TRUE(nome.Required());
  EXPECT_EQ(nome.DisplayLabel(), "Razão Social");
  EXPECT_EQ(nome.Size(), 10);
  // The value 2 comes from UF_C12, the field just before it in the template.
  EXPECT_EQ(FEngine.Campo("xFant_C04").Size(), 2);  // "tamanho" carried over
  EXPECT_FALSE(FEngine.Campo("fraco_C98").Required());  // "S" is not "s"
  // Each item is followed by a line break, the last one included.
  EXPECT_EQ(FEngine.Campo("UF_C12").GetEnumText(), "SP\r\nRJ\r\n");
  try {
    FEngine.Campo("nada_Z01");
    // FAIL ends the test when the call does not throw. The try block is used instead of
    // EXPECT_THROW because the text of the message is checked too.
    FAIL();
  } catch (const EkelDataSetFieldNotFoundException& e) {
    EXPECT_EQ(e.Message(), "Campo nada_Z01 não encontrado");
  }
  try {
    FEngine.FindDataSet("xx");
    FAIL();
  } catch (const EkelDataSetException& e) {
    EXPECT_EQ(e.Message(), "Parte XX não encontrada.");
  }
}

// An enumeration is the items before each comma, the list read as ending with one.
TEST(FieldEnum, ItemsOfTheList) {
  // "SP,RJ" is read as "SP,RJ,", so both spellings give two items. The empty list becomes a single
  // comma and yields one empty item, the same as ",", and an empty item between two commas is
  // kept.
  struct Case {
    const char* List;
    std::vector<std::string> Items;
  };
  for (const Case& c : {Case{"SP,RJ,MG", {"SP", "RJ", "MG"}}, Case{"SP,RJ,", {"SP", "RJ"}},
                        Case{"SP,,RJ", {"SP", "", "RJ"}}, Case{"55", {"55"}}, Case{"", {""}},
                        Case{",", {""}}}) {
    TXmlField f("UF_C12", 2);
    f.SetEnum(c.List);
    EXPECT_EQ(f.EnumList().Items(), c.Items) << c.List;
  }
}

TEST_F(Engine, MarkupOfFieldsAndGroups) {
  // The cut counts characters and not bytes: "Ação & Cia" is ten characters though ç and ã take
  // two bytes each in UTF-8. Escaping comes after the cut, so the longer &amp; does not use up the
  // size.
  Set("xNome_C03", "Ação & Cia Ltda");  // cut to 10 characters, accents replaced
  Set("UF_C12", "SP");
  Set("oculto_C99", "x");
  // The element's name is the field's name without its _C03 ending, spelled as in the template
  // even when the macro says uf_c12. Two fields vanish: xFant_C04 has no value and oculto_C99 is
  // not visible.
  EXPECT_EQ(FEngine.ExpandTemplate("<emit>@c(xNome_C03)@c(uf_c12)@c(xFant_C04)@c(oculto_C99)</emit>"),
            "<emit><xNome>Acao &amp; Cia</xNome><UF>SP</UF></emit>");
  EXPECT_EQ(FEngine.ExpandTemplate("lit(era)l (x)"), "literal x");  // outside macros ( and ) are lost
  // The word null, in whatever letter case, stands for a value that is filled but not written. Id
  // disappears from the output, yet the group counts as filled, and so its two tagvazia fields are
  // written empty.
  Set("Id_D01", "null");
  EXPECT_EQ(FEngine.GroupXml(T("D")), "<vazio></vazio>vaziaAttr=\"\"");
  // Until a tag is set the group is written without a wrapper. With it, the macro named after the
  // group and given an asterisk writes the whole group inside that tag.
  T("D").SetTagXML("avulsa");
  EXPECT_EQ(FEngine.ExpandTemplate("@d(*)"), "<avulsa><vazio></vazio>vaziaAttr=\"\"</avulsa>");
  Set("Id_D01", "");
  EXPECT_EQ(FEngine.GroupXml(T("D")), "");  // nothing visible and filled: no wrapper either
  // Here null silences the tagvazia element itself and still makes the group count as filled, so
  // the wrapper and the empty attribute remain.
  Set("vazio_D02", "NuLL");
  EXPECT_EQ(FEngine.GroupXml(T("D")), "<avulsa>vaziaAttr=\"\"</avulsa>");
  // A misspelt field in a macro raises an error instead of expanding to nothing.
  EXPECT_THROW(FEngine.ExpandTemplate("@c(semCampo_C77)"), EkelDataSetFieldNotFoundException);
}

TEST_F(Engine, ValuesAreSafeInsideMarkup) {
  // One value is written both ways. The expected results differ only in the double quote, which is
  // escaped in an attribute and left alone in an element.
  struct Case {
    const char* value;
    const char* element;
    const char* attribute;
  };
  // The values have at most ten characters, the size of both fields; a longer one would be cut
  // before it is escaped. The numeric references probe the limits of XML characters: 1114112 is
  // hexadecimal 110000, one past the last code point, and 55296 is D800, the first surrogate.
  const Case cases[] = {
      {"A&B", "<xNome>A&amp;B</xNome>", "Id=\"A&amp;B\""},
      {"a<b>c", "<xNome>a&lt;b&gt;c</xNome>", "Id=\"a&lt;b&gt;c\""},
      {"A &amp; B", "<xNome>A &amp; B</xNome>", "Id=\"A &amp; B\""},  // already escaped: kept
      {"x\"y", "<xNome>x\"y</xNome>", "Id=\"x&quot;y\""},
      {"&#233;", "<xNome>&#233;</xNome>", "Id=\"&#233;\""},
      {"&#xE9;&lt;", "<xNome>&#xE9;&lt;</xNome>", "Id=\"&#xE9;&lt;\""},
      // An "&" that starts no complete reference to a character XML allows is text.
      {"R&#D", "<xNome>R&amp;#D</xNome>", "Id=\"R&amp;#D\""},
      {"&#;", "<xNome>&amp;#;</xNome>", "Id=\"&amp;#;\""},
      {"&#x;", "<xNome>&amp;#x;</xNome>", "Id=\"&amp;#x;\""},
      {"A&#0;B", "<xNome>A&amp;#0;B</xNome>", "Id=\"A&amp;#0;B\""},
      {"&#xZZ;", "<xNome>&amp;#xZZ;</xNome>", "Id=\"&amp;#xZZ;\""},
      {"&#1114112;", "<xNome>&amp;#1114112;</xNome>", "Id=\"&amp;#1114112;\""},  // past U+10FFFF
      {"&#1;", "<xNome>&amp;#1;</xNome>", "Id=\"&amp;#1;\""},
      {"&#55296;", "<xNome>&amp;#55296;</xNome>", "Id=\"&amp;#55296;\""},  // a surrogate
      {"&amp", "<xNome>&amp;amp</xNome>", "Id=\"&amp;amp\""},
      {"tab\tok", "<xNome>tab\tok</xNome>", "Id=\"tab\tok\""},
  };
  for (const auto& c : cases) {
    Set("xNome_C03", c.value);
    Set("Id_D01", c.value);
    EXPECT_EQ(FEngine.FieldXml(FEngine.Campo("xNome_C03")), c.element);
    EXPECT_EQ(FEngine.FieldXml(FEngine.Campo("Id_D01")), c.attribute);
  }
}

// Every written value parses as XML, or the note is refused naming the field.
TEST_F(Engine, CharactersXmlDoesNotAllowAreRefusedNamingTheField) {
  // The first literal is split because \x takes as many hex digits as follow, and the b would join
  // the escape. \xC3 and caf\xE9 end in an unfinished UTF-8 sequence, while the last value is
  // well-formed UTF-8 for U+FFFE, a code point XML excludes.
  for (const char* bad : {"a\x01" "b", "\x1F", "x\x0B", "\xC3", "caf\xE9", "\xEF\xBF\xBE"}) {
    // Set stands outside the try block: storing the value is accepted and the refusal comes when
    // it is written.
    Set("Id_D01", bad);
    try {
      FEngine.FieldXml(FEngine.Campo("Id_D01"));
      FAIL() << bad;
    } catch (const EkelDataSetException& e) {
      EXPECT_NE(e.Message().find("Id_D01"), std::string::npos) << e.Message();
    }
  }
  // Accented letters lose their accents, but the euro sign has no such replacement and passes
  // through.
  Set("Id_D01", "ação €");
  EXPECT_EQ(FEngine.FieldXml(FEngine.Campo("Id_D01")), "Id=\"acao €\"");
}

TEST_F(Engine, PostValidatesRequiredAndEnumeratedFields) {
  try {
    T("C").Post();
    FAIL();
  } catch (const EkelDataSetException& e) {
    // The message is put together from the field's name, its display label and its dica. A field
    // without a dica, such as UF_C12 below, still gets the label with nothing after it.
    EXPECT_EQ(e.Message(), "O Campo [xNome_C03] referente a [Razão Social] deve ser preenchido.\r\nDica: Nome do emitente");
  }
  EXPECT_EQ(T("C").State(), ds::TDataSetState::dsInsert);  // a failed post leaves it open
  // Blanks alone do not satisfy a required field.
  Set("xNome_C03", "   ");
  EXPECT_THROW(T("C").Post(), EkelDataSetException);
  Set("xNome_C03", "Empresa");
  Set("UF_C12", "MG");
  try {
    T("C").Post();
    FAIL();
  } catch (const EkelDataSetException& e) {
    EXPECT_EQ(e.Message(), "Conteúdo MG é inválido para o campo UF_C12 [UF].\r\nDica: ");
  }
  Set("UF_C12", "rj");  // the list lookup ignores letter case
  EXPECT_NO_THROW(T("C").Post());
}

// The datasets of one template share its fields' attributes: what one dataset's field is given
// of its own stays with it, and the template's others keep writing and checking as before.
TEST_F(Engine, AttributesGivenToAFieldStayWithItsDataset) {
  // Both engines load the same file, so what is changed through one would show in the other if the
  // attributes were altered in place.
  TkelXMLDataSet other;
  other.SetXMLDicionario(FDir.File("dic.xml"));
  other.Incluir();
  TXmlField& mine = FEngine.Campo("UF_C12");
  mine.SetEnum("MG");
  // From here the field is written as an attribute, UF="MG", where the template's tpnode gives an
  // element.
  mine.SetTpNode("atributo");
  mine.SetDica("só a minha");
  mine.SetDisplayLabel("Estado");
  Set("xNome_C03", "Empresa");
  Set("UF_C12", "MG");
  EXPECT_NO_THROW(T("C").Post());
  EXPECT_EQ(FEngine.FieldXml(mine), "UF=\"MG\"");

  const TXmlField& theirs = other.Campo("UF_C12");
  EXPECT_EQ(theirs.GetEnumText(), "SP\r\nRJ\r\n");
  EXPECT_EQ(theirs.DisplayLabel(), "UF");
  // The required name is filled first, so that the failure below can only come from the
  // enumeration.
  other.Campo("xNome_C03").SetAsString("Empresa");
  other.Campo("UF_C12").SetAsString("MG");
  try {
    other.FindDataSet("C").Post();
    FAIL();
  } catch (const EkelDataSetException& e) {
    EXPECT_EQ(e.Message(), "Conteúdo MG é inválido para o campo UF_C12 [UF].\r\nDica: ");
  }
  other.Campo("UF_C12").SetAsString("SP");
  EXPECT_EQ(other.FieldXml(theirs), "<UF>SP</UF>");

  // Loaded again, the template gives its own attributes to the new fields.
  FEngine.SetXMLDicionario(FDir.File("dic.xml"));
  FEngine.Incluir();
  // The field is looked up again because mine was taken from the datasets of the earlier load.
  EXPECT_EQ(FEngine.Campo("UF_C12").GetEnumText(), "SP\r\nRJ\r\n");
  EXPECT_EQ(FEngine.Campo("UF_C12").Dica(), "");
}

TEST_F(Engine, DetailsTakeTheirMastersHandleAndHandlesNeverReset) {
  // The link is by value: VOL's handle is copied into handleVOL of the seals opened under it.
  // Incluir used handle 1, so the first volume has 2, shared by L1 and L2, and the second has 3,
  // carried by L3.
  FEngine.IncluirPart("VOL");
  Set("qVol_X27", "1");
  FEngine.IncluirPart("LACRE");
  Set("nLacre_X34", "L1");
  FEngine.IncluirPart("LACRE");
  Set("nLacre_X34", "L2");
  FEngine.IncluirPart("VOL");  // posts the first volume and, before it, its open seal L2
  EXPECT_EQ(T("LACRE").State(), ds::TDataSetState::dsBrowse);
  // The seals are already in browse state here, and saving them again neither fails nor adds a
  // record.
  FEngine.SalvarPart("LACRE");
  Set("qVol_X27", "2");
  FEngine.IncluirPart("LACRE");
  Set("nLacre_X34", "L3");
  FEngine.SalvarPart("LACRE");
  FEngine.SalvarPart("VOL");

  TXmlDataSet& vol = T("VOL");
  TXmlDataSet& lacre = T("LACRE");
  T("LACRE").SetTagXML("lacres");
  std::vector<std::string> seen;
  // With the master source active, moving vol narrows lacre to the seals of the current volume, so
  // the inner loop must start again from First for each volume. GroupXml writes the current record
  // only, hence one wrapper per seal.
  for (vol.First(); !vol.Eof(); vol.Next()) {
    std::string v = vol.FieldByName("qVol_X27").AsString() + ":";
    for (lacre.First(); !lacre.Eof(); lacre.Next()) v += FEngine.GroupXml(lacre);
    seen.push_back(v);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "1:<lacres><nLacre>L1</nLacre></lacres><lacres><nLacre>L2</nLacre></lacres>");
  EXPECT_EQ(seen[1], "2:<lacres><nLacre>L3</nLacre></lacres>");

  // Handles keep counting across notes: 1 from Incluir, 2 and 3 above, 4 from the next Incluir.
  FEngine.Incluir();
  EXPECT_EQ(vol.FieldByName("handle").AsString(), "4");
  FEngine.IncluirPart("VOL");
  EXPECT_EQ(vol.FieldByName("handle").AsString(), "5");
  // With false the call answers 5, the handle the open volume already has, and not the next
  // number.
  EXPECT_EQ(FEngine.NextHandle(vol, false), 5);
}

TEST_F(Engine, IncluirPartPostsOnlyARecordWithContent) {
  FEngine.IncluirPart("VOL");
  FEngine.IncluirPart("VOL");  // the first held nothing: cancelled, not posted
  Set("qVol_X27", "5");
  FEngine.SalvarPart("VOL");
  EXPECT_EQ(T("VOL").RecordCount(), 1);
  // The record opened by Incluir already has a handle, so the handle by itself does not count as
  // content.
  EXPECT_FALSE(FEngine.HasContent(T("D")));
  Set("Id_D01", "x");
  EXPECT_TRUE(FEngine.HasContent(T("D")));
}

TEST(EngineTemplate, MissingBrokenAndInvalidTemplates) {
  test::TempDir dir;
  // The same engine goes through the failures in turn, so a load that throws must leave it able to
  // try another template.
  TkelXMLDataSet engine;
  try {
    engine.SetXMLDicionario(dir.File("none.xml"));
    FAIL();
  } catch (const EkelDataSetFileNotFoundException& e) {
    EXPECT_EQ(e.Message(), "Arquivo:  " + dir.File("none.xml") + " não encontrado.");
  }
  dir.Write("bad.xml", "<dic><A><campos>");
  try {
    engine.SetXMLDicionario(dir.File("bad.xml"));
    FAIL();
  } catch (const EkelDataSetLoadTemplateException& e) {
    EXPECT_EQ(e.Message(), "Erro no arquivo " + dir.File("bad.xml") + " .");
  }
  // The elements are called c and l here and campos and ligacao in the fixture, so their names do
  // not matter to the loader. This group has a field but no handle.
  dir.Write("nohandle.xml", "<dic><A><c><f nome=\"x_A01\" tamanho=\"2\"/></c><l/></A></dic>");
  EXPECT_THROW(engine.SetXMLDicionario(dir.File("nohandle.xml")), EDatabaseError);
  dir.Write("dup.xml", "<dic><A><c><f nome=\"handle\" tamanho=\"2\"/><f/></c><l/></A></dic>");
  EXPECT_THROW(engine.SetXMLDicionario(dir.File("dup.xml")), EDatabaseError);
  // The group ends after its fields, without the link element, which is required even where a
  // group has no master and the element is empty.
  dir.Write("nolink.xml", "<dic><A><c><f nome=\"handle\" tamanho=\"2\"/></c></A></dic>");
  EXPECT_THROW(engine.SetXMLDicionario(dir.File("nolink.xml")), EkelDataSetLoadTemplateException);
  // The size is a word and fails as a number conversion, with a different exception type from the
  // structural errors.
  dir.Write("size.xml", "<dic><A><c><f nome=\"handle\" tamanho=\"dez\"/></c><l/></A></dic>");
  EXPECT_THROW(engine.SetXMLDicionario(dir.File("size.xml")), EConvertError);
}

// A master chain that comes back to its start would recurse without end on the first read.
TEST(EngineTemplate, GroupsThatAreTheirOwnMasterAreRefused) {
  test::TempDir dir;
  // Builds a group with a handle and a key field k, linked to the handle of the given master. A
  // group naming itself as master is the shortest cycle.
  auto group = [](const char* name, const char* master) {
    return std::string("<") + name + "><c><f nome=\"handle\" tamanho=\"5\"/><f nome=\"k\"/></c><l mastersource=\"" +
           master + "\" masterfield=\"handle\" keyfield=\"k\"/></" + name + ">";
  };
  struct Case {
    std::string Groups;
    std::string Named;
  };
  // In the last case A only leads into the cycle. The message must name the closed part, B -> C ->
  // B, and leave A out, so finding the cycle cannot depend on returning to the group where the
  // walk began.
  const Case cases[] = {{group("A", "A"), "A -> A"},
                        {group("A", "B") + group("B", "A"), "A -> B -> A"},
                        {group("A", "B") + group("B", "C") + group("C", "B"), "B -> C -> B"}};
  for (const Case& c : cases) {
    dir.Write("ciclo.xml", "<dic>" + c.Groups + "</dic>");
    TkelXMLDataSet engine;
    engine.SetActiveMasterSource(true);
    try {
      engine.SetXMLDicionario(dir.File("ciclo.xml"));
      FAIL() << c.Named;
    } catch (const EkelDataSetLoadTemplateException& e) {
      EXPECT_NE(e.Message().find(c.Named), std::string::npos) << e.Message();
    }
    // A refused template leaves no datasets behind. The engine is new for each case, so the empty
    // list is the result of this load alone.
    EXPECT_TRUE(engine.ListDataSets().empty());
  }
}

TEST(EngineTemplate, ShippedTemplateLoads) {
  TkelXMLDataSet engine;
  engine.SetActiveMasterSource(true);
  engine.SetXMLDicionario(KELNFE_SOURCE_DIR "/resources/Templates/vm40/Conversor/NFeDataSets.xml");
  // A lower bound, so groups can be added to the shipped template without touching the test.
  EXPECT_GE(engine.ListDataSets().size(), 40u);
  EXPECT_EQ(engine.FindDataSet("lacre").XMLMasterSource(), "VOL");
  engine.Incluir();
  EXPECT_NO_THROW(engine.Campo("cUF_B02").SetAsString("35"));
}

}  // namespace

}  // namespace kel
