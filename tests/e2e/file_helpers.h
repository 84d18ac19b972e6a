#ifndef TESTS_E2E_FILE_HELPERS_H_
#define TESTS_E2E_FILE_HELPERS_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "proto/file_manager_ipc.h"
#include "tests/e2e/app_side.h"
#include "tests/e2e/session_helpers.h"
#include "tests/support/websocket_host.h"

namespace e2e {

using FileMessage = proto::client::FileManagerMessage;

constexpr auto kLocal = proto::client::FILE_TASK_TARGET_LOCAL;
constexpr auto kRemote = proto::client::FILE_TASK_TARGET_REMOTE;

// |size| bytes of a pattern that differs with |seed|.
std::string patternOf(size_t size, int seed);
proto::client::AppIpcMessage fileCommand(
    const std::function<void(proto::client::AppToFileManager*)>& fill);
proto::client::AppIpcMessage transferOf(proto::client::FileTaskTarget from,
                                        const std::string& source,
                                        const std::string& target,
                                        const std::string& name,
                                        bool is_directory,
                                        int64_t size);
// Reads the file manager's messages until one of |type| with |status| (none: an answer, which
// carries no status).
std::optional<FileMessage> readFileEvent(AppSide& side,
                                         proto::client::FileTaskType type,
                                         std::optional<proto::client::FileTaskStatus> status,
                                         std::vector<FileMessage>* before = nullptr);
// The names of a file list answer's entries, sorted, a folder's with a "/" after it; none when the
// answer carries no list.
std::optional<std::vector<std::string>> listedNames(const FileMessage& listing);
// Starts the file manager session beside the running desktop session with a configuration of
// its own that must not be used, checks its registration and status updates, and returns the
// token that the host received on the desktop channel (as the "file_transfer" extension when
// |as_extension|).
std::string startFileManager(AppSide& side, test_support::WebSocketHost& host, bool as_extension);

}  // namespace e2e

#endif  // TESTS_E2E_FILE_HELPERS_H_
