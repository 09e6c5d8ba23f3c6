#pragma once
// Calendar time as the stored formats of the system count it: ticks of 100 ns since
// 0001-01-01 00:00:00, with a kind that says whether the value is UTC, local or unspecified.

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

enum class DateTimeKind : unsigned char { Unspecified, Utc, Local };

struct DateTime {
  static constexpr int64_t kTicksPerSecond = 10'000'000;
  static constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
  static constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;  // 1970-01-01 00:00:00
  static constexpr int64_t kMaxTicks = 3'155'378'975'999'999'999;      // 9999-12-31 23:59:59.9999999

  int64_t ticks = 0;
  DateTimeKind kind = DateTimeKind::Unspecified;

  static DateTime FromUnixSeconds(double seconds, DateTimeKind kind = DateTimeKind::Utc);
  // Year, month 1-12, day 1-31; time of day in whole seconds.
  static DateTime FromCivil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            DateTimeKind kind = DateTimeKind::Utc);
  double ToUnixSeconds() const;

  int year() const;
  int month() const;
  int day() const;
  int hour() const;
  int minute() const;
  int second() const;
  // Days since 0001-01-01; the calendar day of this value.
  int64_t dayNumber() const { return ticks / kTicksPerDay; }

  DateTime AddSeconds(double seconds) const;
  // "2017-01-01 00:01:40"
  std::string ToString() const;
  // Reads the text ToString writes, as a UTC value; nothing for anything else or for a date that
  // does not exist.
  static std::optional<DateTime> Parse(const std::string& text);

  friend bool operator==(const DateTime& a, const DateTime& b) { return a.ticks == b.ticks; }
  friend auto operator<=>(const DateTime& a, const DateTime& b) { return a.ticks <=> b.ticks; }
};

// The device's wall clock: the current UTC time and the local time zone's offset.
class DeviceClock {
 public:
  virtual ~DeviceClock() = default;
  virtual DateTime UtcNow() const = 0;
  virtual int64_t LocalOffsetSeconds() const = 0;
  DateTime Now() const {
    DateTime local = UtcNow().AddSeconds(static_cast<double>(LocalOffsetSeconds()));
    local.kind = DateTimeKind::Local;
    return local;
  }
};

// The machine's real clock and time zone.
class SystemClock final : public DeviceClock {
 public:
  DateTime UtcNow() const override;
  int64_t LocalOffsetSeconds() const override;
};

}  // namespace engine
