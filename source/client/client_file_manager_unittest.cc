#include "client/client_file_manager.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client_test_util.h"
#include "tests/support/file_host.h"
#include "tests/support/stderr_recorder.h"
#include "tests/support/temp_dir.h"

namespace client {
namespace {

using namespace std::chrono_literals;
using test::localHostConfig;
using test::SessionTestBed;
using test_support::FileHost;

std::string patternOf(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(i % 251);
  return data;
}

// One event of the session as the application reads it: "type status target error | data".
std::string rowText(const proto::client::FileManagerMessage& row) {
  std::string text = std::to_string(row.type());
  text += row.has_status() ? " " + std::to_string(row.status()) : " -";
  text += row.has_target() ? " " + std::to_string(row.target()) : " -";
  text += row.has_error() ? " " + std::to_string(row.error()) : " -";
  if (!row.has_data())
    return text;
  text += " |";
  const std::string& data = row.data();
  switch (row.type()) {
    case proto::client::FILE_TASK_TYPE_DRIVE_LIST: {
      proto::DriveList list;
      list.ParseFromString(data);
      for (const auto& item : list.item())
        text += " " + std::to_string(item.type()) + ":" + item.path();
      break;
    }
    case proto::client::FILE_TASK_TYPE_FILE_LIST: {
      proto::FileList list;
      list.ParseFromString(data);
      std::vector<std::string> names;
      for (const auto& item : list.item())
        names.push_back(item.name() + (item.is_directory() ? "/" : ""));
      std::sort(names.begin(), names.end());
      for (const auto& name : names)
        text += " " + name;
      break;
    }
    case proto::client::FILE_TASK_TYPE_REMOVE:
      if (row.status() == proto::client::FILE_TASK_STATUS_IN_PROGRESS) {
        proto::client::RemoveTaskProgress progress;
        progress.ParseFromString(data);
        text += " " + progress.name() + " " + progress.path() + " " +
                std::to_string(progress.percent());
      } else {
        proto::client::RemoveTaskError error;
        error.ParseFromString(data);
        text += " " + error.path() + " " + std::to_string(error.actions());
      }
      break;
    case proto::client::FILE_TASK_TYPE_TRANSFER:
      if (row.status() == proto::client::FILE_TASK_STATUS_STARTED) {
        proto::client::TransferTaskStarted started;
        started.ParseFromString(data);
        text += " " + started.name() + " " + started.source() + " " + started.target() + " " +
                std::to_string(started.is_directory());
      } else {
        proto::client::TransferTaskProgress progress;
        progress.ParseFromString(data);
        text += " " + std::to_string(progress.bytes()) + " " + std::to_string(progress.percent());
      }
      break;
    case proto::client::FILE_TASK_TYPE_FOLDER_TRANSFER: {
      proto::client::FolderTransferTask folder;
      folder.ParseFromString(data);
      text += " " + folder.name() + " " + folder.source() + " " + folder.target() + " " +
              std::to_string(folder.total_size());
      break;
    }
    case proto::client::FILE_TASK_TYPE_FILE_TRANSFER:
      if (row.has_status()) {
        proto::client::TransferTaskError error;
        error.ParseFromString(data);
        text += " " + error.name() + " " + std::to_string(error.type()) + " " +
                std::to_string(error.actions());
      } else {
        proto::client::FileTransferTask file;
        file.ParseFromString(data);
        text += " " + file.name() + " " + file.source() + " " + file.target();
      }
      break;
    default:
      text += " " + std::to_string(data.size()) + " bytes";
  }
  return text;
}

class ClientFileManagerTest : public testing::Test {
 protected:
  ~ClientFileManagerTest() override {
    bed_.run([this] { session_.reset(); });
  }

  void makeSession() {
    bed_.run([this] {
      session_ =
          std::make_unique<ClientFileManager>(bed_.taskRunner(), bed_.proxy(), bed_.outgoing());
    });
  }

  // A session paired with |host|, once the application has seen the handshake's success.
  void startSession(FileHost& host) {
    makeSession();
    bed_.run(
        [&] { session_->start(localHostConfig(host.port(), proto::SESSION_TYPE_FILE_TRANSFER)); });
    for (int i = 0; i < 3; ++i) {
      auto status = bed_.readIpc();
      ASSERT_TRUE(status);
      ASSERT_TRUE(status->has_status_update()) << status->DebugString();
    }
    ASSERT_TRUE(bed_.waitOnLoop([this] { return session_->state() == Client::kStarted; }));
  }

  void command(const proto::client::AppToFileManager& command) {
    bed_.run([&] { session_->processIpcMsg(command); });
  }

  // The next file manager event, as text; "" when none came.
  std::string nextRow(std::chrono::milliseconds timeout = 30s) {
    for (;;) {
      auto message = bed_.readIpc(timeout);
      if (!message)
        return "";
      if (message->has_status_update())
        continue;
      if (!message->has_file_manager()) {
        ADD_FAILURE() << message->DebugString();
        return "";
      }
      last_row_ = message->file_manager();
      return rowText(message->file_manager());
    }
  }

  std::vector<std::string> rowsUntil(const std::string& last) {
    std::vector<std::string> rows;
    for (;;) {
      std::string row = nextRow();
      if (row.empty())
        return rows;
      rows.push_back(row);
      if (row == last)
        return rows;
    }
  }

  // Whatever the application reads next comes after everything the session sent so far.
  void expectNoRowBeforeMarker(uint64_t marker) {
    bed_.sendMarker(marker);
    auto next = bed_.readIpc();
    ASSERT_TRUE(next);
    EXPECT_TRUE(SessionTestBed::isMarker(*next, marker)) << next->DebugString();
  }

  static proto::client::AppToFileManager listing(proto::client::FileTaskTarget target,
                                                 const std::string& path) {
    proto::client::AppToFileManager command;
    command.set_target(target);
    command.mutable_file_list_request()->set_path(path);
    return command;
  }

  static proto::client::AppToFileManager transferOf(proto::client::FileTaskTarget from,
                                                    const std::string& source,
                                                    const std::string& target,
                                                    const std::string& name,
                                                    bool is_directory,
                                                    int64_t size) {
    proto::client::AppToFileManager command;
    command.set_target(from);
    proto::client::TransferTaskRequest* request = command.mutable_transfer_request();
    request->set_source(source);
    request->set_target(target);
    request->set_name(name);
    request->set_is_directory(is_directory);
    request->set_size(size);
    return command;
  }

  static proto::client::AppToFileManager transferAction(
      proto::client::TransferTaskError::Type type,
      proto::client::TransferTaskError::Action action) {
    proto::client::AppToFileManager command;
    command.mutable_transfer_control()->mutable_error_action()->set_type(type);
    command.mutable_transfer_control()->mutable_error_action()->set_action(action);
    return command;
  }

  static proto::client::AppToFileManager transferCancel() {
    proto::client::AppToFileManager command;
    command.mutable_transfer_control()->set_cancel(false);  // Its presence cancels.
    return command;
  }

  static constexpr auto kLocal = proto::client::FILE_TASK_TARGET_LOCAL;
  static constexpr auto kRemote = proto::client::FILE_TASK_TARGET_REMOTE;

  test_support::StderrRecorder log_;
  SessionTestBed bed_;
  std::unique_ptr<ClientFileManager> session_;
  proto::client::FileManagerMessage last_row_;
  test_support::TempDir local_;
};

TEST_F(ClientFileManagerTest, RemoteRequestsGoOneAtATime) {
  FileHost host;
  std::filesystem::create_directories(host.file("A/sub"));
  test_support::writeFile(host.file("B"), "");
  std::filesystem::create_directories(host.file("C"));
  test_support::writeFile(host.file("C/c"), "");
  host.setScript({{"delays", {{"file_list_request", 200}}}});
  startSession(host);

  bed_.run([&] {
    session_->processIpcMsg(listing(kRemote, "/A"));
    session_->processIpcMsg(listing(kRemote, "/C"));
  });
  EXPECT_EQ(nextRow(), "2 - 1 1 | sub/");
  EXPECT_EQ(nextRow(), "2 - 1 1 | c");

  std::vector<std::string> order;
  for (const auto& event : host.events())
    order.push_back((event.is_request ? "request " : "reply ") + event.kind);
  EXPECT_EQ(order,
            (std::vector<std::string>{"request file_list_request", "reply file_list_request",
                                      "request file_list_request", "reply file_list_request"}));
}

TEST_F(ClientFileManagerTest, SimpleCommandsBothSides) {
  FileHost host;
  std::filesystem::create_directories(host.file("D"));
  test_support::writeFile(host.file("D/old"), "x");
  startSession(host);

  proto::client::AppToFileManager drives;
  drives.set_target(kRemote);
  drives.mutable_drive_list_request();
  command(drives);
  EXPECT_EQ(nextRow(), "1 - 1 1 | 8:/");
  drives.set_target(kLocal);
  command(drives);
  EXPECT_EQ(nextRow().substr(0, 13), "1 - 0 1 | 8:/");

  proto::client::AppToFileManager create;
  create.set_target(kRemote);
  create.mutable_create_directory_request()->set_path("/D/new");
  command(create);
  EXPECT_EQ(nextRow(), "3 - 1 1");
  command(create);
  EXPECT_EQ(nextRow(), "3 - 1 6");
  EXPECT_TRUE(std::filesystem::is_directory(host.file("D/new")));

  proto::client::AppToFileManager rename;
  rename.set_target(kRemote);
  rename.mutable_rename_request()->set_path("/D/");
  rename.mutable_rename_request()->set_old_name("old");
  rename.mutable_rename_request()->set_new_name("renamed");
  command(rename);
  EXPECT_EQ(nextRow(), "4 - 1 1");
  EXPECT_EQ(test_support::readFile(host.file("D/renamed")), "x");

  // Without the final separator the folder's own name and the entry's run together.
  test_support::writeFile(host.file("D1"), "y");
  rename.mutable_rename_request()->set_path("/D");
  rename.mutable_rename_request()->set_old_name("1");
  rename.mutable_rename_request()->set_new_name("2");
  command(rename);
  EXPECT_EQ(nextRow(), "4 - 1 1");
  EXPECT_EQ(test_support::readFile(host.file("D2")), "y");

  command(listing(kRemote, "/missing"));
  EXPECT_EQ(nextRow(), "2 - 1 5 |");
  // An empty listing still travels as data of length 0.
  EXPECT_TRUE(last_row_.has_data());
  command(listing(kLocal, local_.path()));
  EXPECT_EQ(nextRow(), "2 - 0 1 |");
  test_support::writeFile(local_.file("here"), "");
  command(listing(kLocal, local_.path()));
  EXPECT_EQ(nextRow(), "2 - 0 1 | here");

  proto::client::AppToFileManager empty;
  command(empty);
  EXPECT_TRUE(log_.waitFor("Unhandled IPC message from the App"));
  expectNoRowBeforeMarker(1);
}

TEST_F(ClientFileManagerTest, FolderTransferBothWaysAndRemoval) {
  FileHost host;
  std::filesystem::create_directories(host.file("F/G"));
  test_support::writeFile(host.file("F/a"), "aaa");
  test_support::writeFile(host.file("F/G/b"), patternOf(600000));
  startSession(host);

  command(transferOf(kRemote, "/", local_.path(), "F", true, 0));
  std::vector<std::string> rows = rowsUntil("6 2 - -");
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], "6 1 - - | F / " + local_.path() + " 1");
  EXPECT_EQ(rows[1], "7 - - - | F / " + local_.path() + " 600002");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "6 3 - - | 524288 87"), 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "6 3 - - | 600000 100"), 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "6 3 - - | 3 100"), 1);
  EXPECT_EQ(rows.back(), "6 2 - -");
  EXPECT_EQ(test_support::readFile(local_.file("F/a")), "aaa");
  EXPECT_EQ(test_support::readFile(local_.file("F/G/b")), patternOf(600000));

  command(transferOf(kLocal, local_.path() + "/F", "/", "G", true, 0));
  rows = rowsUntil("6 2 - -");
  EXPECT_EQ(rows.back(), "6 2 - -");
  EXPECT_EQ(test_support::readFile(host.file("G/b")), patternOf(600000));

  proto::client::AppToFileManager remove;
  remove.set_target(kRemote);
  remove.mutable_remove_request()->set_name("F");
  remove.mutable_remove_request()->set_path("");
  remove.mutable_remove_request()->set_is_directory(true);
  command(remove);
  rows = rowsUntil("5 2 1 -");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "5 1 - -");
  EXPECT_EQ(rows[1].substr(0, 8), "5 3 1 - ");
  EXPECT_EQ(rows[4], "5 3 1 - | F  75");
  EXPECT_FALSE(std::filesystem::exists(host.file("F")));
}

TEST_F(ClientFileManagerTest, RemovalControlsAndALateReply) {
  FileHost host;
  std::filesystem::create_directories(host.file("F"));
  test_support::writeFile(host.file("F/a"), "");
  test_support::writeFile(host.file("F/b"), "");
  host.setScript({{"errors", {{{"kind", "remove_request"}, {"path", "//F/a"}, {"error", 9}}}}});
  startSession(host);

  proto::client::AppToFileManager remove;
  remove.set_target(kRemote);
  remove.mutable_remove_request()->set_name("F");
  remove.mutable_remove_request()->set_path("/");
  remove.mutable_remove_request()->set_is_directory(true);
  command(remove);
  std::vector<std::string> rows = rowsUntil("5 4 1 9 | //F/a 7");
  ASSERT_EQ(rows.back(), "5 4 1 9 | //F/a 7");
  proto::client::AppToFileManager skip;
  skip.mutable_remove_control()->set_action(proto::client::RemoveTaskError::ACTION_SKIP);
  command(skip);
  // F itself cannot go while a stays.
  rows = rowsUntil("5 4 1 9 | //F 7");
  ASSERT_EQ(rows.back(), "5 4 1 9 | //F 7");
  command(skip);
  EXPECT_EQ(nextRow(), "5 2 1 -");
  EXPECT_TRUE(std::filesystem::exists(host.file("F/a")));
  EXPECT_FALSE(std::filesystem::exists(host.file("F/b")));

  // Cancelled while its listing is with the host: finished at once; the late reply completes
  // the head of the queue and lets the next request go.
  host.setScript({{"delays", {{"file_list_request", 300}}}});
  command(remove);
  EXPECT_EQ(nextRow(), "5 1 - -");
  proto::client::AppToFileManager cancel;
  cancel.mutable_remove_control()->set_cancel(true);
  command(cancel);
  EXPECT_EQ(nextRow(), "5 2 1 -");
  host.setScript({});
  command(listing(kRemote, "/F"));
  EXPECT_EQ(nextRow(), "2 - 1 1 | a");
  EXPECT_TRUE(std::filesystem::exists(host.file("F/a")));
}

TEST_F(ClientFileManagerTest, HostSessionErrors) {
  FileHost host;
  host.setScript({{"extra_reply", {{"after", "create_directory_request"}, {"error", 1}}},
                  {"garbage_after", "rename_request"}});
  startSession(host);

  proto::client::AppToFileManager create;
  create.set_target(kRemote);
  create.mutable_create_directory_request()->set_path("/x");
  command(create);
  EXPECT_EQ(nextRow(), "3 - 1 1");
  // A reply for no request: only the status and the error 0 are on the wire.
  EXPECT_EQ(nextRow(), "0 4 - 0");
  EXPECT_EQ(last_row_.SerializeAsString(), std::string("\x10\x04\x20\x00", 4));

  proto::client::AppToFileManager rename;
  rename.set_target(kRemote);
  rename.mutable_rename_request()->set_path("/");
  rename.mutable_rename_request()->set_old_name("x");
  rename.mutable_rename_request()->set_new_name("y");
  command(rename);
  EXPECT_EQ(nextRow(), "4 - 1 1");
  EXPECT_TRUE(log_.waitFor("Invalid message from host"));

  // No user on the host: a session error, and the queue stays blocked at its head.
  host.setScript({{"errors", {{{"kind", "file_list_request"}, {"error", 2}}}}});
  command(listing(kRemote, "/"));
  EXPECT_EQ(nextRow(), "0 4 - 2");
  const size_t sent = host.requests().size();
  command(listing(kRemote, "/y"));
  command(listing(kLocal, local_.path()));
  EXPECT_EQ(nextRow(), "2 - 0 1 |");
  EXPECT_FALSE(host.waitForRequests(sent + 1, 300ms));
}

TEST_F(ClientFileManagerTest, CommandsBeforeTheSessionStartedAreRefused) {
  makeSession();
  proto::client::AppToFileManager drives;
  drives.mutable_drive_list_request();
  command(drives);
  EXPECT_EQ(nextRow(), "0 4 - 0");
  command(transferOf(kLocal, local_.path(), "/", "x", false, 0));
  EXPECT_EQ(nextRow(), "0 4 - 0");
  EXPECT_EQ(log_.count("File manager command before the session started"), 2u);

  // No transfer started: its control finds none.
  command(transferCancel());
  EXPECT_TRUE(log_.waitFor("Transfer control received but file transfer is not active"));
  proto::client::AppToFileManager remove_cancel;
  remove_cancel.mutable_remove_control()->set_cancel(true);
  command(remove_cancel);
  EXPECT_TRUE(log_.waitFor("Remove control received but file remover is not active"));
  expectNoRowBeforeMarker(2);
}

TEST_F(ClientFileManagerTest, HostileListingNeverLeavesTheChosenFolder) {
  FileHost host;
  host.setScript(
      {{"listings",
        {{"//F", {{{"name", "ok"}, {"size", 1}}, {{"name", "../evil"}, {"size", 1}}}}}}});
  startSession(host);
  command(transferOf(kRemote, "/", local_.path() + "/in", "F", true, 0));
  EXPECT_EQ(nextRow(), "6 1 - - | F / " + local_.path() + "/in 1");
  EXPECT_EQ(nextRow(), "8 4 - 4 | //F 0 0");
  command(transferAction(proto::client::TransferTaskError::QUEUE,
                         proto::client::TransferTaskError::ACTION_ABORT));
  EXPECT_EQ(nextRow(), "6 2 - -");
  EXPECT_TRUE(std::filesystem::is_empty(local_.path()));
}

// After a skip, the skipped file's CANCEL answer comes late; it must not reach the next file.
TEST_F(ClientFileManagerTest, LateCancelAnswerAfterASkip) {
  FileHost host;
  std::filesystem::create_directories(host.file("F"));
  test_support::writeFile(host.file("F/a"), patternOf(3 * 1024 * 1024));
  test_support::writeFile(host.file("F/b"), patternOf(1024 * 1024));
  host.setScript(
      {{"delays", {{"cancel", 300}}},
       {"listings",
        {{"//F",
          {{{"name", "a"}, {"size", 3 * 1024 * 1024}}, {{"name", "b"}, {"size", 1024 * 1024}}}}}}});
  std::filesystem::create_directories(local_.file("F"));
  test_support::writeFile(local_.file("F/a"), "mine");
  startSession(host);

  command(transferOf(kRemote, "/", local_.path(), "F", true, 0));
  std::vector<std::string> rows = rowsUntil("8 4 - 6 | a 4 31");
  ASSERT_EQ(rows.back(), "8 4 - 6 | a 4 31");
  command(transferAction(proto::client::TransferTaskError::ALREADY_EXISTS,
                         proto::client::TransferTaskError::ACTION_SKIP));
  rows = rowsUntil("6 2 - -");
  EXPECT_EQ(rows.front(), "8 - - - | b //F " + local_.path() + "/F");
  EXPECT_EQ(rows[rows.size() - 2], "6 3 - - | 1048576 100");
  EXPECT_EQ(test_support::readFile(local_.file("F/b")), patternOf(1024 * 1024));
  EXPECT_EQ(test_support::readFile(local_.file("F/a")), "mine");
}

TEST_F(ClientFileManagerTest, CancelledUploadLeavesNothingOnTheHost) {
  FileHost host;
  test_support::writeFile(local_.file("big"), patternOf(3 * 1024 * 1024));
  // Slow packets, so that the cancel surely comes before the file is complete.
  host.setScript({{"delays", {{"packet", 100}}}});
  startSession(host);
  command(transferOf(kLocal, local_.path(), "/", "big", false, 3 * 1024 * 1024));
  EXPECT_EQ(nextRow(), "6 1 - - | big " + local_.path() + " / 0");
  EXPECT_EQ(nextRow(), "8 - - - | big " + local_.path() + " /");
  EXPECT_EQ(nextRow(), "6 3 - - | 524288 16");
  command(transferCancel());
  const std::vector<std::string> rows = rowsUntil("6 2 - -");
  EXPECT_EQ(rows.back(), "6 2 - -");
  EXPECT_LE(rows.size(), 3u);  // The packet in flight, then the cancelled one.
  EXPECT_FALSE(std::filesystem::exists(host.file("big")));
  EXPECT_TRUE(std::filesystem::exists(local_.file("big")));
}

TEST_F(ClientFileManagerTest, CancelWhileWaitingForAnActionEndsAfterFiveSeconds) {
  FileHost host;
  test_support::writeFile(host.file("f"), "remote");
  test_support::writeFile(local_.file("f"), "original");
  startSession(host);
  command(transferOf(kRemote, "/", local_.path(), "f", false, 6));
  EXPECT_EQ(rowsUntil("8 4 - 6 | f 4 31").back(), "8 4 - 6 | f 4 31");
  command(transferAction(proto::client::TransferTaskError::ALREADY_EXISTS,
                         proto::client::TransferTaskError::ACTION_ASK));
  const auto cancelled = std::chrono::steady_clock::now();
  command(transferCancel());
  EXPECT_EQ(nextRow(), "6 2 - -");
  const auto waited = std::chrono::steady_clock::now() - cancelled;
  EXPECT_GE(waited, 5s);
  EXPECT_LT(waited, 5500ms);
  EXPECT_EQ(test_support::readFile(local_.file("f")), "original");
}

TEST_F(ClientFileManagerTest, StatisticsWhileRunningAndAfterStop) {
  FileHost host;
  startSession(host);
  command(listing(kRemote, "/"));
  EXPECT_EQ(nextRow(), "2 - 1 1 |");
  proto::client::SessionStatisticsResponse first;
  bed_.run([this, &first] { first = session_->sessionStatistics(); });
  EXPECT_GT(first.rx_bytes(), 0u);
  EXPECT_GT(first.tx_bytes(), 0u);
  // The running totals grow with the next exchange.
  command(listing(kRemote, "/"));
  EXPECT_EQ(nextRow(), "2 - 1 1 |");
  bed_.run([this, &first] {
    const proto::client::SessionStatisticsResponse running = session_->sessionStatistics();
    EXPECT_GT(running.rx_bytes(), first.rx_bytes());
    EXPECT_GT(running.tx_bytes(), first.tx_bytes());
    session_->stop();
    const proto::client::SessionStatisticsResponse statistics = session_->sessionStatistics();
    EXPECT_GE(statistics.rx_bytes(), running.rx_bytes());
    EXPECT_GE(statistics.tx_bytes(), running.tx_bytes());
    EXPECT_EQ(statistics.duration(), 0u);
  });
}

}  // namespace
}  // namespace client
