// Reading INI files: a servers file or configuration is read on every export call, so the
// time must stay proportional to the file's size. The network wait that runs before every
// string-list file operation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/kelRede.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/ProgramDir.h"

namespace {

// A temporary folder for the life of one benchmark.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelnfe-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) FPath = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  std::string Write(const std::string& aName, const std::string& aBytes) const {
    const std::string file = FPath + "/" + aName;
    std::ofstream(file, std::ios::binary) << aBytes;
    return file;
  }

 private:
  std::string FPath;
};

// One section of state.range(0) keys, about ten bytes a line.
void BM_IniFileLargeSection(benchmark::State& state) {
  ScratchDir dir;
  std::string text = "[Servidores]\r\n";
  for (int64_t i = 0; i < state.range(0); ++i) {
    text += 'K';
    text += std::to_string(i);
    text += "=1\r\n";
  }
  const std::string file = dir.Write("big.ini", text);
  for (auto _ : state) {
    kel::rtl::IniFile ini(file);
    benchmark::DoNotOptimize(ini.ReadString("Servidores", "K0"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["keys"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_IniFileLargeSection)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

// A program directory whose configuration (spelt "nfeConfig.ini", 60 keys) has no share
// settings: the wait only finds and reads the file.
void BM_AguardarRedeSemCompartilhamento(benchmark::State& state) {
  ScratchDir dir;
  std::string config = "[NFE]\r\n";
  for (int i = 0; i < 60; ++i) config += "Chave" + std::to_string(i) + "=valor\r\n";
  const std::string file = dir.Write("nfeConfig.ini", config);
  const std::string previous = kel::rtl::ProgramDirectory();
  kel::rtl::SetProgramDirectory(file.substr(0, file.size() - 13));
  for (auto _ : state) kel::AguardarRede();
  kel::rtl::SetProgramDirectory(previous);
}
BENCHMARK(BM_AguardarRedeSemCompartilhamento)->Unit(benchmark::kMicrosecond);

}  // namespace
