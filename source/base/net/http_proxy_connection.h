#ifndef BASE_NET_HTTP_PROXY_CONNECTION_H
#define BASE_NET_HTTP_PROXY_CONNECTION_H

#include "base/net/base_connection.h"

namespace base {

// Connects to the configuration's HTTP proxy and opens a CONNECT tunnel to the server.
class HTTPProxyConnection {
 public:
  static boost::asio::awaitable<void> connect(TcpStream& stream,
                                              const proto::ConnectionConfig& config);
};

}  // namespace base

#endif  // BASE_NET_HTTP_PROXY_CONNECTION_H
