// The inputs the fuzz programs found faults with (fuzz/regressions/<entry>/) and their seed
// corpora (fuzz/corpus/<entry>/), replayed through the same entries in the normal build: each
// ends as the library's own failure or with a result, never with another exception or an abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzEntries.h"

namespace kel::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = fs::path(KELNFE_SOURCE_DIR) / "fuzz";

std::vector<std::string> EntryNames() {
  std::vector<std::string> names;
  for (const Entry& e : Entries()) names.push_back(e.Name);
  return names;
}

std::vector<fs::path> FilesOf(const fs::path& aFolder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(aFolder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

// Every entry has its seeds, and every folder of seeds or regressions names an entry (a folder
// of a renamed entry would be replayed by nothing).
TEST(FuzzEntries, EachEntryHasSeedsAndEachFolderAnEntry) {
  const std::vector<std::string> names = EntryNames();
  for (const std::string& name : names)
    EXPECT_FALSE(FilesOf(kFuzzDir / "corpus" / name).empty()) << "no seeds for " << name;
  for (const char* kind : {"corpus", "regressions"})
    for (const auto& folder : fs::directory_iterator(kFuzzDir / kind))
      EXPECT_NE(FindEntry(folder.path().filename().string()), nullptr) << folder.path();
  // The CMake list of fuzz programs names the same entries, in the same order.
  std::ifstream in(kFuzzDir / "CMakeLists.txt");
  std::stringstream cmake;
  cmake << in.rdbuf();
  const std::string text = cmake.str();
  const std::size_t list = text.find("set(KELNFE_FUZZ_ENTRIES");
  ASSERT_NE(list, std::string::npos);
  std::istringstream words(text.substr(list + 23, text.find(')', list) - list - 23));
  std::vector<std::string> listed;
  for (std::string w; words >> w;) listed.push_back(w);
  EXPECT_EQ(listed, names);
}

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, RegressionsAndSeedsEndWithoutAFault) {
  const Entry* entry = FindEntry(GetParam());
  ASSERT_NE(entry, nullptr);
  for (const char* kind : {"regressions", "corpus"}) {
    for (const fs::path& file : FilesOf(kFuzzDir / kind / GetParam())) {
      SCOPED_TRACE(file.string());
      std::ifstream in(file, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      const std::string input = bytes.str();
      EXPECT_NO_THROW(RunEntry(*entry, reinterpret_cast<const uint8_t*>(input.data()), input.size()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, Replay, ::testing::ValuesIn(EntryNames()),
                         [](const ::testing::TestParamInfo<std::string>& aInfo) { return aInfo.param; });

}  // namespace
}  // namespace kel::fuzz
