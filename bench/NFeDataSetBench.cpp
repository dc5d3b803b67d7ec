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

// The same cycle for a 4.00 note of ten items (IBS and CBS on each) under pl_010.
void BM_FillAndWriteNote400(benchmark::State& state) {
  auto ds = kel::CreateNFeDataSet(TVersaoEsquema::pl_010);
  ds->SetXMLDicionario(kel::bench::NFe400TemplateFile());
  int number = 0;
  for (auto _ : state) {
    kel::bench::FillNote400(*ds, ++number);
    ds->Salvar();
    if (ds->LoteNFe().Count() >= 1000) ds->LoteNFe().Clear();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["notes/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillAndWriteNote400);

// Salvar alone of that note, its tables kept filled.
void BM_WriteNote400(benchmark::State& state) {
  auto ds = kel::CreateNFeDataSet(TVersaoEsquema::pl_010);
  ds->SetXMLDicionario(kel::bench::NFe400TemplateFile());
  kel::bench::FillNote400(*ds, 1);
  for (auto _ : state) {
    ds->Salvar();
    if (ds->LoteNFe().Count() >= 1000) ds->LoteNFe().Clear();
  }
  state.counters["notes/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteNote400);

}  // namespace
