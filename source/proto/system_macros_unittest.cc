// Every schema header compiles after the C library's headers that define major() and minor(),
// and leaves the accessors of proto::Version under their own names. all_schemas.h is made by the
// build and includes every schema header.
#include <sys/types.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif

#if !defined(major) || !defined(minor)
#error "The C library is expected to define major() and minor() here"
#endif

// glibc's form of the macros would quietly rename the accessors; macOS's form, used here, turns
// the generated declarations into syntax errors. Either must be gone after the schema headers.
#undef major
#undef minor
#define major(x) ((int32_t)(((u_int32_t)(x) >> 24) & 0xff))
#define minor(x) ((int32_t)((x)&0xffffff))

#include "all_schemas.h"

#if defined(major) || defined(minor)
#error "The schema headers must remove major() and minor()"
#endif

#include <type_traits>

#include <gtest/gtest.h>

namespace proto {
namespace {

// Names taken without a call: a renamed accessor would not be found.
static_assert(std::is_member_function_pointer_v<decltype(&Version::major)>);
static_assert(std::is_member_function_pointer_v<decltype(&Version::minor)>);

TEST(SystemMacrosTest, SchemaHeadersCompileAfterSystemHeaders) {
  Version version;
  version.set_major(3);
  version.set_minor(21);
  Version copy;
  ASSERT_TRUE(copy.ParseFromString(version.SerializeAsString()));
  EXPECT_EQ(3, copy.major());
  EXPECT_EQ(21, copy.minor());
}

}  // namespace
}  // namespace proto
