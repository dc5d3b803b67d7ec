// The consumer invoice's QR code per note: the supplement infNFeSupl added to a signed model 65
// note as signing adds it (the note's fields read, the state's addresses looked up, the QR code
// made and put before the signature), for version 3 online and offline (an RSA-2048 signature
// with the issuer's key) and version 2 online and offline (SHA-1 with the CSC).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "component/OperationsNotes.h"
#include "component/kelNFe.h"
#include "foundation/kelUtils.h"
#include "platform/certstore/CertStore.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

namespace {

// A program directory with the issuer's certificate in a fresh store and a manual 7.0
// configuration of the QR code version asked for; the NFC-e signed without its supplement.
struct Setup {
  std::string Installation = kel::GetProgramDir();
  kel::test::TempDir Root;
  kel::test::CertStoreEnvScope Stores;
  std::unique_ptr<kel::test::ProgramDirScope> Program;
  kel::TkelNFe V2, V3;
  std::string Online, Offline;  // signed, without infNFeSupl

  Setup() {
    kel::certstore::Store store;
    store.Open(2, "MY", kel::certstore::omReadWrite);
    store.AddPem(kel::test::Pki().Issuer.CertPem, kel::test::Pki().Issuer.KeyPem);
    std::filesystem::create_directories(Root.File("prog"));
    Program = std::make_unique<kel::test::ProgramDirScope>(Root.File("prog/"));
    const std::string config =
        "[NFE]\r\nNomeCertificado=" + kel::test::Pki().Issuer.Subject +
        "\r\nCNPJ=12345678000195\r\nUF=SP\r\nVersaoManual=7.0\r\nDiretorioTemplates=" +
        Installation + "Templates/\r\nDiretorioEsquemas=" + Installation +
        "Esquemas/\r\nArquivoEnderecosNFCe=" + Installation + "nfceEnderecos.ini\r\n";
    Root.Write("prog/v3.ini", config);
    Root.Write("prog/v2.ini", config +
                                  "VersaoQRCode=2\r\nCSC=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "\r\nIdCSC=000001\r\n");
    V3.LoadConfig(Root.File("prog/v3.ini"));
    V2.LoadConfig(Root.File("prog/v2.ini"));
    Online = WithoutSupplement(V3.AssinarNota(kel::test::OperationsNFCe("1")));
    Offline = WithoutSupplement(V3.AssinarNota(kel::test::OperationsNFCe("9")));
  }
  static std::string WithoutSupplement(std::string aNota) {
    const std::size_t b = aNota.find("<infNFeSupl>");
    const std::size_t e = aNota.find("</infNFeSupl>") + 13;
    return aNota.erase(b, e - b);
  }
};

Setup& Data() {
  static Setup s;
  return s;
}

// Arguments: the QR code version, 1 for the offline note.
void BM_NFCeQRCode(benchmark::State& state) {
  Setup& d = Data();
  kel::TkelNFe& nfe = state.range(0) == 2 ? d.V2 : d.V3;
  const std::string& nota = state.range(1) ? d.Offline : d.Online;
  for (auto _ : state) {
    std::string copia = nota;
    nfe.AdicionarInfNFeSupl(copia);
    benchmark::DoNotOptimize(copia.data());
  }
}
BENCHMARK(BM_NFCeQRCode)
    ->ArgNames({"versao", "offline"})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
