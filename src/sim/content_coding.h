#pragma once
// Body encodings of HTTP answers (Content-Encoding), for the simulated servers, which encode what
// they send, and for the simulated client, which decodes what it receives as a real one does.

#include <optional>
#include <string>
#include <string_view>

namespace sim {

enum class ContentCoding : unsigned char { Identity, Gzip, Deflate };

// "" for Identity, "gzip", "deflate".
const char* ContentCodingName(ContentCoding coding);
// `body` encoded; deflate is the zlib format that the name means in HTTP.
std::string EncodeBody(ContentCoding coding, std::string_view body);
// `body` decoded by its Content-Encoding value ("", "identity", "gzip", "x-gzip", "deflate", in
// any letter case; a deflate body without the zlib wrapper is accepted too); nothing when the name
// is unknown or the body does not decode, or when the result would exceed `maxBytes`.
std::optional<std::string> DecodeBody(std::string_view encoding, std::string_view body, size_t maxBytes);

}  // namespace sim
