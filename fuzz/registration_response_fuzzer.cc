// The registration response, the host's first message on every connection, as the peer reads
// it: the input reaches Peer::onMessageReceived while its channel is still connecting, as the
// channel would hand it over. Whatever the bytes, the peer must report one handshake result
// (success only for a response that parses and says OK) with a 36-character connection id, and
// hand its channel over once.

#include <memory>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/net/network_channel.h"
#include "base/peer/peer.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/silence_logging.h"
#include "proto/session.h"

namespace {

class Delegate final : public base::Peer::Delegate {
 public:
  void onSessionStatusUpdate(const proto::SessionStatusUpdate& update) override {
    updates.push_back(update);
  }

  void onPairingComplete(std::shared_ptr<base::NetworkChannel> channel) override {
    channels.push_back(std::move(channel));
  }

  std::vector<proto::SessionStatusUpdate> updates;
  std::vector<std::shared_ptr<base::NetworkChannel>> channels;
};

base::MessageLoop& loop() {
  static base::MessageLoop* const loop = [] {
    fuzz::silenceLogging();
    return new base::MessageLoop(base::MessageLoop::TYPE_ASIO);
  }();
  return *loop;
}

// A loopback port that is taken but refuses connections (bound, never listening), so that a
// connect sequence that outlives the response ends at once.
uint16_t refusingPort() {
  static boost::asio::ip::tcp::socket* const socket = [] {
    auto* bound = new boost::asio::ip::tcp::socket(loop().pumpAsio()->ioContext());
    bound->open(boost::asio::ip::tcp::v4());
    bound->bind(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return bound;
  }();
  return socket->local_endpoint().port();
}

proto::ConnectionConfig config() {
  proto::ConnectionConfig config;
  config.set_session_type(proto::SESSION_TYPE_DESKTOP_MANAGER);
  config.set_server_address("127.0.0.1");
  config.set_server_port(refusingPort());
  config.set_secure(false);
  config.mutable_request()->set_id(std::string(16, '\x11'));
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::MessageLoop& main_loop = loop();
  Delegate delegate;
  {
    base::Peer peer;
    peer.start(config(), &delegate);
    // The connecting state is reported first.
    FUZZ_CHECK(delegate.updates.size() == 1);
    peer.onMessageReceived(std::vector<uint8_t>(data, data + size));
    FUZZ_CHECK(peer.isFinished());
  }

  FUZZ_CHECK(delegate.updates.size() == 2);
  const proto::SessionStatusUpdate& update = delegate.updates[1];
  FUZZ_CHECK(update.has_hadshake_status());
  FUZZ_CHECK(update.id().size() == 36);

  proto::Response response;
  const bool accepted = response.ParseFromArray(data, static_cast<int>(size)) &&
                        response.result() == proto::Response::OK;
  FUZZ_CHECK((update.hadshake_status().state() ==
              proto::HandshakeStatus::HANDSHAKE_STATE_SUCCESS) == accepted);

  FUZZ_CHECK(delegate.channels.size() == 1 && delegate.channels[0]);
  // Whoever takes a registered channel owns its end; nothing of this one may outlive the input.
  delegate.channels[0]->disconnect();
  delegate.channels.clear();
  main_loop.quitWhenIdle();
  main_loop.run();
  boost::asio::io_context& io_context = main_loop.pumpAsio()->ioContext();
  io_context.restart();
  io_context.run();
  return 0;
}
