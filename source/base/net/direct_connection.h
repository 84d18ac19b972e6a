/*
 * Declares a connector without state: stream and configuration are taken by reference, so both
 * must outlive the awaited coroutine.
 */
#ifndef BASE_NET_DIRECT_CONNECTION_H
#define BASE_NET_DIRECT_CONNECTION_H

#include "base/net/base_connection.h"

namespace base {

// Connects straight to server_address:server_port.
class DirectConnection {
 public:
  static boost::asio::awaitable<void> connect(TcpStream& stream,
                                              const proto::ConnectionConfig& config);
};

}  // namespace base

#endif  // BASE_NET_DIRECT_CONNECTION_H
