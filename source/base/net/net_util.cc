/*
 * Small stateless helpers that turn errors and endpoints into text and check ports and host text;
 * none of them resolves a name.
 */
#include "base/net/net_util.h"

#include <boost/asio/ip/address_v6.hpp>

namespace base {

std::string errorDescription(const boost::system::error_code& error) {
  std::string text = error.message();
  text += " [";
  text += error.category().name();
  text += ':';
  text += std::to_string(error.value());
  text += ']';
  return text;
}

bool isValidPort(uint64_t port) {
  return port >= 1 && port <= 65535;
}

bool isValidHostText(std::string_view host) {
  for (char c : host) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and compare below 0x20
    // without the cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F)
      return false;
  }
  return true;
}

std::string hostPortText(std::string_view host, uint16_t port) {
  boost::system::error_code error;
  // Only |error| matters, the parsed address is dropped. A host already in brackets does not
  // parse, so it gets no second pair.
  boost::asio::ip::make_address_v6(host, error);
  std::string text;
  if (!error) {
    text += '[';
    text += host;
    text += ']';
  } else {
    text += host;
  }
  text += ':';
  text += std::to_string(port);
  return text;
}

}  // namespace base
