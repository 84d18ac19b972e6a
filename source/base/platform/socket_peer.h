#ifndef BASE_PLATFORM_SOCKET_PEER_H
#define BASE_PLATFORM_SOCKET_PEER_H

#include <sys/types.h>

namespace base {

// The effective user id of the process at the other end of the connected Unix-domain socket
// |socket|, as the kernel recorded it when that end was connected or started listening. False
// with errno set when the system cannot tell.
bool socketPeerUserId(int socket, uid_t* user_id);

}  // namespace base

#endif  // BASE_PLATFORM_SOCKET_PEER_H
