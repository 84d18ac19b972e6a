#ifndef BASE_NET_WEBSOCKET_CHANNEL_H
#define BASE_NET_WEBSOCKET_CHANNEL_H

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/system/error_code.hpp>

#include "base/location.h"
#include "base/net/base_connection.h"
#include "base/net/network_channel.h"

namespace base {

// The WebSocket transport of a network channel, over plain TCP or TLS (|Derived| owns the
// stream). Connects with the connector chosen for the configuration, performs the TLS and
// WebSocket handshakes, writes the registration request, reports Connected and hands the one
// registration response to the listener; once resumed, it runs a read loop and a write loop until
// the connection ends. Every failure becomes a termination reason. All steps are coroutines on
// the channel's I/O context; each holds the channel alive until it ends.
template <typename Derived>
class WebSocketChannel : public NetworkChannel {
 public:
  ~WebSocketChannel() override;

 protected:
  WebSocketChannel(const proto::ConnectionConfig& config,
                   ConnectFunction connect,
                   boost::asio::io_context& io_context);

  // NetworkChannel.
  void doConnect() override;
  void doDisconnect() override;
  void doResume() override;
  void doWakeWriter() override;

 private:
  Derived& derived() { return static_cast<Derived&>(*this); }
  std::shared_ptr<Derived> self() { return derived().shared_from_this(); }

  boost::asio::awaitable<void> handleConnect();
  boost::asio::awaitable<void> doHandshake(const proto::ConnectionConfig& config);
  boost::asio::awaitable<void> doRead();
  boost::asio::awaitable<void> doWrite();
  boost::asio::awaitable<void> doClose();

  // The completion of the read, write and close coroutines.
  auto spawnHandler(std::string_view name);
  void onErrorOccurred(const Location& location, const boost::system::error_code& error);
  // What every failure does before it is reported: stops the writer and closes the socket.
  void tearDown();
  void onConnectFinished(std::exception_ptr exception);
  void onConnectTimeout();
  // Throws "operation aborted" once the connect sequence has been cancelled, so that a step that
  // completed anyway does not go on.
  void throwIfConnectCancelled() const;

  ConnectFunction connect_;
  boost::asio::cancellation_signal writer_cancel_;
  boost::asio::steady_timer idle_timer_;
  boost::beast::flat_buffer read_buffer_;
  std::vector<uint8_t> message_;

  // The connect sequence's time limit and its cancellation.
  boost::asio::cancellation_signal connect_cancel_;
  boost::asio::steady_timer connect_timer_;
  bool connecting_ = false;
  bool connect_timed_out_ = false;
  bool connect_cancelled_by_owner_ = false;

  // Whether the connect and write coroutines have begun to run. One that is spawned but has not
  // begun must not be sent a cancellation: the spawn would throw it past the coroutine's
  // completion handler and end the process. It reads the flags above, or |writer_stopped_|, when
  // it begins.
  bool connect_started_ = false;
  bool write_loop_started_ = false;
  bool writer_stopped_ = false;

  bool read_loop_running_ = false;
  bool write_loop_running_ = false;
};

class PlainWebSocketChannel final : public WebSocketChannel<PlainWebSocketChannel>,
                                    public std::enable_shared_from_this<PlainWebSocketChannel> {
 public:
  using Stream = boost::beast::websocket::stream<TcpStream>;
  static constexpr bool kSecure = false;

  PlainWebSocketChannel(const proto::ConnectionConfig& config,
                        ConnectFunction connect,
                        boost::asio::io_context& io_context);
  ~PlainWebSocketChannel() override;

  Stream& stream() { return stream_; }

 private:
  Stream stream_;
};

class SecureWebSocketChannel final : public WebSocketChannel<SecureWebSocketChannel>,
                                     public std::enable_shared_from_this<SecureWebSocketChannel> {
 public:
  using Stream = boost::beast::websocket::stream<boost::asio::ssl::stream<TcpStream>>;
  static constexpr bool kSecure = true;

  // The TLS stream uses sslContext().
  SecureWebSocketChannel(const proto::ConnectionConfig& config,
                         ConnectFunction connect,
                         boost::asio::io_context& io_context);
  ~SecureWebSocketChannel() override;

  Stream& stream() { return stream_; }

 private:
  Stream stream_;
};

extern template class WebSocketChannel<PlainWebSocketChannel>;
extern template class WebSocketChannel<SecureWebSocketChannel>;

}  // namespace base

#endif  // BASE_NET_WEBSOCKET_CHANNEL_H
