// Access keys, CNPJ checks and accent replacement through the export.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/kelNFeCodes.h"
#include "kelNFELib.h"

namespace {

// The code and number go in as "1234" and "123", without leading zeros, so the time covers
// building a key from unpadded parts.
void BM_ChaveSegundoLeiaute(benchmark::State& state) {
  for (auto _ : state) {
    auto key = kel::GerarChaveNFe2("2011-10-31", "35", "12345678000195", "1234", "1", "123", "1", "55");
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChaveSegundoLeiaute);

// The argument keeps its dots, slash and dash, so the punctuated form is what gets timed.
void BM_ValidarCNPJ(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = kel::ValidarCNPJ("12.345.678/0001-95");
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidarCNPJ);

// 10 KB of Portuguese text (UTF-8 bytes), handed to the export as UTF-16.
std::u16string PortugueseText() {
  const std::u16string para =
      u"A emissão da nota fiscal eletrônica é obrigatória para operações de circulação de "
      u"mercadorias. O contribuinte deverá transmitir o arquivo à Secretaria da Fazenda, que "
      u"fará a validação e concederá a autorização de uso. Não há cobrança; as informações são "
      u"públicas e ficam disponíveis para consulta. Ações, condições e exceções: nº 1ª.\n";
  // The limit counts UTF-16 units, 10,240 of them, and whole paragraphs are appended, so the text
  // can run past it by less than one paragraph.
  std::u16string text;
  while (text.size() < 10 * 1024) text += para;
  return text;
}

void BM_RemoverAcentosExport(benchmark::State& state) {
  const std::u16string text = PortugueseText();
  std::size_t utf8Bytes = 0;
  // Sizes the input as UTF-8 for the throughput figure: "a" counts 1, "ã" (U+00E3) counts 2, and
  // units from 0x800 up count 3.
  for (char16_t c : text) utf8Bytes += c < 0x80 ? 1 : (c < 0x800 ? 2 : 3);
  for (auto _ : state) {
    kelBSTR r = RemoverAcentos(text.c_str());
    benchmark::DoNotOptimize(r);
    // Each call hands back a new string the caller must free; releasing it here keeps memory flat
    // but puts the free inside the measured time.
    SysFreeString(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8Bytes));
}
BENCHMARK(BM_RemoverAcentosExport);

}  // namespace
