/*
 * Compares error texts and errno readings with the platform's own, and checks the scoped helper
 * that clears errno. Tests set errno first, because earlier calls may leave any value there.
 */
#include "base/system_error.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "base/scoped_clear_last_error.h"

namespace base {
namespace {

TEST(SystemErrorTest, TextIsThePlatformsErrorText) {
  EXPECT_EQ("No such file or directory", SystemError::toString(ENOENT));
  EXPECT_EQ(std::strerror(EACCES), SystemError(EACCES).toString());
  EXPECT_EQ(EACCES, SystemError(EACCES).code());
  EXPECT_FALSE(SystemError::toString(123456).empty());
}

TEST(SystemErrorTest, LastIsTheCurrentErrno) {
  errno = EPIPE;
  EXPECT_EQ(EPIPE, SystemError::last().code());
  errno = 0;
  EXPECT_EQ(0, SystemError::last().code());
}

TEST(ScopedClearLastErrorBaseTest, ClearsAndRestoresErrno) {
  errno = EINTR;
  {
    ScopedClearLastErrorBase clear;
    EXPECT_EQ(0, errno);
    // Leaving the scope must discard this value and bring back EINTR.
    errno = EBADF;
  }
  EXPECT_EQ(EINTR, errno);
}

}  // namespace
}  // namespace base
