// Cross-thread posting into an asynchronous-I/O message loop, next to the same work posted
// straight to a bare io_context run by one thread. The loop's cost is the ratio of each pair:
// TaskRunnerThroughput against BareAsioThroughput (items per second), TaskRunnerRoundTrip against
// BareAsioRoundTrip (time per round trip).

#include <atomic>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"

namespace {

// The posted work: counts down on the receiving thread and wakes the poster after the last task.
// Trivially copyable and two pointers wide, so std::function keeps it without allocating.
struct CountDown {
  int* remaining;
  std::atomic<bool>* done;

  void operator()() const {
    if (--*remaining != 0)
      return;
    done->store(true, std::memory_order_release);
    done->notify_one();
  }
};

void waitFor(std::atomic<bool>* done) {
  done->wait(false, std::memory_order_acquire);
}

// A thread running an asynchronous-I/O message loop, reached through its task runner.
class LoopThread {
 public:
  LoopThread() {
    thread_.start(base::MessageLoop::TYPE_ASIO, nullptr);
    runner_ = thread_.taskRunner();
  }
  ~LoopThread() { thread_.stop(); }

  template <typename Work>
  void post(Work work) {
    runner_->postTask(work);
  }

 private:
  base::Thread thread_;
  std::shared_ptr<base::TaskRunner> runner_;
};

// A thread running a bare io_context, as the pump creates it (one thread).
class BareAsioThread {
 public:
  BareAsioThread() : work_(boost::asio::make_work_guard(io_context_)) {
    thread_ = std::thread([this] { io_context_.run(); });
  }
  ~BareAsioThread() {
    work_.reset();
    thread_.join();
  }

  template <typename Work>
  void post(Work work) {
    boost::asio::post(io_context_, work);
  }

 private:
  boost::asio::io_context io_context_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

template <typename Target>
void throughput(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  Target target;
  int remaining = 0;
  std::atomic<bool> done = false;

  for (auto _ : state) {
    // Read only by the receiving thread, after the post that hands it over.
    remaining = batch;
    done.store(false, std::memory_order_relaxed);
    for (int i = 0; i < batch; ++i)
      target.post(CountDown{&remaining, &done});
    waitFor(&done);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

template <typename Target>
void roundTrip(benchmark::State& state) {
  Target target;
  int remaining = 0;
  std::atomic<bool> done = false;

  for (auto _ : state) {
    remaining = 1;
    done.store(false, std::memory_order_relaxed);
    target.post(CountDown{&remaining, &done});
    waitFor(&done);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TaskRunnerThroughput(benchmark::State& state) {
  throughput<LoopThread>(state);
}
void BM_BareAsioThroughput(benchmark::State& state) {
  throughput<BareAsioThread>(state);
}
void BM_TaskRunnerRoundTrip(benchmark::State& state) {
  roundTrip<LoopThread>(state);
}
void BM_BareAsioRoundTrip(benchmark::State& state) {
  roundTrip<BareAsioThread>(state);
}

// The work runs on another thread: real time is what counts.
BENCHMARK(BM_TaskRunnerThroughput)->Arg(1000)->UseRealTime();
BENCHMARK(BM_BareAsioThroughput)->Arg(1000)->UseRealTime();
BENCHMARK(BM_TaskRunnerRoundTrip)->UseRealTime();
BENCHMARK(BM_BareAsioRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
