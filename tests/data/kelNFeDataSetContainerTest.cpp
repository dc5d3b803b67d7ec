/*
 * Tests the container that owns one versioned NF-e data set and passes notes through it into a
 * lot. Changing the version or the template replaces the object inside, so the tests compare its
 * exact type and check what survives the change. Salvar may also run a rules object around the
 * save. RecordingRules stands in for it and notes the lot size at each call, which tells whether
 * the note was already stored.
 */
#include "data/kelNFeDataSetContainer.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "data/NFeNotes.h"
#include "data/kelDS_pl005.h"
#include "data/kelDS_pl006.h"
#include "foundation/kelException.h"
#include "support/TempDir.h"

namespace kel {

namespace {

using V = TVersaoEsquema;

class Container : public ::testing::Test {
 protected:
  // Members are built in this order: the directory, then the program directory scope that points
  // at it, then the container, which therefore starts inside that scope. Destruction runs in
  // reverse.
  test::TempDir FDir;
  test::ProgramDirScope FScope{FDir.Path()};
  TkelNFeDataSets FContainer;
};

TEST_F(Container, VersionAndTemplateMakeAFreshDataSetObject) {
  // Until a template is set, the reported version and the object held differ: pl_005a is reported
  // while a TkelDS_pl006f is in place. SetXMLDicionario brings them together.
  EXPECT_EQ(FContainer.VersaoEsquema(), V::pl_005a);
  EXPECT_EQ(typeid(FContainer.NFeDataSet()), typeid(TkelDS_pl006f));
  EXPECT_EQ(FContainer.Letra('A'), nullptr);
  FContainer.SetXMLDicionario(test::NFeTemplateFile());  // the version never written: pl_005a
  EXPECT_EQ(typeid(FContainer.NFeDataSet()), typeid(TkelDS_pl005a));
  ASSERT_NE(FContainer.Letra('b'), nullptr);
  EXPECT_EQ(FContainer.Letra('B'), &FContainer.FindDataSet("B"));

  FContainer.Incluir();
  test::PutIdentification(FContainer.NFeDataSet());
  FContainer.Salvar();
  ASSERT_EQ(FContainer.LoteNFe().Count(), 1);
  FContainer.SetXMLDicionario(test::NFeTemplateFile());  // again: records and lot are gone
  EXPECT_EQ(FContainer.LoteNFe().Count(), 0);
  EXPECT_TRUE(FContainer.FindDataSet("B").IsEmpty());

  FContainer.SetVersaoEsquema(V::pl_006j);  // keeps the template
  EXPECT_EQ(typeid(FContainer.NFeDataSet()), typeid(TkelDS_pl006j));
  // A bound letter on the new object shows that the template was loaded into it without a second
  // call to SetXMLDicionario.
  EXPECT_NE(FContainer.Letra('Z'), nullptr);
  std::string lot;
  FContainer.Incluir();
  test::PutIdentification(FContainer.NFeDataSet());
  FContainer.Salvar();
  FContainer.MoverLote(lot);
  // The tail is 11 characters long: 9 for the closing tag and 2 for the line break that follows
  // the note. MoverLote hands over the text and leaves the lot empty.
  EXPECT_EQ(lot.substr(lot.size() - 11), "</infNFe>\r\n");
  EXPECT_EQ(FContainer.LoteNFe().Count(), 0);
}

TEST_F(Container, FieldsByTxtPosition) {
  try {
    FContainer.Campo("B", 3);
    FAIL();
  } catch (const EkelNFeCheckParams& e) {
    EXPECT_EQ(e.Message(), "Não existem DataSets carregados. Verifique se o XMLDicionário foi informado.");
  }
  FContainer.SetXMLDicionario(test::NFeTemplateFile());
  // Position 3 of group B is the field cNF_B03, and the case of the group letter does not matter.
  EXPECT_EQ(&FContainer.Campo("b", 3), &FContainer.Campo("cNF_B03"));
  EXPECT_EQ(&FContainer.Campo("n10A", 16), &FContainer.Campo("UFST_N24"));  // "N10a=16"
  try {
    FContainer.Campo("", 3);
    FAIL();
  } catch (const EkelNFeCheckParams& e) {
    EXPECT_EQ(e.Message(), "O Grupo deve ser informado para encontrar o campo desejado.");
  }
  try {
    // An unknown position raises another exception class than a missing template or an empty
    // group, so callers can tell them apart.
    FContainer.Campo("B", 99);
    FAIL();
  } catch (const EkelDataSetFieldNotFoundException& e) {
    EXPECT_EQ(e.Message(), "Não foi encontrado campo configurado para o Grupo B na posição 99");
  }
}

// Records what the container hands the rules it was given, and when.
class RecordingRules : public TkelNFeRegras {
 public:
  struct Call {
    TTipoRegraKind Kind;
    const TkelNFeCustomDataSet* DataSet;
    TVersaoEsquema Versao;
    std::string Excecoes;
    bool Relogio;
    int LotBefore;
  };
  // Both arguments are kept by reference, so the container and the vector must outlive every save
  // that runs these rules.
  explicit RecordingRules(TkelNFeDataSets& aContainer, std::vector<Call>& aCalls)
      : FContainer(aContainer), FCalls(aCalls) {}
  void Aplicar(TTipoRegraKind aKind, TkelNFeCustomDataSet& aDataSet, TVersaoEsquema aVersao,
               const std::string& aExcecoes, const TkelRelogio& aRelogio) override {
    // The clock is only tested for being set; its time is not recorded.
    FCalls.push_back({aKind, &aDataSet, aVersao, aExcecoes, static_cast<bool>(aRelogio),
                      FContainer.LoteNFe().Count()});
  }

 private:
  TkelNFeDataSets& FContainer;
  std::vector<Call>& FCalls;
};

TEST_F(Container, RunsTheRulesItWasHandedAroundTheSave) {
  std::vector<RecordingRules::Call> calls;
  FContainer.SetVersaoEsquema(V::pl_006j);
  FContainer.SetXMLDicionario(test::NFeTemplateFile());
  FContainer.SetRegras(std::make_unique<RecordingRules>(FContainer, calls));
  FContainer.ExcecoesDeRegras = "5A2";
  FContainer.Relogio = [] { return rtl::TDateTime(40650.5); };
  struct Case {
    bool Halden, Sefaz;
    std::vector<TTipoRegraKind> Kinds;
  };
  // All four settings of the two switches. With both on, the Halden rules must run before the
  // Sefaz rules.
  for (const Case& c : {Case{false, false, {}}, Case{true, false, {TTipoRegraKind::rkHalden}},
                        Case{false, true, {TTipoRegraKind::rkSefaz}},
                        Case{true, true, {TTipoRegraKind::rkHalden, TTipoRegraKind::rkSefaz}}}) {
    SCOPED_TRACE(std::to_string(c.Halden) + std::to_string(c.Sefaz));
    calls.clear();
    // The loop reuses one container, so the lot is emptied each time; otherwise LotBefore would
    // count notes of earlier cases.
    FContainer.LoteNFe().Clear();
    FContainer.ValidaRegrasNegocioHalden = c.Halden;
    FContainer.ValidaRegrasNegocio = c.Sefaz;
    FContainer.Incluir();
    test::PutIdentification(FContainer.NFeDataSet());
    FContainer.Salvar();
    EXPECT_EQ(FContainer.LoteNFe().Count(), 1);
    // An ASSERT, because the loop below indexes both vectors with the same i.
    ASSERT_EQ(calls.size(), c.Kinds.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].Kind, c.Kinds[i]);
      EXPECT_EQ(calls[i].DataSet, &FContainer.NFeDataSet());
      EXPECT_EQ(calls[i].Versao, V::pl_006j);
      EXPECT_EQ(calls[i].Excecoes, "5A2");
      EXPECT_TRUE(calls[i].Relogio);
      // The maker's rules adjust the open note before its save; the authority's read it saved.
      EXPECT_EQ(calls[i].LotBefore, calls[i].Kind == TTipoRegraKind::rkHalden ? 0 : 1);
    }
  }
}

// A switch set on a container that was handed no rules fails the save instead of letting
// the note through unchecked.
TEST_F(Container, ASwitchWithoutRulesFailsTheSave) {
  FContainer.SetXMLDicionario(test::NFeTemplateFile());
  FContainer.ValidaRegrasNegocioHalden = true;
  FContainer.Incluir();
  test::PutIdentification(FContainer.NFeDataSet());
  EXPECT_THROW(FContainer.Salvar(), EkelNFeRuleException);
  EXPECT_EQ(FContainer.LoteNFe().Count(), 0);

  // The note refused above is still open, so it is saved again without a new Incluir.
  FContainer.ValidaRegrasNegocioHalden = false;
  FContainer.ValidaRegrasNegocio = true;
  EXPECT_THROW(FContainer.Salvar(), EkelNFeRuleException);
  EXPECT_EQ(FContainer.LoteNFe().Count(), 1);  // saved, as a failing authority rule leaves it
}

}  // namespace

}  // namespace kel
