// The web-service operations against the test authority: answers, logs (kinds, identifiers,
// before or after the call), key markers, and the checks each operation makes first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "component/OperationsFixture.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"
#include "support/MessageOf.h"
#include "transport/TransportFixtures.h"

namespace kel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Just the opening tag, in the form the signature check accepts; the uses below add the closing
// one.
const std::string kDsig = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">";

class Operations : public OperationsTest {
 protected:
  // The servers file of SP with the lot reception under aBase (a misbehaviour of the authority).
  void WriteServersWithLotAt(const std::string& aBase) {
    std::string servers = ServersFile("SP");
    const std::string at = "/ws/NfeRecepcao2";
    servers.replace(servers.find(at), at.size(), aBase + "NfeRecepcao2");
    FRoot.Write("prog/nfeServidoresHom.ini", servers);
  }
};

TEST_F(Operations, StatusWritesTheRequestAndTheAnswerWithoutIdentifierAfterTheCall) {
  TkelNFe nfe;
  Load(nfe);
  std::vector<std::string> events;
  nfe.SetOnLog([&](const std::string& aNome, const std::string& aID, const std::string&) {
    events.push_back(aNome + "|" + aID);
  });
  const std::string answer = nfe.StatusDoServico();
  EXPECT_EQ(TagValue("cStat", answer), "107") << answer;
  // Compared in any order here; the events on the next line show which log was written first.
  EXPECT_THAT(LogKinds(), ::testing::UnorderedElementsAre("ped-sta", "sta"));
  EXPECT_THAT(events, ElementsAre("ped-sta|", "sta|"));
  EXPECT_THAT(LogText("ped-sta"), StartsWith("<consStatServ versao=\"2.00\""));
  EXPECT_THAT(LogText("ped-sta"), HasSubstr("<tpAmb>2</tpAmb><cUF>35</cUF>"));
  EXPECT_EQ(LogText("sta"), answer + "\r\n");
}

TEST_F(Operations, SendingLogsTheLotBeforeTheCallAndMarksEveryKeyAndTheReceipt) {
  TkelNFe nfe;
  Load(nfe);
  // Both invoices are signed in one call and come back as one text, which goes into the lot
  // unchanged.
  const std::string notas = nfe.AssinarNota(InfNFe(1) + InfNFe(2));
  const std::string answer = nfe.EnviarNF("12", notas);
  EXPECT_EQ(TagValue("cStat", answer), "103") << answer;
  const std::string recibo = TagValue("nRec", answer);
  ASSERT_EQ(recibo.size(), 15u) << answer;

  ASSERT_THAT(LogKinds(), ElementsAre("12-env-lot", "12-rec"));
  const std::string lot = LogText("12-env-lot");
  // The signed text must appear in the lot character for character, because a change inside it
  // would spoil the signatures.
  EXPECT_THAT(lot, StartsWith("<enviNFe versao=\"2.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                              "<idLote>12</idLote>" + notas + "</enviNFe>"));
  EXPECT_EQ(LogText("12-rec"), answer + "\r\n");

  // Each marker names the lot log, which exists.
  const std::string envLot = Logs().front();
  const std::string line = "env-lot=" + envLot + "\r\n";
  // Three markers with the same content, one per invoice key and one for the receipt, so the lot
  // log can be found from either.
  EXPECT_EQ(Markers(), (std::map<std::string, std::string>{
                           {Key(1), line}, {Key(2), line}, {recibo, line}}));
  EXPECT_TRUE(std::filesystem::exists(LogDir() + envLot));
}

TEST_F(Operations, TheLotSizeLimitCountsCharactersInThousands) {
  TkelNFe nfe;
  Load(nfe, {{"MaxSizeLoteEnvio", "1"}});
  struct Case {
    std::string Lot;
    std::string Message;  // "" when accepted
  };
  const std::string e = "\xC3\xA9";  // one character, two bytes
  std::string accented;
  for (int i = 0; i < 1000; ++i) accented += e;
  // With a limit of 1, 1000 characters pass, even when they take 2000 bytes. 1001 characters
  // divided by 1000 read 1,001 and 2500 read 2,5: a decimal comma and no zeros at the end.
  const Case cases[] = {
      {std::string(1000, 'x'), ""},
      {accented, ""},
      {std::string(1001, 'x'), "O Lote de NFes possui 1,001 KB ultrapassando o limite de 1 KB."},
      {accented + "x", "O Lote de NFes possui 1,001 KB ultrapassando o limite de 1 KB."},
      {std::string(2500, 'x'), "O Lote de NFes possui 2,5 KB ultrapassando o limite de 1 KB."},
  };
  for (const auto& c : cases) {
    if (c.Message.empty())
      EXPECT_NO_THROW(nfe.ValidarTamanhoArquivoEnvio(c.Lot)) << c.Lot.size();
    else
      EXPECT_EQ(MessageOf<EkelNFeMaxSizeException>([&] { nfe.ValidarTamanhoArquivoEnvio(c.Lot); }),
                c.Message);
  }
  // Refused by its size, a lot is neither logged nor marked.
  const std::string notas = nfe.AssinarNota(InfNFe(1));
  // EnviarNF measures the lot before it writes anything, and a single signed invoice is already
  // longer than 1000 characters.
  EXPECT_THAT(MessageOf<EkelNFeMaxSizeException>([&] { nfe.EnviarNF("1", notas); }),
              StartsWith("O Lote de NFes possui "));
  EXPECT_THAT(Logs(), IsEmpty());
  EXPECT_THAT(Markers(), IsEmpty());
}

TEST_F(Operations, ALotThatFailsItsChecksIsNeitherLoggedNorMarked) {
  TkelNFe nfe;
  Load(nfe);
  const std::string notas = nfe.AssinarNota(InfNFe(1));
  struct Case {
    std::string Lote, Notas, Class, Message;
  };
  // The cases go from the lot number through the signature to the schema. An empty message marks
  // the schema case, where just the beginning of the text is compared.
  const Case cases[] = {
      {"1\xC3\xA7", notas, "EkelNFeCheckParams", "Numero do Lote não pode conter acento: 1\xC3\xA7"},
      {"1", InfNFe(1), "EkelSignatureException", "A nota não possui assinatura"},
      // The signature must be the XML-DSig element with its default namespace, as written.
      {"1", InfNFe(1) + "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"/>",
       "EkelSignatureException", "A nota não possui assinatura"},
      // Signed, but not what the lot schema takes.
      {"1", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + kDsig + "</Signature></NFe>",
       "EkelException", ""},
  };
  for (const auto& c : cases) {
    std::string cls;
    // FailureOf gives the message and fills in the class name, so the exact class is compared and
    // not a base.
    const std::string message = FailureOf([&] { nfe.EnviarNF(c.Lote, c.Notas); }, &cls);
    EXPECT_EQ(cls, c.Class) << message;
    if (!c.Message.empty()) EXPECT_EQ(message, c.Message);
    else EXPECT_THAT(message, StartsWith("O arquivo contém 1 ou mais erros no de validação de esquema "));
  }
  // The schema errors of the last validation stay with the component.
  EXPECT_NE(nfe.GetErrosValidador().Text(), "");
  EXPECT_THAT(Logs(), IsEmpty());
  EXPECT_THAT(Markers(), IsEmpty());
}

TEST_F(Operations, AFailedSendKeepsTheLotLogAndItsMarkersAndLogsNoAnswer) {
  TkelNFe nfe;
  // The server file is written before the load and covers RJ, not the state the component is
  // configured for, so the address lookup fails once the lot has been logged and marked.
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("RJ"));
  Load(nfe);
  const std::string notas = nfe.AssinarNota(InfNFe(1));
  EXPECT_EQ(MessageOf<EkelNFeAddressException>([&] { nfe.EnviarNF("7", notas); }),
            "Servidor para NfeRecepcao2 não definido no arquivo: " + Root() +
                "prog/nfeServidoresHom.ini");
  ASSERT_THAT(LogKinds(), ElementsAre("7-env-lot"));
  // The key's marker stays and points to the lot log; without an answer there is no receipt to
  // mark.
  EXPECT_EQ(Markers(), (std::map<std::string, std::string>{
                           {Key(1), "env-lot=" + Logs().front() + "\r\n"}}));
}

// A fault answering the lot is a failure: the lot's log and markers stay, no answer is logged,
// and the exception log holds the fault with the lot's log name.
TEST_F(Operations, AFaultAnsweringTheLotLogsNoAnswer) {
  TkelNFe nfe;
  WriteServersWithLotAt("/_fault/");
  Load(nfe);
  const std::string notas = nfe.AssinarNota(InfNFe(3));
  EXPECT_EQ(MessageOf<EkelSoapException>([&] { nfe.EnviarNF("8", notas); }),
            "Falha SOAP (soap:Receiver/kel:Simulada): Falha simulada no servidor da SEFAZ");
  EXPECT_THAT(LogKinds(), ElementsAre("8-env-lot"));
  EXPECT_EQ(Markers().size(), 1u);
  EXPECT_EQ(Markers().count(Key(3)), 1u);
  EXPECT_THAT(ReadTextFile(NFeExceptionLogFile()),
              HasSubstr("EkelSoapException : Falha SOAP (soap:Receiver/kel:Simulada): Falha simulada "
                        "no servidor da SEFAZ - Log do pedido: " + LogName("8-env-lot")));
}

// The authority reads the lot whole and drops the connection before answering: the lot went
// once, the host is told it may have arrived and which log holds it, the lot's log and markers
// stay, and its keys are then found authorised.
TEST_F(Operations, ALotWhoseAnswerIsLostIsPostedOnceAndItsKeysCanBeQueried) {
  TkelNFe nfe;
  WriteServersWithLotAt("/_drop/");
  Load(nfe);
  const std::string notas = nfe.AssinarNota(InfNFe(4711) + InfNFe(4712));
  const std::string message = MessageOf<EkelSoapException>([&] { nfe.EnviarNF("31", notas); });
  ASSERT_THAT(LogKinds(), ElementsAre("31-env-lot"));
  const std::string lotLog = LogName("31-env-lot");
  EXPECT_THAT(message, StartsWith("A resposta da SEFAZ se perdeu depois do envio do pedido (log " +
                                  lotLog + "): ela pode tê-lo recebido. Consulte as chaves "
                                  "(ConsultarNF) ou o recibo antes de enviar de novo. "));
  EXPECT_EQ(Markers().size(), 2u);
  EXPECT_EQ(Markers().at(Key(4711)), "env-lot=" + lotLog + "\r\n");
  EXPECT_THAT(ReadTextFile(NFeExceptionLogFile()), HasSubstr("- Log do pedido: " + lotLog));

  TkelNFe query;
  Load(query);
  for (int n : {4711, 4712})
    EXPECT_EQ(TagValue("cStat", query.ConsultarNF(Key(n))), "100") << n;
}

// A lot is checked through a schema location only when an element names one: the word in a
// product description leaves it to the mapped schema, against which the lot is valid.
TEST_F(Operations, ATextFieldNamingASchemaLocationLeavesTheLotToTheMappedSchema) {
  TkelNFe nfe;
  Load(nfe, {{"ValidarEsquema", "1"}});
  std::string nota = InfNFe(21);
  const std::string produto = "PRODUTO DE TESTE";
  ASSERT_NE(nota.find(produto), std::string::npos);
  nota.replace(nota.find(produto), produto.size(), "CABO xsi:schemaLocation=\"2M\"");
  EXPECT_EQ(TagValue("cStat", nfe.EnviarNF("21", nfe.AssinarNota(nota))), "103");
  EXPECT_EQ(nfe.GetErrosValidador().Text(), "");
}

// Marker names come from the lot's Ids and the authority's answer: only digits name a marker,
// so neither can put a file outside the recipient folder.
TEST_F(Operations, IdsAndReceiptsThatAreNoNumbersWriteNoMarker) {
  TkelNFe nfe;
  // A national endpoint's receipt starts with the state of the lot's first key as it stands.
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP", "/AN/ws/"));
  Load(nfe, {{"ValidarEsquema", "0"}});
  const std::string id = "NFe" + std::string("../../../../../../../../../../../../../../x") + "y";
  ASSERT_EQ(id.size(), 47u);
  const std::string lote = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"" + id +
                           "\" versao=\"2.00\"/>" + kDsig + "</Signature></NFe>";
  const std::string answer = nfe.EnviarNF("9", lote);
  EXPECT_EQ(TagValue("cStat", answer), "103") << answer;
  EXPECT_THAT(TagValue("nRec", answer), StartsWith(".."));
  EXPECT_THAT(LogKinds(), ElementsAre("9-env-lot", "9-rec"));
  EXPECT_THAT(Markers(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists("/xy"));
  EXPECT_FALSE(std::filesystem::exists(Root() + "xy"));
}

// The installed schemas of the first manual validate its requests: with validation on, the
// status and the situation query reach the authority (no schema file is missing).
TEST_F(Operations, TheFirstManualValidatesWithTheInstalledSchemas) {
  TkelNFe nfe;
  Load(nfe, {{"VersaoManual", "3.0"}, {"ValidarEsquema", "1"}});
  EXPECT_EQ(TagValue("cStat", nfe.StatusDoServico()), "107");
  EXPECT_EQ(nfe.GetErrosValidador().Text(), "");
  EXPECT_FALSE(TagValue("cStat", nfe.ConsultarNF(Key(4711))).empty());
  EXPECT_EQ(nfe.GetErrosValidador().Text(), "");
}

}  // namespace
}  // namespace kel::test
