// The whole life of two invoices against the test authority, for both manual versions:
// convert, sign, status, send, receipt, situation, cancel one, void a range, query a taxpayer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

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

// The protNFe of aKey in a processed lot's answer ("" when there is none).
std::string ProtocolOf(const std::string& aAnswer, const std::string& aKey) {
  const auto key = aAnswer.find("<chNFe>" + aKey + "</chNFe>");
  if (key == std::string::npos) return {};
  const auto begin = aAnswer.rfind("<protNFe", key);
  return aAnswer.substr(begin, aAnswer.find("</protNFe>", key) + 10 - begin);
}

// The DigestValue of the signature of the invoice aKey among signed invoices.
std::string DigestOf(const std::string& aNotas, const std::string& aKey) {
  const auto id = aNotas.find("Id=\"NFe" + aKey + "\"");
  return id == std::string::npos ? "" : TagValue("DigestValue", aNotas.substr(id));
}

// The fixture TXT lot with a second note: the same body under another number, both issued
// under the test certificate's CNPJ, each with the key and check digit made of its fields.
std::string TwoNoteTxt() {
  auto replaced = [](std::string aText, const std::string& aFrom, const std::string& aTo) {
    const auto at = aText.find(aFrom);
    if (at == std::string::npos) throw std::runtime_error("fixture without " + aFrom);
    return aText.replace(at, aFrom.size(), aTo);
  };
  std::string body = FixtureText("txt_real_2.00.txt");
  body.erase(0, body.find('\n') + 1);  // "NOTAFISCAL|1"
  body = replaced(body, "C02|58716523000119|", "C02|12345678000195|");
  std::string notes;
  for (const std::string n : {"1", "2"}) {
    const std::string key =
        GerarChaveNFe2("2010-11-02", "35", "12345678000195", "00300000", "1", n, "1", "55");
    std::string note = replaced(body, "NFe35101158716523000119550010000000011003000000", "NFe" + key);
    note = replaced(note, "|55|1|1|2010-11-02|", "|55|1|" + n + "|2010-11-02|");
    note = replaced(note, "|3550308|1|1|0|2|", "|3550308|1|1|" + key.substr(43) + "|2|");
    notes += note;
  }
  return "NOTAFISCAL|2\n" + notes;
}

TEST_P(Ciclo, TwoInvoicesFromConversionToCancellationAndVoiding) {
  RecordingNFe nfe;
  Load(nfe, {{"VersaoManual", GetParam().Versao}, {"ValidarEsquema", GetParam().Validar}});
  const std::string lote =
      GetParam().Converte
          ? nfe.ConverterLoteParaXml(TwoNoteTxt(), TLayoutConvKind::lkTXTRec,
                                     TVersaoEsquema::pl_006j)
          : InfNFe(1) + InfNFe(2);
  ASSERT_EQ(nfe.XmlUtil().GetNumNotas(lote), 2) << lote;
  const std::string key1 = ChaveDoLote(nfe.XmlUtil().GetNota(0, lote, false));
  const std::string key2 = ChaveDoLote(nfe.XmlUtil().GetNota(1, lote, false));
  ASSERT_NE(key1, key2);
  const std::string notas = nfe.AssinarNota(lote);
  ASSERT_EQ(nfe.XmlUtil().GetNumNotas(notas), 2);
  nfe.Build = true;  // the recipient files are built and the markers consumed

  EXPECT_EQ(TagValue("cStat", nfe.StatusDoServico()), "107");

  const std::string enviado = nfe.EnviarNF("20", notas);
  ASSERT_EQ(TagValue("cStat", enviado), "103") << enviado;
  const std::string recibo = TagValue("nRec", enviado);
  const std::string envLot = LogName("20-env-lot");
  EXPECT_EQ(Markers(), (std::map<std::string, std::string>{{key1, "env-lot=" + envLot + "\r\n"},
                                                             {key2, "env-lot=" + envLot + "\r\n"},
                                                             {recibo, "env-lot=" + envLot + "\r\n"}}));
  EXPECT_TRUE(std::filesystem::is_regular_file(LogDir() + envLot)) << "the markers' log is there";

  const std::string processado = nfe.ConsultarRecibo(recibo);
  ASSERT_EQ(TagValue("cStat", processado), "104") << processado;
  // One protocol per invoice, each authorised with a protocol number of its own and the
  // digest of that invoice's signature.
  std::set<std::string> protocolos;
  for (const std::string& key : {key1, key2}) {
    const std::string prot = ProtocolOf(processado, key);
    EXPECT_EQ(TagValue("cStat", prot), "100") << prot;
    EXPECT_EQ(TagValue("digVal", prot), DigestOf(notas, key)) << key;
    EXPECT_EQ(TagValue("nProt", prot).size(), 15u) << prot;
    protocolos.insert(TagValue("nProt", prot));
  }
  EXPECT_EQ(protocolos.size(), 2u);
  EXPECT_NE(DigestOf(notas, key1), DigestOf(notas, key2));
  // The processed lot consumed the markers: only the buyer's files are left.
  std::vector<std::string> destino;
  for (const auto& [name, text] : Markers()) destino.push_back(name);
  EXPECT_EQ(destino, (std::vector<std::string>{key1 + "-nfe.xml", key2 + "-nfe.xml"}));
  const std::string nProt1 = TagValue("nProt", ProtocolOf(processado, key1));

  const std::string situacao = nfe.ConsultarNF(key1);
  EXPECT_EQ(TagValue("cStat", situacao), "100") << situacao;
  EXPECT_EQ(TagValue("nProt", situacao), nProt1);
  // A justification's markup characters are text of the signed document, not markup of it.
  const std::string cancelado =
      nfe.CancelarNF(key1, nProt1, "Cancelamento por erro de digitacao <P&D>");
  EXPECT_EQ(TagValue("cStat", cancelado), "101") << cancelado;

  const std::string ano = CurrentYear();
  const std::string inutilizado = nfe.InutilizarNF("", ano, "12345678000195", "55", "1", "10", "20",
                                                   "Numeracao nao utilizada no periodo <P&D>");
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
  EXPECT_THAT(nfe.Builds[2][2], HasSubstr("<xJust>Cancelamento por erro de digitacao &lt;P&amp;D&gt;</xJust>"));
  EXPECT_NO_THROW(VerificarAssinaturaXml(nfe.Builds[2][2], kDsigNs));
  EXPECT_TRUE(std::filesystem::is_regular_file(DestDir() + key1 + "-can.xml"));

  // The authority remembers: the cancelled invoice, the other still authorised, an unknown
  // key and a second cancellation refused; none of these answers starts a build.
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarNF(key1)), "101");
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarNF(key2)), "100");
  const std::string desconhecida = Key(9);
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarNF(desconhecida)), "217");
  EXPECT_EQ(TagValue("cStat", nfe.CancelarNF(key1, nProt1, "Cancelamento por erro de digitacao")),
            "218");
  EXPECT_EQ(nfe.Builds.size(), 4u) << "only the authorised key2's situation builds";
}

// A component that alters every document it signs right after signing, as a fault between the
// signer and the wire would.
class AlteringNFe : public RecordingNFe {
 public:
  std::string From, To;
  void AssinarXml(std::string& aXml) override {
    TkelNFe::AssinarXml(aXml);
    const auto at = From.empty() ? std::string::npos : aXml.find(From);
    if (at != std::string::npos) aXml.replace(at, From.size(), To);
  }
};

TEST_P(Ciclo, DocumentsAlteredAfterSigningAreRefusedAndTheAuthoritysAnswerComesBack) {
  AlteringNFe nfe;
  Load(nfe, {{"VersaoManual", GetParam().Versao}, {"ValidarEsquema", GetParam().Validar}});
  const std::string key1 = Key(1), key2 = Key(2);
  std::string notas = nfe.AssinarNota(InfNFe(1) + InfNFe(2));
  const auto nome = notas.find("<xNome>CLIENTE TESTE SA</xNome>", notas.find("Id=\"NFe" + key2));
  ASSERT_NE(nome, std::string::npos);
  notas.replace(nome, 31, "<xNome>CLIENTE TESTE SB</xNome>");  // the buyer of the second

  const std::string enviado = nfe.EnviarNF("21", notas);
  ASSERT_EQ(TagValue("cStat", enviado), "103") << enviado;
  const std::string recibo = TagValue("nRec", enviado);
  const std::string processado = nfe.ConsultarRecibo(recibo);
  ASSERT_EQ(TagValue("cStat", processado), "104") << processado;
  EXPECT_EQ(TagValue("cStat", ProtocolOf(processado, key1)), "100");
  const std::string recusada = ProtocolOf(processado, key2);
  EXPECT_EQ(TagValue("cStat", recusada), "297") << recusada;
  EXPECT_EQ(TagValue("nProt", recusada), "");
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarNF(key2)), "217");

  // A cancellation and a voiding altered after signing: each operation returns the refusal.
  const std::string nProt1 = TagValue("nProt", ProtocolOf(processado, key1));
  nfe.From = "Cancelamento por erro";
  nfe.To = "Cancelamento por acaso";
  const std::string cancelado = nfe.CancelarNF(key1, nProt1, "Cancelamento por erro de digitacao");
  EXPECT_EQ(TagValue("cStat", cancelado), "297") << cancelado;
  nfe.From = "Numeracao nao";
  nfe.To = "Numeracao sim";
  const std::string ano = CurrentYear();
  const std::string inutilizado = nfe.InutilizarNF("", ano, "12345678000195", "55", "1", "10", "20",
                                                   "Numeracao nao utilizada no periodo");
  EXPECT_EQ(TagValue("cStat", inutilizado), "297") << inutilizado;
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarNF(key1)), "100") << "the refused cancellation changed nothing";

  // Every log is of something sent or answered; no answer here builds a cancellation file.
  const std::string inu = ano + "12345678000195" + "55" + "1" + "10" + "20";
  EXPECT_THAT(LogKinds(), UnorderedElementsAreArray(std::vector<std::string>{
                              "21-env-lot", "21-rec", recibo + "-ped-rec", recibo + "-pro-rec",
                              key2 + "-ped-sit", key2 + "-sit", key1 + "-ped-can", key1 + "-can",
                              inu + "-ped-inu", inu + "-inu", key1 + "-ped-sit", key1 + "-sit"}));
  ASSERT_EQ(nfe.Builds.size(), 2u);
  EXPECT_EQ(nfe.Builds[0][0], "recibo");
  EXPECT_EQ(nfe.Builds[1], (std::vector<std::string>{"consulta", key1, nfe.Builds[1][2]}));
  // The markers (not consumed: the builds were only recorded) name the lot log, which exists.
  const std::string envLot = LogName("21-env-lot");
  EXPECT_EQ(Markers(), (std::map<std::string, std::string>{{key1, "env-lot=" + envLot + "\r\n"},
                                                             {key2, "env-lot=" + envLot + "\r\n"},
                                                             {recibo, "env-lot=" + envLot + "\r\n"}}));
  EXPECT_TRUE(std::filesystem::is_regular_file(LogDir() + envLot));
}

INSTANTIATE_TEST_SUITE_P(Manuais, Ciclo,
                         ::testing::Values(Manual{"4.0", "1", "2.00", true},
                                           Manual{"3.0", "0", "1.10", false}),
                         [](const auto& aInfo) {
                           return std::string(aInfo.param.Versao[0] == '4' ? "vm40" : "vm30");
                         });

}  // namespace
}  // namespace kel::test
