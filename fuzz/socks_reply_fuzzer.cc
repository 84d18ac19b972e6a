// The SOCKS5 handshake's readers: the method selection, the username/password reply and the
// CONNECT reply, each parsed straight from the input, and the whole handshake run against a proxy
// that answers with the input. A failure must be an error code, never a read outside the
// answer, and a success must rest on a well-formed reply.

#include <optional>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>

#include "base/net/socks/socks_connect_op.h"
#include "base/net/socks/socks_protocol.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/silence_logging.h"

namespace {

namespace asio = boost::asio;
namespace socks = base::socks;
namespace detail = base::socks::detail;
using boost::system::error_code;

void parseDirectly(const uint8_t* bytes, size_t count) {
  for (const bool offer_password : {false, true}) {
    error_code error;
    detail::validate_server_choice(bytes, count, socks::auth_options{offer_password, {}, {}},
                                   error);
    if (!error)
      FUZZ_CHECK(count >= 2 && bytes[0] == detail::kSocksVersion);
  }

  error_code auth_error;
  detail::validate_userpass_reply(bytes, count, auth_error);
  if (!auth_error)
    FUZZ_CHECK(count == 2 && bytes[1] == 0);

  error_code reply_error;
  const asio::ip::tcp::endpoint bound = detail::parse_reply_v5(bytes, count, reply_error);
  if (!reply_error) {
    FUZZ_CHECK(count == detail::kReplySizeV4 || count == detail::kReplySizeV6);
    FUZZ_CHECK(bound.address().is_v4() == (count == detail::kReplySizeV4));
  }

  // The reply read's completion condition, fed the input as a stream arriving byte by byte:
  // it must never ask for more room than the reply buffer has.
  const detail::read_reply_cond condition{bytes};
  for (size_t received = 0; received < count && received < detail::kReplySizeV6; ++received) {
    const size_t wanted = condition(error_code(), received);
    FUZZ_CHECK(received + wanted <= detail::kReplySizeV6);
    if (wanted == 0)
      break;
  }
}

// The handshake over a socket pair whose far end writes the input and then ends its stream.
void handshake(bool offer_password, std::string_view answer) {
  asio::io_context io_context;
  asio::local::stream_protocol::socket client(io_context);
  asio::local::stream_protocol::socket proxy(io_context);
  asio::local::connect_pair(client, proxy);

  asio::async_write(proxy, asio::buffer(answer), [&](const error_code&, size_t) {
    error_code ignored;
    proxy.shutdown(asio::socket_base::shutdown_send, ignored);
  });

  std::optional<error_code> result;
  const socks::auth_options auth{offer_password, "user", "secret"};
  socks::async_connect(
      client, detail::domain_endpoint_view{"host.example", 443}, auth,
      [&](const error_code& error, const asio::ip::tcp::endpoint&) { result = error; });
  io_context.run();

  FUZZ_CHECK(result.has_value());
  // A granted tunnel needs at least the method choice and a 10-byte reply.
  if (!*result)
    FUZZ_CHECK(answer.size() >= 2 + detail::kReplySizeV4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  parseDirectly(data, size);

  fuzz::InputReader input(data, size);
  const bool offer_password = input.takeBool();
  handshake(offer_password, input.rest());
  return 0;
}
