// The HTTPS request layer against the test authority: headers and bodies as they arrive,
// one-call and piecewise sends, client and server certificate checks, time-outs, broken
// answers, and passwords kept out of error texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <openssl/evp.h>

#include "kelNFELib.hpp"
#include "platform/inet/InetRequest.h"
#include "support/RawHttpServer.h"
#include "support/TestAuthority.h"

namespace kel::inet {
namespace {

using test::TestAuthority;

// Decodes the echoed body. EVP_DecodeBlock counts whole groups of three bytes, padding included,
// so the "=" signs are taken off afterwards: "YQ==" decodes to n = 3 with padding 2, which leaves
// the one byte "a". Text it cannot decode gives an empty string.
std::string Unbase64(const std::string& text) {
  // One output byte for each input character is more than the three for every four that decoding
  // writes.
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '=' && padding < 2; ++it) ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// Returns the text between the first open and the next close after it. A missing open gives an
// empty string, just as an empty element does; a missing close gives everything to the end, since
// substr cuts the oversized count.
std::string Between(const std::string& s, const std::string& open, const std::string& close) {
  const auto b = s.find(open);
  if (b == std::string::npos) return {};
  const auto e = s.find(close, b + open.size());
  return s.substr(b + open.size(), e - b - open.size());
}

// One server is shared by the whole suite because the pointer is static, while FTrust is built and
// destroyed with the fixture object, once for each test.
class InetRequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FServer = new TestAuthority(); }
  static void TearDownTestSuite() {
    delete FServer;
    FServer = nullptr;
  }

  // The port comes from the running server, so this may be called only between SetUpTestSuite and
  // TearDownTestSuite.
  Connection Conn() const {
    Connection c;
    c.Agent = "kelNFe test";
    c.Host = "127.0.0.1";
    c.Port = FServer->Port();
    return c;
  }
  std::unique_ptr<Request> Open(const std::string& path, bool withCertificate = true) {
    auto r = std::make_unique<Request>(Conn(), "POST", path, kFlagSecure);
    if (withCertificate) {
      // ASSERT_TRUE cannot stand here: it returns void, and this function returns a value. A
      // refused credential is recorded as a failure and the request is still handed back.
      EXPECT_TRUE(r->SetClientCredential(test::TestClientCredential()));
    }
    return r;
  }
  // Drains the answer in reads of at most 4096 bytes. ReadData must add to the string, not replace
  // it: the echo of a 100000-byte body holds over 133000 base64 characters and is compared whole.
  std::string Body(Request& r) {
    std::string body;
    while (r.DataAvailable() > 0) r.ReadData(body, 4096);
    return body;
  }

  static TestAuthority* FServer;
  test::TrustTestRootScope FTrust;
};
TestAuthority* InetRequestTest::FServer = nullptr;

TEST_F(InetRequestTest, HeadersAndBodyArriveAsSent) {
  auto r = Open("/_echo/ws");
  // Two headers go in one call, parted by CRLF with none after the last.
  ASSERT_TRUE(r->AddHeaders("SOAPAction: \"urn:acao\"\r\nContent-Type: application/soap+xml"));
  ASSERT_TRUE(r->Send("<corpo>olá</corpo>")) << r->LastError() << " " << r->ErrorDetail();
  EXPECT_EQ(r->StatusCode(), 200);
  EXPECT_EQ(r->StatusText(), "OK");
  std::string type;
  ASSERT_TRUE(r->QueryHeader("content-type", type));
  EXPECT_EQ(type, "text/xml; charset=utf-8");
  std::string missing;
  // A failed lookup sets the last error even though the send itself succeeded.
  EXPECT_FALSE(r->QueryHeader("X-Nao-Existe", missing));
  EXPECT_EQ(r->LastError(), ieHeaderNotFound);
  const std::string echo = Body(*r);
  EXPECT_EQ(Between(echo, "<action>", "</action>"), "\"urn:acao\"");
  EXPECT_NE(echo.find("User-Agent: kelNFe test"), std::string::npos);
  EXPECT_EQ(echo.find("Expect:"), std::string::npos);
  // The echo carries the body in base64, so the two UTF-8 bytes of "á" can be compared exactly.
  EXPECT_EQ(Unbase64(Between(echo, "<body>", "</body>")), "<corpo>olá</corpo>");
}

TEST(InetWireTest, EmptyHeaderTravelsAndNoHeadersOfTheLibrarysOwn) {
  // Plain HTTP to a raw server shows the request as text, so header lines can be matched to the
  // byte, including an empty value with no space after the colon.
  test::RawHttpServer server;
  Connection c;
  c.Scheme = isHttp;
  c.Host = "127.0.0.1";
  c.Port = server.Port();
  Request r(c, "POST", "/ws", 0);
  ASSERT_TRUE(r.AddHeaders("SOAPAction:"));
  ASSERT_TRUE(r.Send("<a/>")) << r.ErrorDetail();
  const auto got = server.Requests();
  // Exactly one request arrives: the send was not repeated.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("POST /ws HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(got[0].find("\r\nSOAPAction:\r\n"), std::string::npos) << got[0];
  EXPECT_EQ(got[0].find("Content-Type"), std::string::npos) << got[0];
  EXPECT_EQ(got[0].find("Expect"), std::string::npos) << got[0];
  EXPECT_EQ(r.StatusCode(), 200);
}

TEST_F(InetRequestTest, BodyInOneCallOrInPieces) {
  struct Case {
    std::size_t Size;
    bool Pieces;
    // Pieces hold up to 32768 bytes: 32769 makes one full piece and one of a single byte, and
    // 100000 makes three full ones (98304) and one of 1696. A one-call send counts no pieces.
    int ExpectedPieces;
  } cases[] = {{0, false, 0}, {32768, false, 0}, {32769, true, 2}, {100000, true, 4}};
  for (const auto& c : cases) {
    std::string body(c.Size, 'a');
    // The pattern repeats every 26 bytes, which does not divide 32768, so the second piece starts
    // with "i" and not "a"; pieces repeated or out of order would show.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    auto r = Open("/_echo/ws");
    bool ok;
    if (c.Pieces) {
      std::size_t offset = 0;
      // The reader fills at most room bytes and returns how many it wrote; offset carries the
      // position from one call to the next.
      ok = r->SendInPieces(body.size(), 32768, [&](char* buf, std::size_t room) {
        const std::size_t n = std::min(room, body.size() - offset);
        std::memcpy(buf, body.data() + offset, n);
        offset += n;
        return n;
      });
    } else {
      ok = r->Send(body);
    }
    ASSERT_TRUE(ok) << c.Size << ": " << r->ErrorDetail();
    EXPECT_EQ(r->PiecesWritten(), c.ExpectedPieces) << c.Size;
    const std::string echo = Body(*r);
    EXPECT_EQ(Between(echo, "<length>", "</length>"), std::to_string(c.Size));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both bodies of up to 100000
    // bytes.
    EXPECT_TRUE(Unbase64(Between(echo, "<body>", "</body>")) == body) << c.Size;
  }
}

TEST_F(InetRequestTest, AReaderThatStopsEarlyOrThrowsEndsTheRequest) {
  auto r = Open("/_echo/ws");
  // Returning 0 before the announced 40000 bytes are delivered cancels the request.
  EXPECT_FALSE(r->SendInPieces(40000, 32768, [](char*, std::size_t) { return std::size_t{0}; }));
  EXPECT_EQ(r->LastError(), ieOperationCancelled);
  auto t = Open("/_echo/ws");
  // The return type is written out because a lambda that only throws would be deduced to return
  // void.
  auto fails = [](char*, std::size_t) -> std::size_t { throw kel::Exception("fim"); };
  EXPECT_THROW(t->SendInPieces(40000, 32768, fails), kel::Exception);
}

TEST_F(InetRequestTest, ServerRefusesARequestWithoutClientCertificate) {
  auto r = Open("/ws", false);
  EXPECT_FALSE(r->Send("<a/>"));
  // TLS 1.3 refuses after the handshake: the alert, or the reset that follows it, is seen.
  EXPECT_TRUE(r->LastError() == ieClientAuthCertNeeded || r->LastError() == ieConnectionAborted)
      << r->LastError() << " " << r->ErrorDetail();
}

TEST_F(InetRequestTest, UnknownServerAuthorityIsRefusedUnlessIgnored) {
  unsetenv("SSL_CERT_FILE");  // the system's trust store does not know the test root
  auto r = Open("/_echo/ws");
  EXPECT_FALSE(r->Send("<a/>"));
  EXPECT_EQ(r->LastError(), ieInvalidCa) << r->ErrorDetail();

  // The variable is still unset here, so this success comes from the flags and not from a trusted
  // root.
  auto ignoring = Open("/_echo/ws");
  ASSERT_TRUE(ignoring->SetOption(ioSecurityFlags, kFlagsIgnoreCertErrors));
  EXPECT_TRUE(ignoring->Send("<a/>")) << ignoring->ErrorDetail();
  EXPECT_EQ(ignoring->StatusCode(), 200);
}

TEST_F(InetRequestTest, ReceiveTimeoutIsHonoured) {
  auto r = Open("/_slow10000/ws");
  ASSERT_TRUE(r->SetOption(ioReceiveTimeout, 300u));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(r->Send("<a/>"));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r->LastError(), ieTimeout);
  // The bound is far above the limit of 300, so a busy machine does not fail the test, yet half
  // the server's delay, so waiting for the answer would.
  EXPECT_LT(ms, 5000);  // the answer would come at 10 s
}

TEST_F(InetRequestTest, BrokenAnswersFailAndKeepNoBody) {
  auto r = Open("/_close/ws");
  EXPECT_FALSE(r->Send("<a/>"));
  EXPECT_EQ(r->LastError(), ieConnectionAborted) << r->ErrorDetail();
  // With nothing available, a loop like the one in Body ends at once after a failed send.
  EXPECT_EQ(r->DataAvailable(), 0u);
}

TEST_F(InetRequestTest, HttpErrorsAndRedirectsAreAnswersNotFailures) {
  auto r = Open("/_status404/ws");
  // Send returns true once an HTTP answer arrives, even a 404, so callers must look at StatusCode
  // as well.
  ASSERT_TRUE(r->Send("<a/>"));
  EXPECT_EQ(r->StatusCode(), 404);
  EXPECT_EQ(r->StatusText(), "Not Found");
  auto redirect = Open("/_redirect/ws");
  ASSERT_TRUE(redirect->Send("<a/>"));
  EXPECT_EQ(redirect->StatusCode(), 302);  // not followed to the other host
}

TEST_F(InetRequestTest, OptionsByNumber) {
  auto r = Open("/ws");
  EXPECT_TRUE(r->SetOption(ioConnectTimeout, 1000u));
  EXPECT_TRUE(r->SetOption(ioSendTimeout, 1000u));
  EXPECT_TRUE(r->SetOption(ioProxyUserName, "usuario"));
  // A number given to a text option is refused as a bad length, while an option number that is not
  // known, such as 77, gets an error of its own.
  EXPECT_FALSE(r->SetOption(ioProxyPassword, 5u));
  EXPECT_EQ(r->LastError(), ieBadOptionLength);
  EXPECT_FALSE(r->SetOption(77, 5u));
  EXPECT_EQ(r->LastError(), ieInvalidOption);
  uint32_t flags = 0;
  ASSERT_TRUE(r->SetOption(ioSecurityFlags, kFlagIgnoreUnknownCa));
  ASSERT_TRUE(r->QueryOption(ioSecurityFlags, flags));
  EXPECT_EQ(flags, kFlagIgnoreUnknownCa);
  // The text has no colon, so it is not taken as a header.
  EXPECT_FALSE(r->AddHeaders("sem dois pontos"));
  EXPECT_EQ(r->LastError(), ieInvalidHeader);
}

TEST(InetProxyTest, ProxyPasswordNeverInTheErrorText) {
  Connection c;
  c.Host = "127.0.0.1";
  c.Port = 9;
  Request r(c, "POST", "/ws", kFlagSecure);
  // Nothing is expected to listen on port 1, so the send fails at the proxy, after the credentials
  // are set and before the target host matters.
  r.SetProxy("127.0.0.1:1");
  r.SetOption(ioProxyUserName, "usuario");
  r.SetOption(ioProxyPassword, "s3nh4-secreta");
  EXPECT_FALSE(r.Send("<a/>"));
  EXPECT_EQ(r.LastError(), ieCannotConnect);
  EXPECT_EQ(r.ErrorDetail().find("s3nh4-secreta"), std::string::npos) << r.ErrorDetail();
}

// The scheme is matched in any case, a missing port becomes the scheme's default, a missing path
// becomes "/", and the query stays in the path. An ftp address still splits, with scheme 0 and
// port 21.
TEST(CrackUrlTest, SplitsAddresses) {
  struct Case {
    const char* Url;
    bool Ok;
    int Scheme;
    const char* Host;
    int Port;
    const char* Path;
  } cases[] = {
      {"https://nfe.fazenda.sp.gov.br/nfeweb/services/nfestatusservico2.asmx", true, isHttps,
       "nfe.fazenda.sp.gov.br", 443, "/nfeweb/services/nfestatusservico2.asmx"},
      {"HTTP://127.0.0.1:8080/ws?wsdl", true, isHttp, "127.0.0.1", 8080, "/ws?wsdl"},
      {"https://host", true, isHttps, "host", 443, "/"},
      {"ftp://host/arquivo", true, 0, "host", 21, "/arquivo"},
      {"nao e endereco", false, 0, "", 0, ""},
  };
  for (const auto& c : cases) {
    UrlParts p;
    EXPECT_EQ(CrackUrl(c.Url, p), c.Ok) << c.Url;
    // For an address that does not split, only the result is checked; the parts are not compared.
    if (!c.Ok) continue;
    EXPECT_EQ(p.Scheme, c.Scheme) << c.Url;
    EXPECT_EQ(p.Host, c.Host) << c.Url;
    EXPECT_EQ(p.Port, c.Port) << c.Url;
    EXPECT_EQ(p.Path, c.Path) << c.Url;
  }
}

}  // namespace
}  // namespace kel::inet
