// Every message that the desktop application sends the client over the IPC socket, parsed from
// the input, with the connection configuration of a session start passed through the connector's
// checks and its registration id turned into the connection id text. A configuration that the
// checks pass must have a usable port and an address that cannot split a request line.

#include <string>

#include <boost/system/system_error.hpp>

#include "base/net/connection_checks.h"
#include "base/peer/peer.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/silence_logging.h"
#include "fuzz/wire_round_trip.h"
#include "proto/client_ipc.h"

namespace {

bool hasControlOrSpace(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F)
      return true;
  }
  return false;
}

void checkConnectionConfig(const proto::ConnectionConfig& config) {
  const std::string id = base::Peer::connectionIdText(config.request().id());
  FUZZ_CHECK(id.size() == 36);

  try {
    base::checkServerEndpoint(config);
    FUZZ_CHECK(config.server_port() >= 1 && config.server_port() <= 65535);
    FUZZ_CHECK(!hasControlOrSpace(config.server_address()));
  } catch (const boost::system::system_error&) {
  }

  if (!config.has_proxy_info())
    return;
  try {
    base::checkProxyEndpoint(config.proxy_info());
    FUZZ_CHECK(config.proxy_info().proxy_port() >= 1 && config.proxy_info().proxy_port() <= 65535);
    FUZZ_CHECK(!hasControlOrSpace(config.proxy_info().proxy_address()));
  } catch (const boost::system::system_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  proto::client::AppIpcMessage message;
  if (!message.ParseFromArray(data, static_cast<int>(size)))
    return 0;
  fuzz::checkRoundTrip(message);
  if (message.has_session_control())
    checkConnectionConfig(message.session_control().connection_config());
  return 0;
}
