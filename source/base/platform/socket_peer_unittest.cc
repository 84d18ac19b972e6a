/*
 * Checks the peer lookup on a socket pair, where both ends belong to this process, and the errno
 * it leaves on descriptors that are not sockets.
 */
#include "base/platform/socket_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SocketPeerTest, PeerOfASocketPairIsThisUser) {
  int sockets[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  // Starts from an id no user has, so a call that wrote nothing would fail the comparison.
  uid_t user_id = static_cast<uid_t>(-1);
  EXPECT_TRUE(socketPeerUserId(sockets[0], &user_id));
  EXPECT_EQ(user_id, ::geteuid());
  ::close(sockets[0]);
  ::close(sockets[1]);
}

TEST(SocketPeerTest, FailsOnWhatIsNotASocket) {
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipe_ends), 0);
  uid_t user_id = 0;
  errno = 0;
  EXPECT_FALSE(socketPeerUserId(pipe_ends[0], &user_id));
  EXPECT_EQ(errno, ENOTSOCK);
  EXPECT_FALSE(socketPeerUserId(-1, &user_id));
  EXPECT_EQ(errno, EBADF);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace base
