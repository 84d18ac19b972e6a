#ifndef BENCH_TIMED_H
#define BENCH_TIMED_H

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

// Seconds that |work| takes, its writes to memory included.
template <typename Work>
double timed(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench

#endif  // BENCH_TIMED_H
