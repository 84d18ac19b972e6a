// The costs that the base runtime promises to keep small: a log record below the minimum level
// builds nothing, and text conversions on the way of every message.

#include <string>

#include <benchmark/benchmark.h>

#include "base/base64.h"
#include "base/guid.h"
#include "base/logging.h"
#include "base/strings/string_util_icu.h"

namespace {

void BM_SkippedLogRecord(benchmark::State& state) {
  base::LoggingSettings settings;
  // The minimum level is above the LS_INFO record written in the loop, so the loop times a record
  // that is dropped.
  settings.min_log_level = base::LOG_ERROR;
  base::initLogging(settings);
  // Built once before timing starts, so the cost of allocating these 100 characters is not part of
  // the result.
  const std::string text(100, 'x');
  for (auto _ : state)
    LOG(LS_INFO) << "skipped " << text << 42;
}
BENCHMARK(BM_SkippedLogRecord);

void BM_Utf8ToUtf16(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), 'a');
  // Lives outside the loop, so its storage can be reused and later iterations need not pay for a
  // new buffer.
  std::u16string output;
  for (auto _ : state) {
    base::utf8ToUtf16(text, &output);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Utf8ToUtf16)->Arg(64)->Arg(64 << 10);

void BM_Base64RoundTrip(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), '\x5A');
  for (auto _ : state) {
    const std::string decoded = base::Base64::decode(base::Base64::encode(data));
    benchmark::DoNotOptimize(decoded.data());
  }
  // Counts the raw bytes once per round trip, not the longer encoded text: 64 bytes become 88
  // base64 characters but still count as 64.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64RoundTrip)->Arg(64)->Arg(64 << 10);

void BM_GuidCreate(benchmark::State& state) {
  for (auto _ : state) {
    const std::string text = base::Guid::create().toStdString();
    // Makes the result observable, so that the compiler cannot drop the work that produced it.
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_GuidCreate);

}  // namespace

BENCHMARK_MAIN();
