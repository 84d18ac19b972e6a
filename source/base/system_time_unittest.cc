#include "base/system_time.h"

#include <sys/time.h>
#include <time.h>

#include <gtest/gtest.h>

#include "base/test/scoped_environment_variable.h"

namespace base {
namespace {

// The wall-clock second the fields name in the current zone.
time_t secondsOf(const SystemTime& time) {
  tm local = {};
  local.tm_year = time.year() - 1900;
  local.tm_mon = time.month() - 1;
  local.tm_mday = time.day();
  local.tm_hour = time.hour();
  local.tm_min = time.minute();
  local.tm_sec = time.second();
  local.tm_isdst = -1;
  return mktime(&local);
}

// Read from the clock now() reads: time() may come from a coarser clock that lags it.
time_t wallSeconds() {
  timeval tv = {};
  gettimeofday(&tv, nullptr);
  return tv.tv_sec;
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
    const time_t before = wallSeconds();
    const SystemTime now = SystemTime::now();
    const time_t after = wallSeconds();
    const time_t seconds = secondsOf(now);
    EXPECT_LE(before, seconds) << zone;
    EXPECT_GE(after, seconds) << zone;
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
