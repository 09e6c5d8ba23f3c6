#pragma once
// The device's number culture, and the number texts the system stores in it: a double is
// written as its shortest round-trip text with the culture's decimal separator (scientific form,
// "1E+20" or "1E-05", below 1e-4 and from 1e15 on), and read back by ParseDouble.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

// Raised where a stored or received text must be a number and is not.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Culture {
  std::string decimalSeparator = ".";
  std::string groupSeparator = ",";
};

std::string FormatDouble(double value, const Culture& culture);

// Accepts white space around the number, a leading sign, group separators in the integer part,
// the culture's decimal separator, an exponent ("e" or "E", optional sign), and "NaN",
// "Infinity", "-Infinity", "∞", "-∞". Anything else gives nullopt.
std::optional<double> ParseDouble(std::string_view text, const Culture& culture);

// A decimal 64-bit integer with optional white space around it and a leading sign; nullopt for
// anything else or a value out of range.
std::optional<long long> ParseInt64(std::string_view text);

}  // namespace engine
