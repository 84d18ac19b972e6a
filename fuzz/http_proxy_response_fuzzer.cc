// The HTTP proxy connector's reading of the answer to its CONNECT request: the input is what the
// proxy sends back, after which it ends its stream. The connector must open the tunnel only for
// a status of 200 and otherwise fail with an exception (a logged failure); it must never read
// past its header limit or wait for bytes that cannot come.

#include <exception>
#include <memory>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "base/net/http_proxy_connection.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/silence_logging.h"

namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// One loopback proxy for the whole run: a listening socket and the loop that serves it.
struct ProxyStandIn {
  asio::io_context io_context;
  asio::ip::tcp::acceptor acceptor{io_context,
                                   asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
};

ProxyStandIn& proxyStandIn() {
  static ProxyStandIn* const proxy = new ProxyStandIn;
  return *proxy;
}

proto::ConnectionConfig configFor(uint16_t proxy_port) {
  proto::ConnectionConfig config;
  config.set_server_address("host.example");
  config.set_server_port(443);
  proto::ProxyInfo* proxy = config.mutable_proxy_info();
  proxy->set_proxy_type(proto::ProxyInfo::HTTP);
  proxy->set_proxy_address("127.0.0.1");
  proxy->set_proxy_port(proxy_port);
  proxy->set_proxy_login("user");
  proxy->set_proxy_password("secret");
  return config;
}

// Accepts the connector, answers with |answer|, ends its side and reads the connector's request
// until the connector closes, so that no unread byte turns the close into a reset.
void serve(ProxyStandIn& proxy, std::string_view answer) {
  auto socket = std::make_shared<asio::ip::tcp::socket>(proxy.io_context);
  auto request = std::make_shared<std::string>();
  proxy.acceptor.async_accept(*socket, [socket, request, answer](const error_code& error) {
    if (error)
      return;
    asio::async_write(*socket, asio::buffer(answer), [socket](const error_code&, size_t) {
      error_code ignored;
      socket->shutdown(asio::socket_base::shutdown_send, ignored);
    });
    asio::async_read(*socket, asio::dynamic_buffer(*request),
                     [socket, request](const error_code&, size_t) {});
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProxyStandIn& proxy = proxyStandIn();
  const std::string_view answer = fuzz::asText(data, size);
  const proto::ConnectionConfig config = configFor(proxy.acceptor.local_endpoint().port());

  serve(proxy, answer);
  base::TcpStream stream(proxy.io_context);
  bool finished = false;
  bool tunnel_open = false;
  asio::co_spawn(proxy.io_context, base::HTTPProxyConnection::connect(stream, config),
                 [&](std::exception_ptr error) {
                   finished = true;
                   tunnel_open = !error;
                   // Ends the stand-in's read, or its wait for a connector that never came.
                   stream.close();
                   proxy.acceptor.cancel();
                 });
  proxy.io_context.run();
  proxy.io_context.restart();

  FUZZ_CHECK(finished);
  // A status line of 200 is at least "HTTP/1.1 200" and an empty line.
  if (tunnel_open)
    FUZZ_CHECK(answer.size() >= 16 && answer.find(" 200") != std::string_view::npos);
  return 0;
}
