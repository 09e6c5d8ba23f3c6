/*
 * Runs one table of valid and broken byte strings through QzKit's DecodeUtf8, EncodeAscii and
 * DecodeText and compares each result with the expected text.
 */
#include "foundation/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(TextEncoding, InvalidUtf8IsReplacedOneMaximalSubpartAtATime) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    std::string ascii;
  };
  // A broken sequence gives one replacement for the longest prefix that could still have become a
  // character. F0 9F 8E is such a prefix and gives one; in E0 80 AF the 80 cannot follow E0, so
  // each byte gives its own, three in all.
  const Case cases[] = {
      {"valid of every length", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\x88", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\x88",
       "a???"},
      {"stray continuation",
       "a\x80"
       "b",
       "a" + R + "b", "a?b"},
      {"truncated before ASCII",
       "\xE6\x97"
       "a",
       R + "a", "?a"},
      {"truncated at the end", "a\xF0\x9F\x8E", "a" + R, "a?"},
      {"overlong", "\xC0\xAF", R + R, "??"},
      {"overlong three bytes", "\xE0\x80\xAF", R + R + R, "???"},
      {"surrogate", "\xED\xA0\x80", R + R + R, "???"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R, "????"},
      {"not a lead byte", "\xFF\xFE", R + R, "??"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QzKit::DecodeUtf8(c.bytes), c.text);
    EXPECT_EQ(QzKit::EncodeAscii(c.bytes), c.ascii);
    // FF FE is the UTF-16 little-endian byte order mark; nothing follows it here, so DecodeText
    // returns empty text.
    EXPECT_EQ(QzKit::DecodeText(c.bytes), c.bytes.rfind("\xFF\xFE", 0) == 0 ? "" : c.text);
  }
}

}  // namespace
