// The file manager session through the real program: paired with the desktop session by a
// token, browsing the host's files and moving large files both ways.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proto/desktop_extensions.h"
#include "proto/file_manager_ipc.h"
#include "tests/e2e/app_side.h"
#include "tests/e2e/file_helpers.h"
#include "tests/e2e/session_helpers.h"
#include "tests/support/file_host.h"
#include "tests/support/record_file.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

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

  std::string startFileManager(bool as_extension) {
    return e2e::startFileManager(side_, host_.host(), as_extension);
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
  EXPECT_EQ(listedNames(*listing), (std::vector<std::string>{"big.bin", "sub/"}));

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

// A double click on Skip: the second answer comes while the skipped file's cancel is still with
// the host and is ignored; every file is copied or named in an error, once, and the transfer
// finishes once.
TEST_F(FileManagerTest, DoubleSkipCopiesEveryOtherFileOnce) {
  ASSERT_NO_FATAL_FAILURE(startDesktopSession(0));
  const std::vector<std::string> names = {"b", "c", "a", "d"};
  fs::create_directories(host_.file("F"));
  fs::create_directories(local_.file("F"));
  nlohmann::json listing = nlohmann::json::array();
  for (size_t i = 0; i < names.size(); ++i) {
    test_support::writeFile(host_.file("F/" + names[i]), patternOf(1000, static_cast<int>(i)));
    listing.push_back({{"name", names[i]}, {"size", 1000}});
  }
  test_support::writeFile(local_.file("F/b"), "mine");
  test_support::writeFile(local_.file("F/a"), "mine");
  // The listing in a known order, and a slow cancel, so that the second Skip comes before the
  // first one's cancel is answered.
  host_.setScript({{"listings", {{"//F", listing}}}, {"delays", {{"cancel", 500}}}});
  startFileManager(false);
  ASSERT_FALSE(::testing::Test::HasFailure());

  const auto skip = fileCommand([](auto* command) {
    command->mutable_transfer_control()->mutable_error_action()->set_type(
        proto::client::TransferTaskError::ALREADY_EXISTS);
    command->mutable_transfer_control()->mutable_error_action()->set_action(
        proto::client::TransferTaskError::ACTION_SKIP);
  });
  auto errorName = [](const FileMessage& row) {
    proto::client::TransferTaskError error;
    error.ParseFromString(row.data());
    return error.name();
  };

  ASSERT_TRUE(side_.send(transferOf(kRemote, "/", local_.path(), "F", true, 0)));
  std::vector<FileMessage> rows;
  std::optional<FileMessage> error =
      readFileEvent(side_, proto::client::FILE_TASK_TYPE_FILE_TRANSFER,
                    proto::client::FILE_TASK_STATUS_ERROR, &rows);
  ASSERT_TRUE(error) << side_.client().log();
  EXPECT_EQ(errorName(*error), "b");
  ASSERT_TRUE(side_.send(skip));
  ASSERT_TRUE(side_.send(skip));
  error = readFileEvent(side_, proto::client::FILE_TASK_TYPE_FILE_TRANSFER,
                        proto::client::FILE_TASK_STATUS_ERROR, &rows);
  ASSERT_TRUE(error) << side_.client().log();
  EXPECT_EQ(errorName(*error), "a");
  ASSERT_TRUE(side_.send(skip));
  ASSERT_TRUE(readFileEvent(side_, proto::client::FILE_TASK_TYPE_TRANSFER,
                            proto::client::FILE_TASK_STATUS_FINISHED, &rows))
      << side_.client().log();

  // No error row on the way, and the files announced in queue order, each once.
  std::vector<std::string> announced;
  for (const FileMessage& row : rows) {
    EXPECT_NE(row.status(), proto::client::FILE_TASK_STATUS_ERROR) << row.DebugString();
    if (row.type() == proto::client::FILE_TASK_TYPE_FILE_TRANSFER && !row.has_status()) {
      proto::client::FileTransferTask file;
      file.ParseFromString(row.data());
      announced.push_back(file.name());
    }
  }
  EXPECT_EQ(announced, names);
  EXPECT_EQ(test_support::readFile(local_.file("F/b")), "mine");
  EXPECT_EQ(test_support::readFile(local_.file("F/a")), "mine");
  EXPECT_TRUE(test_support::readFile(local_.file("F/c")) == patternOf(1000, 1));
  EXPECT_TRUE(test_support::readFile(local_.file("F/d")) == patternOf(1000, 3));

  // The host served one file after the other.
  std::vector<std::string> downloads;
  for (const auto& request : host_.requests()) {
    if (request.kind == "download_request")
      downloads.push_back(request.path);
  }
  EXPECT_EQ(downloads, (std::vector<std::string>{"//F/b", "//F/c", "//F/a", "//F/d"}));

  // Nothing of the transfer follows its finished message.
  ASSERT_TRUE(side_.send(statisticsRequest()));
  std::vector<Message> skipped;
  ASSERT_TRUE(side_.readUntil(isStatistics, 10s, &skipped));
  for (const Message& message : skipped)
    EXPECT_FALSE(message.has_file_manager()) << message.DebugString();
  EXPECT_NE(side_.client().log().find("ignored: no error awaits an action"), std::string::npos);
}

}  // namespace
}  // namespace e2e
