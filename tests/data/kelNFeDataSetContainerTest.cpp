/*
 * Checks the container that owns the current data set object and passes calls on to it. Setting
 * the template or the schema version puts a fresh object in place, so records and the lot start
 * empty. Fields can also be reached by group and position, once a template is loaded.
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
  test::TempDir FDir;
  test::ProgramDirScope FScope{FDir.Path()};
  TkelNFeDataSets FContainer;
};

TEST_F(Container, VersionAndTemplateMakeAFreshDataSetObject) {
  EXPECT_EQ(FContainer.VersaoEsquema(), V::pl_005a);
  // Before a template is loaded the object's class does not follow the version reported, and no
  // letter is bound.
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
  // The object was replaced again, so a reference taken from NFeDataSet before the version changed
  // must be fetched anew.
  EXPECT_EQ(typeid(FContainer.NFeDataSet()), typeid(TkelDS_pl006j));
  EXPECT_NE(FContainer.Letra('Z'), nullptr);
  std::string lot;
  FContainer.Incluir();
  test::PutIdentification(FContainer.NFeDataSet());
  FContainer.Salvar();
  FContainer.MoverLote(lot);
  // The closing tag has 9 characters and the line end 2, hence 11. Moving the lot out also empties
  // it.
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
  // Group and position are looked up together in any letter case, and give the very same field
  // object as the name.
  EXPECT_EQ(&FContainer.Campo("b", 3), &FContainer.Campo("cNF_B03"));
  EXPECT_EQ(&FContainer.Campo("n10A", 16), &FContainer.Campo("UFST_N24"));  // "N10a=16"
  try {
    FContainer.Campo("", 3);
    FAIL();
  } catch (const EkelNFeCheckParams& e) {
    EXPECT_EQ(e.Message(), "O Grupo deve ser informado para encontrar o campo desejado.");
  }
  try {
    FContainer.Campo("B", 99);
    FAIL();
  } catch (const EkelDataSetFieldNotFoundException& e) {
    EXPECT_EQ(e.Message(), "Não foi encontrado campo configurado para o Grupo B na posição 99");
  }
}

}  // namespace

}  // namespace kel
