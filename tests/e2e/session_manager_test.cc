// The session manager and the desktop session through the real program: the application's
// commands, their refusal lines and answers, and the desktop session against the host stand-in.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proto/desktop_extensions.h"
#include "proto/desktop_manager_ipc.h"
#include "proto/desktop_stream.h"
#include "tests/e2e/app_side.h"
#include "tests/e2e/session_helpers.h"
#include "tests/support/record_file.h"
#include "tests/support/websocket_host.h"

namespace e2e {
namespace {

// What the manager refuses or drops it logs and keeps serving; stop and statistics are answered
// with no session at all, and the finish notice ends the program.
TEST(SessionManagerTest, RefusesWhatItCannotServeAndAnswersWithoutSessions) {
  AppSide side;
  ASSERT_TRUE(side.connected());

  // A START without a configuration is enough here, because the refusal is about the session type.
  proto::client::AppIpcMessage other_type =
      sessionControl(proto::SESSION_TYPE_DESKTOP_VIEW, Control::START);
  // The payload is kept as raw bytes, so that a case can hold something that is no message at all;
  // the line is a part of the log to look for.
  struct Case {
    std::string payload;
    const char* line;
  };
  // The first two cases send the same unparseable bytes: one looks for the severity and source
  // file of the log line, the other for its text. The STOP cases show that the type is judged
  // before the session is looked up: data transfer is a wrong type, while desktop and file
  // transfer are known types without a session. The texts have to match the program's output
  // letter for letter.
  const Case cases[] = {
      {"\xff\xff\xff", "E client_session_manager.cc"},
      {"\xff\xff\xff", "] Invalid message from App\n"},
      // A field of no payload: the message parses and carries nothing known.
      {std::string("\x78\x01", 2), "] Unknown message from the IPC peer\n"},
      {other_type.SerializeAsString(), "] Wrong session type\n"},
      {sessionControl(proto::SESSION_TYPE_DATA_TRANSFER, Control::STOP).SerializeAsString(),
       "] Wrong session type\n"},
      {sessionControl(proto::SESSION_TYPE_DESKTOP_MANAGER, Control::STOP).SerializeAsString(),
       "] Desktop Manager session does not exists\n"},
      {sessionControl(proto::SESSION_TYPE_FILE_TRANSFER, Control::UNSPECIFIED).SerializeAsString(),
       "] File Manager session does not exists\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Counted before sending, because a line can already be in the log from an earlier case.
    // "Wrong session type" is expected twice, so its second case has to wait for one more than it
    // finds.
    const size_t before = side.client().count(c.line);
    ASSERT_TRUE(side.sendBytes(c.payload));
    EXPECT_TRUE(side.client().waitForLog(c.line, before + 1)) << side.client().log();
  }
  // Input for a session that does not exist is dropped quietly.
  ASSERT_TRUE(side.send(desktopInput([](auto* input) { input->mutable_mouse_event()->set_x(1); })));

  ASSERT_TRUE(side.send(statisticsRequest()));
  // Plain read() takes the next message, whatever it is. An answer to one of the refused commands
  // or to the dropped mouse event would turn up here and fail the check below.
  std::optional<Message> statistics = side.read();
  ASSERT_TRUE(statistics);
  ASSERT_TRUE(statistics->has_statistics_response());
  // Without a session no field of the answer is set, so it serialises to nothing.
  EXPECT_EQ(statistics->statistics_response().SerializeAsString(), "");

  proto::client::AppIpcMessage stop;
  stop.mutable_stop_request();
  ASSERT_TRUE(side.send(stop));
  std::optional<Message> stopped = side.read();
  ASSERT_TRUE(stopped);
  // A stop request is answered but does not end the program; that is left to the finish notice
  // below.
  EXPECT_EQ(stopped->payload_case(), Message::kStopResponse);
  EXPECT_TRUE(side.client().running());

  proto::client::AppIpcMessage finish;
  finish.mutable_finish_notice();
  ASSERT_TRUE(side.send(finish));
  EXPECT_TRUE(side.client().exitsWithZero(3s)) << side.client().log();
  // The line names the handler that closed the channel. Together with the zero count below it
  // shows that the program ended because of the notice and not because it lost its connection to
  // the application.
  EXPECT_EQ(side.client().count("] Disconnect /tmp/trevalin_wvn." + side.app().channelId() +
                                "(from : onAgentFinishNotice@"),
            1u)
      << side.client().log();
  EXPECT_EQ(side.client().count("] IPC channel disconnected"), 0u);
}

// The desktop session's whole exchange that needs no media: pairing, the configuration that
// opens the host's stream, input both ways, extensions, statistics, stop and a new start.
TEST(SessionManagerTest, DesktopSessionCarriesConfigurationInputAndExtensions) {
  test_support::WebSocketHost host;
  AppSide side;
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));
  ASSERT_TRUE(host.waitForMessages(1));
  // Message 0 is the registration, which carries the id as raw bytes, unlike the guidText() form
  // in the status updates.
  EXPECT_EQ(host.messages().at(0).request->id, kId);

  // The same configuration as the running session's: a second START is refused even when nothing
  // in it differs.
  const proto::ConnectionConfig config = hostConfig(host.port(), kId);
  ASSERT_TRUE(side.sendAndWaitForLog(
      sessionControl(proto::SESSION_TYPE_DESKTOP_MANAGER, Control::START, &config),
      "] Desktop Manager session already started\n"));

  // The host's configuration request waits until the application has sent its configuration.
  proto::DesktopConfigRequest request;
  request.set_capabilities(proto::DESKTOP_CAPABILITIES_DEFAULT);
  request.set_extensions("select_screen");
  ASSERT_TRUE(
      host.sendTo(0, hostMessage([&](auto* m) { *m->mutable_config_request() = request; })));
  // The statistics answer serves as a marker: whatever the client sent to the application ahead of
  // it lands in before_config, and a config request forwarded too early would be found there.
  ASSERT_TRUE(side.send(statisticsRequest()));
  std::vector<Message> before_config;
  ASSERT_TRUE(side.readUntil(isStatistics, 10s, &before_config));
  EXPECT_TRUE(before_config.empty());

  // Capabilities are left unset on purpose; the client is expected to fill them in on the way to
  // the host.
  proto::DesktopConfig desktop_config;
  desktop_config.set_flags(proto::CURSOR_POSITION);
  desktop_config.set_option_7(9);
  ASSERT_TRUE(side.send(desktopInput([&](auto* m) { *m->mutable_config() = desktop_config; })));
  // The held request has to be the very next message once the configuration is sent, and it has to
  // come through unchanged.
  std::optional<Message> forwarded = side.read();
  ASSERT_TRUE(forwarded);
  EXPECT_EQ(forwarded->desktop_manager().config_request().SerializeAsString(),
            request.SerializeAsString());
  // Two messages by now: the registration and the configuration. hostReceived() skips the first,
  // hence the size of 1 below.
  ASSERT_TRUE(host.waitForMessages(2));
  {
    const std::vector<proto::ClientToHost> received = hostReceived(host, 0);
    ASSERT_EQ(received.size(), 1u);
    proto::DesktopConfig expected = desktop_config;
    // The 17 comes from the client, since the application set no capabilities. Comparing the
    // serialised forms shows that the flags and option_7 pass through and that nothing else is
    // added.
    expected.set_capabilities(17);
    EXPECT_EQ(received[0].config().SerializeAsString(), expected.SerializeAsString());
  }

  // Input reaches the host as it came, in order.
  std::vector<proto::client::AppIpcMessage> inputs;
  // A negative x and a y above 65535 would show up any clamping or narrowing to 16 bits on the
  // way.
  inputs.push_back(desktopInput([](auto* m) {
    m->mutable_mouse_event()->set_mask(5);
    m->mutable_mouse_event()->set_x(-3);
    m->mutable_mouse_event()->set_y(70000);
  }));
  inputs.push_back(desktopInput([](auto* m) {
    m->mutable_key_event()->set_keycode(0x1e);
    m->mutable_key_event()->set_flags(4);
  }));
  inputs.push_back(desktopInput([](auto* m) {
    m->mutable_hot_key()->add_keys(1);
    m->mutable_hot_key()->add_keys(2);
  }));
  inputs.push_back(desktopInput([](auto* m) {
    m->mutable_input_state()->set_source(proto::InputStateEvent::DESKTOP);
    m->mutable_input_state()->set_state(true);
  }));
  // The screen choice and the power control below have no message of their own towards the host;
  // they travel as named extensions with the serialised message as data.
  inputs.push_back(desktopInput([](auto* m) { m->mutable_screen()->set_id(7); }));
  inputs.push_back(desktopInput(
      [](auto* m) { m->mutable_power_control()->set_action(proto::PowerControl::ACTION_REBOOT); }));
  // This input adds nothing to the number awaited below: seven inputs are sent, and six messages
  // are expected from them.
  inputs.push_back(desktopInput([](auto* m) { m->mutable_preferred_size()->set_width(10); }));
  for (const proto::client::AppIpcMessage& input : inputs)
    ASSERT_TRUE(side.send(input));
  // Registration and configuration make 2, the forwarded inputs 6. Without the registration 7
  // remain, with the configuration at 0, so inputs[n] is found at received[n + 1].
  ASSERT_TRUE(host.waitForMessages(2 + 6)) << side.client().log();
  {
    const std::vector<proto::ClientToHost> received = hostReceived(host, 0);
    ASSERT_EQ(received.size(), 7u);
    EXPECT_EQ(received[1].mouse_event().SerializeAsString(),
              inputs[0].desktop_manager().mouse_event().SerializeAsString());
    EXPECT_EQ(received[2].key_event().SerializeAsString(),
              inputs[1].desktop_manager().key_event().SerializeAsString());
    EXPECT_EQ(received[3].hot_key().SerializeAsString(),
              inputs[2].desktop_manager().hot_key().SerializeAsString());
    EXPECT_EQ(received[4].input_state().SerializeAsString(),
              inputs[3].desktop_manager().input_state().SerializeAsString());
    EXPECT_EQ(received[5].extension().name(), "select_screen");
    EXPECT_EQ(received[5].extension().data(),
              inputs[4].desktop_manager().screen().SerializeAsString());
    EXPECT_EQ(received[6].extension().name(), "power_control");
    EXPECT_EQ(received[6].extension().data(),
              inputs[5].desktop_manager().power_control().SerializeAsString());
  }
  EXPECT_EQ(side.client().count("] Current screen changed: 7\n"), 1u);

  // From the host: a screen list, the host's input state and cursor position, extensions.
  proto::ScreenList screens;
  screens.set_current_screen(2);
  screens.set_primary_screen(1);
  screens.add_screens()->set_id(1);
  // The escape and line feed in the title have to reach the application untouched but appear
  // escaped in the log, where ESC becomes the four characters \x1b and the line feed \x0a. A
  // host's text can thus neither control a terminal nor begin a log line of its own.
  screens.mutable_screens(0)->set_title("Main\x1b[2J\n");
  ASSERT_TRUE(host.sendTo(0, hostMessage([&](auto* m) {
                            m->mutable_extension()->set_name("select_screen");
                            m->mutable_extension()->set_data(screens.SerializeAsString());
                          })));
  std::optional<Message> list = side.read();
  ASSERT_TRUE(list);
  // Compared as a whole, so the current and primary screen have to survive as well as the list.
  EXPECT_EQ(list->desktop_manager().screen_list().SerializeAsString(), screens.SerializeAsString());
  EXPECT_EQ(side.client().count("] Screen #0: id=1, title=Main\\x1b[2J\\x0a\n"), 1u)
      << side.client().log();

  // The opposite direction of the input state sent above, told apart by its source: HOST here,
  // DESKTOP there.
  ASSERT_TRUE(host.sendTo(0, hostMessage([](auto* m) {
                            m->mutable_input_state()->set_source(proto::InputStateEvent::HOST);
                            m->mutable_input_state()->set_state(true);
                          })));
  std::optional<Message> state = side.read();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->desktop_manager().input_state().source(), proto::InputStateEvent::HOST);
  EXPECT_TRUE(state->desktop_manager().input_state().state());

  ASSERT_TRUE(host.sendTo(0, hostMessage([](auto* m) {
                            m->mutable_cursor_position()->set_x(12);
                            // A negative coordinate has to keep its sign.
                            m->mutable_cursor_position()->set_y(-4);
                          })));
  std::optional<Message> position = side.read();
  ASSERT_TRUE(position);
  EXPECT_EQ(position->desktop_manager().cursor_position().x(), 12);
  EXPECT_EQ(position->desktop_manager().cursor_position().y(), -4);

  struct HostCase {
    std::string bytes;
    const char* line;  // Null: no line.
  };
  // Two levels of parsing can fail, each with its own line: the outer message, and the data inside
  // an extension whose outer message is sound. The first case checks that an unknown extension's
  // name is escaped like the screen title, so that its line break cannot forge a line.
  const HostCase host_cases[] = {
      {hostMessage([](auto* m) { m->mutable_extension()->set_name("foo\r\nI forged"); }),
       "] Unknown extension: foo\\x0d\\x0aI forged\n"},
      {hostMessage([](auto* m) {
         m->mutable_extension()->set_name("select_screen");
         m->mutable_extension()->set_data("\xff\xff");
       }),
       "] Unable to parse select screen extension data\n"},
      {"\xff\xff\xff", "] Invalid message from host\n"},
      {"", "] Unhandled message from host\n"},
  };
  for (const HostCase& c : host_cases) {
    SCOPED_TRACE(c.line);
    // As with the application's commands, the line awaited is one more than the log holds before
    // sending.
    const size_t before = side.client().count(c.line);
    ASSERT_TRUE(host.sendTo(0, c.bytes));
    EXPECT_TRUE(side.client().waitForLog(c.line, before + 1)) << side.client().log();
  }
  // "task_manager" is ignored without a line: the next message is handled, nothing before it.
  ASSERT_TRUE(host.sendTo(
      0, hostMessage([](auto* m) { m->mutable_extension()->set_name("task_manager"); })));
  ASSERT_TRUE(side.send(statisticsRequest()));
  // Collects what arrives ahead of the statistics; an ignored extension must leave nothing for the
  // application here and no trace of its name in the log.
  std::vector<Message> skipped;
  std::optional<Message> running = side.readUntil(isStatistics, 10s, &skipped);
  ASSERT_TRUE(running);
  EXPECT_TRUE(skipped.empty());
  EXPECT_EQ(side.client().count("task_manager"), 0u);

  // A running session reports its channel's live totals.
  const proto::client::SessionStatisticsResponse& live = running->statistics_response();
  // Both totals are above zero because messages have gone each way; no video was sent, so the
  // frame rate is 0 while the 32 bits per pixel are reported all the same.
  EXPECT_GT(live.rx_bytes(), 0u);
  EXPECT_GT(live.tx_bytes(), 0u);
  EXPECT_EQ(live.bits_per_pixel(), 32);
  EXPECT_EQ(live.frame_rate(), 0);

  // Stopped, the session keeps its counts; a new start pairs again.
  ASSERT_TRUE(side.send(sessionControl(proto::SESSION_TYPE_DESKTOP_MANAGER, Control::STOP)));
  // Once the host has seen the close, the statistics request below is sure to follow the stop.
  ASSERT_TRUE(host.waitForCloses(1));
  ASSERT_TRUE(side.send(statisticsRequest()));
  std::optional<Message> stopped = side.readUntil(isStatistics);
  ASSERT_TRUE(stopped);
  // At least as large and not equal, since bytes can still pass between the first reading and the
  // stop.
  EXPECT_GE(stopped->statistics_response().rx_bytes(), live.rx_bytes());
  EXPECT_GE(stopped->statistics_response().tx_bytes(), live.tx_bytes());
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));
  // Counts both connections: a new start opens its own instead of taking up the old one.
  ASSERT_TRUE(host.waitForUpgrades(2));
}

// A refused registration stops the session; the next start is a new session.
TEST(SessionManagerTest, RefusedRegistrationLetsTheNextStartThrough) {
  test_support::WebSocketHost::Options refusing;
  refusing.mode = test_support::WebSocketHost::Mode::kRefusal;
  // Two hosts, so that the second start goes to one that accepts while the refusing one is still
  // there.
  test_support::WebSocketHost refusal(refusing);
  test_support::WebSocketHost host;
  AppSide side;
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, refusal, /*success=*/false));
  // It never paired: no time, no speed.
  ASSERT_TRUE(side.send(statisticsRequest()));
  std::optional<Message> statistics = side.readUntil(isStatistics);
  ASSERT_TRUE(statistics);
  // A duration of 0 cannot serve as a divisor, so the average has to be reported as 0 in this
  // case.
  EXPECT_EQ(statistics->statistics_response().duration(), 0u);
  EXPECT_EQ(statistics->statistics_response().average_rx_speed(), 0u);
  EXPECT_EQ(statistics->statistics_response().frame_rate(), 0);

  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));
  // The refusal must have ended the first session by itself, as no STOP was sent. A session that
  // had stayed would have refused this start with that line.
  EXPECT_EQ(side.client().count("already started"), 0u);

  // A running session's time counts up to now, and so do its averages.
  ASSERT_TRUE(side.send(desktopInput([](auto* m) { m->mutable_config(); })));
  std::optional<Message> later;
  // Polls until a duration of at least 1 is reported, as the check below divides by it. A read
  // that fails ends the wait early and leaves |later| empty, which the assertion after it catches.
  ASSERT_TRUE(test_support::waitUntil(
      [&] {
        if (!side.send(statisticsRequest()))
          return true;
        later = side.readUntil(isStatistics);
        return !later || later->statistics_response().duration() >= 1;
      },
      10s));
  ASSERT_TRUE(later);
  // Both sides use the same answer, so traffic between two readings cannot disturb the check. The
  // division drops the remainder: 1501 bytes over 2 give 750.
  EXPECT_EQ(later->statistics_response().average_tx_speed(),
            later->statistics_response().tx_bytes() / later->statistics_response().duration());
}

// A host that drops the paired connection: one DISCONNECTED update without an id, and the
// session stays started until the application stops it.
TEST(SessionManagerTest, LostHostGivesOneDisconnectedUpdate) {
  test_support::WebSocketHost host;
  AppSide side;
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));
  // The channel reads, and so notices the loss, once the application has configured it.
  ASSERT_TRUE(side.send(desktopInput([](auto* m) { m->mutable_config(); })));
  // The configuration has to have reached the host before the drop; otherwise the connection could
  // go before the channel is reading.
  ASSERT_TRUE(host.waitForMessages(2));
  ASSERT_TRUE(host.dropConnection(0));
  std::optional<Message> lost = side.readUntil(isStatus);
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->status_update().session_type(), proto::SESSION_TYPE_DESKTOP_MANAGER);
  EXPECT_EQ(lost->status_update().status().id(), "");
  EXPECT_EQ(lost->status_update().status().connection_status().state(),
            proto::CONNECTION_STATE_DISCONNECTED);

  // Losing the host does not end the session, unlike a refused registration: a START is still
  // turned away.
  const proto::ConnectionConfig config = hostConfig(host.port(), kId);
  ASSERT_TRUE(side.sendAndWaitForLog(
      sessionControl(proto::SESSION_TYPE_DESKTOP_MANAGER, Control::START, &config),
      "] Desktop Manager session already started\n"));
  ASSERT_TRUE(side.send(statisticsRequest()));
  std::vector<Message> skipped;
  std::optional<Message> statistics = side.readUntil(isStatistics, 10s, &skipped);
  ASSERT_TRUE(statistics);
  // A second DISCONNECTED update, or an answer to the refused start, would have been collected
  // here.
  EXPECT_TRUE(skipped.empty()) << skipped.size() << " more messages";
  // The bytes sent before the loss are still reported after it.
  EXPECT_GT(statistics->statistics_response().tx_bytes(), 0u);

  // Only this STOP makes room for the start below, which would otherwise be refused and get none
  // of its three status updates.
  ASSERT_TRUE(side.send(sessionControl(proto::SESSION_TYPE_DESKTOP_MANAGER, Control::STOP)));
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));
}

}  // namespace
}  // namespace e2e
