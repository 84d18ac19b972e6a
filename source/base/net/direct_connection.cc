/*
 * Checks the server endpoint, then leaves the stream to BaseConnection::connect. As this is a
 * coroutine, a refused endpoint surfaces when the result is awaited, not at the call.
 */
#include "base/net/direct_connection.h"

#include "base/logging.h"
#include "base/net/connection_checks.h"

namespace base {

// static
boost::asio::awaitable<void> DirectConnection::connect(TcpStream& stream,
                                                       const proto::ConnectionConfig& config) {
  checkServerEndpoint(config);
  LOG(LS_INFO) << "Connecting to " << config.server_address() << ":" << config.server_port();
  co_await BaseConnection::connect(stream, config.server_address(),
                                   static_cast<int>(config.server_port()));
}

}  // namespace base
