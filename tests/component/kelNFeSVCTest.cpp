// The contingency component under manual 7.0 is the SVC: each invoice keeps its series, takes
// the emission type of its state's SVC (6 SVC-AN, 7 SVC-RS, as the servers file's section SVC
// says), the contingency's time and reason, and a key computed again; the signed invoice is a
// valid 4.00 NF-e.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "component/OperationsFixture.h"
#include "component/kelNFeSCAN.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/xml/XmlSchema.h"
#include "support/MessageOf.h"

namespace kel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kExemplo = KELNFE_SOURCE_DIR "/resources/Exemplos/lote-tres-notas-4.00.txt";
const std::string kJust = "SEFAZ SP fora do ar desde as 10h";

class Svc : public OperationsTest {
 protected:
  // The first note of the example 4.00 lot, converted under 7.0.
  std::string Nota() {
    TkelNFe nfe;
    Load(nfe, {{"VersaoManual", "7.0"}});
    const std::string lote =
        nfe.ConverterLoteParaXml(kExemplo, TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_010);
    return nfe.XmlUtil().GetNota(0, lote, false);
  }
  void LoadSvc(TkelNFeSCAN& aNfe, const std::string& aSvc,
               std::map<std::string, std::string> aKeys = {}) {
    FRoot.Write("prog/servidoresSVC.ini", "[SVC]\r\nSP=" + aSvc + "\r\n");
    aKeys.emplace("VersaoManual", "7.0");
    aKeys.emplace("ArquivoServidoresHom", Root() + "prog/servidoresSVC.ini");
    aKeys.emplace("JustificativaContingencia", kJust);
    aKeys.emplace("DataHoraContingencia", "2026-12-01T10:05:00-03:00");
    Load(aNfe, aKeys, "SCAN");
  }
};

TEST_F(Svc, TheInvoiceTakesItsStatesSvcEmissionTypeTimeReasonAndANewKey) {
  const std::string original = Nota();
  ASSERT_THAT(original, HasSubstr("<tpEmis>1</tpEmis>"));
  const std::string chave = original.substr(15, 44);
  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(KELNFE_SOURCE_DIR "/resources/Esquemas/vm70/nfe_v4.00.xsd"))
      << schema.Error();
  for (const char* svc : {"SVC-AN", "SVC-RS"}) {
    SCOPED_TRACE(svc);
    const std::string tpEmis = std::string(svc) == "SVC-RS" ? "7" : "6";
    TkelNFeSCAN nfe;
    LoadSvc(nfe, svc);
    const std::string nota = nfe.AssinarNota(original);
    // The key's emission type and check digit change; series, number and code stay.
    const std::string nova = GerarChaveNFe2("2026-12-01", "35", "12345678000195",
                                            chave.substr(35, 8), tpEmis, "1", "1", "55");
    EXPECT_THAT(nota, HasSubstr("<infNFe Id=\"NFe" + nova + "\""));
    EXPECT_EQ(TagValue("tpEmis", nota), tpEmis);
    EXPECT_EQ(TagValue("serie", nota), "1");
    EXPECT_EQ(TagValue("cDV", nota), nova.substr(43));
    EXPECT_THAT(nota, HasSubstr("</verProc><dhCont>2026-12-01T10:05:00-03:00</dhCont><xJust>" +
                                kJust + "</xJust>"));
    EXPECT_NO_THROW(VerificarAssinaturaXml(nota, kDsigNs));
    std::string erros;
    for (const std::string& e : schema.Validate(nota)) erros += e + "\n";
    EXPECT_THAT(erros, IsEmpty());
  }
}

TEST_F(Svc, WithoutAReasonOrAStatesSvcNothingIsSigned) {
  const std::string nota = Nota();
  TkelNFeSCAN semJustificativa;
  LoadSvc(semJustificativa, "SVC-AN", {{"JustificativaContingencia", "curta"}});
  EXPECT_THAT(MessageOf<EkelNFeCheckParams>([&] { semJustificativa.AssinarNota(nota); }),
              HasSubstr("deve ter de 15 a 256 caracteres: curta"));
  TkelNFeSCAN semSvc;
  LoadSvc(semSvc, "SCAN");
  EXPECT_THAT(MessageOf<EkelNFeAddressException>([&] { semSvc.AssinarNota(nota); }),
              HasSubstr("A SVC que atende a UF SP não está definida na seção SVC"));
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// An invoice of the example lot through the SVC-AN of the test authority: signed by the
// contingency component, sent as a lot, authorised at the receipt query.
TEST_F(Svc, AnInvoiceIsAuthorisedAtTheStatesSvc) {
  const std::string original = Nota();
  std::string servidores = "[SVC]\r\nSP=SVC-AN\r\n[SVC-AN]\r\n";
  for (const char* key : {"NFeStatusServico4", "NFeAutorizacao4", "NFeRetAutorizacao4",
                          "NFeConsultaProtocolo4", "NFeRecepcaoEvento4"})
    servidores +=
        std::string(key) + "=" + FAuthority->Url(std::string("/SVC-AN/") + key + ".asmx") + "\r\n";
  FRoot.Write("prog/servidoresSVC.ini", servidores);
  TkelNFeSCAN nfe;
  Load(nfe,
       {{"VersaoManual", "7.0"},
        {"ArquivoServidoresHom", Root() + "prog/servidoresSVC.ini"},
        {"JustificativaContingencia", kJust}},
       "SCAN");
  EXPECT_EQ(TagValue("cStat", nfe.StatusDoServico()), "107");
  const std::string nota = nfe.AssinarNota(original);
  const std::string envio = nfe.EnviarNF("1", nota);
  ASSERT_EQ(TagValue("cStat", envio), "103") << envio;
  const std::string recibo = nfe.ConsultarRecibo(TagValue("nRec", envio));
  EXPECT_EQ(TagValue("cStat", recibo), "104") << recibo;
  const std::size_t prot = recibo.find("<protNFe");
  ASSERT_NE(prot, std::string::npos) << recibo;
  EXPECT_EQ(TagValue("cStat", recibo.substr(prot)), "100") << recibo;
  EXPECT_EQ(TagValue("chNFe", recibo.substr(prot)).substr(34, 1), "6");
}

}  // namespace
}  // namespace kel::test
