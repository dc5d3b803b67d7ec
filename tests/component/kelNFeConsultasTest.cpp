// The checks of the queries, the cancellation and the number voiding, what a failed call leaves
// behind, and the schema mapping they all validate through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "component/OperationsFixture.h"
#include "component/RecordingNFe.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "support/MessageOf.h"
#include "support/RawHttpServer.h"
#include "transport/TransportFixtures.h"

namespace kel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Exactly the minimum a justification may have; the cancellation cases drop the last letter to get
// the fourteen characters that are refused.
const std::string kJust15 = "Erro de emissao";  // 15 characters
const std::string kProt15 = "135110000000001";

class Consultas : public OperationsTest {
 protected:
  // The seven web-service operations, the lot being aNotas (sent as lot 1).
  std::vector<std::function<void()>> EveryOperation(TkelNFe& nfe, const std::string& aNotas) {
    // Each closure holds nfe by reference and must not outlive it. The lot is captured by copy,
    // because aNotas is itself a reference that may be gone by the time the closure runs.
    return {
        [&nfe] { nfe.StatusDoServico(); },
        [&nfe, aNotas] { nfe.EnviarNF("1", aNotas); },
        [&nfe] { nfe.ConsultarRecibo("351000023700471"); },
        [&nfe] { nfe.ConsultarNF(Key(1)); },
        [&nfe] { nfe.CancelarNF(Key(1), kProt15, kJust15); },
        [&nfe] { nfe.InutilizarNF("", CurrentYear(), "12345678000195", "55", "1", "1", "2", kJust15); },
        [&nfe] { nfe.ConsultarCadastro("12345678000195", "CNPJ", ""); },
    };
  }
};

TEST_F(Consultas, ReceiptNumbersHaveExactlyFifteenCharactersWithoutAccents) {
  TkelNFe nfe;
  Load(nfe);
  // The first two rows miss fifteen by one on either side. The third is 14 digits plus one
  // accented letter: fifteen characters but sixteen bytes, so a length check that counted bytes
  // and ran first would give the other message.
  struct Case {
    std::string Recibo, Message;
  } const cases[] = {
      {"35100002370047", "Número do Recibo deve ter exatamente 15 dígitos: 35100002370047"},
      {"3510000237004711", "Número do Recibo deve ter exatamente 15 dígitos: 3510000237004711"},
      {"35100002370047\xC3\xA1", "Número do Recibo não pode conter acentos: 35100002370047\xC3\xA1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MessageOf<EkelNFeCheckParams>([&] { nfe.ConsultarRecibo(c.Recibo); }), c.Message);
  // A refused receipt number leaves no log, so the two logs expected further down can only come
  // from the call that is sent.
  EXPECT_THAT(Logs(), IsEmpty());
  // Letters are the authority's to refuse (with the schema on, the schema's): the answer
  // comes back as it is, logged, and starts no build.
  RecordingNFe loose;
  Load(loose, {{"ValidarEsquema", "0"}});
  const std::string answer = loose.ConsultarRecibo("35100002370047A");
  EXPECT_EQ(TagValue("cStat", answer), "106") << answer;
  EXPECT_THAT(LogKinds(), UnorderedElementsAre("35100002370047A-ped-rec", "35100002370047A-pro-rec"));
  EXPECT_THAT(loose.Builds, IsEmpty());
}

TEST_F(Consultas, CancellationChecksJustificationProtocolAndKeyInOrder) {
  RecordingNFe nfe;
  Load(nfe);
  const std::string key = Key(1);
  // Rows with two faults pin the order. In the first, both justification and protocol carry
  // accents and the justification is named; in the fourth, the justification has 14 characters and
  // the protocol 13, and again the justification is named. The last two rows put the protocol at
  // 14 and 16 digits with everything else valid.
  struct Case {
    std::string Key, Prot, Just, Message;
  } const cases[] = {
      {key, "13511000000000\xC3\xA1", "Justific\xC3\xA1tiva curta",
       "Justificativa não pode conter acentos: Justific\xC3\xA1tiva curta"},
      {key, "13511000000000\xC3\xA1", kJust15,
       "Numero do Protocolo não pode conter acentos: 13511000000000\xC3\xA1"},
      {key + "\xC3\xA7", kProt15, kJust15, "O ID da Nota não pode conter acento: " + key + "\xC3\xA7"},
      {key, "1351100000000", "Erro de emissa", "Justificativa deve conter no mínimo 15 caracteres: Erro de emissa"},
      {key, "13511000000000", kJust15, "Protocolo deve ter exatamente 15 dígitos: 13511000000000"},
      {key, "1351100000000011", kJust15, "Protocolo deve ter exatamente 15 dígitos: 1351100000000011"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MessageOf<EkelNFeCheckParams>([&] { nfe.CancelarNF(c.Key, c.Prot, c.Just); }),
              c.Message);
  EXPECT_THAT(Logs(), IsEmpty());
  // Fifteen characters are enough; the signed request is validated, logged and sent. The
  // authority never authorised that key: its refusal comes back, logged, and builds nothing.
  const std::string answer = nfe.CancelarNF(key, kProt15, kJust15);
  EXPECT_EQ(TagValue("cStat", answer), "217") << answer;
  // Both logs of a cancellation are named by the note's key, not by the protocol.
  EXPECT_THAT(LogKinds(), UnorderedElementsAre(key + "-ped-can", key + "-can"));
  EXPECT_THAT(nfe.Builds, IsEmpty());
}

TEST_F(Consultas, VoidingYearRulesOfTheSecondManual) {
  TkelNFe nfe;
  Load(nfe);
  // Keeps every other argument valid, so that whatever is thrown below comes from the year alone.
  const auto inutilizar = [&](const std::string& aAno) {
    return nfe.InutilizarNF("", aAno, "12345678000195", "55", "1", "10", "20",
                            "Numeracao nao utilizada");
  };
  // The length is checked before the range: a four-digit year gets the exception about the Id, not
  // the range message.
  EXPECT_EQ(MessageOf<EkelNFeIDInutilizacao>([&] { inutilizar("2011"); }),
            "O Ano informado na Inutilização deve possuir exatamente 2 dígitos.");
  const std::string range = "O Ano deve ser entre 06 e " + CurrentYear();
  EXPECT_EQ(MessageOf<EkelNFeCheckParams>([&] { inutilizar("05"); }), range);
  // Next year is just past the upper bound, as 05 is just below the lower one. The bound moves
  // with the clock, so the test takes it from CurrentYear instead of a fixed number.
  EXPECT_EQ(MessageOf<EkelNFeCheckParams>([&] { inutilizar(CurrentYear(1)); }), range);
  // Two characters pass the length check, so it is the conversion to a number that fails, with its
  // own exception type.
  EXPECT_THROW(inutilizar("a1"), EConvertError);
  EXPECT_THAT(Logs(), IsEmpty());

  EXPECT_EQ(TagValue("cStat", inutilizar(CurrentYear())), "102");
  // The log name joins the arguments as given, without padding: year, CNPJ, model 55, series 1,
  // then 10 and 20.
  const std::string id = CurrentYear() + "12345678000195551" + "1020";
  EXPECT_THAT(LogKinds(), UnorderedElementsAre(id + "-ped-inu", id + "-inu"));
  // Unlike the log name, the Id pads its numbers: after the state code 35, the year and the CNPJ
  // come 55, series 001, and the range as 000000010 and 000000020, nine digits each.
  EXPECT_THAT(LogText(id + "-ped-inu"),
              HasSubstr("<infInut Id=\"ID35" + CurrentYear() +
                        "1234567800019555001000000010000000020\">"));
}

TEST_F(Consultas, VoidingIdOfTheFirstManualHasNoYearAndAGivenIdIsKept) {
  TkelNFe nfe;
  Load(nfe, {{"VersaoManual", "3.0"}, {"ValidarEsquema", "0"}});
  nfe.InutilizarNF("", "11", "12345678000195", "55", "1", "10", "20", "Numeracao nao utilizada");
  // The year 11 still opens the log name, but the Id goes straight from the state code 35 to the
  // CNPJ.
  EXPECT_THAT(LogText("111234567800019555110" "20-ped-inu"),
              HasSubstr("<infInut Id=\"ID35123456780001955500100000001000000002" "0\">"));
  // The Id is handed over without its "ID" prefix, and the request carries it with the prefix
  // added.
  nfe.InutilizarNF("3512345678000195550010000000300000000" "40", "11", "12345678000195", "55", "1",
                   "30", "40", "Numeracao nao utilizada");
  EXPECT_THAT(LogText("111234567800019555130" "40-ped-inu"),
              HasSubstr("<infInut Id=\"ID3512345678000195550010000000300000000" "40\">"));
}

TEST_F(Consultas, TaxpayerQueryChecksTheDocumentTypeAndLength) {
  TkelNFe nfe;
  Load(nfe);
  // The type is case-sensitive: "cnpj" is refused although the document itself has 14 digits. CNPJ
  // and CPF need an exact length, here missed by one, while a state registration only has a
  // minimum, so 2 digits fail against 3.
  struct Case {
    std::string Doc, Tipo, Message;
  } const cases[] = {
      {"12345678000195", "cnpj", "Tipo de Documento: cnpj inválido. Informe: [CNPJ, CPF ou IE]"},
      {"1234567800019", "CNPJ", "O CNPJ 1234567800019 deve conter exatamente 14 dígitos."},
      {"1234567890", "CPF", "O CPF 1234567890 deve conter exatamente 11 dígitos."},
      {"12", "IE", "A Inscrição Estadual 12 deve conter pelo menos 3 dígitos."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MessageOf<EkelCheckParams>([&] { nfe.ConsultarCadastro(c.Doc, c.Tipo, ""); }),
              c.Message);
  EXPECT_THAT(Logs(), IsEmpty());
  // An empty state is the configured one.
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarCadastro("12345678909", "CPF", "")), "111");
  // The type argument also picks the element that carries the number, here CPF.
  EXPECT_THAT(LogText("12345678909-ped-cad"),
              HasSubstr("<UF>SP</UF><CPF>12345678909</CPF></infCons>"));
  EXPECT_THAT(LogKinds(), UnorderedElementsAre("12345678909-ped-cad", "12345678909-cad"));
}

TEST_F(Consultas, SituationWithAnotherStatusStartsNoBuild) {
  RecordingNFe nfe;
  Load(nfe);
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarNF(Key(1))), "217");  // a key the authority never saw
  EXPECT_THAT(LogKinds(), UnorderedElementsAre(Key(1) + "-ped-sit", Key(1) + "-sit"));
  EXPECT_THAT(nfe.Builds, IsEmpty());
}

// Queries log after the answer, so a failed call leaves nothing; the cancellation logs its
// signed request before the call, and it stays.
TEST_F(Consultas, AFailedCallLeavesOnlyThePreCallLogs) {
  TkelNFe nfe;
  // The servers are those of RJ while the component stays configured for SP, so the address lookup
  // fails and no request goes out.
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("RJ"));
  Load(nfe);
  const std::vector<std::function<void()>> queries = {
      [&] { nfe.StatusDoServico(); },
      [&] { nfe.ConsultarRecibo("351000023700471"); },
      [&] { nfe.ConsultarNF(Key(1)); },
      [&] { nfe.InutilizarNF("", CurrentYear(), "12345678000195", "55", "1", "1", "2", kJust15); },
      [&] { nfe.ConsultarCadastro("12345678000195", "CNPJ", ""); },
  };
  for (const auto& q : queries) EXPECT_THROW(q(), EkelNFeAddressException);
  EXPECT_THAT(Logs(), IsEmpty());
  // The cancellation has to run last: the log it leaves would break the check above that the
  // queries left none.
  EXPECT_THROW(nfe.CancelarNF(Key(1), kProt15, kJust15), EkelNFeAddressException);
  EXPECT_THAT(LogKinds(), ElementsAre(Key(1) + "-ped-can"));
}

// The buyer's file of a cancellation is named by the key: a 101 for a key that names another
// folder builds nothing, the same answer for a plain key builds it.
TEST_F(Consultas, ACancellationOfAKeyThatLeavesTheFolderBuildsNoBuyersFile) {
  const std::string envelope =
      "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
      "<nfeCancelamentoNF2Result xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NfeCancelamento2\">"
      "<retCancNFe versao=\"2.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infCanc><tpAmb>2"
      "</tpAmb><cStat>101</cStat><xMotivo>Cancelamento de NF-e homologado</xMotivo></infCanc>"
      "</retCancNFe></nfeCancelamentoNF2Result></soap:Body></soap:Envelope>";
  // The length is taken from the envelope itself, so its text can be edited without the header
  // going wrong.
  test::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\n"
                             "Content-Length: " + std::to_string(envelope.size()) +
                             "\r\nConnection: close\r\n\r\n" + envelope);
  std::string servers = ServersFile("SP");
  // "NfeCancelamento2=" has 17 characters, so this is where the address starts. The replacement
  // stops at the carriage return and keeps the line ending; it relies on the key being present and
  // on CR LF lines.
  const std::size_t at = servers.find("NfeCancelamento2=") + 17;
  servers.replace(at, servers.find('\r', at) - at,
                  "http://127.0.0.1:" + std::to_string(server.Port()) + "/ws");
  FRoot.Write("prog/nfeServidoresHom.ini", servers);
  for (const std::string& key : {std::string("../../../../../../tmp/fora"), Key(1)}) {
    // A new component each round, so Builds counts only that round's cancellation.
    RecordingNFe nfe;
    Load(nfe, {{"ValidarEsquema", "0"}});
    // The caller gets the 101 in both rounds; only the building of the buyer's file depends on the
    // key.
    EXPECT_EQ(TagValue("cStat", nfe.CancelarNF(key, kProt15, kJust15)), "101") << key;
    EXPECT_EQ(nfe.Builds.size(), key == Key(1) ? 1u : 0u) << key;
  }
}

// A SOAP fault answering any operation of either manual is the SOAP exception with the fault's
// code and text (1.2 under the second manual, 1.1 under the first); only the logs written
// before the call are there.
TEST_F(Consultas, AFaultIsAFailureOnEveryOperationOfBothManuals) {
  const std::string text = "Falha simulada no servidor da SEFAZ";
  // A 1.2 fault has a code and a subcode, joined by a slash in the message; a 1.1 fault has a
  // single code.
  struct Manual {
    const char* Version;
    std::string Message;
  } manuals[] = {{"4.0", "Falha SOAP (soap:Receiver/kel:Simulada): " + text},
                 {"3.0", "Falha SOAP (soap:Server): " + text}};
  for (const auto& m : manuals) {
    // Each manual logs to a folder of its own, otherwise the second round would also find the
    // files of the first.
    TempDir logs;
    TkelNFe nfe;
    FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP", "/_fault/"));
    Load(nfe, {{"VersaoManual", m.Version}, {"ValidarEsquema", "0"}, {"DiretorioLog", logs.Path()}});
    const std::string notas = nfe.AssinarNota(InfNFe(1));
    const auto operations = EveryOperation(nfe, notas);
    for (std::size_t i = 0; i < operations.size(); ++i)
      EXPECT_EQ(MessageOf<EkelSoapException>(operations[i]), m.Message) << m.Version << " #" << i;
    std::vector<std::string> kinds;
    for (const auto& e : std::filesystem::directory_iterator(logs.Path()))
      kinds.push_back(e.path().filename().string());
    // Of the seven operations only the sending of the lot and the cancellation log before the
    // call, so seven failures leave two files. The names are matched by substring because they
    // hold more than these parts.
    EXPECT_THAT(kinds, UnorderedElementsAre(HasSubstr("-1-env-lot"), HasSubstr(Key(1) + "-ped-can")))
        << m.Version;
  }
}

TEST_F(Consultas, EveryRequestNeedsTheMappingEvenWithoutValidation) {
  TkelNFe nfe;
  // The folder of the manual exists but is empty, so what is missing is the mapping file itself.
  // The configuration names only "esq/"; the component adds "vm40/".
  std::filesystem::create_directories(Root() + "esq/vm40");
  Load(nfe, {{"ValidarEsquema", "0"}, {"DiretorioEsquemas", Root() + "esq/"}});
  const std::string notas = nfe.AssinarNota(InfNFe(1));
  const auto operations = EveryOperation(nfe, notas);
  const std::string missing = "Arquivo " + Root() +
                              "esq/vm40/Mapping.txt utilizado na validação de esquema, não foi encontrado";
  for (const auto& o : operations) EXPECT_EQ(MessageOf<EkelFileNotFoundException>(o), missing);

  // A command the file does not map.
  FRoot.Write("esq/vm40/Mapping.txt", "[ValidarXML]\r\nSTATUS=consStatServ_v2.00.xsd\r\n");
  // The same component that just failed now finds the new file, so the earlier absence is not
  // remembered. Only STATUS is mapped, and the error names the command looked up; the space that
  // ends the message is part of it.
  EXPECT_EQ(MessageOf<EkelCheckParams>([&] { nfe.ConsultarNF(Key(1)); }),
            "Não foi encontrado mapeamento de XSD para o comando CONSULTANF ");
  // Even the lot and the cancellation, which log before their call, have written nothing: the
  // mapping is looked up before the request is logged.
  EXPECT_THAT(Logs(), IsEmpty());
}

}  // namespace
}  // namespace kel::test
