#ifndef BASE_NET_BASE_CONNECTION_H
#define BASE_NET_BASE_CONNECTION_H

#include <netdb.h>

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
  // The system's blocking name lookup, with getaddrinfo's contract; its list is freed with
  // freeaddrinfo.
  using LookupFunction = int (*)(const char* host,
                                 const char* service,
                                 const addrinfo* hints,
                                 addrinfo** result);

  // Each lookup makes the blocking call on a thread of its own and is awaited without blocking
  // the I/O context: a cancellation (the connect limit, the owner's close) completes the await at
  // once with "operation aborted", and the result that comes later is dropped.
  static boost::asio::awaitable<void> connect(TcpStream& stream, std::string host, int port);

  // Tests only: the call that the lookup threads started afterwards make; null restores
  // getaddrinfo.
  static void setLookupFunctionForTesting(LookupFunction lookup);
};

}  // namespace base

#endif  // BASE_NET_BASE_CONNECTION_H
