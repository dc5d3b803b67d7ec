// The rate of one kind of work on N threads, for the exports' host benchmark and the engine it
// measures against: every thread warms up first, all start timing together, and each thread's
// units count over its own time (a thread's last call ends after the deadline).
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kel::bench {

// aMake(thread) builds a thread's state; aWork(state) does one call and returns the units it
// did (notes, calls). Units per second summed over the threads; the first failure of a thread
// is raised again here.
template <class Make, class Work>
double UnitsPerSecond(int aThreads, double aSeconds, Make aMake, Work aWork) {
  using Clock = std::chrono::steady_clock;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::mutex lock;
  double rate = 0;
  std::exception_ptr failure;
  auto run = [&](int aThread) {
    double mine = 0;
    try {
      auto state = aMake(aThread);
      aWork(state);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      const auto start = Clock::now();
      const auto deadline = start + std::chrono::duration<double>(aSeconds);
      long units = 0;
      auto now = start;
      while (now < deadline) {
        units += aWork(state);
        now = Clock::now();
      }
      mine = static_cast<double>(units) / std::chrono::duration<double>(now - start).count();
    } catch (...) {
      ++ready;
      const std::lock_guard<std::mutex> hold(lock);
      if (!failure) failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> hold(lock);
    rate += mine;
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < aThreads; ++t) pool.emplace_back(run, t);
  while (ready.load() < aThreads) std::this_thread::yield();
  go = true;
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return rate;
}

}  // namespace kel::bench
