#ifndef BASE_NET_NET_UTIL_H
#define BASE_NET_NET_UTIL_H

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

namespace base {

// "message [category:value]": what error_code::what() gives, without the source location that
// Boost 1.81 appends. The form of every network log line that carries an error.
std::string errorDescription(const boost::system::error_code& error);

// A TCP port that a connection can go to: 1..65535.
bool isValidPort(uint64_t port);

// Whether |host| may go into a request line or a header as it is: no space, no control
// character (NUL, CR, LF, the other C0 codes and DEL). Empty text passes.
bool isValidHostText(std::string_view host);

// "host:port", with an IPv6 literal in brackets ("[::1]:443"), as request targets and Host
// headers need it.
std::string hostPortText(std::string_view host, uint16_t port);

}  // namespace base

#endif  // BASE_NET_NET_UTIL_H
