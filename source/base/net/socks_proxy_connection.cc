/*
 * Opens a TCP connection to the configured SOCKS5 proxy, then runs the handshake on the same
 * stream, which afterwards carries the tunnel to the server. Both endpoints are checked before any
 * connecting starts. A handshake error is logged and then thrown.
 */
#include "base/net/socks_proxy_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "base/logging.h"
#include "base/net/connection_checks.h"
#include "base/net/net_util.h"
#include "base/net/socks/socks_connect_op.h"

namespace base {

namespace asio = boost::asio;

// static
asio::awaitable<void> SOCKSProxyConnection::connect(TcpStream& stream,
                                                    const proto::ConnectionConfig& config) {
  const proto::ProxyInfo& proxy = config.proxy_info();
  checkProxyEndpoint(proxy);
  checkServerEndpoint(config);

  LOG(LS_INFO) << "Connecting to " << proxy.proxy_address() << ":" << proxy.proxy_port();
  co_await BaseConnection::connect(stream, proxy.proxy_address(),
                                   static_cast<int>(proxy.proxy_port()));

  LOG(LS_INFO) << "Target host " << config.server_address() << ":" << config.server_port();

  // Username/password is always offered; the proxy may still choose no authentication.
  const socks::auth_options auth{true, proxy.proxy_login(), proxy.proxy_password()};
  // The server address goes out as text, even when it is an IP address, so the proxy does the
  // resolving.
  const socks::detail::domain_endpoint_view target{config.server_address(),
                                                   static_cast<uint16_t>(config.server_port())};
  // as_tuple delivers the error as a value instead of throwing it, which leaves room to log it
  // first.
  auto [error, bound] =
      co_await socks::async_connect(stream, target, auth, asio::as_tuple(asio::use_awaitable));
  if (error) {
    LOG(LS_ERROR) << "Failed to connect: " << errorDescription(error);
    throw boost::system::system_error(error);
  }
}

}  // namespace base
