#include "base/net/base_connection.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "base/logging.h"
#include "base/net/net_util.h"

namespace base {

namespace asio = boost::asio;

namespace {

// A cancellation is the channel's time limit or its own close, which it reports itself.
[[noreturn]] void fail(std::string_view what, const boost::system::error_code& error) {
  if (error != asio::error::operation_aborted)
    LOG(LS_ERROR) << what << errorDescription(error);
  throw boost::system::system_error(error);
}

}  // namespace

// static
asio::awaitable<void> BaseConnection::connect(TcpStream& stream, std::string host, int port) {
  if (!isValidPort(port < 0 ? 0 : static_cast<uint64_t>(port))) {
    LOG(LS_ERROR) << "Invalid port: " << port;
    throw boost::system::system_error(asio::error::invalid_argument);
  }

  boost::system::error_code error;
  asio::ip::tcp::resolver resolver(stream.get_executor());
  const asio::ip::tcp::resolver::results_type endpoints = co_await resolver.async_resolve(
      host, std::to_string(port), asio::redirect_error(asio::use_awaitable, error));
  if (error)
    fail("Resolve failed: ", error);

  // Tries the addresses in the resolver's order; the error is the last address's.
  co_await stream.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, error));
  if (error)
    fail("Connect failed: ", error);
}

}  // namespace base
