// The desktop session's clipboard, its paired data transfer session and its recording requests
// through the real program.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/platform/pasteboard.h"
#include "proto/data_transfer.h"
#include "proto/desktop_extensions.h"
#include "proto/file_descriptors.h"
#include "tests/e2e/app_side.h"
#include "tests/e2e/session_helpers.h"
#include "tests/support/record_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/websocket_host.h"

namespace e2e {
namespace {

// The host's text and the client's own are both expected under this type. The test for the desktop
// channel sends it to the client and compares what comes back with it.
constexpr char kTextMime[] = "text/plain; charset=UTF-8";

// The client's pasteboard lives in a folder that the test reads and writes too.
class ClipboardTest : public testing::Test {
 protected:
  // The variable points the client process at the folder that pasteboard_ also opens, so a write
  // on either side is seen by the other. The client must be started with these options, or the
  // test would watch a pasteboard that the client never touches.
  ClientProcess::Options options() {
    ClientProcess::Options options;
    options.setEnv = {"WVN_PASTEBOARD_DIR=" + folder_.path()};
    return options;
  }

  // The e2e:: qualifier is needed: inside the class this method hides the free function of the
  // same name, and an unqualified call with two arguments would not compile.
  bool waitForPasteboardText(const std::string& text) {
    return e2e::waitForPasteboardText(pasteboard_, text);
  }

  // The desktop session with the clipboard on, and the host asking for it with the clipboard
  // capability, so that a data transfer session pairs on a second connection.
  void startWithDataTransfer(AppSide& side, test_support::WebSocketHost& host);

  // Declared before pasteboard_, whose initializer reads the path. Members are built in
  // declaration order and destroyed in reverse, so the folder also outlives the pasteboard object.
  test_support::TempDir folder_;
  common::platform::Pasteboard pasteboard_{folder_.path()};
};

// A configuration carries the whole set of flags, so config(0) turns the clipboard off along with
// everything else the flags enable.
proto::client::AppIpcMessage config(uint32_t flags) {
  return desktopInput([&](auto* m) { m->mutable_config()->set_flags(flags); });
}

// Returns once both messages are sent, not when the second session has paired, so callers go on to
// wait for the second upgrade and the status updates. A fatal assertion here leaves only this
// function, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
void ClipboardTest::startWithDataTransfer(AppSide& side, test_support::WebSocketHost& host) {
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));
  ASSERT_TRUE(side.send(config(proto::ENABLE_CLIPBOARD)));
  ASSERT_TRUE(host.sendTo(0, configRequest(proto::DESKTOP_CAPABILITIES_CLIPBOARD)));
}

// Without the host's clipboard capability the text travels on the desktop channel, through a
// local clipboard monitor; turning the clipboard off empties the pasteboard.
TEST_F(ClipboardTest, TextTravelsOnTheDesktopChannelWithAMonitor) {
  test_support::WebSocketHost host;
  AppSide side(options());
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));
  ASSERT_TRUE(side.send(config(proto::ENABLE_CLIPBOARD)));
  // A capability other than the clipboard's, so the configuration request still arrives but gives
  // no cause for a data transfer session. The upgrade count at the end of the test confirms that
  // none was opened.
  ASSERT_TRUE(host.sendTo(0, configRequest(proto::DESKTOP_CAPABILITIES_FILE_MANAGER)));
  // Once the request has come through to the application, the client has dealt with the host's
  // capabilities, and the text sent next meets a settled choice of channel.
  ASSERT_TRUE(
      side.readUntil([](const Message& m) { return m.desktop_manager().has_config_request(); }));

  // The last three bytes are one character in UTF-8, so the comparison also fails if text outside
  // ASCII is altered on the way.
  const std::string from_host = "from the host \xe2\x9c\x93";
  ASSERT_TRUE(host.sendTo(0, hostMessage([&](auto* m) {
                            m->mutable_clipboard_event()->set_mime_type(kTextMime);
                            m->mutable_clipboard_event()->set_data(from_host);
                          })));
  ASSERT_TRUE(waitForPasteboardText(from_host)) << side.client().log();

  pasteboard_.clearContents();
  pasteboard_.writeStrings({"from here"});
  // The first clipboard event on the connection decides the result, since the loop returns at it.
  // If the client sent the host's own text back as though it were a local copy, that event would
  // come first and the wait would run out.
  ASSERT_TRUE(test_support::waitUntil(
      [&] {
        for (const proto::ClientToHost& message : hostReceived(host, 0)) {
          if (message.has_clipboard_event())
            return message.clipboard_event().data() == "from here" &&
                   message.clipboard_event().mime_type() == kTextMime;
        }
        return false;
      },
      10s));
  EXPECT_EQ(side.client().count("from here"), 0u) << "clipboard text in the log";

  // The pasteboard still holds "from here" at this point, so an empty read can only come from the
  // client clearing it.
  ASSERT_TRUE(side.send(config(0)));
  ASSERT_TRUE(waitForPasteboardText(""));
  EXPECT_EQ(host.upgrades().size(), 1u) << "a data transfer connection";
}

// With the clipboard capability the desktop session announces a token and a second connection
// of type 8 registers with it; the clipboard and dragging then go that way.
TEST_F(ClipboardTest, DataTransferSessionPairsByTokenAndCarriesTheClipboard) {
  test_support::WebSocketHost host;
  AppSide side(options());
  ASSERT_NO_FATAL_FAILURE(startWithDataTransfer(side, host));

  // The pairing: the token to the host on the desktop channel, then a FILES registration.
  ASSERT_TRUE(host.waitForUpgrades(2)) << side.client().log();
  // The four messages are the desktop connection's registration, its configuration, the token, and
  // the registration on the second connection. The count spans both connections, and the searches
  // below rely on all four having arrived.
  ASSERT_TRUE(host.waitForMessages(4));
  std::string token;
  for (const proto::ClientToHost& message : hostReceived(host, 0)) {
    if (message.extension().name() == "data_transfer") {
      proto::DataTransferRequest request;
      ASSERT_TRUE(request.ParseFromString(message.extension().data()));
      token = request.token();
    }
  }
  // The token travels as 16 raw bytes. Its text form, made by guidText, appears only in the status
  // updates to the application.
  ASSERT_EQ(token.size(), 16u);
  // The version sits in the high four bits of byte 6: a byte of 0x4a shifted right by four gives
  // 4. The cast comes first because a plain char may be signed, and a byte above 0x7f would
  // otherwise shift as a negative number.
  EXPECT_EQ(static_cast<uint8_t>(token[6]) >> 4, 4) << "a version-4 GUID";
  // The token reaches the host before the registration that carries it.
  std::optional<size_t> token_order;
  std::optional<size_t> registration_order;
  // A message's index counts within its own connection, so it cannot rank messages of different
  // connections; order is the value compared across the two.
  for (const test_support::WebSocketHost::Message& message : host.messages()) {
    proto::ClientToHost parsed;
    // Index 0 is the registration, which is not a ClientToHost message, so it is passed over. The
    // bytes are optional and are tested before they are dereferenced.
    if (message.connection == 0 && message.index > 0 && message.bytes &&
        parsed.ParseFromString(*message.bytes) && parsed.extension().name() == "data_transfer") {
      token_order = message.order;
    }
    if (message.connection == 1 && message.index == 0)
      registration_order = message.order;
  }
  ASSERT_TRUE(token_order && registration_order);
  EXPECT_LT(*token_order, *registration_order);
  std::optional<test_support::WebSocketHost::RequestFields> registration;
  for (const test_support::WebSocketHost::Message& message : host.messages()) {
    if (message.connection == 1 && message.index == 0)
      registration = message.request;
  }
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->id, token);
  EXPECT_EQ(registration->type, 1);

  std::vector<Message> statuses;
  // Pairing gives three status updates, each under the token's text form, and the last reports the
  // successful handshake. Reading all three means the session is ready for the clipboard messages
  // that follow.
  for (int i = 0; i < 3; ++i) {
    std::optional<Message> status = side.readUntil([](const Message& m) {
      return m.has_status_update() &&
             m.status_update().session_type() == proto::SESSION_TYPE_DATA_TRANSFER;
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status_update().status().id(), guidText(token));
    statuses.push_back(*status);
  }
  EXPECT_EQ(statuses[2].status_update().status().hadshake_status().state(),
            proto::HandshakeStatus::HANDSHAKE_STATE_SUCCESS);

  // This connection has message types of its own: text goes in text_only_clipboard_event here, not
  // in the clipboard_event that the desktop channel uses.
  proto::data_transfer::HostToClient from_host;
  from_host.mutable_text_only_clipboard_event()->set_mime_type(kTextMime);
  from_host.mutable_text_only_clipboard_event()->set_data("paired text");
  ASSERT_TRUE(host.sendTo(1, from_host.SerializeAsString()));
  ASSERT_TRUE(waitForPasteboardText("paired text")) << side.client().log();

  pasteboard_.clearContents();
  pasteboard_.writeStrings({"local text"});
  ASSERT_TRUE(test_support::waitUntil(
      [&] {
        for (const auto& message : hostReceivedAs<proto::data_transfer::ClientToHost>(host, 1)) {
          if (message.text_only_clipboard_event().data() == "local text")
            return true;
        }
        return false;
      },
      10s))
      << side.client().log();
  // Checked only after the text has reached the host on connection 1; before that, its absence
  // from the desktop channel would prove nothing.
  for (const proto::ClientToHost& message : hostReceived(host, 0))
    EXPECT_FALSE(message.has_clipboard_event()) << "text on the desktop channel";

  // The application sends the drag as ordinary desktop input, and the client must route it to
  // connection 1. The coordinates differ so that swapped values would show.
  ASSERT_TRUE(side.send(desktopInput([](auto* m) {
    m->mutable_drag_action()->set_type(proto::DragAction::DRAG_ACTION_OVER);
    m->mutable_drag_action()->set_x(5);
    m->mutable_drag_action()->set_y(6);
  })));
  ASSERT_TRUE(test_support::waitUntil(
      [&] {
        for (const auto& message : hostReceivedAs<proto::data_transfer::ClientToHost>(host, 1)) {
          if (message.drag_event().action().type() == proto::DragAction::DRAG_ACTION_OVER)
            return message.drag_event().action().x() == 5 && message.drag_event().action().y() == 6;
        }
        return false;
      },
      10s));
}

// Host file names that would leave the client's clipboard folder are skipped; the rest of the
// offer still reaches the pasteboard and the client keeps serving the application.
TEST_F(ClipboardTest, HostileClipboardFileNamesStayInsideTheClipboardFolder) {
  test_support::WebSocketHost host;
  AppSide side(options());
  ASSERT_NO_FATAL_FAILURE(startWithDataTransfer(side, host));
  ASSERT_TRUE(host.waitForUpgrades(2)) << side.client().log();
  // The third status ends the pairing, so the offer below is sent to a session that can already
  // take it.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(side.readUntil([](const Message& m) {
      return m.has_status_update() &&
             m.status_update().session_type() == proto::SESSION_TYPE_DATA_TRANSFER;
    }));
  }

  proto::data_transfer::HostToClient offer;
  offer.mutable_clipboard_event()->set_clip_data_id(5);
  auto* format = offer.mutable_clipboard_event()->mutable_format_list()->add_formats();
  format->set_id(9);
  format->set_name("FileGroupDescriptorW");
  ASSERT_TRUE(host.sendTo(1, offer.SerializeAsString()));
  // The file list is the answer to a request, so the test holds it back until the client has
  // asked. The answer repeats the offer's clip_data_id, 5.
  ASSERT_TRUE(test_support::waitUntil(
      [&] {
        for (const auto& message : hostReceivedAs<proto::data_transfer::ClientToHost>(host, 1)) {
          if (message.clipboard_event().has_format_data_req())
            return true;
        }
        return false;
      },
      10s))
      << side.client().log();

  proto::FileDescriptorList descriptors;
  // One name climbs with a Windows separator, one is an absolute path, and one is plain. Only the
  // last may reach the pasteboard.
  for (const char* name : {"..\\evil", "/etc/x", "kept.txt"}) {
    proto::FileDescriptor* descriptor = descriptors.add_descriptors();
    descriptor->set_file_name(name);
    descriptor->set_file_size_low(4);
  }
  proto::data_transfer::HostToClient answer;
  answer.mutable_clipboard_event()->set_clip_data_id(5);
  answer.mutable_clipboard_event()->mutable_format_data_res()->set_result(
      proto::FormatDataResponse::RESULT_OK);
  answer.mutable_clipboard_event()->mutable_format_data_res()->set_data(
      descriptors.SerializeAsString());
  ASSERT_TRUE(host.sendTo(1, answer.SerializeAsString()));
  ASSERT_TRUE(test_support::waitUntil([&] { return pasteboard_.canReadUrls(); }, 10s))
      << side.client().log();

  const std::vector<std::string> urls = pasteboard_.readUrls();
  ASSERT_EQ(urls.size(), 1u);
  // The file must lie exactly one folder below the client's temporary folder, as in
  // tmp/folder/kept.txt, so taking the parent twice gives tmp.
  const std::filesystem::path kept(urls[0]);
  EXPECT_EQ(kept.filename(), "kept.txt");
  const std::filesystem::path tmp(side.client().tmp());
  EXPECT_EQ(kept.parent_path().parent_path(), tmp);
  EXPECT_EQ(side.client().count("Skipped the file name from the host: "), 2u)
      << side.client().log();
  // Climbing once from the clipboard folder would land in tmp, and climbing once from tmp would
  // land in its parent, so both places are checked.
  EXPECT_FALSE(std::filesystem::exists(tmp / "evil"));
  EXPECT_FALSE(std::filesystem::exists(tmp.parent_path() / "evil"));
  EXPECT_FALSE(std::filesystem::exists("/etc/x"));
  // The iterator lists folders as well as files, so the two expected entries are the clipboard
  // folder and kept.txt. A skipped name written anywhere below tmp, under whatever spelling, would
  // raise the count.
  std::vector<std::string> created;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp))
    created.push_back(entry.path().lexically_relative(tmp).string());
  EXPECT_EQ(created.size(), 2u) << testing::PrintToString(created);

  ASSERT_TRUE(side.send(statisticsRequest()));
  EXPECT_TRUE(side.readUntil(isStatistics)) << side.client().log();
  EXPECT_TRUE(side.client().running());
}

// Recording requests: refused ones reach nobody, the others are forwarded as they came.
TEST(RecordingTest, RequestsAreCheckedThenForwarded) {
  test_support::WebSocketHost host;
  AppSide side;
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));
  // Sending a configuration and waiting for it fixes a baseline of two messages, the registration
  // and this one, which the counts below build on.
  ASSERT_TRUE(side.send(config(0)));
  ASSERT_TRUE(host.waitForMessages(2));

  // A null path leaves the field unset, while "" sets it to an empty string; a start is refused
  // for both.
  auto recording = [](proto::VideoRecording::Action action, const char* path) {
    return desktopInput([&](auto* m) {
      m->mutable_video_recording()->set_action(action);
      if (path)
        m->mutable_video_recording()->set_path(path);
    });
  };
  ASSERT_TRUE(side.sendAndWaitForLog(recording(proto::VideoRecording::ACTION_STARTED, ""),
                                     "] Video recording path is not set\n"));
  ASSERT_TRUE(side.sendAndWaitForLog(recording(proto::VideoRecording::ACTION_STARTED, nullptr),
                                     "] Video recording path is not set\n"));
  // The path is filled in here, so the action alone can be the cause of the refusal.
  ASSERT_TRUE(side.sendAndWaitForLog(recording(proto::VideoRecording::ACTION_UNKNOWN, "/x"),
                                     "] Video recording action is unknown\n"));

  test_support::TempDir folder;
  // These show how little is checked: a stop needs no path, a repeated start is not dropped, and
  // an action of 7 passes, since only ACTION_UNKNOWN is refused.
  const std::vector<proto::client::AppIpcMessage> forwarded = {
      recording(proto::VideoRecording::ACTION_STOPPED, nullptr),
      recording(proto::VideoRecording::ACTION_STARTED, folder.path().c_str()),
      recording(proto::VideoRecording::ACTION_STARTED, folder.path().c_str()),
      recording(static_cast<proto::VideoRecording::Action>(7), nullptr),
  };
  for (const proto::client::AppIpcMessage& message : forwarded)
    ASSERT_TRUE(side.send(message));
  ASSERT_TRUE(host.waitForMessages(2 + forwarded.size())) << side.client().log();
  const std::vector<proto::ClientToHost> received = hostReceived(host, 0);
  // The host has six messages, but hostReceived leaves out the registration, so five remain: the
  // configuration and the four requests. The exact size also proves that no refused request was
  // forwarded.
  ASSERT_EQ(received.size(), 1 + forwarded.size());
  for (size_t i = 0; i < forwarded.size(); ++i) {
    EXPECT_EQ(received[1 + i].extension().name(), "video_recording");
    EXPECT_EQ(received[1 + i].extension().data(),
              forwarded[i].desktop_manager().video_recording().SerializeAsString());
  }
}

}  // namespace
}  // namespace e2e
