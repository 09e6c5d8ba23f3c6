#include "platform/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::Base64Decode;
using platform::Base64Encode;
using platform::Base64UrlDecode;

TEST(Base64, EncodesAndDecodesEveryPaddingLength) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes), text);
    EXPECT_EQ(Base64Decode(text), bytes) << text;
  }
}

// The codec underneath is lenient about white space at the ends and '=' inside the text.
TEST(Base64, RejectsTextNoEncoderWrites) {
  for (const char* bad : {"Zg=", "Zm9", "Z===", "====", "Zg==Zm9v", "Z=9v", " Zm9v", "Zm9v\n", "Zm 9v", "Zm9v####",
                          "Zh==", "Zm9=", "Zm-_"}) {
    EXPECT_EQ(Base64Decode(bad), std::nullopt) << "'" << bad << "'";
  }
}

TEST(Base64, UrlSafeTextIsUnpaddedWithItsOwnAlphabet) {
  EXPECT_EQ(Base64UrlDecode("AP_-"), std::string("\0\xff\xfe", 3));
  EXPECT_EQ(Base64UrlDecode("Zm8"), "fo");
  EXPECT_EQ(Base64UrlDecode("Zg"), "f");
  EXPECT_EQ(Base64UrlDecode("Zh"), "f") << "bits after the last byte are not checked";
  for (const char* bad : {"Zm9vY", "AP/+", "Zg==", "Zm 9", " Zm9", "Zm9 ", "Zm9\n"}) {
    EXPECT_EQ(Base64UrlDecode(bad), std::nullopt) << "'" << bad << "'";
  }
}

}  // namespace
