#include "engine/culture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace engine {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of a nonzero number in the plain form ParseDouble builds (digits, '.',
// digits, 'e', exponent): 1 for 1 to 9.99..., 0 for 0.1 to 0.99..., -1 for 0.01 to 0.099... It
// tells an out-of-range value too large for a double from one too small. The exponent text may
// be any length: the sum saturates far beyond every double.
long long DecimalMagnitude(std::string_view plain) {
  constexpr long long kSaturate = 1'000'000'000'000LL;
  const size_t ePos = std::min(plain.find('e'), plain.size());
  const std::string_view mantissa = plain.substr(0, ePos);
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return 0;
  long long magnitude =
      first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point - 1);
  if (ePos < plain.size()) {
    std::string_view exp = plain.substr(ePos + 1);
    const bool negative = !exp.empty() && exp.front() == '-';
    if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.remove_prefix(1);
    long long e = 0;
    for (char c : exp) e = std::min(kSaturate, e * 10 + (c - '0'));
    magnitude += negative ? -e : e;
  }
  return magnitude;
}

}  // namespace

std::string FormatDouble(double value, const Culture& culture) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "∞" : "-∞";
  // The sign of zero is kept, so that -0 reads back as itself.
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  // Shortest round-trip digits and the decimal exponent, from the scientific form.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const size_t ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos)) {
    if (IsDigit(c)) digits += c;
  }
  const int exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= 15) {
    out += digits[0];
    if (digits.size() > 1) out += culture.decimalSeparator + digits.substr(1);
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + exp;
  }
  if (exponent < 0) {
    out += "0" + culture.decimalSeparator + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    return out;
  }
  const size_t intDigits = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= intDigits) {
    out += digits + std::string(intDigits - digits.size(), '0');
  } else {
    out += digits.substr(0, intDigits) + culture.decimalSeparator + digits.substr(intDigits);
  }
  return out;
}

std::optional<double> ParseDouble(std::string_view text, const Culture& culture) {
  std::string_view s = Trim(text);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s == "NaN") return std::nan("");
  if (s == "Infinity" || s == "∞") return negative ? -HUGE_VAL : HUGE_VAL;

  // Rebuild the number in the form from_chars reads: digits, '.', digits, 'e', exponent.
  std::string plain;
  size_t i = 0;
  bool anyDigit = false;
  bool fraction = false;
  while (i < s.size()) {
    if (IsDigit(s[i])) {
      plain += s[i++];
      anyDigit = true;
    } else if (!fraction && !culture.decimalSeparator.empty() && s.substr(i).starts_with(culture.decimalSeparator)) {
      plain += '.';
      fraction = true;
      i += culture.decimalSeparator.size();
    } else if (!fraction && anyDigit && !culture.groupSeparator.empty() &&
               s.substr(i).starts_with(culture.groupSeparator)) {
      i += culture.groupSeparator.size();
    } else {
      break;
    }
  }
  if (!anyDigit) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) plain += s[i++];
    const size_t expStart = i;
    while (i < s.size() && IsDigit(s[i])) plain += s[i++];
    if (i == expStart) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (ptr != plain.data() + plain.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as the usual parsers do.
    value = DecimalMagnitude(plain) > 0 ? HUGE_VAL : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<long long> ParseInt64(std::string_view text) {
  std::string_view s = Trim(text);
  if (s.empty()) return std::nullopt;
  // from_chars reads a '-' itself; a '+' is dropped first, and no second sign may follow it.
  if (s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  }
  long long value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace engine
