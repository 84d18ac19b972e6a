#include "base/system_time.h"

#include <time.h>

#include <gtest/gtest.h>

#include "base/test/scoped_environment_variable.h"

namespace base {
namespace {

bool sameSecond(const SystemTime& time, time_t seconds) {
  tm local = {};
  localtime_r(&seconds, &local);
  return time.year() == local.tm_year + 1900 && time.month() == local.tm_mon + 1 &&
         time.day() == local.tm_mday && time.hour() == local.tm_hour &&
         time.minute() == local.tm_min && time.second() == local.tm_sec;
}

class SystemTimeTest : public testing::Test {
 protected:
  void TearDown() override { tzset(); }
};

TEST_F(SystemTimeTest, NowIsTheLocalWallClock) {
  // Two zones a known distance apart show that the fields are local time.
  for (const char* zone : {"UTC0", "XYZ-5:30"}) {
    test::ScopedEnvironmentVariable tz("TZ", zone);
    tzset();
    const time_t before = time(nullptr);
    const SystemTime now = SystemTime::now();
    const time_t after = time(nullptr);
    EXPECT_TRUE(sameSecond(now, before) || sameSecond(now, after)) << zone;
    EXPECT_GE(now.microsecond(), 0);
    EXPECT_LE(now.microsecond(), 999999);
  }
}

TEST_F(SystemTimeTest, KeepsTheFieldsItWasGiven) {
  const SystemTime time(SystemTime::Data{2026, 12, 31, 23, 59, 59, 999999});
  EXPECT_EQ(2026, time.year());
  EXPECT_EQ(12, time.month());
  EXPECT_EQ(31, time.day());
  EXPECT_EQ(23, time.hour());
  EXPECT_EQ(59, time.minute());
  EXPECT_EQ(59, time.second());
  EXPECT_EQ(999999, time.microsecond());
  EXPECT_EQ(2026, time.data().year);
}

}  // namespace
}  // namespace base
