// Option 84: a certificate of the certificate store as the client certificate, its key
// resolved as the store's provider resolves it (a software key, or a token key that signs
// the handshake on the token).
#include <gtest/gtest.h>

#include "platform/certstore/CertStore.h"
#include "platform/inet/InetRequest.h"
#include "support/TestAuthority.h"
#include "support/TestPki.h"

namespace kel::inet {
namespace {

using test::Pki;

// Each test passes one certificate to an HTTPS request and looks at whether the echo path answers
// 200. The suite shares one server, while the trust and store scopes are members and so are built
// anew for each test; TearDown resets the store's state while they still exist. Post runs the
// whole exchange and keeps an option refused at once apart from a request that fails later.
class ClientCertOptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FServer = new test::TestAuthority(); }
  static void TearDownTestSuite() {
    delete FServer;
    FServer = nullptr;
  }
  void TearDown() override { certstore::ResetProcessState(); }

  bool Post(const certstore::Certificate& aCertificate, uint32_t* aOptionError = nullptr) {
    Connection c;
    c.Host = "127.0.0.1";
    c.Port = FServer->Port();
    Request r(c, "POST", "/_echo/ws", kFlagSecure);
    // aOptionError is written only on this path, so after a false result an untouched value means
    // that sending or the status failed.
    if (!r.SetOption(ioClientCertContext, aCertificate)) {
      if (aOptionError) *aOptionError = r.LastError();
      return false;
    }
    return r.Send("<a/>") && r.StatusCode() == 200;
  }

  static test::TestAuthority* FServer;
  test::TrustTestRootScope FTrust;
  test::CertStoreEnvScope FStores;
};
test::TestAuthority* ClientCertOptionTest::FServer = nullptr;

TEST_F(ClientCertOptionTest, SoftwareStoreCertificateAuthenticates) {
  certstore::Store store;
  store.Open(certstore::slCurrentUser, "MY", certstore::omReadWrite);
  const certstore::Certificate client = store.AddPem(Pki().Client.CertPem, Pki().Client.KeyPem);
  EXPECT_TRUE(Post(client));
}

TEST_F(ClientCertOptionTest, CertificateWithoutKeyOrNoneIsRefusedBeforeSending) {
  certstore::Store store;
  store.Open(certstore::slMemory, "MY", certstore::omReadWrite);
  const certstore::Certificate keyless = store.AddPem(Pki().NoKey.CertPem);
  uint32_t error = 0;
  EXPECT_FALSE(Post(keyless, &error));
  EXPECT_EQ(error, ieClientAuthCertNeeded);
  // error is reused, but the two expected codes differ, so a value left by the first call cannot
  // satisfy the second check.
  EXPECT_FALSE(Post(certstore::Certificate(), &error));
  EXPECT_EQ(error, ieInvalidParameter);
}

TEST_F(ClientCertOptionTest, TokenKeySignsTheHandshake) {
  const test::SoftToken& token = test::Token();
  certstore::Store store;
  store.Open(certstore::slSmartCard, "MY", certstore::omReadOnly);
  certstore::Certificate issuer;
  for (const auto& c : store.Certificates())
    if (c.SubjectName() == Pki().Issuer.Subject) issuer = c;
  ASSERT_FALSE(issuer.IsNull());
  const certstore::PrivateKeyInfo key = issuer.PrivateKey();
  // The PIN goes to the provider and container that the key itself names, before the handshake
  // needs a signature.
  ASSERT_EQ(certstore::SetSignaturePin(key.ProviderName, key.ContainerName, token.UserPin), 0u);
  EXPECT_TRUE(Post(issuer));
}

}  // namespace
}  // namespace kel::inet
