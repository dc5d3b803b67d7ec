// The exports as a host calls them: a fresh component, its configuration read from the program
// directory's nfeConfig.ini, one operation, the OLE result freed. Target for the access key:
// at most 50 us per call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "kelNFELib.h"
#include "support/TempDir.h"

namespace {

// Empty certificate stores of the bench's own: the configuration's certificate is looked up in
// them, and the user's stores stay untouched.
void UseEmptyStores() {
  static const kel::test::TempDir stores;
  setenv("KELNFE_CERTSTORE_CURRENT_USER", stores.File("user").c_str(), 1);
  setenv("KELNFE_CERTSTORE_LOCAL_MACHINE", stores.File("machine").c_str(), 1);
}

void BM_CalculaChaveNFeExport(benchmark::State& state) {
  const std::u16string data = u"2011-10-31", uf = u"35", cnpj = u"12345678000195", modelo = u"55",
                       serie = u"1", numero = u"123", codigo = u"1234", tpEmis = u"1";
  UseEmptyStores();
  for (auto _ : state) {
    kelBSTR key = CalculaChaveNFe(data.c_str(), uf.c_str(), cnpj.c_str(), modelo.c_str(),
                                  serie.c_str(), numero.c_str(), codigo.c_str(), tpEmis.c_str());
    benchmark::DoNotOptimize(key);
    SysFreeString(key);
  }
}
BENCHMARK(BM_CalculaChaveNFeExport);

void BM_CalculaChaveNFeSecondForm(benchmark::State& state) {
  const std::u16string data = u"2011-10-31", uf = u"35", cnpj = u"12345678000195", modelo = u"55",
                       serie = u"1", numero = u"123", codigo = u"1234", tpEmis = u"1";
  UseEmptyStores();
  for (auto _ : state) {
    kelBSTR key = nullptr;
    kelError error;
    benchmark::DoNotOptimize(kelc_CalculaChaveNFe(data.c_str(), uf.c_str(), cnpj.c_str(),
                                                  modelo.c_str(), serie.c_str(), numero.c_str(),
                                                  codigo.c_str(), tpEmis.c_str(), &key, &error));
    SysFreeString(key);
  }
}
BENCHMARK(BM_CalculaChaveNFeSecondForm);

// The dispatcher's refusal: no component, no configuration, one exception (and its log line).
void BM_DispatcherRefusalSecondForm(benchmark::State& state) {
  for (auto _ : state) {
    kelError error;
    benchmark::DoNotOptimize(kelc_StatusDoServico(nullptr, 3, nullptr, &error));
    kelFreeError(&error);
  }
}
BENCHMARK(BM_DispatcherRefusalSecondForm);

}  // namespace
