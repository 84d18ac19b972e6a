/*
 * Drives the client's file manager from a test: it builds the application's commands, opens a file
 * manager session and picks the awaited events out of the client's answers. Commands go out
 * through AppSide, and events come back through it in the order the client sent them, so a search
 * uses up what it passes over. A session can be started only after the desktop session, because
 * its token is read from what the host received on connection 0.
 */
#include "tests/e2e/file_helpers.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "proto/desktop_extensions.h"
#include "proto/file_list.h"
#include "tests/support/record_file.h"

namespace e2e {

// The same size and seed give the same bytes, so a test can rebuild the expected content. Without
// the i / 4099 term the pattern would repeat every 256 bytes; with it, seed 0 gives 0 at offset 0
// but 1 at offset 4352, so a block written at the wrong offset can be noticed.
std::string patternOf(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>((i * 31 + seed + i / 4099) & 0xff);
  return data;
}

proto::client::AppIpcMessage fileCommand(
    const std::function<void(proto::client::AppToFileManager*)>& fill) {
  proto::client::AppIpcMessage message;
  fill(message.mutable_file_manager());
  return message;
}

// Two different targets are set: the command's is the side given by from, and the request's is the
// destination path.
proto::client::AppIpcMessage transferOf(proto::client::FileTaskTarget from,
                                        const std::string& source,
                                        const std::string& target,
                                        const std::string& name,
                                        bool is_directory,
                                        int64_t size) {
  return fileCommand([&](auto* command) {
    command->set_target(from);
    proto::client::TransferTaskRequest* request = command->mutable_transfer_request();
    request->set_source(source);
    request->set_target(target);
    request->set_name(name);
    request->set_is_directory(is_directory);
    request->set_size(size);
  });
}

// An absent status asks for an event that carries none; it does not mean that any status will do.
// Events that don't match go to before, if given, and are otherwise dropped. The 30 seconds apply
// to each read, so a steady flow of other events can extend the wait.
std::optional<FileMessage> readFileEvent(AppSide& side,
                                         proto::client::FileTaskType type,
                                         std::optional<proto::client::FileTaskStatus> status,
                                         std::vector<FileMessage>* before) {
  for (;;) {
    std::optional<Message> message =
        side.readUntil([](const Message& m) { return m.has_file_manager(); }, 30s);
    if (!message)
      return std::nullopt;
    const FileMessage& event = message->file_manager();
    const bool status_matches =
        status ? event.has_status() && event.status() == *status : !event.has_status();
    if (event.type() == type && status_matches)
      return event;
    if (before)
      before->push_back(event);
  }
}

// Data that does not parse gives no value, while an empty folder gives an empty list. A folder
// named a is listed as "a/", and sorting frees callers from the order in which items were sent.
std::optional<std::vector<std::string>> listedNames(const FileMessage& listing) {
  proto::FileList list;
  if (!list.ParseFromString(listing.data()))
    return std::nullopt;
  std::vector<std::string> names;
  for (const proto::FileList::Item& item : list.item())
    names.push_back(item.name() + (item.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

// The function returns a value, so fatal assertions cannot be used: failures are recorded and it
// runs on, and the token may come back empty.
std::string startFileManager(AppSide& side, test_support::WebSocketHost& host, bool as_extension) {
  proto::ConnectionConfig bogus = hostConfig(1, std::string(16, 'x'));
  // Taken before the start is sent, because connections are numbered from zero: with one upgrade
  // so far, the new connection is number 1.
  const size_t upgrades = host.upgrades().size();
  EXPECT_TRUE(side.send(sessionControl(proto::SESSION_TYPE_FILE_TRANSFER, Control::START, &bogus)));
  EXPECT_TRUE(host.waitForUpgrades(upgrades + 1)) << side.client().log();

  std::string token;
  EXPECT_TRUE(test_support::waitUntil(
      [&] {
        for (const proto::ClientToHost& message : hostReceived(host, 0)) {
          if (as_extension && message.extension().name() == "file_transfer") {
            proto::FileManagerRequest request;
            if (request.ParseFromString(message.extension().data()))
              token = request.token();
          }
          if (!as_extension && message.has_file_manager_request())
            token = message.file_manager_request().id();
        }
        return !token.empty();
      },
      10s));
  EXPECT_EQ(token.size(), 16u);

  // Its registration carries the token, type FILES.
  const int connection = static_cast<int>(upgrades);
  EXPECT_TRUE(host.waitForMessages(1, 10s));
  bool registered = false;
  EXPECT_TRUE(test_support::waitUntil(
      [&] {
        for (const auto& message : host.messages()) {
          // The flag is set even when the id or type is wrong, so a mismatch is reported at once
          // and does not wait out the ten seconds.
          if (message.connection == connection && message.index == 0 && message.request) {
            EXPECT_EQ(message.request->id, token);
            EXPECT_EQ(message.request->type, 1);
            registered = true;
          }
        }
        return registered;
      },
      10s));
  for (int i = 0; i < 3; ++i) {
    std::optional<Message> status = side.readUntil([](const Message& m) {
      return m.has_status_update() &&
             m.status_update().session_type() == proto::SESSION_TYPE_FILE_TRANSFER;
    });
    EXPECT_TRUE(status);
    if (status) {
      EXPECT_EQ(status->status_update().status().id(), guidText(token));
    }
  }
  return token;
}

}  // namespace e2e
