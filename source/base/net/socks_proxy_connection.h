#ifndef BASE_NET_SOCKS_PROXY_CONNECTION_H
#define BASE_NET_SOCKS_PROXY_CONNECTION_H

#include "base/net/base_connection.h"

namespace base {

// Connects to the configuration's SOCKS5 proxy and asks it to connect on to the server.
class SOCKSProxyConnection {
 public:
  static boost::asio::awaitable<void> connect(TcpStream& stream,
                                              const proto::ConnectionConfig& config);
};

}  // namespace base

#endif  // BASE_NET_SOCKS_PROXY_CONNECTION_H
