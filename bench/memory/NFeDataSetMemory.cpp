// Peak resident size of the NF-e dataset cycle after 1,000 and after 100,000 notes of ten
// items each (the lot handed over after every note, as a converter's caller does): a cycle
// that keeps nothing per note shows the same peak for both. Prints both figures; exits with
// 1 when the second is more than 10 % above the first.
#include <cstdio>
#include <fstream>
#include <string>

#include "../NFeBenchNotes.h"
#include "PeakResident.h"
#include "data/kelNFeDataSetFactory.h"

using kel::bench::PeakResidentKb;

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::stol(argv[1]) : 100000;
  auto ds = kel::CreateNFeDataSet(kel::TVersaoEsquema::pl_006j);
  ds->SetXMLDicionario(kel::bench::NFeTemplateFile());
  long first = 0;
  for (long n = 1; n <= total; ++n) {
    kel::bench::FillNote(*ds, static_cast<int>(n));
    ds->Salvar();
    if (ds->LoteNFe().Count() != 1) {
      std::fprintf(stderr, "note %ld was not written\n", n);
      return 2;
    }
    ds->LoteNFe().Clear();
    if (n == 1000) first = PeakResidentKb();
  }
  const long last = PeakResidentKb();
  std::printf("VmHWM after 1000 notes: %ld kB\nVmHWM after %ld notes: %ld kB\ngrowth: %.1f %%\n",
              first, total, last, first > 0 ? 100.0 * (last - first) / first : 0.0);
  return last > first * 11 / 10 ? 1 : 0;
}
