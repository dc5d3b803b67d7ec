// The test PKI itself: what the other suites rely on it to be.
#include "support/TestPki.h"

#include <gtest/gtest.h>
#include <libp11.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509_vfy.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/TempDir.h"

namespace kel::test {
namespace {

// Checks the generated certificates, PKCS#12 files and soft token against OpenSSL and libp11
// directly, without going through the certificate store. Certificates are parsed from PEM into
// X509 objects that the caller must free, then verified against a store holding just the root. The
// PKCS#12 files are parsed in the default library context, and the token is read in PKCS#11 order:
// load, find the slot, log in, list keys.
X509* ReadCert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

// X509_V_OK, or the verification error of aCert against the root.
int VerifyAgainstRoot(const PkiCert& aCert) {
  X509* root = ReadCert(Pki().Root.CertPem);
  X509* cert = ReadCert(aCert.CertPem);
  X509_STORE* store = X509_STORE_new();
  // The store takes its own reference, so root is still freed below.
  X509_STORE_add_cert(store, root);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  // With no untrusted certificates passed, a certificate verifies only if the root issued it
  // directly.
  X509_STORE_CTX_init(ctx, store, cert, nullptr);
  int rc = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  X509_free(cert);
  X509_free(root);
  return rc;
}

TEST(TestPki, CertificatesChainToTheRootAndTheExpiredOneIsExpired) {
  const TestPki& p = Pki();
  for (const PkiCert* c : {&p.Issuer, &p.NoKey, &p.TwinFirst, &p.TwinSecond, &p.Server, &p.Client})
    EXPECT_EQ(VerifyAgainstRoot(*c), X509_V_OK) << c->Subject;
  // The chain is built before dates are checked, so this code also shows that the issuer was
  // found; an unknown issuer would give a different error.
  EXPECT_EQ(VerifyAgainstRoot(p.Expired), X509_V_ERR_CERT_HAS_EXPIRED);
  EXPECT_NE(p.TwinFirst.Thumbprint, p.TwinSecond.Thumbprint);
  EXPECT_TRUE(p.NoKey.KeyPem.empty());
  EXPECT_EQ(p.Issuer.Thumbprint.size(), 40u);
}

// The legacy file really needs the legacy provider: the default library context cannot
// decrypt it, while the modern one opens there.
TEST(TestPki, LegacyPfxNeedsTheLegacyProvider) {
  const TestPki& p = Pki();
  auto parses = [&](const std::string& bytes) {
    const unsigned char* der = reinterpret_cast<const unsigned char*>(bytes.data());
    // d2i_PKCS12 advances the pointer it is given, hence the separate der variable.
    PKCS12* p12 = d2i_PKCS12(nullptr, &der, static_cast<long>(bytes.size()));
    if (!p12) return false;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    bool ok = PKCS12_parse(p12, p.PfxPassword.c_str(), &key, &cert, nullptr) == 1;
    EVP_PKEY_free(key);
    X509_free(cert);
    PKCS12_free(p12);
    // A failed parse leaves entries in the thread's OpenSSL error queue, where later code could
    // mistake them for its own.
    ERR_clear_error();
    return ok;
  };
  EXPECT_TRUE(parses(p.PfxModern));
  EXPECT_FALSE(parses(p.PfxLegacy));
  EXPECT_FALSE(parses(p.PfxCorrupt));
}

TEST(TestPki, TokenHoldsTheIssuerKeyAndCertificate) {
  const SoftToken& t = Token();
  PKCS11_CTX* ctx = PKCS11_CTX_new();
  ASSERT_EQ(PKCS11_CTX_load(ctx, t.Module.c_str()), 0);
  PKCS11_SLOT* slots = nullptr;
  unsigned int n = 0;
  ASSERT_EQ(PKCS11_enumerate_slots(ctx, &slots, &n), 0);
  PKCS11_SLOT* slot = PKCS11_find_token(ctx, slots, n);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(std::string(slot->token->label), t.Label);
  PKCS11_CERT* certs = nullptr;
  unsigned int ncerts = 0;
  // Listed before any login, so the certificate must be a public object on the token.
  ASSERT_EQ(PKCS11_enumerate_certs(slot->token, &certs, &ncerts), 0);
  ASSERT_EQ(ncerts, 1u);
  X509* expected = ReadCert(Pki().Issuer.CertPem);
  // certs[0].x509 belongs to libp11; only expected is freed here.
  EXPECT_EQ(X509_cmp(certs[0].x509, expected), 0);
  X509_free(expected);
  ASSERT_EQ(PKCS11_open_session(slot, 0), 0);
  // The second argument 0 logs in as the user, not the security officer; private keys are normally
  // hidden until then.
  ASSERT_EQ(PKCS11_login(slot, 0, t.UserPin.c_str()), 0);
  PKCS11_KEY* keys = nullptr;
  unsigned int nkeys = 0;
  ASSERT_EQ(PKCS11_enumerate_keys(slot->token, &keys, &nkeys), 0);
  EXPECT_EQ(nkeys, 1u);
  // Slots go before the module is unloaded, and the context last, since each step needs the next
  // one still alive.
  PKCS11_release_all_slots(ctx, slots, n);
  PKCS11_CTX_unload(ctx);
  PKCS11_CTX_free(ctx);
}

// A folder named as made by the suite's set-up but not whole, or made on an earlier day
// (windows relative to now would lie), is refused loudly rather than replaced in silence.
TEST(TestPki, AFolderNotMadeOrStaleIsRefused) {
  TempDir empty, stale;
  stale.Write("complete", "");
  const std::time_t then = std::time(nullptr) - 13 * 3600;
  const struct timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, stale.File("complete").c_str(), times, 0), 0);
  const struct {
    const TempDir& Folder;
    const char* Reason;
  } cases[] = {{empty, "holds no complete test PKI"}, {stale, "more than 12 hours ago"}};
  for (const auto& c : cases) {
    try {
      ReadPkiFolder(c.Folder.Path());
      ADD_FAILURE() << "read " << c.Folder.Path();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kel::test
