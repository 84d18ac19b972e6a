// Throughput of the IPC channel to a local reader, next to the same bytes written with plain
// blocking write(2) calls on a socket pair, for 64-byte, 4 KiB and 1 MiB messages. Four ways in,
// each into a socket pair of its own whose other end a reader thread drains:
//   write(2), one hot frame: one ready-made frame (length prefix and payload) written again and
//                            again from the bench thread; the socket's ceiling;
//   write(2):                every message a frame of its own, made before the clock starts and
//                            freed once written, as the channel does with the messages it gets;
//   IpcChannel::send:        the messages handed to the channel on its own thread (its
//                            asynchronous-I/O loop);
//   IpcChannelProxy::send:   the messages sent through the proxy from the bench thread.
// One benchmark per size runs the four ways batch by batch in every iteration (in a rotating
// order), so that the load of a shared machine falls on all of them alike; wall time counts. The
// table after the runs gives each way's MB/s and its share of the two plain ones.

#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include <string>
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

enum Kind : int { kPlainHot = 0, kPlain = 1, kChannel = 2, kProxy = 3, kKinds = 4 };
const char* const kKindNames[] = {"write(2), one hot frame", "write(2)", "IpcChannel::send",
                                  "IpcChannelProxy::send"};
const char* const kCounterNames[] = {"hot_MBps", "write_MBps", "channel_MBps", "proxy_MBps"};

constexpr size_t kSizes[] = {64, 4096, 1024 * 1024};
// Every batch moves about this much, in at least a few and at most this many messages.
constexpr size_t kBytesPerBatch = 8 * 1024 * 1024;
constexpr size_t kMinMessages = 8;
constexpr size_t kMaxMessages = 8192;

size_t messagesPerBatch(size_t size) {
  return std::clamp(kBytesPerBatch / size, kMinMessages, kMaxMessages);
}

// Every writer (the bench thread, the channel's thread) runs on one processor and every reader on
// another, so that all ways in get the same placement; -1 when the process may not choose.
int writer_cpu = -1;
int reader_cpu = -1;

void choosePlaces() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
    return;
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed))
      cpus.push_back(cpu);
  }
  if (cpus.size() < 2)
    return;
  writer_cpu = cpus[cpus.size() - 2];
  reader_cpu = cpus[cpus.size() - 1];
}

void placeCurrentThread(int cpu) {
  if (cpu < 0)
    return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ::pthread_setaffinity_np(::pthread_self(), sizeof(set), &set);
}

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
    placeCurrentThread(reader_cpu);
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

// A socket pair whose second end a Drain reads; the first end is the writer's.
class DrainedPair {
 public:
  DrainedPair() : drain_(makePair()) {}
  ~DrainedPair() {
    if (writer_ != -1)
      ::close(writer_);
  }

  // Hands the writing end over (to a channel that closes it).
  int releaseWriter() { return std::exchange(writer_, -1); }
  int writer() const { return writer_; }
  Drain& drain() { return drain_; }

 private:
  int makePair() {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      throw std::runtime_error("socketpair failed");
    writer_ = ends[0];
    return ends[1];
  }

  int writer_ = -1;
  Drain drain_;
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

// Payload bytes and seconds of each way, summed over the measured iterations of each size.
struct Totals {
  int64_t iterations = 0;
  std::array<double, kKinds> seconds = {};
  std::array<uint64_t, kKinds> bytes = {};
};
std::mutex results_lock;
std::map<size_t, Totals> results;

void BM_SideBySide(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const size_t count = messagesPerBatch(size);
  const uint64_t frame_bytes = count * (4 + size);

  DrainedPair plain_hot;
  DrainedPair plain;
  DrainedPair channel_pair;
  ChannelThread channel_thread(channel_pair.releaseWriter());
  base::IpcChannel* channel = channel_thread.channel();
  std::shared_ptr<base::IpcChannelProxy> proxy;
  channel_thread.run([&] {
    placeCurrentThread(writer_cpu);
    proxy = channel->channelProxy();
  });
  placeCurrentThread(writer_cpu);
  const std::vector<uint8_t> hot_frame = makeFrame(size);

  uint64_t expected[kKinds] = {};
  Totals totals;
  int rotation = 0;

  // One batch of |kind|, timed from the first byte handed over to the last byte read.
  const auto batch = [&](Kind kind) -> bool {
    // Made before the clock starts: every way gets messages that already exist.
    std::vector<std::vector<uint8_t>> messages;
    if (kind != kPlainHot) {
      messages.reserve(count);
      for (size_t i = 0; i < count; ++i)
        messages.push_back(kind == kPlain ? makeFrame(size) : std::vector<uint8_t>(size, 0x5A));
    }
    Drain& drain = kind == kPlainHot ? plain_hot.drain()
                   : kind == kPlain  ? plain.drain()
                                     : channel_pair.drain();
    const uint64_t target = (kind >= kChannel ? expected[kChannel] : expected[kind]) + frame_bytes;

    const auto start = Clock::now();
    switch (kind) {
      case kPlainHot:
        for (size_t i = 0; i < count; ++i) {
          if (!writeAll(plain_hot.writer(), hot_frame))
            return false;
        }
        break;
      case kPlain:
        for (std::vector<uint8_t>& frame : messages) {
          if (!writeAll(plain.writer(), frame))
            return false;
          std::vector<uint8_t>().swap(frame);
        }
        break;
      case kChannel:
        channel_thread.taskRunner()->postTask([channel, sends = std::move(messages)]() mutable {
          for (std::vector<uint8_t>& message : sends)
            channel->send(std::move(message));
        });
        break;
      case kProxy:
        for (std::vector<uint8_t>& message : messages)
          proxy->send(std::move(message));
        break;
      case kKinds:
        break;
    }
    drain.waitFor(target);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    expected[kind >= kChannel ? kChannel : kind] = target;
    totals.seconds[kind] += elapsed;
    totals.bytes[kind] += count * size;
    return true;
  };

  for (auto _ : state) {
    double elapsed = 0;
    for (int step = 0; step < kKinds; ++step) {
      const Kind kind = static_cast<Kind>((rotation + step) % kKinds);
      const double before = totals.seconds[kind];
      if (!batch(kind)) {
        state.SkipWithError("write failed");
        return;
      }
      elapsed += totals.seconds[kind] - before;
    }
    ++rotation;
    state.SetIterationTime(elapsed);
  }

  totals.iterations = state.iterations();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kKinds * count * size));
  for (int kind = 0; kind < kKinds; ++kind) {
    if (totals.seconds[kind] > 0)
      state.counters[kCounterNames[kind]] = totals.bytes[kind] / totals.seconds[kind] / 1e6;
  }
  std::lock_guard lock(results_lock);
  // The run with the most iterations is the measured one; the others only found the count.
  // Repetitions of it add up.
  Totals& kept = results[size];
  if (totals.iterations > kept.iterations) {
    kept = totals;
  } else if (totals.iterations == kept.iterations) {
    for (int kind = 0; kind < kKinds; ++kind) {
      kept.seconds[kind] += totals.seconds[kind];
      kept.bytes[kind] += totals.bytes[kind];
    }
  }
}

void printTable() {
  std::lock_guard lock(results_lock);
  if (results.empty())
    return;
  std::printf("\n%-9s %-24s %10s %10s %10s %10s\n", "size", "way in", "MB/s", "msgs/s", "vs write",
              "vs hot");
  for (const auto& [size, totals] : results) {
    double rates[kKinds] = {};
    for (int kind = 0; kind < kKinds; ++kind) {
      if (totals.seconds[kind] > 0)
        rates[kind] = totals.bytes[kind] / totals.seconds[kind];
    }
    const auto percent = [](double rate, double base) { return base > 0 ? 100 * rate / base : 0; };
    for (int kind = 0; kind < kKinds; ++kind) {
      std::printf("%-9zu %-24s %10.1f %10.0f %9.0f%% %9.0f%%\n", size, kKindNames[kind],
                  rates[kind] / 1e6, rates[kind] / static_cast<double>(size),
                  percent(rates[kind], rates[kPlain]), percent(rates[kind], rates[kPlainHot]));
    }
  }
}

BENCHMARK(BM_SideBySide)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  choosePlaces();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  printTable();
  benchmark::Shutdown();
  return 0;
}
