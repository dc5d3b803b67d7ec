#include "rules/kelNFeRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <tuple>

#include "data/NFeNotes.h"
#include "data/kelNFeDataSetContainer.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/RegionalSettings.h"
#include "rules/kelRegrasDoContainer.h"
#include "support/TempDir.h"

namespace kel {

namespace {

using V = TVersaoEsquema;
using test::Values;

// A key of the second layout with its right check digit, issued by aCNPJ.
std::string Key(const char* aCNPJ, const char* aNumber) {
  // Issuer and number are the only parts that vary, so two keys of one issuer differ just in the
  // number and what is derived from it.
  return GerarChaveNFe2("2011-04-01", "35", aCNPJ, "1", "1", aNumber, "1", "55");
}

// A note of two items that passes every rule of the authority, the clock a day after its
// emission; each case changes some values (note values after the items, so totals may be
// changed too) and says which rule, if any, refuses it.
struct RuleCase {
  const char* Name;
  Values Note;
  // Goes to the first item alone while the second keeps its defaults. A base of 101.00 here
  // therefore makes the items' sum 101.00 + 100.00 = 201.00.
  Values Item1;
  std::vector<Values> Refs;  // NREF records
  const char* Fails;         // rule code, or "" when the note passes
  // Days added to the emission date, fractions included: 1.4 after 2011-04-15 is 09:36 on the
  // 16th. A negative value puts the clock before the emission.
  double DaysAfterEmission = 1.4;
  const char* Exclusions = "";
  // When false, Fill adds no items and writes the item-based totals as "0".
  bool WithItems = true;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name; its
// fallback would dump the bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.Name; }

class Rules : public ::testing::Test {
 protected:
  std::unique_ptr<TkelNFeDataSets> Container(V aVersao = V::pl_006j) {
    auto c = std::make_unique<TkelNFeDataSets>();
    c->SetVersaoEsquema(aVersao);
    c->SetXMLDicionario(test::NFeTemplateFile());
    c->ValidaRegrasNegocio = true;
    c->ValidaRegrasNegocioHalden = true;
    c->SetRegras(std::make_unique<TkelRegrasDoContainer>());
    return c;
  }

  // A later Put on the same field replaces the earlier value, which is how a case overrides the
  // defaults that Fill has already written.
  static void Put(TkelNFeDataSets& c, const Values& aValues) {
    for (const auto& [name, value] : aValues) c.Campo(name).SetAsString(value);
  }

  // Fills the valid note; Salvar is left to the caller. aItem adds to item 0 and 1 before each is saved.
  static void Fill(TkelNFeDataSets& c, const RuleCase& k,
                   const std::function<void(TkelNFeDataSets&, int)>& aItem = {}) {
    // Starts a fresh note, so one container can be filled again after a save or a refusal; notes
    // saved before stay in the lot.
    c.Incluir();
    Put(c, {{"versao_A02", "2.00"}, {"cUF_B02", "35"}, {"cNF_B03", "1234"}, {"natOp_B04", "VENDA"},
            {"indPag_B05", "1"}, {"mod_B06", "55"}, {"serie_B07", "1"}, {"nNF_B08", "4321"},
            {"dEmi_B09", "2011-04-15"}, {"dSaiEnt_B10", "2011-04-15"}, {"tpNF_B11", "1"},
            {"cMunFG_B12", "3550308"}, {"tpImp_B21", "1"}, {"tpEmis_B22", "1"}, {"tpAmb_B24", "2"},
            {"finNFe_B25", "1"}, {"procEmi_B26", "0"}, {"verProc_B27", "kelNFe"}});
    Put(c, {{"CNPJ_C02", "12345678000195"}, {"xNome_C03", "EMPRESA"}, {"cMun_C10", "3550308"},
            {"UF_C12", "SP"}, {"IE_C17", "123456789012"}, {"CRT_C21", "3"}});
    // The recipient is in RJ and the issuer in SP, so the sale crosses a state border and the
    // items' CFOP 6102 fits it. A case that moves the recipient abroad must change state,
    // municipality and country together, or another rule may refuse the note first.
    Put(c, {{"CNPJ_E02", "11222333000181"}, {"xNome_E04", "CLIENTE"}, {"cMun_E10", "3304557"},
            {"UF_E12", "RJ"}, {"cPais_E14", "1058"}, {"IE_E17", "ISENTO"}});
    // A NREF record is opened for each reference; an empty list leaves the note without that
    // group.
    for (const Values& ref : k.Refs) {
      c.IncluirPart("NREF");
      Put(c, ref);
    }
    if (k.WithItems)
      for (const char* n : {"1", "2"}) {
        c.IncluirItem();
        // The tax values agree with each other: 12.00 percent of the base 100.00 gives the ICMS of
        // 12.00. The case with 13.01 breaks that relation and is refused by GN17.
        Put(c, {{"nItem_H02", n}, {"cProd_I02", n}, {"xProd_I04", "PRODUTO"}, {"NCM_I05", "84713012"},
                {"CFOP_I08", "6102"}, {"uCom_I09", "UN"}, {"qCom_I10", "1"}, {"vUnCom_I10a", "100.00"},
                {"vProd_I11", "100.00"}, {"uTrib_I13", "UN"}, {"qTrib_I14", "1"}, {"vUnTrib_I14a", "100.00"},
                {"indTot_I17b", "1"}, {"orig_N11", "0"}, {"CST_N12", "00"}, {"modBC_N13", "3"},
                {"vBC_N15", "100.00"}, {"pICMS_N16", "12.00"}, {"vICMS_N17", "12.00"}, {"cEnq_O06", "999"},
                {"CST_O09", "50"}, {"vIPI_O14", "5.00"}, {"CST_Q06", "01"}, {"vPIS_Q09", "1.65"},
                {"CST_S06", "01"}, {"vCOFINS_S11", "7.60"}});
        // Overrides come after the defaults and before SalvarItem, while the item is still open.
        if (n[0] == '1') Put(c, k.Item1);
        // The hook runs last and for both items, with the index counted from zero. It may open
        // parts such as DI, which have to be in place before the item is saved.
        if (aItem) aItem(c, n[0] - '1');
        c.SalvarItem();
      }
    const bool items = k.WithItems;
    // Totals are twice the item values: 2 x 100.00 = 200.00, 2 x 12.00 = 24.00, 2 x 5.00 = 10.00,
    // 2 x 1.65 = 3.30 and 2 x 7.60 = 15.20. The note's value is products plus IPI, 200.00 + 10.00
    // = 210.00. Change an item default and these have to follow.
    Put(c, {{"vBC_W03", items ? "200.00" : "0"}, {"vICMS_W04", items ? "24.00" : "0"}, {"vBCST_W05", "0.00"},
            {"vST_W06", "0.00"}, {"vProd_W07", items ? "200.00" : "0"}, {"vFrete_W08", "0.00"},
            {"vSeg_W09", "0.00"}, {"vDesc_W10", "0.00"}, {"vII_W11", "0.00"},
            {"vIPI_W12", items ? "10.00" : "0"}, {"vPIS_W13", items ? "3.30" : "0"},
            {"vCOFINS_W14", items ? "15.20" : "0"}, {"vOutro_W15", "0.00"}, {"vNF_W16", "210.00"}});
    Put(c, {{"modFrete_X02", "9"}});
    Put(c, k.Note);
  }

  // Declared before FScope, which is initialised from its path. Members are destroyed in reverse,
  // so the scope ends while the directory object still exists.
  test::TempDir FDir;
  test::ProgramDirScope FScope{FDir.Path()};
};

// Rules brings the GoogleTest fixture base and WithParamInterface only adds GetParam; TEST_P needs
// both.
class RuleCases : public Rules, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleCases, OnlyTheFirstFailingRuleRefusesTheNote) {
  const RuleCase& k = GetParam();
  auto c = Container();
  c->ExcecoesDeRegras = k.Exclusions;
  // A fixed instant keeps the window cases independent of today. With 30.9 the clock stands at
  // 21:36 on 2011-05-15, which is 30 whole days and passes; 31.1 makes 31 and is refused.
  c->Relogio = [&] { return DataNFeToDate("2011-04-15") + k.DaysAfterEmission; };
  Fill(*c, k);
  if (std::string(k.Fails).empty()) {
    EXPECT_NO_THROW(c->Salvar());
  } else {
    try {
      c->Salvar();
      // FAIL returns from the test, so the check of the lot at the end is skipped in that case.
      FAIL() << "no rule failed";
    } catch (const EkelNFeRuleException& e) {
      // Compares the bracketed code alone, "[GB07]" out of "[GB07]: 266 - ...". Without a bracket,
      // find gives npos, adding 1 wraps to 0, and the empty text fails the comparison with the
      // whole message shown.
      EXPECT_EQ(e.Message().substr(0, e.Message().find(']') + 1), std::string("[") + k.Fails + "]")
          << e.Message();
    }
  }
  EXPECT_EQ(c->LoteNFe().Count(), 1);  // the authority's rules run on a note already in the lot
}

const char kForeign[] = "EX";

// Trailing members may be left out and take their defaults, but setting a late one means spelling
// out those before it, as NoteWithoutItems does. ReferenceWithBadCheckDigit forces the last of 44
// digits to 0, so its expected code is computed: if the right digit is already 0, the note passes.
// The bounds of the totals follow from one item: a base of 101.00 sums to 201.00, 1.00 away from
// the total of 200.00, and passes; 101.01 is 1.01 away and fails.
const RuleCase kRuleCases[] = {
    {"ValidNotePasses", {}, {}, {}, ""},
    // Series: 890 to 899 belong to the tax authority.
    {"Serie889", {{"serie_B07", "889"}}, {}, {}, ""},
    {"Serie890", {{"serie_B07", "890"}}, {}, {}, "GB07"},
    {"Serie899", {{"serie_B07", "899"}}, {}, {}, "GB07"},
    {"Serie900", {{"serie_B07", "900"}}, {}, {}, ""},
    // Emission window: whole days between now and the day of emission, either way.
    {"Emitted30DaysAgo", {}, {}, {}, "", 30.9},
    {"Emitted31DaysAgo", {}, {}, {}, "GB09.1", 31.1},
    {"Emitted40DaysAhead", {}, {}, {}, "GB09.1", -40},
    {"Emitted30DaysAhead", {}, {}, {}, "", -30.5},
    {"LeavesBeforeEmission", {{"dSaiEnt_B10", "2011-04-14"}}, {}, {}, "GB10.2"},
    {"NoDateOfLeaving", {{"dSaiEnt_B10", ""}}, {}, {}, ""},
    // Municipality of the taxable event, and the exclusions: a code inside another excludes too.
    {"BadMunicipality", {{"cMunFG_B12", "3550309"}}, {}, {}, "GB12"},
    {"MunicipalityOfAnotherState", {{"cMunFG_B12", "3304557"}}, {}, {}, "GB12.1"},
    {"ExcludedByALongerCode", {{"cMunFG_B12", "3550309"}}, {}, {}, "", 1.4, "GA03;GB12.1"},
    {"ExclusionsAreCaseSensitive", {{"cMunFG_B12", "3550309"}}, {}, {}, "GB12", 1.4, "gb12.1"},
    {"TwoFailuresReportTheFirst", {{"serie_B07", "895"}, {"IE_C17", ""}}, {}, {}, "GB07"},
    // Referenced documents and complementary notes.
    {"ReferenceWithBadCheckDigit", {}, {}, {{{"refNFe_B13", Key("12345678000195", "7").substr(0, 43) + "0"}}},
     Key("12345678000195", "7").back() == '0' ? "" : "GB13"},
    {"ComplementaryWithoutReference", {{"finNFe_B25", "2"}}, {}, {}, "GB25"},
    {"ComplementaryWithTwoReferences", {{"finNFe_B25", "2"}}, {},
     {{{"refNFe_B13", Key("12345678000195", "7")}}, {{"refNFe_B13", Key("12345678000195", "8")}}}, "GB25.1"},
    {"ComplementaryOfAnotherIssuer", {{"finNFe_B25", "2"}}, {}, {{{"refNFe_B13", Key("11222333000181", "7")}}},
     "GB25.2"},
    {"ComplementaryOfTheIssuer", {{"finNFe_B25", "2"}}, {}, {{{"refNFe_B13", Key("12345678000195", "7")}}}, ""},
    {"ContingencyWithoutJustification", {{"tpEmis_B22", "2"}}, {}, {}, "GB22.1"},
    {"NormalEmissionWithJustification", {{"xJust_B29", "SEM CONEXAO COM A SEFAZ"}}, {}, {}, "GB22"},
    {"AvulsaIsForTheAuthority", {{"xOrgao_D03", "SEFAZ"}}, {}, {}, "GD01"},
    // Recipient abroad or at home.
    {"ForeignWithBrazil", {{"UF_E12", kForeign}, {"cMun_E10", "9999999"}, {"cPais_E14", "1058"}}, {}, {}, "GE14"},
    {"DomesticWithoutCountry", {{"cPais_E14", ""}}, {}, {}, "GE14.1"},
    {"DomesticWithoutCnpjOrCpf", {{"CNPJ_E02", ""}}, {}, {}, "GE02.1"},
    {"RecipientBadCnpj", {{"CNPJ_E02", "11222333000182"}}, {}, {}, "GE02.2"},
    // Delivery place: 278 for its check digit, 279 for its state.
    {"DeliveryBadMunicipality", {{"UF_G09", "RJ"}, {"cMun_G07", "3304558"}}, {}, {}, "GG07.1"},
    {"DeliveryMunicipalityOfAnotherState", {{"UF_G09", "SP"}, {"cMun_G07", "3304557"}}, {}, {}, "GG07.2"},
    {"ForeignDeliveryPlace", {{"UF_G09", "EX"}, {"cMun_G07", "9999999"}}, {}, {}, ""},
    // Items.
    {"IncomingCfopOnOutgoingNote", {}, {{"CFOP_I08", "2102"}}, {}, "GI08"},
    {"ExportItemWithoutExemptIcms",
     {{"UF_E12", kForeign}, {"cMun_E10", "9999999"}, {"cPais_E14", "0639"}, {"UFEmbarq_ZA02", "SP"},
      {"xLocEmbarq_ZA03", "PORTO DE SANTOS"}},
     {{"CFOP_I08", "7101"}, {"CST_N12", "40"}}, {}, "GN12"},
    {"IcmsNotRateTimesBase", {}, {{"vICMS_N17", "13.01"}}, {}, "GN17"},
    // Totals within 1.00 of the items' sum, both bounds included.
    {"TotalWithinOneOfTheSum", {{"vBC_W03", "200.00"}}, {{"vBC_N15", "101.00"}}, {}, ""},
    {"TotalJustOutside", {{"vBC_W03", "200.00"}}, {{"vBC_N15", "101.01"}}, {}, "GW03"},
    {"TotalBelowBySlightlyMoreThanOne", {{"vBC_W03", "201.01"}}, {}, {}, "GW03"},
    {"ServiceTotal", {{"vServ_W18", "50.00"}}, {}, {}, "GW18"},
    // No items: item rules have nothing to test, and the sums are zero.
    {"NoteWithoutItems", {}, {}, {}, "", 1.4, "", false},
};

// The names become part of the test names, so they must be unique and hold just letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Catalogue, RuleCases, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Rules, RejectionCarriesCodeTextAndField) {
  auto c = Container();
  // One day after the emission, so the window rule does not refuse the note and the rule under
  // test is the one reported.
  c->Relogio = [] { return DataNFeToDate("2011-04-16"); };
  Fill(*c, {"", {{"serie_B07", "890"}}, {}, {}, ""});
  try {
    c->Salvar();
    FAIL();
  } catch (const EkelNFeRuleException& e) {
    EXPECT_EQ(e.Message(),
              "[GB07]: 266 - Rejeição: Série utilizada fora da faixa permitida no WebService (0-899).\r\n"
              "Verifique o Campo: serie_B07");
  }
  // A rule without code or field leaves those places empty.
  c->Incluir();
  Fill(*c, {"", {{"xOrgao_D03", "SEFAZ"}}, {}, {}, ""});
  try {
    c->Salvar();
    FAIL();
  } catch (const EkelNFeRuleException& e) {
    EXPECT_EQ(e.Message(),
              "[GD01]: 403 - Rejeição: O grupo de informações da NF-e avulsa é de uso exclusivo do Fisco.\r\n"
              "Verifique o Campo: ");
  }
}

// The first failing rule is the one reported, so the order of the catalogue is part of its
// behaviour. Adding or moving a rule shifts the positions and counts checked here.
TEST_F(Rules, CatalogueHoldsTheAuthorityRulesInOrder) {
  std::vector<std::unique_ptr<TkelRule>> rules;
  RegistrarRegrasSefaz(rules);
  ASSERT_EQ(rules.size(), 88u);
  EXPECT_EQ(rules.front()->Name(), "GA03");
  EXPECT_EQ(rules[45]->Name(), "GG07.2");
  EXPECT_EQ(rules.back()->Name(), "GW22");
  int items = 0;
  // The cast gives null for a rule that is not a TkelNFeTemplateItem, so this counts the rules of
  // that type.
  for (const auto& r : rules) items += dynamic_cast<TkelNFeTemplateItem*>(r.get()) ? 1 : 0;
  EXPECT_EQ(items, 18);
  auto* gg071 = dynamic_cast<TkelNFeRule*>(rules[44].get());
  // Stops the test before a null pointer is used, should the rule at position 44 have another
  // type.
  ASSERT_NE(gg071, nullptr);
  EXPECT_EQ(gg071->Name(), "GG07.1");
  EXPECT_EQ(gg071->CodMensagem(), "278");
  std::vector<std::unique_ptr<TkelRule>> halden;
  RegistrarRegrasHalden(halden);
  ASSERT_EQ(halden.size(), 4u);
  EXPECT_EQ(halden[3]->Name(), "Halden4");
}

// Series 890 and municipality 1 would be refused under the default layout. Here the save must pass
// and the note reach the lot, although the authority's rules are switched on in the container.
TEST_F(Rules, FirstManualRunsNoAuthorityRule) {
  auto c = Container(V::pl_005d);
  Fill(*c, {"", {{"serie_B07", "890"}, {"IE_C17", ""}, {"cMunFG_B12", "1"}}, {}, {}, ""});
  EXPECT_NO_THROW(c->Salvar());
  EXPECT_EQ(c->LoteNFe().Count(), 1);
}

TEST_F(Rules, RuleWithoutDataSetAndBadNumbers) {
  // The predicate returns false, so a rule that got as far as running it would report its own
  // rejection. The message expected below shows that the missing data set is noticed first.
  TkelNFeRule rule("X1", "", "", "", [](const TkelRuleReader&) { return false; });
  try {
    rule.execute();
    FAIL();
  } catch (const EkelNFeRuleException& e) {
    EXPECT_EQ(e.Message(), "DataSet não configurado para validação da NFe.");
  }
  // A value that is no number stops the rule with the conversion error, not its rejection.
  auto c = Container();
  c->Relogio = [] { return DataNFeToDate("2011-04-16"); };
  Fill(*c, {"", {{"serie_B07", "A1"}}, {}, {}, ""});
  EXPECT_THROW(c->Salvar(), EConvertError);
  // A total is read as a decimal, and two points make no number. Fill opens a new note, so the
  // refused one before it does not matter.
  Fill(*c, {"", {{"vBC_W03", "1.2.3"}}, {}, {}, ""});
  EXPECT_THROW(c->Salvar(), EConvertError);
}

// Each item of an import needs a declaration of its own: another item's does not count.
TEST_F(Rules, ImportItemsNeedTheirOwnDeclaration) {
  // Direction, state, country and the absent CNPJ agree with an import, which leaves the
  // declaration as the one thing that can be refused. The last combination, which passes, confirms
  // it.
  const RuleCase import{"",
                        {{"UF_E12", "EX"}, {"CNPJ_E02", ""}, {"cMun_E10", "9999999"}, {"cPais_E14", "0639"},
                         {"tpNF_B11", "0"}},
                        {},
                        {},
                        ""};
  // Class template argument deduction turns the literals into const char*, so the three tuples
  // share one type and can stand in one list.
  for (const auto& [first, second, fails] : {std::tuple{false, true, "GI08.7"}, std::tuple{true, false, "GI08.7"},
                                            std::tuple{true, true, ""}}) {
    SCOPED_TRACE(std::string(first ? "1" : "-") + (second ? "2" : "-"));
    auto c = Container();
    c->Relogio = [] { return DataNFeToDate("2011-04-16"); };
    Fill(*c, import, [&](TkelNFeDataSets& n, int aItem) {
      // Written to both items before the DI part is opened; what differs between them is whether a
      // declaration follows.
      Put(n, {{"CFOP_I08", "3102"}});
      if (aItem == 0 ? first : second) {
        n.IncluirPart("DI");
        Put(n, {{"nDI_I19", aItem == 0 ? "1111" : "2222"}});
      }
    });
    try {
      c->Salvar();
      // Reached when nothing was refused, so the expected code must be empty. In the opposite case
      // the handler compares with "[]", which matches no rule's code.
      EXPECT_STREQ(fails, "");
    } catch (const EkelNFeRuleException& e) {
      EXPECT_EQ(e.Message().substr(0, e.Message().find(']') + 1), std::string("[") + fails + "]") << e.Message();
    }
  }
}

// Decimals read as the platform reads them: every "." and the regional separator a decimal
// point, rounded as from_chars rounds (short texts take a faster road that must agree).
TEST_F(Rules, DecimalsAgreeWithThePlatformConversion) {
  auto c = Container();
  c->Incluir();
  const char sep = rtl::DecimalSeparator();
  const TkelRelogio clock;
  // The reader is built straight on the data set, so texts are converted without saving a note or
  // running a rule. The name field serves as carrier because it takes any text.
  const TkelRuleReader reader(c->NFeDataSet(), clock, nullptr);
  // The values sit around the limits of a double: 15 and 16 digits, 15 decimal places, and
  // 9007199254740993, which is 2^53 + 1 and has no exact double. "#" stands for the regional
  // separator and is replaced before use.
  for (std::string text : {"0.1", "0.3", "1.005", "100.00", "-0.50", "+12.5", "12.", ".5", "-.5", "0",
                           "123456789012345", "1234567890123456", "0.000000000000001", "9007199254740993",
                           "99999999999999.99", "1#5", "007.250"}) {
    std::replace(text.begin(), text.end(), '#', sep);
    SCOPED_TRACE(text);
    c->Campo("xNome_C03").SetAsString(text);
    std::string number = text;
    for (char& ch : number)
      if (ch == '.' || ch == sep) ch = '.';
    double expected = 0;
    // from_chars accepts a leading minus but no plus, so the plus is stepped over.
    const char* b = number.data() + (number[0] == '+' ? 1 : 0);
    std::from_chars(b, number.data() + number.size(), expected, std::chars_format::fixed);
    // Compared exactly, not within a tolerance: both roads must round to the same double.
    EXPECT_EQ(reader.Decimal("xNome_C03"), expected);
  }
  for (const char* text : {"1.2.3", "+", "-", ".", "1e5", "12a", "+-", "- 1"}) {
    c->Campo("xNome_C03").SetAsString(text);
    EXPECT_THROW(reader.Decimal("xNome_C03"), EConvertError) << text;
  }
}

// The maker's rules adjust the open note before it is written.
TEST_F(Rules, HaldenRulesAdjustTheNote) {
  auto c = Container();
  c->ValidaRegrasNegocio = false;
  Fill(*c, {"", {{"UF_E12", "EX"}, {"cNF_B03", "0"}, {"verProc_B27", ""}}, {}, {}, ""});
  c->Salvar();
  ASSERT_EQ(c->LoteNFe().Count(), 1);
  std::string xml = c->LoteNFe()[0];
  // A foreign buyer: the empty CNPJ the schema asks for, no CPF.
  EXPECT_NE(xml.find("<dest><CNPJ></CNPJ><xNome>CLIENTE</xNome>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<cNF>00004321</cNF>"), std::string::npos);
  EXPECT_NE(xml.find("<verProc>1.0</verProc>"), std::string::npos);

  Fill(*c, {"", {{"CPF_E03", "12345678909"}}, {}, {}, ""});
  c->Salvar();
  xml = c->LoteNFe()[1];
  EXPECT_NE(xml.find("<dest><CPF>12345678909</CPF><xNome>"), std::string::npos) << xml;

  // Switched off, nothing runs: the invalid series passes, no field is adjusted.
  c->ValidaRegrasNegocioHalden = false;
  Fill(*c, {"", {{"serie_B07", "890"}, {"verProc_B27", ""}}, {}, {}, ""});
  c->Salvar();
  EXPECT_EQ(c->LoteNFe()[2].find("<verProc>"), std::string::npos);
}

}  // namespace

}  // namespace kel
