// Throughput of the IPC channel to a local reader, next to the same frames written with plain
// blocking write(2) calls on a socket pair. Sizes: 64 bytes, 4 KiB and 1 MiB. Three ways in:
//   Plain:   one write(2) per ready-made frame (length prefix and payload), from the bench thread;
//   Channel: IpcChannel::send on the channel's own thread (its asynchronous-I/O loop);
//   Proxy:   IpcChannelProxy::send from the bench thread.
// After the runs a table gives the channel's and the proxy's MB/s as a share of the plain socket's.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_channel_proxy.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "base/waitable_event.h"

namespace {

using Clock = std::chrono::steady_clock;

enum Kind : int { kPlainHot = 0, kPlain = 1, kChannel = 2, kProxy = 3 };
const char* const kKindNames[] = {"write(2), one hot frame", "write(2)", "IpcChannel::send",
                                  "IpcChannelProxy::send"};

// Every iteration moves about this much, in at least a few and at most this many messages.
constexpr size_t kBytesPerIteration = 8 * 1024 * 1024;
constexpr size_t kMinMessages = 8;
constexpr size_t kMaxMessages = 8192;
constexpr size_t kSizes[] = {64, 4096, 1024 * 1024};

size_t messagesPerIteration(size_t size) {
  return std::clamp(kBytesPerIteration / size, kMinMessages, kMaxMessages);
}

// Payload bytes per second of every run of each size and kind, with the run's iteration count.
std::mutex results_lock;
std::map<std::pair<size_t, int>, std::vector<std::pair<int64_t, double>>> results;

// Reads everything that arrives on one end of a socket pair, on a thread of its own.
class Drain {
 public:
  explicit Drain(int socket) : socket_(socket), thread_([this] { run(); }) {}
  ~Drain() {
    ::shutdown(socket_, SHUT_RDWR);
    thread_.join();
    ::close(socket_);
  }

  uint64_t received() const { return received_.load(std::memory_order_acquire); }

  // Wakes only for the whole total, so that the waiting thread costs the reader nothing on the
  // way there.
  void waitFor(uint64_t total) {
    target_.store(total, std::memory_order_release);
    for (uint64_t now = received(); now < total; now = received())
      received_.wait(now, std::memory_order_acquire);
  }

 private:
  void run() {
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
      const ssize_t got = ::read(socket_, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        return;
      const uint64_t now =
          received_.fetch_add(static_cast<uint64_t>(got), std::memory_order_acq_rel) +
          static_cast<uint64_t>(got);
      if (now >= target_.load(std::memory_order_acquire))
        received_.notify_all();
    }
  }

  const int socket_;
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> target_{0};
  std::thread thread_;
};

struct SocketPair {
  SocketPair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      throw std::runtime_error("socketpair failed");
  }
  int ends[2] = {-1, -1};
};

// An IpcChannel on an asynchronous-I/O loop thread, adopting one end of a socket pair.
class ChannelThread {
 public:
  explicit ChannelThread(int socket) {
    thread_.start(base::MessageLoop::TYPE_ASIO, nullptr);
    run([this, socket] {
      base::IpcChannel::Socket adopted(base::MessageLoop::current()->pumpAsio()->ioContext(),
                                       boost::asio::local::stream_protocol(), socket);
      channel_ = std::make_unique<base::IpcChannel>(u"bench", std::move(adopted));
    });
  }
  ~ChannelThread() {
    run([this] { channel_.reset(); });
    thread_.stop();
  }

  base::IpcChannel* channel() { return channel_.get(); }
  std::shared_ptr<base::TaskRunner> taskRunner() { return thread_.taskRunner(); }

  void run(std::function<void()> task) {
    base::WaitableEvent done(base::WaitableEvent::MANUAL, base::WaitableEvent::NOT_SIGNALED);
    thread_.taskRunner()->postTask([&] {
      task();
      done.signal();
    });
    done.wait();
  }

 private:
  base::Thread thread_;
  std::unique_ptr<base::IpcChannel> channel_;
};

std::vector<std::vector<uint8_t>> makeMessages(size_t count, size_t size) {
  return std::vector<std::vector<uint8_t>>(count, std::vector<uint8_t>(size, 0x5A));
}

void recordResult(benchmark::State& state, Kind kind, size_t size, double seconds, uint64_t bytes) {
  const uint64_t messages = bytes / size;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(messages));
  if (seconds <= 0)
    return;
  std::lock_guard lock(results_lock);
  results[{size, kind}].emplace_back(state.iterations(), static_cast<double>(bytes) / seconds);
}

bool writeAll(int socket, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(socket, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno != EINTR)
      return false;
    if (written > 0)
      done += static_cast<size_t>(written);
  }
  return true;
}

std::vector<uint8_t> makeFrame(size_t size) {
  std::vector<uint8_t> frame(4 + size, 0x5A);
  const uint32_t length = static_cast<uint32_t>(size);
  std::memcpy(frame.data(), &length, sizeof(length));
  return frame;
}

// |fresh|: each message its own buffer, made before the clock starts and freed once written, as
// the channel does with the messages it is given; otherwise one frame, hot in the cache, written
// again and again (the socket's ceiling).
void plainWrites(benchmark::State& state, Kind kind) {
  const size_t size = static_cast<size_t>(state.range(0));
  const size_t count = messagesPerIteration(size);
  SocketPair pair;
  Drain drain(pair.ends[1]);
  const std::vector<uint8_t> hot_frame = makeFrame(size);

  uint64_t expected = 0;
  double seconds = 0;
  bool failed = false;
  for (auto _ : state) {
    std::vector<std::vector<uint8_t>> frames;
    if (kind == kPlain) {
      for (size_t i = 0; i < count; ++i)
        frames.push_back(makeFrame(size));
    }
    const auto start = Clock::now();
    for (size_t i = 0; i < count && !failed; ++i) {
      if (kind == kPlainHot) {
        failed = !writeAll(pair.ends[0], hot_frame);
        continue;
      }
      failed = !writeAll(pair.ends[0], frames[i]);
      std::vector<uint8_t>().swap(frames[i]);
    }
    if (failed) {
      state.SkipWithError("write failed");
      break;
    }
    expected += count * (4 + size);
    drain.waitFor(expected);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  ::close(pair.ends[0]);
  recordResult(state, kind, size, seconds, state.iterations() * count * size);
}

void throughChannel(benchmark::State& state, Kind kind) {
  const size_t size = static_cast<size_t>(state.range(0));
  const size_t count = messagesPerIteration(size);
  SocketPair pair;
  Drain drain(pair.ends[1]);
  ChannelThread channel_thread(pair.ends[0]);
  base::IpcChannel* channel = channel_thread.channel();
  std::shared_ptr<base::IpcChannelProxy> proxy;
  channel_thread.run([&] { proxy = channel->channelProxy(); });

  uint64_t expected = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Made before the clock starts: the channel takes messages that already exist.
    std::vector<std::vector<uint8_t>> messages = makeMessages(count, size);
    const auto start = Clock::now();
    if (kind == kChannel) {
      channel_thread.taskRunner()->postTask([channel, batch = std::move(messages)]() mutable {
        for (std::vector<uint8_t>& message : batch)
          channel->send(std::move(message));
      });
    } else {
      for (std::vector<uint8_t>& message : messages)
        proxy->send(std::move(message));
    }
    expected += count * (4 + size);
    drain.waitFor(expected);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  recordResult(state, kind, size, seconds, state.iterations() * count * size);
}

void BM_PlainHot(benchmark::State& state) {
  plainWrites(state, kPlainHot);
}

void BM_Plain(benchmark::State& state) {
  plainWrites(state, kPlain);
}

void BM_Channel(benchmark::State& state) {
  throughChannel(state, kChannel);
}

void BM_Proxy(benchmark::State& state) {
  throughChannel(state, kProxy);
}

// The median of the measured runs: those with the most iterations (the others only found the
// iteration count).
double measured(const std::vector<std::pair<int64_t, double>>& runs) {
  int64_t iterations = 0;
  for (const auto& run : runs)
    iterations = std::max(iterations, run.first);
  std::vector<double> rates;
  for (const auto& run : runs) {
    if (run.first == iterations)
      rates.push_back(run.second);
  }
  std::sort(rates.begin(), rates.end());
  return rates.empty() ? 0 : rates[rates.size() / 2];
}

void printRatios() {
  std::lock_guard lock(results_lock);
  if (results.empty())
    return;
  std::printf("\n%-9s %-24s %10s %10s %10s %10s\n", "size", "way in", "MB/s", "msgs/s", "vs write",
              "vs hot");
  for (const size_t size : kSizes) {
    double baseline[2] = {0, 0};
    for (const Kind kind : {kPlainHot, kPlain}) {
      const auto found = results.find({size, kind});
      if (found != results.end())
        baseline[kind] = measured(found->second);
    }
    for (const Kind kind : {kPlainHot, kPlain, kChannel, kProxy}) {
      const auto found = results.find({size, kind});
      if (found == results.end())
        continue;
      const double rate = measured(found->second);
      const auto percent = [rate](double base) { return base > 0 ? 100 * rate / base : 0.0; };
      std::printf("%-9zu %-24s %10.1f %10.0f %9.0f%% %9.0f%%\n", size, kKindNames[kind], rate / 1e6,
                  rate / static_cast<double>(size), percent(baseline[kPlain]),
                  percent(baseline[kPlainHot]));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Size by size, so that the ways in of one size run close together on a busy machine. All
  // share the kernel path (a Unix-domain stream socket pair); wall time counts, since the work is
  // spread over the writer, the channel's loop and the reader.
  const std::pair<const char*, void (*)(benchmark::State&)> ways[] = {{"BM_PlainHot", BM_PlainHot},
                                                                      {"BM_Plain", BM_Plain},
                                                                      {"BM_Channel", BM_Channel},
                                                                      {"BM_Proxy", BM_Proxy}};
  for (const size_t size : kSizes) {
    for (const auto& [name, function] : ways)
      benchmark::RegisterBenchmark(name, function)
          ->Arg(static_cast<int64_t>(size))
          ->UseManualTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  printRatios();
  benchmark::Shutdown();
  return 0;
}
