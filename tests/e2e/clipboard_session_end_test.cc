// The clipboard at the end of a desktop session, through the real program: nothing crosses after
// a stop or the loss of the desktop connection, a new session pairs anew, and a data transfer
// session that waits on the host never holds up the program.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/platform/pasteboard.h"
#include "proto/data_transfer.h"
#include "tests/e2e/app_side.h"
#include "tests/e2e/session_helpers.h"
#include "tests/e2e/video_helpers.h"
#include "tests/support/clipboard_host.h"
#include "tests/support/record_file.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

using DataToHost = proto::data_transfer::ClientToHost;
using DataFromHost = proto::data_transfer::HostToClient;

constexpr char kTextMime[] = "text/plain; charset=UTF-8";
// Longer than two polls of the client's pasteboard.
constexpr auto kQuietSpell = 2500ms;

std::string hostText(const std::string& text) {
  DataFromHost message;
  message.mutable_text_only_clipboard_event()->set_mime_type(kTextMime);
  message.mutable_text_only_clipboard_event()->set_data(text);
  return message.SerializeAsString();
}

// The host's offer of files, which the client answers with a request for the file list.
std::string fileOffer(uint32_t clip_data_id) {
  DataFromHost message;
  message.mutable_clipboard_event()->set_clip_data_id(clip_data_id);
  auto* format = message.mutable_clipboard_event()->mutable_format_list()->add_formats();
  format->set_id(49000);
  format->set_name("FileGroupDescriptorW");
  return message.SerializeAsString();
}

bool isDataTransferStatus(const Message& message) {
  return message.has_status_update() &&
         message.status_update().session_type() == proto::SESSION_TYPE_DATA_TRANSFER;
}

class ClipboardSessionEndTest : public testing::Test {
 protected:
  ClientProcess::Options options() {
    ClientProcess::Options options;
    options.setEnv = {"WVN_PASTEBOARD_DIR=" + folder_.path()};
    return options;
  }

  test_support::WebSocketHost& host() { return clipboard_host_->host(); }

  // Starts the desktop session on a new host connection, with the clipboard on and the host
  // offering it, and waits until its data transfer session has paired. Connections are numbered
  // by the host in the order of their upgrades: the desktop's first, then the data transfer's.
  void startPaired(AppSide& side, int desktop_connection) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(side, host()));
    ASSERT_TRUE(side.send(
        desktopInput([](auto* m) { m->mutable_config()->set_flags(proto::ENABLE_CLIPBOARD); })));
    ASSERT_TRUE(
        host().sendTo(desktop_connection, configRequest(proto::DESKTOP_CAPABILITIES_CLIPBOARD)));
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(side.readUntil(isDataTransferStatus, 15s)) << side.client().log();
    ASSERT_TRUE(host().waitForUpgrades(static_cast<size_t>(desktop_connection) + 2));
  }

  // Whether the host got |text| from the client's pasteboard on |connection|.
  bool hostGotText(int connection, const std::string& text) {
    for (const DataToHost& message : hostReceivedAs<DataToHost>(host(), connection)) {
      if (message.text_only_clipboard_event().data() == text)
        return true;
    }
    return false;
  }

  // Text both ways on the data transfer connection.
  void exchangeText(AppSide& side, int connection, const std::string& tag) {
    ASSERT_TRUE(host().sendTo(connection, hostText("host " + tag)));
    ASSERT_TRUE(waitForPasteboardText(pasteboard_, "host " + tag)) << side.client().log();
    pasteboard_.clearContents();
    pasteboard_.writeStrings({"local " + tag});
    ASSERT_TRUE(
        test_support::waitUntil([&] { return hostGotText(connection, "local " + tag); }, 10s))
        << side.client().log();
  }

  bool closedByClient(int connection) {
    for (const test_support::WebSocketHost::Closed& closed : host().closes()) {
      if (closed.connection == connection)
        return true;
    }
    return false;
  }

  test_support::TempDir folder_;
  common::platform::Pasteboard pasteboard_{folder_.path()};
  std::unique_ptr<test_support::ClipboardHost> clipboard_host_ =
      std::make_unique<test_support::ClipboardHost>();
};

// After the session stops, however it stops, the local pasteboard and the host are cut off from
// each other; the next session pairs a new data transfer session and the clipboard works again.
TEST_F(ClipboardSessionEndTest, NothingCrossesAfterTheSessionEndsAndANewSessionPairsAnew) {
  enum class End { kStop, kStopRequest, kHostClosesTheDesktopConnection };
  for (const End end : {End::kStop, End::kStopRequest, End::kHostClosesTheDesktopConnection}) {
    SCOPED_TRACE(static_cast<int>(end));
    clipboard_host_ = std::make_unique<test_support::ClipboardHost>();
    AppSide side(options());
    ASSERT_TRUE(side.connected());
    ASSERT_NO_FATAL_FAILURE(startPaired(side, 0));
    ASSERT_NO_FATAL_FAILURE(exchangeText(side, 1, "before"));

    switch (end) {
      case End::kStop:
        ASSERT_TRUE(side.send(sessionControl(proto::SESSION_TYPE_DESKTOP_MANAGER, Control::STOP)));
        break;
      case End::kStopRequest: {
        proto::client::AppIpcMessage stop;
        stop.mutable_stop_request();
        ASSERT_TRUE(side.send(stop));
        ASSERT_TRUE(side.readUntil([](const Message& m) { return m.has_stop_response(); }))
            << side.client().log();
        break;
      }
      case End::kHostClosesTheDesktopConnection:
        ASSERT_TRUE(host().closeConnection(0, 1000));
        ASSERT_TRUE(side.readUntil([](const Message& m) {
          return m.has_status_update() &&
                 m.status_update().session_type() == proto::SESSION_TYPE_DESKTOP_MANAGER &&
                 m.status_update().status().connection_status().state() ==
                     proto::CONNECTION_STATE_DISCONNECTED;
        })) << side.client().log();
        break;
    }
    // Once the client answers this, it has handled the end; the byte counts were taken then.
    ASSERT_TRUE(side.send(statisticsRequest()));
    const std::optional<Message> at_end = side.readUntil(isStatistics);
    ASSERT_TRUE(at_end) << side.client().log();

    // Nothing crosses now: a local copy goes nowhere, and the host's text (if the host can still
    // send it) does not reach the pasteboard.
    pasteboard_.clearContents();
    pasteboard_.writeStrings({"local secret"});
    static_cast<void>(host().sendTo(1, hostText("host after"), 2s));
    EXPECT_FALSE(test_support::waitUntil(
        [&] {
          return hostGotText(1, "local secret") || pasteboard_.readStrings().empty() ||
                 pasteboard_.readStrings().back() != "local secret";
        },
        kQuietSpell))
        << side.client().log();
    // The data transfer session closed its own connection with the desktop session.
    EXPECT_TRUE(test_support::waitUntil([&] { return closedByClient(1); }, 10s));
    ASSERT_TRUE(side.send(statisticsRequest()));
    const std::optional<Message> later = side.readUntil(isStatistics);
    ASSERT_TRUE(later) << side.client().log();
    EXPECT_EQ(later->statistics_response().rx_bytes(), at_end->statistics_response().rx_bytes());
    EXPECT_EQ(later->statistics_response().tx_bytes(), at_end->statistics_response().tx_bytes());
    EXPECT_GT(later->statistics_response().rx_bytes(), 0u);

    // A lost session still counts as started: the application stops it before a new start.
    if (end == End::kHostClosesTheDesktopConnection) {
      ASSERT_TRUE(side.send(sessionControl(proto::SESSION_TYPE_DESKTOP_MANAGER, Control::STOP)));
    }
    ASSERT_NO_FATAL_FAILURE(startPaired(side, 2));
    ASSERT_NO_FATAL_FAILURE(exchangeText(side, 3, "again"));
    EXPECT_FALSE(hostGotText(1, "local secret"));
    EXPECT_FALSE(hostGotText(3, "local secret")) << "text copied before the new session";
  }
}

// The host offers files and, instead of sending the file list that the client asked for, sends a
// second configuration request: the data transfer session that waits for the list is replaced at
// once, frames keep flowing, and a finish then ends the program at once too.
TEST_F(ClipboardSessionEndTest, ADataTransferSessionWaitingOnTheHostHoldsNothingUp) {
  AppSide side(options());
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startPaired(side, 0));
  auto askedForTheList = [&](int connection) {
    return test_support::waitUntil(
        [&] {
          for (const DataToHost& message : hostReceivedAs<DataToHost>(host(), connection)) {
            if (message.clipboard_event().has_format_data_req())
              return true;
          }
          return false;
        },
        10s);
  };
  ASSERT_TRUE(host().sendTo(1, fileOffer(5)));
  ASSERT_TRUE(askedForTheList(1)) << side.client().log();

  const proto::VideoPacketFormat format = argbFormat(32, 16);
  const auto replaced = std::chrono::steady_clock::now();
  ASSERT_TRUE(host().sendTo(0, {configRequest(proto::DESKTOP_CAPABILITIES_CLIPBOARD),
                                videoMessage(zstdPacket({rect(0, 0, 32, 16)}, 0, &format))}));
  const std::vector<Signal> signals = readSignals(side, 3);
  ASSERT_EQ(signals.size(), 3u) << side.client().log();
  EXPECT_TRUE(signals[2].has_frame_update());
  // The host's 8-second wait for the list was not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - replaced, 4s) << side.client().log();

  // The new data transfer session waits on the host in the same way when the application ends.
  ASSERT_TRUE(host().waitForUpgrades(3)) << side.client().log();
  ASSERT_TRUE(host().sendTo(2, fileOffer(6)));
  ASSERT_TRUE(askedForTheList(2)) << side.client().log();
  proto::client::AppIpcMessage finish;
  finish.mutable_finish_notice();
  ASSERT_TRUE(side.send(finish));
  EXPECT_TRUE(side.client().exitsWithZero(3s)) << side.client().log();
}

}  // namespace
}  // namespace e2e
