// Signing and verifying NF-e as the component does (AssinarXml and the signature
// verification, one document at a time); SignatureBench.cpp has the bare RSA-2048 SHA-1
// operations to hold them against.
#include <benchmark/benchmark.h>

#include <cstdlib>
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

// An NF-e of about 5 KB with its signature template.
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
  kel::test::TempDir Dir;
  std::unique_ptr<kel::test::CertStoreEnvScope> Stores;
  std::unique_ptr<kel::TkelXMLExtension> Signer;
  std::string Xml;
  std::vector<std::string> Signed;

  Setup() {
    Stores = std::make_unique<kel::test::CertStoreEnvScope>();
    const auto& pki = kel::test::Pki();
    kel::certstore::Store store;
    store.Open(2, "MY", kel::certstore::omReadWrite);
    store.AddPem(pki.Issuer.CertPem, pki.Issuer.KeyPem);
    Signer = std::make_unique<kel::TkelXMLExtension>();
    Signer->GetNomeCertificado().SetText(pki.Issuer.Subject);
    Signer->VerificarCertificado();
    Xml = Invoice();
    for (int i = 0; i < kNotes; ++i) {
      std::string s = Xml;
      Signer->AssinarXml(s);
      Signed.push_back(std::move(s));
    }
  }
};

Setup& Get() {
  static Setup s;
  return s;
}

void BM_AssinarXml50(benchmark::State& state) {
  Setup& s = Get();
  for (auto _ : state) {
    for (int i = 0; i < kNotes; ++i) {
      std::string xml = s.Xml;
      s.Signer->AssinarXml(xml);
      benchmark::DoNotOptimize(xml);
    }
  }
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_AssinarXml50)->Unit(benchmark::kMillisecond);


void BM_VerificarAssinatura50(benchmark::State& state) {
  Setup& s = Get();
  for (auto _ : state)
    for (const auto& xml : s.Signed) kel::VerificarAssinaturaXml(xml, kNs);
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_VerificarAssinatura50)->Unit(benchmark::kMillisecond);



}  // namespace
