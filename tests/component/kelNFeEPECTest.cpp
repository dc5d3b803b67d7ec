// The DPEC component under manual 7.0 sends the EPEC (event 110140) to the national authority:
// an invoice in EPEC contingency (emission type 4) of the example lot, its event signed and
// registered (136) at the test authority, its buyer's file the registration the DANFE prints,
// and the invoice authorised at its state once the EPEC exists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "component/DriverCalls.h"
#include "component/OperationsFixture.h"
#include "component/kelNFeDPEC.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "support/MessageOf.h"

namespace kel::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

const std::string kExemplo = KELNFE_SOURCE_DIR "/resources/Exemplos/lote-tres-notas-4.00.txt";

class Epec : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP") + ServersFile("AN", "/AN/"));
  }
  // The first note of the example lot in EPEC contingency: emission type 4, its time and
  // reason, its key computed again; signed.
  std::string NotaEpec(TkelNFe& aNfe) {
    const std::string lote =
        aNfe.ConverterLoteParaXml(kExemplo, TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_010);
    std::string nota = aNfe.XmlUtil().GetNota(0, lote, false);
    const std::string antiga = nota.substr(15, 44);
    const std::string nova = aNfe.CalculaChaveNFe("2026-12-01", "35", "12345678000195", "55", "1",
                                                  "1", antiga.substr(35, 8), "4");
    nota = rtl::StringReplaceAll(nota, antiga, nova);
    nota = rtl::StringReplaceAll(nota, "<tpEmis>1</tpEmis><cDV>" + antiga.substr(43) + "</cDV>",
                                 "<tpEmis>4</tpEmis><cDV>" + nova.substr(43) + "</cDV>");
    const std::size_t verProc = nota.find("</verProc>") + 10;
    nota.insert(verProc, "<dhCont>" + TkelNFeEvento::DataHoraAgora() +
                             "</dhCont><xJust>Falha de comunicacao com a SEFAZ</xJust>");
    return aNfe.AssinarNota(nota);
  }
};

TEST_F(Epec, TheEpecIsRegisteredAtTheNationalAuthorityAndItsDanfeCarriesIt) {
  TkelNFe nfe;
  Load(nfe, {{"VersaoManual", "7.0"}});
  const std::string nota = NotaEpec(nfe);
  const std::string chave = nota.substr(nota.find("Id=\"NFe") + 7, 44);
  ASSERT_EQ(chave.substr(34, 1), "4");

  TkelNFeDPEC dpec;
  Load(dpec, {{"VersaoManual", "7.0"}, {"DiretorioXmlDestinatario", DestDir()}}, "DPEC");
  const std::string lote = dpec.AssinarDPEC(nota);
  EXPECT_THAT(lote, HasSubstr("<cOrgao>91</cOrgao>"));
  EXPECT_THAT(lote, HasSubstr("<tpEvento>110140</tpEvento>"));
  const std::string retorno = dpec.EnviarDPEC(lote, "");
  const std::size_t ret = retorno.find("<retEvento ");
  ASSERT_NE(ret, std::string::npos) << retorno;
  EXPECT_EQ(TagValue("cStat", retorno.substr(ret)), "136") << retorno;
  const std::string idLote = TagValue("idLote", lote);
  EXPECT_THAT(LogKinds(), Contains(idLote + "-ped-epec"));
  EXPECT_THAT(LogKinds(), Contains(idLote + "-epec"));
  std::string arquivo;
  ASSERT_TRUE(rtl::ReadFileBytes(DestDir() + chave + "_110140_01-procEventoNFe.xml", arquivo));
  rtl::StringList erros;
  EXPECT_TRUE(nfe.ValidarArquivoXmlDestinatario(arquivo, &erros)) << erros.Text();

  // The DANFE takes the registration from that file when the host gives none.
  const std::string registro = Root() + "driver.rec";
  ::setenv("KELNFE_RECORDING_DRIVER_FILE", registro.c_str(), 1);
  dpec.GetPrintSettings().DriverDLL = KELNFE_RECORDING_DRIVER;
  dpec.ExportarDanfe(nota, "", "", "", 1, Root() + "epec.pdf");
  ::unsetenv("KELNFE_RECORDING_DRIVER_FILE");
  const std::vector<Chamada> chamadas = LerChamadas(registro);
  ASSERT_EQ(chamadas.size(), 1u);
  EXPECT_THAT(chamadas[0].Linhas,
              Contains("ProtocoloDPEC=" + TagValue("nProt", retorno.substr(ret))));
  EXPECT_THAT(chamadas[0].Linhas,
              Contains("DataHoraDPEC=" + TagValue("dhRegEvento", retorno.substr(ret))));

  // Back in normal communication the invoice is authorised at its state.
  const std::string envio = nfe.EnviarNF("9", nota);
  ASSERT_EQ(TagValue("cStat", envio), "103") << envio;
  const std::string recibo = nfe.ConsultarRecibo(TagValue("nRec", envio));
  EXPECT_EQ(TagValue("cStat", recibo.substr(recibo.find("<protNFe"))), "100") << recibo;
}

TEST_F(Epec, AnInvoiceNotInEpecContingencyIsRefusedBeforeAnythingIsSigned) {
  TkelNFe nfe;
  Load(nfe, {{"VersaoManual", "7.0"}});
  const std::string lote =
      nfe.ConverterLoteParaXml(kExemplo, TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_010);
  TkelNFeDPEC dpec;
  Load(dpec, {{"VersaoManual", "7.0"}}, "DPEC");
  EXPECT_THAT(MessageOf<EkelNFeCheckParams>([&] { dpec.AssinarDPEC(lote); }),
              HasSubstr("deve ter o tipo de emissão 4"));
  EXPECT_THAT(MessageOf<EkelNFeVersaoManualException>(
                  [&] { dpec.ConsultarDPEC(TParamConsDPEC::pcChaveNFe, lote.substr(15, 44)); }),
              HasSubstr("consulte a situação da nota (ConsultarNF)"));
  EXPECT_TRUE(Logs().empty());
}

}  // namespace
}  // namespace kel::test
