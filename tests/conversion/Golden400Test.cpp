// The pl_010 writer's bytes, pinned: the example lot, a lot of the group families and the
// benchmarks' note convert to exactly the infNFe elements kept beside the tests. A change of
// output must come with new expected files (KELNFE_GOLDEN_OUT=DIR writes what the run made).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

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
  for (int i = 0; i < lot.container.LoteNFe().Count(); ++i) out += lot.container.LoteNFe()[i] + "\n";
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
       {Case{"infNFe_exemplo_4.00.xml", test::ReadAll(KELNFE_SOURCE_DIR "/resources/Exemplos/lote-tres-notas-4.00.txt")},
        Case{"infNFe_rich_4.00.xml", test::ReadAll(kFixtures + "txt_rich_4.00.txt")},
        Case{"infNFe_bench_4.00.xml", bench::TxtLot400(2)}}) {
    const std::string got = Converted(c.Lot);
    if (const char* out = std::getenv("KELNFE_GOLDEN_OUT")) std::ofstream(std::string(out) + "/" + c.Expected) << got;
    const std::string expected = test::ReadAll(kFixtures + c.Expected);
    EXPECT_FALSE(expected.empty()) << c.Expected;
    EXPECT_EQ(got, expected) << c.Expected;
  }
}

}  // namespace kel
