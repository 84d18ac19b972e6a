#ifndef BASE_NET_SOCKS_SOCKS_PROTOCOL_H
#define BASE_NET_SOCKS_SOCKS_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "base/net/socks/socks_error.h"

namespace base::socks {

// How to authenticate to the proxy. The views must outlive the handshake.
struct auth_options {
  // Offer username/password authentication (RFC 1929) beside no authentication.
  bool username_password = false;
  std::string_view username;
  std::string_view password;
};

namespace detail {

// The bytes of SOCKS Protocol Version 5 (RFC 1928) and its username/password authentication
// (RFC 1929), as builders that write from the start of a buffer and return the number of bytes
// written, and parsers that set |error| only on failure.
//
// A builder that is given a field longer than its one-byte length allows, or (the prepare_
// ones) a buffer too small for its result, writes nothing and returns 0.

inline constexpr uint8_t kSocksVersion = 0x05;
inline constexpr uint8_t kUserPassVersion = 0x01;
inline constexpr uint8_t kMethodNoAuth = 0x00;
inline constexpr uint8_t kMethodUserPass = 0x02;
inline constexpr uint8_t kCommandConnect = 0x01;

// A name, a user name or a password: one length byte on the wire.
inline constexpr size_t kMaxFieldLength = 255;
// The largest RFC 1929 request: version, two lengths, two fields of 255 bytes.
inline constexpr size_t kBufferSize = 1 + 1 + kMaxFieldLength + 1 + kMaxFieldLength;
// A reply with an IPv4 bound address, and one with an IPv6 address.
inline constexpr size_t kReplySizeV4 = 10;
inline constexpr size_t kReplySizeV6 = 22;

enum class address_type : uint8_t {
  ipv4 = 0x01,
  domain = 0x03,
  ipv6 = 0x04,
  unassigned = 0xFF,
};

struct domain_endpoint {
  std::string host;
  uint16_t port = 0;
};

struct domain_endpoint_view {
  std::string_view host;
  uint16_t port = 0;
};

// 0x05, the number of methods, the methods.
size_t prepare_greeting(uint8_t* buf, size_t size, std::span<const uint8_t> methods);
// With the flag: 0x05 0x02 0x00 0x02; without: 0x05 0x01 0x00.
size_t prepare_greeting(uint8_t* buf, size_t size, const auth_options& auth);

// The proxy's method selection, accepting |method| or no authentication.
void validate_server_choice(const uint8_t* bytes,
                            size_t count,
                            uint8_t method,
                            boost::system::error_code& error);
// The same, with the method that |auth| offers beside no authentication.
void validate_server_choice(const uint8_t* bytes,
                            size_t count,
                            const auth_options& auth,
                            boost::system::error_code& error);

// 0x01, user name length, user name, password length, password.
size_t prepare_userpass_request(uint8_t* buf, size_t size, const auth_options& auth);
void validate_userpass_reply(const uint8_t* bytes, size_t count, boost::system::error_code& error);

// 0x05 0x01 0x00: version, CONNECT, reserved. |buf| has room for 3 bytes.
size_t write_ver_cmd_rsv(uint8_t* buf);
// Address type, address and port in network byte order: 7 bytes for IPv4, 19 for IPv6.
size_t write_target_host(uint8_t* buf, const boost::asio::ip::tcp::endpoint& endpoint);
// 0x03, name length, name, port: the name's length + 4 bytes, for which |buf| has room.
size_t write_target_host(uint8_t* buf, domain_endpoint_view endpoint);

// A CONNECT request: 10 or 22 bytes for an address, the name's length + 7 for a name.
size_t prepare_request(uint8_t* buf, size_t size, const boost::asio::ip::tcp::endpoint& endpoint);
size_t prepare_request(uint8_t* buf, size_t size, domain_endpoint_view endpoint);

// The reply to CONNECT, 10 or 22 bytes; its bound endpoint, or the IPv4 any-address with port 0
// on failure.
boost::asio::ip::tcp::endpoint parse_reply_v5(const uint8_t* bytes,
                                              size_t count,
                                              boost::system::error_code& error);

// A reply byte as an error: 0..8 as themselves, anything else as |error::unassigned|.
error to_reply_code(unsigned value);
// An address type byte: 1, 3 and 4 as themselves, anything else as |address_type::unassigned|.
address_type to_address_type(unsigned value);

// The completion condition of the reply read into |buffer|: stops after 10 bytes of an IPv4
// reply, otherwise reads up to 22. It never asks for bytes past the first 10 before their
// address type is known, so it cannot take bytes of the tunnel for the reply's.
struct read_reply_cond {
  const uint8_t* buffer;

  size_t operator()(const boost::system::error_code& error, size_t count) const;
};

}  // namespace detail

}  // namespace base::socks

#endif  // BASE_NET_SOCKS_SOCKS_PROTOCOL_H
