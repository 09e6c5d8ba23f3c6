#pragma once
// A JSON reader for hand-written files (scenarios): strict JSON plus `//` and `/* */` comments and
// trailing commas, every value keeping the line and column where it starts. FieldReader reads one
// object member by member, by type and range, and names what is wrong by dotted path and line; a
// member nobody asked for is an error, so a misspelt field is never silently ignored.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

namespace detail {
class JsonParser;
}

// A parsed value. Accessors for another kind than the value's throw std::logic_error.
class JsonValue {
 public:
  enum class Kind : unsigned char { Null, Bool, Number, String, Array, Object };

  JsonValue() = default;  // null, at line 0

  Kind kind() const { return kind_; }
  int line() const { return line_; }      // 1-based
  int column() const { return column_; }  // 1-based, in characters (UTF-8 code points)

  bool boolean() const;
  double number() const;
  const std::string& string() const;
  const std::vector<JsonValue>& array() const;
  // Members in file order (keys are unique).
  const std::vector<std::pair<std::string, JsonValue>>& object() const;
  // The member's value, or nullptr when absent or when this is not an object. O(log n).
  const JsonValue* Find(std::string_view key) const;
  // A number written without fraction or exponent that fits int64.
  bool isInteger() const { return kind_ == Kind::Number && isInteger_; }
  int64_t integer() const;

 private:
  friend class detail::JsonParser;
  friend class FieldReader;

  struct Position {
    int line;
    int column;
  };
  void RequireKind(Kind kind) const;
  // Index in object() of `key`, or -1.
  std::ptrdiff_t IndexOf(std::string_view key) const;

  Kind kind_ = Kind::Null;
  bool boolean_ = false;
  bool isInteger_ = false;
  int line_ = 0;
  int column_ = 0;
  double number_ = 0;
  int64_t integer_ = 0;
  std::string string_;
  std::vector<JsonValue> array_;
  std::vector<std::pair<std::string, JsonValue>> members_;
  std::vector<Position> keyPositions_;   // where each member's key starts, parallel to members_
  std::vector<uint32_t> sortedMembers_;  // member indices ordered by key, for Find
};

// what() is "<source>:<line>:<column>: <path>: <message>", the path part omitted when empty.
struct JsonError : std::runtime_error {
  JsonError(std::string sourceName, int atLine, int atColumn, std::string atPath, std::string text);

  std::string source;
  int line;
  int column;
  std::string path;  // dotted, e.g. "services.mediation.units[2].fill"; empty for syntax errors
  std::string message;
};

// The document in `text`; `source` names it in errors (usually the file name). Raises JsonError for
// invalid UTF-8, a syntax error, a duplicate key, nesting deeper than 64, or an empty document.
JsonValue ParseJson(std::string_view text, const std::string& source);

// Reads the members of one object. Each typed read marks its member as read; Finish() then rejects
// the first member never read, suggesting the closest name asked for. Reads of an absent member
// give nothing; a present member of the wrong type or out of range raises a JsonError naming
// "<path>.<key>" and the line of the value. The object must outlive the reader.
class FieldReader {
 public:
  // Raises "expected an object" when `object` is not one.
  FieldReader(const JsonValue& object, std::string path, std::string source);

  bool Has(std::string_view key) const;
  // Within [min, max]; ±infinity or the type's limits leave a side open.
  std::optional<double> Number(std::string_view key, double min, double max);
  std::optional<int64_t> Integer(std::string_view key, int64_t min, int64_t max);
  std::optional<bool> Bool(std::string_view key);
  std::optional<std::string> String(std::string_view key);
  // One of `allowed`; the error lists them.
  std::optional<std::string> Enum(std::string_view key, std::initializer_list<std::string_view> allowed);
  // The member when it is an object (array), nullptr when absent; any other kind raises.
  const JsonValue* Object(std::string_view key);
  const JsonValue* Array(std::string_view key);
  // The member of any kind, nullptr when absent, for values the caller checks itself.
  const JsonValue* Value(std::string_view key);

  const std::string& path() const { return path_; }
  const std::string& source() const { return source_; }
  // "<path>.<key>" ("<key>" at the top, the path itself for an empty key); with an index, the
  // element of an array member: "<path>.<key>[3]".
  std::string PathOf(std::string_view key) const;
  std::string PathOf(std::string_view key, size_t index) const;
  // Raises a JsonError at `at`'s line and column for PathOf(key).
  [[noreturn]] void Fail(const JsonValue& at, std::string_view key, const std::string& message) const;
  // Raises "unknown field" for the first member (in file order) that was never read, at its key.
  void Finish() const;

 private:
  const JsonValue* Take(std::string_view key);

  const JsonValue* object_;
  std::string path_;
  std::string source_;
  std::vector<bool> read_;          // parallel to the object's members
  std::vector<std::string> asked_;  // every key asked for, for suggestions
};

}  // namespace sim
