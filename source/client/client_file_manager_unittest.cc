/*
 * Runs a real session on a test loop against a scripted host on this machine and a temporary local
 * folder. Commands are posted to the loop; the events that come back are read one by one and
 * turned into short strings, which the tests compare with expected rows. Files on disk, the host's
 * log of requests and the warnings on stderr confirm what the rows claim. The handshake's status
 * messages must be read before the first row. A numbered marker sent behind the events proves that
 * nothing more was sent.
 */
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
using test_support::entriesIn;
using test_support::FileHost;

// The period of 251 shares no factor with a power of two, so a packet that is lost, repeated or
// shifted shows up in the comparison. The byte at offset 524288, for one, is 200 and not 0 again.
std::string patternOf(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(i % 251);
  return data;
}

// One event of the session as the application reads it: "type status target error | data".
std::string rowText(const proto::client::FileManagerMessage& row) {
  std::string text = std::to_string(row.type());
  // An absent field prints as "-" and a present zero as "0". The difference matters: "0 4 - 0" has
  // no target but does carry the error 0.
  text += row.has_status() ? " " + std::to_string(row.status()) : " -";
  text += row.has_target() ? " " + std::to_string(row.target()) : " -";
  text += row.has_error() ? " " + std::to_string(row.error()) : " -";
  // Without data the text ends here; with empty data it still gets the bar. So "3 - 1 1" carries
  // no data, while "2 - 0 1 |" is a listing of an empty folder.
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
      // A directory is listed in whatever order the file system gives, so the names are sorted to
      // make the text comparable.
      std::sort(names.begin(), names.end());
      for (const auto& name : names)
        text += " " + name;
      break;
    }
    case proto::client::FILE_TASK_TYPE_REMOVE:
      // A removal's data is one of two messages and only the status tells which. Progress reads "5
      // 3 1 - | F  75", where the two spaces enclose an empty path; an error reads "5 4 1 9 |
      // //F/a 7".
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
      // The start names what is copied and whether it is a folder; the other rows with data hold
      // the bytes and the percentage, as in "6 3 - - | 524288 87".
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
      // This type serves two events. Without a status it announces the next file; with one it is
      // an error, so "8 4 - 6 | a 4 31" means file a, error type 4 and the allowed actions 31.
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
      // Data of an unexpected type is shown by its size, so that the row still differs from the
      // expected one and the failure can be read.
      text += " " + std::to_string(data.size()) + " bytes";
  }
  return text;
}

// A row in short: "started", "folder", "file b", "progress", "error b 4" (the entry's name and
// the error's type), "finished"; a removal's rows start with "remove" and name the entry's path
// and the allowed actions in an error.
std::string brief(const proto::client::FileManagerMessage& row) {
  const std::string& data = row.data();
  switch (row.type()) {
    case proto::client::FILE_TASK_TYPE_TRANSFER:
      switch (row.status()) {
        case proto::client::FILE_TASK_STATUS_STARTED:
          return "started";
        case proto::client::FILE_TASK_STATUS_IN_PROGRESS:
          return "progress";
        case proto::client::FILE_TASK_STATUS_FINISHED:
          return "finished";
        default:
          // An unexpected status falls back to the full text, which matches no short form and so
          // fails the comparison with all its details.
          return rowText(row);
      }
    case proto::client::FILE_TASK_TYPE_FOLDER_TRANSFER:
      return "folder";
    case proto::client::FILE_TASK_TYPE_FILE_TRANSFER:
      // As in rowText, the presence of the status separates an error from the announcement of a
      // file.
      if (row.has_status()) {
        proto::client::TransferTaskError error;
        error.ParseFromString(data);
        return "error " + error.name() + " " + std::to_string(error.type());
      } else {
        proto::client::FileTransferTask file;
        file.ParseFromString(data);
        return "file " + file.name();
      }
    case proto::client::FILE_TASK_TYPE_REMOVE:
      switch (row.status()) {
        case proto::client::FILE_TASK_STATUS_STARTED:
          return "remove started";
        case proto::client::FILE_TASK_STATUS_IN_PROGRESS: {
          proto::client::RemoveTaskProgress progress;
          progress.ParseFromString(data);
          return "remove progress " + progress.name();
        }
        case proto::client::FILE_TASK_STATUS_ERROR: {
          proto::client::RemoveTaskError error;
          error.ParseFromString(data);
          return "remove error " + error.path() + " " + std::to_string(error.actions());
        }
        case proto::client::FILE_TASK_STATUS_FINISHED:
          return "remove finished";
        default:
          return rowText(row);
      }
    default:
      return rowText(row);
  }
}

// The host's requests in short: "list //F", "download //F/b", "next" and "cancel" (packet
// requests), "upload //F/b", "packet <flags> <size>", "remove //F/a".
std::vector<std::string> hostLog(const std::vector<FileHost::Request>& requests, size_t from) {
  std::vector<std::string> log;
  // |from| is the number of requests before the step under test, so a host shared by several cases
  // shows only the new ones. The log is empty when nothing was added.
  for (size_t i = from; i < requests.size(); ++i) {
    // The packet request's flags are a bit set: CANCEL is tested as a bit, and a request without
    // it asks for the next packet. Kinds with no short form keep their own name, so an unexpected
    // request breaks the comparison instead of vanishing.
    const FileHost::Request& request = requests[i];
    if (request.kind == "file_list_request")
      log.push_back("list " + request.path);
    else if (request.kind == "download_request")
      log.push_back("download " + request.path);
    else if (request.kind == "upload_request")
      log.push_back("upload " + request.path);
    else if (request.kind == "remove_request")
      log.push_back("remove " + request.path);
    else if (request.kind == "packet_request")
      log.push_back(request.flags & proto::FilePacketRequest::CANCEL ? "cancel" : "next");
    else if (request.kind == "packet")
      log.push_back("packet " + std::to_string(request.flags) + " " + std::to_string(request.size));
    else
      log.push_back(request.kind + " " + request.path);
  }
  return log;
}

// The fixture keeps the session on the bed's loop: it is created, called and destroyed there,
// while the test's own thread waits and reads events. The helpers pass locals by reference into
// run, which relies on run returning after the call is done.
class ClientFileManagerTest : public testing::Test {
 protected:
  ~ClientFileManagerTest() override {
    // The session has to go on its loop. Left to the member's destructor it would be destroyed on
    // the test's thread.
    bed_.run([this] { session_.reset(); });
  }

  // Creates the session without starting it, which is the state that the test of refused commands
  // needs.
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
    // The handshake brings three status updates. They are read here so that the first message a
    // test reads is an answer to its own command. A failed ASSERT leaves this helper only; the
    // test goes on.
    for (int i = 0; i < 3; ++i) {
      auto status = bed_.readIpc();
      ASSERT_TRUE(status);
      ASSERT_TRUE(status->has_status_update()) << status->DebugString();
    }
    // Reading the last status does not prove the state on the loop, so it is polled there before
    // any command is sent.
    ASSERT_TRUE(bed_.waitOnLoop([this] { return session_->state() == Client::kStarted; }));
  }

  void command(const proto::client::AppToFileManager& command) {
    bed_.run([&] { session_->processIpcMsg(command); });
  }

  // The next file manager event, as text; "" when none came.
  std::string nextRow(std::chrono::milliseconds timeout = 30s) {
    // The timeout holds for a single read, so each skipped status update starts it anew.
    for (;;) {
      auto message = bed_.readIpc(timeout);
      if (!message)
        return "";
      if (message->has_status_update())
        continue;
      if (!message->has_file_manager()) {
        // Anything but a status or a file manager event is a failure, reported here with its
        // content; the "" then ends the loops of the callers as a timeout does.
        ADD_FAILURE() << message->DebugString();
        return "";
      }
      // Kept for checks that the text cannot express, and for brief. When no event comes it still
      // holds the previous one.
      last_row_ = message->file_manager();
      return rowText(message->file_manager());
    }
  }

  std::vector<std::string> rowsUntil(const std::string& last) {
    std::vector<std::string> rows;
    for (;;) {
      std::string row = nextRow();
      // On a timeout the rows so far are returned without |last|. That is why callers compare the
      // back of the result with the row they waited for.
      if (row.empty())
        return rows;
      rows.push_back(row);
      if (row == last)
        return rows;
    }
  }

  // Whatever the application reads next comes after everything the session sent so far.
  void expectNoRowBeforeMarker(uint64_t marker) {
    // Give each call in a test its own number, so that a marker left from an earlier step cannot
    // pass for this one.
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

  // |from| is the side of the source and the other side receives. |source| and |target| are the
  // folders and |name| is the entry in them. Folder transfers here pass 0 as the size, and the
  // sizes then come from the listings.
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

  // The answer names the type of the error as well as the action, unlike the answer to a removal,
  // which holds an action alone.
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

  static proto::client::AppToFileManager removeAction(
      proto::client::RemoveTaskError::Action action) {
    proto::client::AppToFileManager command;
    command.mutable_remove_control()->set_action(action);
    return command;
  }

  // Removes a folder on the host. The path and the name are joined with a slash, so "/" and "F"
  // become "//F", which is the spelling that the scripts and the logs must use.
  static proto::client::AppToFileManager removalOf(const std::string& path,
                                                   const std::string& name) {
    proto::client::AppToFileManager command;
    command.set_target(kRemote);
    command.mutable_remove_request()->set_name(name);
    command.mutable_remove_request()->set_path(path);
    command.mutable_remove_request()->set_is_directory(true);
    return command;
  }

  // The answers that the application sends once a row reads |on_row|, all in one turn of the
  // session's loop, as a double click may bring them.
  struct Answer {
    // Compared with the short text of brief, not with the full row.
    std::string on_row;
    std::vector<proto::client::AppToFileManager> commands;
  };

  // The rows in short up to |last| (or until none comes), with the answers sent on the way.
  std::vector<std::string> briefRowsUntil(const std::string& last,
                                          const std::vector<Answer>& answers) {
    std::vector<std::string> rows;
    // The answers are used in order and once each. One whose row does not come holds back those
    // behind it, and the rows then differ from the expected ones.
    size_t next_answer = 0;
    for (;;) {
      if (nextRow().empty())
        return rows;
      rows.push_back(brief(last_row_));
      if (next_answer < answers.size() && rows.back() == answers[next_answer].on_row) {
        const Answer& answer = answers[next_answer++];
        // One run call carries all the commands, so no reply from the host can be handled between
        // two of them. The answers go out before the check for |last|.
        bed_.run([&] {
          for (const auto& command : answer.commands)
            session_->processIpcMsg(command);
        });
      }
      if (rows.back() == last)
        return rows;
    }
  }

  static constexpr auto kLocal = proto::client::FILE_TASK_TARGET_LOCAL;
  static constexpr auto kRemote = proto::client::FILE_TASK_TARGET_REMOTE;

  // Declared first, so it is built before the bed and destroyed after it, and covers what the
  // session logs from its start to its end.
  test_support::StderrRecorder log_;
  SessionTestBed bed_;
  std::unique_ptr<ClientFileManager> session_;
  proto::client::FileManagerMessage last_row_;
  test_support::TempDir local_;
};

// Shows the remote queue at work: the second request must not reach the host before the first one
// is answered.
TEST_F(ClientFileManagerTest, RemoteRequestsGoOneAtATime) {
  FileHost host;
  std::filesystem::create_directories(host.file("A/sub"));
  test_support::writeFile(host.file("B"), "");
  std::filesystem::create_directories(host.file("C"));
  test_support::writeFile(host.file("C/c"), "");
  // The 200 ms hold the first reply back long enough for a session without a queue to send its
  // second request, which the order checked below would show.
  host.setScript({{"delays", {{"file_list_request", 200}}}});
  startSession(host);

  // Both commands go in one turn of the loop, so the second is surely given while the first is
  // still open.
  bed_.run([&] {
    session_->processIpcMsg(listing(kRemote, "/A"));
    session_->processIpcMsg(listing(kRemote, "/C"));
  });
  // The row reads: type 2, no status, target 1 (the host), error 1, which stands for success here.
  // A folder's name ends with a slash.
  EXPECT_EQ(nextRow(), "2 - 1 1 | sub/");
  EXPECT_EQ(nextRow(), "2 - 1 1 | c");

  std::vector<std::string> order;
  // The host notes requests and replies in one list. Two requests in a row there would mean that
  // both were out at once.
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
  // The request has no fields of its own; touching it is enough to mark it as present in the
  // command.
  drives.mutable_drive_list_request();
  command(drives);
  EXPECT_EQ(nextRow(), "1 - 1 1 | 8:/");
  drives.set_target(kLocal);
  command(drives);
  // Only the first 13 characters, up to the root's path, are compared, since the drives that
  // follow depend on the machine.
  EXPECT_EQ(nextRow().substr(0, 13), "1 - 0 1 | 8:/");

  proto::client::AppToFileManager create;
  create.set_target(kRemote);
  create.mutable_create_directory_request()->set_path("/D/new");
  command(create);
  EXPECT_EQ(nextRow(), "3 - 1 1");
  // The same folder again: the failure comes back as error 6 in the command's own event, not as a
  // session error, and the next command is served as usual.
  command(create);
  EXPECT_EQ(nextRow(), "3 - 1 6");
  EXPECT_TRUE(std::filesystem::is_directory(host.file("D/new")));

  proto::client::AppToFileManager rename;
  rename.set_target(kRemote);
  // The trailing slash is needed, because the host gets this path and the name joined as they are:
  // "/D/" and "old" give "/D/old".
  rename.mutable_rename_request()->set_path("/D/");
  rename.mutable_rename_request()->set_old_name("old");
  rename.mutable_rename_request()->set_new_name("renamed");
  command(rename);
  EXPECT_EQ(nextRow(), "4 - 1 1");
  EXPECT_EQ(test_support::readFile(host.file("D/renamed")), "x");

  // Without the final separator the folder's own name and the entry's run together.
  test_support::writeFile(host.file("D1"), "y");
  rename.mutable_rename_request()->set_path("/D");
  // "/D" and "1" give "/D1", a file beside the folder D, and it becomes "/D2".
  rename.mutable_rename_request()->set_old_name("1");
  rename.mutable_rename_request()->set_new_name("2");
  command(rename);
  EXPECT_EQ(nextRow(), "4 - 1 1");
  EXPECT_EQ(test_support::readFile(host.file("D2")), "y");

  command(listing(kRemote, "/missing"));
  // A failed listing has the bar too: its data is present but empty, and the error 5 is what tells
  // it from an empty folder.
  EXPECT_EQ(nextRow(), "2 - 1 5 |");
  // An empty listing still travels as data of length 0.
  EXPECT_TRUE(last_row_.has_data());
  command(listing(kLocal, local_.path()));
  EXPECT_EQ(nextRow(), "2 - 0 1 |");
  test_support::writeFile(local_.file("here"), "");
  command(listing(kLocal, local_.path()));
  EXPECT_EQ(nextRow(), "2 - 0 1 | here");

  // A command with no request set is logged and dropped. The application gets no event for it,
  // which the marker confirms.
  proto::client::AppToFileManager empty;
  command(empty);
  EXPECT_TRUE(log_.waitFor("Unhandled IPC message from the App"));
  expectNoRowBeforeMarker(1);
}

// Copies a nested folder down, sends its inner folder back up and removes the original, with the
// rows and the files checked at each stage.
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
  // The percentage belongs to the file and not to the folder: b comes as 524288 bytes and then the
  // rest, and 524288 * 100 / 600000 is 87 when cut to a whole number. The rows are counted instead
  // of indexed because a and G may be listed in either order.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "6 3 - - | 524288 87"), 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "6 3 - - | 600000 100"), 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "6 3 - - | 3 100"), 1);
  EXPECT_EQ(rows.back(), "6 2 - -");
  EXPECT_EQ(test_support::readFile(local_.file("F/a")), "aaa");
  EXPECT_EQ(test_support::readFile(local_.file("F/G/b")), patternOf(600000));

  // The source is the downloaded F and the name is G, so only the inner folder goes up, and it
  // lands as /G in the host's root.
  command(transferOf(kLocal, local_.path() + "/F", "/", "G", true, 0));
  rows = rowsUntil("6 2 - -");
  EXPECT_EQ(rows.back(), "6 2 - -");
  EXPECT_EQ(test_support::readFile(host.file("G/b")), patternOf(600000));

  proto::client::AppToFileManager remove;
  remove.set_target(kRemote);
  remove.mutable_remove_request()->set_name("F");
  // An empty path works as the root: joined with a slash it gives "/F".
  remove.mutable_remove_request()->set_path("");
  remove.mutable_remove_request()->set_is_directory(true);
  command(remove);
  rows = rowsUntil("5 2 1 -");
  // One started row, one progress row for each of a, G, G/b and F, and the finished row make six.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "5 1 - -");
  // Only the start of this row is fixed, since the first entry removed depends on the listing's
  // order.
  EXPECT_EQ(rows[1].substr(0, 8), "5 3 1 - ");
  // The folder comes last because it must be empty before it can go. The percentage counts the
  // entries already done: 3 of 4 is 75.
  EXPECT_EQ(rows[4], "5 3 1 - | F  75");
  EXPECT_FALSE(std::filesystem::exists(host.file("F")));
}

// Follows a removal through two skipped errors, then cancels another one while the host still has
// its request.
TEST_F(ClientFileManagerTest, RemovalControlsAndALateReply) {
  FileHost host;
  std::filesystem::create_directories(host.file("F"));
  test_support::writeFile(host.file("F/a"), "");
  test_support::writeFile(host.file("F/b"), "");
  // The script matches the path as the session spells it, with the double slash that comes from
  // joining "/" and "F".
  host.setScript({{"errors", {{{"kind", "remove_request"}, {"path", "//F/a"}, {"error", 9}}}}});
  startSession(host);

  proto::client::AppToFileManager remove;
  remove.set_target(kRemote);
  remove.mutable_remove_request()->set_name("F");
  remove.mutable_remove_request()->set_path("/");
  remove.mutable_remove_request()->set_is_directory(true);
  command(remove);
  // Rows are read up to the error instead of counted, because b may be removed before or after a.
  std::vector<std::string> rows = rowsUntil("5 4 1 9 | //F/a 7");
  ASSERT_EQ(rows.back(), "5 4 1 9 | //F/a 7");
  proto::client::AppToFileManager skip;
  skip.mutable_remove_control()->set_action(proto::client::RemoveTaskError::ACTION_SKIP);
  command(skip);
  // F itself cannot go while a stays.
  rows = rowsUntil("5 4 1 9 | //F 7");
  ASSERT_EQ(rows.back(), "5 4 1 9 | //F 7");
  command(skip);
  // The skip of the last entry ends the removal, and it finishes as usual in spite of the errors.
  EXPECT_EQ(nextRow(), "5 2 1 -");
  EXPECT_TRUE(std::filesystem::exists(host.file("F/a")));
  EXPECT_FALSE(std::filesystem::exists(host.file("F/b")));

  // Cancelled while its listing is with the host: finished at once; the late reply completes
  // the head of the queue and lets the next request go.
  host.setScript({{"delays", {{"file_list_request", 300}}}});
  // F now holds only a, and the new script has no error for it. Without the cancel this second
  // removal would succeed, so the file still being there at the end is proof that it was stopped.
  command(remove);
  EXPECT_EQ(nextRow(), "5 1 - -");
  proto::client::AppToFileManager cancel;
  cancel.mutable_remove_control()->set_cancel(true);
  command(cancel);
  EXPECT_EQ(nextRow(), "5 2 1 -");
  host.setScript({});
  // This request queues behind the cancelled removal's listing, which the host still holds. Its
  // row can come only if the late reply was taken off the queue without being shown as an event.
  command(listing(kRemote, "/F"));
  EXPECT_EQ(nextRow(), "2 - 1 1 | a");
  EXPECT_TRUE(std::filesystem::exists(host.file("F/a")));
}

// Covers three kinds of trouble from the host: a reply nobody asked for, bytes that are no valid
// message, and an error that concerns the session as a whole.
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
  // Field 2 holds 4 and field 4 holds 0; the type is not sent at all and the 0 in the row is its
  // default. The length is given because the bytes contain a zero, at which a plain C string would
  // end.
  EXPECT_EQ(last_row_.SerializeAsString(), std::string("\x10\x04\x20\x00", 4));

  proto::client::AppToFileManager rename;
  rename.set_target(kRemote);
  rename.mutable_rename_request()->set_path("/");
  rename.mutable_rename_request()->set_old_name("x");
  rename.mutable_rename_request()->set_new_name("y");
  command(rename);
  // The rename's own answer arrives as usual. The bytes after it leave only a warning, and the
  // session goes on to serve the next command.
  EXPECT_EQ(nextRow(), "4 - 1 1");
  EXPECT_TRUE(log_.waitFor("Invalid message from host"));

  // No user on the host: a session error, and the queue stays blocked at its head.
  host.setScript({{"errors", {{{"kind", "file_list_request"}, {"error", 2}}}}});
  command(listing(kRemote, "/"));
  EXPECT_EQ(nextRow(), "0 4 - 2");
  // Counted once the error has been read, so the failed listing's request is already included.
  const size_t sent = host.requests().size();
  command(listing(kRemote, "/y"));
  command(listing(kLocal, local_.path()));
  // The local listing overtakes the remote one given before it: the local side does not pass
  // through the blocked queue.
  EXPECT_EQ(nextRow(), "2 - 0 1 |");
  // The 300 ms give a wrongly sent request time to arrive. It has to stay in the queue, since the
  // failed listing never left the head.
  EXPECT_FALSE(host.waitForRequests(sent + 1, 300ms));
}

// Uses a session that was created but not started. A refused command is answered by an event,
// while a control with nothing to control leaves only a warning.
TEST_F(ClientFileManagerTest, CommandsBeforeTheSessionStartedAreRefused) {
  makeSession();
  proto::client::AppToFileManager drives;
  drives.mutable_drive_list_request();
  command(drives);
  EXPECT_EQ(nextRow(), "0 4 - 0");
  command(transferOf(kLocal, local_.path(), "/", "x", false, 0));
  // The transfer is refused as a whole: one session error comes and no started or finished row.
  EXPECT_EQ(nextRow(), "0 4 - 0");
  // One warning for each of the two refused commands; the controls below log other texts.
  EXPECT_EQ(log_.count("File manager command before the session started"), 2u);

  // No transfer started: its control finds none.
  command(transferCancel());
  EXPECT_TRUE(log_.waitFor("Transfer control received but file transfer is not active"));
  proto::client::AppToFileManager remove_cancel;
  remove_cancel.mutable_remove_control()->set_cancel(true);
  command(remove_cancel);
  EXPECT_TRUE(log_.waitFor("Remove control received but file remover is not active"));
  // Neither control sends an event, so the marker is the next thing to read.
  expectNoRowBeforeMarker(2);
}

// A name in a host's listing must stay inside the folder being copied. One that does not makes the
// whole listing fail before any file is written.
TEST_F(ClientFileManagerTest, HostileListingNeverLeavesTheChosenFolder) {
  FileHost host;
  // The entry "ok" is valid by itself. It is there to show that the listing is not copied in part.
  host.setScript(
      {{"listings",
        {{"//F", {{{"name", "ok"}, {"size", 1}}, {{"name", "../evil"}, {"size", 1}}}}}}});
  startSession(host);
  command(transferOf(kRemote, "/", local_.path() + "/in", "F", true, 0));
  EXPECT_EQ(nextRow(), "6 1 - - | F / " + local_.path() + "/in 1");
  // The error is about the folder //F, with type 0, the queue error, and no allowed actions. The
  // abort below is accepted all the same.
  EXPECT_EQ(nextRow(), "8 4 - 4 | //F 0 0");
  command(transferAction(proto::client::TransferTaskError::QUEUE,
                         proto::client::TransferTaskError::ACTION_ABORT));
  EXPECT_EQ(nextRow(), "6 2 - -");
  // Not even the target folder "in" was made, so the failure comes before anything on this side is
  // touched.
  EXPECT_TRUE(std::filesystem::is_empty(local_.path()));
}

// After a skip, the skipped file's CANCEL answer comes late; it must not reach the next file.
TEST_F(ClientFileManagerTest, LateCancelAnswerAfterASkip) {
  FileHost host;
  std::filesystem::create_directories(host.file("F"));
  test_support::writeFile(host.file("F/a"), patternOf(3 * 1024 * 1024));
  test_support::writeFile(host.file("F/b"), patternOf(1024 * 1024));
  // The cancel's answer is held for 300 ms, long enough to arrive after the request for b. The
  // listing is scripted so that a surely comes before b.
  host.setScript(
      {{"delays", {{"cancel", 300}}},
       {"listings",
        {{"//F",
          {{{"name", "a"}, {"size", 3 * 1024 * 1024}}, {{"name", "b"}, {"size", 1024 * 1024}}}}}}});
  std::filesystem::create_directories(local_.file("F"));
  // The existing file makes the download of a stop with error type 4, which opens the way to the
  // skip.
  test_support::writeFile(local_.file("F/a"), "mine");
  startSession(host);

  command(transferOf(kRemote, "/", local_.path(), "F", true, 0));
  std::vector<std::string> rows = rowsUntil("8 4 - 6 | a 4 31");
  ASSERT_EQ(rows.back(), "8 4 - 6 | a 4 31");
  command(transferAction(proto::client::TransferTaskError::ALREADY_EXISTS,
                         proto::client::TransferTaskError::ACTION_SKIP));
  rows = rowsUntil("6 2 - -");
  // The row for b follows the skip directly; the late answer for a brings no row of its own.
  EXPECT_EQ(rows.front(), "8 - - - | b //F " + local_.path() + "/F");
  // The last progress shows the exact size of b, so no bytes meant for a were counted in it.
  EXPECT_EQ(rows[rows.size() - 2], "6 3 - - | 1048576 100");
  EXPECT_EQ(test_support::readFile(local_.file("F/b")), patternOf(1024 * 1024));
  EXPECT_EQ(test_support::readFile(local_.file("F/a")), "mine");
}

// The session must undo on the host what it has already uploaded when the user cancels, and must
// leave the source alone.
TEST_F(ClientFileManagerTest, CancelledUploadLeavesNothingOnTheHost) {
  FileHost host;
  test_support::writeFile(local_.file("big"), patternOf(3 * 1024 * 1024));
  // Slow packets, so that the cancel surely comes before the file is complete.
  host.setScript({{"delays", {{"packet", 100}}}});
  startSession(host);
  command(transferOf(kLocal, local_.path(), "/", "big", false, 3 * 1024 * 1024));
  EXPECT_EQ(nextRow(), "6 1 - - | big " + local_.path() + " / 0");
  EXPECT_EQ(nextRow(), "8 - - - | big " + local_.path() + " /");
  // 524288 of 3145728 bytes are 16.67 percent, cut to 16.
  EXPECT_EQ(nextRow(), "6 3 - - | 524288 16");
  command(transferCancel());
  const std::vector<std::string> rows = rowsUntil("6 2 - -");
  EXPECT_EQ(rows.back(), "6 2 - -");
  EXPECT_LE(rows.size(), 3u);  // The packet in flight, then the cancelled one.
  // Part of the file had reached the host by then, so its absence shows that the partial copy was
  // deleted.
  EXPECT_FALSE(std::filesystem::exists(host.file("big")));
  EXPECT_TRUE(std::filesystem::exists(local_.file("big")));
}

// While an error waits for its answer no request is in flight whose reply could end the transfer,
// so a cancel takes effect through the stop's timer.
TEST_F(ClientFileManagerTest, CancelWhileWaitingForAnActionEndsAfterFiveSeconds) {
  FileHost host;
  test_support::writeFile(host.file("f"), "remote");
  test_support::writeFile(local_.file("f"), "original");
  startSession(host);
  command(transferOf(kRemote, "/", local_.path(), "f", false, 6));
  EXPECT_EQ(rowsUntil("8 4 - 6 | f 4 31").back(), "8 4 - 6 | f 4 31");
  // ASK settles nothing: the error stays open, no row follows, and the transfer is still waiting
  // when the cancel comes.
  command(transferAction(proto::client::TransferTaskError::ALREADY_EXISTS,
                         proto::client::TransferTaskError::ACTION_ASK));
  // Taken before the cancel is posted, so the measured time cannot be shorter than the timer's.
  const auto cancelled = std::chrono::steady_clock::now();
  command(transferCancel());
  EXPECT_EQ(nextRow(), "6 2 - -");
  const auto waited = std::chrono::steady_clock::now() - cancelled;
  EXPECT_GE(waited, 5s);
  // The extra 500 ms allow for a slow machine, yet still tell the timer apart from a longer one.
  EXPECT_LT(waited, 5500ms);
  EXPECT_EQ(test_support::readFile(local_.file("f")), "original");
}

// Byte totals must be readable both while the session runs and once it has stopped, without
// falling back to zero.
TEST_F(ClientFileManagerTest, StatisticsWhileRunningAndAfterStop) {
  FileHost host;
  startSession(host);
  command(listing(kRemote, "/"));
  EXPECT_EQ(nextRow(), "2 - 1 1 |");
  proto::client::SessionStatisticsResponse first;
  // Read on the loop, where the session lives; the values are copied out into |first| for the
  // checks.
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
    // Not less instead of greater: stopping need not move any bytes, but the totals must survive
    // it.
    EXPECT_GE(statistics.rx_bytes(), running.rx_bytes());
    EXPECT_GE(statistics.tx_bytes(), running.tx_bytes());
    EXPECT_EQ(statistics.duration(), 0u);
  });
}

// Answers that come while no error waits for one (a double click, a click during a copy, a
// replace for an error that allows none) change nothing; every file of the folder is copied or
// named in an error row, one finished row comes, and the host sees one file after the other.
TEST_F(ClientFileManagerTest, TransferTakesActionsOnlyWhileOneIsAwaited) {
  using E = proto::client::TransferTaskError;
  // Deliberately not sorted. The expected rows follow this order, which shows that files are
  // copied in the order of the host's listing.
  const std::vector<std::string> names = {"b", "c", "a", "d"};
  FileHost host;
  std::filesystem::create_directories(host.file("F"));
  nlohmann::json listing = nlohmann::json::array();
  for (const std::string& name : names) {
    test_support::writeFile(host.file("F/" + name), "content of " + name);
    // "content of " has 11 characters and the name one, which makes 12. So each file fits in one
    // packet and gives one progress row.
    listing.push_back({{"name", name}, {"size", 12}});
  }
  startSession(host);

  struct Case {
    const char* name;
    std::vector<std::string> existing;  // Local files of F before the transfer.
    nlohmann::json script;              // The host's, besides the listing.
    // Several commands in one answer test what happens after the first. In the third case the host
    // fails c with an error that allows no replacing: three answers are ignored, the error stays
    // open, and the fourth, a skip, moves on to a.
    std::vector<Answer> answers;
    std::vector<std::string> rows;
    // Exact order counts here: one file's requests must end before the next download starts. A
    // file that already exists costs a download and a cancel; one that fails to open on the host
    // costs the download alone.
    std::vector<std::string> host_log;
    std::vector<std::string> copied;
    size_t ignored;   // WARNING lines of answers ignored by the transfer.
    size_t inactive;  // Answers that came after the end (besides the one after each case).
  };
  // In "double skip" b and a already exist locally. The first skip closes the error of b and c is
  // requested in the same turn, so the second skip finds no error open and is ignored. Were it
  // taken, c would be missing without an error row. In "skip after an abort" the abort has already
  // ended the transfer, so the skip counts as inactive, not as ignored.
  const std::vector<Case> cases = {
      {"double skip",
       {"b", "a"},
       {},
       {{"error b 4",
         {transferAction(E::ALREADY_EXISTS, E::ACTION_SKIP),
          transferAction(E::ALREADY_EXISTS, E::ACTION_SKIP)}},
        {"error a 4", {transferAction(E::ALREADY_EXISTS, E::ACTION_SKIP)}}},
       {"started", "folder", "file b", "error b 4", "file c", "progress", "file a", "error a 4",
        "file d", "progress", "finished"},
       {"list //F", "download //F/b", "cancel", "download //F/c", "next", "download //F/a",
        "cancel", "download //F/d", "next"},
       {"c", "d"},
       1,
       0},
      {"skip during a copy",
       {},
       {{"delays", {{"download_request", 200}}}},
       {{"file c", {transferAction(E::ALREADY_EXISTS, E::ACTION_SKIP)}}},
       {"started", "folder", "file b", "progress", "file c", "progress", "file a", "progress",
        "file d", "progress", "finished"},
       {"list //F", "download //F/b", "next", "download //F/c", "next", "download //F/a", "next",
        "download //F/d", "next"},
       {"b", "c", "a", "d"},
       1,
       0},
      {"replace all to an error without it",
       {},
       {{"errors", {{{"kind", "download_request"}, {"path", "//F/c"}, {"error", 10}}}}},
       {{"error c 3",
         {transferAction(E::OPEN_FILE, E::ACTION_REPLACE_ALL),
          transferAction(E::ALREADY_EXISTS, E::ACTION_REPLACE_ALL),
          transferAction(E::OPEN_FILE, E::ACTION_REPLACE),
          transferAction(E::OPEN_FILE, E::ACTION_SKIP)}}},
       {"started", "folder", "file b", "progress", "file c", "error c 3", "file a", "progress",
        "file d", "progress", "finished"},
       {"list //F", "download //F/b", "next", "download //F/c", "download //F/a", "next",
        "download //F/d", "next"},
       {"b", "a", "d"},
       3,
       0},
      {"abort answers a queue error at once",
       {},
       {{"errors", {{{"kind", "file_list_request"}, {"error", 5}}}}},
       {{"error //F 0", {transferAction(E::QUEUE, E::ACTION_ABORT)}}},
       {"started", "error //F 0", "finished"},
       {"list //F"},
       {},
       0,
       0},
      {"skip after an abort",
       {"b"},
       {},
       {{"error b 4",
         {transferAction(E::ALREADY_EXISTS, E::ACTION_ABORT),
          transferAction(E::ALREADY_EXISTS, E::ACTION_SKIP)}}},
       {"started", "folder", "file b", "error b 4", "finished"},
       {"list //F", "download //F/b", "cancel"},
       {},
       0,
       1},
  };
  // Raised before each use, so every case has its own marker, starting with 11.
  uint64_t marker = 10;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Files copied by the previous case would otherwise count as existing ones and cause errors
    // that this case does not expect.
    std::filesystem::remove_all(local_.file("F"));
    std::filesystem::create_directories(local_.file("F"));
    for (const std::string& name : test.existing)
      test_support::writeFile(local_.file("F/" + name), "mine");
    nlohmann::json script = test.script;
    // Added to each case's own script to fix the order of the files. Replacing the whole script
    // also drops the previous case's errors and delays.
    script["listings"] = {{"//F", listing}};
    host.setScript(script);
    // The host and the log live through all cases and their counts only grow, so each check works
    // with the difference from here.
    const size_t sent = host.requests().size();
    const size_t ignored = log_.count(" ignored: ");
    const size_t inactive = log_.count("Transfer control received but file transfer is not active");

    command(transferOf(kRemote, "/", local_.path(), "F", true, 0));
    const std::vector<std::string> rows = briefRowsUntil("finished", test.answers);
    EXPECT_EQ(rows, test.rows);

    // An answer after the end finds no transfer.
    command(transferAction(E::ALREADY_EXISTS, E::ACTION_SKIP));
    expectNoRowBeforeMarker(++marker);
    EXPECT_EQ(log_.count("Transfer control received but file transfer is not active"),
              inactive + test.inactive + 1);
    EXPECT_EQ(log_.count(" ignored: "), ignored + test.ignored);

    // The finished row may be read before the host has dealt with the last request, such as the
    // cancel after an abort. Waiting for the replies makes the log complete, and makes the next
    // case's starting count right.
    ASSERT_TRUE(host.waitForReplies(sent + test.host_log.size()));
    EXPECT_EQ(hostLog(host.requests(), sent), test.host_log);

    // Each file is copied or kept as it was, and nothing else is left; unless the transfer was
    // aborted, each file is copied or named in an error row.
    const bool aborted = test.inactive > 0 || test.copied.empty();
    for (const std::string& name : names) {
      const std::string path = local_.file("F/" + name);
      const bool copied =
          std::find(test.copied.begin(), test.copied.end(), name) != test.copied.end();
      const bool kept =
          std::find(test.existing.begin(), test.existing.end(), name) != test.existing.end();
      if (copied) {
        EXPECT_EQ(test_support::readFile(path), "content of " + name) << name;
      } else if (kept) {
        EXPECT_EQ(test_support::readFile(path), "mine") << name;
      } else {
        EXPECT_FALSE(std::filesystem::exists(path)) << name;
      }
      const bool named = std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
        // Matches the start of the row. The space after the name keeps it from matching a longer
        // name that begins the same way.
        return row.rfind("error " + name + " ", 0) == 0;
      });
      if (!aborted) {
        // Exactly one of the two must hold: a file missing from both lists was lost silently, and
        // one in both was reported as failed and still copied.
        EXPECT_NE(copied, named) << name;
      }
    }
    // Also catches temporary files left behind. For "double skip" it is 2 kept and 2 copied, 4 in
    // all. The sum works because no case lists a file as both existing and copied.
    EXPECT_EQ(entriesIn(local_.file("F")), test.existing.size() + test.copied.size());
  }
}

// The same for a removal: a second answer to one error, or an answer while a removal runs, does
// not skip the entry being removed.
TEST_F(ClientFileManagerTest, RemovalTakesActionsOnlyWhileOneIsAwaited) {
  using R = proto::client::RemoveTaskError;
  FileHost host;
  startSession(host);

  struct Case {
    const char* name;
    nlohmann::json script;  // The host's, besides the listing.
    // A removal's answers name no error type, so what counts is whether an error is open when they
    // arrive.
    std::vector<Answer> answers;
    std::vector<std::string> rows;
    std::vector<std::string> host_log;
    std::vector<std::string> left;  // What remains of F on the host.
    size_t ignored;
    size_t inactive;
  };
  // The listing is a, b, c and the entries go from its end: c, b, a and then F. In "double skip"
  // the first skip leaves c and b is already being removed when the second arrives; taken, it
  // would leave b as well. F then fails too, since c is still in it. A failed listing allows one
  // action, shown as 1, where a failed removal shows 7.
  const std::vector<Case> cases = {
      {"double skip",
       {{"errors", {{{"kind", "remove_request"}, {"path", "//F/c"}, {"error", 9}}}}},
       {{"remove error //F/c 7", {removeAction(R::ACTION_SKIP), removeAction(R::ACTION_SKIP)}},
        {"remove error //F 7", {removeAction(R::ACTION_SKIP)}}},
       {"remove started", "remove progress c", "remove error //F/c 7", "remove progress b",
        "remove progress a", "remove progress F", "remove error //F 7", "remove finished"},
       {"list //F", "remove //F/c", "remove //F/b", "remove //F/a", "remove //F"},
       {"F", "F/c"},
       1,
       0},
      {"skip during a removal",
       {{"delays", {{"remove_request", 200}}}},
       {{"remove progress b", {removeAction(R::ACTION_SKIP)}}},
       {"remove started", "remove progress c", "remove progress b", "remove progress a",
        "remove progress F", "remove finished"},
       {"list //F", "remove //F/c", "remove //F/b", "remove //F/a", "remove //F"},
       {},
       1,
       0},
      {"abort answers a listing error at once",
       {{"errors", {{{"kind", "file_list_request"}, {"error", 5}}}}},
       {{"remove error //F 1", {removeAction(R::ACTION_ABORT)}}},
       {"remove started", "remove error //F 1", "remove finished"},
       {"list //F"},
       {"F", "F/a", "F/b", "F/c"},
       0,
       0},
      {"skip after an abort",
       {{"errors", {{{"kind", "remove_request"}, {"path", "//F/c"}, {"error", 9}}}}},
       {{"remove error //F/c 7", {removeAction(R::ACTION_ABORT), removeAction(R::ACTION_SKIP)}}},
       {"remove started", "remove progress c", "remove error //F/c 7", "remove finished"},
       {"list //F", "remove //F/c"},
       {"F", "F/a", "F/b", "F/c"},
       0,
       1},
  };
  uint64_t marker = 10;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Restores whatever the previous case removed. Entries it left are simply written again, so
    // every case starts with the same three files.
    std::filesystem::create_directories(host.file("F"));
    nlohmann::json listing = nlohmann::json::array();
    for (const char* name : {"a", "b", "c"}) {
      test_support::writeFile(host.file(std::string("F/") + name), "");
      listing.push_back({{"name", name}});
    }
    // The scripted order decides the order of removal, which the expected rows and the host's log
    // both depend on.
    nlohmann::json script = test.script;
    script["listings"] = {{"//F", listing}};
    host.setScript(script);
    const size_t sent = host.requests().size();
    const size_t ignored = log_.count(" ignored: ");
    const size_t inactive = log_.count("Remove control received but file remover is not active");

    command(removalOf("/", "F"));
    EXPECT_EQ(briefRowsUntil("remove finished", test.answers), test.rows);

    command(removeAction(R::ACTION_SKIP));
    expectNoRowBeforeMarker(++marker);
    // The skip just sent came after the end and adds one to the warnings that the case itself
    // expects.
    EXPECT_EQ(log_.count("Remove control received but file remover is not active"),
              inactive + test.inactive + 1);
    EXPECT_EQ(log_.count(" ignored: "), ignored + test.ignored);

    // All requests must be answered before the log and the host's folder are compared, or a
    // removal might still be under way.
    ASSERT_TRUE(host.waitForReplies(sent + test.host_log.size()));
    EXPECT_EQ(hostLog(host.requests(), sent), test.host_log);
    std::vector<std::string> left;
    for (const char* name : {"F", "F/a", "F/b", "F/c"}) {
      if (std::filesystem::exists(host.file(name)))
        left.push_back(name);
    }
    // The names are tried in a fixed order, parent first, and |left| in the cases is written in
    // that order.
    EXPECT_EQ(left, test.left);
  }
}

// The stop's timer ends a transfer whose upload request is still with a slow host: the file that
// the host creates when it serves the request is closed and deleted by an empty last packet.
TEST_F(ClientFileManagerTest, StopTimerWhileTheHostHoldsTheUploadClosesItsFile) {
  FileHost host;
  test_support::writeFile(local_.file("f"), patternOf(1000));
  // Longer than the stop's 5 s, so that the timer fires while the request is with the host.
  host.setScript({{"delays", {{"upload_request", 7000}}}});
  startSession(host);
  command(transferOf(kLocal, local_.path(), "/", "f", false, 1000));
  EXPECT_EQ(nextRow(), "6 1 - - | f " + local_.path() + " / 0");
  EXPECT_EQ(nextRow(), "8 - - - | f " + local_.path() + " /");
  // The cancel has to come while the host holds the request. Sent earlier, it might stop the
  // upload before the host was asked at all.
  ASSERT_TRUE(host.waitForRequests(1));
  command(transferCancel());
  // The application is told of the end when the timer fires, about two seconds before the host
  // serves the upload.
  EXPECT_EQ(nextRow(), "6 2 - -");
  // The second reply answers the closing packet, which goes out only after the late answer to the
  // upload. The session therefore has to keep following that request after its transfer has ended.
  ASSERT_TRUE(host.waitForReplies(2));
  // Flag 2 marks the last packet and the size 0 an empty one. None of the 1000 bytes is sent.
  EXPECT_EQ(hostLog(host.requests(), 0), (std::vector<std::string>{"upload //f", "packet 2 0"}));
  EXPECT_FALSE(std::filesystem::exists(host.file("f")));
}

// A new transfer replaces one in the middle of a file: the partial file, or the hidden temporary
// of a replace, goes at once rather than with some later upload.
TEST_F(ClientFileManagerTest, ReplacedTransferLeavesNoPartialFile) {
  constexpr size_t kSize = 3 * 1024 * 1024;
  FileHost host;
  test_support::writeFile(host.file("big"), patternOf(kSize));
  test_support::writeFile(local_.file("small"), "small");
  // Slow packets, so that the new transfer surely comes before the file is complete.
  host.setScript({{"delays", {{"packet_request", 100}}}});
  startSession(host);
  // The first round downloads to a free name and leaves a partial file there; the second replaces
  // an existing file, whose new content is gathered under another name.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    const std::string in = local_.file("in");
    std::filesystem::remove_all(in);
    std::filesystem::create_directories(in);
    // The first round uploaded this file. Left there, it would stop the second round's upload with
    // a question about an existing file.
    std::filesystem::remove(host.file("small"));
    if (replace)
      test_support::writeFile(in + "/big", "original");

    command(transferOf(kRemote, "/", in, "big", false, kSize));
    if (replace) {
      ASSERT_EQ(rowsUntil("8 4 - 6 | big 4 31").back(), "8 4 - 6 | big 4 31");
      command(transferAction(proto::client::TransferTaskError::ALREADY_EXISTS,
                             proto::client::TransferTaskError::ACTION_REPLACE));
    }
    // The first of six packets has been stored, so there is something on disk to clean up when the
    // next command arrives.
    ASSERT_EQ(rowsUntil("6 3 - - | 524288 16").back(), "6 3 - - | 524288 16");
    // The new transfer sends a file to the host, so no later upload here deletes what is left.
    command(transferOf(kLocal, local_.path(), "/", "small", false, 5));
    // The first finished row read here must belong to the new transfer, since small is expected to
    // be complete on the host right after it.
    ASSERT_EQ(rowsUntil("6 2 - -").back(), "6 2 - -");
    EXPECT_EQ(test_support::readFile(host.file("small")), "small");

    std::vector<std::string> left;
    // The iterator returns hidden entries too, so a forgotten temporary file would appear in the
    // list.
    for (const auto& entry : std::filesystem::directory_iterator(in))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, replace ? std::vector<std::string>{"big"} : std::vector<std::string>{});
    if (replace) {
      // The old content is untouched, which shows that a replace does not write into the existing
      // file before the new one is complete.
      EXPECT_EQ(test_support::readFile(in + "/big"), "original");
    }
  }
}

}  // namespace
}  // namespace client
