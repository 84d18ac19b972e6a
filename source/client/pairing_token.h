#ifndef CLIENT_PAIRING_TOKEN_H
#define CLIENT_PAIRING_TOKEN_H

#include <string>

#include "proto/session.h"

namespace client {

// A new pairing token for a secondary session: the 16 bytes that the 32 hexadecimal digits of a
// new random version-4 GUID spell, in text order.
std::string newPairingToken();

// The configuration of a secondary session paired by |token|: a copy of the desktop session's
// |config| with the secondary session's type, a FILES registration request and the token as its
// id, so that the host pairs the two connections.
proto::ConnectionConfig pairedConnectionConfig(const proto::ConnectionConfig& config,
                                               proto::SessionType session_type,
                                               const std::string& token);

}  // namespace client

#endif  // CLIENT_PAIRING_TOKEN_H
