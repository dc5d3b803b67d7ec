// KM4 text (field=value lines) under pl_010: the note comes out of the 4.00 template and is an
// NF-e of nfe_v4.00.xsd.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "conversion/kelNFeConvTXTDataSet.h"
#include "data/NFeNotes.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeType.h"
#include "platform/xml/XmlSchema.h"
#include "support/TempDir.h"

namespace kel {

// One reader serves all three conversions, with SetConteudo giving it the next text each time. The
// faulty variants are edited copies of the valid text, so each differs from it in one field. The
// note cut from the first conversion is kept for the schema check at the end.
TEST(Km4Layout400, ANoteWithIbsAndCbsConvertsToAValidNFe) {
  test::TempDir dir;
  test::ProgramDirScope scope{dir.Path()};
  const char* text = R"(INCLUIR
versao_A=4.00
cUF_B=35
cNF_B=1234
natOp_B=VENDA
mod_B=55
serie_B=1
nNF_B=125
dhEmi_B=2026-07-01T10:15:00-03:00
tpNF_B=1
idDest_B=1
cMunFG_B=3550308
tpImp_B=1
tpEmis_B=1
tpAmb_B=2
finNFe_B=1
indFinal_B=1
indPres_B=1
indIntermed_B=0
procEmi_B=0
verProc_B=MEUAPP 1.0
CNPJ_C02=11222333000181
xNome_C=EMPRESA EXEMPLO LTDA
xLgr_C05=RUA A
nro_C05=10
xBairro_C05=CENTRO
cMun_C05=3550308
xMun_C05=SAO PAULO
UF_C05=SP
CEP_C05=01001000
IE_C=123456789110
CRT_C=3
CPF_E03=12345678909
xNome_E=CONSUMIDOR
indIEDest_E=9
INCLUIRITEM
nItem_H=1
cProd_I=P001
cEAN_I=SEM GTIN
xProd_I=PRODUTO TESTE
NCM_I=61091000
CFOP_I=5102
uCom_I=UN
qCom_I=1.0000
vUnCom_I=100.00
vProd_I=100.00
cEANTrib_I=SEM GTIN
uTrib_I=UN
qTrib_I=1.0000
vUnTrib_I=100.00
indTot_I=1
orig_N06=0
CST_N06=40
CST_Q04=07
CST_S04=07
CST_UB12=000
cClassTrib_UB12=000001
vBC_UB12=100.00
pIBSUF_UB12=0.1000
vIBSUF_UB12=0.10
pIBSMun_UB12=0.0000
vIBSMun_UB12=0.00
pCBS_UB12=0.9000
vCBS_UB12=0.90
SALVARITEM
vBC_W02=0.00
vICMS_W02=0.00
vICMSDeson_W02=0.00
vFCP_W02=0.00
vBCST_W02=0.00
vST_W02=0.00
vFCPST_W02=0.00
vFCPSTRet_W02=0.00
vProd_W02=100.00
vFrete_W02=0.00
vSeg_W02=0.00
vDesc_W02=0.00
vII_W02=0.00
vIPI_W02=0.00
vIPIDevol_W02=0.00
vPIS_W02=0.00
vCOFINS_W02=0.00
vOutro_W02=0.00
vNF_W02=100.00
modFrete_X=9
indPag_YA=0
tPag_YA=01
vPag_YA=100.00
SALVAR
)";
  TkelNFeConvTXTDataSet reader;
  reader.SetVersaoEsquema(TVersaoEsquema::pl_010);
  reader.SetXMLDicionario(KELNFE_SOURCE_DIR "/resources/Templates/vm70/Conversor/NFeDataSets.xml");
  reader.SetConteudo(text);
  const std::string lot = reader.Converter();
  const auto begin = lot.find("<infNFe"), end = lot.find("</infNFe>");
  ASSERT_NE(end, std::string::npos) << lot;
  // The 9 is the length of the closing tag, which keeps it in the note.
  const std::string note = lot.substr(begin, end + 9 - begin);
  // The key's code is padded to its 8 digits, the check digit follows from the key: the short
  // cNF meets its pattern as written.
  EXPECT_EQ(reader.ErrorList().Count(), 0) << reader.ErrorList().Text();
  // Searching backwards from position 0 matches only at the start. The digits are 35, 2607, the
  // CNPJ, 55, 001, 000000125, 1 and 00001234: 43 of the key's 44, without the check digit.
  EXPECT_EQ(note.rfind("<infNFe Id=\"NFe3526071122233300018155001000000125100001234", 0), 0u) << note;
  // The closing dest tag directly after indIEDest shows that the address fields left out of the
  // text leave no empty element.
  EXPECT_NE(note.find("<dest><CPF>12345678909</CPF><xNome>CONSUMIDOR</xNome><indIEDest>9</indIEDest></dest>"),
            std::string::npos)
      << note;

  // A value outside its schema pattern is an entry naming the field and the line; the note
  // is still written.
  std::string comma(text);
  // The _I suffix selects the item's value; the total in vProd_W02 stays valid, so one entry is
  // expected.
  const std::size_t at = comma.find("vProd_I=100.00");
  comma.replace(at, 14, "vProd_I=100,00");
  reader.SetConteudo(comma);
  EXPECT_NE(reader.Converter().find("<vProd>100,00</vProd>"), std::string::npos);
  ASSERT_EQ(reader.ErrorList().Count(), 1) << reader.ErrorList().Text();
  // The message is matched in two pieces, leaving the pattern printed between them unpinned.
  EXPECT_NE(reader.ErrorList()[0].find("O campo vProd_I não segue o padrão do esquema ("),
            std::string::npos)
      << reader.ErrorList()[0];
  EXPECT_NE(reader.ErrorList()[0].find(": 100,00."), std::string::npos) << reader.ErrorList()[0];
  // Line numbers count from 1: 45 line breaks precede vProd_I, so the entry must give 46.
  EXPECT_EQ(reader.ErrorLines()[0],
            1 + static_cast<int>(std::count(comma.begin(), comma.begin() + at, '\n')));

  // A note of layout 2.00 is refused with both versions named, not written as 4.00.
  std::string old(text);
  // Starting again from the valid text keeps the comma out of this case.
  old.replace(old.find("versao_A=4.00"), 13, "versao_A=2.00");
  reader.SetConteudo(old);
  // The catch gives access to the message; an exception of another type escapes it and fails the
  // test.
  try {
    reader.Converter();
    ADD_FAILURE() << "a 2.00 note was written under pl_010";
  } catch (const EkelNFeVersaoManualException& e) {
    EXPECT_NE(e.Message().find("leiaute 2.00"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("pl_010"), std::string::npos) << e.Message();
  }

  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(KELNFE_SOURCE_DIR "/resources/Esquemas/vm70/nfe_v4.00.xsd")) << schema.Error();
  const std::vector<std::string> errors = schema.Validate(test::SignedNFe(note));
  // The streamed text is evaluated only on failure, so front() is never called on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front() << "\n" << note;
}

}  // namespace kel
