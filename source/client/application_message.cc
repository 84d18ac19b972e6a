/*
 * Turns messages for the application into bytes and refuses those over the IPC limit. The size is
 * checked before a buffer is allocated, and a refusal is logged with a payload name found by
 * looking through the envelope into its desktop message. Callers must handle the empty optional,
 * which means the message was dropped.
 */
#include "client/application_message.h"

#include "base/ipc/ipc_channel.h"
#include "base/logging.h"
#include "proto/client_ipc.h"
#include "proto/desktop_manager_ipc.h"

namespace client {

namespace {

using Envelope = proto::client::ClientAgentIpcMessage;
using Desktop = proto::client::DesktopManagerMessage;

const char* desktopCaseName(const Desktop& message) {
  // Without a default label, compilers that check enum switches can point out a payload added
  // later. A value not listed falls through to "none".
  switch (message.payload_case()) {
    case Desktop::kCursorPosition:
      return "cursor_position";
    case Desktop::kCursorShape:
      return "cursor_shape";
    case Desktop::kInputState:
      return "input_state";
    case Desktop::kScreenList:
      return "screen_list";
    case Desktop::kFrameSignal:
      return "frame_signal";
    case Desktop::kConfigRequest:
      return "config_request";
    case Desktop::PAYLOAD_NOT_SET:
      break;
  }
  return "none";
}

std::string envelopeCaseName(const Envelope& message) {
  switch (message.payload_case()) {
    case Envelope::kDesktopManager:
      // An envelope whose desktop message has no payload gives "desktop_manager.none".
      return std::string("desktop_manager.") + desktopCaseName(message.desktop_manager());
    case Envelope::kFileManager:
      return "file_manager";
    case Envelope::kDataTransfer:
      return "data_transfer";
    case Envelope::kStatusUpdate:
      return "status_update";
    case Envelope::kStopResponse:
      return "stop_response";
    case Envelope::kStatisticsResponse:
      return "statistics_response";
    case Envelope::PAYLOAD_NOT_SET:
      break;
  }
  return "none";
}

}  // namespace

std::string applicationPayloadName(const google::protobuf::MessageLite& message) {
  if (const auto* envelope = dynamic_cast<const Envelope*>(&message))
    return envelopeCaseName(*envelope);
  // Also reached by a desktop message passed without its envelope: only the envelope type is
  // looked into.
  return message.GetTypeName();
}

std::optional<std::vector<uint8_t>> serializeForApplication(
    const google::protobuf::MessageLite& message) {
  const size_t size = message.ByteSizeLong();
  // A message of exactly the limit still passes.
  if (size > base::IpcChannel::kMaxMessageSize) {
    LOG(LS_ERROR) << "Message to the App dropped: " << applicationPayloadName(message) << " of "
                  << size << " bytes is over the IPC limit of " << base::IpcChannel::kMaxMessageSize
                  << " bytes";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(size);
  // An empty message yields an empty vector, not nullopt, so it still counts as sendable.
  if (!bytes.empty())
    message.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

}  // namespace client
