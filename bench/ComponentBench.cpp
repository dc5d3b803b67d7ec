// The component's configuration and logs: LoadConfig of the shipped nfeConfig.ini runs once
// per export call, and listing a log folder must take one pass over it whatever the filter.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "component/kelNFe.h"
#include "platform/rtl/ProgramDir.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

namespace {

// The program directory of the build (the shipped installation data laid out in it), and
// store folders of the bench's own, so no certificate store of the user is read.
struct ShippedHome {
  kel::test::CertStoreEnvScope Stores;
  ShippedHome() {
    const std::string dir = kel::rtl::ProgramDirectory();
    if (!std::filesystem::exists(dir + "nfeConfig.ini"))
      kel::rtl::SetProgramDirectory(KELNFE_SOURCE_DIR "/resources/");
  }
};

void BM_LoadConfigShipped(benchmark::State& state) {
  ShippedHome home;
  for (auto _ : state) {
    kel::TkelNFe nfe;
    nfe.LoadConfig("");
    benchmark::DoNotOptimize(nfe.NFeData().UF);
  }
}
BENCHMARK(BM_LoadConfigShipped)->Unit(benchmark::kMicrosecond);

// The same file with an environment that opens no servers file: the part of the time that
// reading the servers file takes.
void BM_LoadConfigWithoutServersFile(benchmark::State& state) {
  ShippedHome home;
  kel::test::TempDir dir;
  std::ifstream in(kel::rtl::ProgramDirectory() + "nfeConfig.ini", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.replace(text.find("Ambiente=2"), 10, "Ambiente=3");
  dir.Write("nfeConfig.ini", text);
  for (auto _ : state) {
    kel::TkelNFe nfe;
    nfe.LoadConfig(dir.File("nfeConfig.ini"));
    benchmark::DoNotOptimize(nfe.NFeData().UF);
  }
}
BENCHMARK(BM_LoadConfigWithoutServersFile)->Unit(benchmark::kMicrosecond);

// A folder of state.range(0) files: the logs of every kind in turn, one name in sixteen a
// foreign one.
const kel::test::TempDir& LogFolder(int aFiles) {
  static std::map<int, std::unique_ptr<kel::test::TempDir>> folders;
  auto& dir = folders[aFiles];
  if (dir) return *dir;
  dir = std::make_unique<kel::test::TempDir>();
  const char* kinds[] = {"env-lot", "rec", "ped-rec", "pro-rec", "ped-can", "can", "ped-inu", "inu",
                         "ped-sit", "sit", "ped-sta", "sta", "ped-cad", "cad", "nfe"};
  for (int i = 0; i < aFiles; ++i) {
    const std::string name = i % 16 == 15
                                 ? "nota-" + std::to_string(i) + ".txt"
                                 : "2011-10-31-14-05-09-" + std::to_string(i % 1000) + "-" +
                                       std::to_string(351000000 + i) + "-" + kinds[i % 16] + ".xml";
    std::ofstream(dir->File(name)) << "<x/>\r\n";
  }
  return *dir;
}

void ListLogs(benchmark::State& state, kel::TLogFilter aFilter, const std::string& aCustom) {
  const kel::test::TempDir& dir = LogFolder(static_cast<int>(state.range(0)));
  kel::TkelNFe nfe;
  nfe.SetDiretorioLog(dir.Path());
  kel::rtl::StringList list;
  for (auto _ : state) {
    nfe.ListarLogs(&list, aFilter, aCustom);
    benchmark::DoNotOptimize(list.Count());
  }
  state.counters["listed"] = list.Count();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListarLogsEveryXml(benchmark::State& state) { ListLogs(state, kel::TLogFilter::lfXml, ""); }
void BM_ListarLogsRec(benchmark::State& state) { ListLogs(state, kel::TLogFilter::lfRec, ""); }
void BM_ListarLogsRecOfAKey(benchmark::State& state) {
  ListLogs(state, kel::TLogFilter::lfRec, "3510000");
}
BENCHMARK(BM_ListarLogsEveryXml)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarLogsRec)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarLogsRecOfAKey)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
