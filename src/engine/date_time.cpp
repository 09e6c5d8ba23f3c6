/*
 * Converts between tick counts and calendar dates by pure integer arithmetic on days, and reads
 * the system clock. Dates pass through a day number relative to 1970-01-01: FromCivil builds ticks
 * from it, while the getters and ToString take it back apart. Parse checks its fields before
 * handing them to FromCivil, which does not check them.
 */
#include "engine/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace engine {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so a leap day falls last and the
  // month lengths fit one formula. For 1970-01-01 this gives year 1969, era 4, day 135080 of the
  // era, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int year;
  int month;
  int day;
};

// The exact inverse of DaysFromCivil: day 0 gives era 4, year 369 of the era and day 306 counted
// from March, which is 1 January, so the year goes back up to 1970.
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

int64_t UnixDays(const DateTime& t) {
  const int64_t rel = t.ticks - DateTime::kUnixEpochTicks;
  // Rounds down also before 1970, where plain division would round towards zero: one tick before
  // the epoch is day -1, 1969-12-31.
  return rel >= 0 ? rel / DateTime::kTicksPerDay : -((-rel + DateTime::kTicksPerDay - 1) / DateTime::kTicksPerDay);
}

int64_t SecondOfDay(const DateTime& t) { return (t.ticks % DateTime::kTicksPerDay) / DateTime::kTicksPerSecond; }

}  // namespace

DateTime DateTime::FromUnixSeconds(double seconds, DateTimeKind kind) {
  return {kUnixEpochTicks + static_cast<int64_t>(std::llround(seconds * kTicksPerSecond)), kind};
}

DateTime DateTime::FromCivil(int year, int month, int day, int hour, int minute, int second, DateTimeKind kind) {
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The time fields are simply added up, so hour 24 lands on the next midnight.
  const int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
  return {kUnixEpochTicks + secs * kTicksPerSecond, kind};
}

double DateTime::ToUnixSeconds() const { return static_cast<double>(ticks - kUnixEpochTicks) / kTicksPerSecond; }

int DateTime::year() const { return CivilFromDays(UnixDays(*this)).year; }
int DateTime::month() const { return CivilFromDays(UnixDays(*this)).month; }
int DateTime::day() const { return CivilFromDays(UnixDays(*this)).day; }
int DateTime::hour() const { return static_cast<int>(SecondOfDay(*this) / 3600); }
int DateTime::minute() const { return static_cast<int>(SecondOfDay(*this) / 60 % 60); }
int DateTime::second() const { return static_cast<int>(SecondOfDay(*this) % 60); }

DateTime DateTime::AddSeconds(double seconds) const {
  // Rounded to the nearest tick; a negative argument moves back in time, and the kind is kept.
  return {ticks + static_cast<int64_t>(std::llround(seconds * kTicksPerSecond)), kind};
}

std::string DateTime::ToString() const {
  const Civil c = CivilFromDays(UnixDays(*this));
  char buf[40];
  // Fractions of a second and the kind are not written, so a value read back by Parse is cut to
  // the whole second.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, hour(), minute(), second());
  return buf;
}

std::optional<DateTime> DateTime::Parse(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  // The extra %c catches trailing text: exactly 6 means all fields were read and nothing follows,
  // while even one more character makes it 7.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &tail) !=
      6) {
    return std::nullopt;
  }
  if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59 || hour < 0 ||
      minute < 0 || second < 0) {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table allows 29 days in February, and the leap test then refuses the 29th in years such as
  // 1900 but not in 2000.
  if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
  DateTime parsed = FromCivil(year, month, day, hour, minute, second);
  // The text carries no kind; it was written from a UTC value.
  parsed.kind = DateTimeKind::Utc;
  return parsed;
}

DateTime SystemClock::UtcNow() const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // One tick is 100 nanoseconds.
  const int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
  return {DateTime::kUnixEpochTicks + ticks, DateTimeKind::Utc};
}

int64_t SystemClock::LocalOffsetSeconds() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The offset in force at this moment, daylight saving included, positive east of Greenwich.
  return local.tm_gmtoff;
}

}  // namespace engine
