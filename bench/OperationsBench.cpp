// The component's signing and sending: AssinarNota of 50 invoices next to the floor of the same
// work (for each invoice: parse, canonicalise and digest it, and one bare RSA-2048 SHA-1
// signature of a SignedInfo) measured in the same iterations; EnviarNF of the signed 50-invoice
// lot against the local test authority, split into its checks and schema validation, its logs
// and markers, and the interface's call (envelope, TLS, server); both again for a lot of 50
// three-item notes of layout 4.00 (IBS and CBS on the items) under manual 7.0.
#ifdef KELNFE_TEST_AUTHORITY
#include <benchmark/benchmark.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "component/OperationsNotes.h"
#include "component/kelNFe.h"
#include "foundation/kelUtils.h"
#include "platform/certstore/CertStore.h"
#include "support/TempDir.h"
#include "support/TestAuthority.h"
#include "support/TestPki.h"
#include "TxtLot.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kNotas = 50;

double Seconds(Clock::time_point aFrom) {
  return std::chrono::duration<double>(Clock::now() - aFrom).count();
}

// A program directory with the issuer's certificate in a fresh store, a servers file at the
// test authority and a configuration that validates against the installation's schemas.
// The built program directory, read before a setup's program directory stands in for it.
const std::string& InstallationDir() {
  static const std::string dir = kel::GetProgramDir();
  return dir;
}

struct Setup {
  bool Layout400;
  std::string Installation = InstallationDir();
  kel::test::TempDir Root;
  kel::test::CertStoreEnvScope Stores;
  kel::test::TrustTestRootScope Trust;
  kel::test::TestAuthority Authority;
  std::unique_ptr<kel::test::ProgramDirScope> Program;
  kel::TkelNFe Nfe;
  std::string Notas;   // the 50 infNFe elements
  std::string Lote;    // the same signed
  EVP_PKEY* Key = nullptr;

  explicit Setup(bool aLayout400) : Layout400(aLayout400) {
    kel::certstore::Store store;
    store.Open(2, "MY", kel::certstore::omReadWrite);
    store.AddPem(kel::test::Pki().Issuer.CertPem, kel::test::Pki().Issuer.KeyPem);
    std::filesystem::create_directories(Root.File("prog"));
    Program = std::make_unique<kel::test::ProgramDirScope>(Root.File("prog/"));
    std::string servers = "[SP]\r\n";
    for (const char* k : {"NfeStatusServico2", "NfeRecepcao2", "NFeStatusServico4", "NFeAutorizacao4"})
      servers += std::string(k) + "=" + Authority.Url(std::string("/ws/") + k + ".asmx") + "\r\n";
    Root.Write("prog/nfeServidoresHom.ini", servers);
    Root.Write("prog/nfeConfig.ini",
               "[NFE]\r\nNomeCertificado=" + kel::test::Pki().Issuer.Subject +
                   "\r\nCNPJ=12345678000195\r\nUF=SP\r\nVersaoManual=" +
                   (aLayout400 ? "7.0" : "4.0") + "\r\nValidarEsquema=1\r\n"
                   "DiretorioTemplates=" + Installation + "Templates/\r\nDiretorioEsquemas=" +
                   Installation + "Esquemas/\r\nDiretorioLog=" + Root.File("logs/") +
                   "\r\nDiretorioXmlDestinatario=" + Root.File("dest/") + "\r\n");
    Nfe.LoadConfig(Root.File("prog/nfeConfig.ini"));
    if (aLayout400)
      Notas = Nfe.ConverterLoteParaXml(Lot400(), kel::TLayoutConvKind::lkTXTRec,
                                       kel::TVersaoEsquema::pl_010);
    else
      for (int i = 1; i <= kNotas; ++i) Notas += kel::test::OperationsInfNFe(i);
    Lote = Nfe.AssinarNota(Notas);
    const std::string& pem = kel::test::Pki().Issuer.KeyPem;
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
  }
  ~Setup() { EVP_PKEY_free(Key); }

  // The bench's 4.00 notes issued by the test certificate's CNPJ, each with the key and check
  // digit of its fields, as the authority requires.
  std::string Lot400() {
    std::string lot = "NOTAFISCAL|" + std::to_string(kNotas) + "|\n";
    for (int n = 1; n <= kNotas; ++n) {
      std::string note = kel::bench::TxtNote400(n);
      const std::string key = Nfe.CalculaChaveNFe("2026-07-01", "35", "12345678000195", "55", "1",
                                                  std::to_string(n + 1), "00001234", "1");
      auto replace = [&note](const std::string& aFrom, const std::string& aTo) {
        note.replace(note.find(aFrom), aFrom.size(), aTo);
      };
      replace("A|4.00|||", "A|4.00|NFe" + key + "||");
      replace("C02|11222333000181|", "C02|12345678000195|");
      replace("|3550308|1|1|0|2|", "|3550308|1|1|" + key.substr(43) + "|2|");
      // Three of its ten items: fifty notes of ten stand over the 500 KB a lot may have.
      note.erase(note.find("H|4||"), note.find("W|\n") - note.find("H|4||"));
      lot += note;
    }
    return lot;
  }
};

Setup& Data(bool aLayout400 = false) {
  if (aLayout400) {
    static Setup s400(true);
    return s400;
  }
  static Setup s(false);
  return s;
}

// The floor of signing one invoice: parse, C14N, SHA-1, and RSA over a SignedInfo's bytes.
void BareSignature(const std::string& aNota, const std::string& aSignedInfo) {
  xmlDocPtr doc = xmlReadMemory(aNota.data(), static_cast<int>(aNota.size()), nullptr, nullptr,
                                XML_PARSE_NONET);
  xmlChar* c14n = nullptr;
  const int n = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &c14n);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdSize = 0;
  EVP_Digest(c14n, static_cast<size_t>(n), md, &mdSize, EVP_sha1(), nullptr);
  xmlFree(c14n);
  xmlFreeDoc(doc);
  std::vector<unsigned char> sig(256);
  size_t size = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, Data().Key);
  EVP_DigestSign(ctx, sig.data(), &size, reinterpret_cast<const unsigned char*>(aSignedInfo.data()),
                 aSignedInfo.size());
  EVP_MD_CTX_free(ctx);
  benchmark::DoNotOptimize(sig.data());
}

void AssinarNota50(benchmark::State& state, bool aLayout400) {
  Setup& d = Data(aLayout400);
  const std::string signedInfo =
      d.Lote.substr(d.Lote.find("<SignedInfo>"), d.Lote.find("</SignedInfo>") + 13 - d.Lote.find("<SignedInfo>"));
  std::vector<std::string> notas;
  for (int i = 0; i < kNotas; ++i) notas.push_back(d.Nfe.XmlUtil().GetNota(i, d.Notas, false));
  double engine = 0, bare = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    benchmark::DoNotOptimize(d.Nfe.AssinarNota(d.Notas));
    engine += Seconds(t);
    t = Clock::now();
    for (const auto& n : notas) BareSignature(n, signedInfo);
    bare += Seconds(t);
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["assinar_ms"] = engine / it * 1e3;
  state.counters["bare_ms"] = bare / it * 1e3;
  state.counters["ratio"] = engine / bare;
}
void BM_AssinarNota50(benchmark::State& state) { AssinarNota50(state, false); }
void BM_AssinarNota50_400(benchmark::State& state) { AssinarNota50(state, true); }
BENCHMARK(BM_AssinarNota50)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AssinarNota50_400)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void EnviarNF50(benchmark::State& state, bool aLayout400) {
  Setup& d = Data(aLayout400);
  double total = 0, checks = 0, call = 0;
  int lote = 0;
  for (auto _ : state) {
    const std::string numero = std::to_string(++lote);
    auto t = Clock::now();
    const std::string pedido = d.Nfe.ValidarLoteParaEnvio(numero, d.Lote);
    checks += Seconds(t);
    t = Clock::now();
    benchmark::DoNotOptimize(d.Nfe.GetNFeInterface().EnviarNF(numero, pedido));
    call += Seconds(t);
    t = Clock::now();
    benchmark::DoNotOptimize(d.Nfe.EnviarNF(numero, d.Lote));
    total += Seconds(t);
    // The receipt query consumes a lot's markers; each lot sent writes new ones.
    state.PauseTiming();
    std::filesystem::remove_all(d.Root.File("dest/"));
    state.ResumeTiming();
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["enviar_ms"] = total / it * 1e3;
  state.counters["checks_validation_ms"] = checks / it * 1e3;
  state.counters["call_ms"] = call / it * 1e3;
  // Everything EnviarNF does but the interface's call: checks, validation, logs, markers.
  state.counters["library_ms"] = (total - call) / it * 1e3;
  state.counters["lot_kb"] = static_cast<double>(d.Lote.size()) / 1000.0;
}
void BM_EnviarNF50(benchmark::State& state) { EnviarNF50(state, false); }
void BM_EnviarNF50_400(benchmark::State& state) { EnviarNF50(state, true); }
BENCHMARK(BM_EnviarNF50)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EnviarNF50_400)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
#endif
