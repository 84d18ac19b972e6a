/*
 * Splits a clock reading into local calendar fields, turning tm's years since 1900 and zero-based
 * months into ordinary ones.
 */
#include "base/system_time.h"

#include <sys/time.h>
#include <time.h>

namespace base {

SystemTime SystemTime::now() {
  timeval tv = {};
  gettimeofday(&tv, nullptr);
  const time_t seconds = tv.tv_sec;
  tm local = {};
  localtime_r(&seconds, &local);
  return SystemTime(Data{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec)});
}

}  // namespace base
