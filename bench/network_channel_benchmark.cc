// WebSocket round trips through base::NetworkChannel to a local echo host, side by side with a
// bare Boost.Beast client sending the same messages to the same host, over plain TCP and TLS.
// The figure is the ratio of the two throughputs for each size, printed after the run.
//
// The echo host is a small Beast server on a thread of this program rather than the Python test
// host: at 512 KiB and 4 MiB the Python host would be the bottleneck for both clients and hide
// the channel's own cost.

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/ssl.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "base/memory/byte_array.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "proto/session.h"
#include "tests/support/test_certificates.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr size_t kMaxMessage = 64 * 1024 * 1024;

const test_support::TestCertificates& certificates() {
  static const test_support::TestCertificates* const made = new test_support::TestCertificates();
  return *made;
}

std::vector<uint8_t> registrationResponse() {
  proto::Response response;
  response.set_result(proto::Response::OK);
  return base::serialize(response);
}

// Answers the registration, then sends every message back, plain or TLS, on its own thread.
class EchoHost {
 public:
  EchoHost() : tls_context_(asio::ssl::context::tls_server) {
    tls_context_.use_certificate_chain_file(certificates().serverCert());
    tls_context_.use_private_key_file(certificates().serverKey(), asio::ssl::context::pem);
    for (tcp::acceptor* acceptor : {&plain_, &tls_}) {
      acceptor->open(tcp::v4());
      acceptor->set_option(tcp::acceptor::reuse_address(true));
      acceptor->bind({asio::ip::make_address("127.0.0.1"), 0});
      acceptor->listen();
    }
    asio::co_spawn(context_, accept(plain_, false), asio::detached);
    asio::co_spawn(context_, accept(tls_, true), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }
  ~EchoHost() {
    context_.stop();
    thread_.join();
  }

  uint16_t port(bool secure) const { return (secure ? tls_ : plain_).local_endpoint().port(); }

 private:
  asio::awaitable<void> accept(tcp::acceptor& acceptor, bool secure) {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      socket.set_option(tcp::no_delay(true));
      if (secure) {
        asio::co_spawn(context_, serveTls(std::move(socket)), asio::detached);
      } else {
        asio::co_spawn(context_, serve(websocket::stream<beast::tcp_stream>(std::move(socket))),
                       asio::detached);
      }
    }
  }

  asio::awaitable<void> serveTls(tcp::socket socket) {
    websocket::stream<asio::ssl::stream<beast::tcp_stream>> ws(std::move(socket), tls_context_);
    co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    co_await serve(std::move(ws));
  }

  template <typename Stream>
  asio::awaitable<void> serve(Stream ws) {
    try {
      ws.read_message_max(kMaxMessage);
      ws.auto_fragment(false);
      co_await ws.async_accept(asio::use_awaitable);
      ws.binary(true);
      beast::flat_buffer buffer;
      co_await ws.async_read(buffer, asio::use_awaitable);
      buffer.clear();
      const std::vector<uint8_t> response = registrationResponse();
      co_await ws.async_write(asio::buffer(response), asio::use_awaitable);
      for (;;) {
        co_await ws.async_read(buffer, asio::use_awaitable);
        co_await ws.async_write(buffer.data(), asio::use_awaitable);
        buffer.clear();
      }
    } catch (const std::exception&) {
      // The client went away.
    }
  }

  asio::io_context context_{1};
  asio::ssl::context tls_context_;
  tcp::acceptor plain_{context_};
  tcp::acceptor tls_{context_};
  std::thread thread_;
};

EchoHost& echoHost() {
  static EchoHost* const host = new EchoHost();
  return *host;
}

proto::ConnectionConfig configFor(bool secure) {
  proto::ConnectionConfig config;
  config.set_server_address("localhost");
  config.set_server_port(echoHost().port(secure));
  config.set_secure(secure);
  config.mutable_request()->set_id(std::string(16, '\x01'));
  return config;
}

// Quits the loop when the awaited message arrives.
class EchoListener : public base::NetworkChannel::Listener {
 public:
  void onStateChanged(const base::NetworkChannel::State& state) override {
    if (std::holds_alternative<base::NetworkChannel::Disconnected>(state)) {
      failed = true;
      base::MessageLoop::current()->quit();
    }
  }
  void onMessageReceived(const std::vector<uint8_t>& message) override {
    received = message.size();
    base::MessageLoop::current()->quit();
  }
  void onMessageWritten(size_t) override {}

  bool failed = false;
  size_t received = 0;
};

void channelRoundTrips(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const bool secure = state.range(1) != 0;
  base::MessageLoop loop(base::MessageLoop::TYPE_ASIO);
  EchoListener listener;
  std::shared_ptr<base::NetworkChannel> channel = base::NetworkChannel::create(configFor(secure));
  channel->connect(&listener);
  loop.run();  // Until the registration response.
  if (listener.failed || !channel->isConnected()) {
    state.SkipWithError("the channel did not connect");
    return;
  }
  channel->resume();

  const std::vector<uint8_t> message(size, 0x5a);
  for (auto _ : state) {
    // A session serialises each message into a vector of its own and moves it in.
    channel->send(std::vector<uint8_t>(message));
    loop.run();
    if (listener.failed || listener.received != size) {
      state.SkipWithError("the echo did not come back");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size) *
                          2);
  channel->setListener(nullptr);
  channel->disconnect();
}

// The channel's WebSocket write buffer; the bare client uses it too, or Beast's default.
constexpr size_t kChannelWriteBuffer = 64 * 1024;
constexpr size_t kBeastDefaultWriteBuffer = 4096;

// The same exchange with nothing but Beast: synchronous, one buffer, no queues, the same socket
// option as the channel (no Nagle delay).
template <typename Stream>
void bareRoundTrips(benchmark::State& state, Stream& ws, size_t size, size_t write_buffer) {
  ws.read_message_max(kMaxMessage);
  ws.auto_fragment(false);
  ws.write_buffer_bytes(write_buffer);
  ws.handshake("localhost", "/rm");
  ws.binary(true);
  const std::vector<uint8_t> request = base::serialize(configFor(false).request());
  ws.write(asio::buffer(request));
  beast::flat_buffer buffer;
  ws.read(buffer);
  buffer.clear();

  // Each message is produced anew, as for the channel, but into one reused buffer.
  const std::vector<uint8_t> message(size, 0x5a);
  std::vector<uint8_t> outgoing(size);
  for (auto _ : state) {
    std::copy(message.begin(), message.end(), outgoing.begin());
    ws.write(asio::buffer(outgoing));
    ws.read(buffer);
    if (buffer.size() != size) {
      state.SkipWithError("the echo did not come back");
      break;
    }
    buffer.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size) *
                          2);
  ws.close(websocket::close_code::normal);
}

void bareRoundTrips(benchmark::State& state, size_t write_buffer) {
  const size_t size = static_cast<size_t>(state.range(0));
  const bool secure = state.range(1) != 0;
  asio::io_context context;
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), echoHost().port(secure));
  if (!secure) {
    websocket::stream<beast::tcp_stream> ws(context);
    beast::get_lowest_layer(ws).connect(endpoint);
    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
    bareRoundTrips(state, ws, size, write_buffer);
    return;
  }
  asio::ssl::context tls(asio::ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
  tls.load_verify_file(certificates().caCert());
  tls.set_verify_mode(asio::ssl::verify_peer);
  websocket::stream<asio::ssl::stream<beast::tcp_stream>> ws(context, tls);
  SSL_set_tlsext_host_name(ws.next_layer().native_handle(), "localhost");
  SSL_set1_host(ws.next_layer().native_handle(), "localhost");
  beast::get_lowest_layer(ws).connect(endpoint);
  beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
  ws.next_layer().handshake(asio::ssl::stream_base::client);
  bareRoundTrips(state, ws, size, write_buffer);
}

void bareBeastRoundTrips(benchmark::State& state) {
  bareRoundTrips(state, kChannelWriteBuffer);
}
void bareBeastDefaultsRoundTrips(benchmark::State& state) {
  bareRoundTrips(state, kBeastDefaultWriteBuffer);
}

// Each size next to its baselines, so that a change of the machine's load during the run hits the
// three alike (use --benchmark_enable_random_interleaving with repetitions for figures).
void registerBenchmarks() {
  const std::pair<const char*, void (*)(benchmark::State&)> functions[] = {
      {"channelRoundTrips", &channelRoundTrips},
      {"bareBeastRoundTrips", &bareBeastRoundTrips},
      {"bareBeastDefaultsRoundTrips", &bareBeastDefaultsRoundTrips},
  };
  for (int64_t secure : {0, 1}) {
    for (int64_t size : {64, 16 * 1024, 512 * 1024, 4 * 1024 * 1024}) {
      for (const auto& [name, function] : functions) {
        benchmark::RegisterBenchmark(name, function)
            ->Args({size, secure})
            ->ArgNames({"size", "tls"})
            ->UseRealTime();
      }
    }
  }
}

// The console output, and then the ratio of each pair.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred)
        continue;
      // With repetitions the median, which comes after the single runs, is the one kept.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
        continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end())
        continue;
      results_[run.run_name.function_name][run.run_name.args] = rate->second;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    printRatios("bareBeastRoundTrips", "bare Beast with the channel's settings");
    printRatios("bareBeastDefaultsRoundTrips", "bare Beast with its default write buffer");
  }

 private:
  void printRatios(const std::string& baseline, const char* title) {
    std::printf("\nNetworkChannel / %s, throughput:\n", title);
    for (const auto& [args, rate] : results_["channelRoundTrips"]) {
      const auto bare = results_[baseline].find(args);
      if (bare == results_[baseline].end() || bare->second <= 0)
        continue;
      std::printf("  %-28s %6.1f%%  (%.1f vs %.1f MiB/s)\n", args.c_str(),
                  100.0 * rate / bare->second, rate / (1024 * 1024), bare->second / (1024 * 1024));
    }
  }

  // Function name, then arguments: bytes per second.
  std::map<std::string, std::map<std::string, double>> results_;
};

}  // namespace

int main(int argc, char** argv) {
  // Before the first TLS connection of the process: the channel trusts the test CA this way.
  ::setenv("SSL_CERT_FILE", certificates().caCert().c_str(), 1);
  echoHost();

  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
