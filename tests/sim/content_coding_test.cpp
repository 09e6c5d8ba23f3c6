/*
 * Checks that response bodies survive a trip through the encoder and decoder by coding name, and
 * that the decoder refuses input it cannot fully restore. A refusal comes back as a result that
 * tests false, so a caller has to check it before using the body. The raw deflate test makes its
 * input with zlib directly instead of the encoder.
 */
#include "sim/content_coding.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

using sim::ContentCoding;
using sim::DecodeBody;
using sim::EncodeBody;

TEST(ContentCoding, EncodedBodiesDecodeBackByTheirName) {
  // The long run of one letter makes the compressed form shorter than the body, and the embedded
  // zero byte would cut the body short wherever it was handled as a C string.
  const std::string body = std::string(5000, 'a') + "{\"data\":[]}" + std::string(1, '\0') + "end";
  for (auto [coding, name] : {std::pair{ContentCoding::Gzip, "gzip"}, std::pair{ContentCoding::Deflate, "deflate"}}) {
    const std::string encoded = EncodeBody(coding, body);
    EXPECT_LT(encoded.size(), body.size());
    EXPECT_EQ(DecodeBody(name, encoded, 1 << 20), body) << name;
    EXPECT_EQ(DecodeBody("GZIP", EncodeBody(ContentCoding::Gzip, body), 1 << 20), body);
    // The limit counts decoded bytes: one less than the body's size is already refused, though the
    // encoded form is far smaller.
    EXPECT_FALSE(DecodeBody(name, encoded, body.size() - 1)) << "larger than allowed";
    EXPECT_FALSE(DecodeBody(name, encoded.substr(0, encoded.size() / 2), 1 << 20)) << "cut short";
    EXPECT_FALSE(DecodeBody(name, "plain text", 1 << 20));
  }
  EXPECT_EQ(EncodeBody(ContentCoding::Identity, body), body);
  EXPECT_EQ(DecodeBody("", body, 1 << 20), body);
  EXPECT_EQ(DecodeBody("identity", body, 1 << 20), body);
  EXPECT_FALSE(DecodeBody("br", body, 1 << 20)) << "an encoding the client did not ask for";
}

TEST(ContentCoding, DeflateWithoutTheZlibWrapperIsAcceptedToo) {
  const std::string body = "raw deflate, as some servers send it";
  z_stream stream{};
  // Negative window bits make zlib write bare deflate data, without the header and checksum; 15
  // selects a 32 KB window.
  ASSERT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string raw(256, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(raw.data());
  stream.avail_out = static_cast<uInt>(raw.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  raw.resize(stream.total_out);
  deflateEnd(&stream);
  EXPECT_EQ(DecodeBody("deflate", raw, 1000), body);
}

}  // namespace
