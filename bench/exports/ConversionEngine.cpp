// The converter inside the process, the limit of the conversion export: THREADS threads, each
// with a converter of its own (it is not thread-safe), convert the TXT lot file LOT as the
// export does (the file read on every call, the schema package the 4.0 manual takes) for
// SECONDS seconds. Prints "notes/s output_bytes" for the exports' host benchmark.
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "ThreadRate.h"
#include "conversion/kelNFeConverter.h"
#include "platform/rtl/ProgramDir.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LOT NOTES_PER_LOT THREADS SECONDS\n", argv[0]);
    return 2;
  }
  const std::string lot = argv[1];
  const long notesPerLot = std::stol(argv[2]);
  const int threads = std::stoi(argv[3]);
  const double seconds = std::stod(argv[4]);
  const std::string templates = kel::rtl::ProgramDirectory() + "Templates/vm40";
  std::atomic<std::size_t> bytes{0};
  try {
    double cpu = 0;
    const double rate = kel::bench::UnitsPerSecond(
        threads, seconds,
        [&](int) {
          auto converter = std::make_unique<kel::TkelNFeConverter>();
          converter->SetDiretorioTemplates(templates);
          return converter;
        },
        [&](std::unique_ptr<kel::TkelNFeConverter>& aConverter) {
          const std::size_t size = aConverter
                                       ->ConvertToXml(lot, "2.00", kel::TLayoutConvKind::lkTXTRec,
                                                      kel::TVersaoEsquema::pl_006i)
                                       .size();
          if (aConverter->ErrorList().Count() != 0) throw std::runtime_error("values were lost");
          bytes = size;
          return notesPerLot;
        },
        &cpu);
    std::printf("%.1f %zu %.3f\n", rate, bytes.load(), cpu);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "conversion failed: %s\n", e.what());
    return 1;
  }
}
