/*
 * Plugs the SOCKS outcomes into Boost.System. Assigning an error value to an error_code goes
 * through make_error_code, which ties the number to the SOCKS category; that category supplies the
 * text, decides whether the code counts as a failure and sorts it into one of three broader
 * conditions. Comparing a code with a condition uses that sorting, so 5 (connection refused)
 * equals condition::reply_error.
 */
#include "base/net/socks/socks_error.h"

#include <string>

namespace base::socks {

namespace {

constexpr const char kCategoryName[] = "base.socks";
constexpr const char kUnassigned[] = "Unassigned";

class SocksCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return kCategoryName; }

  std::string message(int value) const override {
    // The enum has a fixed int type, so a value without an enumerator, such as 9, is valid here
    // and drops out of the switch to the final return.
    switch (static_cast<error>(value)) {
      case error::succeeded:
        return "Succeeded";
      case error::general_failure:
      case error::request_general_failure:
        return "General SOCKS server failure";
      case error::connection_not_allowed_by_ruleset:
      case error::request_not_allowed_by_ruleset:
        return "Connection not allowed by ruleset";
      case error::network_unreachable:
      case error::request_network_unreachable:
        return "Network unreachable";
      case error::host_unreachable:
        return "Host unreachable";
      case error::connection_refused:
        return "Connection refused";
      case error::ttl_expired:
        return "TTL expired";
      case error::command_not_supported:
        return "Command not supported";
      case error::address_type_not_supported:
        return "Address type not supported";
      case error::request_granted:
        return "Request granted";
      case error::bad_reply_size:
        return "Bad reply size";
      case error::bad_reply_version:
        return "Bad reply version";
      case error::bad_auth_server_choice:
        return "Bad authentication server choice";
      case error::bad_reply_command:
        return "Bad reply command";
      case error::bad_reserved_component:
        return "Bad reserved component";
      case error::bad_address_type:
        return "Bad address type";
      case error::access_denied:
        return "Access denied";
      case error::unassigned:
        break;
    }
    return kUnassigned;
  }

  // Testing an error_code in an if asks this. The inherited rule takes any nonzero value for a
  // failure, which would make an error of 90, a granted request.
  bool failed(int value) const noexcept override {
    return value != static_cast<int>(error::succeeded) &&
           value != static_cast<int>(error::request_granted);
  }

  boost::system::error_condition default_error_condition(int value) const noexcept override {
    if (value == 0 || value == 90)
      return make_error_condition(condition::succeeded);
    // 255 belongs here because to_reply_code gives it for a reply byte it doesn't know.
    if ((value >= 1 && value <= 8) || (value >= 91 && value <= 93) || value == 255)
      return make_error_condition(condition::reply_error);
    if (value >= 160 && value <= 166)
      return make_error_condition(condition::io_error);
    // A value outside the ranges stays a condition of this category and equals none of the three.
    return boost::system::error_condition(value, *this);
  }
};

// Kept apart from SocksCategory because the numbers overlap: 1 is general_failure there and
// reply_error here.
class ConditionCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return kCategoryName; }

  std::string message(int value) const override {
    switch (static_cast<condition>(value)) {
      case condition::succeeded:
        return "SOCKS reply successful";
      case condition::reply_error:
        return "SOCKS reply with error";
      case condition::io_error:
        return "I/O error";
    }
    return kUnassigned;
  }
};

}  // namespace

const boost::system::error_category& socks_category() noexcept {
  // Boost compares categories that have no id by address, so codes match only if they refer to the
  // same object.
  static const SocksCategory category{};
  return category;
}

const boost::system::error_category& condition_category() noexcept {
  static const ConditionCategory category{};
  return category;
}

boost::system::error_code make_error_code(error value) noexcept {
  return boost::system::error_code(static_cast<int>(value), socks_category());
}

boost::system::error_condition make_error_condition(condition value) noexcept {
  return boost::system::error_condition(static_cast<int>(value), condition_category());
}

}  // namespace base::socks
