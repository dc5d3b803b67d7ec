// The software, memory and empty stores: lookup by subject, store order, keys and their
// files, PKCS#12 import and what a failed one leaves behind.
#include "platform/certstore/CertStore.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <set>
#include <thread>

#include "kelNFELib.hpp"
#include "platform/rtl/DateTime.h"
#include "support/TestPki.h"

namespace kel::certstore {
namespace {

using kel::test::Pki;
namespace fs = std::filesystem;

class CertStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessState(); }
  void TearDown() override { ResetProcessState(); }

  std::string MyFolder() const { return Env.CurrentUser() + "/MY"; }

  Store OpenUser(int aMode = omMaximumAllowed) {
    Store s;
    s.Open(slCurrentUser, "MY", aMode);
    return s;
  }

  std::set<std::string> FolderFiles() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(MyFolder(), ec)) names.insert(e.path().filename());
    return names;
  }

  kel::test::CertStoreEnvScope Env;
};

// The certificate of the last match by position, as the holder picks it.
Certificate LastBySubject(const Store& aStore, const std::string& aSubject) {
  Certificate found;
  for (int i = 1; i <= aStore.Count(); ++i)
    if (aStore.Item(i).SubjectName() == aSubject) found = aStore.Item(i);
  return found;
}

std::string PemBody(const std::string& aPem) {
  std::string body;
  std::istringstream in(aPem);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("-----", 0) != 0) body += line;
  return body;
}

std::string MessageOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

TEST(SubjectName, RendersMostSpecificFirstAndQuotesSpecialValues) {
  const std::string key = Pki().Issuer.KeyPem;
  struct Case {
    std::vector<std::pair<std::string, std::string>> Entries;
    std::string Expected;
  } cases[] = {
      {{{"C", "BR"}, {"O", "ICP-Brasil"}, {"CN", "EMPRESA:12345678000195"}},
       "CN=EMPRESA:12345678000195, O=ICP-Brasil, C=BR"},
      {{{"C", "BR"}, {"L", "São Paulo"}, {"CN", "JOÃO DA SILVA"}},
       "CN=JOÃO DA SILVA, L=São Paulo, C=BR"},
      {{{"O", "Silva, Souza & Cia"}, {"CN", "a+b"}}, "CN=\"a+b\", O=\"Silva, Souza & Cia\""},
      {{{"OU", "x=y"}, {"CN", "diz \"oi\""}}, "CN=\"diz \"\"oi\"\"\", OU=\"x=y\""},
      {{{"CN", "linha\nquebrada"}}, "CN=\"linha\nquebrada\""},
  };
  Store store;
  for (const auto& c : cases) {
    kel::test::CertStoreEnvScope env;
    store.Open(slCurrentUser, "MY", omMaximumAllowed);
    Certificate cert = store.AddPem(kel::test::IssueCertificate(c.Entries, -1, 30, key).CertPem);
    EXPECT_EQ(cert.SubjectName(), c.Expected);
  }
  // A store of its own again: outside the loop's scopes the user's real store would open.
  kel::test::CertStoreEnvScope env;
  store.Open(slCurrentUser, "MY", omMaximumAllowed);
  EXPECT_EQ(store.AddPem(Pki().Issuer.CertPem).SubjectName(), Pki().Issuer.Subject);
  EXPECT_EQ(store.Item(1).CommonName(), "EMPRESA TESTE LTDA:12345678000195");
  EXPECT_EQ(store.Item(1).IssuerName(), Pki().Root.Subject);
}

TEST_F(CertStoreTest, FindsBySubjectWithKeyInfoExpiryAndExport) {
  {
    Store s = OpenUser();
    s.AddPem(Pki().Issuer.CertPem, Pki().Issuer.KeyPem);
    s.AddPem(Pki().NoKey.CertPem);
    s.AddPem(Pki().Expired.CertPem, Pki().Expired.KeyPem);
  }
  Store s = OpenUser(omReadOnly);
  ASSERT_EQ(s.Count(), 3);
  Certificate issuer = LastBySubject(s, Pki().Issuer.Subject);
  ASSERT_FALSE(issuer.IsNull());
  EXPECT_EQ(issuer.Thumbprint(), Pki().Issuer.Thumbprint);
  EXPECT_TRUE(issuer.HasPrivateKey());
  EXPECT_EQ(issuer.PrivateKey().ContainerName, Pki().Issuer.Thumbprint);
  EXPECT_EQ(issuer.PrivateKey().ProviderName, kSoftwareProvider);
  EXPECT_EQ(issuer.Export(), PemBody(Pki().Issuer.CertPem));
  EXPECT_NE(issuer.Handle(), nullptr);

  struct stat st {};
  ASSERT_EQ(stat((MyFolder() + "/" + Pki().Issuer.Thumbprint + ".key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const rtl::TDateTime now = rtl::Now();
  EXPECT_GT(issuer.ValidTo(), now + 364);
  EXPECT_LT(issuer.ValidTo(), now + 366);
  EXPECT_LT(issuer.ValidFrom(), now);
  Certificate expired = LastBySubject(s, Pki().Expired.Subject);
  EXPECT_LT(expired.ValidTo(), now);
  EXPECT_GT(expired.ValidTo(), now - 2);

  Certificate noKey = LastBySubject(s, Pki().NoKey.Subject);
  EXPECT_FALSE(noKey.HasPrivateKey());
  EXPECT_EQ(MessageOf([&] { noKey.PrivateKey(); }),
            "Private key not found for certificate " + Pki().NoKey.Subject);
  // A copy of a certificate outlives its store.
  Certificate kept = s.Item(1);
  s = Store();
  EXPECT_FALSE(kept.SubjectName().empty());
}

// Store order is the order in which the certificates came into the store, not their names:
// the later of two with the same subject is last either way round.
TEST_F(CertStoreTest, LaterOfTwoWithTheSameSubjectIsLast) {
  const kel::test::PkiCert* orders[][2] = {{&Pki().TwinFirst, &Pki().TwinSecond},
                                           {&Pki().TwinSecond, &Pki().TwinFirst}};
  for (auto& order : orders) {
    kel::test::CertStoreEnvScope env;
    Store s;
    s.Open(slCurrentUser, "MY", omMaximumAllowed);
    s.AddPem(order[0]->CertPem, order[0]->KeyPem);
    s.AddPem(Pki().Issuer.CertPem);
    s.AddPem(order[1]->CertPem, order[1]->KeyPem);
    Store reread;
    reread.Open(slCurrentUser, "MY", omReadOnly);
    ASSERT_EQ(reread.Count(), 3);
    EXPECT_EQ(LastBySubject(reread, Pki().TwinFirst.Subject).Thumbprint(), order[1]->Thumbprint);
  }
}

TEST_F(CertStoreTest, LocationsAndNames) {
  Store s;
  for (int bad : {-1, 5, 99})
    EXPECT_EQ(MessageOf([&] { s.Open(bad, "MY", omMaximumAllowed); }),
              "Local de repositório de certificados desconhecido: " + std::to_string(bad));
  EXPECT_FALSE(s.IsOpen());
  for (const char* name : {"", ".", "..", "../MY", "a/b"})
    EXPECT_NE(MessageOf([&] { s.Open(slCurrentUser, name, omMaximumAllowed); }), "(no exception)")
        << name;

  // A folder that does not exist opens empty and is not made by opening.
  s.Open(slLocalMachine, "MY", omMaximumAllowed);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_FALSE(fs::exists(Env.LocalMachine()));
  // A store path that is not a folder cannot be opened.
  fs::create_directories(Env.CurrentUser());
  std::ofstream(MyFolder()) << "not a folder";
  EXPECT_NE(MessageOf([&] { s.Open(slCurrentUser, "MY", omMaximumAllowed); }), "(no exception)");

  // Active Directory opens empty and takes nothing; a read-only store takes nothing.
  s.Open(slActiveDirectory, "MY", omMaximumAllowed);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_NE(MessageOf([&] { s.AddPem(Pki().Issuer.CertPem); }), "(no exception)");
  s.Open(slLocalMachine, "MY", omReadOnly);
  EXPECT_NE(MessageOf([&] { s.AddPem(Pki().Issuer.CertPem); }), "(no exception)");
  EXPECT_FALSE(fs::exists(Env.LocalMachine()));
  EXPECT_NE(MessageOf([&] { s.Item(1); }), "(no exception)");
}

TEST_F(CertStoreTest, ImportsModernAndLegacyPkcs12WithoutChain) {
  for (const std::string* pfx : {&Pki().PfxModern, &Pki().PfxLegacy}) {
    kel::test::CertStoreEnvScope env;
    ResetProcessState();
    Store s;
    s.Open(slCurrentUser, "MY", omMaximumAllowed);
    Certificate c = s.ImportPfx(*pfx, Pki().PfxPassword);
    EXPECT_EQ(c.Thumbprint(), Pki().Issuer.Thumbprint);
    EXPECT_EQ(c.SubjectName(), Pki().Issuer.Subject);
    EXPECT_EQ(s.Count(), 1);  // the CA certificate of the file is not imported
    auto key = AcquireKey(1, kSoftwareProvider, c.Thumbprint());
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->Owner().Thumbprint(), c.Thumbprint());
  }
}

TEST_F(CertStoreTest, RefusedPkcs12LeavesTheStoreUnchanged) {
  Store s = OpenUser();
  s.AddPem(Pki().NoKey.CertPem);
  const std::set<std::string> before = FolderFiles();
  struct Case {
    const std::string* Bytes;
    std::string Password;
    std::string Message;  // expected prefix
  } cases[] = {
      {&Pki().PfxModern, "errada", "Senha do arquivo PKCS#12 incorreta."},
      {&Pki().PfxLegacy, "", "Senha do arquivo PKCS#12 incorreta."},
      {&Pki().PfxCorrupt, Pki().PfxPassword, "Arquivo PKCS#12 inválido: "},
      {&Pki().Issuer.CertPem, Pki().PfxPassword, "Arquivo PKCS#12 inválido: "},
  };
  for (const auto& c : cases) {
    std::string message = MessageOf([&] { s.ImportPfx(*c.Bytes, c.Password); });
    EXPECT_EQ(message.substr(0, c.Message.size()), c.Message) << message;
    EXPECT_EQ(FolderFiles(), before);
    EXPECT_EQ(s.Count(), 1);
  }
}

// The certificate cannot take its place (a folder sits where its file goes): the key written
// just before is taken back and no temporary file stays.
TEST_F(CertStoreTest, ImportFailingAtTheLastStepLeavesNoKeyBehind) {
  Store s = OpenUser();
  fs::create_directories(MyFolder() + "/" + Pki().Issuer.Thumbprint + ".pem");
  const std::set<std::string> before = FolderFiles();
  EXPECT_NE(MessageOf([&] { s.ImportPfx(Pki().PfxModern, Pki().PfxPassword); }), "(no exception)");
  EXPECT_EQ(FolderFiles(), before);
  EXPECT_EQ(AcquireKey(1, kSoftwareProvider, Pki().Issuer.Thumbprint), nullptr);
}

TEST_F(CertStoreTest, KeyFilesReadableByOthersOrForeignAreRefused) {
  Store s = OpenUser();
  s.AddPem(Pki().Issuer.CertPem, Pki().Issuer.KeyPem);
  const std::string keyFile = MyFolder() + "/" + Pki().Issuer.Thumbprint + ".key";
  struct Case {
    const char* Name;
    mode_t Mode;
    uid_t Owner;  // 0: keep
    std::string Expected;
  } cases[] = {
      {"readable by others", 0644, 0, "pode ser acessado por outros usuários (modo 0644)"},
      {"group-readable", 0640, 0, "(modo 0640)"},
      {"owned by another uid", 0600, 54321, "pertence a outro usuário (uid 54321)"},
  };
  for (const auto& c : cases) {
    if (c.Owner && geteuid() != 0) continue;  // only root can give a file away
    ResetProcessState();
    ASSERT_EQ(chmod(keyFile.c_str(), c.Mode), 0);
    if (c.Owner) {
      ASSERT_EQ(chown(keyFile.c_str(), c.Owner, static_cast<gid_t>(-1)), 0);
    }
    std::string message = MessageOf([&] { AcquireKey(1, kSoftwareProvider, Pki().Issuer.Thumbprint); });
    EXPECT_NE(message.find(keyFile), std::string::npos) << c.Name << ": " << message;
    EXPECT_NE(message.find(c.Expected), std::string::npos) << c.Name << ": " << message;
    ASSERT_EQ(chown(keyFile.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
  }
  // Root reads any file: an unreadable key can be shown only to another user.
  if (geteuid() != 0) {
    ResetProcessState();
    ASSERT_EQ(chmod(keyFile.c_str(), 0000), 0);
    std::string message = MessageOf([&] { AcquireKey(1, kSoftwareProvider, Pki().Issuer.Thumbprint); });
    EXPECT_NE(message.find("não pode ser lido"), std::string::npos) << message;
  }
  ASSERT_EQ(chmod(keyFile.c_str(), 0600), 0);
  ResetProcessState();
  EXPECT_NE(AcquireKey(1, kSoftwareProvider, Pki().Issuer.Thumbprint), nullptr);
}

TEST_F(CertStoreTest, AcquireKeyResolvesCachesAndForgetsRemovedKeys) {
  Store machine;
  machine.Open(slLocalMachine, "MY", omMaximumAllowed);
  machine.AddPem(Pki().Client.CertPem, Pki().Client.KeyPem);
  Store user = OpenUser();
  user.AddPem(Pki().Issuer.CertPem, Pki().Issuer.KeyPem);

  auto key = AcquireKey(1, kSoftwareProvider, Pki().Issuer.Thumbprint);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Container(), Pki().Issuer.Thumbprint);
  EXPECT_EQ(key->Owner().SubjectName(), Pki().Issuer.Subject);
  std::string lower = Pki().Issuer.Thumbprint;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(AcquireKey(1, kSoftwareProvider, lower), key);  // cached, any case
  EXPECT_NE(AcquireKey(1, kSoftwareProvider, Pki().Client.Thumbprint), nullptr);

  // Unknown to every provider: null, no exception.
  EXPECT_EQ(AcquireKey(1, kSoftwareProvider, Pki().NoKey.Thumbprint), nullptr);
  EXPECT_EQ(AcquireKey(1, kSoftwareProvider, "../../etc/passwd"), nullptr);
  EXPECT_EQ(AcquireKey(1, "Microsoft Enhanced Cryptographic Provider v1.0", "x"), nullptr);
  EXPECT_EQ(AcquireKey(24, kSoftwareProvider, Pki().Issuer.Thumbprint), nullptr);
  EXPECT_EQ(SetSignaturePin(kSoftwareProvider, Pki().Issuer.Thumbprint, "1234"), 0x80090016u);

  user.Remove(user.Item(1));
  EXPECT_EQ(user.Count(), 0);
  EXPECT_TRUE(FolderFiles().empty());
  EXPECT_EQ(AcquireKey(1, kSoftwareProvider, Pki().Issuer.Thumbprint), nullptr);
  // The key handed out before stays usable.
  EXPECT_NE(key->Handle(), nullptr);
}

// PKCS#1 v1.5 over SHA-1, as the signer makes it: the same key gives the same bytes.
std::string SignedBy(void* aKey, const std::string& aData) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  const auto* bytes = reinterpret_cast<const unsigned char*>(aData.data());
  std::string value(512, '\0');
  size_t size = value.size();
  if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, static_cast<EVP_PKEY*>(aKey)) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(value.data()), &size, bytes,
                     aData.size()) != 1)
    return "(no signature)";
  value.resize(size);
  return value;
}

// The same by a thread's signing context: the digest made here, the context signs it.
std::string SignedByContext(void* aContext, const EVP_MD* aDigest, const std::string& aData) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned digestSize = 0;
  std::string value(512, '\0');
  size_t size = value.size();
  auto* ctx = static_cast<EVP_PKEY_CTX*>(aContext);
  if (!ctx || EVP_Digest(aData.data(), aData.size(), digest, &digestSize, aDigest, nullptr) != 1 ||
      EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(value.data()), &size, digest, digestSize) != 1)
    return "(no signature)";
  value.resize(size);
  return value;
}

// A key held in memory (a software store's file, the memory store) signs on each thread with
// a copy of its own, kept for that thread; the copies are the same key.
// Its signing context is the copy's, kept for the thread and made again for another digest;
// it signs the bytes EVP_DigestSign gives, again and again.
TEST_F(CertStoreTest, InMemoryKeysSignWithACopyPerThread) {
  Store user = OpenUser();
  user.AddPem(Pki().Issuer.CertPem, Pki().Issuer.KeyPem);
  Store memory;
  memory.Open(slMemory, "MY", omMaximumAllowed);
  memory.AddPem(Pki().Client.CertPem, Pki().Client.KeyPem);
  for (const std::string& thumbprint : {Pki().Issuer.Thumbprint, Pki().Client.Thumbprint}) {
    SCOPED_TRACE(thumbprint);
    auto key = AcquireKey(1, kSoftwareProvider, thumbprint);
    ASSERT_NE(key, nullptr);
    void* const mine = key->SigningHandle();
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine, key->Handle());
    EXPECT_EQ(key->SigningHandle(), mine);  // kept for the thread
    EXPECT_EQ(EVP_PKEY_eq(static_cast<EVP_PKEY*>(mine), static_cast<EVP_PKEY*>(key->Handle())), 1);
    const std::string data = "<SignedInfo>NFe35111234567800019555001000000123</SignedInfo>";
    const std::string expected = SignedBy(key->Handle(), data);
    ASSERT_EQ(expected.size(), 256u);
    EXPECT_EQ(SignedBy(mine, data), expected);
    void* const context = key->SigningContext(EVP_sha1());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(key->SigningContext(EVP_sha1()), context);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SignedByContext(context, EVP_sha1(), data), expected);
    void* const sha256 = key->SigningContext(EVP_sha256());
    ASSERT_NE(sha256, nullptr);
    EXPECT_EQ(SignedByContext(sha256, EVP_sha256(), data).size(), 256u);
    EXPECT_EQ(SignedByContext(key->SigningContext(EVP_sha1()), EVP_sha1(), data), expected);
    EXPECT_EQ(key->SigningHandle(), mine);
    void* theirs = nullptr;
    std::string theirSignature;
    std::thread other([&] {
      theirs = key->SigningHandle();
      theirSignature = SignedBy(theirs, data);
    });
    other.join();
    EXPECT_NE(theirs, mine);
    EXPECT_NE(theirs, key->Handle());
    EXPECT_EQ(theirSignature, expected);
  }
  // A key made without a copy per thread (as a token's is) signs with its one handle.
  auto issuer = AcquireKey(1, kSoftwareProvider, Pki().Issuer.Thumbprint);
  const PrivateKey shared(std::shared_ptr<void>(issuer, issuer->Handle()), "shared", Certificate());
  EXPECT_EQ(shared.SigningHandle(), issuer->Handle());
  EXPECT_EQ(shared.SigningContext(EVP_sha1()), nullptr);
}

TEST_F(CertStoreTest, MemoryStoreIsProcessWideAndStartsEmpty) {
  Store a;
  a.Open(slMemory, "MY", omMaximumAllowed);
  EXPECT_EQ(a.Count(), 0);
  a.ImportPfx(Pki().PfxLegacy, Pki().PfxPassword);
  a.AddPem(Pki().NoKey.CertPem);
  Store b;
  b.Open(slMemory, "MY", omReadOnly);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(b.Item(1).Thumbprint(), Pki().Issuer.Thumbprint);
  EXPECT_FALSE(b.Item(2).HasPrivateKey());
  auto key = AcquireKey(1, kSoftwareProvider, Pki().Issuer.Thumbprint);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Owner().Thumbprint(), Pki().Issuer.Thumbprint);
  EXPECT_FALSE(fs::exists(Env.CurrentUser()));  // nothing written to disk
  a.Remove(b.Item(1));
  EXPECT_EQ(a.Count(), 1);
  b.Refresh();
  EXPECT_EQ(b.Count(), 1);
}

// Listing and lookup read certificate files only: key files that hold no key at all do not
// disturb them (HasPrivateKey is the key file being there).
TEST_F(CertStoreTest, LookupAmongManyDoesNotReadKeyFiles) {
  Store s = OpenUser();
  const std::string key = Pki().Client.KeyPem;
  for (int i = 0; i < 40; ++i) {
    auto c = kel::test::IssueCertificate({{"C", "BR"}, {"CN", "EMPRESA " + std::to_string(i)}}, -1,
                                         30, key);
    Certificate added = s.AddPem(c.CertPem);
    const std::string keyFile = MyFolder() + "/" + added.Thumbprint() + ".key";
    std::ofstream(keyFile) << "not a key";
    chmod(keyFile.c_str(), 0600);
  }
  s.AddPem(Pki().Issuer.CertPem, Pki().Issuer.KeyPem);
  Store reread = OpenUser(omReadOnly);
  ASSERT_EQ(reread.Count(), 41);
  EXPECT_TRUE(reread.Item(7).HasPrivateKey());
  EXPECT_EQ(LastBySubject(reread, Pki().Issuer.Subject).Thumbprint(), Pki().Issuer.Thumbprint);
  // The bad key shows when it is used.
  EXPECT_NE(MessageOf([&] { AcquireKey(1, kSoftwareProvider, reread.Item(7).Thumbprint()); })
                .find("não contém uma chave válida"),
            std::string::npos);
}

// Listings reuse what they parsed while a file is unchanged; a file rewritten in place, or
// one that stops holding a certificate, is read again.
TEST_F(CertStoreTest, ACertificateFileChangedInPlaceIsReadAgain) {
  Store s = OpenUser();
  const std::string file = MyFolder() + "/" + s.AddPem(Pki().Issuer.CertPem).Thumbprint() + ".pem";
  s.Refresh();
  ASSERT_EQ(s.Item(1).SubjectName(), Pki().Issuer.Subject);
  std::ofstream(file, std::ios::trunc) << Pki().NoKey.CertPem;
  s.Refresh();
  ASSERT_EQ(s.Count(), 1);
  EXPECT_EQ(s.Item(1).SubjectName(), Pki().NoKey.Subject);
  std::ofstream(file, std::ios::trunc) << "-----BEGIN CERTIFICATE-----\nbroken\n";
  s.Refresh();
  EXPECT_EQ(s.Count(), 0);
}

}  // namespace
}  // namespace kel::certstore
