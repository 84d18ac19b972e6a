/*
 * Builds the client's SOCKS5 messages and judges the proxy's answers, keeping no state between
 * calls. The prepare_ functions check the whole length before the first byte is written, then let
 * small writers append field by field, each returning its byte count to advance the offset. The
 * parsers look at the count first, then the version, then the content, so no byte is read before
 * it is known to be there. They leave the error alone on success, so the caller must pass in a
 * clear one.
 */
#include "base/net/socks/socks_protocol.h"

#include <cstring>

namespace base::socks::detail {

namespace asio = boost::asio;

namespace {

// High byte first: port 443 is written as 0x01 0xBB.
size_t writePort(uint8_t* buf, uint16_t port) {
  buf[0] = static_cast<uint8_t>(port >> 8);
  buf[1] = static_cast<uint8_t>(port & 0xFF);
  return 2;
}

uint16_t readPort(const uint8_t* bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Callers check the length first: a field of 256 bytes would get a length byte of 0. An empty
// field is just that zero byte, and its copy is skipped because the view's pointer may be null.
size_t writeField(uint8_t* buf, std::string_view field) {
  buf[0] = static_cast<uint8_t>(field.size());
  if (!field.empty())
    std::memcpy(buf + 1, field.data(), field.size());
  return field.size() + 1;
}

}  // namespace

size_t prepare_greeting(uint8_t* buf, size_t size, std::span<const uint8_t> methods) {
  // The number of methods must fit its one byte; the other 2 bytes are the version and that
  // number.
  if (methods.size() > kMaxFieldLength || size < methods.size() + 2)
    return 0;
  buf[0] = kSocksVersion;
  buf[1] = static_cast<uint8_t>(methods.size());
  if (!methods.empty())
    std::memcpy(buf + 2, methods.data(), methods.size());
  return methods.size() + 2;
}

size_t prepare_greeting(uint8_t* buf, size_t size, const auth_options& auth) {
  static constexpr uint8_t kBoth[] = {kMethodNoAuth, kMethodUserPass};
  static constexpr uint8_t kNoAuth[] = {kMethodNoAuth};
  if (auth.username_password)
    return prepare_greeting(buf, size, kBoth);
  return prepare_greeting(buf, size, kNoAuth);
}

void validate_server_choice(const uint8_t* bytes,
                            size_t count,
                            uint8_t method,
                            boost::system::error_code& error) {
  if (count <= 1) {
    error = error::bad_reply_size;
    return;
  }
  if (bytes[0] != kSocksVersion) {
    error = error::bad_reply_version;
    return;
  }
  // No authentication passes whatever was offered. The answer 0xFF, no acceptable method, ends up
  // here as a bad choice.
  if (bytes[1] != method && bytes[1] != kMethodNoAuth)
    error = error::bad_auth_server_choice;
}

void validate_server_choice(const uint8_t* bytes,
                            size_t count,
                            const auth_options& auth,
                            boost::system::error_code& error) {
  // Without the flag both accepted methods are the same, so a proxy that asks for a password it
  // wasn't offered is refused.
  validate_server_choice(bytes, count, auth.username_password ? kMethodUserPass : kMethodNoAuth,
                         error);
}

size_t prepare_userpass_request(uint8_t* buf, size_t size, const auth_options& auth) {
  if (auth.username.size() > kMaxFieldLength || auth.password.size() > kMaxFieldLength)
    return 0;
  // The 3 are the version and the two length bytes: "user" and "pass" take 4 + 4 + 3 = 11. Two
  // fields of 255 give 513, exactly kBufferSize.
  const size_t total = auth.username.size() + auth.password.size() + 3;
  if (size < total)
    return 0;
  buf[0] = kUserPassVersion;
  size_t n = 1;
  n += writeField(buf + n, auth.username);
  n += writeField(buf + n, auth.password);
  return n;
}

void validate_userpass_reply(const uint8_t* bytes, size_t count, boost::system::error_code& error) {
  if (count != 2) {
    error = error::bad_reply_size;
    return;
  }
  if (bytes[0] != kUserPassVersion) {
    error = error::bad_reply_version;
    return;
  }
  // Any nonzero status is a refusal, whatever its value.
  if (bytes[1] != 0x00)
    error = error::access_denied;
}

size_t write_ver_cmd_rsv(uint8_t* buf) {
  buf[0] = kSocksVersion;
  buf[1] = kCommandConnect;
  buf[2] = 0x00;
  return 3;
}

// Does not check for room; prepare_request has done so before it calls this.
size_t write_target_host(uint8_t* buf, const asio::ip::tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  size_t n = 0;
  if (address.is_v4()) {
    buf[n++] = static_cast<uint8_t>(address_type::ipv4);
    const asio::ip::address_v4::bytes_type bytes = address.to_v4().to_bytes();
    std::memcpy(buf + n, bytes.data(), bytes.size());
    n += bytes.size();
  } else {
    buf[n++] = static_cast<uint8_t>(address_type::ipv6);
    const asio::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
    std::memcpy(buf + n, bytes.data(), bytes.size());
    n += bytes.size();
  }
  n += writePort(buf + n, endpoint.port());
  return n;
}

size_t write_target_host(uint8_t* buf, domain_endpoint_view endpoint) {
  if (endpoint.host.size() > kMaxFieldLength)
    return 0;
  buf[0] = static_cast<uint8_t>(address_type::domain);
  size_t n = 1;
  n += writeField(buf + n, endpoint.host);
  n += writePort(buf + n, endpoint.port);
  return n;
}

size_t prepare_request(uint8_t* buf, size_t size, const asio::ip::tcp::endpoint& endpoint) {
  // A request with an address has the same layout as a reply, hence the reply sizes: 3 + 1 + 4 + 2
  // = 10 for IPv4, 3 + 1 + 16 + 2 = 22 for IPv6.
  const size_t total = endpoint.address().is_v4() ? kReplySizeV4 : kReplySizeV6;
  if (size < total)
    return 0;
  const size_t n = write_ver_cmd_rsv(buf);
  return n + write_target_host(buf + n, endpoint);
}

size_t prepare_request(uint8_t* buf, size_t size, domain_endpoint_view endpoint) {
  // The 7 are the 3 header bytes, type, length and port, so "example.com" needs 18. The name's
  // length has to be checked before the header is written: write_target_host would return 0 for a
  // long name, and the sum would pass off 3 bytes as a request.
  if (endpoint.host.size() > kMaxFieldLength || size < endpoint.host.size() + 7)
    return 0;
  const size_t n = write_ver_cmd_rsv(buf);
  return n + write_target_host(buf + n, endpoint);
}

asio::ip::tcp::endpoint parse_reply_v5(const uint8_t* bytes,
                                       size_t count,
                                       boost::system::error_code& error) {
  const asio::ip::tcp::endpoint none(asio::ip::address_v4::any(), 0);
  // The read can end early with the stream, so other counts do arrive here. Past this check at
  // least 10 bytes are present.
  if (count != kReplySizeV4 && count != kReplySizeV6) {
    error = error::bad_reply_size;
    return none;
  }
  if (bytes[0] != kSocksVersion) {
    error = error::bad_reply_version;
    return none;
  }
  if (bytes[1] != 0x00) {
    // The proxy's refusal is passed on before the address is looked at: 5 becomes
    // connection_refused.
    error = to_reply_code(bytes[1]);
    return none;
  }
  // bytes[2] is reserved and not looked at.
  switch (to_address_type(bytes[3])) {
    case address_type::ipv4: {
      // Type and length must agree, so 22 bytes marked as IPv4 are rejected. The address starts at
      // offset 4, which puts the port at 4 + 4 = 8, or at 4 + 16 = 20 for IPv6.
      if (count != kReplySizeV4) {
        error = error::bad_reply_size;
        return none;
      }
      asio::ip::address_v4::bytes_type address;
      std::memcpy(address.data(), bytes + 4, address.size());
      return asio::ip::tcp::endpoint(asio::ip::address_v4(address), readPort(bytes + 8));
    }
    case address_type::ipv6: {
      if (count != kReplySizeV6) {
        error = error::bad_reply_size;
        return none;
      }
      asio::ip::address_v6::bytes_type address;
      std::memcpy(address.data(), bytes + 4, address.size());
      return asio::ip::tcp::endpoint(asio::ip::address_v6(address), readPort(bytes + 20));
    }
    // A bound address given as a name is refused even if the reply happens to be 10 or 22 bytes
    // long.
    case address_type::domain:
    case address_type::unassigned:
      break;
  }
  error = error::bad_address_type;
  return none;
}

error to_reply_code(unsigned value) {
  const unsigned low = value & 0xFF;
  if (low < 9)
    return static_cast<error>(low);
  return error::unassigned;
}

address_type to_address_type(unsigned value) {
  const unsigned low = value & 0xFF;
  switch (low) {
    case 0x01:
    case 0x03:
    case 0x04:
      return static_cast<address_type>(low);
    default:
      return address_type::unassigned;
  }
}

// Asio calls this before each partial read; the result is the most bytes to read next, and 0 ends
// the read. After 4 bytes it asks for 6 more; at 10 it stops for IPv4 and otherwise asks for 12.
// The type in buffer[3] is consulted only once 10 bytes are in.
size_t read_reply_cond::operator()(const boost::system::error_code& error, size_t count) const {
  if (error || count >= kReplySizeV6)
    return 0;
  if (count < kReplySizeV4)
    return kReplySizeV4 - count;
  if (count == kReplySizeV4 && buffer[3] == static_cast<uint8_t>(address_type::ipv4))
    return 0;
  return kReplySizeV6 - count;
}

}  // namespace base::socks::detail
