// The test authority as strict as the real services, through the component's own operations:
// an invoice whose key, environment, state or transmitting certificate do not match is refused
// with the services' code; a lot stays in processing (105) for the receipt queries asked; the
// status service stops on request; the taxpayer register answers from its table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "component/OperationsFixture.h"
#include "component/RecordingNFe.h"
#include "foundation/kelNFeCodes.h"
#include "platform/certstore/CertStore.h"

namespace kel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

class StrictAuthority : public OperationsTest {};

std::string Replaced(std::string aText, const std::string& aFrom, const std::string& aTo) {
  const auto at = aText.find(aFrom);
  if (at == std::string::npos) throw std::runtime_error("nothing to replace: " + aFrom);
  return aText.replace(at, aFrom.size(), aTo);
}

// The protNFe elements of a processed lot's answer, in order.
std::vector<std::string> Protocols(const std::string& aAnswer) {
  std::vector<std::string> found;
  for (auto at = aAnswer.find("<protNFe"); at != std::string::npos;
       at = aAnswer.find("<protNFe", at + 1))
    found.push_back(aAnswer.substr(at, aAnswer.find("</protNFe>", at) + 10 - at));
  return found;
}

// Signs aInfNFe with aNfe's certificate, sends it as lot aLote and asks for its receipt once:
// the cStat and xMotivo of the invoice's protocol ("" when the lot was not processed).
std::pair<std::string, std::string> Verdict(TkelNFe& aNfe, const std::string& aInfNFe,
                                            const std::string& aLote) {
  const std::string sent = aNfe.EnviarNF(aLote, aNfe.AssinarNota(aInfNFe));
  if (TagValue("cStat", sent) != "103") return {"lot " + TagValue("cStat", sent), sent};
  const std::vector<std::string> prot = Protocols(aNfe.ConsultarRecibo(TagValue("nRec", sent)));
  if (prot.size() != 1) return {};
  return {TagValue("cStat", prot[0]), TagValue("xMotivo", prot[0])};
}

TEST_F(StrictAuthority, AnInvoiceWhoseKeyEndpointOrCertificateDoNotMatchIsRefusedWithItsCode) {
  // The fixture invoice's key: SP (35), April 2011, CNPJ 12345678000195, model 55, series 1,
  // number 1, emission type 1, cNF 12345678.
  const std::string key = Key(1);
  const std::string good = InfNFe(1);
  const auto keyOf = [](const std::string& aUF, const std::string& aCnpj, const std::string& aTpEmis,
                        const std::string& aModel) {
    return GerarChaveNFe2("2011-04-15", aUF, aCnpj, "12345678", aTpEmis, "1", "1", aModel);
  };
  // The invoice under another Id, its cDV following it.
  const auto withKey = [&](const std::string& aKey) {
    return Replaced(Replaced(good, "NFe" + key, "NFe" + aKey), "<cDV>" + key.substr(43) + "</cDV>",
                    "<cDV>" + aKey.substr(43) + "</cDV>");
  };
  const std::string badDigit = key.substr(0, 43) + std::to_string((key[43] - '0' + 1) % 10);
  const std::string mismatch =
      "Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos "
      "correspondentes";

  // A certificate of the same CA for another company: it signs and opens the connection.
  const PkiCert stranger = IssueCertificate(
      {{"C", "BR"}, {"O", "ICP-Brasil"}, {"CN", "OUTRA EMPRESA LTDA:98765432000198"}}, -1, 365,
      Pki().Issuer.KeyPem);
  {
    certstore::Store store;
    store.Open(2, "MY", certstore::omReadWrite);
    store.AddPem(stranger.CertPem, Pki().Issuer.KeyPem);
  }
  const std::string strangerName = "CN=OUTRA EMPRESA LTDA:98765432000198, O=ICP-Brasil, C=BR";

  struct Case {
    std::string Name, InfNFe, Code, Reason;
    std::string Certificate = {};
  } const cases[] = {
      {"number not the key's", Replaced(good, "<nNF>1</nNF>", "<nNF>2</nNF>"), "502", mismatch},
      {"series not the key's", Replaced(good, "<serie>1</serie>", "<serie>2</serie>"), "502", mismatch},
      {"key of model 99", withKey(keyOf("35", "12345678000195", "1", "99")), "502", mismatch},
      {"key of another state", withKey(keyOf("33", "12345678000195", "1", "55")), "502", mismatch},
      {"key of another CNPJ of the same base", withKey(keyOf("35", "12345678000276", "1", "55")),
       "502", mismatch},
      {"key of another emission type", withKey(keyOf("35", "12345678000195", "2", "55")), "502",
       mismatch},
      {"issued in another year", Replaced(good, "<dEmi>2011-04-15", "<dEmi>2012-04-15"), "502",
       mismatch},
      {"issued in another month", Replaced(good, "<dEmi>2011-04-15", "<dEmi>2011-05-15"), "561",
       "Rejeição: Mês de Emissão informado na Chave de Acesso difere do Mês de Emissão da NF-e"},
      {"cNF not the key's", Replaced(good, "<cNF>12345678</cNF>", "<cNF>87654321</cNF>"), "562",
       "Rejeição: Código Numérico informado na Chave de Acesso difere do Código Numérico da NF-e "
       "[chNFe:" + key + "]"},
      {"wrong check digit", withKey(badDigit), "236",
       "Rejeição: Chave de Acesso com dígito verificador inválido"},
      {"production invoice at a homologation endpoint",
       Replaced(good, "<tpAmb>2</tpAmb>", "<tpAmb>1</tpAmb>"), "252",
       "Rejeição: Ambiente informado diverge do Ambiente de recebimento"},
      {"issuer of another state",
       Replaced(withKey(keyOf("33", "12345678000195", "1", "55")), "<cUF>35</cUF>", "<cUF>33</cUF>"),
       "226", "Rejeição: Código da UF do Emitente diverge da UF autorizadora"},
      {"sent under the certificate of another CNPJ", good, "213",
       "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital", strangerName},
  };
  int lote = 1;
  for (const auto& c : cases) {
    TkelNFe nfe;
    Load(nfe, {{"NomeCertificado", c.Certificate.empty() ? Pki().Issuer.Subject : c.Certificate}});
    EXPECT_EQ(Verdict(nfe, c.InfNFe, std::to_string(lote++)),
              std::make_pair(c.Code, c.Reason))
        << c.Name;
  }
  // None of them is in the base, and the invoice as it stands is authorised.
  TkelNFe nfe;
  Load(nfe);
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarNF(key)), "217");
  EXPECT_EQ(Verdict(nfe, good, std::to_string(lote)).first, "100");
}

TEST_F(StrictAuthority, ALotAnsweredInProcessingTwiceIsProcessedOnTheThirdQuery) {
  RecordingNFe nfe;
  FRoot.Write("prog/nfeServidoresHom.ini",
              Replaced(ServersFile("SP"), "/ws/NfeRecepcao2.asmx", "/_pending2/ws/NfeRecepcao2.asmx"));
  Load(nfe);
  nfe.Build = true;
  const std::string sent = nfe.EnviarNF("5", nfe.AssinarNota(InfNFe(1) + InfNFe(2)));
  ASSERT_EQ(TagValue("cStat", sent), "103") << sent;
  const std::string recibo = TagValue("nRec", sent);
  for (int query = 1; query <= 2; ++query) {
    const std::string answer = nfe.ConsultarRecibo(recibo);
    EXPECT_EQ(TagValue("cStat", answer), "105") << answer;
    EXPECT_EQ(TagValue("xMotivo", answer), "Lote em processamento");
    EXPECT_THAT(Protocols(answer), IsEmpty());
    // Nothing is built yet: the markers of both keys and of the receipt wait.
    EXPECT_THAT(nfe.Builds, IsEmpty());
    EXPECT_EQ(Markers().size(), 3u) << "query " << query;
    // While it is in processing, its invoices are not in the base (after the last 105 it is
    // processed before the next question).
    if (query == 1) {
      EXPECT_EQ(TagValue("cStat", nfe.ConsultarNF(Key(1))), "217");
    }
  }

  const std::string processed = nfe.ConsultarRecibo(recibo);
  ASSERT_EQ(TagValue("cStat", processed), "104") << processed;
  const std::vector<std::string> prot = Protocols(processed);
  ASSERT_EQ(prot.size(), 2u);
  for (const auto& p : prot) EXPECT_EQ(TagValue("cStat", p), "100") << p;
  EXPECT_EQ(nfe.Builds.size(), 1u);
  EXPECT_EQ(Markers().count(Key(1) + "-nfe.xml"), 1u);
  EXPECT_EQ(Markers().count(Key(2) + "-nfe.xml"), 1u);
  // Asked again, the receipt keeps its answer.
  EXPECT_EQ(Protocols(nfe.ConsultarRecibo(recibo)), prot);
}

TEST_F(StrictAuthority, TheStatusServiceAnswersTheStopAskedOfIt) {
  struct Case {
    std::string Path, Code, Reason;
  } const cases[] = {
      {"/ws/", "107", "Serviço em Operação"},
      {"/_cstat108/ws/", "108", "Serviço Paralisado Momentaneamente (curto prazo)"},
      {"/_cstat109/ws/", "109", "Serviço Paralisado sem Previsão"},
  };
  for (const auto& c : cases) {
    FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP", c.Path));
    TkelNFe nfe;
    Load(nfe);
    const std::string answer = nfe.StatusDoServico();
    EXPECT_EQ(TagValue("cStat", answer), c.Code) << c.Path << answer;
    EXPECT_EQ(TagValue("xMotivo", answer), c.Reason);
    EXPECT_EQ(TagValue("cUF", answer), "35");
  }
}

TEST_F(StrictAuthority, RequestsOfTheOtherEnvironmentOrStateAreRefused) {
  struct Case {
    std::string Name, Path, Code;
  } const cases[] = {
      // The configuration is homologation and SP.
      {"a production endpoint", "/producao/ws/", "252"},
      {"an endpoint of RJ", "/RJ/ws/", "410"},
  };
  for (const auto& c : cases) {
    FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP", c.Path));
    TkelNFe nfe;
    Load(nfe);
    EXPECT_EQ(TagValue("cStat", nfe.StatusDoServico()), c.Code) << c.Name;
    EXPECT_EQ(TagValue("cStat", nfe.ConsultarNF(Key(1))), c.Code) << c.Name;
  }
}

TEST_F(StrictAuthority, TheTaxpayerRegisterAnswersFromItsTable) {
  TkelNFe nfe;
  Load(nfe);
  struct Case {
    std::string Doc, Kind, UF, Code, Name;
  } const cases[] = {
      {"12345678000195", "CNPJ", "", "111", "EMPRESA TESTE LTDA"},
      {"110042490114", "IE", "", "111", "EMPRESA TESTE LTDA"},
      {"12345678909", "CPF", "", "111", "JOSE DA SILVA PRODUTOR RURAL"},
      {"98765432000198", "CNPJ", "", "259", ""},  // registered in PR, not in SP
      {"11444777000161", "CNPJ", "", "259", ""},
      {"12345678000195", "CNPJ", "RJ", "265", ""},  // another state than the endpoint's
  };
  for (const auto& c : cases) {
    const std::string answer = nfe.ConsultarCadastro(c.Doc, c.Kind, c.UF);
    EXPECT_EQ(TagValue("cStat", answer), c.Code) << c.Doc << " " << answer.substr(0, 400);
    EXPECT_EQ(TagValue("xNome", answer), c.Name) << c.Doc;
  }
  EXPECT_EQ(TagValue("xMotivo", nfe.ConsultarCadastro("11444777000161", "CNPJ", "")),
            "Rejeição: CNPJ da consulta não cadastrado como contribuinte na UF");

  // RJ's register holds the buyer of the fixture invoices under two state registrations.
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("RJ", "/RJ/ws/"));
  TkelNFe rj;
  Load(rj, {{"UF", "RJ"}});
  const std::string two = rj.ConsultarCadastro("11222333000181", "CNPJ", "");
  EXPECT_EQ(TagValue("cStat", two), "112") << two.substr(0, 400);
  EXPECT_EQ(TagValue("xMotivo", two), "Consulta cadastro com mais de uma ocorrência");
  EXPECT_THAT(two, HasSubstr("<IE>77452316</IE>"));
  EXPECT_THAT(two, HasSubstr("<IE>77452324</IE>"));
}

}  // namespace
}  // namespace kel::test
