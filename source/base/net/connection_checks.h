#ifndef BASE_NET_CONNECTION_CHECKS_H
#define BASE_NET_CONNECTION_CHECKS_H

#include "proto/session.h"

namespace base {

// The checks every connector makes before any I/O. Each logs one ERROR line and throws
// boost::system::system_error with invalid_argument when the value cannot be used: a port outside
// 1..65535 (it would otherwise be truncated to another port), or an address holding a space or a
// control character (it would otherwise split a request line or a header).
void checkServerEndpoint(const proto::ConnectionConfig& config);
void checkProxyEndpoint(const proto::ProxyInfo& proxy);

}  // namespace base

#endif  // BASE_NET_CONNECTION_CHECKS_H
