#ifndef BASE_NET_SOCKS_SOCKS_CONNECT_OP_H
#define BASE_NET_SOCKS_SOCKS_CONNECT_OP_H

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "base/net/socks/socks_protocol.h"

namespace base::socks {

namespace detail {

// The SOCKS5 handshake over a connected stream, as one composed operation: greeting, method
// selection, username/password authentication when the proxy chose it, the CONNECT request by
// domain name and the reply. Completes with (error_code, the proxy's bound endpoint). Every read
// and write transfers its full count or fails; a cancellation of the operation ends the pending
// step with operation aborted.
template <typename Stream>
class connect_op {
 public:
  connect_op(Stream& stream, domain_endpoint target, auth_options auth)
      : stream_(stream),
        buffer_(std::make_unique<std::array<uint8_t, kBufferSize>>()),
        target_(std::move(target)),
        auth_(auth) {}

  template <typename Self>
  void operator()(Self& self, boost::system::error_code error = {}, size_t count = 0) {
    namespace asio = boost::asio;
    uint8_t* buf = buffer_->data();

    switch (step_) {
      case step::start: {
        buffer_->fill(0);
        // Nothing goes out unless every field fits its one length byte.
        if (target_.host.size() > kMaxFieldLength || auth_.username.size() > kMaxFieldLength ||
            auth_.password.size() > kMaxFieldLength) {
          early_error_ = asio::error::invalid_argument;
          step_ = step::early_failure;
          asio::post(std::move(self));
          return;
        }
        const size_t n = prepare_greeting(buf, kBufferSize, auth_);
        step_ = step::greeting_written;
        asio::async_write(stream_, asio::buffer(buf, n), std::move(self));
        return;
      }

      case step::early_failure:
        finish(self, early_error_);
        return;

      case step::greeting_written:
        if (error) {
          finish(self, error);
          return;
        }
        step_ = step::choice_read;
        asio::async_read(stream_, asio::buffer(buf, 2), std::move(self));
        return;

      case step::choice_read: {
        // An end of stream is a short answer, judged below.
        if (error && error != asio::error::eof) {
          finish(self, error);
          return;
        }
        boost::system::error_code choice_error;
        validate_server_choice(buf, count, auth_, choice_error);
        if (choice_error) {
          finish(self, choice_error);
          return;
        }
        if (buf[1] != kMethodUserPass) {
          writeRequest(self);
          return;
        }
        const size_t n = prepare_userpass_request(buf, kBufferSize, auth_);
        step_ = step::userpass_written;
        asio::async_write(stream_, asio::buffer(buf, n), std::move(self));
        return;
      }

      case step::userpass_written:
        // The password has no business in memory once it is on the wire.
        buffer_->fill(0);
        if (error) {
          finish(self, error);
          return;
        }
        step_ = step::userpass_read;
        asio::async_read(stream_, asio::buffer(buf, 2), std::move(self));
        return;

      case step::userpass_read: {
        // A cancellation stays what it is, so that a time limit reads as one; any other failure
        // of this read is a short answer.
        if (error == asio::error::operation_aborted) {
          finish(self, error);
          return;
        }
        boost::system::error_code auth_error;
        if (error)
          auth_error = error::bad_reply_size;
        else
          validate_userpass_reply(buf, count, auth_error);
        if (auth_error) {
          finish(self, auth_error);
          return;
        }
        writeRequest(self);
        return;
      }

      case step::request_written:
        if (error) {
          finish(self, error);
          return;
        }
        step_ = step::reply_read;
        asio::async_read(stream_, asio::buffer(buf, kReplySizeV6), read_reply_cond{buf},
                         std::move(self));
        return;

      case step::reply_read: {
        // An end of stream ends the read with what has arrived.
        if (error && error != asio::error::eof) {
          finish(self, error);
          return;
        }
        boost::system::error_code reply_error;
        const asio::ip::tcp::endpoint bound = parse_reply_v5(buf, count, reply_error);
        finish(self, reply_error, bound);
        return;
      }
    }
  }

 private:
  enum class step {
    start,
    early_failure,
    greeting_written,
    choice_read,
    userpass_written,
    userpass_read,
    request_written,
    reply_read,
  };

  template <typename Self>
  void writeRequest(Self& self) {
    uint8_t* buf = buffer_->data();
    const size_t n =
        prepare_request(buf, kBufferSize, domain_endpoint_view{target_.host, target_.port});
    step_ = step::request_written;
    boost::asio::async_write(stream_, boost::asio::buffer(buf, n), std::move(self));
  }

  template <typename Self>
  void finish(Self& self,
              const boost::system::error_code& error,
              const boost::asio::ip::tcp::endpoint& bound = {}) {
    buffer_.reset();
    self.complete(error, bound);
  }

  Stream& stream_;
  // On the heap: the operation moves between its steps, the buffer under a pending read or write
  // must not.
  std::unique_ptr<std::array<uint8_t, kBufferSize>> buffer_;
  domain_endpoint target_;
  auth_options auth_;
  step step_ = step::start;
  boost::system::error_code early_error_;
};

}  // namespace detail

// Runs the SOCKS5 handshake on |stream|, already connected to the proxy, asking it to connect to
// |target| by name. Completion signature: void(boost::system::error_code, tcp::endpoint).
template <typename Stream, typename CompletionToken>
auto async_connect(Stream& stream,
                   detail::domain_endpoint_view target,
                   auth_options auth,
                   CompletionToken&& token) {
  return boost::asio::async_compose<CompletionToken, void(boost::system::error_code,
                                                          boost::asio::ip::tcp::endpoint)>(
      detail::connect_op<Stream>(
          stream, detail::domain_endpoint{std::string(target.host), target.port}, auth),
      token, stream);
}

}  // namespace base::socks

#endif  // BASE_NET_SOCKS_SOCKS_CONNECT_OP_H
