#include "platform/rtl/FileStamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/TempDir.h"

namespace kel::rtl {
namespace {

namespace fs = std::filesystem;

// A value is made once while its file stays as it was; a file written again is read again,
// even at its old size with its modification time set back (its change time moved), and a
// file changed just now is read on every call.
TEST(StampedCache, AFileWrittenAgainIsReadAgain) {
  test::TempDir dir;
  const std::string file = dir.File("modelo.xml");
  dir.Write("modelo.xml", "<a>1</a>");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const auto settle = [&] {
    fs::last_write_time(file, old);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  };
  StampedCache<std::string> cache(2);
  int reads = 0;
  const auto get = [&] {
    return *cache.Get(file, [&] {
      ++reads;
      return std::make_shared<const std::string>(dir.Read("modelo.xml"));
    });
  };
  settle();
  EXPECT_EQ(get(), "<a>1</a>");
  EXPECT_EQ(get(), "<a>1</a>");
  EXPECT_EQ(reads, 1);

  dir.Write("modelo.xml", "<a>2</a>");
  settle();
  EXPECT_EQ(get(), "<a>2</a>");
  EXPECT_EQ(reads, 2);

  dir.Write("modelo.xml", "<a>3</a>");  // not settled: read each time
  EXPECT_EQ(get(), "<a>3</a>");
  EXPECT_EQ(get(), "<a>3</a>");
  EXPECT_EQ(reads, 4);

  // A missing file is handed to the maker, whose failure reaches the caller.
  EXPECT_THROW(cache.Get(dir.File("nenhum.xml"),
                         []() -> std::shared_ptr<const std::string> {
                           throw std::runtime_error("missing");
                         }),
               std::runtime_error);
}

}  // namespace
}  // namespace kel::rtl
