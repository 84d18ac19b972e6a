#ifndef BASE_NET_NETWORK_CHANNEL_H
#define BASE_NET_NETWORK_CHANNEL_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <queue>
#include <variant>
#include <vector>

#include "base/location.h"
#include "proto/session.h"

namespace base {

class NetworkChannelProxy;

// One message waiting for the write loop; owns its bytes.
struct WriteTask {
  enum Type : int32_t {
    // Written unchanged as one message.
    kMessage = 1,
  };

  WriteTask(Type type, std::vector<uint8_t>&& data) : type(type), data(std::move(data)) {}

  Type type;
  std::vector<uint8_t> data;
};

using WriteQueue = std::queue<WriteTask>;

// The connection to the remote host, whatever carries it: the state with its termination reason,
// the listener, the queue of outgoing messages, the traffic totals and the smoothed speeds. The
// transport (WebSocket over TCP or TLS, directly or through a proxy) lives in the subclasses made
// by create(). Everything runs on the thread whose asynchronous-I/O loop created the channel;
// only the proxy may be used from other threads.
class NetworkChannel {
 public:
  struct Connecting {};
  struct Connected {};
  struct Disconnected {
    proto::TerminationReason reason = proto::TERMINATION_REASON_UNSPECIFIED;
  };
  using State = std::variant<Connecting, Connected, Disconnected>;

  class Listener {
   public:
    virtual void onStateChanged(const State& state) = 0;
    // One whole message from the host.
    virtual void onMessageReceived(const std::vector<uint8_t>& message) = 0;
    // A message was written; |pending| are still queued.
    virtual void onMessageWritten(size_t pending) = 0;

   protected:
    ~Listener() = default;
  };

  // The time limits of one connection. The defaults are the product's; tests shorten them with
  // setDefaultTimeoutsForTesting().
  struct Timeouts {
    // The whole connect sequence: connector, TLS and WebSocket handshakes, registration.
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    // The WebSocket opening and closing handshakes.
    std::chrono::milliseconds handshake{std::chrono::seconds(30)};
    // Silence after which the WebSocket layer gives up; it pings after half of it.
    std::chrono::milliseconds idle{std::chrono::seconds(300)};
  };

  using TimePoint = std::chrono::steady_clock::time_point;
  using NowFunction = TimePoint (*)();

  virtual ~NetworkChannel();

  NetworkChannel(const NetworkChannel&) = delete;
  NetworkChannel& operator=(const NetworkChannel&) = delete;

  // The channel for |config|, unconnected: plain or TLS WebSocket, reached directly, through an
  // HTTP proxy or through a SOCKS5 proxy. Must be called on a thread with an asynchronous-I/O
  // loop.
  static std::shared_ptr<NetworkChannel> create(const proto::ConnectionConfig& config);

  // Channels created afterwards use |timeouts|; resetDefaultTimeoutsForTesting() restores the
  // product's limits.
  static void setDefaultTimeoutsForTesting(const Timeouts& timeouts);
  static void resetDefaultTimeoutsForTesting();

  // Starts connecting when the channel is Disconnected (a new channel); otherwise does nothing.
  void connect(Listener* listener);
  // Closes the channel from this side; cancels a connect sequence that is still running.
  void disconnect();

  void setState(const State& state);
  // The transport's report that the connection ended.
  void onTerminated(const Location& from, proto::TerminationReason reason);

  // Queues one message. The queue has no limit; a channel that has ended drops the message.
  void send(std::vector<uint8_t>&& message);
  void enqueueMessage(WriteTask::Type type, std::vector<uint8_t>&& message);

  // Starts the read and write loops of a connected channel that is not reading.
  void resume();
  // Stops reading after the message at hand until resume().
  void pause();
  bool isPaused() const;
  bool isConnected() const;
  // Disconnected after connect(): its connection is over and nothing will be written any more.
  bool hasEnded() const;

  // Null detaches the listener.
  void setListener(Listener* listener);
  Listener* listener() const { return listener_; }

  const State& state() const { return state_; }
  const proto::ConnectionConfig& config() const { return config_; }
  const std::shared_ptr<NetworkChannelProxy>& proxy() const { return proxy_; }

  // Bytes of the messages written and read since construction (the registration exchange not
  // counted).
  uint64_t totalTx() const { return tx_total_; }
  uint64_t totalRx() const { return rx_total_; }

  void addTxBytes(size_t n);
  void addRxBytes(size_t n);

  // Smoothed speeds in bytes per second; each call starts a new sample.
  int32_t speedTx();
  int32_t speedRx();

  void onMessageReceived(const std::vector<uint8_t>& message);
  void onMessageWritten();

  // Moves the proxy's pending messages into the write queue when it is empty; whether any came.
  bool reloadWriteQueue();

  // Tests only: the clock of the speed samples.
  void setClockForTesting(NowFunction now) { now_ = now; }

 protected:
  enum class ReadState : int32_t { kNotStarted, kReading, kPaused };
  enum class WriteState : int32_t { kNotStarted, kWriting, kWaiting };

  explicit NetworkChannel(const proto::ConnectionConfig& config);

  // The transport.
  virtual void doConnect() = 0;
  virtual void doDisconnect() = 0;
  virtual void doResume() = 0;
  virtual void doWakeWriter() = 0;

  ReadState readState() const { return read_state_; }
  void setReadState(ReadState state) { read_state_ = state; }
  WriteState writeState() const { return write_state_; }
  void setWriteState(WriteState state) { write_state_ = state; }
  WriteQueue& writeQueue() { return write_queue_; }
  const Timeouts& timeouts() const { return timeouts_; }

 private:
  friend class NetworkChannelProxy;

  static int32_t takeSample(TimePoint now,
                            TimePoint* sample_time,
                            int64_t* since_sample,
                            int32_t* speed);

  const proto::ConnectionConfig config_;
  WriteQueue write_queue_;
  std::shared_ptr<NetworkChannelProxy> proxy_;
  Listener* listener_ = nullptr;
  State state_ = Disconnected{proto::TERMINATION_REASON_UNSPECIFIED};
  ReadState read_state_ = ReadState::kNotStarted;
  WriteState write_state_ = WriteState::kNotStarted;
  uint64_t tx_total_ = 0;
  uint64_t rx_total_ = 0;
  TimePoint tx_sample_time_{};
  TimePoint rx_sample_time_{};
  int64_t tx_since_sample_ = 0;
  int64_t rx_since_sample_ = 0;
  int32_t tx_speed_ = 0;
  int32_t rx_speed_ = 0;
  const Timeouts timeouts_;
  NowFunction now_ = &std::chrono::steady_clock::now;
  bool connect_called_ = false;
};

}  // namespace base

#endif  // BASE_NET_NETWORK_CHANNEL_H
