/*
 * Runs one attempt through the channel's callbacks. start() makes this object the channel's
 * listener, and the attempt then ends in one of two places: onStateChanged(), when the channel
 * reports Disconnected, or finishHandshake(), after the first message. Both set finished_, report
 * a last status and only then move channel_ to the delegate, so finished_ is already true when the
 * delegate looks for peers to remove, and channel_ is null afterwards.
 */
#include "base/peer/peer.h"

#include <utility>
#include <variant>

#include "base/logging.h"

namespace base {

Peer::Peer() {
  LOG(LS_INFO) << "Ctor";
}

Peer::~Peer() {
  LOG(LS_INFO) << "Dtor";
  // After a hand-over channel_ has been moved out, so the destructor leaves the channel, now owned
  // by the receiver, alone.
  if (!channel_)
    return;
  // Detach first: a Disconnected report from disconnect() would otherwise call into a peer that is
  // being destroyed.
  channel_->setListener(nullptr);
  channel_->disconnect();
  channel_.reset();
}

void Peer::start(const proto::ConnectionConfig& config, Delegate* delegate) {
  delegate_ = delegate;
  channel_ = NetworkChannel::create(config);
  channel_->connect(this);
}

// static
std::string Peer::connectionIdText(const std::string& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  constexpr size_t kIdSize = 16;

  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < kIdSize; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text.push_back('-');
    // The unsigned cast keeps the shift from giving a negative index where char is signed: 0xab
    // splits into 10 and 11, so "ab" is appended.
    const uint8_t byte = i < id.size() ? static_cast<uint8_t>(id[i]) : 0;
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::string Peer::requestIdText() const {
  // Reads the id through channel_, so callers need it before the hand-over moves the channel away.
  return connectionIdText(channel_ ? channel_->config().request().id() : std::string());
}

void Peer::onStateChanged(const NetworkChannel::State& state) {
  proto::SessionStatusUpdate update;
  update.set_id(requestIdText());
  proto::ConnectionStatus* status = update.mutable_connection_status();

  if (std::holds_alternative<NetworkChannel::Connecting>(state)) {
    status->set_state(proto::CONNECTION_STATE_CONNECTING);
  } else if (std::holds_alternative<NetworkChannel::Connected>(state)) {
    status->set_state(proto::CONNECTION_STATE_CONNECTED);
  } else {
    finished_ = true;
    status->set_state(proto::CONNECTION_STATE_DISCONNECTED);
    status->set_termination_reason(std::get<NetworkChannel::Disconnected>(state).reason);
  }

  delegate_->onSessionStatusUpdate(update);

  if (std::holds_alternative<NetworkChannel::Disconnected>(state))
    delegate_->onPairingComplete(std::move(channel_));
}

void Peer::onMessageReceived(const std::vector<uint8_t>& message) {
  proto::Response response;
  if (!response.ParseFromArray(message.data(), static_cast<int>(message.size()))) {
    // Handled like a refusal, so that the attempt does not stay open.
    LOG(LS_ERROR) << "Invalid message from server";
    proto::SessionStatusUpdate update;
    update.set_id(requestIdText());
    proto::HandshakeStatus* status = update.mutable_hadshake_status();
    status->set_state(proto::HandshakeStatus::HANDSHAKE_STATE_FAIL);
    status->set_error(proto::HandshakeStatus::HANDSHAKE_ERROR_UNKNOWN);
    finishHandshake(update, false);
    return;
  }

  const std::string id = connectionIdText(response.id());
  LOG(LS_INFO) << "Handshake result: " << proto::Response_Result_Name(response.result())
               << " connection id: " << id;

  proto::SessionStatusUpdate update;
  update.set_id(id);
  proto::HandshakeStatus* status = update.mutable_hadshake_status();
  const bool success = response.result() == proto::Response::OK;
  if (success) {
    status->set_state(proto::HandshakeStatus::HANDSHAKE_STATE_SUCCESS);
  } else {
    status->set_state(proto::HandshakeStatus::HANDSHAKE_STATE_FAIL);
    // A refusal without an error leaves the error field unset. An error without a code reads as
    // the default code, which the unit tests see reported as HANDSHAKE_ERROR_PEER_TIMEOUT.
    if (response.has_error()) {
      switch (response.error().code()) {
        case proto::Response::Error::TIMEOUT:
          status->set_error(proto::HandshakeStatus::HANDSHAKE_ERROR_PEER_TIMEOUT);
          break;
        case proto::Response::Error::INCOMPATIBLE:
          status->set_error(proto::HandshakeStatus::HANDSHAKE_ERROR_INCOMPATIBLE_PROTOCOL);
          break;
        default:
          status->set_error(proto::HandshakeStatus::HANDSHAKE_ERROR_UNKNOWN);
          break;
      }
    }
  }
  finishHandshake(update, success);
}

void Peer::onMessageWritten(size_t /* pending */) {}

void Peer::finishHandshake(const proto::SessionStatusUpdate& update, bool success) {
  finished_ = true;
  // No later state of the channel reaches this peer.
  channel_->setListener(nullptr);

  delegate_->onSessionStatusUpdate(update);

  // Its Disconnected report reaches nobody: the listener is cleared.
  if (!success)
    channel_->disconnect();
  // On success the channel goes over still connected but without a listener; the receiver has to
  // set its own.
  delegate_->onPairingComplete(std::move(channel_));
}

}  // namespace base
