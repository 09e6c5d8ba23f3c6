#pragma once
// Base64 as the HTTP clients, the simulated servers and the simulated SDKs read and write it,
// through OpenSSL's codec. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The standard alphabet ('+' and '/'), padded with '=' to a multiple of four.
std::string Base64Encode(std::string_view data);
// The bytes of padded standard Base64; nothing for any other text (a length that is not a
// multiple of four, a character outside the alphabet, white space, '=' other than at the end, or
// bits after the last byte that an encoder would not have set).
std::optional<std::string> Base64Decode(std::string_view text);
// The bytes of unpadded URL-safe Base64 ('-' and '_' in place of '+' and '/'), as keys and tokens
// are written; nothing for any other text. Bits after the last byte are not checked.
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace platform
