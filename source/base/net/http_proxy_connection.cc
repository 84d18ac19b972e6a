/*
 * Opens a tunnel in a fixed order: both endpoints are checked, the proxy is connected, one CONNECT
 * request is written and the header of the reply is read. Status 200 returns with the stream left
 * open for the caller; other outcomes leave by an exception. Write and read errors are collected
 * in an error_code instead of being thrown at once, so that cleanup and the choice of log line
 * come first.
 */
#include "base/net/http_proxy_connection.h"

#include <algorithm>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/system/system_error.hpp>

#include "base/base64.h"
#include "base/logging.h"
#include "base/net/connection_checks.h"
#include "base/net/net_util.h"

namespace base {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr uint32_t kResponseHeaderLimit = 8192;

// Ends with the empty line that closes the header. Empty credentials still produce the
// authorization header, holding the encoded lone colon "Og==".
std::string connectRequest(const std::string& target, const proto::ProxyInfo& proxy) {
  std::string request;
  request += "CONNECT ";
  request += target;
  request += " HTTP/1.1\r\nHost: ";
  request += target;
  request += "\r\nProxy-Authorization: Basic ";
  std::string credentials = proxy.proxy_login() + ":" + proxy.proxy_password();
  request += Base64::encode(credentials);
  std::fill(credentials.begin(), credentials.end(), '\0');
  request += "\r\n\r\n";
  return request;
}

// A cancellation is the channel's time limit or its own close, which it reports itself.
[[noreturn]] void fail(std::string_view what, const boost::system::error_code& error) {
  if (error != asio::error::operation_aborted)
    LOG(LS_ERROR) << what << errorDescription(error);
  throw boost::system::system_error(error);
}

}  // namespace

// static
asio::awaitable<void> HTTPProxyConnection::connect(TcpStream& stream,
                                                   const proto::ConnectionConfig& config) {
  const proto::ProxyInfo& proxy = config.proxy_info();
  checkProxyEndpoint(proxy);
  // The server is not contacted from here, but its address becomes part of the request text, so it
  // has to pass before that text is built.
  checkServerEndpoint(config);

  LOG(LS_INFO) << "Connecting to " << proxy.proxy_address() << ":" << proxy.proxy_port();
  co_await BaseConnection::connect(stream, proxy.proxy_address(),
                                   static_cast<int>(proxy.proxy_port()));

  // The cast cannot truncate, because checkServerEndpoint has bounded the port. An IPv6 address
  // gets brackets: "::1" with port 443 becomes "[::1]:443".
  const std::string target =
      hostPortText(config.server_address(), static_cast<uint16_t>(config.server_port()));
  LOG(LS_INFO) << "Target host " << target;

  // The request carries the credentials: it is never logged, and wiped once written.
  std::string request = connectRequest(target, proxy);
  boost::system::error_code error;
  co_await asio::async_write(stream, asio::buffer(request),
                             asio::redirect_error(asio::use_awaitable, error));
  // Comes before the error test so that a failed or cancelled write wipes the credentials too.
  std::fill(request.begin(), request.end(), '\0');
  if (error)
    fail("Write request failed: ", error);

  boost::beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  parser.header_limit(kResponseHeaderLimit);
  // The answer to CONNECT has no body, whatever its header says.
  parser.skip(true);
  co_await http::async_read_header(stream, buffer, parser,
                                   asio::redirect_error(asio::use_awaitable, error));
  if (error)
    fail("Read response failed: ", error);

  const unsigned status = parser.get().result_int();
  if (status != 200) {
    LOG(LS_ERROR) << "Proxy response status: "
                  << http::obsolete_reason(http::int_to_status(status));
    // Thrown directly rather than through fail(), which stays silent for this code and would lose
    // the refusal.
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

}  // namespace base
