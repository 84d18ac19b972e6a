// The IPC channel's framing: the input is the byte stream that the desktop application writes,
// cut by the channel into length-prefixed messages. Every complete message before the first
// length outside 1..16 MiB (or the end of the stream) must reach the listener unchanged and in
// order, and then the channel must report its disconnection once. A message whose first byte is
// odd pauses the channel from inside the listener, which resumes it from a task, so that the
// held-message path is driven too.

#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>

#include "base/ipc/ipc_channel.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/silence_logging.h"

namespace {

namespace asio = boost::asio;
using Message = std::vector<uint8_t>;

// What a correct reader makes of |data|.
std::vector<Message> expectedMessages(const uint8_t* data, size_t size) {
  std::vector<Message> messages;
  size_t offset = 0;
  while (size - offset >= sizeof(uint32_t)) {
    uint32_t length = 0;
    std::memcpy(&length, data + offset, sizeof(length));
    offset += sizeof(length);
    if (length == 0 || length > base::IpcChannel::kMaxMessageSize || size - offset < length)
      break;
    messages.emplace_back(data + offset, data + offset + length);
    offset += length;
  }
  return messages;
}

class Listener final : public base::IpcChannel::Listener {
 public:
  Listener(base::MessageLoop* loop, base::IpcChannel* channel) : loop_(loop), channel_(channel) {}

  void onIpcDisconnected() override {
    ++disconnects_;
    quitWhenDone();
  }

  void onIpcMessageReceived(const Message& message) override {
    FUZZ_CHECK(disconnects_ == 0);
    messages_.push_back(message);
    if ((message[0] & 1) == 0)
      return;
    channel_->pause();
    loop_->postTask([channel = channel_] { channel->resume(); });
  }

  void onInputWritten() {
    written_ = true;
    quitWhenDone();
  }

  const std::vector<Message>& messages() const { return messages_; }
  int disconnects() const { return disconnects_; }

 private:
  void quitWhenDone() {
    if (written_ && disconnects_ > 0)
      loop_->quit();
  }

  base::MessageLoop* const loop_;
  base::IpcChannel* const channel_;
  std::vector<Message> messages_;
  int disconnects_ = 0;
  bool written_ = false;
};

base::MessageLoop& loop() {
  static base::MessageLoop* const loop = [] {
    fuzz::silenceLogging();
    return new base::MessageLoop(base::MessageLoop::TYPE_ASIO);
  }();
  return *loop;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::MessageLoop& main_loop = loop();
  asio::io_context& io_context = main_loop.pumpAsio()->ioContext();

  base::IpcChannel::Socket ours(io_context);
  base::IpcChannel::Socket application(io_context);
  asio::local::connect_pair(ours, application);

  base::IpcChannel channel(u"fuzz", std::move(ours));
  Listener listener(&main_loop, &channel);
  channel.setListener(&listener);
  channel.resume();

  // The whole stream, then its end, as an application that quits would leave it.
  asio::async_write(application, asio::buffer(data, size),
                    [&](const boost::system::error_code&, size_t) {
                      boost::system::error_code ignored;
                      application.shutdown(asio::socket_base::shutdown_send, ignored);
                      listener.onInputWritten();
                    });
  main_loop.run();

  FUZZ_CHECK(listener.disconnects() == 1);
  FUZZ_CHECK(!channel.isConnected());
  FUZZ_CHECK(listener.messages() == expectedMessages(data, size));
  return 0;
}
