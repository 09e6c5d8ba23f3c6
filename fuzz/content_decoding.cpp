// Body decoding over any bytes under each encoding name, within the size limit; and every
// encoding of the bytes decodes back to them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/content_coding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"", "identity", "gzip", "x-gzip", "deflate", "GZip", "br", "gzip, deflate"};
  const std::string_view name = kNames[data[0] % std::size(kNames)];
  const size_t maxBytes = size_t{1} << (data[0] >> 4);  // 1 byte to 32 KiB
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (const std::optional<std::string> decoded = sim::DecodeBody(name, body, maxBytes)) {
    if (decoded->size() > maxBytes) std::abort();
  }
  for (sim::ContentCoding coding :
       {sim::ContentCoding::Identity, sim::ContentCoding::Gzip, sim::ContentCoding::Deflate}) {
    const std::string encoded = sim::EncodeBody(coding, body);
    const std::optional<std::string> back = sim::DecodeBody(sim::ContentCodingName(coding), encoded, body.size());
    if (!back || *back != body) std::abort();
  }
  return 0;
}
