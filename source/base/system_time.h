#ifndef BASE_SYSTEM_TIME_H
#define BASE_SYSTEM_TIME_H

namespace base {

// A local calendar date and time of day with microseconds.
class SystemTime {
 public:
  struct Data {
    int year;         // full year, e.g. 2026
    int month;        // 1..12
    int day;          // 1..31
    int hour;         // 0..23
    int minute;       // 0..59
    int second;       // 0..60
    int microsecond;  // 0..999999
  };

  explicit SystemTime(const Data& data) : data_(data) {}

  // Reads the wall clock once and converts it to local time.
  static SystemTime now();

  const Data& data() const { return data_; }
  int year() const { return data_.year; }
  int month() const { return data_.month; }
  int day() const { return data_.day; }
  int hour() const { return data_.hour; }
  int minute() const { return data_.minute; }
  int second() const { return data_.second; }
  int microsecond() const { return data_.microsecond; }

 private:
  Data data_;
};

}  // namespace base

#endif  // BASE_SYSTEM_TIME_H
