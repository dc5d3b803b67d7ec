// The interfaces of both manual versions: request documents from the state's templates,
// endpoints from the servers file, and the seven services against the test authority.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "kelNFELib.hpp"
#include "platform/inet/InetRequest.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/IniFile.h"
#include "support/RawHttpServer.h"
#include "support/TestAuthority.h"
#include "support/TestPki.h"
#include "support/TestSigning.h"
#include "transport/TransportFixtures.h"
#include "transport/kelHTTPReqResp.h"
#include "transport/kelNFE30Intf.h"
#include "transport/kelNFE40Intf.h"
#include "transport/kelSOAPClient.h"

namespace kel {
namespace {

using test::FailureOf;
using test::TempDir;
using test::TestAuthority;

// The issuer transmits with its own certificate, as the authority requires of a lot or a
// voiding of its invoices.
TOnGetValidCertificate ClientCertificate(int* aCalls = nullptr, THTTPReqResp** aSeen = nullptr) {
  return [=](THTTPReqResp* aTransport, inet::Request* aRequest) {
    if (aCalls) ++*aCalls;
    if (aSeen) *aSeen = aTransport;
    aRequest->SetClientCredential(test::TestIssuerCredential());
  };
}

std::string Tag(const std::string& aXml, const std::string& aTag) {
  const auto b = aXml.find("<" + aTag + ">");
  if (b == std::string::npos) return {};
  const auto e = aXml.find("</" + aTag + ">", b);
  return aXml.substr(b + aTag.size() + 2, e - b - aTag.size() - 2);
}

// A state's templates and a servers file in a temporary folder, and the settings record.
class InterfaceSetup {
 public:
  InterfaceSetup(const std::string& aVersion, const std::string& aServersBase)
      : FProgramDir(FDir.Path()) {
    FData.UF = "SP";
    FData.LocalCode = "35";
    FData.AmbienteStr = "2";
    FData.DiretorioTemplates = test::LayOutTemplates(FDir, aVersion, "SP");
    FIni = std::make_unique<rtl::IniFile>(test::WriteServersFile(FDir, "SP", aServersBase));
    FData.ServersIni = FIni.get();
  }
  TNFeData& Data() { return FData; }
  const TempDir& Dir() const { return FDir; }

 private:
  TempDir FDir;
  test::ProgramDirScope FProgramDir;  // the exception log of address failures goes here
  TNFeData FData;
  std::unique_ptr<rtl::IniFile> FIni;
};

// The fixture invoice signed by the test issuer (the authority verifies what it is sent).
const std::string& SignedNFe() {
  static const std::string nfe = test::SignedByIssuer(test::FixtureNFe());
  return nfe;
}

std::string Lot() {
  return Format(test::TemplateText("vm40", "pedido_enviarnota.xml"), {"1", SignedNFe(), ""});
}

// The signed requests before signing: the templates filled, placeholder signature values.
std::string UnsignedCancellation(const std::string& aKey, const std::string& aProtocol) {
  const std::string inf = Format(test::TemplateText("vm40", "infcanc_cancelarnf.xml"),
                                 {"ID" + aKey, "2", aKey, aProtocol, "Cancelamento de teste"});
  return Format(test::TemplateText("vm40", "assinar_cancelamento.xml"),
                {inf, test::PlaceholderSignature("#ID" + aKey)});
}

std::string UnsignedVoiding() {
  const std::string id = "35111234567800019555001000000001000000010";
  const std::string inf =
      Format(test::TemplateText("vm40", "infinut_inutilizarnf.xml"),
             {"ID" + id, "2", "35", "11", "12345678000195", "55", "1", "1", "10", "Numeracao pulada"});
  return Format(test::TemplateText("vm40", "assinar_inutilizacao.xml"),
                {inf, test::PlaceholderSignature("#ID" + id)});
}

std::string UnsignedDeclaration() {
  const std::string inf =
      "<infDPEC Id=\"DPEC12345678000195\"><ideDec><cUF>35</cUF><tpAmb>2</tpAmb><verProc>kelNFe"
      "</verProc><CNPJ>12345678000195</CNPJ><IE>110042490114</IE></ideDec><resNFe><chNFe>" +
      test::FixtureKey() + "</chNFe><CNPJ>99999999000191</CNPJ><UF>SP</UF><vNF>100.00</vNF>"
      "<vICMS>18.00</vICMS><vST>0.00</vST></resNFe></infDPEC>";
  return Format(test::ResourceText("Templates/vm40/DPEC/assinar_dpec.xml"),
                {inf, test::PlaceholderSignature("#DPEC12345678000195")});
}

// The cancellation of the fixture invoice under its authorisation protocol aProtocol.
std::string SignedCancellation(const std::string& aProtocol) {
  // As the signer hands it back: a bare declaration and line breaks.
  return "<?xml version=\"1.0\"?>\r\n" +
         test::SignedByIssuer(UnsignedCancellation(test::FixtureKey(), aProtocol)) + "\r\n";
}

std::string SignedVoiding() { return test::SignedByIssuer(UnsignedVoiding()); }

// Each test has an authority of its own: it keeps what it was sent (authorised keys).
class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { FServer = new TestAuthority(); }
  void TearDown() override {
    delete FServer;
    FServer = nullptr;
  }
  static TestAuthority* FServer;
  test::TrustTestRootScope FTrust;
};
TestAuthority* InterfaceTest::FServer = nullptr;

void RunAllServices(TkelNFEInterface& aIntf) {
  const std::string status = aIntf.StatusDoServico();
  EXPECT_EQ(Tag(status, "cStat"), "107") << status;

  const std::string received = aIntf.EnviarNF("1", Lot());
  EXPECT_EQ(Tag(received, "cStat"), "103") << received;
  const std::string nRec = Tag(received, "nRec");
  ASSERT_EQ(nRec.size(), 15u) << received;

  const std::string processed = aIntf.ConsultarRecibo(nRec);
  EXPECT_EQ(Tag(processed, "cStat"), "104") << processed;
  EXPECT_EQ(Tag(processed, "chNFe"), test::FixtureKey());
  EXPECT_EQ(Tag(processed, "digVal"), Tag(SignedNFe(), "DigestValue"));
  EXPECT_NE(processed.find("<cStat>100</cStat>"), std::string::npos) << processed;

  const std::string authorised = aIntf.ConsultarNF(test::FixtureKey());
  EXPECT_EQ(Tag(authorised, "cStat"), "100") << authorised;

  const std::string cancelled = aIntf.CancelarNF(SignedCancellation(Tag(processed, "nProt")));
  EXPECT_EQ(Tag(cancelled, "cStat"), "101") << cancelled;
  EXPECT_EQ(Tag(cancelled, "chNFe"), test::FixtureKey());

  const std::string voided = aIntf.InutilizarNF(SignedVoiding());
  EXPECT_EQ(Tag(voided, "cStat"), "102") << voided;
  EXPECT_EQ(Tag(voided, "nNFFin"), "10");

  const std::string situation = aIntf.ConsultarNF(test::FixtureKey());
  EXPECT_EQ(Tag(situation, "cStat"), "101") << situation;

  const std::string taxpayer = aIntf.ConsultarCadastro("SP", "<CNPJ>12345678000195</CNPJ>");
  EXPECT_EQ(taxpayer.rfind("<retConsCad", 0), 0u) << taxpayer.substr(0, 300);
  EXPECT_EQ(Tag(taxpayer, "cStat"), "111") << taxpayer.substr(0, 300);
}

TEST_F(InterfaceTest, SecondManualServicesAnswerAsTheAuthorityDoes) {
  InterfaceSetup setup("vm40", FServer->Url("/ws/"));
  int calls = 0;
  TkelNFE40Intf intf(&setup.Data());
  intf.SetOnGetValidCertificate(ClientCertificate(&calls));
  RunAllServices(intf);
  EXPECT_EQ(calls, 8);  // one request per call (the situation is asked twice), each prepared
}

TEST_F(InterfaceTest, FirstManualServicesAnswerAsTheAuthorityDoes) {
  InterfaceSetup setup("vm30", FServer->Url("/ws/"));
  int calls = 0;
  THTTPReqResp* seen = nullptr;
  TkelNFE30Intf intf(&setup.Data());
  intf.SetOnGetValidCertificate(ClientCertificate(&calls, &seen));
  RunAllServices(intf);
  EXPECT_EQ(calls, 8);
  EXPECT_NE(seen, nullptr);  // the first manual's callback sees its transport object
}

// A declaration posted to a national contingency service as the DPEC component posts it.
std::string PostDpec(const TestAuthority& aServer, const std::string& aService,
                     const std::string& aOperation, const std::string& aEnvelope) {
  const std::string ns = "http://www.portalfiscal.inf.br/nfe/wsdl/";
  TkelSOAPClient client;
  client.SetURL(aServer.Url("/ws/" + aService + ".asmx"));
  client.SetSoapAction(ns + aService + "/" + aOperation);
  client.SetOnGetCertificate(ClientCertificate());
  client.SetResultTag(aOperation + "Result");
  client.SetTargetNamespace(ns + aService);
  return client.Post(aEnvelope);
}

std::string Replaced(std::string aText, const std::string& aFrom, const std::string& aTo) {
  const auto at = aText.find(aFrom);
  if (at == std::string::npos) throw std::runtime_error("nothing to replace: " + aFrom);
  return aText.replace(at, aFrom.size(), aTo);
}

// The ways a signed document fails at the authority, each with the code the services answer,
// made from the unsigned document; aText is a text inside the signed element and aAltered
// what an alteration after signing makes of it.
struct Spoil {
  std::string Name, Code;
  std::function<std::string(const std::string&)> Make;
};

std::vector<Spoil> Spoils(const std::string& aText, const std::string& aAltered) {
  static const std::string stranger = test::SelfSignedCertificate(test::Pki().Issuer.KeyPem);
  return {
      {"altered after signing", "297",
       [=](const std::string& d) { return Replaced(test::SignedByIssuer(d), aText, aAltered); }},
      {"certificate of no CA the authority knows", "293",
       [](const std::string& d) { return test::SignedWith(d, stranger, test::Pki().Issuer.KeyPem); }},
      {"expired certificate", "291",
       [](const std::string& d) {
         return test::SignedWith(d, test::Pki().Expired.CertPem, test::Pki().Expired.KeyPem);
       }},
      {"reference to another Id", "298",
       [](const std::string& d) { return Replaced(test::SignedByIssuer(d), "URI=\"#", "URI=\"#x"); }},
      {"placeholder signature values", "290", [](const std::string& d) { return d; }},
  };
}

// One lot of the same invoice many times: each is checked on its own (schema, then signature),
// the first sound one is authorised and a later one with that key is a duplicate.
TEST_F(InterfaceTest, EachInvoiceOfALotIsCheckedOnItsOwnAndAKeyIsAuthorisedOnce) {
  InterfaceSetup setup("vm40", FServer->Url("/ws/"));
  TkelNFE40Intf intf(&setup.Data());
  intf.SetOnGetValidCertificate(ClientCertificate());
  const std::string nfe = test::FixtureNFe();
  std::string notes = SignedNFe() + SignedNFe();
  std::vector<std::string> expected = {"100", "204"};
  for (const Spoil& spoil : Spoils("<vNF>100.00</vNF>", "<vNF>1.00</vNF>")) {
    notes += spoil.Make(nfe);
    expected.push_back(spoil.Code);
  }
  // Soundly signed, but without the buyer's name that the schema requires.
  notes += test::SignedByIssuer(Replaced(nfe, "<xNome>CLIENTE TESTE SA</xNome>", ""));
  expected.push_back("225");

  const std::string received =
      intf.EnviarNF("1", Format(test::TemplateText("vm40", "pedido_enviarnota.xml"), {"1", notes, ""}));
  ASSERT_EQ(Tag(received, "cStat"), "103") << received;
  const std::string nRec = Tag(received, "nRec");
  const std::string processed = intf.ConsultarRecibo(nRec);
  ASSERT_EQ(Tag(processed, "cStat"), "104") << processed;
  std::vector<std::string> codes, protocols;
  for (size_t at = processed.find("<protNFe"); at != std::string::npos;
       at = processed.find("<protNFe", at + 1)) {
    const std::string prot = processed.substr(at, processed.find("</protNFe>", at) - at);
    codes.push_back(Tag(prot, "cStat"));
    protocols.push_back(prot);
  }
  ASSERT_EQ(codes, expected) << processed;
  EXPECT_EQ(Tag(protocols[0], "digVal"), Tag(SignedNFe(), "DigestValue"));
  EXPECT_EQ(Tag(protocols[0], "nProt").size(), 15u);
  EXPECT_NE(protocols[1].find("[nRec:" + nRec + "]"), std::string::npos) << protocols[1];
  for (size_t i = 1; i < protocols.size(); ++i)
    EXPECT_EQ(protocols[i].find("<nProt>"), std::string::npos) << "a refusal has no protocol: " << codes[i];

  // The authority knows the receipts it gave and no other.
  EXPECT_EQ(Tag(intf.ConsultarRecibo("351000000000000"), "cStat"), "106");
}

// Cancellation, voiding and the contingency declaration are verified against the test CA:
// each way of failing gets its code and changes nothing; the sound one is accepted once.
TEST_F(InterfaceTest, SignedRequestsAreRefusedUnlessTheirSignatureVerifiesAgainstTheCA) {
  InterfaceSetup setup("vm40", FServer->Url("/ws/"));
  TkelNFE40Intf intf(&setup.Data());
  intf.SetOnGetValidCertificate(ClientCertificate());
  const std::string key = test::FixtureKey();
  EXPECT_EQ(Tag(intf.ConsultarNF(key), "cStat"), "217");
  const std::string received = intf.EnviarNF("1", Lot());
  const std::string processed = intf.ConsultarRecibo(Tag(received, "nRec"));
  ASSERT_EQ(Tag(processed, "cStat"), "104");
  const std::string nProt = Tag(processed, "nProt");
  // Under another protocol than the authorisation's.
  EXPECT_EQ(Tag(intf.CancelarNF(SignedCancellation("135110000000001")), "cStat"), "222");

  struct Document {
    std::string Name, Unsigned, Text, Altered, Accepted;
    std::function<std::string(const std::string&)> Send;
  } const documents[] = {
      {"cancellation", UnsignedCancellation(key, nProt), "Cancelamento de teste", "Cancelamento de festa",
       "101", [&](const std::string& d) { return intf.CancelarNF(d); }},
      {"voiding", UnsignedVoiding(), "Numeracao pulada", "Numeracao pulado", "102",
       [&](const std::string& d) { return intf.InutilizarNF(d); }},
      {"contingency declaration", UnsignedDeclaration(), "<vNF>100.00</vNF>", "<vNF>1.00</vNF>", "124",
       [&](const std::string& d) {
         return PostDpec(*FServer, "SCERecepcaoRFB", "sceRecepcaoDPEC",
                         Format(test::ResourceText("Templates/vm40/DPEC/pedido_enviardpecnfe.soap"), {d}));
       }},
  };
  for (const Document& doc : documents) {
    for (const Spoil& spoil : Spoils(doc.Text, doc.Altered)) {
      const std::string answer = doc.Send(spoil.Make(doc.Unsigned));
      EXPECT_EQ(Tag(answer, "cStat"), spoil.Code) << doc.Name << ", " << spoil.Name << ": " << answer;
      EXPECT_EQ(Tag(answer, "nProt") + Tag(answer, "nRegDPEC"), "") << doc.Name << ", " << spoil.Name;
    }
    if (doc.Accepted == "101") {
      EXPECT_EQ(Tag(intf.ConsultarNF(key), "cStat"), "100") << "still authorised";
    }
    const std::string answer = doc.Send(test::SignedByIssuer(doc.Unsigned));
    EXPECT_EQ(Tag(answer, "cStat"), doc.Accepted) << doc.Name << ": " << answer;
  }
  EXPECT_EQ(Tag(intf.CancelarNF(SignedCancellation(nProt)), "cStat"), "218");
  EXPECT_EQ(Tag(intf.InutilizarNF(SignedVoiding()), "cStat"), "256") << "the range is voided already";
  const std::string situation = intf.ConsultarNF(key);
  EXPECT_EQ(Tag(situation, "cStat"), "101");
  EXPECT_NE(situation.find("<retCancNFe"), std::string::npos) << situation;
  // A sound cancellation of a key the authority never authorised.
  const std::string unknown = key.substr(0, 43) + (key[43] == '9' ? "8" : "9");
  EXPECT_EQ(Tag(intf.CancelarNF(test::SignedByIssuer(UnsignedCancellation(unknown, nProt))), "cStat"), "217");
}

// An endpoint answers its own service only; the national contingency has endpoints of its own.
TEST_F(InterfaceTest, AnEndpointAnswersOnlyItsOwnService) {
  InterfaceSetup setup("vm40", FServer->Url("/ws/"));
  auto status = [&](const std::string& aPath) {
    setup.Dir().Write("outros.ini", "[SP]\r\nNfeStatusServico2=" + FServer->Url(aPath) + "\r\n");
    rtl::IniFile ini(setup.Dir().File("outros.ini"));
    TNFeData data = setup.Data();
    data.ServersIni = &ini;
    TkelNFE40Intf intf(&data);
    intf.SetOnGetValidCertificate(ClientCertificate());
    try {
      return intf.StatusDoServico();
    } catch (const Exception& e) {
      return "raised: " + e.Message();
    }
  };
  EXPECT_NE(status("/ws/NfeRecepcao2.asmx").find("did not recognize the value of HTTP Header SOAPAction"),
            std::string::npos);
  EXPECT_NE(status("/ws/nfestatusservico2.asmx").find("<verAplic>KELTESTE_1.0</verAplic>"),
            std::string::npos);
  EXPECT_NE(status("/SCAN/NfeStatusServico2/NfeStatusServico2.asmx")
                .find("<verAplic>KELTESTE_SCAN_1.0</verAplic>"),
            std::string::npos);
}

// A SOAP 1.1 fault is the SOAP exception with its code and text on every service, the taxpayer
// register's too; that register's other failures keep their own class.
TEST_F(InterfaceTest, FirstManualFailuresAreSoapExceptionsExceptTheTaxpayerRegister) {
  InterfaceSetup setup("vm30", FServer->Url("/_fault/"));
  TkelNFE30Intf intf(&setup.Data());
  intf.SetOnGetValidCertificate(ClientCertificate());
  const std::string fault = "Falha SOAP (soap:Server): Falha simulada no servidor da SEFAZ";
  std::string cls;
  EXPECT_EQ(FailureOf([&] { intf.StatusDoServico(); }, &cls), fault);
  EXPECT_EQ(cls, "EkelSoapException");
  FailureOf([&] { intf.ConsultarNF(test::FixtureKey()); }, &cls);
  EXPECT_EQ(cls, "EkelSoapException");
  EXPECT_EQ(FailureOf([&] { intf.ConsultarCadastro("SP", "<CNPJ>1</CNPJ>"); }, &cls), fault);
  EXPECT_EQ(cls, "EkelSoapException");
  InterfaceSetup closing("vm30", FServer->Url("/_close/"));
  TkelNFE30Intf cut(&closing.Data());
  cut.SetOnGetValidCertificate(ClientCertificate());
  EXPECT_THAT(FailureOf([&] { cut.ConsultarCadastro("SP", "<CNPJ>1</CNPJ>"); }, &cls),
              ::testing::StartsWith("The connection with the server was terminated abnormally"));
  EXPECT_EQ(cls, "Exception");

  TkelNFE30Intf noCallback(&setup.Data());
  EXPECT_EQ(FailureOf([&] { noCallback.StatusDoServico(); }, &cls), "OnGetValidCertificate not assigned");
  EXPECT_EQ(cls, "EkelException");
}

TEST_F(InterfaceTest, FirstManualMissingRequestTemplateArrivesAsSoapException) {
  InterfaceSetup setup("vm30", FServer->Url("/ws/"));
  std::filesystem::remove(setup.Dir().Path() + "Templates/vm30/SP/pedido_status.xml");
  std::filesystem::remove(setup.Dir().Path() + "Templates/vm30/SP/cabec_consultanf.xml");
  TkelNFE30Intf intf(&setup.Data());
  intf.SetOnGetValidCertificate(ClientCertificate());
  std::string cls;
  const std::string path = setup.Dir().Path() + "Templates/vm30/SP/";
  EXPECT_EQ(FailureOf([&] { intf.StatusDoServico(); }, &cls),
            "Arquivo de template não encontrado: " + path + "pedido_status.xml");
  EXPECT_EQ(cls, "EkelSoapException");
  EXPECT_EQ(FailureOf([&] { intf.ConsultarNF("1"); }, &cls),
            "Arquivo de template não encontrado: " + path + "cabec_consultanf.xml");
  EXPECT_EQ(cls, "EkelTemplateNotFoundException");
}

TEST_F(InterfaceTest, ServersFileWithoutTheStateOrKeyNamesKeyAndFile) {
  InterfaceSetup setup("vm40", FServer->Url("/ws/"));
  setup.Data().UF = "RJ";  // no section
  test::LayOutTemplates(setup.Dir(), "vm40", "RJ");
  TkelNFE40Intf intf(&setup.Data());
  intf.SetOnGetValidCertificate(ClientCertificate());
  std::string cls;
  const std::string file = setup.Dir().File("servidores.ini");
  EXPECT_EQ(FailureOf([&] { intf.StatusDoServico(); }, &cls),
            "Servidor para NfeStatusServico2 não definido no arquivo: " + file);
  EXPECT_EQ(cls, "EkelNFeAddressException");

  setup.Data().UF = "SP";
  setup.Data().ServersIni->DeleteKey("SP", "CadConsulta2");
  EXPECT_EQ(FailureOf([&] { intf.ConsultarCadastro("SP", "<CNPJ>1</CNPJ>"); }, &cls),
            "Servidor para CadConsulta2 não definido no arquivo: " + file);
  TNFeData none = setup.Data();
  none.ServersIni = nullptr;
  none.ArquivoServidores = "nfeServidoresHom.ini";
  TkelNFE40Intf withoutFile(&none);
  EXPECT_EQ(FailureOf([&] { withoutFile.StatusDoServico(); }),
            "Servidor para NfeStatusServico2 não definido no arquivo: nfeServidoresHom.ini");
}

// The contingency templates, posted as the DPEC component posts them, are answered with the
// registration and found again by the invoice's key.
TEST_F(InterfaceTest, ContingencyDeclarationIsRegisteredAndFound) {
  const std::string declaration = test::SignedByIssuer(UnsignedDeclaration());
  auto post = [&](const std::string& aService, const std::string& aOperation,
                  const std::string& aEnvelope) {
    return PostDpec(*FServer, aService, aOperation, aEnvelope);
  };
  const std::string registered = post(
      "SCERecepcaoRFB", "sceRecepcaoDPEC",
      Format(test::ResourceText("Templates/vm40/DPEC/pedido_enviardpecnfe.soap"), {declaration}));
  EXPECT_EQ(Tag(registered, "cStat"), "124") << registered.substr(0, 300);
  const std::string nReg = Tag(registered, "nRegDPEC");
  EXPECT_EQ(nReg.size(), 15u);
  EXPECT_NE(registered.find("<envDPEC"), std::string::npos);

  const std::string query = Format(test::ResourceText("Templates/vm40/DPEC/pedido_consultadpecnfe.xml"),
                                   {"2", test::FixtureKey()});
  const std::string found = post(
      "SCEConsultaRFB", "sceConsultaDPEC",
      Format(test::ResourceText("Templates/vm40/DPEC/pedido_consultadpecnfe.soap"), {query}));
  EXPECT_EQ(Tag(found, "cStat"), "125") << found.substr(0, 300);
  EXPECT_EQ(Tag(found, "nRegDPEC"), nReg);
}

TEST(InterfaceRequestTest, TemplatePlaceholderMismatchFailsBeforeAnythingIsSent) {
  test::RawHttpServer server;
  InterfaceSetup setup("vm40", "http://127.0.0.1:" + std::to_string(server.Port()) + "/ws/");
  setup.Dir().Write("Templates/vm40/SP/pedido_status.xml", "<consStatServ>%s</consStatServ>");
  setup.Dir().Write("Templates/vm40/SP/pedido_consultanf.xml", "<c>%s%s%s</c>");
  TkelNFE40Intf intf(&setup.Data());
  EXPECT_THROW(intf.StatusDoServico(), EConvertError);
  EXPECT_THROW(intf.ConsultarNF("1"), EConvertError);
  EXPECT_TRUE(server.Requests().empty());
}

// The request callback's proxy step fills the first manual's transport object: the request
// then goes through that proxy with the user name and password as proxy credentials.
TEST(InterfaceRequestTest, FirstManualSendsThroughTheTransportsProxyWithItsCredentials) {
  const std::string answer =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      "<nfeStatusServicoNFResponse xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/"
      "NfeStatusServico\"><nfeStatusServicoNFResult>&lt;retConsStatServ/&gt;"
      "</nfeStatusServicoNFResult></nfeStatusServicoNFResponse></soap:Body></soap:Envelope>";
  test::RawHttpServer proxy("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                            std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
  InterfaceSetup setup("vm30", "http://sefaz.invalid/ws/");
  TkelNFE30Intf intf(&setup.Data());
  intf.SetOnGetValidCertificate([&](THTTPReqResp* aTransport, inet::Request*) {
    aTransport->Proxy = "127.0.0.1:" + std::to_string(proxy.Port());
    aTransport->UserName = "usuario";
    aTransport->Password = "senha";
  });
  EXPECT_EQ(intf.StatusDoServico(), "<retConsStatServ/>");
  const auto got = proxy.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("POST http://sefaz.invalid/ws/NfeStatusServico.asmx HTTP/1.1\r\n", 0), 0u)
      << got[0];
  EXPECT_NE(got[0].find("\r\nProxy-Authorization: Basic dXN1YXJpbzpzZW5oYQ==\r\n"),
            std::string::npos) << got[0];  // usuario:senha
  EXPECT_NE(got[0].find("SOAPAction: \"http://www.portalfiscal.inf.br/nfe/wsdl/NfeStatusServico/"
                        "nfeStatusServicoNF\""), std::string::npos);
  EXPECT_NE(got[0].find("<nfeCabecMsg>&lt;?xml version=\"1.0\""), std::string::npos) << got[0];
}

TEST(InterfaceRequestTest, AccentedLetterTravelsAsNumericReferenceUnderTheSecondManual) {
  test::RawHttpServer server;
  InterfaceSetup setup("vm40", "http://127.0.0.1:" + std::to_string(server.Port()) + "/ws/");
  TkelNFE40Intf intf(&setup.Data());
  intf.ConsultarCadastro("SP", "<xNome>JOSÉ & FILHOS</xNome>");
  const auto got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("<xNome>JOS&#201; &amp; FILHOS</xNome>"), std::string::npos) << got[0];
  EXPECT_NE(got[0].find("SOAPAction: \"http://www.portalfiscal.inf.br/nfe/wsdl/"
                        "CadConsultaCadastro2/consultaCadastro2\""), std::string::npos);
  EXPECT_NE(got[0].find("POST /ws/CadConsulta2.asmx HTTP/1.1"), std::string::npos);
}

TEST(InterfaceRequestTest, RequestDocuments) {
  TempDir dir;
  TNFeData data;
  data.UF = "SP";
  data.LocalCode = "35";
  data.AmbienteStr = "2";
  data.DiretorioTemplates = test::LayOutTemplates(dir, "vm40", "SP");
  TkelNFE40Intf intf(&data);
  EXPECT_EQ(intf.GetPedido_Status(),
            "<consStatServ versao=\"2.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2"
            "</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>");
  EXPECT_NE(intf.GetPedido_ConsultaRecibo("351000023700471").find("<nRec>351000023700471</nRec>"),
            std::string::npos);
  // The template's own accents are replaced when it loads.
  dir.Write("Templates/vm40/SP/pedido_consultanf.xml", "<c a=\"situação\">%s %s</c>");
  EXPECT_EQ(intf.GetPedido_ConsultarNF("K"), "<c a=\"situacao\">2 K</c>");

  struct Case {
    const char* In;
    const char* Out;
  } strip[] = {
      {"<?xml version=\"1.0\"?>\r\n<a>\r\n<b/></a>\r\n", "<a><b/></a>"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
      {"<a>\n</a><?xml version=\"1.0\"?>", "<a>\n</a>"},
  };
  for (const auto& k : strip) EXPECT_EQ(TkelNFEInterface::StripXmlDeclaration(k.In), k.Out) << k.In;
  dir.Write("Templates/vm40/SP/pedido_cancelarnf.xml", "%s");
  EXPECT_EQ(intf.GetPedido_CancelarNF("<?xml version=\"1.0\"?>\r\n<cancNFe/>\r\n"), "<cancNFe/>");

  EXPECT_EQ(FailureOf([&] { intf.LoadWsTemplate("nao_existe.xml"); }),
            "Arquivo de template não encontrado: " + dir.Path() + "Templates/vm40/SP/nao_existe.xml");
}

TEST(InterfaceRequestTest, AccessKeysOfBothLayouts) {
  TNFeData data;
  TkelNFE30Intf first(&data);
  TkelNFE40Intf second(&data);
  const std::string k1 = first.CalculaChaveNFe("2011-04-15", "35", "12345678000195", "55", "1",
                                               "1", "123456789", "1");
  const std::string k2 = second.CalculaChaveNFe("2011-04-15", "35", "12345678000195", "55", "1",
                                                "1", "12345678", "1");
  ASSERT_EQ(k1.size(), 44u);
  ASSERT_EQ(k2.size(), 44u);
  EXPECT_EQ(k2.substr(0, 43), test::FixtureKey().substr(0, 43));
  EXPECT_EQ(k2, test::FixtureKey());
  EXPECT_EQ(k1.substr(34, 9), "123456789");  // the first layout has no emission type
}

}  // namespace
}  // namespace kel
