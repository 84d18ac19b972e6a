/*
 * Breaks a point in time into local calendar fields and formats them for log lines and file names.
 * localNow reads the system clock and leaves the conversion to fromEpoch.
 */
#include "updater/util/log_date_time.h"

#include <time.h>

#include <cstdio>
#include <mutex>

namespace com::quorvex::updater::util {

namespace {

std::string twoDigits(int32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%02d", value);
  return buffer;
}

}  // namespace

LogDateTime LogDateTime::localNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return fromEpoch(now.tv_sec, static_cast<int32_t>(now.tv_nsec));
}

LogDateTime LogDateTime::fromEpoch(int64_t seconds, int32_t nanoseconds) {
  static std::once_flag zone_looked_up;
  // POSIX does not require localtime_r to set up the time zone, so this has to come before the
  // first conversion.
  std::call_once(zone_looked_up, [] { ::tzset(); });
  const time_t time = static_cast<time_t>(seconds);
  tm local{};
  if (::localtime_r(&time, &local) == nullptr) {
    ::gmtime_r(&time, &local);
  }
  LogDateTime result;
  // tm counts years from 1900 and months from 0: 124 and 2 become 2024 and 3.
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  result.second = local.tm_sec;
  result.nanosecond = nanoseconds;
  return result;
}

std::string LogDateTime::logStamp() const {
  char millis[8];
  // Cut, not rounded: 120999999 gives "120".
  std::snprintf(millis, sizeof(millis), "%03d", nanosecond / 1000000);
  return std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day) + " " +
         twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second) + "," + millis;
}

std::string LogDateTime::rollOverFileName() const {
  // isLogFileName in logger.cc recognises these files by "log_" and ".log".
  return "log_" + std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day) + " " +
         twoDigits(hour) + "-" + twoDigits(minute) + "-" + twoDigits(second) + ".log";
}

}  // namespace com::quorvex::updater::util
