// The whole life of two invoices of layout 4.00 against the test authority, in both ways of
// sending a lot: convert the example lot, sign, status, send (a receipt and its query, or the
// synchronous answer), the buyer's files, the situation, a voiding and a taxpayer query, every
// answer and log as the 2.00 operations leave them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>

#include "component/OperationsFixture.h"
#include "kelNFELib.hpp"
#include "support/MessageOf.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/StringList.h"

namespace kel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// The protNFe of aKey in an answer ("" when there is none).
std::string ProtocolOf(const std::string& aAnswer, const std::string& aKey) {
  const auto key = aAnswer.find("<chNFe>" + aKey + "</chNFe>");
  if (key == std::string::npos) return {};
  const auto begin = aAnswer.rfind("<protNFe", key);
  return aAnswer.substr(begin, aAnswer.find("</protNFe>", key) + 10 - begin);
}

struct Modo {
  const char* Nome;
  const char* EnvioSincrono;  // the configuration's key
};

class Ciclo70 : public OperationsTest, public ::testing::WithParamInterface<Modo> {};

TEST_P(Ciclo70, TwoInvoicesFromConversionToTheirBuyersFilesAVoidingAndATaxpayerQuery) {
  const bool sincrono = std::string(GetParam().EnvioSincrono) == "1";
  TkelNFe nfe;
  Load(nfe, {{"VersaoManual", "7.0"}, {"EnvioSincrono", GetParam().EnvioSincrono}});
  const std::string lote = nfe.ConverterLoteParaXml(
      KELNFE_SOURCE_DIR "/resources/Exemplos/lote-tres-notas-4.00.txt", TLayoutConvKind::lkTXTRec,
      TVersaoEsquema::pl_010);
  std::string notas[2];
  std::string keys[2];
  for (int i = 0; i < 2; ++i) {
    const std::string nota = nfe.XmlUtil().GetNota(i, lote, false);
    keys[i] = nota.substr(nota.find("Id=\"NFe") + 7, 44);
    notas[i] = nfe.AssinarNota(nota);
  }

  EXPECT_EQ(TagValue("cStat", nfe.StatusDoServico()), "107");

  // Asynchronous: both invoices in one lot, a receipt, then the processed lot. Synchronous:
  // a lot of one invoice each, answered with its protocol.
  std::vector<std::string> esperados = {"ped-sta", "sta"};
  std::vector<std::string> respostas;
  if (sincrono) {
    for (int i = 0; i < 2; ++i) {
      const std::string numero = std::to_string(31 + i);
      const std::string resposta = nfe.EnviarNF(numero, notas[i]);
      ASSERT_EQ(TagValue("cStat", resposta), "104") << resposta;
      EXPECT_EQ(TagValue("nRec", resposta), "");
      EXPECT_THAT(LogText(numero + "-env-lot"), HasSubstr("<indSinc>1</indSinc>"));
      respostas.push_back(resposta);
      esperados.insert(esperados.end(), {numero + "-env-lot", numero + "-rec"});
    }
  } else {
    const std::string enviado = nfe.EnviarNF("30", notas[0] + notas[1]);
    ASSERT_EQ(TagValue("cStat", enviado), "103") << enviado;
    EXPECT_THAT(LogText("30-env-lot"), HasSubstr("<indSinc>0</indSinc>"));
    const std::string recibo = TagValue("nRec", enviado);
    ASSERT_EQ(recibo.size(), 15u) << enviado;
    EXPECT_EQ(Markers().count(recibo), 1u);
    const std::string processado = nfe.ConsultarRecibo(recibo);
    ASSERT_EQ(TagValue("cStat", processado), "104") << processado;
    respostas = {processado, processado};
    esperados.insert(esperados.end(), {"30-env-lot", "30-rec", recibo + "-ped-rec",
                                       recibo + "-pro-rec"});
  }
  // Each invoice authorised, its buyer's file the nfeProc 4.00 that passes the check; the
  // markers are consumed.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(keys[i]);
    const std::string prot = ProtocolOf(respostas[i], keys[i]);
    EXPECT_EQ(TagValue("cStat", prot), "100") << respostas[i];
    EXPECT_EQ(TagValue("digVal", prot), TagValue("DigestValue", notas[i]));
    const std::string arquivo = DestDir() + keys[i] + "-nfe.xml";
    ASSERT_TRUE(std::filesystem::is_regular_file(arquivo));
    rtl::StringList erros;
    EXPECT_TRUE(nfe.ValidarArquivoXmlDestinatario(ReadTextFile(arquivo), &erros)) << erros.Text();
  }
  std::vector<std::string> destino;
  for (const auto& [name, text] : Markers()) destino.push_back(name);
  EXPECT_EQ(destino, (std::vector<std::string>{keys[0] + "-nfe.xml", keys[1] + "-nfe.xml"}));
  const std::string processo = ReadTextFile(DestDir() + keys[0] + "-nfe.xml");
  EXPECT_THAT(processo, HasSubstr("<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"));
  EXPECT_THAT(processo, HasSubstr("<protNFe versao=\"4.00\"><infProt"));

  const std::string situacao = nfe.ConsultarNF(keys[0]);
  EXPECT_EQ(TagValue("cStat", situacao), "100") << situacao;
  EXPECT_EQ(TagValue("nProt", situacao), TagValue("nProt", ProtocolOf(respostas[0], keys[0])));

  const std::string ano = CurrentYear();
  const std::string inutilizado = nfe.InutilizarNF("", ano, "12345678000195", "55", "1", "10", "20",
                                                   "Numeracao nao utilizada no periodo");
  EXPECT_EQ(TagValue("cStat", inutilizado), "102") << inutilizado;
  EXPECT_THAT(LogText(ano + "12345678000195551" "1020-ped-inu"),
              HasSubstr("<infInut Id=\"ID35" + ano + "1234567800019555001000000010000000020\">"));
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarCadastro("12345678000195", "CNPJ", "")), "111");

  const std::string inu = ano + "12345678000195" + "55" + "1" + "10" + "20";
  esperados.insert(esperados.end(), {keys[0] + "-ped-sit", keys[0] + "-sit", inu + "-ped-inu",
                                     inu + "-inu", "12345678000195-ped-cad", "12345678000195-cad"});
  EXPECT_THAT(LogKinds(), UnorderedElementsAreArray(esperados));
}

// A fault answers every 4.00 operation: each raises it and logs no answer (the lot's log, written
// before the call, stays). A lot whose answer is lost after it left is not sent again: the host
// is told which log holds it, and its key is then found authorised.
class Falhas70 : public OperationsTest {
 protected:
  std::string Nota(TkelNFe& aNfe, int aIndice) {
    const std::string lote = aNfe.ConverterLoteParaXml(
        KELNFE_SOURCE_DIR "/resources/Exemplos/lote-tres-notas-4.00.txt", TLayoutConvKind::lkTXTRec,
        TVersaoEsquema::pl_010);
    return aNfe.AssinarNota(aNfe.XmlUtil().GetNota(aIndice, lote, false));
  }
};

TEST_F(Falhas70, AFaultOnEveryOperationLogsNoAnswerAndALostLotIsPostedOnce) {
  const std::string chave = "35261212345678000195550010000000011100000010";
  {
    TkelNFe nfe;
    FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP", "/_fault/"));
    Load(nfe, {{"VersaoManual", "7.0"}});
    const std::string nota = Nota(nfe, 0);
    const std::function<void()> operacoes[] = {
        [&] { nfe.StatusDoServico(); },
        [&] { nfe.EnviarNF("40", nota); },
        [&] { nfe.ConsultarRecibo("351000000000001"); },
        [&] { nfe.ConsultarNF(chave); },
        [&] {
          nfe.InutilizarNF("", CurrentYear(), "12345678000195", "55", "1", "30", "31",
                           "Numeracao nao utilizada no periodo");
        },
        [&] { nfe.ConsultarCadastro("12345678000195", "CNPJ", ""); },
    };
    for (std::size_t i = 0; i < std::size(operacoes); ++i)
      EXPECT_THAT(MessageOf<EkelSoapException>(operacoes[i]), ::testing::StartsWith("Falha SOAP ("))
          << "#" << i;
    EXPECT_THAT(LogKinds(), ::testing::ElementsAre("40-env-lot"));
  }
  std::filesystem::remove_all(LogDir());
  std::filesystem::remove_all(DestDir());

  TkelNFe nfe;
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP", "/_drop/"));
  Load(nfe, {{"VersaoManual", "7.0"}});
  const std::string mensagem =
      MessageOf<EkelSoapException>([&] { nfe.EnviarNF("41", Nota(nfe, 1)); });
  ASSERT_THAT(LogKinds(), ::testing::ElementsAre("41-env-lot"));
  EXPECT_THAT(mensagem, ::testing::StartsWith("A resposta da SEFAZ se perdeu depois do envio do "
                                              "pedido (log " + LogName("41-env-lot") + ")"));
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP"));
  TkelNFe consulta;
  Load(consulta, {{"VersaoManual", "7.0"}});
  const std::string chave2 = "35261212345678000195550010000000021100000026";
  EXPECT_EQ(TagValue("cStat", consulta.ConsultarNF(chave2)), "100");
  // The situation's answer builds the buyer's file the lost answer did not, through the key's
  // marker.
  const std::string arquivo = DestDir() + chave2 + "-nfe.xml";
  ASSERT_TRUE(std::filesystem::is_regular_file(arquivo));
  EXPECT_EQ(Markers().count(chave2), 0u);
  rtl::StringList erros;
  EXPECT_TRUE(consulta.ValidarArquivoXmlDestinatario(ReadTextFile(arquivo), &erros)) << erros.Text();
}

// An answer cut short, one that is no XML and an envelope whose result holds no message are no
// answers: each raises, a lot's as an answer lost after it left (its log named, not sent
// again), and no answer is logged as if it had come.
TEST_F(Falhas70, ABrokenOrEmptyAnswerIsAFailureAndALotsIsAnAnswerLost) {
  const char* const modos[] = {"/_truncate/", "/_notxml/", "/_emptyresult/"};
  int lote = 60;
  for (const char* modo : modos) {
    SCOPED_TRACE(modo);
    std::filesystem::remove_all(LogDir());
    FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP", modo));
    TkelNFe nfe;
    Load(nfe, {{"VersaoManual", "7.0"}});
    EXPECT_ANY_THROW(nfe.StatusDoServico());
    const std::string numero = std::to_string(++lote);
    const std::string mensagem =
        MessageOf<EkelSoapException>([&] { nfe.EnviarNF(numero, Nota(nfe, 0)); });
    EXPECT_THAT(mensagem, ::testing::StartsWith("A resposta da SEFAZ se perdeu depois do envio "
                                                "do pedido (log " +
                                                LogName(numero + "-env-lot") + ")"));
    EXPECT_THAT(LogKinds(), ::testing::ElementsAre(numero + "-env-lot"));
  }
}

// A lot that asks for the synchronous answer may still get a receipt (where the authority does
// not answer at once): its receipt's marker is written and the receipt's query builds the
// buyer's file, as for an asynchronous lot.
TEST_F(Falhas70, ASynchronousLotAnsweredWithAReceiptIsFollowedByItsQuery) {
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP", "/_pending1/ws/"));
  TkelNFe nfe;
  Load(nfe, {{"VersaoManual", "7.0"}, {"EnvioSincrono", "1"}});
  const std::string chave = "35261212345678000195550010000000031100000031";
  const std::string enviado = nfe.EnviarNF("50", Nota(nfe, 2));
  EXPECT_THAT(LogText("50-env-lot"), HasSubstr("<indSinc>1</indSinc>"));
  ASSERT_EQ(TagValue("cStat", enviado), "103") << enviado;
  const std::string recibo = TagValue("nRec", enviado);
  ASSERT_EQ(Markers().count(recibo), 1u);
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarRecibo(recibo)), "105");
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarRecibo(recibo)), "104");
  EXPECT_TRUE(std::filesystem::is_regular_file(DestDir() + chave + "-nfe.xml"));
  EXPECT_EQ(Markers().count(recibo), 0u);
  EXPECT_EQ(Markers().count(chave), 0u);
}

INSTANTIATE_TEST_SUITE_P(Envio, Ciclo70,
                         ::testing::Values(Modo{"assincrono", "0"}, Modo{"sincrono", "1"}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Nome); });

}  // namespace
}  // namespace kel::test
