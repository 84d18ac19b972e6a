#ifndef BASE_IPC_IPC_CHANNEL_H
#define BASE_IPC_IPC_CHANNEL_H

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "base/location.h"

namespace base {

class IpcChannelProxy;
class MessageLoop;

// The client's one connection to the desktop application: a Unix-domain stream socket carrying
// messages in both directions, each a 4-byte length in host byte order (1 to 16 MiB) followed by
// that many bytes. The channel never looks inside a message.
//
// Everything runs on the thread that created the channel, whose message loop must be of the
// asynchronous-I/O type: one read loop and one write loop, each a coroutine on that loop's
// io_context. Other threads send through channelProxy().
class IpcChannel {
 public:
  using Socket = boost::asio::local::stream_protocol::socket;
  using MessageQueue = std::queue<std::vector<uint8_t>>;

  // The longest socket path: the platform's 104-byte path field less its terminating zero.
  static constexpr size_t kMaxPathLength = 103;
  static constexpr uint32_t kMaxMessageSize = 16 * 1024 * 1024;

  class Listener {
   public:
    // The channel broke; called at most once, after the channel has disconnected itself and
    // forgotten the listener.
    virtual void onIpcDisconnected() = 0;
    // One complete message; the bytes are valid during the call only.
    virtual void onIpcMessageReceived(const std::vector<uint8_t>& message) = 0;

   protected:
    // The channel never deletes its listener.
    ~Listener() = default;
  };

  // A closed channel on the calling thread's asynchronous-I/O loop; paused, not connected.
  IpcChannel();
  // Adopts |socket|, already connected and made on the calling thread's loop, under the name
  // |channel_name|; paused and connected.
  IpcChannel(std::u16string_view channel_name, Socket&& socket);
  ~IpcChannel();

  IpcChannel(const IpcChannel&) = delete;
  IpcChannel& operator=(const IpcChannel&) = delete;

  // Connects to the application's socket for |channel_id|, blocking the calling thread. False
  // after logging an ERROR line, also when the peer runs as another user or the id holds a "/"
  // or a zero. Throws
  // boost::system::system_error (ENAMETOOLONG) when the socket path is longer than
  // kMaxPathLength bytes. Reading starts with resume().
  bool connect(std::u16string_view channel_id);
  // Closes the socket once; never calls the listener.
  void disconnect(const Location& from);

  void setListener(Listener* listener);
  std::shared_ptr<IpcChannelProxy> channelProxy() const { return proxy_; }

  bool isConnected() const { return connected_; }
  bool isPaused() const { return paused_; }

  // Stops delivery after the message being delivered, if any.
  void pause();
  // Delivers a message held while paused, then reads on; only on a connected, paused channel.
  void resume();

  // The channel's thread only; other threads use the proxy.
  void send(std::vector<uint8_t>&& message);

  // "/tmp/trevalin_wvn." + |channel_id|.
  static std::u16string channelName(std::u16string_view channel_id);

  // Not supported: logs and returns an empty path.
  std::filesystem::path peerFilePath() const;

 private:
  friend class IpcChannelProxy;

  // On |loop|, which must be of the asynchronous-I/O type.
  explicit IpcChannel(MessageLoop* loop);

  // Starts the write loop; the write queue has just turned non-empty.
  void scheduleWrite();

  // The loops; |alive| is the channel's liveness token, taken when the loop was spawned, so that
  // a loop resumed after the channel's end touches nothing of it.
  boost::asio::awaitable<void> doRead(std::weak_ptr<void> alive);
  boost::asio::awaitable<void> doWrite(std::weak_ptr<void> alive);
  void spawnReadLoop();
  bool hasHeldMessage() const { return !read_loop_running_ && incoming_length_ != 0; }

  void onMessageReceived();
  void onErrorOccurred(std::string_view location, std::exception_ptr error);

  // Expires with the channel; the loops and their completion handlers check it.
  const std::shared_ptr<void> alive_;

  boost::asio::io_context& io_context_;
  Socket socket_;
  std::shared_ptr<IpcChannelProxy> proxy_;
  std::u16string channel_name_;
  Listener* listener_ = nullptr;

  MessageQueue write_queue_;
  // Stays valid while the gathered write of the head message is in flight.
  uint32_t outgoing_length_ = 0;

  // Non-zero while a message is held in |read_buffer_|.
  uint32_t incoming_length_ = 0;
  std::vector<uint8_t> read_buffer_;
  // Whether a read loop exists, so that a resume() right after a pause() does not start a second
  // one while the first still waits for bytes.
  bool read_loop_running_ = false;

  bool paused_ = true;
  bool connected_ = false;
};

}  // namespace base

#endif  // BASE_IPC_IPC_CHANNEL_H
