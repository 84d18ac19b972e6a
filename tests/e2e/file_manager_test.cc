// The file manager session through the real program: paired with the desktop session by a
// token, browsing the host's files and moving large files both ways.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proto/desktop_extensions.h"
#include "proto/file_list.h"
#include "proto/file_manager_ipc.h"
#include "tests/e2e/app_side.h"
#include "tests/e2e/session_helpers.h"
#include "tests/support/file_host.h"
#include "tests/support/record_file.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using FileMessage = proto::client::FileManagerMessage;

constexpr auto kLocal = proto::client::FILE_TASK_TARGET_LOCAL;
constexpr auto kRemote = proto::client::FILE_TASK_TARGET_REMOTE;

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

// Reads the file manager's messages until one of |type| with |status| (none: an answer, which
// carries no status).
std::optional<FileMessage> readFileEvent(AppSide& side,
                                         proto::client::FileTaskType type,
                                         std::optional<proto::client::FileTaskStatus> status,
                                         std::vector<FileMessage>* before = nullptr) {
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

class FileManagerTest : public testing::Test {
 protected:
  static test_support::WebSocketHost::Options hostOptions() {
    test_support::WebSocketHost::Options options;
    options.holdControl = true;
    return options;
  }

  // The desktop session paired and configured; the host's configuration request offers
  // |capabilities|.
  void startDesktopSession(uint32_t capabilities) {
    ASSERT_TRUE(side_.connected());
    ASSERT_NO_FATAL_FAILURE(startDesktop(side_, host_.host()));
    ASSERT_TRUE(side_.send(desktopInput([](auto* m) { m->mutable_config(); })));
    ASSERT_TRUE(host_.host().sendTo(0, hostMessage([&](auto* m) {
                                      m->mutable_config_request()->set_capabilities(capabilities);
                                    })));
    ASSERT_TRUE(
        side_.readUntil([](const Message& m) { return m.desktop_manager().has_config_request(); }));
  }

  // Starts the file manager session with a configuration of its own that must not be used, and
  // returns the token that the host received on the desktop channel.
  std::string startFileManager(bool as_extension) {
    proto::ConnectionConfig bogus = hostConfig(1, std::string(16, 'x'));
    const size_t upgrades = host_.host().upgrades().size();
    EXPECT_TRUE(
        side_.send(sessionControl(proto::SESSION_TYPE_FILE_TRANSFER, Control::START, &bogus)));
    EXPECT_TRUE(host_.host().waitForUpgrades(upgrades + 1)) << side_.client().log();

    std::string token;
    EXPECT_TRUE(test_support::waitUntil(
        [&] {
          for (const proto::ClientToHost& message : hostReceived(host_.host(), 0)) {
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
    EXPECT_TRUE(host_.host().waitForMessages(1, 10s));
    bool registered = false;
    EXPECT_TRUE(test_support::waitUntil(
        [&] {
          for (const auto& message : host_.host().messages()) {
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
      std::optional<Message> status = side_.readUntil([](const Message& m) {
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

  test_support::FileHost host_{hostOptions()};
  AppSide side_;
  test_support::TempDir local_;
};

TEST_F(FileManagerTest, PairsByTokenListsAndTransfersBothWays) {
  ASSERT_TRUE(side_.connected());
  ASSERT_TRUE(
      side_.sendAndWaitForLog(sessionControl(proto::SESSION_TYPE_FILE_TRANSFER, Control::START),
                              "] Invalid Desktop Manager session state\n"));
  // Host capabilities 0: the token goes as a registration request on the desktop channel.
  ASSERT_NO_FATAL_FAILURE(startDesktopSession(0));

  const std::string big = patternOf(1500000, 1);
  test_support::writeFile(host_.file("big.bin"), big);
  fs::create_directories(host_.file("sub"));
  const std::string token = startFileManager(/*as_extension=*/false);
  ASSERT_FALSE(::testing::Test::HasFailure());
  EXPECT_EQ(host_.host().upgrades().size(), 2u) << "the START's own port was used";
  ASSERT_TRUE(
      side_.sendAndWaitForLog(sessionControl(proto::SESSION_TYPE_FILE_TRANSFER, Control::START),
                              "] File Manager session already started\n"));

  ASSERT_TRUE(side_.send(fileCommand([](auto* command) {
    command->set_target(kRemote);
    command->mutable_file_list_request()->set_path("/");
  })));
  std::optional<FileMessage> listing =
      readFileEvent(side_, proto::client::FILE_TASK_TYPE_FILE_LIST, std::nullopt);
  ASSERT_TRUE(listing) << side_.client().log();
  EXPECT_EQ(listing->error(), proto::FILE_ERROR_SUCCESS);
  proto::FileList list;
  ASSERT_TRUE(list.ParseFromString(listing->data()));
  std::vector<std::string> names;
  for (const proto::FileList::Item& item : list.item())
    names.push_back(item.name() + (item.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "sub/"}));

  // Host to here, and back under another name.
  ASSERT_TRUE(side_.send(transferOf(kRemote, "/", local_.path(), "big.bin", false, big.size())));
  ASSERT_TRUE(readFileEvent(side_, proto::client::FILE_TASK_TYPE_TRANSFER,
                            proto::client::FILE_TASK_STATUS_FINISHED))
      << side_.client().log();
  EXPECT_TRUE(test_support::readFile(local_.file("big.bin")) == big);

  const std::string up = patternOf(1500000, 2);
  fs::create_directories(local_.file("out"));
  test_support::writeFile(local_.file("out/up.bin"), up);
  ASSERT_TRUE(
      side_.send(transferOf(kLocal, local_.file("out"), "/sub", "up.bin", false, up.size())));
  ASSERT_TRUE(readFileEvent(side_, proto::client::FILE_TASK_TYPE_TRANSFER,
                            proto::client::FILE_TASK_STATUS_FINISHED))
      << side_.client().log();
  EXPECT_TRUE(test_support::readFile(host_.file("sub/up.bin")) == up);

  // Both sessions' bytes are in the statistics.
  ASSERT_TRUE(side_.send(statisticsRequest()));
  std::optional<Message> statistics = side_.readUntil(isStatistics);
  ASSERT_TRUE(statistics);
  EXPECT_GT(
      statistics->statistics_response().rx_bytes() + statistics->statistics_response().tx_bytes(),
      0u);

  // After a stop, with the host's file manager capability, the token goes as the extension.
  ASSERT_TRUE(side_.send(sessionControl(proto::SESSION_TYPE_FILE_TRANSFER, Control::STOP)));
  ASSERT_TRUE(host_.host().sendTo(0, hostMessage([](auto* m) {
                                    m->mutable_config_request()->set_capabilities(
                                        proto::DESKTOP_CAPABILITIES_FILE_MANAGER);
                                  })));
  ASSERT_TRUE(
      side_.readUntil([](const Message& m) { return m.desktop_manager().has_config_request(); }));
  const std::string second = startFileManager(/*as_extension=*/true);
  EXPECT_NE(second, token);
}

// A hostile listing during a folder transfer changes nothing outside the chosen folder, and the
// client keeps serving.
TEST_F(FileManagerTest, HostileListingStaysInsideTheChosenFolder) {
  ASSERT_NO_FATAL_FAILURE(startDesktopSession(0));
  fs::create_directories(host_.file("F"));
  host_.setScript(
      {{"listings",
        {{"//F", {{{"name", "ok"}, {"size", 1}}, {{"name", "../evil"}, {"size", 1}}}}}}});
  startFileManager(false);
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_TRUE(side_.send(transferOf(kRemote, "/", local_.file("in"), "F", true, 0)));
  std::vector<FileMessage> before;
  ASSERT_TRUE(readFileEvent(side_, proto::client::FILE_TASK_TYPE_FILE_TRANSFER,
                            proto::client::FILE_TASK_STATUS_ERROR, &before))
      << side_.client().log();
  ASSERT_TRUE(side_.send(fileCommand([](auto* command) {
    command->mutable_transfer_control()->mutable_error_action()->set_type(
        proto::client::TransferTaskError::QUEUE);
    command->mutable_transfer_control()->mutable_error_action()->set_action(
        proto::client::TransferTaskError::ACTION_ABORT);
  })));
  ASSERT_TRUE(readFileEvent(side_, proto::client::FILE_TASK_TYPE_TRANSFER,
                            proto::client::FILE_TASK_STATUS_FINISHED));
  EXPECT_TRUE(fs::is_empty(local_.path()));
  EXPECT_FALSE(fs::exists(fs::path(local_.path()).parent_path() / "evil"));
  ASSERT_TRUE(side_.send(statisticsRequest()));
  EXPECT_TRUE(side_.readUntil(isStatistics));
}

}  // namespace
}  // namespace e2e
