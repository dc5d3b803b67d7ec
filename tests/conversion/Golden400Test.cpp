// The pl_010 writer's bytes, pinned: the example lot, a lot of the group families and the
// benchmarks' note convert to exactly the infNFe elements kept beside the tests. A change of
// output must come with new expected files (KELNFE_GOLDEN_OUT=DIR writes what the run made).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../bench/TxtLot.h"
#include "support/Lot400.h"
#include "support/TempDir.h"
#include "support/TextEdit.h"

namespace kel {

namespace {

const std::string kFixtures = KELNFE_SOURCE_DIR "/tests/support/fixtures/";

// The notes of the lot, one a line.
std::string Converted(const std::string& aLot) {
  test::Lot400 lot(aLot);
  EXPECT_EQ(lot.reader.ErrorList().Count(), 0) << lot.reader.ErrorList().Text();
  std::string out;
  for (int i = 0; i < lot.container.LoteNFe().Count(); ++i)
    out += lot.container.LoteNFe()[i] + "\n";
  return out;
}

}  // namespace

TEST(Golden400, LotsGiveTheKeptBytes) {
  test::TempDir dir;
  test::ProgramDirScope scope{dir.Path()};
  struct Case {
    const char* Expected;
    std::string Lot;
  };
  for (const Case& c :
       {Case{"infNFe_exemplo_4.00.xml",
             test::ReadAll(KELNFE_SOURCE_DIR "/resources/Exemplos/lote-tres-notas-4.00.txt")},
        Case{"infNFe_rich_4.00.xml", test::ReadAll(kFixtures + "txt_rich_4.00.txt")},
        Case{"infNFe_bench_4.00.xml", bench::TxtLot400(2)}}) {
    const std::string got = Converted(c.Lot);
    if (const char* out = std::getenv("KELNFE_GOLDEN_OUT"))
      std::ofstream(std::string(out) + "/" + c.Expected) << got;
    const std::string expected = test::ReadAll(kFixtures + c.Expected);
    EXPECT_FALSE(expected.empty()) << c.Expected;
    EXPECT_EQ(got, expected) << c.Expected;
  }
}

// Threads converting at once share the template the process keeps, its compiled patterns
// among it: each gets the kept bytes, and a value outside its pattern is an entry for each.
TEST(Golden400, ThreadsSharingTheTemplateGiveTheKeptBytes) {
  test::TempDir dir;
  test::ProgramDirScope scope{dir.Path()};
  const std::string lot = test::ReadAll(kFixtures + "txt_rich_4.00.txt");
  const std::string expected = test::ReadAll(kFixtures + "infNFe_rich_4.00.xml");
  std::string bad = lot;
  bad.replace(bad.find("|50.00|50.00|SEM GTIN|"), 22, "|50,00|50.00|SEM GTIN|");
  std::vector<std::string> notes(4);
  std::vector<int> entries(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < notes.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        test::Lot400 good(lot), refused(bad);
        notes[t].clear();
        for (int i = 0; i < good.container.LoteNFe().Count(); ++i)
          notes[t] += good.container.LoteNFe()[i] + "\n";
        entries[t] = refused.reader.ErrorList().Count();
      }
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t t = 0; t < notes.size(); ++t) {
    EXPECT_EQ(notes[t], expected) << t;
    EXPECT_EQ(entries[t], 1) << t;
  }
}

}  // namespace kel
