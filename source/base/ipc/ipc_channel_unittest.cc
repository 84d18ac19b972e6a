#include "base/ipc/ipc_channel.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/system/system_error.hpp>

#include "base/ipc/ipc_channel_proxy.h"
#include "base/logging.h"
#include "base/memory/byte_array.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "base/waitable_event.h"
#include "proto/client_ipc.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_app_stand_in.h"
#include "tests/support/stderr_recorder.h"
#include "tests/support/temp_dir.h"

namespace base {
namespace {

using namespace std::chrono_literals;
using test_support::DesktopAppStandIn;

constexpr auto kTimeout = 30s;
constexpr uint32_t kMaxSize = 16 * 1024 * 1024;
constexpr char kChannelError[] = "Error in IPC channel ";

std::string toString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> toBytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// What the application sends: a session start whose port numbers the message.
std::string appMessage(uint32_t number) {
  proto::client::AppIpcMessage message;
  proto::client::ClientSessionControl* control = message.mutable_session_control();
  control->set_session_type(proto::SESSION_TYPE_DESKTOP_MANAGER);
  control->set_request(proto::client::ClientSessionControl::START);
  control->mutable_connection_config()->set_server_address("host.example");
  control->mutable_connection_config()->set_server_port(number);
  return message.SerializeAsString();
}

// What the client sends: a statistics response whose byte count numbers the message.
std::vector<uint8_t> clientMessage(uint64_t number) {
  proto::client::ClientAgentIpcMessage message;
  message.mutable_statistics_response()->set_rx_bytes(number);
  message.mutable_statistics_response()->set_duration(7);
  return serialize(message);
}

std::optional<uint64_t> clientMessageNumber(const std::optional<std::string>& frame) {
  proto::client::ClientAgentIpcMessage message;
  if (!frame || !message.ParseFromString(*frame) || !message.has_statistics_response())
    return std::nullopt;
  return message.statistics_response().rx_bytes();
}

// A payload whose bytes tell their offset, so that a shifted or torn message shows.
std::string patterned(size_t size, uint8_t seed = 0) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>((i * 131 + seed) & 0xFF);
  return text;
}

// What the channel told its listener, read from the test's thread.
class RecordingListener final : public IpcChannel::Listener {
 public:
  // Runs on the channel's thread inside onIpcMessageReceived, after the message is recorded.
  std::function<void(const std::string&)> on_message;

  void onIpcDisconnected() override {
    std::lock_guard lock(lock_);
    ++disconnects_;
    changed_.notify_all();
  }

  void onIpcMessageReceived(const std::vector<uint8_t>& message) override {
    const std::string text = toString(message);
    {
      std::lock_guard lock(lock_);
      messages_.push_back(text);
      changed_.notify_all();
    }
    if (on_message)
      on_message(text);
  }

  bool waitForMessages(size_t count) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kTimeout, [&] { return messages_.size() >= count; });
  }

  bool waitForDisconnect() {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kTimeout, [&] { return disconnects_ > 0; });
  }

  std::vector<std::string> messages() const {
    std::lock_guard lock(lock_);
    return messages_;
  }

  int disconnects() const {
    std::lock_guard lock(lock_);
    return disconnects_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  int disconnects_ = 0;
};

// The channel lives on a thread of its own with an asynchronous-I/O loop, as on the client's
// main thread; the test's thread plays the desktop application.
class IpcChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    LoggingSettings settings;
    settings.min_log_level = LOG_INFO;
    initLogging(settings);
    thread_.start(MessageLoop::TYPE_ASIO, nullptr);
    createChannel();
  }

  void TearDown() override {
    destroyChannel();
    thread_.stop();
    initLogging(LoggingSettings());
  }

  // Runs |task| on the channel's thread and waits for it.
  void run(std::function<void()> task) {
    auto done = std::make_shared<WaitableEvent>(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
    auto shared_task = std::make_shared<std::function<void()>>(std::move(task));
    thread_.taskRunner()->postTask([done, shared_task] {
      (*shared_task)();
      done->signal();
    });
    if (!done->wait(kTimeout)) {
      ADD_FAILURE() << "The channel's thread did not run the task";
      std::abort();
    }
  }

  // Runs on the channel's thread every socket completion that is ready, so that whatever the
  // channel has read by now has also been handled.
  void settle() {
    run([] { MessageLoop::current()->pumpAsio()->ioContext().poll(); });
  }

  void createChannel() {
    run([this] { channel_ = std::make_unique<IpcChannel>(); });
  }

  void destroyChannel() {
    run([this] { channel_.reset(); });
  }

  // Connects the channel to |app|, installs |listener| and resumes reading.
  void connectTo(DesktopAppStandIn& app, RecordingListener* listener, bool resume = true) {
    bool connected = false;
    run([&] {
      connected = channel_->connect(app.channelId16());
      channel_->setListener(listener);
      if (resume)
        channel_->resume();
    });
    ASSERT_TRUE(connected);
    ASSERT_TRUE(app.accept());
  }

  void send(std::string_view payload) {
    run([this, bytes = toBytes(payload)]() mutable { channel_->send(std::move(bytes)); });
  }

  bool isConnected() {
    bool connected = false;
    run([&] { connected = channel_->isConnected(); });
    return connected;
  }

  // Destroys the channel when it goes: declared after the listener and the application that a
  // block makes, it ends the channel before they end.
  class ChannelEnd {
   public:
    explicit ChannelEnd(IpcChannelTest* test) : test_(test) {}
    ~ChannelEnd() { test_->destroyChannel(); }

   private:
    IpcChannelTest* const test_;
  };

  test_support::StderrRecorder log_;
  // Outlives the channel, which TearDown() destroys.
  RecordingListener listener_;
  Thread thread_;
  std::unique_ptr<IpcChannel> channel_;
};

TEST_F(IpcChannelTest, MessagesGoBothWaysInOrder) {
  DesktopAppStandIn app;
  connectTo(app, &listener_);

  constexpr int kCount = 50;
  for (int i = 0; i < kCount; ++i)
    ASSERT_TRUE(app.writeFrame(appMessage(static_cast<uint32_t>(i))));
  run([this] {
    for (int i = 0; i < kCount; ++i)
      channel_->send(clientMessage(static_cast<uint64_t>(i)));
  });

  for (int i = 0; i < kCount; ++i)
    EXPECT_EQ(clientMessageNumber(app.readFrame()), static_cast<uint64_t>(i));

  ASSERT_TRUE(listener_.waitForMessages(kCount));
  const std::vector<std::string> messages = listener_.messages();
  ASSERT_EQ(messages.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    proto::client::AppIpcMessage message;
    ASSERT_TRUE(message.ParseFromString(messages[i]));
    EXPECT_EQ(message.session_control().connection_config().server_port(),
              static_cast<uint32_t>(i));
  }
  EXPECT_EQ(listener_.disconnects(), 0);
  EXPECT_EQ(log_.count(kChannelError), 0u);
}

// The bytes on the wire: a 4-byte length in host byte order, then the payload, nothing else.
TEST_F(IpcChannelTest, FramesOnTheWire) {
  DesktopAppStandIn app;
  connectTo(app, &listener_);

  send("abc");
  send(std::string(1, '\0'));
  const std::optional<std::vector<uint8_t>> bytes = app.readExactly(4 + 3 + 4 + 1);
  ASSERT_TRUE(bytes);
  const uint32_t three = 3;
  const uint32_t one = 1;
  std::vector<uint8_t> expected(reinterpret_cast<const uint8_t*>(&three),
                                reinterpret_cast<const uint8_t*>(&three) + 4);
  expected.insert(expected.end(), {'a', 'b', 'c'});
  expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&one),
                  reinterpret_cast<const uint8_t*>(&one) + 4);
  expected.push_back(0);
  EXPECT_EQ(*bytes, expected);
}

TEST_F(IpcChannelTest, FramesAreCutFromTheStreamWhateverTheReads) {
  DesktopAppStandIn app;
  connectTo(app, &listener_);

  // Two frames in one write, so that they arrive together.
  std::vector<uint8_t> both = test_support::ipcFrame("first");
  const std::vector<uint8_t> second = test_support::ipcFrame(appMessage(2));
  both.insert(both.end(), second.begin(), second.end());
  ASSERT_TRUE(app.writeRaw(both));
  ASSERT_TRUE(listener_.waitForMessages(2));

  // One frame in pieces, each read by the channel before the next is written; the prefix is
  // split too.
  const std::string payload = patterned(10000, 3);
  const std::vector<uint8_t> frame = test_support::ipcFrame(payload);
  const size_t cuts[] = {0, 1, 3, 4, 5, 1000, 4096, 9999, frame.size()};
  for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
    ASSERT_TRUE(app.writeRaw(frame.data() + cuts[i], cuts[i + 1] - cuts[i]));
    ASSERT_TRUE(app.waitUntilConsumed());
    settle();
    if (i + 2 < std::size(cuts)) {
      EXPECT_EQ(listener_.messages().size(), 2u) << "delivered before its last piece";
    }
  }
  ASSERT_TRUE(listener_.waitForMessages(3));
  settle();

  const std::vector<std::string> messages = listener_.messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "first");
  EXPECT_EQ(messages[1], appMessage(2));
  EXPECT_EQ(messages[2], payload);
}

// Lengths outside 1 to 16 MiB end the channel in either direction: one WARNING line naming the
// loop, one onIpcDisconnected(), nothing written. The limit itself passes both ways.
TEST_F(IpcChannelTest, LengthLimits) {
  enum Direction { kIncoming, kOutgoing };
  struct Case {
    const char* name;
    Direction direction;
    uint64_t length;
    bool accepted;
  };
  const Case cases[] = {
      {"incoming 0", kIncoming, 0, false},
      {"incoming 16 MiB", kIncoming, kMaxSize, true},
      {"incoming 16 MiB + 1", kIncoming, kMaxSize + 1ULL, false},
      {"empty send", kOutgoing, 0, false},
      {"outgoing 16 MiB", kOutgoing, kMaxSize, true},
      {"outgoing 16 MiB + 1", kOutgoing, kMaxSize + 1ULL, false},
  };

  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const size_t errors_before = log_.count(kChannelError);
    destroyChannel();
    createChannel();
    DesktopAppStandIn app;
    RecordingListener listener;
    const ChannelEnd channel_end(this);
    connectTo(app, &listener);

    const std::string payload = patterned(std::min<uint64_t>(test_case.length, kMaxSize), 9);
    if (test_case.direction == kIncoming) {
      // A refused length is followed by bytes that must not be read as anything.
      const std::vector<uint8_t> frame = test_support::ipcFrameWithLength(
          static_cast<uint32_t>(test_case.length), test_case.accepted ? payload : "junk");
      ASSERT_TRUE(app.writeRaw(frame));
    } else {
      std::string bytes = payload;
      if (test_case.length > kMaxSize)
        bytes.push_back('!');
      send(bytes);
    }

    if (test_case.accepted) {
      if (test_case.direction == kIncoming) {
        ASSERT_TRUE(listener.waitForMessages(1));
        EXPECT_TRUE(listener.messages()[0] == payload) << "the message came torn";
      } else {
        const std::optional<std::string> frame = app.readFrame();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(*frame == payload) << "the message came torn";
      }
      EXPECT_TRUE(isConnected());
      EXPECT_EQ(listener.disconnects(), 0);
      EXPECT_EQ(log_.count(kChannelError), errors_before);
      continue;
    }

    ASSERT_TRUE(listener.waitForDisconnect());
    size_t unread = 0;
    EXPECT_TRUE(app.waitForEndOfStream(kTimeout, &unread));
    EXPECT_EQ(unread, 0u) << "a refused message went out";
    settle();
    EXPECT_FALSE(isConnected());
    EXPECT_EQ(listener.disconnects(), 1);
    EXPECT_TRUE(listener.messages().empty());
    EXPECT_EQ(log_.count(kChannelError), errors_before + 1);
    const std::string location = test_case.direction == kIncoming ? "doRead" : "doWrite";
    EXPECT_NE(log_.text().find("Error in IPC channel " + app.socketPath() + "': Message too long"),
              std::string::npos)
        << log_.text();
    EXPECT_NE(log_.text().find(", location: " + location + ")\n"), std::string::npos);
  }
}

TEST_F(IpcChannelTest, PauseInsideTheListenerStopsDeliveryUntilResume) {
  DesktopAppStandIn app;
  listener_.on_message = [this](const std::string& message) {
    if (message == "one")
      channel_->pause();
  };
  connectTo(app, &listener_);

  ASSERT_TRUE(app.writeFrame("one"));
  ASSERT_TRUE(listener_.waitForMessages(1));
  ASSERT_TRUE(app.writeFrame("two"));
  ASSERT_TRUE(app.writeFrame("three"));
  settle();
  settle();
  EXPECT_EQ(listener_.messages().size(), 1u);
  bool paused = false;
  run([&] { paused = channel_->isPaused(); });
  EXPECT_TRUE(paused);

  run([this] { channel_->resume(); });
  ASSERT_TRUE(listener_.waitForMessages(3));
  settle();
  EXPECT_EQ(listener_.messages(), (std::vector<std::string>{"one", "two", "three"}));
}

// A message completed while paused is held and comes first on resume().
TEST_F(IpcChannelTest, MessageHeldWhilePausedComesFirst) {
  DesktopAppStandIn app;
  connectTo(app, &listener_);
  settle();

  // Paused from outside while the read loop waits for bytes.
  run([this] { channel_->pause(); });
  ASSERT_TRUE(app.writeFrame("held"));
  ASSERT_TRUE(app.waitUntilConsumed());
  settle();
  EXPECT_TRUE(listener_.messages().empty());

  ASSERT_TRUE(app.writeFrame("newer"));
  run([this] { channel_->resume(); });
  ASSERT_TRUE(listener_.waitForMessages(2));
  settle();
  EXPECT_EQ(listener_.messages(), (std::vector<std::string>{"held", "newer"}));
}

// pause() and resume() from inside the listener deliver nothing twice.
TEST_F(IpcChannelTest, PauseAndResumeInsideTheListener) {
  DesktopAppStandIn app;
  listener_.on_message = [this](const std::string&) {
    channel_->pause();
    channel_->resume();
  };
  connectTo(app, &listener_);

  // The first message is held, so that it is delivered by resume() itself.
  run([this] { channel_->pause(); });
  ASSERT_TRUE(app.writeFrame("m0"));
  ASSERT_TRUE(app.waitUntilConsumed());
  settle();
  run([this] { channel_->resume(); });

  for (int i = 1; i < 10; ++i)
    ASSERT_TRUE(app.writeFrame("m" + std::to_string(i)));
  ASSERT_TRUE(listener_.waitForMessages(10));
  settle();
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i)
    expected.push_back("m" + std::to_string(i));
  EXPECT_EQ(listener_.messages(), expected);
}

// A resume() that follows a pause() before the read loop noticed it starts no second read loop
// (two would split the stream between them) and delivers no partly read message.
TEST_F(IpcChannelTest, ResumeRightAfterPauseKeepsOneReadLoop) {
  DesktopAppStandIn app;
  connectTo(app, &listener_);
  settle();

  run([this] {
    for (int i = 0; i < 3; ++i) {
      channel_->pause();
      channel_->resume();
    }
  });

  // Half a length prefix is in the channel's buffer while it is paused and resumed again.
  const std::string payload = patterned(300, 1);
  const std::vector<uint8_t> frame = test_support::ipcFrame(payload);
  ASSERT_TRUE(app.writeRaw(frame.data(), 2));
  ASSERT_TRUE(app.waitUntilConsumed());
  settle();
  run([this] {
    channel_->pause();
    channel_->resume();
  });
  settle();
  EXPECT_TRUE(listener_.messages().empty()) << "a partly read message was delivered";
  ASSERT_TRUE(app.writeRaw(frame.data() + 2, frame.size() - 2));

  constexpr int kCount = 200;
  std::vector<std::string> expected = {payload};
  for (int i = 0; i < kCount; ++i) {
    expected.push_back(patterned(1 + static_cast<size_t>(i) * 37, static_cast<uint8_t>(i)));
    ASSERT_TRUE(app.writeFrame(expected.back()));
  }
  ASSERT_TRUE(listener_.waitForMessages(expected.size()));
  settle();
  EXPECT_TRUE(listener_.messages() == expected);
  EXPECT_EQ(log_.count(kChannelError), 0u);
}

// The application going away breaks the channel once, even when a read and a write both fail.
TEST_F(IpcChannelTest, ApplicationClosingGivesOneDisconnect) {
  DesktopAppStandIn app;
  connectTo(app, &listener_);

  // More than the socket buffers hold, so that the write is still in flight.
  send(patterned(kMaxSize));
  send("queued behind it");
  app.closeConnection();

  ASSERT_TRUE(listener_.waitForDisconnect());
  settle();
  EXPECT_FALSE(isConnected());
  run([this] { channel_->disconnect(FROM_HERE); });
  settle();
  EXPECT_EQ(listener_.disconnects(), 1);
  EXPECT_EQ(log_.count(kChannelError), 1u) << log_.text();
  EXPECT_EQ(log_.count("Disconnect /tmp/"), 1u) << "a later disconnect() logged";
  EXPECT_NE(log_.text().find("(from : onErrorOccurred@ipc_channel.cc:"), std::string::npos);
}

TEST_F(IpcChannelTest, DisconnectFromInsideTheListenerIsQuiet) {
  DesktopAppStandIn app;
  listener_.on_message = [this](const std::string& message) {
    proto::client::AppIpcMessage parsed;
    if (parsed.ParseFromString(message) && parsed.has_finish_notice())
      channel_->disconnect(FROM_HERE);
  };
  connectTo(app, &listener_);

  proto::client::AppIpcMessage finish;
  finish.mutable_finish_notice();
  // One write, so that the message after the notice is already waiting when the listener
  // disconnects (a later write could meet the closed socket).
  std::vector<uint8_t> frames;
  for (const std::string& payload : {appMessage(1), finish.SerializeAsString(), appMessage(2)}) {
    const std::vector<uint8_t> frame = test_support::ipcFrame(payload);
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  ASSERT_TRUE(app.writeRaw(frames));

  EXPECT_TRUE(app.waitForEndOfStream());
  settle();
  EXPECT_FALSE(isConnected());
  EXPECT_EQ(listener_.messages().size(), 2u);
  EXPECT_EQ(listener_.disconnects(), 0);
  EXPECT_EQ(log_.count(kChannelError), 0u) << log_.text();
  EXPECT_EQ(log_.count("Disconnect " + app.socketPath() + "(from : operator()@"), 1u)
      << log_.text();
}

TEST_F(IpcChannelTest, DisconnectByTheOwnerTellsNoListener) {
  DesktopAppStandIn app;
  connectTo(app, &listener_);
  send("pending");
  run([this] { channel_->disconnect(FROM_HERE); });
  EXPECT_TRUE(app.waitForEndOfStream());
  settle();
  EXPECT_EQ(listener_.disconnects(), 0);
  EXPECT_EQ(log_.count(kChannelError), 0u);
}

// The lines that a channel's life leaves in the log.
TEST_F(IpcChannelTest, LogLines) {
  DesktopAppStandIn app;
  connectTo(app, &listener_);
  run([this] { channel_->setListener(nullptr); });
  run([this] { channel_->disconnect(FROM_HERE); });
  destroyChannel();

  const std::string name = app.socketPath();
  const std::string text = log_.text();
  for (const std::string& line : {std::string("IpcChannel] Ctor\n"),
                                  "setListener] Listener changed (channel=" + name + ")(1)\n",
                                  "setListener] Listener changed (channel=" + name + ")(0)\n",
                                  "disconnect] Disconnect " + name + "(from : operator()@",
                                  std::string(") \n"), "~IpcChannel] Dtor: " + name + "\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_EQ(log_.count("Disconnect "), 1u);
}

// A channel that never connected: resume() does nothing, a send is queued and never written,
// and neither says anything.
TEST_F(IpcChannelTest, ChannelThatIsNotConnected) {
  bool paused = false;
  std::filesystem::path peer_path = "unset";
  run([&] {
    channel_->resume();
    paused = channel_->isPaused();
    channel_->send(toBytes("nowhere"));
    peer_path = channel_->peerFilePath();
  });
  settle();
  EXPECT_TRUE(paused);
  EXPECT_FALSE(isConnected());
  EXPECT_TRUE(peer_path.empty());
  EXPECT_EQ(log_.count(kChannelError), 0u);
  EXPECT_EQ(log_.count("peerFilePath] NOT IMPLEMENTED\n"), 1u);
}

TEST_F(IpcChannelTest, ConnectFailures) {
  // A socket file that nobody listens on any more.
  const std::string stale_id = test_support::uniqueChannelId();
  {
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = test_support::ipcSocketPath(stale_id);
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
  }

  struct Case {
    std::u16string id;
    const char* line;
  };
  const std::string missing_id = test_support::uniqueChannelId();
  const Case cases[] = {
      {u"", "connect] Empty channel id\n"},
      {std::u16string(missing_id.begin(), missing_id.end()),
       "connect] Unable to connect: No such file or directory\n"},
      {std::u16string(stale_id.begin(), stale_id.end()),
       "connect] Unable to connect: Connection refused\n"},
      {std::u16string(u"a\0b", 3), "connect] Unable to connect: Invalid argument\n"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.line);
    bool connected = true;
    run([&] { connected = channel_->connect(test_case.id); });
    EXPECT_FALSE(connected);
    EXPECT_FALSE(isConnected());
    EXPECT_EQ(log_.count(test_case.line), 1u) << log_.text();
  }
  ::unlink(test_support::ipcSocketPath(stale_id).c_str());
}

// An id with a "/" would reach a socket other than "/tmp/trevalin_wvn.<id>": here one that listens
// in a folder of such a name, and another channel's socket reached through that folder.
TEST_F(IpcChannelTest, ChannelIdWithSlashIsRefused) {
  const std::string folder_id = test_support::uniqueChannelId();
  const std::string folder = test_support::ipcSocketPath(folder_id);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  {
    DesktopAppStandIn below(folder_id + "/s");
    DesktopAppStandIn above(test_support::uniqueChannelId());
    const std::string beside = folder_id + "/../trevalin_wvn." + above.channelId();
    for (const std::string& id : {below.channelId(), beside}) {
      SCOPED_TRACE(id);
      bool connected = true;
      run([&] { connected = channel_->connect(std::u16string(id.begin(), id.end())); });
      EXPECT_FALSE(connected);
      EXPECT_FALSE(isConnected());
    }
    EXPECT_EQ(log_.count("connect] Unable to connect: Invalid argument\n"), 2u) << log_.text();
    EXPECT_FALSE(below.accept(0ms));
    EXPECT_FALSE(above.accept(0ms));
  }
  ::rmdir(folder.c_str());
}

// 103 bytes is the longest socket path; one more is refused before any system call, even where
// the system itself would allow it.
TEST_F(IpcChannelTest, SocketPathLimit) {
  const size_t prefix = std::strlen("/tmp/trevalin_wvn.");
  {
    DesktopAppStandIn app(test_support::uniqueChannelId(103 - prefix));
    ASSERT_EQ(app.socketPath().size(), 103u);
    connectTo(app, &listener_);
    send("fits");
    EXPECT_EQ(app.readFrame(), "fits");
  }

  destroyChannel();
  createChannel();
  DesktopAppStandIn app(test_support::uniqueChannelId(104 - prefix));
  ASSERT_EQ(app.socketPath().size(), 104u);
  int error = 0;
  bool returned = false;
  run([&] {
    try {
      channel_->connect(app.channelId16());
      returned = true;
    } catch (const boost::system::system_error& exception) {
      error = exception.code().value();
    }
  });
  EXPECT_FALSE(returned);
  EXPECT_EQ(error, ENAMETOOLONG);
  EXPECT_FALSE(isConnected());
  EXPECT_FALSE(app.accept(0ms));
}

// Whatever sits at the socket path is checked before connecting: only a socket of this user
// there is tried, and anything else is refused at once, without a connection.
TEST_F(IpcChannelTest, PathThatIsNotASocketOfThisUserIsRefused) {
  DesktopAppStandIn target;
  struct Case {
    const char* name;
    bool needs_root;
    // Makes what lies at |path|.
    std::function<void(const std::string& path)> make;
    std::string line;
  };
  std::vector<int> held;  // The other user's listener and the connections that fill its backlog.
  const Case cases[] = {
      {"regular file", false,
       [](const std::string& path) { test_support::writeFile(path, "not a socket"); },
       "connect] Unable to connect: the path is not a socket\n"},
      {"link to a socket of this user", false,
       [&](const std::string& path) {
         ASSERT_EQ(::symlink(target.socketPath().c_str(), path.c_str()), 0);
       },
       "connect] Unable to connect: the path is not a socket\n"},
      // Its connect would block for good: the listener never accepts and its backlog is full.
      {"another user's socket that never accepts", true,
       [&](const std::string& path) {
         const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_NE(listener, -1);
         held.push_back(listener);
         sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         std::memcpy(address.sun_path, path.data(), path.size());
         ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
         ASSERT_EQ(::listen(listener, 0), 0);
         bool full = false;
         for (int i = 0; i < 64 && !full; ++i) {
           const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
           ASSERT_NE(filler, -1);
           held.push_back(filler);
           full = ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 &&
                  errno == EAGAIN;
         }
         ASSERT_TRUE(full);
         ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
       },
       "connect] Unable to connect: the socket belongs to another user (uid 65534, expected " +
           std::to_string(::geteuid()) + ")\n"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    if (test_case.needs_root && ::geteuid() != 0)
      continue;
    const std::string id = test_support::uniqueChannelId();
    const std::string path = test_support::ipcSocketPath(id);
    test_case.make(path);
    if (testing::Test::HasFatalFailure())
      break;

    const size_t lines = log_.count(test_case.line);
    bool connected = true;
    run([&] { connected = channel_->connect(std::u16string(id.begin(), id.end())); });
    EXPECT_FALSE(connected);
    EXPECT_FALSE(isConnected());
    EXPECT_EQ(log_.count(test_case.line), lines + 1) << log_.text();
    ::unlink(path.c_str());
  }
  EXPECT_FALSE(target.accept(0ms));
  for (int descriptor : held)
    ::close(descriptor);
}

// The connection to the application must not leak into programs that this process starts.
TEST_F(IpcChannelTest, ConnectedSocketIsClosedOnExec) {
  DesktopAppStandIn app;
  // The socket that the connect opens; it runs on the channel's thread while the test's thread
  // waits, so no other socket appears meanwhile.
  std::vector<int> opened;
  bool connected = false;
  run([&] {
    auto sockets = [] {
      std::vector<int> list;
      for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int descriptor = std::stoi(entry.path().filename().string());
        struct stat status = {};
        if (::fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode))
          list.push_back(descriptor);
      }
      std::sort(list.begin(), list.end());
      return list;
    };
    const std::vector<int> before = sockets();
    connected = channel_->connect(app.channelId16());
    const std::vector<int> after = sockets();
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(opened));
  });
  ASSERT_TRUE(connected);
  ASSERT_TRUE(app.accept());
  ASSERT_EQ(opened.size(), 1u);
  const int flags = ::fcntl(opened[0], F_GETFD);
  ASSERT_NE(flags, -1);
  EXPECT_TRUE(flags & FD_CLOEXEC);
}

// Anyone can create the socket in /tmp first: a peer running as another user is refused.
TEST_F(IpcChannelTest, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to listen as another user";

  constexpr uid_t kNobody = 65534;
  const std::string id = test_support::uniqueChannelId();
  const std::string path = test_support::ipcSocketPath(id);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  int ready[2] = {-1, -1};
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);

  // The impostor: only system calls between fork and _exit.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::alarm(60);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(2);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener == -1 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 1) != 0) {
      ::_exit(3);
    }
    // Its socket file is handed to the test's user below: the path check passes, and only the
    // peer check can tell the impostor.
    if (::write(ready[1], "r", 1) != 1)
      ::_exit(4);
    const int connection = ::accept(listener, nullptr, nullptr);
    char byte = 0;
    while (connection != -1 && ::read(connection, &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  pollfd entry = {ready[0], POLLIN, 0};
  char byte = 0;
  const bool listening = ::poll(&entry, 1, 30000) == 1 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!listening) {
    test_support::reapChild(child, 10s);
    FAIL() << "the other user's listener did not start";
  }
  ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);

  bool connected = true;
  run([&] { connected = channel_->connect(std::u16string(id.begin(), id.end())); });
  EXPECT_FALSE(connected);
  EXPECT_FALSE(isConnected());
  EXPECT_EQ(log_.count("connect] Unable to connect: the peer runs as another user (uid 65534"), 1u)
      << log_.text();
  // The refused connection is closed at once: the impostor sees its end and exits.
  EXPECT_TRUE(test_support::reapChild(child, 10s));
  ::unlink(path.c_str());
}

// The adopting constructor takes a connected socket as it is and keeps it from child programs.
TEST_F(IpcChannelTest, AdoptsAConnectedSocket) {
  int pair[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  bool connected = false;
  bool paused = false;
  int descriptor_flags = 0;
  run([&] {
    IpcChannel::Socket socket(MessageLoop::current()->pumpAsio()->ioContext(),
                              boost::asio::local::stream_protocol(), pair[0]);
    channel_ = std::make_unique<IpcChannel>(u"adopted", std::move(socket));
    connected = channel_->isConnected();
    paused = channel_->isPaused();
    descriptor_flags = ::fcntl(pair[0], F_GETFD);
    channel_->setListener(&listener_);
    channel_->resume();
    channel_->send(toBytes("to the peer"));
  });
  EXPECT_TRUE(connected);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(descriptor_flags & FD_CLOEXEC);

  const std::vector<uint8_t> frame = test_support::ipcFrame("from the peer");
  ASSERT_EQ(::write(pair[1], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  ASSERT_TRUE(listener_.waitForMessages(1));
  EXPECT_EQ(listener_.messages()[0], "from the peer");

  const std::vector<uint8_t> expected = test_support::ipcFrame("to the peer");
  std::vector<uint8_t> received(expected.size());
  size_t done = 0;
  while (done < received.size()) {
    const ssize_t got = ::read(pair[1], received.data() + done, received.size() - done);
    ASSERT_GT(got, 0);
    done += static_cast<size_t>(got);
  }
  EXPECT_EQ(received, expected);

  destroyChannel();
  EXPECT_TRUE(log_.text().find("Dtor: adopted\n") != std::string::npos);
  ::close(pair[1]);
}

// Any thread sends through the proxy; the order of its sends is the order on the wire.
TEST_F(IpcChannelTest, ThousandSendsThroughTheProxyFromAnotherThread) {
  DesktopAppStandIn app;
  connectTo(app, &listener_);
  std::shared_ptr<IpcChannelProxy> proxy;
  run([&] { proxy = channel_->channelProxy(); });

  constexpr uint64_t kCount = 1000;
  std::thread sender([proxy] {
    for (uint64_t i = 0; i < kCount; ++i)
      proxy->send(clientMessage(i));
  });
  // The channel's own thread writes at the same time.
  run([this] { channel_->send(toBytes(patterned(256 * 1024))); });

  uint64_t next = 0;
  bool saw_own = false;
  for (uint64_t i = 0; i < kCount + 1; ++i) {
    const std::optional<std::string> frame = app.readFrame();
    ASSERT_TRUE(frame);
    if (frame->size() == 256 * 1024) {
      EXPECT_FALSE(saw_own);
      saw_own = true;
      continue;
    }
    EXPECT_EQ(clientMessageNumber(frame), next);
    ++next;
  }
  sender.join();
  EXPECT_TRUE(saw_own);
  EXPECT_EQ(next, kCount);

  // Nothing more follows.
  destroyChannel();
  size_t unread = 0;
  EXPECT_TRUE(app.waitForEndOfStream(kTimeout, &unread));
  EXPECT_EQ(unread, 0u);
}

TEST_F(IpcChannelTest, SendThroughTheProxyAfterTheChannelIsGone) {
  DesktopAppStandIn app;
  connectTo(app, &listener_);
  std::shared_ptr<IpcChannelProxy> proxy;
  run([&] { proxy = channel_->channelProxy(); });
  destroyChannel();

  proxy->send(clientMessage(1));
  proxy->send(clientMessage(2));
  settle();
  size_t unread = 0;
  EXPECT_TRUE(app.waitForEndOfStream(kTimeout, &unread));
  EXPECT_EQ(unread, 0u);

  // Once the channel's loop is gone too, the post is dropped.
  thread_.stop();
  proxy->send(clientMessage(3));
  EXPECT_EQ(listener_.disconnects(), 0);
  thread_.start(MessageLoop::TYPE_ASIO, nullptr);
}

// A message completed while there is no listener is dropped with a WARNING; reading goes on.
TEST_F(IpcChannelTest, MessagesWithoutAListenerAreDropped) {
  DesktopAppStandIn app;
  connectTo(app, nullptr);
  ASSERT_TRUE(app.writeFrame("lost 1"));
  ASSERT_TRUE(app.writeFrame("lost 2"));
  ASSERT_TRUE(log_.waitFor("onMessageReceived] No listener\n", 2));

  run([&] { channel_->setListener(&listener_); });
  ASSERT_TRUE(app.writeFrame("kept"));
  ASSERT_TRUE(listener_.waitForMessages(1));
  settle();
  EXPECT_EQ(listener_.messages(), std::vector<std::string>{"kept"});
  EXPECT_EQ(log_.count("No listener"), 2u);
}

}  // namespace
}  // namespace base
