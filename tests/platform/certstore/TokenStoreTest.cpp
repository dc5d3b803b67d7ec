// The smart-card store on a softhsm2 token: certificates found by subject, the PIN step's
// results, and a token key that signs.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdlib>

#include "kelNFELib.hpp"
#include "platform/certstore/CertStore.h"
#include "support/TestPki.h"

namespace kel::certstore {
namespace {

using kel::test::Pki;
using kel::test::Token;

class TokenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Token();  // sets the module and the token's configuration for the process
    ResetProcessState();
  }
  void TearDown() override { ResetProcessState(); }

  Certificate IssuerOnToken() {
    Store s;
    s.Open(slSmartCard, "MY", omMaximumAllowed);
    for (const Certificate& c : s.Certificates())
      if (c.SubjectName() == Pki().Issuer.Subject) return c;
    return {};
  }
};

std::string Sign(EVP_PKEY* aKey, const std::string& aData) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string sig;
  size_t len = 0;
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, aKey) == 1 &&
      EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aData.data()),
                     aData.size()) == 1) {
    sig.resize(len);
    if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(aData.data()), aData.size()) != 1)
      sig.clear();
    else
      sig.resize(len);
  }
  EVP_MD_CTX_free(ctx);
  return sig;
}

EVP_PKEY* ReadKey(const std::string& aPem) {
  BIO* bio = BIO_new_mem_buf(aPem.data(), static_cast<int>(aPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key;
}

TEST_F(TokenStoreTest, FindsTheCertificateWithItsContainerAndProvider) {
  Certificate c = IssuerOnToken();
  ASSERT_FALSE(c.IsNull());
  EXPECT_EQ(c.Thumbprint(), Pki().Issuer.Thumbprint);
  EXPECT_TRUE(c.HasPrivateKey());
  PrivateKeyInfo info = c.PrivateKey();
  EXPECT_EQ(info.ProviderName, Token().Label);
  EXPECT_EQ(info.ContainerName.rfind("pkcs11:token=KELNFE%20TESTE;", 0), 0u) << info.ContainerName;
  EXPECT_NE(info.ContainerName.find(";id=%01;type=private"), std::string::npos) << info.ContainerName;
  Store s;
  s.Open(slSmartCard, "MY", omMaximumAllowed);
  EXPECT_THROW(s.Remove(c), Exception);  // the smart-card store is not changed from here
}

TEST_F(TokenStoreTest, PinStepTellsItsFailuresApart) {
  const PrivateKeyInfo info = IssuerOnToken().PrivateKey();
  const std::string label = Token().Label;
  struct Case {
    const char* Name;
    std::string Provider, Container, Pin;
    uint32_t Expected;
  } cases[] = {
      {"wrong PIN", label, info.ContainerName, "9999", 0x8010006B},
      {"empty PIN", label, info.ContainerName, "", 0x8009000A},
      {"PIN holding a NUL", label, info.ContainerName, std::string("12\0 34", 6), 0x8009000A},
      {"unknown id", label, "pkcs11:token=KELNFE%20TESTE;id=%77;type=private", "1234", 0x80090016},
      {"unknown token", "OUTRO", "pkcs11:token=OUTRO;id=%01;type=private", "1234", 0x80090016},
      {"provider is not the token", "OUTRO", info.ContainerName, "1234", 0x80090016},
      {"not a PKCS#11 URI", label, "0123456789ABCDEF", "1234", 0x80090016},
      {"correct PIN", label, info.ContainerName, Token().UserPin, 0},
      {"same PIN again", label, info.ContainerName, Token().UserPin, 0},
      {"wrong PIN after a login", label, info.ContainerName, "4321", 0x8010006B},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SetSignaturePin(c.Provider, c.Container, c.Pin), c.Expected) << c.Name;
}

// Before the PIN step the key is refused with a reason; after it, the token signs RSA-SHA1
// through EVP_DigestSign, the same signature the software copy of the key makes.
TEST_F(TokenStoreTest, TokenKeySignsAfterThePinStep) {
  const PrivateKeyInfo info = IssuerOnToken().PrivateKey();
  try {
    AcquireKey(1, info.ProviderName, info.ContainerName);
    ADD_FAILURE() << "a key of a token not logged in was handed out";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("exige o PIN"), std::string::npos) << e.Message();
  }
  ASSERT_EQ(SetSignaturePin(info.ProviderName, info.ContainerName, Token().UserPin), 0u);
  auto key = AcquireKey(1, info.ProviderName, info.ContainerName);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(AcquireKey(1, info.ProviderName, info.ContainerName), key);
  EXPECT_EQ(key->Owner().Thumbprint(), Pki().Issuer.Thumbprint);
  EXPECT_EQ(key->SigningHandle(), key->Handle());  // the card's one key, on every thread

  const std::string data = "<SignedInfo>NFe35111234567800019555001000000123</SignedInfo>";
  const std::string onToken = Sign(static_cast<EVP_PKEY*>(key->Handle()), data);
  ASSERT_EQ(onToken.size(), 256u);
  EVP_PKEY* soft = ReadKey(Pki().Issuer.KeyPem);
  EXPECT_EQ(onToken, Sign(soft, data));  // PKCS#1 v1.5 is deterministic
  // The other two ways a caller signs with it: a precomputed digest through EVP_PKEY_sign
  // (the XML-DSig engine), and RSA-PSS (TLS 1.3 client authentication); the software copy
  // of the key verifies both.
  for (bool pss : {false, true}) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, static_cast<EVP_PKEY*>(key->Handle()),
                                                   nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING), 1);
    if (pss) {
      ASSERT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_DIGEST), 1);
    }
    ASSERT_EQ(EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()), 1);
    unsigned char sig[512];
    size_t len = sizeof sig;
    EXPECT_EQ(EVP_PKEY_sign(ctx, sig, &len, digest, sizeof digest), 1) << (pss ? "PSS" : "PKCS#1");
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_CTX* vctx = EVP_PKEY_CTX_new(soft, nullptr);
    EVP_PKEY_verify_init(vctx);
    EVP_PKEY_CTX_set_rsa_padding(vctx, pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING);
    if (pss) EVP_PKEY_CTX_set_rsa_pss_saltlen(vctx, RSA_PSS_SALTLEN_DIGEST);
    EVP_PKEY_CTX_set_signature_md(vctx, EVP_sha256());
    EXPECT_EQ(EVP_PKEY_verify(vctx, sig, len, digest, sizeof digest), 1) << (pss ? "PSS" : "PKCS#1");
    EVP_PKEY_CTX_free(vctx);
  }
  EVP_PKEY_free(soft);

  // A key handed out keeps its module loaded: it still signs after the process state is
  // forgotten.
  ResetProcessState();
  EXPECT_EQ(Sign(static_cast<EVP_PKEY*>(key->Handle()), data), onToken);
  ASSERT_EQ(SetSignaturePin(info.ProviderName, info.ContainerName, Token().UserPin), 0u);

  // The store now sees the key object itself.
  Store s;
  s.Open(slSmartCard, "MY", omReadOnly);
  ASSERT_EQ(s.Count(), 1);
  EXPECT_TRUE(s.Item(1).HasPrivateKey());
}

// A process that ends with the token logged in and its key cached (no reset) exits cleanly:
// nothing of the store is torn down after OpenSSL's and the module's own exit handlers.
TEST_F(TokenStoreTest, ProcessExitsWithTheTokenStillLoggedIn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const PrivateKeyInfo info = IssuerOnToken().PrivateKey();
  EXPECT_EXIT(
      {
        if (SetSignaturePin(info.ProviderName, info.ContainerName, Token().UserPin) != 0)
          std::exit(2);
        for (int i = 0; i < 50; ++i) {
          auto key = AcquireKey(1, info.ProviderName, info.ContainerName);
          if (!key || Sign(static_cast<EVP_PKEY*>(key->Handle()), "x").size() != 256) std::exit(3);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TokenStoreTest, AModuleNamedButNotLoadableIsAnError) {
  const std::string module = getenv("KELNFE_PKCS11_MODULE");
  setenv("KELNFE_PKCS11_MODULE", "/nonexistent/libpkcs11.so", 1);
  ResetProcessState();
  Store s;
  try {
    s.Open(slSmartCard, "MY", omReadOnly);
    ADD_FAILURE() << "opened";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("/nonexistent/libpkcs11.so"), std::string::npos) << e.Message();
  }
  const PrivateKeyInfo any{"pkcs11:token=KELNFE%20TESTE;id=%01;type=private", "KELNFE TESTE"};
  EXPECT_EQ(SetSignaturePin(any.ProviderName, any.ContainerName, "1234"), 0x80090016u);
  setenv("KELNFE_PKCS11_MODULE", module.c_str(), 1);
  ResetProcessState();
  s.Open(slSmartCard, "MY", omReadOnly);
  EXPECT_EQ(s.Count(), 1);
}

}  // namespace
}  // namespace kel::certstore
