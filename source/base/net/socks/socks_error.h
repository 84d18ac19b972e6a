#ifndef BASE_NET_SOCKS_SOCKS_ERROR_H
#define BASE_NET_SOCKS_SOCKS_ERROR_H

#include <type_traits>

#include <boost/system/error_category.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/error_condition.hpp>

namespace base::socks {

// The outcomes of a SOCKS handshake: the reply codes of the SOCKS5 reply (0..8), the four SOCKS4
// reply codes (90..93) and the handshake's own failures (160..166). Every other value reads
// "Unassigned". |succeeded| and |request_granted| are not failures.
enum class error : int {
  succeeded = 0,
  general_failure = 1,
  connection_not_allowed_by_ruleset = 2,
  network_unreachable = 3,
  host_unreachable = 4,
  connection_refused = 5,
  ttl_expired = 6,
  command_not_supported = 7,
  address_type_not_supported = 8,

  request_granted = 90,
  request_general_failure = 91,
  request_not_allowed_by_ruleset = 92,
  request_network_unreachable = 93,

  bad_reply_size = 160,
  bad_reply_version = 161,
  bad_auth_server_choice = 162,
  bad_reply_command = 163,
  bad_reserved_component = 164,
  bad_address_type = 165,
  access_denied = 166,

  unassigned = 255,
};

// What a handshake outcome amounts to.
enum class condition : int {
  succeeded = 0,    // Reply codes 0 and 90.
  reply_error = 1,  // The proxy answered with a failure: 1..8, 91..93, 255.
  io_error = 2,     // The proxy's answer could not be used: 160..166.
};

// Both named "base.socks"; each is one object for the whole process.
const boost::system::error_category& socks_category() noexcept;
const boost::system::error_category& condition_category() noexcept;

boost::system::error_code make_error_code(error value) noexcept;
boost::system::error_condition make_error_condition(condition value) noexcept;

}  // namespace base::socks

namespace boost::system {

template <>
struct is_error_code_enum<base::socks::error> : std::true_type {};

template <>
struct is_error_condition_enum<base::socks::condition> : std::true_type {};

}  // namespace boost::system

#endif  // BASE_NET_SOCKS_SOCKS_ERROR_H
