/*
 * Compresses and expands HTTP bodies in memory with zlib. EncodeBody produces its output in a
 * single deflate call, while DecodeBody picks a window setting from the encoding's name and lets
 * Inflate work through the body in chunks. A failure to encode throws; a body that does not decode
 * gives an empty optional.
 */
#include "sim/content_coding.h"

#include <zlib.h>

#include <cctype>
#include <stdexcept>

namespace sim {
namespace {

// zlib takes the format from the window argument: 15 is the largest window, adding 16 selects
// gzip, and a negative value means raw deflate without a header.
constexpr int kGzipWindow = 15 + 16;
constexpr int kZlibWindow = 15;
constexpr int kRawWindow = -15;
constexpr int kAutoWindow = 15 + 32;  // gzip or zlib, told by the header

// Succeeds only when zlib reports the end of the stream; bytes after that end are ignored.
std::optional<std::string> Inflate(std::string_view body, int windowBits, size_t maxBytes) {
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  std::string out;
  char buffer[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - stream.avail_out);
    // The limit is checked after each chunk, so `out` exceeds it by at most one buffer before the
    // body is rejected. A result of exactly `maxBytes` passes.
    if (out.size() > maxBytes) {
      status = Z_MEM_ERROR;
      break;
    }
    // A completely filled buffer may mean that more output is pending inside zlib, so the loop
    // goes round again; a partly filled one shows that the input ran out.
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      status = Z_BUF_ERROR;  // the stream ends early
      break;
    }
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

const char* ContentCodingName(ContentCoding coding) {
  switch (coding) {
    case ContentCoding::Identity: return "";
    case ContentCoding::Gzip: return "gzip";
    case ContentCoding::Deflate: return "deflate";
  }
  return "";
}

std::string EncodeBody(ContentCoding coding, std::string_view body) {
  if (coding == ContentCoding::Identity) return std::string(body);
  z_stream stream{};
  const int window = coding == ContentCoding::Gzip ? kGzipWindow : kZlibWindow;
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("EncodeBody: deflateInit2 failed");
  }
  // deflateBound gives the worst-case size for the initialised stream, which lets one Z_FINISH
  // call complete.
  std::string out(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // The stream is released before the status is tested, so the throw below does not leak it.
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("EncodeBody: deflate failed");
  return out;
}

std::optional<std::string> DecodeBody(std::string_view encoding, std::string_view body, size_t maxBytes) {
  std::string name(encoding);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.empty() || name == "identity") {
    if (body.size() > maxBytes) return std::nullopt;
    return std::string(body);
  }
  if (name == "gzip" || name == "x-gzip") return Inflate(body, kGzipWindow, maxBytes);
  if (name == "deflate") {
    // The wrapped form is tried first because its header can be recognised; raw deflate has none
    // and is the fallback.
    if (auto wrapped = Inflate(body, kAutoWindow, maxBytes)) return wrapped;
    return Inflate(body, kRawWindow, maxBytes);
  }
  return std::nullopt;
}

}  // namespace sim
