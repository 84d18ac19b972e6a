/*
 * Carries one host connection from configuration through pairing to its end, and keeps its times
 * and byte totals. start() hands the configuration to a peer manager, which calls back with status
 * updates and finally with the paired channel; from then on the channel reports to this object.
 * Status for the application is built in one envelope that is cleared and refilled each time.
 * stop() is final: start() accepts only a new client, and a channel that arrives after the stop is
 * disconnected.
 */
#include "client/client.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "base/app_nap_blocker.h"
#include "base/ipc/ipc_channel_proxy.h"
#include "base/logging.h"
#include "base/task_runner.h"
#include "client/application_message.h"

namespace client {

namespace {

std::vector<uint8_t> serialize(const google::protobuf::MessageLite& message) {
  std::vector<uint8_t> bytes(message.ByteSizeLong());
  if (!bytes.empty())
    message.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

}  // namespace

Client::Client(std::shared_ptr<base::TaskRunner> task_runner,
               std::shared_ptr<base::IpcChannelProxy> ipc_proxy,
               proto::client::ClientAgentIpcMessage* outgoing_message)
    : task_runner_(std::move(task_runner)),
      ipc_proxy_(std::move(ipc_proxy)),
      outgoing_message_(outgoing_message) {
  LOG(LS_INFO) << "Ctor";
  // Paired with the release in the destructor, so the block lasts as long as the object, not just
  // while connected.
  base::addAppNapBlock();
}

Client::~Client() {
  LOG(LS_INFO) << "Dtor";
  if (state_ != kStopped)
    stop();
  base::releaseAppNapBlock();
  channel_.reset();
  peer_manager_.reset();
  ipc_proxy_.reset();
  task_runner_.reset();
}

void Client::start(const proto::ConnectionConfig& config) {
  if (state_ != kNew) {
    LOG(LS_ERROR) << "Client already started";
    return;
  }
  LOG(LS_INFO) << "Starting connection";
  peer_manager_ = std::make_unique<base::PeerManager>(task_runner_, this);
  peer_manager_->addConnectionConfig(config);
}

void Client::stop() {
  if (state_ == kStopped) {
    LOG(LS_WARNING) << "Client already stopped";
    return;
  }
  state_ = kStopped;
  // A lost connection has already set the end. If it broke after 90 s and stop() comes at 120 s,
  // the duration stays 90.
  if (end_time_ == TimePoint{})
    end_time_ = std::chrono::steady_clock::now();
  if (!channel_)
    return;
  // Taken before the disconnect, because sentBytes() and receivedBytes() return these copies once
  // the state is kStopped.
  sent_bytes_ = channel_->totalTx();
  received_bytes_ = channel_->totalRx();
  // Detached first, so that the disconnect made here is not reported back through onStateChanged()
  // as a lost connection.
  channel_->setListener(nullptr);
  channel_->disconnect();
}

void Client::onSessionStatusUpdate(const proto::SessionStatusUpdate& update) {
  if (!outgoing_message_)
    return;
  // The envelope is not owned and is reused, so whatever payload an earlier message left in it
  // must go first.
  outgoing_message_->Clear();
  proto::client::ClientSessionStatusUpdate* status = outgoing_message_->mutable_status_update();
  status->set_session_type(sessionType());
  *status->mutable_status() = update;
  sendIpcMessage(*outgoing_message_);
}

void Client::onPairingComplete(std::shared_ptr<base::NetworkChannel> channel) {
  // A failed pairing ends the client. |start_time_| is still unset then, so duration() stays 0.
  if (!channel || !channel->isConnected()) {
    channel.reset();
    stop();
    return;
  }
  if (state_ == kStopped) {
    channel->disconnect();
    return;
  }
  state_ = kStarted;
  start_time_ = std::chrono::steady_clock::now();
  channel_ = std::move(channel);
  channel_->setListener(this);
  // Comes last: the subclass may send from here, and sendMessage() needs |channel_| in place.
  onSessionStarted();
}

void Client::onStateChanged(const base::NetworkChannel::State& state) {
  const auto* disconnected = std::get_if<base::NetworkChannel::Disconnected>(&state);
  if (!disconnected)
    return;
  // Only the end time changes; the state stays as it is until stop(), so the byte totals are still
  // read from the channel.
  end_time_ = std::chrono::steady_clock::now();
  if (!outgoing_message_)
    return;
  outgoing_message_->Clear();
  proto::client::ClientSessionStatusUpdate* status = outgoing_message_->mutable_status_update();
  status->set_session_type(sessionType());
  proto::ConnectionStatus* connection = status->mutable_status()->mutable_connection_status();
  connection->set_state(proto::CONNECTION_STATE_DISCONNECTED);
  connection->set_termination_reason(disconnected->reason);
  sendIpcMessage(*outgoing_message_);
}

void Client::sendMessage(const google::protobuf::MessageLite& message) const {
  if (!channel_) {
    LOG(LS_WARNING) << "Channel not initialized";
    return;
  }
  // A stopped or lost channel has no writer left: whatever it queued would stay in memory.
  if (!channel_->isConnected()) {
    // Logged once per client, since the flag is never cleared; later drops are silent.
    if (!drop_logged_) {
      LOG(LS_WARNING) << "Channel not connected; messages to the host are dropped";
      drop_logged_ = true;
    }
    return;
  }
  channel_->send(serialize(message));
}

void Client::sendIpcMessage(const google::protobuf::MessageLite& message) const {
  if (!ipc_proxy_) {
    LOG(LS_WARNING) << "Channel not initialized";
    return;
  }
  std::optional<std::vector<uint8_t>> bytes = serializeForApplication(message);
  // Too large for the channel; the drop has already been logged.
  if (!bytes)
    return;
  ipc_proxy_->send(std::move(*bytes));
}

void Client::resumeChannel() {
  if (channel_)
    channel_->resume();
}

uint64_t Client::sentBytes() const {
  // Before pairing there is no channel, and the stored total is still its initial 0.
  return state_ != kStopped && channel_ ? channel_->totalTx() : sent_bytes_;
}

uint64_t Client::receivedBytes() const {
  return state_ != kStopped && channel_ ? channel_->totalRx() : received_bytes_;
}

int64_t Client::duration() const {
  // A running session counts up to now; one that never paired has no time at all.
  if (start_time_ == TimePoint{})
    return 0;
  const TimePoint end = end_time_ != TimePoint{} ? end_time_ : std::chrono::steady_clock::now();
  // The cast cuts fractions off, so 59.9 s counts as 59.
  return std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(end - start_time_).count());
}

int32_t Client::speedRx() const {
  if (!channel_) {
    LOG(LS_WARNING) << "Channel not initialized";
    return 0;
  }
  // stop() keeps |channel_|, so a stopped client still asks it for the speed.
  return channel_->speedRx();
}

int32_t Client::speedTx() const {
  if (!channel_) {
    LOG(LS_WARNING) << "Channel not initialized";
    return 0;
  }
  return channel_->speedTx();
}

}  // namespace client
