#ifndef CLIENT_APPLICATION_MESSAGE_H
#define CLIENT_APPLICATION_MESSAGE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/base_export.h"

namespace google::protobuf {
class MessageLite;
}  // namespace google::protobuf

namespace client {

// The serialised |message| for the application's IPC channel, or none when it is larger than the
// channel carries: the channel would end on it, and the whole client with it. Such a message,
// whose size the host may decide, is dropped with an ERROR line naming its payload and its size.
BASE_EXPORT std::optional<std::vector<uint8_t>> serializeForApplication(
    const google::protobuf::MessageLite& message);

// The payload of a message to the application as "desktop_manager.cursor_shape", "file_manager",
// "status_update" ...; the type name for any other message.
BASE_EXPORT std::string applicationPayloadName(const google::protobuf::MessageLite& message);

}  // namespace client

#endif  // CLIENT_APPLICATION_MESSAGE_H
