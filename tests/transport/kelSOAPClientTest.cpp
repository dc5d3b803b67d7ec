// The second manual's SOAP client against the test authority: result extraction, faults and
// HTTP errors, the SOAPAction header forms, one-call and piecewise bodies, the retry, the
// request callback's time-outs and certificate policy, and broken answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "kelNFELib.hpp"
#include "platform/inet/InetRequest.h"
#include "support/RawHttpServer.h"
#include "support/TestAuthority.h"
#include "transport/TransportFixtures.h"
#include "transport/kelSOAPClient.h"

namespace kel {
namespace {

using test::FailureOf;
using test::TestAuthority;

// Header and data elements of the envelope use this as their namespace, Prepare uses it as the
// target namespace and, with the operation name added, as the SOAPAction. The error texts expected
// below are built from it too, so all of these change together.
const std::string kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/NfeStatusServico2";

// The padding lands after the Body and before the end of the Envelope, so a test can change the
// size of the message without touching the query. It has to be well-formed there, such as an XML
// comment.
std::string StatusEnvelope(const std::string& padding = {}) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
         "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header><nfeCabecMsg "
         "xmlns=\"" + kWsdl + "\"><cUF>35</cUF><versaoDados>2.00</versaoDados></nfeCabecMsg>"
         "</soap12:Header><soap12:Body><nfeDadosMsg xmlns=\"" + kWsdl + "\"><consStatServ "
         "versao=\"2.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb><cUF>35"
         "</cUF><xServ>STATUS</xServ></consStatServ></nfeDadosMsg></soap12:Body>" + padding +
         "</soap12:Envelope>";
}

// The component's callback in small: the client certificate, and optionally a time-out and
// the certificate-error flags.
TOnGetValidCertificate Callback(uint32_t aTimeout = 0, bool aIgnoreInvalid = false,
                                int* aCalls = nullptr) {
  // The lambda copies its captures, but aCalls is a pointer: the counter behind it must outlive
  // the client that holds the callback. The client is expected to pass a null transport and hand
  // over just the request.
  return [=](THTTPReqResp* aTransport, inet::Request* aRequest) {
    EXPECT_EQ(aTransport, nullptr);
    if (aCalls) ++*aCalls;
    // Zero means that the request keeps the time-outs it came with.
    if (aTimeout) {
      aRequest->SetOption(inet::ioConnectTimeout, aTimeout);
      aRequest->SetOption(inet::ioSendTimeout, aTimeout);
      aRequest->SetOption(inet::ioReceiveTimeout, aTimeout);
    }
    aRequest->SetClientCredential(test::TestClientCredential());
    if (aIgnoreInvalid) aRequest->SetOption(inet::ioSecurityFlags, 0x04C03180u);
  };
}

// One server serves the whole suite, while GoogleTest builds a new fixture object, and with it a
// new FTrust, for each test. Whatever the server remembers between requests is therefore shared by
// the tests.
class SOAPClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FServer = new TestAuthority(); }
  static void TearDownTestSuite() {
    delete FServer;
    FServer = nullptr;
  }
  // Set up as the second manual's interface sets it up.
  void Prepare(TkelSOAPClient& c, const std::string& aPath,
               TOnGetValidCertificate aCallback = Callback()) {
    c.SetURL(FServer->Url(aPath));
    c.SetSoapAction(kWsdl + "/nfeStatusServicoNF2");
    // A null aCallback leaves the client without a certificate callback, which the test for the
    // missing client certificate relies on.
    if (aCallback) c.SetOnGetCertificate(std::move(aCallback));
    c.SetTargetNamespace(kWsdl);
    c.SetResultTag("nfeStatusServicoNF2Result");
  }
  static TestAuthority* FServer;
  test::TrustTestRootScope FTrust;
};
TestAuthority* SOAPClientTest::FServer = nullptr;

TEST_F(SOAPClientTest, StatusQueryGivesTheAnswerDocument) {
  TkelSOAPClient c;
  Prepare(c, "/ws/NfeStatusServico2.asmx");
  const std::string result = c.Post(StatusEnvelope(), true);
  // rfind with position 0 can match at the very start and nowhere else, so the result is 0 for a
  // match and npos otherwise. The same starts-with check is used throughout.
  EXPECT_EQ(result.rfind("<retConsStatServ", 0), 0u) << result;
  EXPECT_NE(result.find("<cStat>107</cStat>"), std::string::npos);
  // The result has lost its wrapping element, but the last response still holds the full answer
  // with it.
  EXPECT_NE(c.GetLastResponse().find("nfeStatusServicoNF2Result"), std::string::npos);
  EXPECT_EQ(c.ContentType(), "application/soap+xml; charset=utf-8");
}

TEST_F(SOAPClientTest, ResultExtractionCases) {
  struct Case {
    const char* Path;
    const char* ResultTag;
    const char* Starts;   // what the result begins with
    bool Whole;           // the result is the whole response
  } cases[] = {
      {"/_emptyresult/ws", "nfeStatusServicoNF2Result", "<?xml", true},
      {"/ws", "", "<?xml", true},
      {"/ws", "outroResult", "<?xml", true},
  };
  for (const auto& k : cases) {
    TkelSOAPClient c;
    Prepare(c, k.Path);
    c.SetResultTag(k.ResultTag);
    const std::string result = c.Post(StatusEnvelope());
    EXPECT_EQ(result.rfind(k.Starts, 0), 0u) << k.Path << " " << k.ResultTag << ": " << result;
    if (k.Whole) {
      EXPECT_EQ(result, c.GetLastResponse()) << k.Path;
    }
  }
}

// A fault of either SOAP version, with status 500 or 200, raises the SOAP exception with its
// code and text; no result is made of it, with or without a result tag.
TEST_F(SOAPClientTest, FaultsOfBothVersionsAreFailures) {
  const std::string text = "Falha simulada no servidor da SEFAZ";
  struct Case {
    const char* Path;
    const char* ResultTag;
    std::string Message;
  } cases[] = {
      {"/_fault/ws", "nfeStatusServicoNF2Result", "Falha SOAP (soap:Receiver/kel:Simulada): " + text},
      {"/_fault11/ws", "nfeStatusServicoNF2Result", "Falha SOAP (soap:Server): " + text},
      {"/_fault12/ws", "outroResult", "Falha SOAP (soap:Receiver/kel:Simulada): " + text},
      {"/_fault200/ws", "nfeStatusServicoNF2Result", "Falha SOAP (soap:Receiver/kel:Simulada): " + text},
      {"/_faultnoreason/ws", "nfeStatusServicoNF2Result",
       "Falha SOAP (soap:Receiver/kel:Simulada): (a falha não traz texto)"},
  };
  for (const auto& k : cases) {
    TkelSOAPClient c;
    Prepare(c, k.Path);
    c.SetResultTag(k.ResultTag);
    std::string cls;
    EXPECT_EQ(FailureOf([&] { c.Post(StatusEnvelope(), true); }, &cls), k.Message) << k.Path;
    EXPECT_EQ(cls, "EkelSoapException") << k.Path;
  }
}

TEST_F(SOAPClientTest, AuthorityRefusesAnEnvelopeWithoutItsHeader) {
  std::string envelope = StatusEnvelope();
  const auto b = envelope.find("<soap12:Header>");
  // The closing tag is 16 characters long, so e points just past it and e - b covers the header
  // with both its tags.
  const auto e = envelope.find("</soap12:Header>") + 16;
  TkelSOAPClient c;
  Prepare(c, "/ws");
  // Works on a copy, because the second request needs the envelope with its header intact.
  const std::string headerless = c.Post(std::string(envelope).erase(b, e - b));
  EXPECT_NE(headerless.find("<cStat>242</cStat>"), std::string::npos) << headerless;
  // The 13 characters are the whole element <cUF>35</cUF>. The envelope has two of them and find
  // gives the first, the one in the header; the one inside consStatServ stays.
  const std::string noState = c.Post(std::string(envelope).replace(envelope.find("<cUF>35</cUF>"), 13, ""));
  EXPECT_NE(noState.find("<cStat>409</cStat>"), std::string::npos) << noState;
}

TEST_F(SOAPClientTest, HttpStatusErrorNamesTextCodeAndUrl) {
  TkelSOAPClient c;
  Prepare(c, "/_status404/ws");
  std::string cls;
  // An HTTP status error has its own form, with the URL in quotes and no SOAPAction part, unlike
  // the connection errors tested further down.
  EXPECT_EQ(FailureOf([&] { c.Post(StatusEnvelope()); }, &cls),
            "Not Found (404) - '" + FServer->Url("/_status404/ws") + "'");
  EXPECT_EQ(cls, std::string("Exception"));
}

// Runs without the fixture, over plain HTTP and with no certificate callback, so that the request
// can be read as raw text. Each expected line includes the line breaks on both sides: this tells
// an empty quoted value from a header with nothing after the colon.
TEST(SOAPClientWireTest, SoapActionHeaderForms) {
  struct Case {
    const char* Action;
    TSOAPInvokeOptions Options;
    const char* Expected;  // the header line, or "" for none
  } cases[] = {
      {"", 0, "\r\nSOAPAction: \"\"\r\n"},
      {"", soNoValueForEmptySOAPAction, "\r\nSOAPAction:\r\n"},
      {"urn:acao", 0, "\r\nSOAPAction: \"urn:acao\"\r\n"},
      {"urn:acao", soNoSOAPActionHeader, ""},
  };
  for (const auto& k : cases) {
    test::RawHttpServer server;
    TkelSOAPClient c;
    c.SetURL("http://127.0.0.1:" + std::to_string(server.Port()) + "/ws");
    c.SetSoapAction(k.Action);
    c.SetInvokeOptions(k.Options);
    // With no result tag the answer comes back whole, so it can be compared directly.
    c.SetResultTag("");
    EXPECT_EQ(c.Post("<a/>"), "<a/>");
    const auto got = server.Requests();
    // Stops the test here if the count is wrong, since got[0] is read next.
    ASSERT_EQ(got.size(), 1u);
    if (*k.Expected) {
      EXPECT_NE(got[0].find(k.Expected), std::string::npos) << got[0];
    } else {
      // The bare name is searched for in the whole request, which works because the body <a/> does
      // not contain it.
      EXPECT_EQ(got[0].find("SOAPAction"), std::string::npos) << got[0];
    }
    EXPECT_NE(got[0].find("\r\nContent-Type: application/soap+xml; charset=\"utf-8\"\r\n"),
              std::string::npos) << got[0];
    EXPECT_NE(got[0].find("\r\nUser-Agent: Brivanta SOAP Connector 1.2\r\n"), std::string::npos);
  }
}

TEST_F(SOAPClientTest, BodyUpTo32768BytesInOneSendLargerInPieces) {
  // The base already counts the seven characters of an empty comment. Adding size - base.size()
  // filler characters inside that comment therefore gives exactly the wanted size.
  const std::string base = StatusEnvelope("<!---->");
  for (const std::size_t size : {std::size_t{32768}, std::size_t{32769}}) {
    // Pad with a comment inside the envelope to the exact size.
    std::string envelope = StatusEnvelope("<!--" + std::string(size - base.size(), 'x') + "-->");
    ASSERT_EQ(envelope.size(), size);
    TkelSOAPClient c;
    Prepare(c, "/ws");
    const std::string result = c.Post(envelope);
    EXPECT_NE(result.find("<cStat>107</cStat>"), std::string::npos) << size;
    // 32768 bytes is the last size that counts no pieces; a single byte more gives 2.
    EXPECT_EQ(c.PiecesSent(), size > 32768 ? 2 : 0) << size;
  }
}

// The callback runs once per attempt, so its counter shows how many attempts were made. Each half
// uses a path of its own and needs the first request to that path to fail.
TEST_F(SOAPClientTest, RetryReturnsTheSecondAnswer) {
  int calls = 0;
  TkelSOAPClient once;
  Prepare(once, "/_flaky/sem-nova-tentativa", Callback(0, false, &calls));
  EXPECT_THROW(once.Post(StatusEnvelope(), false), Exception);
  EXPECT_EQ(calls, 1);

  // The same counter serves both halves, so it must go back to zero first.
  calls = 0;
  TkelSOAPClient c;
  Prepare(c, "/_flaky/com-nova-tentativa", Callback(0, false, &calls));
  const std::string result = c.Post(StatusEnvelope(), true);
  EXPECT_NE(result.find("<cStat>107</cStat>"), std::string::npos);
  // One call for the failed attempt and one for the retry, which means the client certificate is
  // set again for the second request.
  EXPECT_EQ(calls, 2);
}

TEST_F(SOAPClientTest, TimeOutFromTheCallbackIsHonoured) {
  TkelSOAPClient c;
  Prepare(c, "/_slow10000/ws", Callback(300));
  const auto start = std::chrono::steady_clock::now();
  const std::string message = FailureOf([&] { c.Post(StatusEnvelope()); });
  // The answer would come at 10 s; the 300 ms time-out ends the call long before.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  EXPECT_EQ(message, "The operation timed out - URL:" + FServer->Url("/_slow10000/ws") +
                         " - SOAPAction:" + kWsdl + "/nfeStatusServicoNF2");
}

TEST_F(SOAPClientTest, WithoutClientCertificateTheServerRefusesAndTheErrorNamesUrlAndAction) {
  TkelSOAPClient c;
  Prepare(c, "/ws", nullptr);
  // A retry is asked for, yet the failure still reaches the caller. Just the tail of the message
  // is checked, not the reason at its start.
  const std::string message = FailureOf([&] { c.Post(StatusEnvelope(), true); });
  EXPECT_NE(message.find(" - URL:" + FServer->Url("/ws") + " - SOAPAction:" + kWsdl +
                         "/nfeStatusServicoNF2"), std::string::npos) << message;
}

TEST_F(SOAPClientTest, UnknownServerAuthorityRefusedUnlessInvalidCertificatesAreIgnored) {
  // The fixture's FTrust already exists at this point, so the variable is gone for all three
  // clients below.
  unsetenv("SSL_CERT_FILE");
  TkelSOAPClient strict;
  Prepare(strict, "/ws");
  EXPECT_EQ(FailureOf([&] { strict.Post(StatusEnvelope()); }),
            "The certificate authority is invalid or incorrect - URL:" + FServer->Url("/ws") +
                " - SOAPAction:" + kWsdl + "/nfeStatusServicoNF2");

  TkelSOAPClient byOption;
  Prepare(byOption, "/ws");
  // Either way of ignoring certificate errors is enough by itself: the invoke option here, with a
  // plain callback, or the flags set by the callback below, with no option.
  byOption.SetInvokeOptions(soIgnoreInvalidCerts);
  EXPECT_NE(byOption.Post(StatusEnvelope()).find("<cStat>107</cStat>"), std::string::npos);

  TkelSOAPClient byCallback;  // the component's IgnoreInvalidCertificates setting
  Prepare(byCallback, "/ws", Callback(0, true));
  EXPECT_NE(byCallback.Post(StatusEnvelope()).find("<cStat>107</cStat>"), std::string::npos);
}

TEST_F(SOAPClientTest, BrokenAnswersEndInAClearException) {
  const std::string action = " - SOAPAction:" + kWsdl + "/nfeStatusServicoNF2";
  struct Case {
    const char* Path;
    const char* Class;
    std::string Starts;
  } cases[] = {
      {"/_notxml/ws", "EkelException", "Não foi possível carregar o XML: Servico temporariamente"},
      {"/_truncate/ws", "EkelException", "Não foi possível carregar o XML: <?xml"},
      {"/_redirect/ws", "Exception", "Found (302) - '"},
      {"/_close/ws", "Exception", "The connection with the server was terminated abnormally"},
      {"/_textplain/ws", "Exception", "SInvalidContentType"},
  };
  for (const auto& k : cases) {
    int calls = 0;
    TkelSOAPClient c;
    Prepare(c, k.Path, Callback(0, false, &calls));
    std::string cls;
    const std::string message = FailureOf([&] { c.Post(StatusEnvelope()); }, &cls);
    EXPECT_EQ(message.rfind(k.Starts, 0), 0u) << k.Path << ": " << message;
    EXPECT_EQ(cls, k.Class) << k.Path;
    // The transfer's failures name the address; the unreadable answer's text is the body
    // alone (the address goes to the exception log), as is the content type's.
    const bool names = std::string(k.Class) == "Exception" && k.Starts != "SInvalidContentType";
    EXPECT_EQ(message.find(FServer->Url(k.Path)) != std::string::npos, names) << k.Path << ": " << message;
    EXPECT_EQ(calls, 1) << k.Path;  // one attempt: no retry was asked for
  }
}

TEST_F(SOAPClientTest, InvalidUrlSchemeIsRefused) {
  TkelSOAPClient c;
  // SetURL itself refuses the scheme, before any request is made. An empty URL is accepted and
  // leaves port 0 and an empty host.
  EXPECT_EQ(FailureOf([&] { c.SetURL("ftp://127.0.0.1/ws"); }), "SInvalidURL");
  c.SetURL("");
  EXPECT_EQ(c.URLPort(), 0);
  EXPECT_EQ(c.URLHost(), "");
}

long PeakKb() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

// An answer just under the cap is read whole within three times the cap; the default cap
// (32 MiB) refuses a 40 MB answer by its declared length, with a message naming both sizes.
TEST_F(SOAPClientTest, AnswersAreReadUpToTheirCapWithBoundedMemory) {
  constexpr uint32_t kCap = 50000000 + 4096;
  const long before = PeakKb();
  TkelSOAPClient c;
  Prepare(c, "/_large50000000/ws", [kCap](THTTPReqResp* t, inet::Request* r) {
    Callback()(t, r);
    r->SetOption(inet::ioMaxResponseSize, kCap);
  });
  const std::string result = c.Post(StatusEnvelope());
  EXPECT_EQ(result.rfind("<retConsStatServ", 0), 0u);
  EXPECT_GT(c.GetLastResponse().size(), 50000000u);
  EXPECT_LE(c.GetLastResponse().size(), kCap);
  const long grownMb = (PeakKb() - before) / 1024;
  RecordProperty("peak_growth_mb", static_cast<int>(grownMb));

  TkelSOAPClient over;
  Prepare(over, "/_large40000000/ws");
  std::string cls;
  const std::string message = FailureOf([&] { over.Post(StatusEnvelope(), true); }, &cls);
  EXPECT_THAT(message, ::testing::StartsWith("A resposta do servidor tem 400"));
  EXPECT_THAT(message, ::testing::HasSubstr("ultrapassa o limite de 33554432 bytes "
                                            "(TamanhoMaximoResposta) - URL:"));
  EXPECT_EQ(cls, "Exception");
  EXPECT_EQ(over.GetLastResponse(), "");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own memory hides the bound (" << grownMb << " MB)";
#endif
  EXPECT_LT(grownMb, 3 * 50) << "peak grew by " << grownMb << " MB";
}

// A port of 127.0.0.1 nothing listens on (bound, read, closed).
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// The posts the test authority recorded ("path bytes idLote" a line) on aPath.
int PostsTo(const TestAuthority& aServer, const std::string& aPath) {
  inet::Connection conn;
  conn.Host = "127.0.0.1";
  conn.Port = aServer.Port();
  inet::Request r(conn, "GET", "/_posts", inet::kFlagSecure);
  r.SetClientCredential(test::TestClientCredential());
  EXPECT_TRUE(r.Send("")) << r.ErrorDetail();
  std::string lines;
  r.ReadData(lines, r.DataAvailable());
  int n = 0;
  for (std::size_t at = 0; (at = lines.find(aPath + " ", at)) != std::string::npos; ++at)
    if (at == 0 || lines[at - 1] == '\n') ++n;
  return n;
}

// A query whose answer is lost is asked again; a request that changes the authority's state
// is not: it raises the lost answer (the authority read it whole) after one post. A request
// that never left (nothing listens) is tried twice and fails as the transfer failed.
TEST_F(SOAPClientTest, OnlyARequestThatNeverLeftIsSentAgain) {
  TkelSOAPClient query;
  Prepare(query, "/_drop/consulta");
  EXPECT_THROW(query.Post(StatusEnvelope(), true), Exception);
  EXPECT_EQ(PostsTo(*FServer, "/_drop/consulta"), 2);

  TkelSOAPClient lot;
  Prepare(lot, "/_drop/lote");
  std::string cls;
  const std::string message = FailureOf([&] { lot.PostOnce(StatusEnvelope()); }, &cls);
  EXPECT_EQ(PostsTo(*FServer, "/_drop/lote"), 1);
  EXPECT_EQ(cls, "EkelSoapException");
  EXPECT_THAT(message, ::testing::HasSubstr(" - URL:" + FServer->Url("/_drop/lote")));

  const int port = FreePort();
  int calls = 0;
  TkelSOAPClient nowhere;
  nowhere.SetURL("http://127.0.0.1:" + std::to_string(port) + "/ws");
  nowhere.SetOnGetCertificate(Callback(0, false, &calls));
  EXPECT_EQ(FailureOf([&] { nowhere.PostOnce(StatusEnvelope()); }, &cls),
            "A connection with the server could not be established - URL:http://127.0.0.1:" +
                std::to_string(port) + "/ws - SOAPAction:\"\"");
  EXPECT_EQ(cls, "Exception");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kel
