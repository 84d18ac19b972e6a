// The real wvn_client between the demo's stand-ins, on 1080p VP8 and zstd streams: the time per
// frame through the whole program next to the video decoder's own time on the same packets,
// the latency from the host's send to the application's frame update at 30 frames a second, and
// the client's memory.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "base/codec/video_decoder.h"
#include "base/desktop/frame_aligned.h"
#include "base/desktop/pixel_format.h"
#include "base/test/vpx_test_encoder.h"
#include "demo/client_process.h"
#include "demo/demo_app.h"
#include "demo/demo_host.h"
#include "demo/synthetic_desktop.h"
#include "demo/video_packet_encoder.h"
#include "demo/wait_until.h"
#include "proto/desktop_stream.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
#ifdef NDEBUG
constexpr int kFrames = 300;
constexpr int kTurns = 5;
#else
// Debug and sanitizer builds only prove that the benchmark runs.
constexpr int kFrames = 20;
constexpr int kTurns = 2;
#endif

proto::VideoPacket videoPacket(proto::VideoEncoding encoding, std::string data, bool first) {
  proto::VideoPacket packet;
  packet.set_encoding(encoding);
  if (first) {
    proto::VideoPacketFormat* format = packet.mutable_format();
    format->mutable_video_rect()->set_width(kWidth);
    format->mutable_video_rect()->set_height(kHeight);
  }
  proto::Rect* rect = packet.add_dirty_rect();
  rect->set_width(kWidth);
  rect->set_height(kHeight);
  packet.set_data(std::move(data));
  return packet;
}

// The stream's packets, the first with the format.
const std::vector<proto::VideoPacket>& stream(proto::VideoEncoding encoding) {
  static std::vector<proto::VideoPacket> vp8;
  static std::vector<proto::VideoPacket> zstd;
  std::vector<proto::VideoPacket>& packets = encoding == proto::VIDEO_ENCODING_VP8 ? vp8 : zstd;
  if (!packets.empty())
    return packets;
  if (encoding == proto::VIDEO_ENCODING_VP8) {
    base::test::VpxTestEncoder encoder(false, kWidth, kHeight, false, 4);
    const std::vector<std::string> data =
        encoder.encodeStream(kFrames, base::test::TestPicture::kDesktop);
    for (size_t i = 0; i < data.size(); ++i)
      packets.push_back(videoPacket(encoding, data[i], i == 0));
    return packets;
  }
  demo::SyntheticDesktop desktop(kWidth, kHeight);
  std::unique_ptr<demo::VideoPacketEncoder> encoder =
      demo::VideoPacketEncoder::create(encoding, kWidth, kHeight);
  for (int i = 0; i < kFrames; ++i) {
    if (std::optional<proto::VideoPacket> packet = encoder->encode(desktop.draw(i, "ZSTD")))
      packets.push_back(std::move(*packet));
  }
  return packets;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The decoder's own time per frame on the packets, in seconds.
double decoderTimePerFrame(const std::vector<proto::VideoPacket>& packets) {
  std::unique_ptr<base::VideoDecoder> decoder =
      base::VideoDecoder::create(packets.front().encoding());
  std::unique_ptr<base::Frame> frame =
      base::FrameAligned::create(base::Size(kWidth, kHeight), base::PixelFormat::ARGB(), 32);
  const auto start = Clock::now();
  for (const proto::VideoPacket& packet : packets)
    decoder->decode(packet, frame.get());
  return std::chrono::duration<double>(Clock::now() - start).count() / packets.size();
}

// Figures of /proc/<pid>/status in KiB.
int64_t statusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0)
      return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

// An I/O context on a thread of its own. A stand-in on it belongs to that thread, and the
// benchmark reaches it only by posting, so the host's sends and the application's reads never wait
// for each other or for the benchmark.
class Loop {
 public:
  ~Loop() { stop(); }

  asio::io_context& io() { return io_; }
  void start() {
    thread_ = std::thread([this] { io_.run(); });
  }
  void stop() {
    work_.reset();
    io_.stop();
    if (thread_.joinable())
      thread_.join();
  }

  template <typename Task>
  void post(Task task) {
    asio::post(io_, std::move(task));
  }
  // Runs |task| on the loop and returns its result.
  template <typename Task>
  auto call(Task task) {
    using Result = std::invoke_result_t<Task>;
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    std::future<Result> result = packaged->get_future();
    asio::post(io_, [packaged] { (*packaged)(); });
    return result.get();
  }
  template <typename T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(io_, std::move(task), asio::use_future).get();
  }
  // Waits until |condition| holds on the loop; false at the deadline.
  template <typename Condition>
  bool waitUntil(Condition condition, Clock::duration timeout) {
    return run(demo::waitUntil(std::move(condition), timeout));
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_;
};

// One client, paired and configured, with the host and the application around it.
class Run {
 public:
  Run() : out_(fs::temp_directory_path() / ("wvn_bench_" + std::to_string(::getpid()))) {
    for (const char* folder : {"home", "tmp", "pasteboard"})
      fs::create_directories(out_ / folder);
    app_ = std::make_unique<demo::DemoApp>(app_loop_.io(), "bench_" + std::to_string(::getpid()));
    // The application only follows the frames: a copy of every 8 MB picture would contend with the
    // client for the cache that the decoder has to itself when it is timed alone.
    app_->setReadPictures(false);
    demo::DemoHost::Options options;
    options.width = kWidth;
    options.height = kHeight;
    // The benchmark sends the packets itself, at its own times.
    options.stream_desktop = false;
    host_ = std::make_unique<demo::DemoHost>(host_loop_.io(), std::move(options));
    host_->start();
    app_loop_.start();
    host_loop_.start();

    // Nothing of the user's: folders of its own, warnings and errors in its log, and the library
    // found by the program's run path.
    client_ = std::make_unique<demo::ClientProcess>(
        WVN_CLIENT_PROGRAM, std::vector<std::string>{"--channel_id=" + app_->channelId()},
        std::vector<std::string>{
            "HOME=" + (out_ / "home").string(), "TMPDIR=" + (out_ / "tmp").string(),
            "WVN_PASTEBOARD_DIR=" + (out_ / "pasteboard").string(), "TREVALIN_WVN_LOGS=1"},
        (out_ / "client.log").string());
    ok_ = client_->started() && app_loop_.run(app_->accept(10s));
    if (!ok_)
      return;
    proto::client::AppIpcMessage start;
    proto::client::ClientSessionControl* control = start.mutable_session_control();
    control->set_session_type(proto::SESSION_TYPE_DESKTOP_MANAGER);
    control->set_request(proto::client::ClientSessionControl::START);
    control->mutable_connection_config()->set_server_address("127.0.0.1");
    control->mutable_connection_config()->set_server_port(host_->port());
    control->mutable_connection_config()->set_secure(false);
    control->mutable_connection_config()->mutable_request()->set_id(std::string(16, '\1'));
    sendToClient(start);
    ok_ = app_loop_.waitUntil(
        [this] {
          return std::any_of(
              app_->statuses().begin(), app_->statuses().end(),
              [](const auto& update) { return update.status().has_hadshake_status(); });
        },
        10s);
    proto::client::AppIpcMessage config;
    config.mutable_desktop_manager()->mutable_config();
    sendToClient(config);
    ok_ = ok_ && host_loop_.waitUntil([this] { return host_->desktopConnected(); }, 10s);
  }

  ~Run() {
    proto::client::AppIpcMessage finish;
    finish.mutable_finish_notice();
    sendToClient(finish);
    // One that does not end in time is killed with the process object.
    client_->wait(10s);
    client_.reset();
    app_loop_.stop();
    host_loop_.stop();
    app_.reset();
    host_.reset();
    std::error_code ignored;
    fs::remove_all(out_, ignored);
  }

  bool ok() const { return ok_; }
  pid_t pid() const { return client_->pid(); }

  void send(const proto::VideoPacket& packet) {
    proto::HostToClient message;
    *message.mutable_video_packet() = packet;
    host_loop_.post(
        [this, bytes = message.SerializeAsString()]() mutable { host_->send(std::move(bytes)); });
  }

  // True once the application has had |count| frame updates; false at the deadline or when the
  // client left before.
  bool waitForFrameUpdates(size_t count, Clock::duration timeout) {
    app_loop_.waitUntil(
        [&] { return app_->video().update_times.size() >= count || app_->clientGone(); }, timeout);
    return updateTimes().size() >= count;
  }
  std::vector<Clock::time_point> updateTimes() {
    return app_loop_.call([this] { return app_->video().update_times; });
  }

 private:
  void sendToClient(const proto::client::AppIpcMessage& message) {
    app_loop_.post([this, message] { app_->send(message); });
  }

  const fs::path out_;
  Loop app_loop_;
  Loop host_loop_;
  std::unique_ptr<demo::DemoApp> app_;
  std::unique_ptr<demo::DemoHost> host_;
  std::unique_ptr<demo::ClientProcess> client_;
  bool ok_ = false;
};

// The program and the decoder take turns on the same packets, and the median turn is reported, so
// that a passing spike of load on the machine moves one turn rather than the figure.
void throughput(benchmark::State& state, proto::VideoEncoding encoding) {
  const std::vector<proto::VideoPacket>& packets = stream(encoding);
  std::vector<double> decoder;
  std::vector<double> through_program;
  std::vector<double> ratios;
  int64_t peak = 0;
  int64_t anon = 0;
  int64_t shared = 0;
  for (auto _ : state) {
    Run run;
    if (!run.ok()) {
      state.SkipWithError("the client did not start");
      return;
    }
    double total = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
      decoder.push_back(decoderTimePerFrame(packets));
      // Each turn starts with the format, so the client makes a new frame as at the first.
      const size_t before = run.updateTimes().size();
      const auto start = Clock::now();
      for (const proto::VideoPacket& packet : packets)
        run.send(packet);
      if (!run.waitForFrameUpdates(before + packets.size(), 300s)) {
        state.SkipWithError("not every frame arrived");
        return;
      }
      // Up to the last update's arrival, not to when the wait saw it.
      const double seconds =
          std::chrono::duration<double>(run.updateTimes()[before + packets.size() - 1] - start)
              .count();
      total += seconds;
      through_program.push_back(seconds / packets.size());
      ratios.push_back(through_program.back() / decoder.back());
      // The memory of one stream as a session sees it, before the later turns' format changes.
      if (turn == 0) {
        peak = statusKiB(run.pid(), "VmHWM");
        anon = statusKiB(run.pid(), "RssAnon");
        shared = statusKiB(run.pid(), "RssShmem");
      }
    }
    state.SetIterationTime(total);
  }
  state.counters["program_ms_per_frame"] = median(through_program) * 1000;
  state.counters["decoder_ms_per_frame"] = median(decoder) * 1000;
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["VmHWM_MiB"] = peak / 1024.0;
  state.counters["RssAnon_MiB"] = anon / 1024.0;
  state.counters["RssShmem_MiB"] = shared / 1024.0;
}

void latency(benchmark::State& state, proto::VideoEncoding encoding) {
  const std::vector<proto::VideoPacket>& packets = stream(encoding);
  std::vector<double> latencies;
  for (auto _ : state) {
    Run run;
    if (!run.ok()) {
      state.SkipWithError("the client did not start");
      return;
    }
    std::vector<Clock::time_point> sent;
    const auto start = Clock::now();
    for (size_t i = 0; i < packets.size(); ++i) {
      std::this_thread::sleep_until(start + i * std::chrono::microseconds(1000000 / 30));
      sent.push_back(Clock::now());
      run.send(packets[i]);
    }
    if (!run.waitForFrameUpdates(packets.size(), 300s)) {
      state.SkipWithError("not every frame arrived");
      return;
    }
    const std::vector<Clock::time_point> updates = run.updateTimes();
    latencies.clear();
    for (size_t i = 0; i < sent.size() && i < updates.size(); ++i)
      latencies.push_back(std::chrono::duration<double, std::milli>(updates[i] - sent[i]).count());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty())
    return;
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["p95_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
  state.counters["frame_interval_ms"] = 1000.0 / 30;
}

BENCHMARK_CAPTURE(throughput, vp8_1080p, proto::VIDEO_ENCODING_VP8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(throughput, zstd_1080p, proto::VIDEO_ENCODING_ZSTD)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(latency, vp8_1080p_30fps, proto::VIDEO_ENCODING_VP8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(latency, zstd_1080p_30fps, proto::VIDEO_ENCODING_ZSTD)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
