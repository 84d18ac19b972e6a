#ifndef BASE_NET_BASE_CONNECTION_H
#define BASE_NET_BASE_CONNECTION_H

#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "proto/session.h"

namespace base {

// The TCP stream under every host connection; owned by the network channel and lent to its
// connector for the duration of the connect step.
using TcpStream = boost::beast::tcp_stream;

// What the network channel awaits first in its connect sequence: leaves |stream| connected to the
// configuration's server, directly or through a proxy's tunnel, or throws
// boost::system::system_error after logging one ERROR line. The configuration must outlive it.
using ConnectFunction = boost::asio::awaitable<void> (*)(TcpStream& stream,
                                                         const proto::ConnectionConfig& config);

// The step that all connectors share: resolve |host| and connect |stream| to the first address
// that accepts.
class BaseConnection {
 public:
  static boost::asio::awaitable<void> connect(TcpStream& stream, std::string host, int port);
};

}  // namespace base

#endif  // BASE_NET_BASE_CONNECTION_H
