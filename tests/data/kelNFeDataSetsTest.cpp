/*
 * Checks the infNFe text and the behaviour of the data set classes, one class per schema version.
 * A note goes from the factory or a loaded data set through Incluir, field values and optional
 * items or parts to Salvar, which builds the XML and adds it to the lot that the tests read.
 * Tables of cases cover what differs between versions: tax groups, referenced documents and the
 * access key. The remaining tests cover the states of a note and its items, saves that must fail
 * or add nothing, and the binding of template tables to letters and parts.
 */
#include "data/kelNFeDataSets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <typeinfo>
#include <regex>
#include <sstream>

#include "data/NFeNotes.h"
#include "data/kelDS_pl005.h"
#include "data/kelDS_pl006.h"
#include "data/kelDS_pl010.h"
#include "data/kelNFeXMLField.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/xml/XmlSchema.h"
#include "support/TempDir.h"

namespace kel {

namespace {

using ds::TDataSetState;
using V = TVersaoEsquema;

// The fixtures are indented for reading; the writer puts no text between elements, and no
// value starts or ends with a blank, so the lines trimmed and joined are the expected text.
std::string Fixture(const std::string& aName) {
  // A file that cannot be opened is reported by name and gives an empty string; the test itself
  // goes on to its comparison.
  std::ifstream in(KELNFE_SOURCE_DIR "/tests/support/fixtures/" + aName);
  EXPECT_TRUE(in) << aName;
  std::string line, out;
  while (std::getline(in, line)) {
    // For a line of two blanks, "<ide>" and a carriage return, b is 2 and e is 6, so the five
    // characters of the tag are kept. A blank line has no such position and adds nothing.
    const auto b = line.find_first_not_of(" \t\r");
    const auto e = line.find_last_not_of(" \t\r");
    if (b != std::string::npos) out += line.substr(b, e - b + 1);
  }
  return out;
}

class NFeDataSet : public ::testing::Test {
 protected:
  // Key and date errors are NF-e exceptions that log: keep their lines out of the test home.
  test::TempDir FDir;
  // Declared after FDir because it needs its path; it is also destroyed first, so the scope ends
  // while the directory still exists.
  test::ProgramDirScope FScope{FDir.Path()};
};

}  // namespace

// ---- Whole notes ----

struct RichCase {
  // This version picks the class under test and, through ManualDoEsquema, also decides which kind
  // of rich note is filled in.
  V Versao;
  const char* Manual;  // templates folder: the first manual's packages ship with vm30
  const char* Fixture;
};

// Takes the program directory setup from the fixture and the case from the parameter, so each case
// gets its own directory.
class RichNote : public NFeDataSet, public ::testing::WithParamInterface<RichCase> {};

TEST_P(RichNote, WritesTheExpectedInfNFe) {
  auto ds = CreateNFeDataSet(GetParam().Versao);
  ds->SetXMLDicionario(std::string(KELNFE_SOURCE_DIR "/resources/Templates/") + GetParam().Manual +
                       "/Conversor/NFeDataSets.xml");
  // The flag is true for versions of the second manual, so the note filled in matches the layout
  // that is going to be written.
  test::FillRichNote(*ds, ManualDoEsquema(GetParam().Versao) == 2);
  ASSERT_EQ(ds->LoteNFe().Count(), 1);
  // Compares the whole text, so a wrong order, a missing element or an extra one fails, not only a
  // wrong value.
  EXPECT_EQ(ds->LoteNFe()[0], Fixture(GetParam().Fixture));
}

// pl_005d runs with the templates of both folders against one fixture: its output must not depend
// on which of the two was loaded. The folder is part of the test name because the version alone
// would appear twice, and GoogleTest needs unique names.
INSTANTIATE_TEST_SUITE_P(Layouts, RichNote,
                         ::testing::Values(RichCase{V::pl_005d, "vm30", "infNFe_rich_pl005d.xml"},
                                           RichCase{V::pl_005d, "vm40", "infNFe_rich_pl005d.xml"},
                                           RichCase{V::pl_006j, "vm40", "infNFe_rich_pl006j.xml"}),
                         [](const auto& info) {
                           return VersaoEsquemaToStr(info.param.Versao) + "_" + info.param.Manual;
                         });

// The second manual's note, signed in form (placeholder values), is an NF-e of the 2.00 schema.
TEST_F(NFeDataSet, RichSecondLayoutNoteValidatesAgainstTheSchema) {
  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(test::SchemaFile())) << schema.Error();
  // Builds a complete note of the given version and wraps its infNFe as a signed NF-e, since the
  // schema is applied to the whole document and not to the lot entry.
  auto nfe = [&](V aVersao) {
    auto ds = test::LoadedNFeDataSet(aVersao);
    test::FillRichNote(*ds, ManualDoEsquema(aVersao) == 2);
    return test::SignedNFe(ds->LoteNFe()[0]);
  };
  const std::vector<std::string> errors = schema.Validate(nfe(V::pl_006j));
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  // The first manual's layout is not the 2.00 schema: the check does see a wrong note.
  EXPECT_FALSE(schema.Validate(nfe(V::pl_005d)).empty());
}

// ---- Differences between the layouts, on a small note ----

struct LayoutCase {
  const char* Name;
  V Versao;
  bool FreeCodes;      // the template without its lists of allowed codes
  // Put after the identification, so a value given here for the same field replaces it.
  test::Values Note;   // note-level values beyond the identification
  test::Values Item;   // values of the only item
  // Present and Absent hold plain pieces of text searched anywhere in the note. An opening such as
  // "<IPI" without its bracket therefore also rules out <IPITrib> and <IPINT>, while a piece with
  // both tags fixes the content and order between them.
  std::vector<std::string> Present;
  std::vector<std::string> Absent;
};

// GoogleTest finds this overload through the namespace of the type and prints the case name in
// messages instead of the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.Name; }

class Layouts : public NFeDataSet, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  // The shipped template refuses codes the builders have no group for; another template may
  // not, and the builders must still write what their tables say.
  std::unique_ptr<TkelNFeCustomDataSet> FreeCodesDataSet(V aVersao) {
    std::ifstream in(test::NFeTemplateFile());
    std::stringstream text;
    text << in.rdbuf();
    // Removes each enum attribute together with the blank before it, so a field declared with a
    // list of codes accepts other codes as well. The rest of the template stays as shipped, and
    // the copy goes to the test's own directory.
    FDir.Write("livre.xml", std::regex_replace(text.str(), std::regex(" enum=\"[^\"]*\""), ""));
    auto ds = CreateNFeDataSet(aVersao);
    ds->SetXMLDicionario(FDir.File("livre.xml"));
    return ds;
  }
};

TEST_P(Layouts, WriteTheGroupsOfTheirVersion) {
  const LayoutCase& c = GetParam();
  // Cases with codes outside the template's lists need the free template; with the shipped one
  // Salvar would refuse the value before any group is written.
  auto ds = c.FreeCodes ? FreeCodesDataSet(c.Versao) : test::LoadedNFeDataSet(c.Versao);
  ds->Incluir();
  test::PutIdentification(*ds);
  test::Put(*ds, c.Note);
  // The only item is written even when the case gives no item values, so det and imposto are
  // exercised in every case.
  test::PutItem(*ds, "1", c.Item);
  ds->Salvar();
  // Stops here if nothing was added, because the next line reads the first entry of the lot.
  ASSERT_EQ(ds->LoteNFe().Count(), 1);
  const std::string& xml = ds->LoteNFe()[0];
  // An empty list checks nothing, so a case may state only what must appear or only what must not.
  // The whole note is printed on failure.
  for (const std::string& s : c.Present) EXPECT_NE(xml.find(s), std::string::npos) << s << "\n" << xml;
  for (const std::string& s : c.Absent) EXPECT_EQ(xml.find(s), std::string::npos) << s << "\n" << xml;
}

// A row gives name, version, free codes, note values, item values, texts that must appear and
// texts that must not. Rows often come in pairs that differ in one thing. In pl_006e, CST 10 with
// UFST_N24 set to RJ is written as ICMSPart, and ICMS10 must be absent; the same CST without
// UFST_N24 gives ICMS10. Likewise PIS 49 is empty in pl_005d, PISOutr in pl_005f, empty again in
// pl_006f and PISOutr from pl_006g. When a version is changed, check the neighbouring rows for the
// versions that derive from it.
const LayoutCase kLayoutCases[] = {
    // ICMS: the first packages wrap all of N; from pl_005c on a field list per CST.
    {"Cst41WrapsAllOfNInPl005a", V::pl_005a, false, {},
     {{"orig_N11", "0"}, {"CST_N12", "41"}, {"vICMSSTRet_N27", "1.00"}},
     {"<ICMS><ICMS40><orig>0</orig><CST>41</CST><vICMSSTRet>1.00</vICMSSTRet></ICMS40></ICMS>"}, {}},
    {"Cst41WrapsAllOfNInPl005b", V::pl_005b, false, {},
     {{"orig_N11", "0"}, {"CST_N12", "41"}, {"vICMSSTRet_N27", "1.00"}},
     {"<ICMS><ICMS40><orig>0</orig><CST>41</CST><vICMSSTRet>1.00</vICMSSTRet></ICMS40></ICMS>"}, {}},
    {"Cst41KeepsOriginAndCstInPl005c", V::pl_005c, false, {},
     {{"orig_N11", "0"}, {"CST_N12", "41"}, {"vICMSSTRet_N27", "1.00"}},
     {"<ICMS><ICMS40><orig>0</orig><CST>41</CST></ICMS40></ICMS>"}, {"vICMSSTRet"}},
    {"NoCstInPl005aHasNoInnerWrapper", V::pl_005a, false, {}, {{"orig_N11", "0"}},
     {"<ICMS><orig>0</orig></ICMS>"}, {}},
    {"UnknownCstInPl005aHasNoInnerWrapper", V::pl_005a, true, {}, {{"orig_N11", "0"}, {"CST_N12", "99"}},
     {"<ICMS><orig>0</orig><CST>99</CST></ICMS>"}, {}},
    {"UnknownCstInPl005dGivesEmptyIcms", V::pl_005d, true, {}, {{"orig_N11", "0"}, {"CST_N12", "99"}},
     {"<imposto><ICMS></ICMS>"}, {}},
    {"Cst60InPl005d", V::pl_005d, false, {},
     {{"orig_N11", "0"}, {"CST_N12", "60"}, {"vBCST_N21", "5.00"}, {"vICMSST_N23", "1.00"},
      {"vBCSTRet_N26", "9.00"}},
     {"<ICMS60><orig>0</orig><CST>60</CST><vBCST>5.00</vBCST><vICMSST>1.00</vICMSST></ICMS60>"}, {}},
    {"Cst60InPl006e", V::pl_006e, false, {},
     {{"orig_N11", "0"}, {"CST_N12", "60"}, {"vBCST_N21", "5.00"}, {"vBCSTRet_N26", "9.00"},
      {"vICMSSTRet_N27", "1.00"}},
     {"<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>9.00</vBCSTRet><vICMSSTRet>1.00</vICMSSTRet></ICMS60>"},
     {"<vBCST>"}},
    {"Cst10WithUfstIsShared", V::pl_006e, false, {},
     {{"orig_N11", "0"}, {"CST_N12", "10"}, {"modBC_N13", "3"}, {"vBC_N15", "100.00"},
      {"pICMS_N16", "18.00"}, {"vICMS_N17", "18.00"}, {"modBCST_N18", "4"}, {"vBCST_N21", "130.00"},
      {"pICMSST_N22", "18.00"}, {"vICMSST_N23", "5.40"}, {"UFST_N24", "RJ"}, {"pBCOp_N25", "50.00"}},
     {"<ICMS><ICMSPart><orig>0</orig><CST>10</CST><modBC>3</modBC><vBC>100.00</vBC><pICMS>18.00</pICMS>"
      "<vICMS>18.00</vICMS><modBCST>4</modBCST><vBCST>130.00</vBCST><pICMSST>18.00</pICMSST>"
      "<vICMSST>5.40</vICMSST><pBCOp>50.00</pBCOp><UFST>RJ</UFST></ICMSPart></ICMS>"},
     {"ICMS10"}},
    {"Cst90WithUfstIsShared", V::pl_006j, false, {},
     {{"orig_N11", "0"}, {"CST_N12", "90"}, {"UFST_N24", "RJ"}}, {"<ICMS><ICMSPart><orig>0</orig><CST>90</CST>"},
     {"ICMS90"}},
    {"Cst10WithoutUfstIsIcms10", V::pl_006e, false, {}, {{"orig_N11", "0"}, {"CST_N12", "10"}},
     {"<ICMS><ICMS10><orig>0</orig><CST>10</CST></ICMS10></ICMS>"}, {"ICMSPart"}},
    {"Cst41WithWithheldTaxIsIcmsst", V::pl_006e, false, {},
     {{"orig_N11", "0"}, {"CST_N12", "41"}, {"vICMSSTRet_N27", "1.00"}, {"vICMSSTDest_N32", "2.00"}},
     {"<ICMS><ICMSST><orig>0</orig><CST>41</CST><vICMSSTRet>1.00</vICMSSTRet><vICMSSTDest>2.00</vICMSSTDest>"
      "</ICMSST></ICMS>"},
     {"ICMS40"}},
    {"Cst41WithoutWithheldTaxIsIcms40", V::pl_006e, false, {},
     {{"orig_N11", "0"}, {"CST_N12", "41"}, {"vICMS_N17", "3.00"}, {"motDesICMS_N28", "7"},
      {"vICMSSTDest_N32", "2.00"}},
     {"<ICMS><ICMS40><orig>0</orig><CST>41</CST><vICMS>3.00</vICMS><motDesICMS>7</motDesICMS></ICMS40></ICMS>"},
     {"ICMSST"}},
    {"CsosnReplacesCst", V::pl_006e, false, {},
     {{"orig_N11", "0"}, {"CST_N12", "00"}, {"CSOSN_N12a", "101"}, {"vBC_N15", "100.00"},
      {"pCredSN_N29", "2.00"}, {"vCredICMSSN_N30", "2.00"}},
     {"<ICMS><ICMSSN101><orig>0</orig><CSOSN>101</CSOSN><pCredSN>2.00</pCredSN>"
      "<vCredICMSSN>2.00</vCredICMSSN></ICMSSN101></ICMS>"},
     {"ICMS00", "<CST>"}},
    {"Csosn400IsSn102", V::pl_006f, false, {}, {{"orig_N11", "0"}, {"CSOSN_N12a", "400"}},
     {"<ICMS><ICMSSN102><orig>0</orig><CSOSN>400</CSOSN></ICMSSN102></ICMS>"}, {}},
    {"Csosn203IsSn202", V::pl_006g, false, {}, {{"orig_N11", "0"}, {"CSOSN_N12a", "203"}, {"vBCST_N21", "5.00"}},
     {"<ICMS><ICMSSN202><orig>0</orig><CSOSN>203</CSOSN><vBCST>5.00</vBCST></ICMSSN202></ICMS>"}, {}},
    {"Csosn201", V::pl_006i, false, {}, {{"orig_N11", "0"}, {"CSOSN_N12a", "201"}, {"pCredSN_N29", "2.00"}},
     {"<ICMS><ICMSSN201><orig>0</orig><CSOSN>201</CSOSN><pCredSN>2.00</pCredSN></ICMSSN201></ICMS>"}, {}},
    {"Csosn500", V::pl_006j, false, {}, {{"orig_N11", "0"}, {"CSOSN_N12a", "500"}, {"vBCSTRet_N26", "9.00"}},
     {"<ICMS><ICMSSN500><orig>0</orig><CSOSN>500</CSOSN><vBCSTRet>9.00</vBCSTRet></ICMSSN500></ICMS>"}, {}},
    {"Csosn900", V::pl_006j, false, {},
     {{"orig_N11", "0"}, {"CSOSN_N12a", "900"}, {"modBC_N13", "3"}, {"vCredICMSSN_N30", "1.00"}},
     {"<ICMS><ICMSSN900><orig>0</orig><CSOSN>900</CSOSN><modBC>3</modBC><vCredICMSSN>1.00</vCredICMSSN>"
      "</ICMSSN900></ICMS>"},
     {}},
    {"UnknownCsosnKeepsCst", V::pl_006j, true, {}, {{"orig_N11", "0"}, {"CST_N12", "00"}, {"CSOSN_N12a", "999"}},
     {"<ICMS><ICMS00><orig>0</orig><CST>00</CST></ICMS00></ICMS>"}, {"CSOSN"}},
    {"NeitherCstNorCsosnWritesNoIcms", V::pl_006e, false, {}, {{"orig_N11", "0"}},
     {"<imposto><PIS>"}, {"<ICMS>"}},
    {"UnknownCstWritesNoIcms", V::pl_006e, true, {}, {{"orig_N11", "0"}, {"CST_N12", "99"}},
     {"<imposto><PIS>"}, {"<ICMS>"}},

    // PIS and COFINS: the extended tables from pl_005f, dropped by pl_006e and pl_006f, back in pl_006g.
    {"Pis05IsEmpty", V::pl_005a, true, {}, {{"CST_Q06", "05"}, {"CST_S06", "05"}},
     {"<PIS></PIS>", "<COFINS></COFINS>"}, {}},
    {"Pis49IsEmptyInPl005d", V::pl_005d, false, {}, {{"CST_Q06", "49"}, {"vPIS_Q09", "1.00"}}, {"<PIS></PIS>"}, {}},
    {"Pis49IsOutrInPl005f", V::pl_005f, false, {}, {{"CST_Q06", "49"}, {"vPIS_Q09", "1.00"}},
     {"<PIS><PISOutr><CST>49</CST><vPIS>1.00</vPIS></PISOutr></PIS>"}, {}},
    {"Pis49IsEmptyInPl006f", V::pl_006f, false, {}, {{"CST_Q06", "49"}, {"vPIS_Q09", "1.00"}}, {"<PIS></PIS>"}, {}},
    {"Pis49IsOutrInPl006g", V::pl_006g, false, {}, {{"CST_Q06", "49"}, {"vPIS_Q09", "1.00"}},
     {"<PIS><PISOutr><CST>49</CST><vPIS>1.00</vPIS></PISOutr></PIS>"}, {}},
    {"Cofins75IsEmptyInPl006e", V::pl_006e, false, {}, {{"CST_S06", "75"}, {"vCOFINS_S11", "1.00"}},
     {"<COFINS></COFINS>"}, {}},
    {"Cofins75IsOutrInPl006j", V::pl_006j, false, {},
     {{"CST_S06", "75"}, {"qBCProd_S09", "10.0000"}, {"vAliqProd_S10", "0.1000"}, {"vCOFINS_S11", "1.00"}},
     {"<COFINS><COFINSOutr><CST>75</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.1000</vAliqProd>"
      "<vCOFINS>1.00</vCOFINS></COFINSOutr></COFINS>"},
     {}},
    {"PisQtdeAndCofinsNt", V::pl_005a, false, {},
     {{"CST_Q06", "03"}, {"qBCProd_Q10", "10.0000"}, {"vAliqProd_Q11", "0.1000"}, {"vPIS_Q09", "1.00"},
      {"CST_S06", "07"}},
     {"<PIS><PISQtde><CST>03</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.1000</vAliqProd><vPIS>1.00</vPIS>"
      "</PISQtde></PIS>",
      "<COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS>"},
     {}},

    // IPI: nothing for an unknown CST; the taxed fields change order in pl_006e.
    {"Ipi60IsAbsent", V::pl_005a, true, {}, {{"cEnq_O06", "999"}, {"CST_O09", "60"}}, {}, {"<IPI"}},
    {"Ipi60IsAbsentInPl006e", V::pl_006e, true, {}, {{"cEnq_O06", "999"}, {"CST_O09", "60"}}, {}, {"<IPI"}},
    {"Ipi53IsNotTaxed", V::pl_005a, false, {}, {{"cEnq_O06", "999"}, {"CST_O09", "53"}},
     {"<IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI>"}, {}},
    {"Ipi53IsNotTaxedInPl006e", V::pl_006e, false, {}, {{"cEnq_O06", "999"}, {"CST_O09", "53"}},
     {"<IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI>"}, {}},
    {"Ipi99FirstLayoutOrder", V::pl_005d, false, {},
     {{"cEnq_O06", "999"}, {"CST_O09", "99"}, {"vBC_O10", "1.00"}, {"qUnid_O11", "2.0000"},
      {"pIPI_O13", "3.00"}, {"vIPI_O14", "4.00"}},
     {"<IPITrib><CST>99</CST><vBC>1.00</vBC><qUnid>2.0000</qUnid><pIPI>3.00</pIPI><vIPI>4.00</vIPI></IPITrib>"},
     {}},
    {"Ipi99SecondLayoutOrder", V::pl_006e, false, {},
     {{"cEnq_O06", "999"}, {"CST_O09", "99"}, {"vBC_O10", "1.00"}, {"qUnid_O11", "2.0000"},
      {"pIPI_O13", "3.00"}, {"vIPI_O14", "4.00"}},
     {"<IPITrib><CST>99</CST><vBC>1.00</vBC><pIPI>3.00</pIPI><qUnid>2.0000</qUnid><vIPI>4.00</vIPI></IPITrib>"},
     {}},

    // Tax order inside imposto.
    {"IssqnLastInFirstLayout", V::pl_005a, false, {},
     {{"CST_Q06", "07"}, {"CST_S06", "07"}, {"vBC_U02", "1.00"}},
     {"</COFINS><ISSQN><vBC>1.00</vBC></ISSQN></imposto>"}, {}},
    {"IssqnBeforePisInSecondLayout", V::pl_006e, false, {},
     {{"CST_Q06", "07"}, {"CST_S06", "07"}, {"vBC_U02", "1.00"}},
     {"<imposto><ISSQN><vBC>1.00</vBC></ISSQN><PIS>"}, {}},

    // Product groups of a single item.
    {"VehicleAndWeapons", V::pl_006e, false, {},
     {{"tpOp_J02", "1"}, {"chassi_J03", "9BWZZZ377VT004251"}, {"tpArma_L02", "0"}, {"nSerie_L03", "A1"}},
     {"<veicProd><tpOp>1</tpOp><chassi>9BWZZZ377VT004251</chassi></veicProd>"
      "<arma><tpArma>0</tpArma><nSerie>A1</nSerie></arma></prod>"},
     {}},
    {"FuelIcmsOfFirstManual", V::pl_005a, false, {}, {{"cProdANP_L102", "1"}, {"vICMS_L111", "2.00"}},
     {"<comb><cProdANP>1</cProdANP><ICMS><vICMS>2.00</vICMS></ICMS></comb>"}, {}},

    // Transport by rail or ferry from pl_006e on.
    {"RailWagon", V::pl_006e, false, {{"vagao_X25a", "V123"}},
     {}, {"<transp><modFrete>9</modFrete><vagao>V123</vagao></transp>"}, {}},
    {"FerryInSecondLayout", V::pl_006j, false, {{"balsa_X25b", "B7"}}, {}, {"<balsa>B7</balsa></transp>"}, {}},
    {"NoRailInFirstLayout", V::pl_005f, false, {{"vagao_X25a", "V123"}}, {}, {}, {"vagao"}},

    // Emitter by CPF and its tax regime only in the second layout.
    {"CrtInSecondLayout", V::pl_006e, false, {}, {}, {"<IE>123456789012</IE><CRT>3</CRT></emit>"}, {}},
    {"NoCrtInFirstLayout", V::pl_005a, false, {}, {}, {"<IE>123456789012</IE></emit>"}, {"CRT"}},

    // A note without optional data: dest is always there, the empty groups are not.
    {"EmptyGroupsAbsentFirstLayout", V::pl_005a, false, {}, {{"CST_Q06", "07"}, {"CST_S06", "07"}},
     {"<dest><enderDest></enderDest><IE></IE></dest>", "<transp><modFrete>9</modFrete></transp></infNFe>"},
     {"<NFref", "<avulsa", "<retirada", "<entrega", "<ISSQNtot", "<retTrib", "<cobr", "<infAdic",
      "<exporta", "<compra", "<transporta", "<reboque", "<vol", "<DI>", "<med", "<arma", "<veicProd",
      "<comb", "<IPI", "<II>", "<PISST", "<COFINSST", "<ISSQN", "<infAdProd"}},
    {"EmptyGroupsAbsentSecondLayout", V::pl_006j, false, {}, {{"CST_Q06", "07"}, {"CST_S06", "07"}},
     {"<dest><enderDest></enderDest><IE></IE></dest>", "<transp><modFrete>9</modFrete></transp></infNFe>"},
     {"<NFref", "<avulsa", "<retirada", "<entrega", "<ISSQNtot", "<retTrib", "<cobr", "<infAdic",
      "<exporta", "<compra", "<transporta", "<reboque", "<vol", "<DI>", "<med", "<arma", "<veicProd",
      "<comb", "<IPI", "<II>", "<PISST", "<COFINSST", "<ISSQN", "<infAdProd", "<cana", "<ICMS>"}},
};

// The row name becomes the test name, so it must be unique in the table and consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, Layouts, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Referenced documents ----

struct RefCase {
  // Used both as the test name and as the printed form of the case.
  const char* Name;
  V Versao;
  test::Values Ref;  // one NREF record; none at all when empty
  std::string Expected;  // the text between cMunFG and tpImp
};

void PrintTo(const RefCase& c, std::ostream* os) { *os << c.Name; }

// The fixture adds nothing of its own; the name groups the cases for references.
class References : public NFeDataSet, public ::testing::WithParamInterface<RefCase> {};

TEST_P(References, WriteTheFirstKindTheRecordFills) {
  const RefCase& c = GetParam();
  auto ds = test::LoadedNFeDataSet(c.Versao);
  ds->Incluir();
  test::PutIdentification(*ds);
  // An empty list opens no NREF record at all, which is not the same as a record without values.
  // In pl_005a no record writes nothing, while {"refNFe_B13", ""} opens a record and yields an
  // empty refNF.
  if (c.Ref.size() > 0) {
    ds->IncluirPart("NREF");
    test::Put(*ds, c.Ref);
    // The part must be opened and saved between Incluir and Salvar of the note, since it belongs
    // to the open note.
    ds->SalvarPart("NREF");
  }
  ds->Salvar();
  ASSERT_EQ(ds->LoteNFe().Count(), 1);
  const std::string& xml = ds->LoteNFe()[0];
  // Skips the 9 characters of "</cMunFG>", so b stands on the first character after the tag.
  const auto b = xml.find("</cMunFG>") + 9;
  // Cuts up to the next <tpImp>. An empty expected text thus means that the two elements stand
  // side by side with no NFref between them.
  EXPECT_EQ(xml.substr(b, xml.find("<tpImp>") - b), c.Expected);
}

// One 44-digit key serves both refNFe_B13 and refCTe_B20i, so the element around it is what shows
// which kind was chosen. As a plain char array it has to be joined through std::string in the rows
// below.
const char kKey[] = "35110412345678000195550010000000011123456786";

// The order of the kinds shows in records that fill several of them. With refNFe_B13, cUF_B15 and
// refCTe_B20i all set in pl_006e, only refNFe is written; with nNF_B20 and nNF_B20ha in pl_006g,
// refNF wins over refNFP. The first layout has no group for a producer's note, so cUF_B20b alone
// gives an empty refNF in pl_005f, while pl_006f writes refNFP.
const RefCase kRefCases[] = {
    {"NoneFirstLayout", V::pl_005a, {}, ""},
    {"NoneSecondLayout", V::pl_006e, {}, ""},
    // Saved without values: the first layout still writes a reference, an empty refNF.
    {"EmptyRecordFirstLayout", V::pl_005a, {{"refNFe_B13", ""}}, "<NFref><refNF></refNF></NFref>"},
    {"EmptyRecordSecondLayout", V::pl_006e, {{"refNFe_B13", ""}}, ""},
    {"KeyWinsFirstLayout", V::pl_005b, {{"refNFe_B13", kKey}, {"cUF_B15", "35"}},
     std::string("<NFref><refNFe>") + kKey + "</refNFe></NFref>"},
    {"KeyWinsSecondLayout", V::pl_006e, {{"refNFe_B13", kKey}, {"cUF_B15", "35"}, {"refCTe_B20i", kKey}},
     std::string("<NFref><refNFe>") + kKey + "</refNFe></NFref>"},
    {"ProducerNoteIsRefNFInFirstLayout", V::pl_005f, {{"cUF_B20b", "35"}}, "<NFref><refNF></refNF></NFref>"},
    {"ProducerNote", V::pl_006f,
     {{"cUF_B20b", "35"}, {"AAMM_B20c", "1102"}, {"CNPJ_B20d", "12345678000195"}, {"IE_B20f", "ISENTO"},
      {"mod_B20g", "04"}, {"serie_B20h", "0"}, {"nNF_B20ha", "55"}},
     "<NFref><refNFP><cUF>35</cUF><AAMM>1102</AAMM><CNPJ>12345678000195</CNPJ><IE>ISENTO</IE><mod>04</mod>"
     "<serie>0</serie><nNF>55</nNF></refNFP></NFref>"},
    {"TransportDocumentOnly", V::pl_006e, {{"refCTe_B20i", kKey}},
     std::string("<NFref><refCTe>") + kKey + "</refCTe></NFref>"},
    {"NotaFiscalBeforeProducerNote", V::pl_006g, {{"nNF_B20", "7"}, {"nNF_B20ha", "8"}},
     "<NFref><refNF><nNF>7</nNF></refNF></NFref>"},
    {"FiscalCoupon", V::pl_006j, {{"mod_B20k", "2C"}, {"nECF_B20l", "1"}, {"nCOO_B20m", "99"}},
     "<NFref><refECF><mod>2C</mod><nECF>1</nECF><nCOO>99</nCOO></refECF></NFref>"},
};

// As with the layout cases, the row name serves as the test name and has to be unique within the
// table.
INSTANTIATE_TEST_SUITE_P(Kinds, References, ::testing::ValuesIn(kRefCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- The access key ----

struct IdCase {
  V Versao;
  const char* CNF;      // what the caller stores in cNF_B03
  const char* Written;  // what ide carries
};

class AccessKey : public NFeDataSet, public ::testing::WithParamInterface<IdCase> {};

// Salvar must replace the key, the code and the check digit in the tables as well as in the text.
TEST_P(AccessKey, IsComputedWhateverTheCallerStored) {
  const IdCase& c = GetParam();
  auto ds = test::LoadedNFeDataSet(c.Versao);
  ds->Incluir();
  test::PutIdentification(*ds);
  // Plants a key of zeros and the letter X as check digit. Were Salvar to keep what the caller
  // stored, the comparisons below would fail.
  test::Put(*ds, {{"Id_A03", "NFe00000000000000000000000000000000000000000000"},
                  {"cNF_B03", c.CNF},
                  {"cDV_B23", "X"}});
  ds->Salvar();
  ASSERT_EQ(ds->LoteNFe().Count(), 1);
  // The expected key comes from the same builders that callers can use, with the code as the
  // caller gave it. The second manual's builder takes one argument more, the "2" after the code.
  // The other arguments have to agree with what PutIdentification stores; changing one side alone
  // breaks the comparison.
  const std::string key =
      ManualDoEsquema(c.Versao) == 1
          ? GerarChaveNFe1("2011-04-15", "35", "12345678000195", c.CNF, "4321", "1", "55")
          : GerarChaveNFe2("2011-04-15", "35", "12345678000195", c.CNF, "2", "4321", "1", "55");
  const std::string& xml = ds->LoteNFe()[0];
  // Checks the shape first: NFe followed by exactly 44 digits. A key of another length fails here
  // even if the builder and the data set agree on it.
  EXPECT_TRUE(std::regex_search(xml, std::regex("^<infNFe Id=\"NFe[0-9]{44}\" versao=\"2.00\"><ide>")));
  const std::string start = "<infNFe Id=\"NFe" + key + "\"";
  EXPECT_EQ(xml.substr(0, start.size()), start);
  EXPECT_NE(xml.find(std::string("<cNF>") + c.Written + "</cNF>"), std::string::npos);
  // The key has 44 digits, so substr(43) is the last one, the check digit that ide repeats in cDV.
  EXPECT_NE(xml.find("<cDV>" + key.substr(43) + "</cDV>"), std::string::npos);
  // The tables hold the written values too, for the rules that read them after saving.
  EXPECT_EQ(ds->Campo("Id_A03").AsString(), "NFe" + key);
  EXPECT_EQ(ds->Campo("cNF_B03").AsString(), c.Written);
  EXPECT_EQ(ds->Campo("cDV_B23").AsString(), key.substr(43));
}

// The code is padded with zeros on the left to 9 digits in the first layout and 8 in the second:
// "123" becomes "000000123" in pl_005a and "00000123" in pl_006e. Each layout also has a case of
// full width that must stay unchanged.
INSTANTIATE_TEST_SUITE_P(Codes, AccessKey,
                         ::testing::Values(IdCase{V::pl_005a, "123", "000000123"},
                                           IdCase{V::pl_005f, "123456789", "123456789"},
                                           IdCase{V::pl_006e, "123", "00000123"},
                                           IdCase{V::pl_006j, "12345678", "12345678"}),
                         [](const auto& info) {
                           return VersaoEsquemaToStr(info.param.Versao) + "_" + info.param.CNF;
                         });

TEST_F(NFeDataSet, KeyBuilderErrorsLeaveSalvar) {
  auto ds = test::LoadedNFeDataSet(V::pl_006e);
  ds->Incluir();
  test::PutIdentification(*ds);
  test::Put(*ds, {{"cNF_B03", "123456789"}});  // 9 digits do not fit the second layout
  // The error of the key builder reaches the caller of Salvar, and the note must not get into the
  // lot half built.
  EXPECT_THROW(ds->Salvar(), EkelCheckParams);
  EXPECT_EQ(ds->LoteNFe().Count(), 0);
}

// ---- The note cycle ----

TEST_F(NFeDataSet, CycleOfStatesAndTheLot) {
  auto ds = test::LoadedNFeDataSet(V::pl_006j);
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds->StateItem(), TDataSetState::dsBrowse);
  // Two notes go through one data set, since records left over from the first would only show in
  // the second.
  for (const char* nNF : {"1", "2"}) {
    ds->Incluir();
    EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
    test::PutIdentification(*ds);
    test::Put(*ds, {{"nNF_B08", nNF}});
    // Opening an item changes StateItem but does not close the note; SalvarItem has to come before
    // the note's own Salvar.
    ds->IncluirItem();
    EXPECT_EQ(ds->StateItem(), TDataSetState::dsInsert);
    // The item text carries the note number, so the checks below can tell whose item was written.
    test::Put(*ds, {{"nItem_H02", "1"}, {"xProd_I04", std::string("ITEM DA NOTA ") + nNF}});
    ds->SalvarItem();
    EXPECT_EQ(ds->StateItem(), TDataSetState::dsBrowse);
    ds->Salvar();
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    // The records stay readable after saving, until the next note clears them.
    EXPECT_EQ(ds->Campo("nNF_B08").AsString(), nNF);
  }
  ASSERT_EQ(ds->LoteNFe().Count(), 2);
  EXPECT_NE(ds->LoteNFe()[0].find("<nNF>1</nNF>"), std::string::npos);
  EXPECT_NE(ds->LoteNFe()[0].find("ITEM DA NOTA 1"), std::string::npos);
  EXPECT_NE(ds->LoteNFe()[1].find("<nNF>2</nNF>"), std::string::npos);
  EXPECT_EQ(ds->LoteNFe()[1].find("ITEM DA NOTA 1"), std::string::npos);
  // The first det with nItem 1 is also the last det of any kind, so the second note has exactly
  // one item.
  EXPECT_EQ(ds->LoteNFe()[1].find("<det nItem=\"1\">"), ds->LoteNFe()[1].rfind("<det "));

  rtl::StringList other;
  other.Add("outra");
  // Replaces the whole lot instead of adding to it: two notes before, one entry after.
  ds->SetLoteNFe(other);
  ASSERT_EQ(ds->LoteNFe().Count(), 1);
  EXPECT_EQ(ds->LoteNFe()[0], "outra");
}

TEST_F(NFeDataSet, SecondItemWithoutSavingTheFirstFails) {
  auto ds = test::LoadedNFeDataSet(V::pl_005a);
  ds->Incluir();
  ds->IncluirItem();
  try {
    // Only one item can be open at a time. The second IncluirItem must fail instead of silently
    // dropping or saving the first.
    ds->IncluirItem();
    FAIL() << "no exception";
  } catch (const EkelNFeDataSetException& e) {
    EXPECT_EQ(e.Message(), "Item não salvo");
  }
  // The failed call leaves the first item open, so the caller can still save or cancel it.
  EXPECT_EQ(ds->StateItem(), TDataSetState::dsInsert);
}

TEST_F(NFeDataSet, SavingWithoutTemplateFails) {
  auto ds = CreateNFeDataSet(V::pl_006j);
  // Goes through pointers to the two methods, because both have to give the same exception and
  // message when no template was set.
  for (auto call : {&TkelNFeCustomDataSet::Salvar, &TkelNFeCustomDataSet::SalvarItem}) {
    try {
      ((*ds).*call)();
      FAIL() << "no exception";
    } catch (const EkelNfeDataSetConfigException& e) {
      EXPECT_EQ(e.Message(), "Arquivo Estrutura do XML não configurado.");
    }
  }
}

TEST_F(NFeDataSet, NoteWithoutIdentificationIsNotAdded) {
  for (V v : {V::pl_005a, V::pl_006j}) {
    auto ds = test::LoadedNFeDataSet(v);
    ds->Incluir();
    test::PutIdentification(*ds);
    // Cancelling an inserted record removes it, so the note stays open but has lost its
    // identification.
    ds->B()->Cancel();  // the note's B record is dropped
    ASSERT_TRUE(ds->B()->IsEmpty());
    EXPECT_NO_THROW(ds->Salvar());
    EXPECT_EQ(ds->LoteNFe().Count(), 0);
    // Salvar reports nothing in this case: no exception, no entry in the lot and the state still
    // dsInsert. A caller notices it only by the lot count or the state.
    EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
  }
}

TEST_F(NFeDataSet, ValidationErrorsLeaveSalvarAndAddNothing) {
  auto ds = test::LoadedNFeDataSet(V::pl_006e);
  ds->Incluir();
  test::PutIdentification(*ds);
  // 56 is not among the codes the shipped template allows for this field, so the record is refused
  // while the note is being saved.
  test::Put(*ds, {{"mod_B06", "56"}});
  try {
    ds->Salvar();
    FAIL() << "no exception";
  } catch (const EkelDataSetException& e) {
    // rfind with position 0 matches only at the start, so this is a prefix test and the message
    // may go on after the field name.
    EXPECT_EQ(e.Message().rfind("Conteúdo 56 é inválido para o campo mod_B06", 0), 0u) << e.Message();
  }
  EXPECT_EQ(ds->LoteNFe().Count(), 0);
  // The note stays open after the error, so the value can be corrected and Salvar called again.
  EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
}

TEST_F(NFeDataSet, CancelarDropsTheOpenNote) {
  auto ds = test::LoadedNFeDataSet(V::pl_006e);
  ds->Incluir();
  test::PutIdentification(*ds);
  // Leaves an item open on purpose: Cancelar has to close it along with the note.
  ds->IncluirItem();
  ds->Cancelar();
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds->StateItem(), TDataSetState::dsBrowse);
  // Looks at every table, not only the ones filled here. One left in edit state or with its
  // controls disabled would disturb the next note.
  for (const auto& t : ds->ListDataSets()) {
    EXPECT_TRUE(t->IsEmpty()) << t->Name();
    EXPECT_EQ(t->State(), TDataSetState::dsBrowse) << t->Name();
    EXPECT_FALSE(t->ControlsDisabled()) << t->Name();
  }
  ds->IncluirItem();  // a new item is allowed again
}

// The caller need not save the last record of a repeated group: a filled one is kept, an empty
// one (a duplicate opened and never filled) is neither written nor refused by its mandatory value.
TEST_F(NFeDataSet, LastRecordOfARepeatedGroupNeedsNoSave) {
  auto ds = test::LoadedNFeDataSet(V::pl_005a);
  ds->Incluir();
  test::PutIdentification(*ds);
  // Opens the record that holds vDup_Y10. No call saves it, so Salvar itself has to post it.
  ds->IncluirCobranca();
  test::Put(*ds, {{"vDup_Y10", "10.00"}});
  ds->Salvar();
  ASSERT_EQ(ds->LoteNFe().Count(), 1);
  EXPECT_NE(ds->LoteNFe()[0].find("<cobr><dup><vDup>10.00</vDup></dup></cobr>"), std::string::npos);

  ds->Incluir();
  test::PutIdentification(*ds);
  // Same opening as before, but nothing is filled in. Posting this record as it stands would fail
  // on its mandatory value, so Salvar has to drop it.
  ds->IncluirCobranca();
  EXPECT_NO_THROW(ds->Salvar());
  ASSERT_EQ(ds->LoteNFe().Count(), 2);
  // The group around the dropped record disappears too; an empty cobr would be wrong here.
  EXPECT_EQ(ds->LoteNFe()[1].find("<cobr>"), std::string::npos);
}

// A seal written after the next volume was opened, without opening a seal of its own, must not
// replace the seal of the volume before.
TEST_F(NFeDataSet, SealOfAnEarlierVolumeIsNotEditedAfterTheNextVolumeOpens) {
  auto ds = test::LoadedNFeDataSet(V::pl_006j);
  ds->Incluir();
  test::PutIdentification(*ds);
  // The first volume and its seal take values without an IncluirPart call, so Incluir has already
  // opened a record for each.
  test::Put(*ds, {{"qVol_X27", "1"}, {"nLacre_X34", "L-001"}});
  ds->IncluirPart("VOL");
  test::Put(*ds, {{"qVol_X27", "2"}});
  // IncluirPart("VOL") opens a volume but no seal. The seal table is then not in an editing state,
  // and the write raises an error instead of overwriting L-001.
  EXPECT_THROW(ds->Campo("nLacre_X34").SetAsString("L-002"), EDatabaseError);
  ds->Salvar();
  ASSERT_EQ(ds->LoteNFe().Count(), 1);
  // The two literals are joined into one text: volume 1 keeps its seal and volume 2 directly
  // follows it without a lacres group.
  EXPECT_NE(ds->LoteNFe()[0].find("<vol><qVol>1</qVol><lacres><nLacre>L-001</nLacre></lacres></vol>"
                                  "<vol><qVol>2</qVol></vol>"),
            std::string::npos)
      << ds->LoteNFe()[0];
}

TEST_F(NFeDataSet, NoteWithACharacterXmlDoesNotAllowIsNotAdded) {
  auto ds = test::LoadedNFeDataSet(V::pl_006j);
  ds->Incluir();
  test::PutIdentification(*ds);
  // The hex escape ends at the T because T is not a hex digit. A letter from A to F in that place
  // would be read as part of the escape and change the character.
  test::Put(*ds, {{"xNome_C03", "EMPRESA\x01TESTE"}});
  try {
    ds->Salvar();
    FAIL() << "no exception";
  } catch (const EkelDataSetException& e) {
    // The message must name the field, since the offending character cannot be seen in the value.
    EXPECT_NE(e.Message().find("xNome_C03"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(ds->LoteNFe().Count(), 0);
}

// The wrapper of an ICMS situation the first layouts do not know must not be the one left by
// an earlier item.
TEST_F(NFeDataSet, UnknownCstDoesNotInheritTheWrapperOfTheItemBefore) {
  auto ds = test::LoadedNFeDataSet(V::pl_005a);
  ds->Incluir();
  test::PutIdentification(*ds);
  // The first item selects the ICMS00 wrapper, and the second goes through the same builder
  // without a CST. If the wrapper were not reset for each item, the second would come out inside
  // ICMS00 as well.
  test::PutItem(*ds, "1", {{"orig_N11", "0"}, {"CST_N12", "00"}});
  test::PutItem(*ds, "2", {{"orig_N11", "0"}});  // no CST: a service, say
  ds->Salvar();
  ASSERT_EQ(ds->LoteNFe().Count(), 1);
  const std::string& xml = ds->LoteNFe()[0];
  EXPECT_NE(xml.find("<ICMS><ICMS00><orig>0</orig><CST>00</CST></ICMS00></ICMS>"), std::string::npos);
  // Without a CST, pl_005a writes the fields straight into ICMS, as in the layout case for that
  // version.
  EXPECT_NE(xml.find("<ICMS><orig>0</orig></ICMS>"), std::string::npos);
}

// ---- Template binding ----

TEST_F(NFeDataSet, BindsLettersPartsAndTheTxtPositions) {
  auto first = test::LoadedNFeDataSet(V::pl_005a);
  auto second = test::LoadedNFeDataSet(V::pl_006e);
  // The template has a table for each letter from A to Z, and Letra returns that same object, not
  // a copy.
  for (char c = 'A'; c <= 'Z'; ++c) {
    ASSERT_NE(first->Letra(c), nullptr) << c;
    EXPECT_EQ(first->Letra(c), &first->FindDataSet(std::string(1, c)));
  }
  EXPECT_EQ(first->Q(), &first->FindDataSet("Q"));
  // The second layout has one note part more, CANA, and it comes last; the number of parts
  // therefore depends on the version and not only on the template.
  ASSERT_EQ(first->NoteParts().size(), 17u);
  EXPECT_EQ(first->NoteParts().back()->Name(), "MANAGER");
  ASSERT_EQ(second->NoteParts().size(), 18u);
  EXPECT_EQ(second->NoteParts().back()->Name(), "CANA");
  // The item parts run from H to L1. A table added to or removed from them changes this count and
  // possibly the first or last name.
  ASSERT_EQ(first->ItemParts().size(), 18u);
  EXPECT_EQ(first->ItemParts().front()->Name(), "H");
  EXPECT_EQ(first->ItemParts().back()->Name(), "L1");

  // Campo returns the general field type; the position key exists only on TkelNFeXMLField, hence
  // the cast.
  auto* cnf = dynamic_cast<TkelNFeXMLField*>(&first->Campo("cNF_B03"));
  ASSERT_NE(cnf, nullptr);
  // The key is the group and the position joined by an equals sign. HasRecKey ignores case but
  // needs the whole key: "b=3" matches, while "B=4" and a bare "B" do not.
  EXPECT_EQ(cnf->Rec(), "B=3");
  EXPECT_TRUE(cnf->HasRecKey("b=3"));
  EXPECT_FALSE(cnf->HasRecKey("B=4"));
  EXPECT_FALSE(cnf->HasRecKey("B"));

  // A template that fails to load leaves no letter pointing at a freed table.
  test::TempDir dir;
  dir.Write("vazio.xml", "<NFeDataSets/>");
  // The same object was bound to a good template before, so the failing load has to clear the old
  // letters and part lists as well as throw.
  EXPECT_THROW(first->SetXMLDicionario(dir.File("vazio.xml")), EkelDataSetException);
  EXPECT_EQ(first->A(), nullptr);
  EXPECT_TRUE(first->NoteParts().empty());
}

TEST_F(NFeDataSet, FactoryMakesTheClassOfEachVersion) {
  // The tag is a null pointer used only for its type, which names the expected class; it is never
  // dereferenced. The typeid comparison asks for exactly that class, because dynamic_cast alone
  // would also accept a derived one: a TkelDS_pl006e passes as a TkelDS_pl005d.
  auto is = [](V v, auto* tag) {
    auto ds = CreateNFeDataSet(v);
    return dynamic_cast<std::remove_pointer_t<decltype(tag)>*>(ds.get()) != nullptr &&
           typeid(*ds) == typeid(std::remove_pointer_t<decltype(tag)>);
  };
  EXPECT_TRUE(is(V::pl_005a, static_cast<TkelDS_pl005a*>(nullptr)));
  EXPECT_TRUE(is(V::pl_005b, static_cast<TkelDS_pl005b*>(nullptr)));
  EXPECT_TRUE(is(V::pl_005c, static_cast<TkelDS_pl005c*>(nullptr)));
  EXPECT_TRUE(is(V::pl_005d, static_cast<TkelDS_pl005d*>(nullptr)));
  EXPECT_TRUE(is(V::pl_005f, static_cast<TkelDS_pl005f*>(nullptr)));
  EXPECT_TRUE(is(V::pl_006e, static_cast<TkelDS_pl006e*>(nullptr)));
  EXPECT_TRUE(is(V::pl_006f, static_cast<TkelDS_pl006f*>(nullptr)));
  EXPECT_TRUE(is(V::pl_006g, static_cast<TkelDS_pl006g*>(nullptr)));
  EXPECT_TRUE(is(V::pl_006i, static_cast<TkelDS_pl006i*>(nullptr)));
  EXPECT_TRUE(is(V::pl_006j, static_cast<TkelDS_pl006j*>(nullptr)));
  EXPECT_TRUE(is(V::pl_010, static_cast<TkelDS_pl010*>(nullptr)));
  // pl_006e builds on pl_005d, not on pl_005f.
  auto e = CreateNFeDataSet(V::pl_006e);
  // The base class decides which tables a version inherits. This is why pl_006e leaves PIS and
  // COFINS codes such as 75 empty although pl_005f had extended the tables.
  EXPECT_NE(dynamic_cast<TkelDS_pl005d*>(e.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TkelDS_pl005f*>(e.get()), nullptr);
  // A value that belongs to no version makes the factory throw, so callers need not test the
  // result for null.
  EXPECT_THROW(CreateNFeDataSet(static_cast<V>(11)), EkelNFeVersaoManualException);
  // ActiveMasterSource is already on in a new object, before any template is loaded.
  EXPECT_TRUE(CreateNFeDataSet(V::pl_005a)->ActiveMasterSource());
}

}  // namespace kel
