// A schema header included before the system headers keeps the macros away as well: the headers
// that define them are already included and do not define them again.
#include "proto/session.h"

#include <sys/types.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif

#include <gtest/gtest.h>

namespace proto {
namespace {

TEST(SystemMacrosTest, SystemHeadersAfterASchemaHeader) {
  Version version;
  version.set_minor(7);
  EXPECT_EQ(7, version.minor());
  EXPECT_EQ(0, version.major());
}

}  // namespace
}  // namespace proto
