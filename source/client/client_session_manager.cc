/*
 * Serves the application's IPC channel by turning each incoming message into an action on a
 * desktop session or a file manager session. Both sessions share one outgoing message buffer and
 * write through a proxy of the same channel, so the buffer is cleared before each reply built
 * here. A file manager session can be created only while a desktop session is started, since it
 * borrows that session's connection config and pairing token exchange. The loop is told to quit
 * when the channel disconnects or a finish notice arrives.
 */
#include "client/client_session_manager.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <boost/system/system_error.hpp>

#include "base/logging.h"
#include "base/task_runner.h"
#include "client/application_message.h"
#include "client/client_desktop_manager.h"
#include "client/client_file_manager.h"
#include "client/pairing_token.h"

namespace client {

namespace {

// bytes / seconds as a 32-bit speed: never negative, and a figure beyond the range is the range's
// end rather than an undefined conversion.
int32_t averageSpeed(uint64_t bytes, uint64_t seconds) {
  // Reached whenever no desktop session exists, because the duration is then left at its default
  // of zero.
  if (seconds == 0)
    return 0;
  const double speed = static_cast<double>(bytes) / static_cast<double>(seconds);
  if (!(speed > 0))
    return 0;
  // The int32_t maximum is exactly representable as a double, so only smaller values reach the
  // cast. For example, 3000000000 bytes in 1 second gives 2147483647, while 1000 bytes in 3
  // seconds is cut down to 333.
  if (speed >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(speed);
}

}  // namespace

ClientSessionManager::ClientSessionManager(std::shared_ptr<base::TaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      incoming_message_(std::make_unique<proto::client::AppIpcMessage>()),
      outgoing_message_(std::make_unique<proto::client::ClientAgentIpcMessage>()) {
  LOG(LS_INFO) << "Ctor";
}

ClientSessionManager::~ClientSessionManager() {
  LOG(LS_INFO) << "Dtor";
  // Detached first so the channel cannot call back into a manager whose members are being
  // released.
  if (ipc_channel_)
    ipc_channel_->setListener(nullptr);
  // The sessions were given a raw pointer to the outgoing message and a proxy of the channel, so
  // they are destroyed before both.
  file_manager_session_.reset();
  desktop_session_.reset();
  incoming_message_.reset();
  outgoing_message_.reset();
  ipc_channel_.reset();
}

bool ClientSessionManager::start(std::u16string_view channel_id) {
  LOG(LS_INFO) << "Starting with channel id: " << channel_id;
  ipc_channel_ = std::make_unique<base::IpcChannel>();
  bool connected = false;
  try {
    connected = ipc_channel_->connect(channel_id);
  } catch (const boost::system::system_error& error) {
    // A socket path beyond the system's limit.
    LOG(LS_ERROR) << "Unable to connect: " << error.code().message();
  }
  if (!connected) {
    LOG(LS_ERROR) << "Connection failed";
    return false;
  }
  // The listener is set before resume() so that messages delivered from then on have a receiver.
  ipc_channel_->setListener(this);
  ipc_channel_->resume();
  return true;
}

void ClientSessionManager::onIpcDisconnected() {
  LOG(LS_INFO) << "IPC channel disconnected";
  // Makes the loop's run() in clientMain return, which leads to the teardown there.
  task_runner_->postQuit();
}

void ClientSessionManager::onIpcMessageReceived(const std::vector<uint8_t>& message) {
  // One message object is reused for all input; ParseFromArray clears it first, so no field
  // carries over from the previous message. Bytes that do not parse are logged and dropped, and
  // the channel stays open.
  if (!incoming_message_->ParseFromArray(message.data(), static_cast<int>(message.size()))) {
    LOG(LS_ERROR) << "Invalid message from App";
    return;
  }

  using Payload = proto::client::AppIpcMessage;
  const proto::client::AppIpcMessage& incoming = *incoming_message_;
  switch (incoming.payload_case()) {
    // A message for a session that was never created is dropped without a log entry or a reply.
    case Payload::kDesktopManager:
      if (desktop_session_)
        desktop_session_->processIpcMsg(incoming.desktop_manager());
      break;
    case Payload::kFileManager:
      if (file_manager_session_)
        file_manager_session_->processIpcMsg(incoming.file_manager());
      break;
    case Payload::kSessionControl:
      onSessionControl(incoming.session_control());
      break;
    case Payload::kStopRequest:
      onAgentStopRequest(incoming.stop_request());
      break;
    case Payload::kFinishNotice:
      onAgentFinishNotice(incoming.finish_notice());
      break;
    case Payload::kStatisticsRequest:
      onSessionStatisticsRequest(incoming.statistics_request());
      break;
    default:
      LOG(LS_WARNING) << "Unknown message from the IPC peer";
      break;
  }
}

// Any request value other than START is handled as a stop.
void ClientSessionManager::onSessionControl(const proto::client::ClientSessionControl& control) {
  if (control.request() == proto::client::ClientSessionControl::START) {
    startSession(control);
    return;
  }
  stopSession(control);
}

void ClientSessionManager::startSession(const proto::client::ClientSessionControl& control) {
  switch (control.session_type()) {
    case proto::SESSION_TYPE_DESKTOP_MANAGER: {
      // Only a session in the kStarted state blocks a new one. An object left in another state,
      // such as after a stop, is replaced below.
      if (desktop_session_ && desktop_session_->state() == Client::kStarted) {
        LOG(LS_WARNING) << "Desktop Manager session already started";
        return;
      }
      LOG(LS_INFO) << "Creating desktop manager session";
      desktop_session_ = std::make_unique<ClientDesktopManager>(
          task_runner_, ipc_channel_->channelProxy(), outgoing_message_.get());
      // A request without a connection config still starts the session, with a default config.
      desktop_session_->start(control.has_connection_config() ? control.connection_config()
                                                              : proto::ConnectionConfig());
      return;
    }
    case proto::SESSION_TYPE_FILE_TRANSFER: {
      if (file_manager_session_ && file_manager_session_->state() == Client::kStarted) {
        LOG(LS_WARNING) << "File Manager session already started";
        return;
      }
      // The desktop session must be running because it carries the token to the host and supplies
      // the config for the second connection.
      if (!desktop_session_ || desktop_session_->state() != Client::kStarted) {
        LOG(LS_WARNING) << "Invalid Desktop Manager session state";
        return;
      }
      LOG(LS_INFO) << "Creating file manager session";
      // The host learns the token before the connection that carries it arrives.
      const std::string token = newPairingToken();
      desktop_session_->sendFileManagerRequest(token);
      file_manager_session_ = std::make_unique<ClientFileManager>(
          task_runner_, ipc_channel_->channelProxy(), outgoing_message_.get());
      // The file connection reuses the desktop session's config, adapted to the file transfer type
      // and given the same token that was just sent. If the desktop session has no config, a
      // default one is the base.
      const proto::ConnectionConfig desktop_config =
          desktop_session_->connectionConfig().value_or(proto::ConnectionConfig());
      file_manager_session_->start(
          pairedConnectionConfig(desktop_config, proto::SESSION_TYPE_FILE_TRANSFER, token));
      return;
    }
    default:
      LOG(LS_WARNING) << "Wrong session type";
      return;
  }
}

// Stopping keeps the session object, so a later statistics request still queries it. Only a new
// start or the destructor replaces or frees it.
void ClientSessionManager::stopSession(const proto::client::ClientSessionControl& control) {
  switch (control.session_type()) {
    case proto::SESSION_TYPE_FILE_TRANSFER:
      if (!file_manager_session_) {
        LOG(LS_WARNING) << "File Manager session does not exists";
        return;
      }
      file_manager_session_->stop();
      return;
    case proto::SESSION_TYPE_DESKTOP_MANAGER:
      if (!desktop_session_) {
        LOG(LS_WARNING) << "Desktop Manager session does not exists";
        return;
      }
      desktop_session_->stop();
      return;
    default:
      LOG(LS_WARNING) << "Wrong session type";
      return;
  }
}

// Stops both sessions and confirms it to the application, but leaves the channel and the loop
// running, so new sessions can be requested afterwards.
void ClientSessionManager::onAgentStopRequest(const proto::AgentStopRequest& /* request */) {
  if (desktop_session_)
    desktop_session_->stop();
  if (file_manager_session_)
    file_manager_session_->stop();

  // The sessions use this buffer too, so whatever was last written to it must go before the reply
  // is built.
  outgoing_message_->Clear();
  // Calling the mutable accessor is enough to mark the empty response as present; without it the
  // message would carry no payload.
  outgoing_message_->mutable_stop_response();
  sendToChannel();
}

void ClientSessionManager::onAgentFinishNotice(const proto::AgentFinishNotice& /* notice */) {
  // No reply is sent: the channel is closed at once, and the loop is asked to quit here directly.
  ipc_channel_->disconnect(FROM_HERE);
  task_runner_->postQuit();
}

void ClientSessionManager::onSessionStatisticsRequest(
    const proto::client::SessionStatisticsRequest& /* request */) {
  // A session that does not exist contributes a default message, so its counters add zero to the
  // sums.
  proto::client::SessionStatisticsResponse files;
  if (file_manager_session_)
    files = file_manager_session_->sessionStatistics();
  proto::client::SessionStatisticsResponse desktop;
  if (desktop_session_)
    desktop = desktop_session_->sessionStatistics();

  const uint64_t rx = files.rx_bytes() + desktop.rx_bytes();
  const uint64_t tx = files.tx_bytes() + desktop.tx_bytes();
  // Traffic is summed over both sessions, but the time is the desktop session's alone. With 600
  // bytes received by files, 1400 by desktop and a duration of 10, the average receive speed is
  // 200.
  const uint64_t duration = desktop.duration();

  outgoing_message_->Clear();
  proto::client::SessionStatisticsResponse* response =
      outgoing_message_->mutable_statistics_response();
  response->set_frame_rate(desktop.frame_rate());
  response->set_bits_per_pixel(desktop.bits_per_pixel());
  response->set_rx_bytes(rx);
  response->set_tx_bytes(tx);
  response->set_duration(duration);
  // averageSpeed() never returns a negative number, so widening to an unsigned type cannot wrap.
  response->set_average_rx_speed(static_cast<uint64_t>(averageSpeed(rx, duration)));
  response->set_average_tx_speed(static_cast<uint64_t>(averageSpeed(tx, duration)));
  sendToChannel();
}

void ClientSessionManager::sendToChannel() {
  // An empty result means there is nothing to send, and the reply is dropped here without reaching
  // the channel.
  std::optional<std::vector<uint8_t>> bytes = serializeForApplication(*outgoing_message_);
  if (!bytes)
    return;
  ipc_channel_->send(std::move(*bytes));
}

}  // namespace client
