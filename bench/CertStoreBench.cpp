// The certificate store: lookup by subject in a store of 200 certificates (key files are not
// read), and the cost of resolving a cached key next to a bare RSA-2048 SHA-1 signature.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/certstore/CertStore.h"
#include "support/TestPki.h"

namespace {

namespace cs = kel::certstore;
using kel::test::Pki;

// 200 certificates with their keys in the current user's store, the issuer's last.
struct Populated {
  kel::test::CertStoreEnvScope Env;
  Populated() {
    cs::Store s;
    s.Open(cs::slCurrentUser, "MY", cs::omMaximumAllowed);
    for (int i = 0; i < 199; ++i) {
      auto c = kel::test::IssueCertificate(
          {{"C", "BR"}, {"O", "ICP-Brasil"}, {"CN", "EMPRESA " + std::to_string(i) + ":00000000000191"}},
          -1, 365, Pki().Client.KeyPem);
      s.AddPem(c.CertPem, Pki().Client.KeyPem);
    }
    s.AddPem(Pki().Issuer.CertPem, Pki().Issuer.KeyPem);
  }
};

const Populated& Store200() {
  static Populated p;
  return p;
}

void BM_LookupBySubjectIn200(benchmark::State& state) {
  Store200();
  const std::string subject = Pki().Issuer.Subject;
  for (auto _ : state) {
    cs::Store s;
    s.Open(cs::slCurrentUser, "MY", cs::omMaximumAllowed);
    cs::Certificate found;
    for (int i = 1; i <= s.Count(); ++i)
      if (s.Item(i).SubjectName() == subject) found = s.Item(i);
    auto info = found.PrivateKey();
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_LookupBySubjectIn200)->Unit(benchmark::kMillisecond);

// The first lookup after the files changed: every certificate file is parsed again (the
// files are touched outside the timing).
void BM_LookupBySubjectIn200Cold(benchmark::State& state) {
  const std::string folder = Store200().Env.CurrentUser() + "/MY/";
  const std::string subject = Pki().Issuer.Subject;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& e : std::filesystem::directory_iterator(folder))
      utimensat(AT_FDCWD, e.path().c_str(), nullptr, 0);
    state.ResumeTiming();
    cs::Store s;
    s.Open(cs::slCurrentUser, "MY", cs::omMaximumAllowed);
    cs::Certificate found;
    for (int i = 1; i <= s.Count(); ++i)
      if (s.Item(i).SubjectName() == subject) found = s.Item(i);
    benchmark::DoNotOptimize(found.PrivateKey());
  }
}
BENCHMARK(BM_LookupBySubjectIn200Cold)->Unit(benchmark::kMillisecond);

std::string SignedInfo() {
  std::string s = "<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">";
  while (s.size() < 600) s += "<Reference URI=\"#NFe35111234567800019555001000000123\"/>";
  return s + "</SignedInfo>";
}

size_t Sign(EVP_PKEY* aKey, const std::string& aData) {
  unsigned char sig[512];
  size_t len = sizeof sig;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, aKey);
  EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(aData.data()), aData.size());
  EVP_MD_CTX_free(ctx);
  return len;
}

void BM_BareRsaSha1Sign(benchmark::State& state) {
  Store200();
  auto key = cs::AcquireKey(1, cs::kSoftwareProvider, Pki().Issuer.Thumbprint);
  const std::string data = SignedInfo();
  for (auto _ : state) benchmark::DoNotOptimize(Sign(static_cast<EVP_PKEY*>(key->Handle()), data));
}
BENCHMARK(BM_BareRsaSha1Sign)->Unit(benchmark::kMicrosecond);

// What each signature pays the store: the key resolved again from (provider, container).
void BM_AcquireKeyThenSign(benchmark::State& state) {
  Store200();
  const std::string data = SignedInfo();
  for (auto _ : state) {
    auto key = cs::AcquireKey(1, cs::kSoftwareProvider, Pki().Issuer.Thumbprint);
    benchmark::DoNotOptimize(Sign(static_cast<EVP_PKEY*>(key->Handle()), data));
  }
}
BENCHMARK(BM_AcquireKeyThenSign)->Unit(benchmark::kMicrosecond);

void BM_AcquireKeyCached(benchmark::State& state) {
  Store200();
  for (auto _ : state)
    benchmark::DoNotOptimize(cs::AcquireKey(1, cs::kSoftwareProvider, Pki().Issuer.Thumbprint));
}
BENCHMARK(BM_AcquireKeyCached);

// The same signature made on the softhsm2 token through libp11.
void BM_TokenAcquireKeyThenSign(benchmark::State& state) {
  const auto& token = kel::test::Token();
  cs::Store s;
  s.Open(cs::slSmartCard, "MY", cs::omReadOnly);
  const cs::PrivateKeyInfo info = s.Item(1).PrivateKey();
  cs::SetSignaturePin(info.ProviderName, info.ContainerName, token.UserPin);
  const std::string data = SignedInfo();
  for (auto _ : state) {
    auto key = cs::AcquireKey(1, info.ProviderName, info.ContainerName);
    benchmark::DoNotOptimize(Sign(static_cast<EVP_PKEY*>(key->Handle()), data));
  }
}
BENCHMARK(BM_TokenAcquireKeyThenSign)->Unit(benchmark::kMicrosecond);

}  // namespace
