// The note the benchmarks convert is one the authority would accept, in both of its forms.
#include <gtest/gtest.h>

#include "../../bench/NFeBenchNotes.h"
#include "conversion/kelNFeConvRecDataSet.h"
#include "data/NFeNotes.h"
#include "data/kelNFeDataSetContainer.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/xml/XmlSchema.h"
#include "rules/kelRegrasDoContainer.h"
#include "support/TempDir.h"

namespace kel {

// A container of version pl_006j with both kinds of rules on, its clock on the notes' date.
class BenchNote : public ::testing::Test {
 protected:
  BenchNote() {
    container.SetVersaoEsquema(TVersaoEsquema::pl_006j);
    container.SetXMLDicionario(test::NFeTemplateFile());
    container.ValidaRegrasNegocio = true;
    container.ValidaRegrasNegocioHalden = true;
    container.SetRegras(std::make_unique<TkelRegrasDoContainer>());
    container.Relogio = [] { return DataNFeToDate("2011-04-15") + 0.5; };
  }

  test::TempDir dir;
  test::ProgramDirScope scope{dir.Path()};
  TkelNFeDataSets container;
};

TEST_F(BenchNote, PassesTheSchemaAndTheRulesAndReadsTheSameFromTxt) {
  bench::FillNote(container.NFeDataSet(), 7);
  ASSERT_NO_THROW(container.Salvar());
  ASSERT_EQ(container.LoteNFe().Count(), 1);
  const std::string filled = container.LoteNFe()[0];

  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(test::SchemaFile())) << schema.Error();
  const std::vector<std::string> errors = schema.Validate(test::SignedNFe(filled));
  EXPECT_TRUE(errors.empty()) << errors.front() << "\n" << filled;

  TkelNFeRecToDs reader;
  reader.SetVersaoEsquema(TVersaoEsquema::pl_006j);
  reader.SetXMLDicionario(test::NFeTemplateFile());
  reader.SetTXT(bench::TxtLot(2));
  const std::string lot = reader.ConverterXML();
  EXPECT_EQ(reader.ErrorList().Count(), 0) << reader.ErrorList().Text();
  // Note 7 of a lot is the 7th; here the second note is number 2: compare the first of both forms.
  container.Incluir();
  bench::FillNote(container.NFeDataSet(), 1);
  container.Salvar();
  EXPECT_EQ(lot.substr(0, lot.find("\r\n")), container.LoteNFe()[1]);
}

// A container keeps its rule catalogue from note to note: a later note that breaks a rule is
// still refused, an exception named later is honoured, and a note after it passes again.
TEST_F(BenchNote, RulesKeptAcrossNotesStillJudgeEachNote) {
  const struct {
    const char* serie;
    const char* excecoes;
    bool refused;
  } notes[] = {{"1", "", false}, {"890", "", true}, {"890", "GB07", false}, {"2", "", false}};
  int saved = 0;
  for (const auto& n : notes) {
    SCOPED_TRACE(n.serie + std::string(" ") + n.excecoes);
    container.ExcecoesDeRegras = n.excecoes;
    bench::FillNote(container.NFeDataSet(), saved + 1);
    container.NFeDataSet().Campo("serie_B07").SetAsString(n.serie);
    if (n.refused) {
      EXPECT_THROW(container.Salvar(), EkelNFeRuleException);
    } else {
      EXPECT_NO_THROW(container.Salvar());
    }
    saved = container.LoteNFe().Count();
  }
  EXPECT_EQ(saved, 4);  // a refused note stays in the lot, as it always did
}

// The 4.00 bench note, from the dataset and from its TXT records, is an NF-e of nfe_v4.00.xsd,
// and both readings give the same infNFe.
TEST(BenchNote400, IsAnNFeOfTheSchemaAndReadsTheSameFromTxt) {
  test::TempDir dir;
  test::ProgramDirScope scope{dir.Path()};
  const char* tpl = KELNFE_SOURCE_DIR "/resources/Templates/vm70/Conversor/NFeDataSets.xml";
  TkelNFeDataSets container;
  container.SetVersaoEsquema(TVersaoEsquema::pl_010);
  container.SetXMLDicionario(tpl);
  bench::FillNote400(container.NFeDataSet(), 1);
  ASSERT_NO_THROW(container.Salvar());
  ASSERT_EQ(container.LoteNFe().Count(), 1);
  const std::string filled = container.LoteNFe()[0];

  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(KELNFE_SOURCE_DIR "/resources/Esquemas/vm70/nfe_v4.00.xsd")) << schema.Error();
  const std::vector<std::string> errors = schema.Validate(test::SignedNFe(filled));
  EXPECT_TRUE(errors.empty()) << errors.front() << "\n" << filled;
  EXPECT_NE(filled.find("<vCBS>0.90</vCBS>"), std::string::npos) << filled;
  EXPECT_NE(
      filled.find(
          "<vPag>600.00</vPag></detPag><detPag><indPag>0</indPag><tPag>03</tPag><vPag>400.00</vPag>"
          "<card><tpIntegra>1</tpIntegra><CNPJ>11222333000181</CNPJ><tBand>01</tBand>"),
      std::string::npos)
      << filled;

  TkelNFeRecToDs reader;
  reader.SetVersaoEsquema(TVersaoEsquema::pl_010);
  reader.SetXMLDicionario(tpl);
  reader.SetConteudo(bench::TxtLot400(2));
  const std::string lot = reader.ConverterXML();
  EXPECT_EQ(reader.ErrorList().Count(), 0) << reader.ErrorList().Text();
  EXPECT_EQ(lot.substr(0, lot.find("\r\n")), filled);
}

}  // namespace kel
