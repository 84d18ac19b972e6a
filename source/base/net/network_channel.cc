/*
 * Keeps the connection state, the write queue and the traffic figures that all transports share,
 * and leaves the I/O to the do...() hooks of the subclass. connect() moves a new channel to
 * Connecting and starts the transport; setState() and onTerminated() carry it on and tell the
 * listener. Outgoing messages reach write_queue_ one by one through send() or as a whole queue
 * from the proxy, and the writer is woken only while it waits. Nothing here takes a lock, so calls
 * belong on the channel's own thread.
 */
#include "base/net/network_channel.h"

#include <limits>
#include <utility>

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/net/direct_connection.h"
#include "base/net/http_proxy_connection.h"
#include "base/net/network_channel_proxy.h"
#include "base/net/socks_proxy_connection.h"
#include "base/net/websocket_channel.h"

namespace base {

namespace {

NetworkChannel::Timeouts& defaultTimeouts() {
  // One object for the whole process, not locked. Each channel copies it on construction, so a
  // later change does not reach existing channels.
  static NetworkChannel::Timeouts timeouts;
  return timeouts;
}

ConnectFunction connectFunctionFor(const proto::ConnectionConfig& config) {
  if (!config.has_proxy_info())
    return &DirectConnection::connect;
  switch (config.proxy_info().proxy_type()) {
    case proto::ProxyInfo::HTTP:
      return &HTTPProxyConnection::connect;
    case proto::ProxyInfo::DIRECT:
      // A proxy description that names no proxy.
      return &DirectConnection::connect;
    // Whatever is neither HTTP nor DIRECT goes to the SOCKS connector, also a type added to the
    // enum later.
    default:
      return &SOCKSProxyConnection::connect;
  }
}

}  // namespace

NetworkChannel::NetworkChannel(const proto::ConnectionConfig& config)
    : config_(config), timeouts_(defaultTimeouts()) {
  proxy_ = std::make_shared<NetworkChannelProxy>(MessageLoopTaskRunner::current(), this);
  LOG(LS_INFO) << "Ctor";
}

NetworkChannel::~NetworkChannel() {
  LOG(LS_INFO) << "Dtor";
  // Other holders may keep the proxy alive, so its raw pointer is cleared here; a hand-over task
  // that runs later finds null.
  proxy_->willDestroyCurrentChannel();
  proxy_.reset();
}

// static
std::shared_ptr<NetworkChannel> NetworkChannel::create(const proto::ConnectionConfig& config) {
  MessageLoop* loop = MessageLoop::current();
  CHECK(loop && loop->pumpAsio()) << "A network channel needs an asynchronous-I/O loop";
  boost::asio::io_context& io_context = loop->pumpAsio()->ioContext();
  const ConnectFunction connect = connectFunctionFor(config);

  // An unset field means TLS: plain WebSocket takes an explicit false.
  if (config.has_secure() && !config.secure())
    return std::make_shared<PlainWebSocketChannel>(config, connect, io_context);
  return std::make_shared<SecureWebSocketChannel>(config, connect, io_context);
}

// static
void NetworkChannel::setDefaultTimeoutsForTesting(const Timeouts& timeouts) {
  defaultTimeouts() = timeouts;
}

// static
void NetworkChannel::resetDefaultTimeoutsForTesting() {
  defaultTimeouts() = Timeouts();
}

void NetworkChannel::connect(Listener* listener) {
  if (!std::holds_alternative<Disconnected>(state_))
    return;
  // A channel carries one connection: its stream is never reused.
  if (connect_called_)
    return;
  // Set before the listener is told: if it disconnects the channel in the callback, hasEnded() is
  // already true and a nested connect() is refused.
  connect_called_ = true;
  listener_ = listener;
  setState(Connecting{});
  // The listener may have disconnected the channel while hearing of it.
  if (!std::holds_alternative<Connecting>(state_))
    return;
  doConnect();
}

void NetworkChannel::disconnect() {
  if (std::holds_alternative<Disconnected>(state_))
    return;
  LOG(LS_INFO);
  // The state changes before the transport closes, so an onTerminated() that the closing causes is
  // only logged and the first reason stays.
  setState(Disconnected{proto::TERMINATION_REASON_NORMAL_CLOSURE});
  doDisconnect();
}

void NetworkChannel::setState(const State& state) {
  // Stored before the listener is told, so that its calls back into the channel see the new state.
  state_ = state;

  if (std::holds_alternative<Connecting>(state)) {
    LOG(LS_INFO) << "Network state changed: connecting";
    if (listener_)
      listener_->onStateChanged(state);
    return;
  }
  if (std::holds_alternative<Connected>(state)) {
    LOG(LS_INFO) << "Network state changed: connected";
    if (listener_)
      listener_->onStateChanged(state);
    return;
  }

  LOG(LS_INFO) << "Network state changed: disconnected";
  // Cleared first, so that the listener hears Disconnected once and nothing after it.
  if (Listener* listener = std::exchange(listener_, nullptr))
    listener->onStateChanged(state);
}

void NetworkChannel::onTerminated(const Location& from, proto::TerminationReason reason) {
  // Logged before the check, so later errors of a connection that is already over still leave a
  // trace.
  LOG(LS_WARNING) << "Connection terminated: " << proto::TerminationReason_Name(reason)
                  << " from: " << from.toString(Location::FILE_NAME_ONLY);
  if (std::holds_alternative<Disconnected>(state_))
    return;
  setState(Disconnected{reason});
}

void NetworkChannel::send(std::vector<uint8_t>&& message) {
  enqueueMessage(WriteTask::kMessage, std::move(message));
}

void NetworkChannel::enqueueMessage(WriteTask::Type type, std::vector<uint8_t>&& message) {
  if (hasEnded()) {
    // No writer will ever drain the queue: the message goes now.
    std::vector<uint8_t> dropped(std::move(message));
    return;
  }
  write_queue_.emplace(type, std::move(message));
  if (write_state_ == WriteState::kWaiting)
    doWakeWriter();
}

void NetworkChannel::resume() {
  // Lets both kNotStarted and kPaused through. doResume() has to set kReading, because nothing
  // here does and a second resume() would start the transport again.
  if (read_state_ == ReadState::kReading || !isConnected())
    return;
  doResume();
}

void NetworkChannel::pause() {
  read_state_ = ReadState::kPaused;
}

bool NetworkChannel::isPaused() const {
  return read_state_ == ReadState::kPaused;
}

bool NetworkChannel::hasEnded() const {
  // A new channel is Disconnected too; connect_called_ tells it from one that is over, so messages
  // sent before connect() are still queued.
  return connect_called_ && std::holds_alternative<Disconnected>(state_);
}

bool NetworkChannel::isConnected() const {
  return std::holds_alternative<Connected>(state_);
}

void NetworkChannel::setListener(Listener* listener) {
  listener_ = listener;
}

void NetworkChannel::addTxBytes(size_t n) {
  tx_total_ += n;
  tx_since_sample_ += static_cast<int64_t>(n);
}

void NetworkChannel::addRxBytes(size_t n) {
  rx_total_ += n;
  rx_since_sample_ += static_cast<int64_t>(n);
}

int32_t NetworkChannel::speedTx() {
  return takeSample(now_(), &tx_sample_time_, &tx_since_sample_, &tx_speed_);
}

int32_t NetworkChannel::speedRx() {
  return takeSample(now_(), &rx_sample_time_, &rx_since_sample_, &rx_speed_);
}

// static
int32_t NetworkChannel::takeSample(TimePoint now,
                                   TimePoint* sample_time,
                                   int64_t* since_sample,
                                   int32_t* speed) {
  // Whole milliseconds, rounded down. The sample time starts at the clock's epoch, so the first
  // sample spans all the time since then.
  const int64_t elapsed_ms =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - *sample_time).count() / 1000000;
  // Within one millisecond there is nothing to divide by: the bytes count towards the next
  // sample, which then spans the whole time.
  if (elapsed_ms <= 0)
    return *speed;

  // From speed 0, 100000 bytes in 2000 ms give a sample of 50000 B/s, and a tenth of it makes the
  // new speed 5000.
  const double sample =
      static_cast<double>(*since_sample) * (1000.0 / static_cast<double>(elapsed_ms));
  const double smoothed = sample * 0.1 + static_cast<double>(*speed) * 0.9;
  // The limits are applied while the value is still a double, because casting one outside the
  // int32_t range is undefined behaviour.
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  *speed = smoothed >= kMax   ? std::numeric_limits<int32_t>::max()
           : smoothed <= kMin ? std::numeric_limits<int32_t>::min()
                              : static_cast<int32_t>(smoothed);
  *sample_time = now;
  *since_sample = 0;
  return *speed;
}

void NetworkChannel::onMessageReceived(const std::vector<uint8_t>& message) {
  if (listener_)
    listener_->onMessageReceived(message);
}

void NetworkChannel::onMessageWritten() {
  // Counts the queue as it is now, so the writer has to pop the written message first. Messages
  // still pending in the proxy are not included.
  if (listener_)
    listener_->onMessageWritten(write_queue_.size());
}

bool NetworkChannel::reloadWriteQueue() {
  return proxy_->reloadWriteQueue(&write_queue_);
}

}  // namespace base
