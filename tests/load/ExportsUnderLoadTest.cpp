// Sixteen host threads calling the exports at once, a thousand calls each of every kind, get
// what one thread gets; every transaction log holds whole documents and the exception log
// whole lines. The calls run once for the suite; each test reads what they left.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "load/ExportsLoad.h"

namespace kel::load {
namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 16;
constexpr int kCallsPerThread = 1000;

struct LoadRun {
  std::unique_ptr<ExportsLoad> Load;
  std::vector<std::string> Expected;  // one thread's outcome of each call, comparable
  std::vector<int> Times;             // how often each call ran, both passes
  std::vector<std::string> Mismatches;
  int Calls = 0;
};

class ExportsUnderLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    R = new LoadRun;
    R->Load = std::make_unique<ExportsLoad>();
    const std::vector<Call>& calls = R->Load->Calls();
    for (const Call& c : calls) R->Expected.push_back(ExportsLoad::Comparable(c.Run()));
    R->Times.assign(calls.size(), 1);

    std::vector<std::atomic<int>> times(calls.size());
    std::mutex lock;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < kCallsPerThread; ++i) {
          const Call& c = R->Load->Turn(t, i);
          const std::size_t at = static_cast<std::size_t>(&c - calls.data());
          const std::string got = ExportsLoad::Comparable(c.Run());
          ++times[at];
          if (got != R->Expected[at]) {
            std::lock_guard<std::mutex> guard(lock);
            if (R->Mismatches.size() < 5)
              R->Mismatches.push_back(c.Kind + ": " + got.substr(0, 300) + "\n  one thread: " +
                                      R->Expected[at].substr(0, 300));
            else
              R->Mismatches.push_back(c.Kind);
          }
        }
      });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < calls.size(); ++i) R->Times[i] += times[i];
    R->Calls = kThreads * kCallsPerThread;
  }
  static void TearDownTestSuite() {
    delete R;
    R = nullptr;
  }

  // How often the calls that aWhich picks ran, counting the first pass.
  template <class Which>
  static int TimesOf(Which aWhich) {
    int n = 0;
    for (std::size_t i = 0; i < R->Load->Calls().size(); ++i)
      if (aWhich(R->Load->Calls()[i])) n += R->Times[i];
    return n;
  }

  static std::string Read(const fs::path& aFile) { return R->Load->Program().Read(aFile.string()); }

  static LoadRun* R;
};

LoadRun* ExportsUnderLoad::R = nullptr;

TEST_F(ExportsUnderLoad, EveryCallGivesWhatOneThreadGives) {
  ASSERT_EQ(R->Calls, kThreads * kCallsPerThread);
  // The first pass gave real results: nothing to compare would hide a broken table.
  const std::map<std::string, std::regex> kinds = {
      {"key", std::regex(R"(ok 35110412345678000195550010{7}\d{2}112345678\d)")},
      {"key with a nine-digit code", std::regex(R"(EkelCheckParams: .*123456789.*)")},
      {"accents", std::regex("ok Emissao as vesperas do Natal: no 1a, ACUCAR")},
      {"convert", std::regex(R"(ok <infNFe [\s\S]*</infNFe>\s*)")},
      {"sign", std::regex(R"(ok <NFe [\s\S]*<SignatureValue>[\s\S]*)")},
      {"status", std::regex(R"(ok [\s\S]*<cStat>107</cStat>[\s\S]*)")},
      {"status with emission type 3",
       std::regex(R"(EkelNFeCheckParams: Tipos de Emissão \(1-Normal / 2-SCAN\))")},
  };
  const std::vector<Call>& calls = R->Load->Calls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto kind = kinds.find(calls[i].Kind);
    ASSERT_NE(kind, kinds.end()) << calls[i].Kind;
    EXPECT_TRUE(std::regex_match(R->Expected[i], kind->second))
        << calls[i].Kind << ": " << R->Expected[i].substr(0, 300);
  }
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_GT(R->Times[i], 1) << calls[i].Kind;
  std::string shown;
  for (const auto& m : R->Mismatches) shown += "\n" + m;
  EXPECT_TRUE(R->Mismatches.empty()) << R->Mismatches.size() << " of " << R->Calls
                                     << " calls differ:" << shown;
}

// Two queries in the same millisecond share a log name, and the second document is appended
// to the first: each file is one or more whole documents, never a mix of two.
TEST_F(ExportsUnderLoad, TransactionLogsHoldWholeDocuments) {
  const int queries = TimesOf([](const Call& c) { return c.QueriesStatus; });
  const std::string dir = R->Load->Program().LogDir();
  for (const std::string suffix : {"-ped-sta.xml", "-sta.xml"}) {
    std::vector<std::string> texts;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      const bool request = name.ends_with("-ped-sta.xml");
      if (name.ends_with(suffix) && request == (suffix == "-ped-sta.xml"))
        texts.push_back(ExportsLoad::Comparable(Read(e.path())));
    }
    ASSERT_FALSE(texts.empty()) << suffix;
    // Every query logs the same request and, times taken out, the same answer.
    std::string one = texts.front();
    for (const auto& t : texts)
      if (t.size() < one.size()) one = t;
    ASSERT_TRUE(one.ends_with("\r\n")) << one;
    int documents = 0;
    for (const auto& t : texts) {
      ASSERT_EQ(t.size() % one.size(), 0u) << suffix << ":\n" << t;
      for (std::size_t at = 0; at < t.size(); at += one.size()) {
        ASSERT_EQ(t.compare(at, one.size(), one), 0) << suffix << ":\n" << t;
        ++documents;
      }
    }
    EXPECT_EQ(documents, queries) << suffix;
  }
}

TEST_F(ExportsUnderLoad, ExceptionLogHoldsWholeLines) {
  const int failures = TimesOf([](const Call& c) { return c.LogsException; });
  const std::string log = Read(R->Load->ExceptionLog());
  ASSERT_TRUE(log.ends_with("\r\n"));
  static const std::regex line(
      R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3}\] \d+ -  ?EkelNFeCheckParams : )"
      R"(Tipos de Emissão \(1-Normal / 2-SCAN\))");
  int lines = 0;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find("\r\n", at);
    const std::string text = log.substr(at, end - at);
    ASSERT_TRUE(std::regex_match(text, line)) << "line " << lines + 1 << ": " << text;
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(lines, failures);
}

}  // namespace
}  // namespace kel::load
