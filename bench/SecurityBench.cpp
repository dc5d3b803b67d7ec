// Signing and verifying NF-e as the component does (AssinarXml and the signature check, one
// document at a time), each timed in the same iterations as the bare RSA-2048 SHA-1
// operations with the same key, so a loaded machine moves both alike.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"
#include "platform/certstore/CertStore.h"
#include "platform/rtl/Format.h"
#include "security/kelXMLExtension.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

namespace {

constexpr int kNotes = 50;
constexpr std::string_view kNs = "xmlns:na='http://www.w3.org/2000/09/xmldsig#'";
using Clock = std::chrono::steady_clock;

// An NF-e of about 5.5 KB with its signature template.
std::string Invoice() {
  std::string xml = kel::ReadTextFile(KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml");
  const std::size_t start = xml.find("<Signature");
  const std::size_t end = xml.find("</Signature>") + 12;
  const std::string templ =
      kel::ReadTextFile(KELNFE_SOURCE_DIR "/resources/Templates/signature_info.xml");
  xml = xml.substr(0, start) +
        kel::Format(templ, {"#NFe35110412345678000195550010000000011123456786"}) +
        xml.substr(end);
  const std::string infCpl = "<infAdic><infCpl>" + std::string(1200, 'X') + "</infCpl></infAdic>";
  xml.insert(xml.find("</infNFe>"), infCpl);
  return xml;
}

struct Setup {
  std::unique_ptr<kel::test::CertStoreEnvScope> Stores;
  std::unique_ptr<kel::TkelXMLExtension> Signer;
  std::shared_ptr<const kel::certstore::PrivateKey> Key;
  std::string Xml;
  std::vector<std::string> Signed;
  std::string SignedInfo;

  Setup() {
    Stores = std::make_unique<kel::test::CertStoreEnvScope>();
    const auto& pki = kel::test::Pki();
    kel::certstore::Store store;
    store.Open(2, "MY", kel::certstore::omReadWrite);
    store.AddPem(pki.Issuer.CertPem, pki.Issuer.KeyPem);
    Signer = std::make_unique<kel::TkelXMLExtension>();
    Signer->GetNomeCertificado().SetText(pki.Issuer.Subject);
    Signer->VerificarCertificado();
    Key = kel::certstore::AcquireKey(1, Signer->ProviderName(), Signer->HashCertificado());
    Xml = Invoice();
    for (int i = 0; i < kNotes; ++i) {
      std::string s = Xml;
      Signer->AssinarXml(s);
      Signed.push_back(std::move(s));
    }
    const std::string& first = Signed.front();
    const std::size_t from = first.find("<SignedInfo>");
    SignedInfo = first.substr(from, first.find("</SignedInfo>") + 13 - from);
  }
};

Setup& Get() {
  static Setup s;
  return s;
}

void BareSign(const Setup& s) {
  std::vector<unsigned char> sig(256);
  std::size_t size = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, static_cast<EVP_PKEY*>(s.Key->Handle()));
  EVP_DigestSign(ctx, sig.data(), &size, reinterpret_cast<const unsigned char*>(s.SignedInfo.data()),
                 s.SignedInfo.size());
  EVP_MD_CTX_free(ctx);
  benchmark::DoNotOptimize(sig.data());
}

// 50 signatures through AssinarXml and 50 bare ones per iteration, in alternating order.
void BM_AssinarXml50VsBareRsa(benchmark::State& state) {
  Setup& s = Get();
  double engine = 0, bare = 0;
  bool engineFirst = true;
  for (auto _ : state) {
    auto sign = [&] {
      const auto t = Clock::now();
      for (int i = 0; i < kNotes; ++i) {
        std::string xml = s.Xml;
        s.Signer->AssinarXml(xml);
        benchmark::DoNotOptimize(xml);
      }
      engine += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    auto rsa = [&] {
      const auto t = Clock::now();
      for (int i = 0; i < kNotes; ++i) BareSign(s);
      bare += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    if (engineFirst) {
      sign();
      rsa();
    } else {
      rsa();
      sign();
    }
    engineFirst = !engineFirst;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["assinar_ms"] = engine / n;
  state.counters["bare_ms"] = bare / n;
  state.counters["ratio"] = engine / bare;
}
BENCHMARK(BM_AssinarXml50VsBareRsa)->Unit(benchmark::kMillisecond)->MinTime(2);

// The signature check of the codes module over the 50 signed invoices (each parsed, its
// Signature found and verified with the key it carries).
void BM_VerificarAssinatura50(benchmark::State& state) {
  Setup& s = Get();
  for (auto _ : state)
    for (const auto& xml : s.Signed) kel::VerificarAssinaturaXml(xml, kNs);
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_VerificarAssinatura50)->Unit(benchmark::kMillisecond);

}  // namespace
