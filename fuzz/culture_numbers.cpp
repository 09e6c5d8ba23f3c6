// The culture's number and date parsing against reference readings:
// - ParseInt64 against strtoll on the texts of the plain integer form (sign and digits between
//   white space), and nothing for every other text;
// - ParseDouble against strtod on the texts without group separators, the sign of zero and
//   overflow to infinity and underflow to zero included;
// - FormatDouble read back by ParseDouble, bit for bit, in both cultures;
// - DateTime::Parse read back from ToString, and a civil date written by ToString read back.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/culture.h"
#include "engine/date_time.h"

namespace {

const engine::Culture kDot{".", ","};
const engine::Culture kComma{",", "."};

std::string Trim(const std::string& s) {
  const char* space = " \t\n\r\f\v";
  const size_t begin = s.find_first_not_of(space);
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(space) - begin + 1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips the digits at `i`; how many there were.
size_t Digits(const std::string& s, size_t& i) {
  const size_t start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i - start;
}

// [+-]?[0-9]+
bool IsPlainInteger(const std::string& s) {
  size_t i = s.empty() || (s[0] != '+' && s[0] != '-') ? 0 : 1;
  return Digits(s, i) > 0 && i == s.size();
}

// [+-]?([0-9]+.?[0-9]*|.[0-9]+)([eE][+-]?[0-9]+)?
bool IsPlainDecimal(const std::string& s) {
  size_t i = s.empty() || (s[0] != '+' && s[0] != '-') ? 0 : 1;
  size_t mantissa = Digits(s, i);
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += Digits(s, i);
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (Digits(s, i) == 0) return false;
  }
  return i == s.size();
}

bool SameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

void CheckInt64(const std::string& text) {
  const std::string trimmed = Trim(text);
  std::optional<long long> expected;
  if (IsPlainInteger(trimmed)) {
    errno = 0;
    const long long value = std::strtoll(trimmed.c_str(), nullptr, 10);
    if (errno != ERANGE) expected = value;
  }
  if (engine::ParseInt64(text) != expected) std::abort();
}

void CheckDouble(const std::string& text) {
  const std::string trimmed = Trim(text);
  if (!IsPlainDecimal(trimmed)) return;
  const double expected = std::strtod(trimmed.c_str(), nullptr);
  const std::optional<double> parsed = engine::ParseDouble(text, kDot);
  if (!parsed || !SameBits(*parsed, expected)) std::abort();
}

void CheckFormat(double value) {
  for (const engine::Culture* culture : {&kDot, &kComma}) {
    const std::optional<double> back = engine::ParseDouble(engine::FormatDouble(value, *culture), *culture);
    if (!back || !SameBits(*back, value)) {
      // NaN payloads are not kept by the text; every other value is.
      if (!(back && std::isnan(value) && std::isnan(*back))) std::abort();
    }
  }
}

void CheckDate(const std::string& text, const uint8_t* data, size_t size) {
  if (const std::optional<engine::DateTime> parsed = engine::DateTime::Parse(text)) {
    if (parsed->ticks < 0 || parsed->ticks > engine::DateTime::kMaxTicks) std::abort();
    const std::optional<engine::DateTime> again = engine::DateTime::Parse(parsed->ToString());
    if (!again || *again != *parsed) std::abort();
  }
  if (size < 8) return;
  const int year = 1 + (data[0] | data[1] << 8) % 9999;
  const int month = 1 + data[2] % 12;
  const int day = 1 + data[3] % 28;
  const engine::DateTime civil =
      engine::DateTime::FromCivil(year, month, day, data[4] % 24, data[5] % 60, data[6] % 60);
  const std::optional<engine::DateTime> back = engine::DateTime::Parse(civil.ToString());
  if (!back || back->ticks != civil.ticks || back->year() != year || back->month() != month || back->day() != day) {
    std::abort();
  }
  if (engine::ParseInt64(std::to_string(civil.ticks)) != civil.ticks) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckInt64(text);
  CheckDouble(text);
  // Any culture's parse of any text ends in a number or nothing; a number reads back.
  for (const engine::Culture* culture : {&kDot, &kComma}) {
    if (const std::optional<double> value = engine::ParseDouble(text, *culture)) CheckFormat(*value);
  }
  if (size >= sizeof(double)) {
    double value;
    std::memcpy(&value, data, sizeof value);
    CheckFormat(value);
  }
  CheckDate(text, data, size);
  return 0;
}
