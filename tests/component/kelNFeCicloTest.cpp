// The whole life of two invoices against the test authority, for both manual versions:
// convert, sign, status, send, receipt, situation, cancel one, void a range, query a taxpayer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "component/OperationsFixture.h"
#include "component/RecordingNFe.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/DateTime.h"

namespace kel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

struct Manual {
  const char* Versao;       // the VersaoManual key
  const char* Validar;      // the ValidarEsquema key (no first-manual schemas are shipped)
  const char* LoteVersao;   // versao of the lot template
  bool Converte;            // the lot comes from the TXT layout 2.00 (a second-manual layout)
};

class Ciclo : public OperationsTest, public ::testing::WithParamInterface<Manual> {};

std::string FixtureText(const std::string& aName) {
  std::ifstream in(std::string(KELNFE_SOURCE_DIR) + "/tests/support/fixtures/" + aName,
                   std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture TXT lot with a second note: the same body under another Id and number.
std::string TwoNoteTxt(const std::string& aKey1, const std::string& aKey2) {
  std::string body = FixtureText("txt_real_2.00.txt");
  body.erase(0, body.find('\n') + 1);  // "NOTAFISCAL|1"
  const std::string id = "NFe35101158716523000119550010000000011003000000";
  std::string first = body, second = body;
  first.replace(first.find(id), id.size(), "NFe" + aKey1);
  second.replace(second.find(id), id.size(), "NFe" + aKey2);
  second.replace(second.find("|55|1|1|"), 8, "|55|1|2|");
  return "NOTAFISCAL|2\n" + first + second;
}

TEST_P(Ciclo, TwoInvoicesFromConversionToCancellationAndVoiding) {
  RecordingNFe nfe;
  Load(nfe, {{"VersaoManual", GetParam().Versao}, {"ValidarEsquema", GetParam().Validar}});
  const std::string lote =
      GetParam().Converte
          ? nfe.ConverterLoteParaXml(TwoNoteTxt("35101158716523000119550010000000011003000000",
                                                "35101158716523000119550010000000021003000000"),
                                     TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_006j)
          : InfNFe(1) + InfNFe(2);
  ASSERT_EQ(nfe.XmlUtil().GetNumNotas(lote), 2) << lote;
  const std::string key1 = ChaveDoLote(nfe.XmlUtil().GetNota(0, lote, false));
  const std::string key2 = ChaveDoLote(nfe.XmlUtil().GetNota(1, lote, false));
  ASSERT_NE(key1, key2);
  const std::string notas = nfe.AssinarNota(lote);
  ASSERT_EQ(nfe.XmlUtil().GetNumNotas(notas), 2);

  EXPECT_EQ(TagValue("cStat", nfe.StatusDoServico()), "107");

  const std::string enviado = nfe.EnviarNF("20", notas);
  ASSERT_EQ(TagValue("cStat", enviado), "103") << enviado;
  const std::string recibo = TagValue("nRec", enviado);
  const std::string envLot = LogName("20-env-lot");
  EXPECT_EQ(Markers().size(), 3u);
  EXPECT_EQ(Markers()[key1], "env-lot=" + envLot + "\r\n");

  const std::string processado = nfe.ConsultarRecibo(recibo);
  ASSERT_EQ(TagValue("cStat", processado), "104") << processado;
  // One protocol per invoice, each carrying the digest of that invoice's signature.
  EXPECT_THAT(processado, HasSubstr("<chNFe>" + key1 + "</chNFe>"));
  EXPECT_THAT(processado, HasSubstr("<chNFe>" + key2 + "</chNFe>"));
  EXPECT_THAT(processado, HasSubstr("<digVal>" + TagValue("DigestValue", notas) + "</digVal>"));
  const std::string nProt1 = TagValue("nProt", processado);

  EXPECT_EQ(TagValue("cStat", nfe.ConsultarNF(key1)), "100");
  const std::string cancelado =
      nfe.CancelarNF(key1, nProt1, "Cancelamento por erro de digitacao");
  EXPECT_EQ(TagValue("cStat", cancelado), "101") << cancelado;

  const std::string ano = CurrentYear();
  const std::string inutilizado = nfe.InutilizarNF("", ano, "12345678000195", "55", "1", "10", "20",
                                                   "Numeracao nao utilizada no periodo");
  EXPECT_EQ(TagValue("cStat", inutilizado), "102") << inutilizado;
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarCadastro("12345678000195", "CNPJ", "")), "111");

  const std::string inu = ano + "12345678000195" + "55" + "1" + "10" + "20";
  EXPECT_THAT(LogKinds(),
              UnorderedElementsAreArray(std::vector<std::string>{
                  "ped-sta", "sta", "20-env-lot", "20-rec", recibo + "-ped-rec",
                  recibo + "-pro-rec", key1 + "-ped-sit", key1 + "-sit", key1 + "-ped-can",
                  key1 + "-can", inu + "-ped-inu", inu + "-inu", "12345678000195-ped-cad",
                  "12345678000195-cad"}));
  EXPECT_THAT(LogText("20-env-lot"),
              HasSubstr(std::string("<enviNFe versao=\"") + GetParam().LoteVersao + "\""));

  // The recipient builds the answers start: the processed lot, the authorised invoice and the
  // homologated cancellation, each with the log just written.
  ASSERT_EQ(nfe.Builds.size(), 3u);
  EXPECT_EQ(nfe.Builds[0], (std::vector<std::string>{"recibo", recibo, LogName(recibo + "-pro-rec")}));
  EXPECT_EQ(nfe.Builds[1], (std::vector<std::string>{"consulta", key1, LogName(key1 + "-sit")}));
  ASSERT_EQ(nfe.Builds[2].size(), 5u);
  EXPECT_EQ(nfe.Builds[2][1], key1);
  EXPECT_EQ(nfe.Builds[2][2], LogText(key1 + "-ped-can"));
  EXPECT_EQ(nfe.Builds[2][3], LogText(key1 + "-can"));
  EXPECT_EQ(nfe.Builds[2][4], DestDir() + key1 + "-can.xml");
  EXPECT_THAT(nfe.Builds[2][2], HasSubstr("<infCanc Id=\"ID" + key1 + "\">"));
  EXPECT_NO_THROW(VerificarAssinaturaXml(nfe.Builds[2][2],
                                         "xmlns:na='http://www.w3.org/2000/09/xmldsig#'"));
}

INSTANTIATE_TEST_SUITE_P(Manuais, Ciclo,
                         ::testing::Values(Manual{"4.0", "1", "2.00", true},
                                           Manual{"3.0", "0", "1.10", false}),
                         [](const auto& aInfo) {
                           return std::string(aInfo.param.Versao[0] == '4' ? "vm40" : "vm30");
                         });

}  // namespace
}  // namespace kel::test
