/*
 * Asks the kernel for the peer's user id, through SO_PEERCRED where the headers define it and
 * through getpeereid elsewhere.
 */
#include "base/platform/socket_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace base {

bool socketPeerUserId(int socket, uid_t* user_id) {
#if defined(SO_PEERCRED)
  struct ucred credentials = {};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
    return false;
  if (length != sizeof(credentials)) {
    // The call itself succeeded, so errno must be set by hand before reporting failure.
    errno = EINVAL;
    return false;
  }
  *user_id = credentials.uid;
  return true;
#else
  gid_t group_id = 0;
  return ::getpeereid(socket, user_id, &group_id) == 0;
#endif
}

}  // namespace base
