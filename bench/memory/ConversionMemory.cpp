// Peak resident size of converting one TXT lot of N notes of ten items (default 100,000)
// through the converter facade. Prints the lot's input and output sizes, the peak, and what
// the peak holds beyond the input and the output: that part must not grow with N.
#include <cstdio>
#include <fstream>
#include <string>

#include "../NFeBenchNotes.h"
#include "PeakResident.h"
#include "conversion/kelNFeConverter.h"
#include "platform/rtl/ProgramDir.h"

using kel::bench::PeakResidentKb;

int main(int argc, char** argv) {
  const long notes = argc > 1 ? std::stol(argv[1]) : 100000;
  std::string lot = kel::bench::TxtLot(static_cast<int>(notes));
  lot.shrink_to_fit();
  const std::size_t input = lot.size();
  kel::TkelNFeConverter converter;
  converter.SetDiretorioTemplates(kel::rtl::ProgramDirectory() + "Templates/vm40");
  const std::string out = converter.ConvertToXml(std::move(lot), "2.00", kel::TLayoutConvKind::lkTXTRec,
                                                 kel::TVersaoEsquema::pl_006j);
  const long peak = PeakResidentKb();
  const long beyond = peak - static_cast<long>((input + out.size()) / 1024);
  std::printf("notes %ld: input %zu kB, output %zu kB, VmHWM %ld kB, beyond input and output %ld kB\n", notes,
              input / 1024, out.size() / 1024, peak, beyond);
  return converter.ErrorList().Count() == 0 && out.size() > 0 ? 0 : 2;
}
