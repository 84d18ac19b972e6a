#ifndef UPDATER_UTIL_LOG_DATE_TIME_H_
#define UPDATER_UTIL_LOG_DATE_TIME_H_

#include <cstdint>
#include <string>

namespace com::quorvex::updater::util {

// The machine's current local date and time. The time zone is looked up once per process: the
// system's zone, or UTC when it cannot be determined.
class LogDateTime {
 public:
  int32_t year = 0;
  int32_t month = 0;  // 1..12
  int32_t day = 0;    // 1..31
  int32_t hour = 0;   // 0..23
  int32_t minute = 0;
  int32_t second = 0;
  int32_t nanosecond = 0;

  static LogDateTime localNow();
  static LogDateTime fromEpoch(int64_t seconds, int32_t nanoseconds);

  // "2024-03-05 07:04:09,120": milliseconds after the comma.
  std::string logStamp() const;
  // "log_2024-03-05 07-04-09.log": the name of a roll-over log file.
  std::string rollOverFileName() const;
};

}  // namespace com::quorvex::updater::util

#endif  // UPDATER_UTIL_LOG_DATE_TIME_H_
