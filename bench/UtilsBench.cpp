// Reading INI files: a servers file or configuration is read on every export call, so the
// time must stay proportional to the file's size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/rtl/IniFile.h"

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

}  // namespace
