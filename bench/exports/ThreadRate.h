// The rate of one kind of work on N threads, for the exports' host benchmark and the engine it
// measures against: every thread warms up first, all start timing together, and each thread's
// units count over its own time (a thread's last call ends after the deadline). The CPU time a
// unit took, over all threads, says what a busy machine's wall time cannot.
#pragma once

#include <time.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kel::bench {

// aMake(thread) builds a thread's state; aWork(state) does one call and returns the units it
// did (notes, calls). Units per second summed over the threads, and in aCpuMicros the threads'
// CPU time a unit (microseconds); the first failure of a thread is raised again here.
inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <class Make, class Work>
double UnitsPerSecond(int aThreads, double aSeconds, Make aMake, Work aWork,
                      double* aCpuMicros = nullptr) {
  using Clock = std::chrono::steady_clock;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::mutex lock;
  double rate = 0, cpu = 0;
  long allUnits = 0;
  std::exception_ptr failure;
  auto run = [&](int aThread) {
    double mine = 0, mineCpu = 0;
    long units = 0;
    try {
      auto state = aMake(aThread);
      aWork(state);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      const auto start = Clock::now();
      const double startCpu = ThreadCpuSeconds();
      const auto deadline = start + std::chrono::duration<double>(aSeconds);
      auto now = start;
      while (now < deadline) {
        units += aWork(state);
        now = Clock::now();
      }
      mineCpu = ThreadCpuSeconds() - startCpu;
      mine = static_cast<double>(units) / std::chrono::duration<double>(now - start).count();
    } catch (...) {
      units = 0;
      ++ready;
      const std::lock_guard<std::mutex> hold(lock);
      if (!failure) failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> hold(lock);
    rate += mine;
    cpu += mineCpu;
    allUnits += units;
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < aThreads; ++t) pool.emplace_back(run, t);
  while (ready.load() < aThreads) std::this_thread::yield();
  go = true;
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (aCpuMicros) *aCpuMicros = allUnits > 0 ? 1e6 * cpu / static_cast<double>(allUnits) : 0;
  return rate;
}

}  // namespace kel::bench
