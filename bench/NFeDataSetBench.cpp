// Writing NF-e notes of ten items with the dataset of the second manual's last package:
// the writer alone (the tables filled once) and the whole cycle a converter runs per note.
#include <benchmark/benchmark.h>

#include "NFeBenchNotes.h"
#include "data/kelNFeDataSetFactory.h"

namespace {

using kel::TVersaoEsquema;

std::unique_ptr<kel::TkelNFeCustomDataSet> LoadedDataSet(TVersaoEsquema aVersao) {
  auto ds = kel::CreateNFeDataSet(aVersao);
  ds->SetXMLDicionario(kel::bench::NFeTemplateFile());
  return ds;
}

// Salvar of a note whose tables stay filled: the infNFe is written again each time.
void BM_WriteNote10Items(benchmark::State& state) {
  auto ds = LoadedDataSet(static_cast<TVersaoEsquema>(state.range(0)));
  kel::bench::FillNote(*ds, 1);
  std::size_t bytes = 0;
  for (auto _ : state) {
    ds->Salvar();
    bytes += ds->LoteNFe()[ds->LoteNFe().Count() - 1].size();
    if (ds->LoteNFe().Count() >= 1000) ds->LoteNFe().Clear();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["notes/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteNote10Items)
    ->Arg(static_cast<int>(TVersaoEsquema::pl_005d))
    ->Arg(static_cast<int>(TVersaoEsquema::pl_006j));

// Incluir, the values of the note and its ten items, Salvar.
void BM_FillAndWriteNote10Items(benchmark::State& state) {
  auto ds = LoadedDataSet(TVersaoEsquema::pl_006j);
  int number = 0;
  for (auto _ : state) {
    kel::bench::FillNote(*ds, ++number);
    ds->Salvar();
    if (ds->LoteNFe().Count() >= 1000) ds->LoteNFe().Clear();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["notes/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillAndWriteNote10Items);

}  // namespace
