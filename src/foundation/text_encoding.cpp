#include "foundation/text_encoding.h"

#include <cstdint>

namespace QzKit {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One step through UTF-8 bytes: the length of the sequence at the start of `s` and whether it is
// a valid character; an invalid one is its maximal subpart (at least one byte), so that the
// caller replaces it by one U+FFFD and goes on after it.
struct Step {
  size_t length;
  bool valid;
};

Step NextSequence(std::string_view s) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, true};
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return {1, false};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return {i, false};
    const unsigned char b = byte(i);
    const bool inRange = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!inRange) return {i, false};
  }
  return {length, true};
}

// Code units of `width` bytes (2 or 4) in either byte order, as UTF-8.
std::string DecodeUnits(std::string_view bytes, size_t width, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unitAt = [&](size_t i) {
    uint32_t unit = 0;
    for (size_t k = 0; k < width; ++k) {
      const uint32_t b = static_cast<unsigned char>(bytes[i + (bigEndian ? k : width - 1 - k)]);
      unit = (unit << 8) | b;
    }
    return unit;
  };
  const size_t whole = bytes.size() - bytes.size() % width;
  for (size_t i = 0; i < whole; i += width) {
    const uint32_t unit = unitAt(i);
    if (width == 4) {
      AppendUtf8(out, unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : unit);
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 < whole && unitAt(i + 2) >= 0xDC00 &&
               unitAt(i + 2) <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00));
      i += 2;
    } else {
      AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
  }
  if (whole != bytes.size()) AppendUtf8(out, kReplacement);
  return out;
}

bool StartsWith(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string DecodeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Step step = NextSequence(bytes);
    if (step.valid) {
      out.append(bytes.substr(0, step.length));
    } else {
      AppendUtf8(out, kReplacement);
    }
    bytes.remove_prefix(step.length);
  }
  return out;
}

std::string DecodeText(std::string_view bytes) {
  using namespace std::string_view_literals;
  // UTF-32 little endian before UTF-16 little endian: its mark begins with the other's.
  if (StartsWith(bytes, "\xFF\xFE\0\0"sv)) return DecodeUnits(bytes.substr(4), 4, false);
  if (StartsWith(bytes, "\0\0\xFE\xFF"sv)) return DecodeUnits(bytes.substr(4), 4, true);
  if (StartsWith(bytes, "\xFF\xFE"sv)) return DecodeUnits(bytes.substr(2), 2, false);
  if (StartsWith(bytes, "\xFE\xFF"sv)) return DecodeUnits(bytes.substr(2), 2, true);
  if (StartsWith(bytes, "\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);
  return DecodeUtf8(bytes);
}

std::string EncodeAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Step step = NextSequence(text);
    out += step.valid && step.length == 1 ? text[0] : '?';
    text.remove_prefix(step.length);
  }
  return out;
}

}  // namespace QzKit
