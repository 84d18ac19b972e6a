/*
 * Refuses endpoint values through one path for server and proxy alike: a predicate, one ERROR
 * line, then a thrown system_error. The host is tested before the port, so a configuration with
 * both wrong reports just the host. Returning normally is the sole sign of success, and callers
 * rely on it when they narrow the port to 16 bits afterwards.
 */
#include "base/net/connection_checks.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "base/logging.h"
#include "base/net/net_util.h"

namespace base {

namespace {

[[noreturn]] void throwInvalidArgument() {
  throw boost::system::system_error(boost::asio::error::invalid_argument);
}

}  // namespace

void checkServerEndpoint(const proto::ConnectionConfig& config) {
  // The address itself stays out of the line: it may hold the very characters that are refused.
  if (!isValidHostText(config.server_address())) {
    LOG(LS_ERROR) << "Invalid server address: spaces and control characters are not allowed";
    throwInvalidArgument();
  }
  if (!isValidPort(config.server_port())) {
    LOG(LS_ERROR) << "Invalid server port: " << config.server_port();
    throwInvalidArgument();
  }
}

void checkProxyEndpoint(const proto::ProxyInfo& proxy) {
  if (!isValidHostText(proxy.proxy_address())) {
    LOG(LS_ERROR) << "Invalid proxy address: spaces and control characters are not allowed";
    throwInvalidArgument();
  }
  if (!isValidPort(proxy.proxy_port())) {
    LOG(LS_ERROR) << "Invalid proxy port: " << proxy.proxy_port();
    throwInvalidArgument();
  }
}

}  // namespace base
