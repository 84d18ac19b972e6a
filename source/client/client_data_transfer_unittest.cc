#include "client/client_data_transfer.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/client_test_util.h"
#include "common/clipboard.h"
#include "common/clipboard_test_util.h"
#include "common/platform/file_coordinator.h"
#include "common/platform/pasteboard.h"
#include "common/remote_file_manager.h"
#include "proto/data_transfer.h"
#include "proto/file_descriptors.h"
#include "tests/support/clipboard_host.h"
#include "tests/support/stderr_recorder.h"
#include "tests/support/temp_dir.h"

namespace client {
namespace {

using namespace std::chrono_literals;
using common::test::waitUntil;
using test::localHostConfig;
using test::SessionTestBed;
using test_support::ClipboardHost;
using test_support::TempDir;
using FileTransfer = proto::client::ClipboardFileTransfer;

common::platform::Pasteboard& pasteboard() {
  return common::platform::Pasteboard::general();
}

test_support::WebSocketHost::Options recordingEverything() {
  test_support::WebSocketHost::Options options;
  // 1 << 22 is 4194304 bytes. fromClient() passes over messages whose bytes were not recorded, so
  // with too low a limit a wait would find nothing.
  options.recordBytes = 1 << 22;
  return options;
}

// A missing file and a folder both give an empty string, the same as an empty file, so callers
// compare with content that is not empty.
std::string readWhole(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return {};
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A data transfer session against the clipboard host and the application stand-in, with the
// pasteboard's temporary folder in a folder of the test's.
class ClientDataTransferTest : public testing::Test {
 protected:
  ClientDataTransferTest() : host_(recordingEverything()) {}

  void SetUp() override {
    const char* tmpdir = std::getenv("TMPDIR");
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    if (tmpdir)
      saved_tmpdir_ = tmpdir;
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    // Replaces whatever an earlier test left, before the session begins to watch the pasteboard.
    pasteboard().writeStrings({"there before"});
    // The session is made and started on the loop that its task runner belongs to. The clipboard
    // is enabled before the start, since events are dropped while the flag is off.
    bed_.run([this] {
      session_ =
          std::make_unique<ClientDataTransfer>(bed_.taskRunner(), bed_.proxy(), bed_.outgoing());
      session_->enableClipboard(true);
      session_->start(localHostConfig(host_.port(), proto::SESSION_TYPE_DATA_TRANSFER));
    });
    // Connecting raises three status updates. They are read off here because nextNotice() expects
    // file-transfer notices and nothing else.
    for (int i = 0; i < 3; ++i) {
      auto status = bed_.readIpc();
      ASSERT_TRUE(status && status->has_status_update());
    }
    ASSERT_TRUE(bed_.waitOnLoop([this] { return session_->state() == Client::kStarted; }));
  }

  void TearDown() override {
    // The session goes first, on its own loop, before TMPDIR changes back. For the tests that have
    // destroyed it already this does nothing.
    bed_.run([this] { session_.reset(); });
    common::setClipboardResponseTimeoutForTesting(0ms);
    // A variable that was not set before is removed again, not left as an empty string.
    if (saved_tmpdir_)
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  void sendToClient(const proto::data_transfer::HostToClient& message) {
    // A failed ASSERT returns from this helper alone; the calling test goes on and fails at its
    // next wait.
    ASSERT_TRUE(host_.send(message.SerializeAsString()));
  }

  // What the client sent the host after the registration.
  std::vector<proto::data_transfer::ClientToHost> fromClient() {
    std::vector<proto::data_transfer::ClientToHost> messages;
    for (const auto& message : host_.host().messages()) {
      // Index 0 is the registration, which is not a ClientToHost message and would be misread as
      // one.
      if (message.index == 0 || !message.bytes)
        continue;
      proto::data_transfer::ClientToHost parsed;
      EXPECT_TRUE(parsed.ParseFromString(*message.bytes));
      messages.push_back(parsed);
    }
    return messages;
  }

  // Returns the match that comes after |skip| earlier ones, or nullopt when the wait runs out.
  // Each poll searches the recording from its start, so messages that arrived before the call
  // count as well. A test that wants the second answer passes 1, whether or not it has looked at
  // the first.
  std::optional<proto::data_transfer::ClientToHost> waitFromClient(
      const std::function<bool(const proto::data_transfer::ClientToHost&)>& wanted,
      size_t skip = 0) {
    std::optional<proto::data_transfer::ClientToHost> found;
    waitUntil([&] {
      size_t seen = 0;
      for (const auto& message : fromClient()) {
        // The counter moves only on a match, as && stops early. With skip 1 the first match
        // compares 0 with 1 and goes on; the second compares 1 with 1 and is taken.
        if (wanted(message) && seen++ == skip) {
          found = message;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Answers the client's file-list request with |descriptors|; the placeholder that the
  // pasteboard then offers, empty when none appears.
  std::string answerFileList(uint32_t clip_data_id, const proto::FileDescriptorList& descriptors) {
    // The id is that of the host's offer, so that the answer belongs to the request the client
    // made for it.
    proto::data_transfer::HostToClient answer;
    answer.mutable_clipboard_event()->set_clip_data_id(clip_data_id);
    answer.mutable_clipboard_event()->mutable_format_data_res()->set_result(
        proto::FormatDataResponse::RESULT_OK);
    answer.mutable_clipboard_event()->mutable_format_data_res()->set_data(
        descriptors.SerializeAsString());
    sendToClient(answer);
    if (!waitUntil([] { return pasteboard().canReadUrls(); }))
      return {};
    // Only the first URL is returned, which is enough for callers that describe a single file.
    return pasteboard().readUrls().at(0);
  }

  // The next file-transfer notice to the application.
  std::optional<FileTransfer> nextNotice() {
    // Reading takes the message off the queue, so the notices have to be checked in the order in
    // which they were sent.
    auto message = bed_.readIpc();
    if (!message)
      return std::nullopt;
    EXPECT_TRUE(message->has_data_transfer()) << message->DebugString();
    EXPECT_FALSE(message->has_status_update());
    return message->data_transfer().file_transfer();
  }

  struct Notice {
    FileTransfer::Op op;
    const char* filename;
    uint64_t size;
  };

  // The next file-transfer notices are |expected|, in order.
  void expectNotices(std::initializer_list<Notice> expected) {
    // Fields that a notice does not carry read as "" and 0, so an end notice is written with those
    // values. A missing notice leaves the loop at once instead of waiting again for each of the
    // rest.
    for (const Notice& e : expected) {
      auto notice = nextNotice();
      ASSERT_TRUE(notice);
      EXPECT_EQ(notice->op(), e.op);
      EXPECT_EQ(notice->filename(), e.filename) << e.op;
      EXPECT_EQ(notice->size(), e.size) << e.op;
    }
  }

  // Members are destroyed in reverse order: the session before the bed whose task runner it uses,
  // and the temporary folder after everything that may still have files in it.
  TempDir temp_;
  std::optional<std::string> saved_tmpdir_;
  test_support::StderrRecorder log_;
  ClipboardHost host_;
  SessionTestBed bed_;
  std::unique_ptr<ClientDataTransfer> session_;
};

// The host's text has to be on the pasteboard before the local copy is made; otherwise it could
// overwrite that copy and the test would wait for text that was gone.
TEST_F(ClientDataTransferTest, TextTravelsBothWaysWithoutEcho) {
  proto::data_transfer::HostToClient from_host;
  from_host.mutable_text_only_clipboard_event()->set_mime_type(common::kMimeTypeTextUtf8);
  from_host.mutable_text_only_clipboard_event()->set_data("from the host");
  sendToClient(from_host);
  ASSERT_TRUE(waitUntil(
      [] { return pasteboard().readStrings() == std::vector<std::string>{"from the host"}; }));

  // Text of this length leaves the client compressed, as the MIME type checked below says, so the
  // data is unpacked before it is compared.
  const std::string local(513, 'q');
  pasteboard().writeStrings({local});
  auto sent = waitFromClient([](const auto& m) { return m.has_text_only_clipboard_event(); });
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->text_only_clipboard_event().mime_type(),
            "text/plain; charset=UTF-8; compression=ZSTD");
  std::string text;
  ASSERT_TRUE(common::decompress(sent->text_only_clipboard_event().data(), &text));
  EXPECT_EQ(text, local);
  // The host's own text never came back.
  int texts = 0;
  for (const auto& message : fromClient())
    texts += message.has_text_only_clipboard_event() ? 1 : 0;
  // The one event is the local copy; an echo of the host's text would make it 2.
  EXPECT_EQ(texts, 1);
}

TEST_F(ClientDataTransferTest, DisabledClipboardCarriesNothingButDragAndDrop) {
  bed_.run([this] { session_->enableClipboard(false); });
  // A cleared pasteboard reads as one empty string, not as an empty list.
  ASSERT_TRUE(waitUntil([] { return pasteboard().readStrings() == std::vector<std::string>{""}; }));
  // Taken once the first clear has landed, so that it is not counted with the two that follow.
  // Those must bring the counter to at least count + 2.
  const int64_t count = pasteboard().changeCount();
  bed_.run([this] { session_->enableClipboard(true); });
  bed_.run([this] { session_->enableClipboard(false); });
  bed_.run([this] { session_->enableClipboard(true); });
  bed_.run([this] { session_->enableClipboard(false); });
  // Only each switch to off empties the pasteboard.
  ASSERT_TRUE(waitUntil([&] { return pasteboard().changeCount() >= count + 2; }));

  proto::data_transfer::HostToClient from_host;
  from_host.mutable_text_only_clipboard_event()->set_mime_type(common::kMimeTypeTextUtf8);
  from_host.mutable_text_only_clipboard_event()->set_data("ignored");
  sendToClient(from_host);
  pasteboard().writeStrings({"not sent"});
  // Two polls' time for the local copy to be dropped.
  std::this_thread::sleep_for(2200ms);

  proto::DragAction action;
  action.set_type(proto::DragAction::DRAG_ACTION_OVER);
  action.set_x(10);
  action.set_y(-20);
  bed_.run([this, action] { session_->injectDragAction(action); });
  auto drag = waitFromClient([](const auto& m) { return m.has_drag_event(); });
  ASSERT_TRUE(drag);
  EXPECT_EQ(drag->drag_event().action().type(), proto::DragAction::DRAG_ACTION_OVER);
  EXPECT_EQ(drag->drag_event().action().y(), -20);
  EXPECT_EQ(drag->drag_event().clip_data_id(), 0u);
  // The drag is the single message since the registration, so the local text never left. It was
  // sent after the pause, when a wrongly forwarded copy would already have been recorded.
  EXPECT_EQ(fromClient().size(), 1u);
  // The local text is still in place, so the host's text was not written over it.
  EXPECT_EQ(pasteboard().readStrings(), std::vector<std::string>{"not sent"});
}

// Plays a host that offers one file: the client asks for the file list, puts a placeholder on the
// pasteboard, and fetches the bytes only when somebody reads that placeholder.
TEST_F(ClientDataTransferTest, HostFilesDownloadOnReadWithNoticesToTheApplication) {
  // Large enough to need two requests: 524288 bytes and then the remaining 75712.
  constexpr uint64_t kSize = 600000;
  std::string content(kSize, '\0');
  // The period 253 does not divide the request size: the byte at 524288 is 72, not 0. A second
  // part that repeated the first, or came in its place, would fail the comparison.
  for (size_t i = 0; i < kSize; ++i)
    content[i] = static_cast<char>(i % 253);

  proto::data_transfer::HostToClient offer;
  // The ids 31 and 7 are arbitrary; the checks below want them back in the client's request.
  offer.mutable_clipboard_event()->set_clip_data_id(31);
  auto* list = offer.mutable_clipboard_event()->mutable_format_list();
  auto* format = list->add_formats();
  format->set_id(7);
  format->set_name("FileGroupDescriptorW");
  sendToClient(offer);

  auto asked = waitFromClient([](const auto& m) {
    return m.has_clipboard_event() && m.clipboard_event().has_format_data_req();
  });
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->clipboard_event().clip_data_id(), 31u);
  EXPECT_EQ(asked->clipboard_event().format_data_req().format(), 7u);
  proto::FileDescriptorList descriptors;
  auto* descriptor = descriptors.add_descriptors();
  descriptor->set_file_name("report.bin");
  // 600000 fits in the low 32 bits, so the high half of the size stays unset.
  descriptor->set_file_size_low(static_cast<uint32_t>(kSize));
  const std::string placeholder = answerFileList(31, descriptors);
  ASSERT_FALSE(placeholder.empty());

  std::atomic<bool> done = false;
  std::string read;
  // The read blocks until the host has delivered the content, and the host is played by this
  // thread, so the reader needs a thread of its own.
  std::thread reader([&] {
    common::platform::FileCoordinator::coordinateReading(
        placeholder, [&](const std::string& path) { read = readWhole(path); });
    done = true;
  });
  // n is the number of requests to skip: the first round takes the first request, the second round
  // waits for the next one.
  for (size_t n = 0; n < 2; ++n) {
    auto request = waitFromClient(
        [](const auto& m) {
          return m.has_clipboard_event() && m.clipboard_event().has_file_contents_req();
        },
        n);
    ASSERT_TRUE(request);
    const proto::FileContentsRequest& range = request->clipboard_event().file_contents_req();
    proto::data_transfer::HostToClient data;
    data.mutable_clipboard_event()->set_clip_data_id(31);
    auto* response = data.mutable_clipboard_event()->mutable_file_contents_res();
    response->set_result(proto::FileContentsResponse::RESULT_OK);
    // The answer repeats the request's stream id, so that the two can be matched.
    response->set_stream_id(range.stream_id());
    // substr stops at the end of the content, so a last range that asks for more than the
    // remaining 75712 bytes gets just those.
    response->set_data(content.substr(range.position(), range.size()));
    sendToClient(data);
  }
  ASSERT_TRUE(waitUntil([&] { return done.load(); }));
  // The join makes |read| final before it is compared on this thread.
  reader.join();
  EXPECT_EQ(read, content);

  // Each notice carries exactly its own fields.
  expectNotices({
      {FileTransfer::OP_CLIPBOARD_DOWNLOAD_START, "report.bin", kSize},
      {FileTransfer::OP_CLIPBOARD_PROGRESS, "", 524288},
      {FileTransfer::OP_CLIPBOARD_PROGRESS, "", kSize},
      {FileTransfer::OP_CLIPBOARD_DOWNLOAD_END, "", 0},
  });
}

// The other direction: a file copied locally is offered to the host, which asks for the list and
// then for the content in two ranges.
TEST_F(ClientDataTransferTest, CopiedFilesAreOfferedAndServedWithUploadNotices) {
  test_support::writeFile(temp_.file("copied.txt"), "twelve bytes");
  pasteboard().writeFileUrls({temp_.file("copied.txt")}, false);
  auto formats = waitFromClient([](const auto& m) {
    return m.has_clipboard_event() && m.clipboard_event().has_format_list();
  });
  ASSERT_TRUE(formats);
  ASSERT_EQ(formats->clipboard_event().format_list().formats_size(), 2);

  proto::data_transfer::HostToClient ask_list;
  // The host picks this id, and the client's answer to the list request has to repeat it.
  ask_list.mutable_clipboard_event()->set_clip_data_id(12);
  ask_list.mutable_clipboard_event()->mutable_format_data_req()->set_format(466000);
  sendToClient(ask_list);
  auto list = waitFromClient([](const auto& m) {
    return m.has_clipboard_event() && m.clipboard_event().has_format_data_res();
  });
  ASSERT_TRUE(list);
  EXPECT_EQ(list->clipboard_event().clip_data_id(), 12u);

  // The 12 bytes are split in half: "twelve" from 0 and " bytes" from 6.
  for (uint64_t position : {0u, 6u}) {
    proto::data_transfer::HostToClient ask;
    ask.mutable_clipboard_event()->set_clip_data_id(12);
    auto* request = ask.mutable_clipboard_event()->mutable_file_contents_req();
    request->set_flags(proto::FileContentsRequest::FILECONTENTS_RANGE);
    request->set_position(position);
    request->set_size(6);
    sendToClient(ask);
  }
  // Skipping one match waits for the answer to the second range, by which time the first has been
  // answered too.
  auto second = waitFromClient(
      [](const auto& m) {
        return m.has_clipboard_event() && m.clipboard_event().has_file_contents_res();
      },
      1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->clipboard_event().file_contents_res().data(), " bytes");

  // No progress notice comes between the two, although the file went in two ranges. In the test
  // with the big file the first progress notice already counts two ranges.
  expectNotices({
      {FileTransfer::OP_CLIPBOARD_UPLOAD_START, "copied.txt", 12},
      {FileTransfer::OP_CLIPBOARD_UPLOAD_END, "", 0},
  });
}

TEST_F(ClientDataTransferTest, DraggedFilesAreServedToTheHost) {
  test_support::writeFile(temp_.file("drag.txt"), "dragged bytes");
  std::filesystem::create_directories(temp_.file("folder"));
  proto::client::Dragboard dragboard;
  dragboard.add_files()->set_filename(temp_.file("drag.txt"));
  dragboard.add_files()->set_filename(temp_.file("folder"));
  bed_.run([this, dragboard] { session_->injectDragboard(dragboard); });
  // Switched off after the drag has been set up, to show that dragged files are served whatever
  // the clipboard flag says.
  bed_.run([this] { session_->enableClipboard(false); });

  proto::data_transfer::HostToClient ask_list;
  ask_list.mutable_drag_event()->mutable_format_data_req()->set_format(466000);
  sendToClient(ask_list);
  auto list = waitFromClient(
      [](const auto& m) { return m.has_drag_event() && m.drag_event().has_format_data_res(); });
  ASSERT_TRUE(list);
  EXPECT_EQ(list->drag_event().format_data_res().result(), proto::FormatDataResponse::RESULT_OK);
  proto::FileDescriptorList descriptors;
  ASSERT_TRUE(descriptors.ParseFromString(list->drag_event().format_data_res().data()));
  // The folder is listed beside the file, in the order of the dragboard, each under its last path
  // component only.
  ASSERT_EQ(descriptors.descriptors_size(), 2);
  EXPECT_EQ(descriptors.descriptors(0).file_name(), "drag.txt");
  EXPECT_EQ(descriptors.descriptors(1).file_name(), "folder");

  // Flag 1 asks for the file's size and flag 2 for a range. The size answer is 8 bytes, lowest
  // first: 0x0d is 13, the length of "dragged bytes". The last request wants 100 bytes from
  // position 4 and gets the 9 that are left.
  const struct {
    uint32_t flags;
    uint64_t position;
    uint32_t size;
    std::string data;
  } requests[] = {
      {1, 0, 0, std::string("\x0d\0\0\0\0\0\0\0", 8)},
      {2, 0, 4, "drag"},
      {2, 4, 100, "ged bytes"},
  };
  for (size_t i = 0; i < std::size(requests); ++i) {
    proto::data_transfer::HostToClient ask;
    auto* request = ask.mutable_drag_event()->mutable_file_contents_req();
    request->set_list_index(0);
    request->set_flags(requests[i].flags);
    request->set_position(requests[i].position);
    request->set_size(requests[i].size);
    sendToClient(ask);
    // Each answer is awaited before the next request goes out; i skips the answers already
    // checked.
    auto answer = waitFromClient(
        [](const auto& m) { return m.has_drag_event() && m.drag_event().has_file_contents_res(); },
        i);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->drag_event().file_contents_res().result(),
              proto::FileContentsResponse::RESULT_OK);
    EXPECT_EQ(answer->drag_event().file_contents_res().data(), requests[i].data);
  }

  // The three answers give one notice each: the first starts the transfer, the second reports 12,
  // and the third, which reaches the end of the file, ends it.
  expectNotices({
      {FileTransfer::OP_DND_UPLOAD_START, "drag.txt", 13},
      // The size answer counts its 8 bytes like any other.
      {FileTransfer::OP_DND_PROGRESS, "", 8 + 4},
      {FileTransfer::OP_DND_UPLOAD_END, "", 0},
  });
}

TEST_F(ClientDataTransferTest, UnparsableAndEmptyHostMessages) {
  ASSERT_TRUE(host_.send(std::string("\x0a\x7f\x01", 3)));
  EXPECT_TRUE(log_.waitFor("Failed to parse a message."));
  // An empty string is a valid message with no event in it, so it must pass without the warning.
  ASSERT_TRUE(host_.send(std::string()));
  proto::DragAction action;
  action.set_type(proto::DragAction::DRAG_ACTION_END);
  // A drag that still reaches the host shows that the session outlived both messages.
  bed_.run([this, action] { session_->injectDragAction(action); });
  ASSERT_TRUE(waitFromClient([](const auto& m) { return m.has_drag_event(); }));
  EXPECT_EQ(log_.count("Failed to parse a message."), 1u);
}

// The reader hangs on content that the host never sends. Destroying the session has to release it,
// since no answer will.
TEST_F(ClientDataTransferTest, DestroyedWhileADownloadWaitsOnASilentHost) {
  proto::data_transfer::HostToClient offer;
  offer.mutable_clipboard_event()->set_clip_data_id(5);
  auto* format = offer.mutable_clipboard_event()->mutable_format_list()->add_formats();
  format->set_id(1);
  format->set_name("FileGroupDescriptorW");
  sendToClient(offer);
  ASSERT_TRUE(waitFromClient([](const auto& m) {
    return m.has_clipboard_event() && m.clipboard_event().has_format_data_req();
  }));
  proto::FileDescriptorList descriptors;
  descriptors.add_descriptors()->set_file_name("slow.bin");
  descriptors.mutable_descriptors(0)->set_file_size_low(100);
  const std::string placeholder = answerFileList(5, descriptors);
  ASSERT_FALSE(placeholder.empty());

  std::atomic<bool> done = false;
  std::thread reader([&] {
    common::platform::FileCoordinator::coordinateReading(placeholder, [](const std::string&) {});
    done = true;
  });
  // The request for content shows that the download has really begun; destroying the session
  // earlier would test something else.
  ASSERT_TRUE(waitFromClient([](const auto& m) {
    return m.has_clipboard_event() && m.clipboard_event().has_file_contents_req();
  }));
  const auto destroyed = std::chrono::steady_clock::now();
  bed_.run([this] { session_.reset(); });
  ASSERT_TRUE(waitUntil([&] { return done.load(); }));
  reader.join();
  // The time is measured from just before the destruction, so it covers both the destructor and
  // the release of the reader.
  EXPECT_LT(std::chrono::steady_clock::now() - destroyed, 5s);
}

// The host asks for a copied file in many ranges at once; the clipboard thread is still answering
// them, each with a progress notice, when the session goes.
TEST_F(ClientDataTransferTest, DestroyedWhileUploadNoticesAreRaised) {
  constexpr uint32_t kRange = 262144;
  constexpr int kRequests = 200;
  // The file is one range longer than the requests cover: 200 of 201 ranges are asked for. The end
  // is never reached, so no end notice can appear among the progress notices.
  test_support::writeFile(temp_.file("big.bin"), std::string(kRange * (kRequests + 1), 'b'));
  pasteboard().writeFileUrls({temp_.file("big.bin")}, false);
  ASSERT_TRUE(waitFromClient([](const auto& m) {
    return m.has_clipboard_event() && m.clipboard_event().has_format_list();
  }));
  proto::data_transfer::HostToClient ask_list;
  ask_list.mutable_clipboard_event()->set_clip_data_id(4);
  ask_list.mutable_clipboard_event()->mutable_format_data_req()->set_format(466000);
  sendToClient(ask_list);
  ASSERT_TRUE(waitFromClient([](const auto& m) {
    return m.has_clipboard_event() && m.clipboard_event().has_format_data_res();
  }));

  // The requests are built first and sent in one call, so that they pile up at the client and are
  // still being answered when the session is destroyed.
  std::vector<std::string> requests;
  for (int i = 0; i < kRequests; ++i) {
    proto::data_transfer::HostToClient ask;
    ask.mutable_clipboard_event()->set_clip_data_id(4);
    auto* request = ask.mutable_clipboard_event()->mutable_file_contents_req();
    request->set_flags(proto::FileContentsRequest::FILECONTENTS_RANGE);
    request->set_position(static_cast<uint64_t>(i) * kRange);
    request->set_size(kRange);
    requests.push_back(ask.SerializeAsString());
  }
  ASSERT_TRUE(host_.host().sendTo(0, requests));
  // Three notices read here prove that the upload is running; many more are still to come when the
  // session goes.
  expectNotices({
      {FileTransfer::OP_CLIPBOARD_UPLOAD_START, "big.bin", kRange * (kRequests + 1)},
      {FileTransfer::OP_CLIPBOARD_PROGRESS, "", 2 * kRange},
      {FileTransfer::OP_CLIPBOARD_PROGRESS, "", 3 * kRange},
  });
  // The destructor joins the clipboard thread on the loop while that thread may still be posting
  // notices to the same loop.
  bed_.run([this] { session_.reset(); });
  // What was posted for the gone session is dropped; the application hears nothing more of it.
  bed_.sendMarker(7);
  // The marker is sent after the destructor has finished, so whatever the session had sent is
  // ahead of it in the queue. Progress notices are expected there; a start or an end would fail.
  for (;;) {
    auto message = bed_.readIpc();
    ASSERT_TRUE(message);
    if (SessionTestBed::isMarker(*message, 7))
      break;
    EXPECT_EQ(message->data_transfer().file_transfer().op(), FileTransfer::OP_CLIPBOARD_PROGRESS);
  }
}

}  // namespace
}  // namespace client
