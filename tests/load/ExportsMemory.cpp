// Peak resident size of a host that calls the exports many times over: the table of mixed calls
// (keys, accents, conversions, signing, status queries, failures) on sixteen threads, read after
// the first calls and after all of them. A library that keeps nothing per call shows the same
// peak for both.
//   kelnfe_exports_memory [CALLS [FIRST]]     default 100,000 calls, the first read after 10,000
// Prints both figures; exits 1 when the last is more than 10 % above the first, 2 when a call
// gave another outcome than the same call made alone.
// The kernel's VmHWM is the larger of the resident size now and the one it last noted, which it
// notes only when memory is unmapped: read once after the threads end (their memory freed), it
// can fall below a figure read while they ran. So the threads read it as they go, every
// kSampleEvery calls and at the first reading, and each figure is the largest read until then.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../../bench/memory/PeakResident.h"
#include "load/ExportsLoad.h"

using kel::bench::PeakResidentKb;
using kel::load::Call;
using kel::load::ExportsLoad;

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::stol(argv[1]) : 100000;
  const long first = argc > 2 ? std::stol(argv[2]) : total / 10;
  constexpr int kThreads = 16;

  ExportsLoad load;
  const std::vector<Call>& calls = load.Calls();
  std::vector<std::string> expected;
  for (const Call& c : calls) expected.push_back(ExportsLoad::Comparable(c.Run()));

  constexpr long kSampleEvery = 50;
  std::atomic<long> next{0}, wrong{0}, firstPeak{0}, peakSoFar{0};
  auto sample = [&peakSoFar] {
    const long now = PeakResidentKb();
    long seen = peakSoFar.load();
    while (now > seen && !peakSoFar.compare_exchange_weak(seen, now)) {
    }
    return std::max(now, seen);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0;; ++i) {
        const long n = next.fetch_add(1);
        if (n >= total) return;
        const Call& c = load.Turn(t, i);
        if (ExportsLoad::Comparable(c.Run()) != expected[static_cast<std::size_t>(&c - calls.data())] &&
            wrong.fetch_add(1) == 0)
          std::fprintf(stderr, "a call of kind %s gave another outcome\n", c.Kind.c_str());
        if (n + 1 == first)
          firstPeak = sample();
        else if ((n + 1) % kSampleEvery == 0)
          sample();
      }
    });
  for (auto& t : threads) t.join();
  const long last = sample();
  const long peak = firstPeak;
  std::printf("VmHWM after %ld calls: %ld kB\nVmHWM after %ld calls: %ld kB\ngrowth: %.1f %%\n",
              first, peak, total, last, peak > 0 ? 100.0 * (last - peak) / peak : 0.0);
  if (wrong > 0) {
    std::fprintf(stderr, "%ld of %ld calls differ from the same call made alone\n", wrong.load(),
                 total);
    return 2;
  }
  return peak <= 0 || last > peak * 11 / 10 ? 1 : 0;
}
