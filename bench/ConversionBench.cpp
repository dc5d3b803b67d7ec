// Converting a TXT lot of 1,000 notes of ten items to infNFe elements on one core, with and
// without the business rules, and the stages apart: parsing the records, the rules of one
// note (the writing of one note is BM_WriteNote10Items). Filling is what the whole conversion
// spends beyond parsing, rules and writing.
#include <benchmark/benchmark.h>

#include "NFeBenchNotes.h"
#include "conversion/kelNFeConvRecDataSet.h"
#include "conversion/kelRecParser.h"
#include "data/kelNFeDataSetContainer.h"
#include "platform/rtl/DateTime.h"
#include "rules/kelControllerRulesNFe.h"

namespace {

constexpr int kNotes = 1000;

// Today: the emission window of the authority's rules is counted from it.
std::string Today() { return kel::rtl::FormatDateTime("yyyy-mm-dd", kel::rtl::Now()); }

// One lot converted per iteration by the authority's record reader; a lost value fails the run.
void ConvertLot(benchmark::State& state, const std::string& aLot, kel::TVersaoEsquema aVersao,
                const std::string& aTemplate, bool aRules) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    kel::TkelNFeRecToDs reader;
    reader.Regras.ValidaRegrasNegocio = aRules;
    reader.Regras.ValidaRegrasNegocioHalden = aRules;
    reader.SetVersaoEsquema(aVersao);
    reader.SetXMLDicionario(aTemplate);
    reader.SetConteudo(aLot);
    bytes += reader.ConverterXML().size();
    if (reader.ErrorList().Count() != 0) state.SkipWithError("values were lost");
  }
  state.SetItemsProcessed(state.iterations() * kNotes);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["notes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kNotes), benchmark::Counter::kIsRate);
}

void BM_ConvertTxtLot(benchmark::State& state) {
  ConvertLot(state, kel::bench::TxtLot(kNotes, Today()), kel::TVersaoEsquema::pl_006j,
             kel::bench::NFeTemplateFile(), state.range(0) != 0);
}
BENCHMARK(BM_ConvertTxtLot)->ArgName("rules")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ParseTxtLot(benchmark::State& state) {
  const std::string lot = kel::bench::TxtLot(kNotes);
  std::size_t values = 0;
  for (auto _ : state) {
    kel::TkelRecParser parser;
    parser.OnGroupSelected = [&](std::string_view, const std::vector<kel::TRecElements>&, int last) {
      values += static_cast<std::size_t>(last);
    };
    parser.SetView(lot);
    parser.Execute();
  }
  benchmark::DoNotOptimize(values);
  state.counters["notes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kNotes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseTxtLot)->Unit(benchmark::kMillisecond);

// The authority's rules and the fix-up rules on a saved note of ten items.
void BM_RulesNote10Items(benchmark::State& state) {
  kel::TkelNFeDataSets container;
  container.SetVersaoEsquema(kel::TVersaoEsquema::pl_006j);
  container.SetXMLDicionario(kel::bench::NFeTemplateFile());
  kel::bench::FillNote(container.NFeDataSet(), 1, Today());
  container.Salvar();
  kel::TkelControllerRulesNFe controller;
  controller.NFeDataSet = &container.NFeDataSet();
  controller.VersaoEsquema = kel::TVersaoEsquema::pl_006j;
  for (auto _ : state) {
    controller.AplicarRegras(kel::TTipoRegraKind::rkHalden);
    controller.AplicarRegras(kel::TTipoRegraKind::rkSefaz);
  }
  state.counters["notes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RulesNote10Items);

// The same lot size in layout 4.00 (ten items with IBS and CBS each), under pl_010.
void BM_ConvertTxtLot400(benchmark::State& state) {
  ConvertLot(state, kel::bench::TxtLot400(kNotes), kel::TVersaoEsquema::pl_010,
             kel::bench::NFe400TemplateFile(), false);
}
BENCHMARK(BM_ConvertTxtLot400)->Unit(benchmark::kMillisecond);

}  // namespace
