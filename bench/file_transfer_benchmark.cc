// Transfers through the file manager session, both ways, of one 256 MiB file and of a folder of
// 2,000 small files, next to `cp -r` of the same data on the same disk. The host's side is a small
// Boost.Beast file host on a thread of this program (a Python host would measure Python); the
// session talks to it over a real WebSocket connection and to a desktop-application stand-in
// over the real IPC socket.
//
// Each case warms the page cache with one unmeasured transfer, then times each repetition; read
// the medians. Counters: MB/s, requests per second, the speed as a ratio to `cp -r` (1.0 = as
// fast), and the wall time split into the client thread's CPU time, the host thread's CPU time
// and the rest (round trips: socket wake-ups, scheduling, waiting for the disk).
//
// Run without arguments on a release build. Under CTest (--benchmark_min_time given) it runs a
// small data set once, as a smoke test.

#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "base/ipc/ipc_channel.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/waitable_timer.h"
#include "client/client_file_manager.h"
#include "common/file_depacketizer.h"
#include "common/file_packetizer.h"
#include "proto/file_transfer.h"
#include "proto/session.h"
#include "tests/support/desktop_app_stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Set by main before the Bench is built, since the data sizes and the repetition count are read
// from it. It changes only the amount of work: the case names still say 256MiB and 2000files in a
// smoke run.
bool g_smoke = false;

// CPU time of the calling thread alone, so a difference means something only when both readings
// come from the same thread. Time spent blocked or asleep does not count.
double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The host's file system side: listings, folders and the packet contract, over local paths.
class HostFiles {
 public:
  // The reply starts as a success and each case overwrites the error when it fails. Downloads and
  // uploads span several calls: the opening request creates the packetizer or depacketizer, the
  // packet calls use it, and the last packet releases it.
  proto::FileReply answer(const proto::FileRequest& request) {
    proto::FileReply reply;
    reply.set_error(proto::FILE_ERROR_SUCCESS);
    std::error_code error;
    switch (request.payload_case()) {
      case proto::FileRequest::kFileListRequest: {
        proto::FileList* list = reply.mutable_file_list();
        for (const auto& entry :
             std::filesystem::directory_iterator(request.file_list_request().path(), error)) {
          proto::FileList::Item* item = list->add_item();
          item->set_name(entry.path().filename().string());
          item->set_is_directory(entry.is_directory(error));
          // A directory gets a size with all 64 bits set; file_size is not asked there, because
          // its result for a directory is implementation-defined.
          item->set_size(item->is_directory() ? ~uint64_t{0} : entry.file_size(error));
        }
        // A folder that cannot be opened yields an end iterator, so the loop body does not run and
        // the constructor's error is still here to report.
        if (error)
          reply.set_error(proto::FILE_ERROR_ACCESS_DENIED);
        break;
      }
      case proto::FileRequest::kCreateDirectoryRequest:
        // The return value is tested, not the error code: for a folder that already exists
        // create_directory returns false without setting an error.
        if (!std::filesystem::create_directory(request.create_directory_request().path(), error))
          reply.set_error(proto::FILE_ERROR_PATH_ALREADY_EXISTS);
        break;
      case proto::FileRequest::kDownloadRequest:
        packetizer_ = common::FilePacketizer::create(request.download_request().path());
        if (!packetizer_)
          reply.set_error(proto::FILE_ERROR_FILE_OPEN_ERROR);
        break;
      case proto::FileRequest::kUploadRequest:
        depacketizer_ = common::FileDepacketizer::create(request.upload_request().path(),
                                                         request.upload_request().overwrite());
        if (!depacketizer_)
          reply.set_error(proto::FILE_ERROR_FILE_CREATE_ERROR);
        break;
      case proto::FileRequest::kPacketRequest: {
        // A packet request with no download open, or after its last packet, is answered with an
        // error instead of dereferencing null.
        if (!packetizer_) {
          reply.set_error(proto::FILE_ERROR_UNKNOWN);
          break;
        }
        auto packet = packetizer_->readNextPacket(request.packet_request());
        // The flags are read before the packet is handed to the reply below. A failed read also
        // ends the download, so the next packet request gets FILE_ERROR_UNKNOWN.
        if (!packet || (packet->flags() & proto::FilePacket::LAST_PACKET))
          packetizer_.reset();
        if (!packet) {
          reply.set_error(proto::FILE_ERROR_FILE_READ_ERROR);
          break;
        }
        // The reply takes ownership of the packet, which avoids copying the file data.
        reply.set_allocated_packet(packet.release());
        break;
      }
      case proto::FileRequest::kPacket:
        if (!depacketizer_ || !depacketizer_->writeNextPacket(request.packet()))
          reply.set_error(proto::FILE_ERROR_FILE_WRITE_ERROR);
        // The last packet ends the upload even when its write failed. The depacketizer is gone
        // before the reply goes out, so the client cannot see the answer while the upload is still
        // open here.
        if (request.packet().flags() & proto::FilePacket::LAST_PACKET)
          depacketizer_.reset();
        break;
      default:
        reply.set_error(proto::FILE_ERROR_INVALID_REQUEST);
    }
    return reply;
  }

 private:
  // At most one download and one upload are open at a time; a new opening request replaces the one
  // before.
  std::unique_ptr<common::FilePacketizer> packetizer_;
  std::unique_ptr<common::FileDepacketizer> depacketizer_;
};

// Answers the registration, then every file request, one connection at a time on its thread.
class BeastFileHost {
 public:
  // Port 0 lets the system choose a free port, which port() reads back. Listening begins before
  // the thread starts, so a client that connects right after construction waits in the backlog
  // rather than being refused.
  BeastFileHost() {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    thread_ = std::thread([this] { serve(); });
  }
  // The join also waits for a connection still being served, whose loop ends only when a read or
  // write fails. The client must therefore be disconnected before the host is destroyed.
  ~BeastFileHost() {
    // Closing alone does not wake a blocking accept on Linux; shutting the socket down does.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    beast::error_code ignored;
    acceptor_.close(ignored);
    if (thread_.joinable())
      thread_.join();
  }

  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Covers parsing, answering and serializing only. The host's socket reads and writes are left
  // out, so they show up in the "trips" share.
  double cpuSeconds() const { return cpu_micros_.load() * 1e-6; }
  uint64_t requests() const { return requests_.load(); }

 private:
  void serve() {
    for (;;) {
      beast::error_code error;
      tcp::socket socket(context_);
      acceptor_.accept(socket, error);
      if (error)
        return;
      // Without this, Nagle's algorithm could hold back small replies and distort the round-trip
      // times.
      socket.set_option(tcp::no_delay(true), error);
      serveConnection(websocket::stream<tcp::socket>(std::move(socket)));
    }
  }

  void serveConnection(websocket::stream<tcp::socket> ws) {
    beast::error_code error;
    // Beast's default limit is lower, and a message over the limit fails the read and ends the
    // connection.
    ws.read_message_max(64 * 1024 * 1024);
    ws.auto_fragment(false);
    ws.accept(error);
    if (error)
      return;
    // Serialized messages are arbitrary bytes, while a WebSocket text message must be valid UTF-8.
    ws.binary(true);
    beast::flat_buffer buffer;
    // The first message is read but not parsed: whatever it holds is answered with OK.
    ws.read(buffer, error);
    if (error)
      return;
    proto::Response response;
    response.set_result(proto::Response::OK);
    ws.write(asio::buffer(response.SerializeAsString()), error);

    // One per connection, so a transfer left unfinished is dropped with its connection.
    HostFiles files;
    proto::FileRequest request;
    std::string reply_bytes;
    for (;;) {
      // Reading appends to the buffer; without the clear the previous request would stay in front
      // of the new one.
      buffer.clear();
      ws.read(buffer, error);
      if (error)
        return;
      const double started = threadCpuSeconds();
      request.ParseFromArray(buffer.data().data(), static_cast<int>(buffer.size()));
      files.answer(request).SerializeToString(&reply_bytes);
      // Both counters are raised before the reply is written, so once the client has its last
      // reply the totals already include that request. Each request is cut to whole microseconds:
      // 12.7 adds 12.
      cpu_micros_ += static_cast<uint64_t>((threadCpuSeconds() - started) * 1e6);
      ++requests_;
      ws.write(asio::buffer(reply_bytes), error);
      if (error)
        return;
    }
  }

  // Never run: it only backs the acceptor and sockets, whose calls all block. It must be declared
  // before the acceptor built from it.
  asio::io_context context_;
  tcp::acceptor acceptor_{context_};
  std::thread thread_;
  // Written by the host thread and read by the benchmark's thread around each transfer.
  std::atomic<uint64_t> cpu_micros_{0};
  std::atomic<uint64_t> requests_{0};
};

// The session, quitting the benchmark's loop when it has started and when a transfer ends.
class BenchSession : public client::ClientFileManager {
 public:
  BenchSession(base::MessageLoop* loop,
               std::shared_ptr<base::IpcChannelProxy> proxy,
               proto::client::ClientAgentIpcMessage* outgoing)
      : ClientFileManager(loop->taskRunner(), std::move(proxy), outgoing), loop_(loop) {}

  // The base class handles the event first; quit then makes the pending runLoop() return. The same
  // holds for the end of a transfer.
  void onSessionStarted() override {
    ClientFileManager::onSessionStarted();
    loop_->quit();
  }
  void onTransferTaskFinished() override {
    ClientFileManager::onTransferTaskFinished();
    loop_->quit();
  }

 private:
  base::MessageLoop* loop_;
};

// One session to the host for every case, on the benchmark's thread.
class Bench {
 public:
  Bench() {
    base::LoggingSettings settings;
    settings.min_log_level = base::LOG_ERROR;
    base::initLogging(settings);

    ipc_ = std::make_unique<base::IpcChannel>();
    if (!ipc_->connect(app_.channelId16()) || !app_.accept())
      std::abort();
    // The application's side only drains the rows.
    reader_ = std::thread([this] {
      // Ends when readFrame yields nothing, which the destructor brings about by closing the
      // connection. Undrained rows could fill the socket and stall the session.
      while (app_.readFrame(std::chrono::hours(1))) {
      }
    });

    session_ = std::make_unique<BenchSession>(&loop_, ipc_->channelProxy(), &outgoing_);
    proto::ConnectionConfig config;
    config.set_session_type(proto::SESSION_TYPE_FILE_TRANSFER);
    config.set_server_address("127.0.0.1");
    config.set_server_port(host_.port());
    config.set_secure(false);
    config.mutable_request()->set_id(std::string(16, '\x01'));
    session_->start(config);
    // Returns once onSessionStarted quits the loop; no transfer may be requested before that.
    runLoop();

    makeData();
  }

  // The session goes before the channel whose proxy it was given, and the connection is closed
  // before the join because the reader may be blocked in readFrame. The host, a member, is
  // destroyed after this body, when the session no longer exists.
  ~Bench() {
    session_.reset();
    ipc_.reset();
    loop_.taskRunner()->postQuit();
    app_.closeConnection();
    if (reader_.joinable())
      reader_.join();
  }

  // Wall time, and the growth of each running total during one transfer.
  struct Figures {
    double seconds = 0;
    double client_cpu = 0;
    double host_cpu = 0;
    uint64_t requests = 0;
  };

  // Copies |name| from |source| into a new |target| folder through the session.
  Figures transfer(bool local_to_remote, const std::string& name, bool is_directory) {
    const std::string source = local_to_remote ? local_.path() : remote_.path();
    const std::string target = (local_to_remote ? remote_.path() : local_.path()) + "/out";
    std::error_code ignored;
    // Emptying the target happens before the clock starts, and keeps the files of an earlier
    // transfer from colliding with this one.
    std::filesystem::remove_all(target, ignored);
    std::filesystem::create_directory(target);

    proto::client::AppToFileManager command;
    // This names the side that holds the source, not the one that receives: LOCAL goes with an
    // upload, REMOTE with a download.
    command.set_target(local_to_remote ? proto::client::FILE_TASK_TARGET_LOCAL
                                       : proto::client::FILE_TASK_TARGET_REMOTE);
    proto::client::TransferTaskRequest* request = command.mutable_transfer_request();
    request->set_name(name);
    request->set_source(source);
    request->set_target(target);
    request->set_is_directory(is_directory);
    request->set_size(is_directory ? 0 : static_cast<int64_t>(bigSize()));

    Figures figures;
    const double host_cpu = host_.cpuSeconds();
    const uint64_t requests = host_.requests();
    // Must be read on the thread that runs the loop, because that is where the session's work is
    // counted.
    const double client_cpu = threadCpuSeconds();
    const auto started = Clock::now();
    session_->processIpcMsg(command);
    runLoop();
    figures.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    figures.client_cpu = threadCpuSeconds() - client_cpu;
    figures.host_cpu = host_.cpuSeconds() - host_cpu;
    figures.requests = host_.requests() - requests;
    return figures;
  }

  // `cp -r` of |name| on the side that the session would read from.
  double copy(bool from_local, const std::string& name) {
    const std::string source = (from_local ? local_.path() : remote_.path()) + "/" + name;
    const std::string target = (from_local ? remote_.path() : local_.path()) + "/cp";
    std::error_code ignored;
    // With an existing target, `cp -r` would copy into it, giving cp/small instead of cp.
    std::filesystem::remove_all(target, ignored);
    const std::string command = "cp -r '" + source + "' '" + target + "'";
    const auto started = Clock::now();
    // The time includes starting the shell and cp, which weighs more on short copies.
    if (std::system(command.c_str()) != 0)
      std::abort();
    return std::chrono::duration<double>(Clock::now() - started).count();
  }

  uint64_t bigSize() const { return g_smoke ? 4u << 20 : 256u << 20; }
  int smallCount() const { return g_smoke ? 50 : 2000; }
  // The payload behind MB/s: 2000 * 4096 = 8,192,000 bytes for the folder, or 50 * 4096 = 204,800
  // in a smoke run.
  uint64_t bytesOf(bool is_directory) const {
    return is_directory ? static_cast<uint64_t>(smallCount()) * kSmallSize : bigSize();
  }

 private:
  static constexpr uint64_t kSmallSize = 4096;

  void runLoop() {
    // Aborts the program when a session start or a transfer hangs for five minutes. The timer is
    // local, so a normal return discards it before it fires.
    base::WaitableTimer watchdog(base::WaitableTimer::SINGLE_SHOT, loop_.taskRunner());
    watchdog.start(std::chrono::minutes(5), [] { std::abort(); });
    loop_.run();
  }

  // Both sides get identical data, so the two directions are comparable.
  void makeData() {
    for (const test_support::TempDir* side : {&local_, &remote_}) {
      std::string chunk(1 << 20, '\0');
      // A fixed pattern, the same in every run: byte 0 is 0 and byte 1 is (2654435761 >> 13) & 255
      // = 187.
      for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
      FILE* big = std::fopen(side->file("big").c_str(), "wb");
      // The size must be a multiple of the 1 MiB chunk to come out exact: 256 rounds, or 4 in a
      // smoke run.
      for (uint64_t done = 0; done < bigSize(); done += chunk.size())
        std::fwrite(chunk.data(), 1, chunk.size(), big);
      std::fclose(big);
      std::filesystem::create_directory(side->file("small"));
      // File i starts at byte i of the chunk, so neighbouring files are shifted against each
      // other. The last one ends at 1999 + 4096 = 6095, well inside the chunk, so every file has
      // the full size that bytesOf counts.
      for (int i = 0; i < smallCount(); ++i)
        test_support::writeFile(side->file("small/f" + std::to_string(i)),
                                chunk.substr(static_cast<size_t>(i), kSmallSize));
    }
  }

  // Declaration order matters: members are destroyed in reverse, so the host, loop and application
  // outlive the session and channel that use them.
  test_support::DesktopAppStandIn app_;
  test_support::TempDir local_;
  test_support::TempDir remote_;
  BeastFileHost host_;
  base::MessageLoop loop_{base::MessageLoop::TYPE_ASIO};
  std::unique_ptr<base::IpcChannel> ipc_;
  std::thread reader_;
  proto::client::ClientAgentIpcMessage outgoing_;
  std::unique_ptr<BenchSession> session_;
};

// Lets the benchmark function reach the one shared session; valid only while main holds the Bench.
Bench* g_bench = nullptr;

void BM_Transfer(benchmark::State& state, bool local_to_remote, bool is_directory) {
  const std::string name = is_directory ? "small" : "big";
  // Static because the library calls this function anew for each repetition, while the warm-up is
  // needed once per direction and kind.
  static bool warmed[2][2] = {};
  if (!warmed[local_to_remote][is_directory]) {
    g_bench->copy(local_to_remote, name);
    g_bench->transfer(local_to_remote, name, is_directory);
    warmed[local_to_remote][is_directory] = true;
  }
  for (auto _ : state) {
    const Bench::Figures figures = g_bench->transfer(local_to_remote, name, is_directory);
    // Run right after each transfer so both meet similar machine conditions. Only the manual time
    // set below is reported, so the copy does not add to it.
    const double cp_seconds = g_bench->copy(local_to_remote, name);
    state.SetIterationTime(figures.seconds);
    const double wall = figures.seconds;
    // Decimal megabytes: 268,435,456 bytes in 2 s give about 134.2.
    state.counters["MB/s"] = static_cast<double>(g_bench->bytesOf(is_directory)) / wall / 1e6;
    state.counters["req/s"] = static_cast<double>(figures.requests) / wall;
    // Above 1 means faster than cp: a copy of 1 s against a transfer of 2 s gives 0.5.
    state.counters["vs_cp"] = cp_seconds / wall;
    state.counters["client"] = figures.client_cpu / wall;
    state.counters["host"] = figures.host_cpu / wall;
    // The two threads can work at the same time, so their shares may add up to more than the wall
    // time: 0.7 and 0.5 would give -0.2, which is shown as 0.
    state.counters["trips"] = std::max(0.0, 1.0 - (figures.client_cpu + figures.host_cpu) / wall);
  }
}

void registerCases() {
  const int repetitions = g_smoke ? 1 : 5;
  struct Case {
    const char* name;
    bool local_to_remote;
    bool is_directory;
  };
  for (const Case& c :
       {Case{"LocalToRemote/256MiB", true, false}, Case{"RemoteToLocal/256MiB", false, false},
        Case{"LocalToRemote/2000files", true, true},
        Case{"RemoteToLocal/2000files", false, true}}) {
    // One iteration makes each repetition exactly one transfer. A smoke run has a single
    // repetition and so nothing to aggregate, hence its plain result is reported.
    benchmark::RegisterBenchmark(c.name, BM_Transfer, c.local_to_remote, c.is_directory)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(!g_smoke)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before Initialize, which removes the flags it recognises from argv. Comparing only
  // the start of the argument accepts any value after the flag's name.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--benchmark_min_time", 0) == 0)
      g_smoke = true;
  }
  benchmark::Initialize(&argc, argv);
  // Built after the flag scan because the constructor writes the data files in the size that
  // g_smoke selects.
  auto bench = std::make_unique<Bench>();
  g_bench = bench.get();
  registerCases();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_bench = nullptr;
  bench.reset();
  return 0;
}
