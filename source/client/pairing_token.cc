/*
 * Packs the hexadecimal digits of a fresh GUID's text into a binary token, and puts such a token
 * as the request id into a copied connection configuration.
 */
#include "client/pairing_token.h"

#include "base/guid.h"

namespace client {

namespace {

int hexValue(char digit) {
  if (digit >= '0' && digit <= '9')
    return digit - '0';
  if (digit >= 'a' && digit <= 'f')
    return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F')
    return digit - 'A' + 10;
  return -1;
}

}  // namespace

std::string newPairingToken() {
  const std::string text = base::Guid::create().toStdString();
  std::string token;
  token.reserve(16);
  int high = -1;
  for (const char digit : text) {
    const int value = hexValue(digit);
    // Separators are skipped without touching |high|, so a pair of digits may lie on both sides of
    // one.
    if (value < 0)
      continue;
    if (high < 0) {
      high = value;
      continue;
    }
    // For '4' and 'f', high is 4 and value 15: (4 << 4) | 15 = 0x4f. The bytes are raw and may
    // include zeros.
    token.push_back(static_cast<char>((high << 4) | value));
    high = -1;
  }
  return token;
}

proto::ConnectionConfig pairedConnectionConfig(const proto::ConnectionConfig& config,
                                               proto::SessionType session_type,
                                               const std::string& token) {
  proto::ConnectionConfig paired = config;
  paired.set_session_type(session_type);
  proto::Request* request = paired.mutable_request();
  request->set_type(proto::Request::FILES);
  request->set_id(token);
  return paired;
}

}  // namespace client
