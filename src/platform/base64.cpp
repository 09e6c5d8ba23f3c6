#include "platform/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace platform {
namespace {

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// OpenSSL's block decoder skips white space at either end and reads '=' as a zero digit anywhere,
// so the form is checked here; what it decodes is the same for every well-formed text.
std::optional<std::string> DecodePadded(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const size_t digits = text.find_last_not_of('=') + 1;  // 0 when all of it is '='
  const size_t padding = text.size() - digits;
  if (padding > 2 || text.find('=') < digits) return std::nullopt;
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  if (!text.empty() && (isSpace(text.front()) || isSpace(text.back()))) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int written =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(text), static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  out.resize(static_cast<size_t>(written) - padding);
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out((data.size() + 2) / 3 * 4 + 1, '\0');  // the encoder writes a final NUL
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(data), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::optional<std::string> bytes = DecodePadded(text);
  // Trailing bits that were set mean the text was not made by an encoder.
  if (bytes && Base64Encode(*bytes) != text) return std::nullopt;
  return bytes;
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  if (text.find_first_of("+/=") != std::string_view::npos || text.size() % 4 == 1) return std::nullopt;
  std::string standard(text);
  std::replace(standard.begin(), standard.end(), '-', '+');
  std::replace(standard.begin(), standard.end(), '_', '/');
  standard.append((4 - standard.size() % 4) % 4, '=');
  return DecodePadded(standard);
}

}  // namespace platform
