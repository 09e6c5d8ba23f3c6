/*
 * These tests pin down how JSON text with comments and trailing commas becomes a tree of values,
 * and how a malformed document or a wrong field is reported. ParseJson turns text into a JsonValue
 * tree whose nodes carry a line and column, and a FieldReader then reads one object of that tree
 * by field name, checking kind and range. Both report bad input by throwing a JsonError, which
 * ErrorOf catches so that a test can compare its position, path and message. FieldReader also
 * keeps state between calls: the names it was asked for decide what Finish accepts, so Finish has
 * to come after the reads.
 */
#include "sim/json_doc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using sim::FieldReader;
using sim::JsonError;
using sim::JsonValue;
using sim::ParseJson;
using testing::HasSubstr;
using testing::Not;
using Kind = JsonValue::Kind;

// Gives back a copy of the JsonError that the action throws, or nullopt when it returns normally.
// An exception of another type is not caught here and fails the calling test.
std::optional<JsonError> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const JsonError& error) {
    return error;
  }
  return std::nullopt;
}

// One malformed text and where its error must point. Lines and columns start at 1, and message may
// be just a part of the real one. The text is a std::string because the nesting case is built at
// run time.
struct BadDocument {
  std::string text;
  int line;
  int column;
  const char* message;
};

TEST(JsonDoc, BadDocumentsNameTheLineColumnAndFault) {
  const BadDocument cases[] = {
      {"", 1, 1, "empty document"},
      {"  // nothing\n/* here */ ", 2, 12, "empty document"},
      {"{\"a\": \"abc\n}", 1, 7, "unterminated string"},
      {"[\"x\",\n  \"abc", 2, 3, "unterminated string"},
      {"[1, /* open\n", 1, 5, "unterminated comment"},
      {"\"a\\qb\"", 1, 3, "bad escape: '\\' followed by 'q'"},
      {"\"\\u12G4\"", 1, 2, "bad \\u escape"},
      {"\"\\uD800\"", 1, 2, "unpaired surrogate"},
      {"\"\\uD800\\u0041\"", 1, 2, "unpaired surrogate"},
      {"\"\\uDC00\"", 1, 2, "unpaired surrogate"},
      {"\"a\tb\"", 1, 3, "U+0009 in string"},
      {"[01]", 1, 2, "bad number \"01\""},
      {"1.", 1, 1, "bad number \"1.\""},
      {"[-]", 1, 2, "bad number \"-\""},
      {"1e", 1, 1, "bad number"},
      {"1.5e+", 1, 1, "bad number"},
      {"0x1F", 1, 1, "bad number \"0x1F\""},
      {"[1.2.3]", 1, 2, "bad number \"1.2.3\""},
      {"+1", 1, 1, "unexpected '+'"},
      {".5", 1, 1, "unexpected '.'"},
      {"1e999", 1, 1, "number out of range"},
      {"[1] x", 1, 5, "unexpected 'x' after the end of the document"},
      {"{}\n{}", 2, 1, "after the end of the document"},
      {"{\"a\": 1,\n \"b\": 2,\n \"a\": 3}", 3, 2, "duplicate key \"a\" (first at line 1)"},
      {std::string(65, '[') + std::string(65, ']'), 1, 65, "nesting deeper than 64"},
      {"{\n \"a\":\n \"\xc3\x28\"}", 3, 3, "invalid UTF-8"},
      {"\"\xc0\xaf\"", 1, 2, "invalid UTF-8"},          // overlong '/'
      {"\"\xed\xa0\x80\"", 1, 2, "invalid UTF-8"},      // an encoded surrogate
      {"\"\xf4\x90\x80\x80\"", 1, 2, "invalid UTF-8"},  // above U+10FFFF
      {"\"\xe2\x82\"", 1, 2, "invalid UTF-8"},          // cut short
      {"\"\xc3\xa9\" \xff", 1, 5, "invalid UTF-8"},     // columns count characters, not bytes
      {"[1,,2]", 1, 4, "unexpected ','"},
      {"[,]", 1, 2, "unexpected ','"},
      {"{,}", 1, 2, "expected a key in double quotes, found ','"},
      {"{a: 1}", 1, 2, "expected a key in double quotes"},
      {"{\"a\" 1}", 1, 6, "expected ':' after key \"a\""},
      {"[1 2]", 1, 4, "expected ',' or ']', found '2'"},
      {"{\"a\": 1 \"b\": 2}", 1, 9, "expected ',' or '}'"},
      {"[1,\n2", 2, 2, "'[' at line 1 is not closed"},
      {"{\"a\":", 1, 6, "expected a value"},
      {"tru", 1, 1, "unexpected word \"tru\""},
      {"[True]", 1, 2, "unexpected word \"True\""},
      {"NaN", 1, 1, "unexpected word"},
      {"/ 1", 1, 1, "unexpected '/'"},
      {"}", 1, 1, "unexpected '}'"},
  };
  for (const BadDocument& bad : cases) {
    SCOPED_TRACE(bad.text);
    const auto error = ErrorOf([&] { ParseJson(bad.text, "scenario.json"); });
    // Has to be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, bad.line);
    EXPECT_EQ(error->column, bad.column);
    EXPECT_THAT(error->message, HasSubstr(bad.message));
    // The parser knows no field paths, so its errors leave the path empty and what() goes straight
    // from the position to the message.
    EXPECT_EQ(error->path, "");
    EXPECT_EQ(std::string(error->what()),
              "scenario.json:" + std::to_string(bad.line) + ":" + std::to_string(bad.column) + ": " + error->message);
  }
}

TEST(JsonDoc, ReadsCommentsTrailingCommasEscapesAndUnicode) {
  // The raw string hands the backslash escapes to the parser untouched; in an ordinary literal the
  // C++ compiler would decode them first.
  const JsonValue doc = ParseJson(R"(// a scenario
{
  /* a block
     comment */ "name": "caf\u00e9 \"q\" \\ \/ \b\f\n\r\t", // after a member
  "emoji": "\ud83d\ude00 é€😀",
  "nul": "a\u0000b",
  "numbers": [0, -0, 12, -3.25, 1.5e3, 2E-2, 9223372036854775807, -9223372036854775808,
              9223372036854775808, 1.0, 1e2,],
  "flags": [true, false, null /* inline */,],
  "empty": {}, "none": [],
})",
                                  "good.json");
  ASSERT_EQ(doc.kind(), Kind::Object);
  std::vector<std::string> keys;
  // Iterating over an object gives its members in document order, which the comparison below
  // relies on.
  for (const auto& [key, value] : doc.object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "emoji", "nul", "numbers", "flags", "empty", "none"}));

  EXPECT_EQ(doc.Find("name")->string(), "caf\xc3\xa9 \"q\" \\ / \b\f\n\r\t");
  // The escaped pair and the emoji typed directly must give the same bytes. D83D and DE00 combine
  // as 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which is F0 9F 98 80 in UTF-8.
  EXPECT_EQ(doc.Find("emoji")->string(), "\xf0\x9f\x98\x80 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  // The length is given because a std::string built from the bare literal would stop at the zero
  // byte and hold just "a".
  EXPECT_EQ(doc.Find("nul")->string(), std::string("a\0b", 3));
  EXPECT_EQ(doc.Find("missing"), nullptr);
  EXPECT_EQ(doc.Find("numbers")->Find("x"), nullptr) << "not an object";

  const auto& numbers = doc.Find("numbers")->array();
  // Eleven elements are written, and the trailing comma does not add a twelfth.
  ASSERT_EQ(numbers.size(), 11u);
  const double values[] = {
      0, 0, 12, -3.25, 1500, 0.02, 9223372036854775807.0, -9223372036854775808.0, 9223372036854775808.0, 1, 100};
  // Whether a number is an integer depends on how it is written and on the int64_t range, not on
  // its value alone: 1.0 and 1e2 are not integers here, nor is 9223372036854775808, one above the
  // maximum. FieldReader::Integer is more lenient and takes whole numbers such as 2.0 and 1e3.
  const bool integers[] = {true, true, true, false, false, false, true, true, false, false, false};
  for (size_t i = 0; i < numbers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(numbers[i].number(), values[i]);
    EXPECT_EQ(numbers[i].isInteger(), integers[i]);
  }
  // Checked through integer() because a double cannot hold this value: as doubles, elements 6 and
  // 8 are both 2^63.
  EXPECT_EQ(numbers[6].integer(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(numbers[7].integer(), std::numeric_limits<int64_t>::min());
  EXPECT_THROW(numbers[3].integer(), std::logic_error);

  const auto& flags = doc.Find("flags")->array();
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_TRUE(flags[0].boolean());
  EXPECT_FALSE(flags[1].boolean());
  EXPECT_EQ(flags[2].kind(), Kind::Null);
  EXPECT_TRUE(doc.Find("empty")->object().empty());
  EXPECT_TRUE(doc.Find("none")->array().empty());
  EXPECT_THROW(doc.Find("none")->string(), std::logic_error) << "the wrong kind is a programming error";

  // Exactly 64 levels are still accepted; the table of bad documents has the 65th bracket
  // rejected.
  const JsonValue deep = ParseJson(std::string(64, '[') + std::string(64, ']'), "deep.json");
  EXPECT_EQ(deep.array().size(), 1u);
  // The mark takes up no column: '{' is column 1, which puts the 1 at column 7.
  EXPECT_EQ(ParseJson("\xEF\xBB\xBF{\"a\": 1}", "bom.json").Find("a")->column(), 7) << "a byte order mark is skipped";
}

TEST(JsonDoc, NestedValuesKeepTheirLineAndColumn) {
  const std::string text =
      "{\n"
      "  \"services\": {\n"
      "    \"mediation\": {  /* a comment\n"
      "       over two lines */\n"
      "      \"units\": [\n"
      "        {\"name\": \"banner\", \"fill\": 0.5},\n"
      "        {\"name\": \"\xc3\xa9\", \"fill\": 0.25}\n"
      "      ]\n"
      "    }\n"
      "  }\n"
      "}\n";
  // The same text with Windows line endings. Both variants must give identical positions, so
  // "\r\n" has to count as one line break.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& variant : {text, crlf}) {
    const JsonValue doc = ParseJson(variant, "nested.json");
    EXPECT_EQ(doc.line(), 1);
    const JsonValue& services = *doc.Find("services");
    EXPECT_EQ(services.line(), 2);
    // A value's position is its own first character, not its key's: two spaces, ten characters of
    // quoted key, a colon and a space put the brace at column 15.
    EXPECT_EQ(services.column(), 15);
    const JsonValue& units = *services.Find("mediation")->Find("units");
    // The block comment above spans two lines, and the line break inside it has to be counted for
    // this to be 5.
    EXPECT_EQ(units.line(), 5);
    EXPECT_EQ(units.column(), 16);
    ASSERT_EQ(units.array().size(), 2u);
    EXPECT_EQ(units.array()[0].line(), 6);
    EXPECT_EQ(units.array()[0].column(), 9);
    EXPECT_EQ(units.array()[0].Find("fill")->column(), 36);
    EXPECT_EQ(units.array()[1].Find("fill")->line(), 7);
    EXPECT_EQ(units.array()[1].Find("fill")->column(), 31) << "\xc3\xa9 is one column";
  }
}

// The object the FieldReader cases read, at path "mediation".
constexpr const char* kMediation = R"({
  "mediation": {
    "enabled": true,
    "fill": 1.5,
    "cap": 2.5,
    "retries": 12,
    "name": 7,
    "format": "baner",
    "units": {"banner": {"fill": "high"}},
    "waterfall": [{"network": "a"}, {"network": 3}],
    "list": {},
    "flag": "yes",
  }
})";

// One read that must fail on the shared object. The path and message are compared in full here,
// and the line is that of the offending value.
struct BadField {
  const char* name;
  std::function<void(FieldReader&)> read;
  int line;
  std::string path;
  std::string message;
};

TEST(FieldReader, WrongValuesNameTheirPathAndLine) {
  const JsonValue doc = ParseJson(kMediation, "s.json");
  const BadField cases[] = {
      {"number out of range", [](FieldReader& r) { r.Number("fill", 0, 1); }, 4, "mediation.fill",
       "must be between 0 and 1, found 1.5"},
      {"number above a floor", [](FieldReader& r) { r.Number("fill", 2, std::numeric_limits<double>::infinity()); }, 4,
       "mediation.fill", "must be at least 2, found 1.5"},
      {"number of a string", [](FieldReader& r) { r.Number("format", 0, 1); }, 8, "mediation.format",
       "expected a number, found \"baner\""},
      {"integer with a fraction", [](FieldReader& r) { r.Integer("cap", 0, 10); }, 5, "mediation.cap",
       "expected an integer, found 2.5"},
      {"integer out of range", [](FieldReader& r) { r.Integer("retries", 0, 10); }, 6, "mediation.retries",
       "must be between 0 and 10, found 12"},
      {"integer below a ceiling", [](FieldReader& r) { r.Integer("retries", std::numeric_limits<int64_t>::min(), 5); },
       6, "mediation.retries", "must be at most 5, found 12"},
      {"bool of a string", [](FieldReader& r) { r.Bool("flag"); }, 12, "mediation.flag",
       "expected true or false, found \"yes\""},
      {"string of a number", [](FieldReader& r) { r.String("name"); }, 7, "mediation.name",
       "expected a string, found 7"},
      {"enum not allowed",
       [](FieldReader& r) {
         r.Enum("format", {"banner", "interstitial"});
       },
       8, "mediation.format", "expected one of \"banner\", \"interstitial\", found \"baner\""},
      {"enum of a number", [](FieldReader& r) { r.Enum("name", {"a"}); }, 7, "mediation.name",
       "expected one of \"a\", found 7"},
      {"array of an object", [](FieldReader& r) { r.Array("list"); }, 11, "mediation.list",
       "expected an array, found an object"},
      {"object of a bool", [](FieldReader& r) { r.Object("enabled"); }, 3, "mediation.enabled",
       "expected an object, found true"},
      {"reader of a number", [](FieldReader& r) { FieldReader(*r.Value("name"), r.PathOf("name"), r.source()); }, 7,
       "mediation.name", "expected an object, found 7"},
      {"nested objects",
       [](FieldReader& r) {
         // A nested reader knows its place only through the path it is given, so each level
         // extends the previous one with PathOf: "mediation.units", then "mediation.units.banner".
         FieldReader units(*r.Object("units"), r.PathOf("units"), r.source());
         FieldReader banner(*units.Object("banner"), units.PathOf("banner"), r.source());
         banner.Number("fill", 0, 1);
       },
       9, "mediation.units.banner.fill", "expected a number, found \"high\""},
      {"array element",
       [](FieldReader& r) {
         const JsonValue& waterfall = *r.Array("waterfall");
         for (size_t i = 0; i < waterfall.array().size(); ++i) {
           // Indexes in paths start at 0. Element 0 holds "a" and reads without error; element 1
           // holds 3 and throws, which gives "waterfall[1]".
           FieldReader(waterfall.array()[i], r.PathOf("waterfall", i), r.source()).String("network");
         }
       },
       10, "mediation.waterfall[1].network", "expected a string, found 3"},
  };
  for (const BadField& bad : cases) {
    SCOPED_TRACE(bad.name);
    // A new reader for each case keeps the names asked for in one from carrying over to the next.
    FieldReader reader(*doc.Find("mediation"), "mediation", "s.json");
    const auto error = ErrorOf([&] { bad.read(reader); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, bad.line);
    EXPECT_EQ(error->path, bad.path);
    EXPECT_EQ(error->message, bad.message);
    EXPECT_THAT(std::string(error->what()), HasSubstr("s.json:" + std::to_string(bad.line) + ":"));
    // The column is not part of the table, so what() is checked in two pieces, before and after
    // it.
    EXPECT_THAT(std::string(error->what()), HasSubstr(": " + bad.path + ": " + bad.message));
  }
}

// A text, the reads made on it, and the error Finish must then throw. The position is that of the
// unread key, unlike the value errors, which point at the value.
struct UnreadField {
  const char* text;
  std::function<void(FieldReader&)> read;
  int line;
  int column;
  std::string path;
  std::string message;
};

TEST(FieldReader, FinishRejectsTheFirstUnreadFieldWithASuggestion) {
  // Suggestions come from names that were asked for but are absent: reading "cap" finds nothing,
  // yet the reader remembers it and offers it for "capp". A name too unlike the key is not
  // offered, as with "zzz" and "fill", or "x" and "y". First means first in the document, so "b"
  // is reported before "a". Has does not count as a read, so a field that was only tested for is
  // still rejected.
  const UnreadField cases[] = {
      {"{\"fill\": 1,\n \"capp\": 2}",
       [](FieldReader& r) {
         r.Number("fill", 0, 1);
         r.Integer("cap", 0, 9);
       },
       2, 2, "units.banner.capp", "unknown field; did you mean \"cap\"?"},
      {"{\"flil\": 1}", [](FieldReader& r) { r.Number("fill", 0, 1); }, 1, 2, "units.banner.flil",
       "unknown field; did you mean \"fill\"?"},
      {"{\"zzz\": 1}", [](FieldReader& r) { r.Number("fill", 0, 1); }, 1, 2, "units.banner.zzz", "unknown field"},
      {"{\"cap\": 1, \"capp\": 2}", [](FieldReader& r) { r.Integer("cap", 0, 9); }, 1, 12, "units.banner.capp",
       "unknown field"},  // "cap" is present, so it cannot be what "capp" meant
      {"{\"b\": 1,\n\"a\": 2}", [](FieldReader&) {}, 1, 2, "units.banner.b", "unknown field"},
      {"{\"a\": 1}", [](FieldReader& r) { r.Has("a"); }, 1, 2, "units.banner.a", "unknown field"},
      {"{\"x\": 1}", [](FieldReader& r) { r.Bool("y"); }, 1, 2, "units.banner.x", "unknown field"},
  };
  for (const UnreadField& unread : cases) {
    SCOPED_TRACE(unread.text);
    const JsonValue doc = ParseJson(unread.text, "s.json");
    FieldReader reader(doc, "units.banner", "s.json");
    // Runs outside ErrorOf on purpose of the check: these reads must succeed or find nothing, and
    // only Finish may throw.
    unread.read(reader);
    const auto error = ErrorOf([&] { reader.Finish(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, unread.line);
    EXPECT_EQ(error->column, unread.column);
    EXPECT_EQ(error->path, unread.path);
    EXPECT_EQ(error->message, unread.message);
  }
}

TEST(FieldReader, ReadsEveryKindAndFinishesWhenAllAreRead) {
  const JsonValue doc = ParseJson(R"({
    "fill": 0.25, "count": 3, "big": 1e3, "whole": 2.0, "on": false, "label": "x", "kind": "banner",
    "units": {}, "list": [1], "any": null,
  })",
                                  "s.json");
  // An empty path stands for the top of the document; paths built from it have no leading dot.
  FieldReader reader(doc, "", "s.json");
  EXPECT_TRUE(reader.Has("fill"));
  EXPECT_FALSE(reader.Has("absent"));
  EXPECT_EQ(reader.Number("fill", 0, 1), 0.25);
  // Both bounds are inclusive: 3 passes with a maximum of 3, and 2.0 below passes the range from 2
  // to 2.
  EXPECT_EQ(reader.Integer("count", 0, 3), 3);
  EXPECT_EQ(reader.Integer("big", 0, 1000), 1000) << "a whole number written with an exponent";
  EXPECT_EQ(reader.Integer("whole", 2, 2), 2);
  // Compares the optional with false, so the field must be present and false; testing the optional
  // itself would only tell whether it was there.
  EXPECT_EQ(reader.Bool("on"), false);
  EXPECT_EQ(reader.String("label"), "x");
  EXPECT_EQ(reader.Enum("kind", {"interstitial", "banner"}), "banner");
  ASSERT_NE(reader.Object("units"), nullptr);
  EXPECT_EQ(reader.Array("list")->array().size(), 1u);
  // A field holding null is still present: Value returns a pointer to a Null value, not a null
  // pointer.
  EXPECT_EQ(reader.Value("any")->kind(), Kind::Null);
  // Absent fields are not errors. Scalar reads give nullopt and Object and Array give nullptr,
  // which leaves it to the caller to decide whether a field is required.
  EXPECT_EQ(reader.Number("absent", 0, 1), std::nullopt);
  EXPECT_EQ(reader.Integer("absent", 0, 1), std::nullopt);
  EXPECT_EQ(reader.Bool("absent"), std::nullopt);
  EXPECT_EQ(reader.String("absent"), std::nullopt);
  EXPECT_EQ(reader.Enum("absent", {"a"}), std::nullopt);
  EXPECT_EQ(reader.Object("absent"), nullptr);
  EXPECT_EQ(reader.Array("absent"), nullptr);
  // All ten fields have been read by now, and having asked for "absent" does not make Finish
  // throw.
  EXPECT_NO_THROW(reader.Finish());

  EXPECT_EQ(reader.PathOf("list", 0), "list[0]");
  // Fail lets a caller report its own fault in the same form, at the position of the value passed
  // in; the document's opening brace gives 1:1.
  const auto missing = ErrorOf([&] { reader.Fail(doc, "", "missing \"services\""); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(std::string(missing->what()), "s.json:1:1: missing \"services\"") << "no path at the top";
}

}  // namespace
