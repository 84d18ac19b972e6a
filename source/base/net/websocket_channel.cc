#include "base/net/websocket_channel.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "base/logging.h"
#include "base/memory/byte_array.h"
#include "base/net/net_util.h"
#include "base/net/ssl_context.h"

namespace base {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

constexpr char kDefaultUrlPath[] = "/rm";
// The WebSocket layer's own default, set explicitly so that it cannot change underneath us.
constexpr size_t kMaxMessageSize = 16 * 1024 * 1024;
// Client frames are masked through this buffer, one socket write per fill: the WebSocket layer's
// default of 4 KiB costs one asynchronous write per 4 KiB of a large message.
constexpr size_t kWriteBufferSize = 64 * 1024;

// "message (category:value)": Boost 1.81's error_code::what() appends a source location.
std::string asioErrorText(const error_code& error) {
  return error.message() + " (" + error.category().name() + ":" + std::to_string(error.value()) +
         ")";
}

bool isIpLiteral(const std::string& address) {
  error_code error;
  asio::ip::make_address(address, error);
  return !error;
}

// The Host header of the upgrade: the address without the port, an IPv6 literal in brackets.
std::string hostHeader(const std::string& address) {
  error_code error;
  asio::ip::make_address_v6(address, error);
  return error ? address : "[" + address + "]";
}

// Checked before any I/O, so that nothing from the configuration can inject text into the
// requests or silently reach another port.
void validateConfig(const proto::ConnectionConfig& config) {
  // The system's lookup takes an empty name for the local machine.
  if (config.server_address().empty() || !isValidHostText(config.server_address()))
    throw std::invalid_argument("Invalid server address");
  if (!isValidPort(config.server_port()))
    throw std::invalid_argument("Invalid server port");
  if (config.has_url_path()) {
    const std::string& path = config.url_path();
    if (path.empty() || path.front() != '/' || !isValidHostText(path))
      throw std::invalid_argument("Invalid URL path");
  }
  if (!config.has_proxy_info() || config.proxy_info().proxy_type() == proto::ProxyInfo::DIRECT)
    return;
  if (config.proxy_info().proxy_address().empty())
    throw std::invalid_argument("Invalid proxy address");
  if (!isValidPort(config.proxy_info().proxy_port()))
    throw std::invalid_argument("Invalid proxy port");
}

proto::TerminationReason terminationReason(const error_code& error) {
  if (error == asio::error::host_not_found)
    return proto::TERMINATION_REASON_SPECIFIED_HOST_NOT_FOUND;
  if (error == asio::error::connection_refused)
    return proto::TERMINATION_REASON_CONNECTION_REFUSED;
  if (error == asio::error::address_in_use)
    return proto::TERMINATION_REASON_ADDRESS_IN_USE;
  if (error == asio::error::timed_out)
    return proto::TERMINATION_REASON_SOCKET_TIMEOUT;
  if (error == asio::error::host_unreachable)
    return proto::TERMINATION_REASON_ADDRESS_NOT_AVAILABLE;
  if (error == asio::ssl::error::stream_truncated)
    return proto::TERMINATION_REASON_REMOTE_HOST_CLOSED;
  if (error == asio::error::connection_reset)
    return proto::TERMINATION_REASON_REMOTE_HOST_CLOSED;
  if (error == asio::error::eof)
    return proto::TERMINATION_REASON_REMOTE_HOST_CLOSED;
  if (error == asio::error::network_down)
    return proto::TERMINATION_REASON_NETWORK_ERROR;
  return proto::TERMINATION_REASON_UNKNOWN;
}

[[noreturn]] void throwOpenSslError(unsigned long code) {
  throw boost::system::system_error(
      error_code(static_cast<int>(code), asio::error::get_ssl_category()));
}

// A coroutine's completion with a cancellation slot and no executor of its own. co_spawn then
// passes an emitted cancellation on at once; with an executor it would dispatch it, and the
// dispatched call could run after the coroutine ended and the channel, which holds the slot's
// storage, is gone.
template <typename Handler>
class SlotHandler {
 public:
  using cancellation_slot_type = asio::cancellation_slot;

  SlotHandler(asio::cancellation_slot slot, Handler handler)
      : slot_(slot), handler_(std::move(handler)) {}

  cancellation_slot_type get_cancellation_slot() const noexcept { return slot_; }
  void operator()(std::exception_ptr exception) { handler_(std::move(exception)); }

 private:
  asio::cancellation_slot slot_;
  Handler handler_;
};

// Resets a loop's running flag however its coroutine ends.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool* flag) : flag_(flag) {}
  ~ScopedFlag() { *flag_ = false; }

  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool* flag_;
};

}  // namespace

template <typename Derived>
WebSocketChannel<Derived>::WebSocketChannel(const proto::ConnectionConfig& config,
                                            ConnectFunction connect,
                                            boost::asio::io_context& io_context)
    : NetworkChannel(config),
      connect_(connect),
      idle_timer_(io_context),
      connect_timer_(io_context) {
  idle_timer_.expires_at(asio::steady_timer::time_point::max());
}

template <typename Derived>
WebSocketChannel<Derived>::~WebSocketChannel() = default;

template <typename Derived>
void WebSocketChannel<Derived>::doConnect() {
  connecting_ = true;

  // The limit covers the whole sequence; on expiry it cancels whatever step is pending.
  connect_timer_.expires_after(timeouts().connect);
  connect_timer_.async_wait([weak = std::weak_ptr<Derived>(self())](const error_code& error) {
    if (error)
      return;
    if (std::shared_ptr<Derived> channel = weak.lock())
      channel->onConnectTimeout();
  });

  auto finished = [self = self()](std::exception_ptr exception) {
    self->onConnectFinished(std::move(exception));
  };
  asio::co_spawn(derived().stream().get_executor(), handleConnect(),
                 SlotHandler(connect_cancel_.slot(), std::move(finished)));
}

template <typename Derived>
void WebSocketChannel<Derived>::doDisconnect() {
  if (connecting_) {
    // Nothing half made may go on registering with the host.
    connect_cancelled_by_owner_ = true;
    connect_timer_.cancel();
    if (connect_started_)
      connect_cancel_.emit(asio::cancellation_type::terminal);
    return;
  }
  writer_stopped_ = true;
  if (write_loop_started_)
    writer_cancel_.emit(asio::cancellation_type::terminal);
  asio::co_spawn(derived().stream().get_executor(), doClose(), spawnHandler("doDisconnect"));
}

template <typename Derived>
void WebSocketChannel<Derived>::doResume() {
  // Set before the coroutines start, so that a second resume() cannot start second loops.
  setReadState(ReadState::kReading);
  if (!read_loop_running_) {
    read_loop_running_ = true;
    asio::co_spawn(derived().stream().get_executor(), doRead(), spawnHandler("doRead"));
  }
  if (!write_loop_running_) {
    write_loop_running_ = true;
    write_loop_started_ = false;
    asio::co_spawn(derived().stream().get_executor(), doWrite(),
                   SlotHandler(writer_cancel_.slot(), spawnHandler("doWrite")));
  }
}

template <typename Derived>
void WebSocketChannel<Derived>::doWakeWriter() {
  idle_timer_.cancel_one();
}

template <typename Derived>
void WebSocketChannel<Derived>::throwIfConnectCancelled() const {
  if (connect_timed_out_ || connect_cancelled_by_owner_)
    throw boost::system::system_error(asio::error::operation_aborted);
}

template <typename Derived>
asio::awaitable<void> WebSocketChannel<Derived>::handleConnect() {
  connect_started_ = true;
  const proto::ConnectionConfig& configuration = config();
  validateConfig(configuration);
  throwIfConnectCancelled();

  typename Derived::Stream& stream = derived().stream();
  co_await connect_(beast::get_lowest_layer(stream), configuration);
  throwIfConnectCancelled();
  // Input events and small replies must not wait for the peer's delayed acknowledgement.
  error_code no_delay_error;
  beast::get_lowest_layer(stream).socket().set_option(asio::ip::tcp::no_delay(true),
                                                      no_delay_error);

  co_await doHandshake(configuration);
  throwIfConnectCancelled();

  stream.binary(true);
  stream.auto_fragment(false);

  const std::vector<uint8_t> request = serialize(configuration.request());
  std::tuple<error_code, size_t> written =
      co_await stream.async_write(asio::buffer(request), asio::as_tuple(asio::use_awaitable));
  if (const error_code& error = std::get<0>(written)) {
    LOG(LS_ERROR) << "Failed to write registration message. " << error.message();
    throw boost::system::system_error(error);
  }
  throwIfConnectCancelled();

  setState(Connected{});
  throwIfConnectCancelled();

  std::tuple<error_code, size_t> read =
      co_await stream.async_read(read_buffer_, asio::as_tuple(asio::use_awaitable));
  if (const error_code& error = std::get<0>(read)) {
    LOG(LS_ERROR) << "Failed to read registration response. " << error.message();
    throw boost::system::system_error(error);
  }
  throwIfConnectCancelled();

  // The sequence is complete: from here a disconnect() closes the WebSocket normally.
  connecting_ = false;
  connect_timer_.cancel();

  const auto* data = static_cast<const uint8_t*>(read_buffer_.data().data());
  message_.assign(data, data + read_buffer_.size());
  read_buffer_.consume(read_buffer_.size());
  if (Listener* current = listener())
    current->onMessageReceived(message_);
}

template <typename Derived>
asio::awaitable<void> WebSocketChannel<Derived>::doHandshake(
    const proto::ConnectionConfig& configuration) {
  typename Derived::Stream& stream = derived().stream();
  const std::string& address = configuration.server_address();

  if constexpr (Derived::kSecure) {
    SSL* ssl = stream.next_layer().native_handle();
    const bool ip_literal = isIpLiteral(address);

    // The certificate must be for the address we were asked to reach.
    const int verify_set = ip_literal
                               ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address.c_str())
                               : (SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS),
                                  SSL_set1_host(ssl, address.c_str()));
    if (verify_set != 1) {
      const unsigned long code = ERR_get_error();
      LOG(LS_ERROR) << "Set host name verification failed: " << code;
      throwOpenSslError(code);
    }

    // Server name indication carries host names only, never address literals.
    if (!ip_literal && SSL_set_tlsext_host_name(ssl, address.c_str()) != 1) {
      const unsigned long code = ERR_get_error();
      LOG(LS_ERROR) << "Set SNI hostname failed: " << code;
      throwOpenSslError(code);
    }

    std::tuple<error_code> shaken = co_await stream.next_layer().async_handshake(
        asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
    if (const error_code& error = std::get<0>(shaken)) {
      LOG(LS_ERROR) << "SSL Handshake failed: " << error.message();
      throw boost::system::system_error(error);
    }
  }

  beast::get_lowest_layer(stream).expires_never();
  websocket::stream_base::timeout timeout;
  timeout.handshake_timeout = timeouts().handshake;
  timeout.idle_timeout = timeouts().idle;
  timeout.keep_alive_pings = true;
  stream.set_option(timeout);
  // The standard upgrade headers only.
  stream.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
  stream.read_message_max(kMaxMessageSize);
  stream.write_buffer_bytes(kWriteBufferSize);

  const std::string target =
      configuration.has_url_path() ? configuration.url_path() : std::string(kDefaultUrlPath);
  std::tuple<error_code> upgraded = co_await stream.async_handshake(
      hostHeader(address), target, asio::as_tuple(asio::use_awaitable));
  if (const error_code& error = std::get<0>(upgraded)) {
    LOG(LS_ERROR) << "Handshake failed. " << error.message();
    throw boost::system::system_error(error);
  }
}

template <typename Derived>
asio::awaitable<void> WebSocketChannel<Derived>::doRead() {
  ScopedFlag running(&read_loop_running_);
  typename Derived::Stream& stream = derived().stream();

  for (;;) {
    const size_t size = co_await stream.async_read(read_buffer_, asio::use_awaitable);
    addRxBytes(size);
    const auto* data = static_cast<const uint8_t*>(read_buffer_.data().data());
    message_.assign(data, data + read_buffer_.size());
    read_buffer_.consume(read_buffer_.size());
    onMessageReceived(message_);

    // Closed from this side while the listener handled the message, or paused by it.
    if (!isConnected() || readState() == ReadState::kPaused)
      co_return;
  }
}

template <typename Derived>
asio::awaitable<void> WebSocketChannel<Derived>::doWrite() {
  ScopedFlag running(&write_loop_running_);
  write_loop_started_ = true;
  typename Derived::Stream& stream = derived().stream();

  for (;;) {
    const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
    if (writer_stopped_ || cancellation.cancelled() != asio::cancellation_type::none)
      break;

    if (writeQueue().empty())
      reloadWriteQueue();

    if (writeQueue().empty()) {
      setWriteState(WriteState::kWaiting);
      // Woken by doWakeWriter() cancelling the wait; the result does not matter.
      co_await idle_timer_.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }

    setWriteState(WriteState::kWriting);
    const size_t size =
        co_await stream.async_write(asio::buffer(writeQueue().front().data), asio::use_awaitable);
    addTxBytes(size);
    writeQueue().pop();
    onMessageWritten();
  }
  setWriteState(WriteState::kNotStarted);
}

template <typename Derived>
asio::awaitable<void> WebSocketChannel<Derived>::doClose() {
  co_await derived().stream().async_close(websocket::close_reason(websocket::close_code::normal),
                                          asio::use_awaitable);
}

template <typename Derived>
auto WebSocketChannel<Derived>::spawnHandler(std::string_view name) {
  return [self = self(), name, location = FROM_HERE](std::exception_ptr exception) {
    if (!exception)
      return;
    try {
      std::rethrow_exception(exception);
    } catch (const boost::system::system_error& error) {
      self->onErrorOccurred(location, error.code());
    } catch (const std::exception& error) {
      LOG(LS_ERROR) << "Caught std::exception: " << error.what() << " in: " << name;
      self->tearDown();
      self->setState(Disconnected{proto::TERMINATION_REASON_UNKNOWN});
    } catch (...) {
      LOG(LS_ERROR) << "Caught unknown error in: " << name;
      self->tearDown();
      self->setState(Disconnected{proto::TERMINATION_REASON_UNKNOWN});
    }
  };
}

template <typename Derived>
void WebSocketChannel<Derived>::tearDown() {
  writer_stopped_ = true;
  if (write_loop_started_)
    writer_cancel_.emit(asio::cancellation_type::terminal);
  // The host sees the end now, not when the last reference to the channel goes.
  error_code ignored;
  beast::get_lowest_layer(derived().stream()).socket().close(ignored);
}

template <typename Derived>
void WebSocketChannel<Derived>::onErrorOccurred(const Location& location,
                                                const boost::system::error_code& error) {
  // What a local close or a cancellation produces.
  if (error == asio::error::operation_aborted)
    return;
  const bool closed = error == websocket::error::closed;
  if (closed && std::holds_alternative<Disconnected>(state()))
    return;

  tearDown();

  // A close that the host started.
  const proto::TerminationReason reason =
      closed ? proto::TERMINATION_REASON_REMOTE_HOST_CLOSED : terminationReason(error);
  LOG(LS_WARNING) << "Asio error: " << asioErrorText(error);
  onTerminated(location, reason);
}

template <typename Derived>
void WebSocketChannel<Derived>::onConnectTimeout() {
  if (!connecting_)
    return;
  connect_timed_out_ = true;
  if (connect_started_)
    connect_cancel_.emit(asio::cancellation_type::terminal);
}

template <typename Derived>
void WebSocketChannel<Derived>::onConnectFinished(std::exception_ptr exception) {
  connecting_ = false;
  connect_timer_.cancel();

  if (connect_cancelled_by_owner_) {
    // disconnect() has reported the state already; the host sees the connection end now.
    LOG(LS_INFO) << "Connect sequence cancelled";
    error_code ignored;
    beast::get_lowest_layer(derived().stream()).socket().close(ignored);
    return;
  }
  if (!exception)
    return;

  LOG(LS_ERROR) << "Failed to establish a connection";
  try {
    std::rethrow_exception(exception);
  } catch (const boost::system::system_error& error) {
    // Once the limit has cancelled the sequence, whatever error the pending step reports is the
    // time-out's.
    if (error.code() == asio::error::operation_aborted || connect_timed_out_) {
      setState(Disconnected{proto::TERMINATION_REASON_SOCKET_TIMEOUT});
      return;
    }
    onErrorOccurred(FROM_HERE, error.code());
  } catch (const std::exception& error) {
    LOG(LS_ERROR) << error.what();
    tearDown();
    setState(Disconnected{proto::TERMINATION_REASON_UNKNOWN});
  } catch (...) {
    LOG(LS_ERROR) << "Unknow error";
    tearDown();
    setState(Disconnected{proto::TERMINATION_REASON_UNKNOWN});
  }
}

template class WebSocketChannel<PlainWebSocketChannel>;
template class WebSocketChannel<SecureWebSocketChannel>;

PlainWebSocketChannel::PlainWebSocketChannel(const proto::ConnectionConfig& config,
                                             ConnectFunction connect,
                                             boost::asio::io_context& io_context)
    : WebSocketChannel<PlainWebSocketChannel>(config, connect, io_context), stream_(io_context) {}

PlainWebSocketChannel::~PlainWebSocketChannel() = default;

SecureWebSocketChannel::SecureWebSocketChannel(const proto::ConnectionConfig& config,
                                               ConnectFunction connect,
                                               boost::asio::io_context& io_context)
    : WebSocketChannel<SecureWebSocketChannel>(config, connect, io_context),
      stream_(io_context, sslContext()) {}

SecureWebSocketChannel::~SecureWebSocketChannel() = default;

}  // namespace base
