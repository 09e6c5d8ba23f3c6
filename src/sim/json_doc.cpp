/*
 * Turns JSON text, with comments and trailing commas allowed, into a tree of JsonValue nodes, and
 * reads typed, range-checked fields out of the object nodes. ParseJson runs one JsonParser over
 * the text; each object is indexed by key once its last member is in, which lookups depend on. A
 * FieldReader wraps one object node and records the keys asked for and the members taken, so
 * Finish has to come after the last read to reject a member left over. Mistakes in the document
 * are thrown as JsonError with source, line and column, while asking a node for the wrong kind
 * throws std::logic_error. The reader keeps a pointer to its node, which must outlive it.
 */
#include "sim/json_doc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <system_error>

#include "foundation/text_encoding.h"

namespace sim {

namespace {

// Bounds the recursion of ParseValue, which would otherwise exhaust the stack on a long run of
// '['. The outermost value has depth 1, so 64 containers inside each other pass and the 65th
// fails.
constexpr int kMaxDepth = 64;

// The names carry their article because they are pasted into sentences such as "JSON value is a
// string, not an array".
const char* KindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return "a boolean";
    case JsonValue::Kind::Number: return "a number";
    case JsonValue::Kind::String: return "a string";
    case JsonValue::Kind::Array: return "an array";
    case JsonValue::Kind::Object: return "an object";
  }
  return "a value";
}

std::string FormatNumber(double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// The value as a message shows it after "found": literals and numbers as written, strings quoted
// (shortened when long), containers by kind.
std::string Shown(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return value.boolean() ? "true" : "false";
    case JsonValue::Kind::Number:
      // Integers are printed from their exact value: 9007199254740993 would come out as ...992
      // after a trip through double.
      return value.isInteger() ? std::to_string(value.integer()) : FormatNumber(value.number());
    case JsonValue::Kind::String: {
      constexpr size_t kMax = 40;
      const std::string& text = value.string();
      if (text.size() <= kMax) return "\"" + text + "\"";
      // text[cut] exists because the string is longer than kMax. If a two-byte character fills
      // bytes 39 and 40, byte 40 is a continuation byte, so the cut moves back to 39 and the
      // character is dropped whole.
      size_t cut = kMax;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
      return "\"" + text.substr(0, cut) + "...\"";
    }
    case JsonValue::Kind::Array:
    case JsonValue::Kind::Object: return KindName(value.kind());
  }
  return "?";
}

// Offset of the first byte that does not belong to a well-formed UTF-8 sequence (overlong forms,
// encoded surrogates and code points above U+10FFFF are malformed), or npos.
size_t FindInvalidUtf8(std::string_view text) {
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t code;
    // The gaps between these lead ranges are deliberate rejections: 0x80 to 0xBF are continuation
    // bytes, 0xC0 and 0xC1 could encode nothing but overlong forms, and 0xF5 upwards lies past
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07u;
    } else {
      return i;
    }
    // A sequence cut off by the end of the text is reported at its lead byte; the check also keeps
    // the reads of text[i + k] in bounds.
    if (size - i < length) return i;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return i;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Two-byte forms need no such check, since a lead of 0xC2 already gives at least 0x80. E0 80
    // 80 decodes to 0 and is refused as overlong; ED A0 80 decodes to 0xD800 and is refused as a
    // surrogate.
    if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return i;
    if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return i;
    i += length;
  }
  return std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Edit distance counting an adjacent transposition as one edit; `limit + 1` once it must exceed
// `limit`.
size_t EditDistance(std::string_view a, std::string_view b, size_t limit) {
  // One edit changes the length by at most one, so the difference in length is a lower bound on
  // the distance.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
  const size_t width = b.size() + 1;
  // Three rows are enough: a transposition looks back two rows and the other edits look back one.
  // They share one allocation and are rotated by swapping pointers.
  std::vector<size_t> rows(3 * width);
  size_t* before = rows.data();
  size_t* previous = before + width;
  size_t* current = previous + width;
  std::iota(previous, previous + width, size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // For "tiem" and "time" at i = j = 4 the last two letters are swapped, so the cost is
      // before[2] + 1 = 1, where two substitutions would cost 2. The row in before is not
      // meaningful until i is 2, hence the guard.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // After the rotation previous holds the row just finished, which is why the result is read
    // from it. With an empty a the loop does not run and previous still holds 0, 1, 2..., giving
    // b.size().
    size_t* reused = before;
    before = previous;
    previous = current;
    current = reused;
  }
  return std::min(previous[b.size()], limit + 1);
}

// The allowed range of a value that lies outside it, above it when `above`. A side left open is
// not named, unless the value is past the type's own limit there.
std::string RangeText(const std::string& min, const std::string& max, bool openBelow, bool openAbove, bool above) {
  // An open side is a limit equal to the type's own extreme. A value beyond it, such as 1e300 read
  // as an integer with no maximum, still needs that limit named or the message would not explain
  // the refusal.
  if (above && openAbove) return "too large: must be at most " + max;
  if (!above && openBelow) return "too small: must be at least " + min;
  if (openBelow) return "must be at most " + max;
  if (openAbove) return "must be at least " + min;
  return "must be between " + min + " and " + max;
}

}  // namespace

namespace detail {

// Recursive descent over the text, tracking line and column byte by byte (columns in code points;
// the text is checked to be well-formed UTF-8 first).
class JsonParser {
 public:
  // Both the text and the source name are referred to, not copied, so they must outlive the
  // parser.
  JsonParser(std::string_view text, const std::string& source) : text_(text), source_(source) {}

  JsonValue ParseDocument() {
    // Checking the whole text first lets Advance count columns and Describe cut out a character by
    // its lead byte without checking again. Advancing to the bad offset gives the error its line
    // and column.
    if (const size_t bad = FindInvalidUtf8(text_); bad != std::string_view::npos) {
      while (pos_ < bad) Advance();
      FailHere("invalid UTF-8");
    }
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a byte order mark, as some editors write
    SkipSpace();
    if (AtEnd()) FailHere("empty document");
    JsonValue value = ParseValue(1);
    SkipSpace();
    if (!AtEnd()) FailHere("unexpected " + Describe() + " after the end of the document");
    return value;
  }

 private:
  using Position = JsonValue::Position;

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }
  Position Here() const { return {line_, column_}; }

  void Advance() {
    // Must not be called at the end of the text. Continuation bytes leave the column alone, so a
    // character of several bytes moves it by one; a tab also counts as one.
    const auto c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column_;
    }
  }

  // Syntax errors carry an empty path, as field paths are known to FieldReader and not to the
  // parser.
  [[noreturn]] void Fail(Position at, std::string message) const {
    throw JsonError(source_, at.line, at.column, "", std::move(message));
  }
  [[noreturn]] void FailHere(std::string message) const { Fail(Here(), std::move(message)); }

  // The character at the current position, for messages.
  std::string Describe() const {
    if (AtEnd()) return "end of input";
    const auto c = static_cast<unsigned char>(Peek());
    // Control characters are written as code points because they would be invisible or break the
    // message line: a tab gives "character U+0009".
    if (c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      return std::string("character U+00") + kHex[c >> 4] + kHex[c & 0xF];
    }
    // The length follows from the lead byte, which relies on the text being valid UTF-8 and pos_
    // standing at the start of a character.
    size_t length = 1;
    if (c >= 0xF0) {
      length = 4;
    } else if (c >= 0xE0) {
      length = 3;
    } else if (c >= 0xC0) {
      length = 2;
    }
    return "'" + std::string(text_.substr(pos_, length)) + "'";
  }

  // Whitespace and comments.
  void SkipSpace() {
    while (!AtEnd()) {
      const char c = Peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        Advance();
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (!AtEnd() && Peek() != '\n') Advance();
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        const Position start = Here();
        Advance();
        Advance();
        for (;;) {
          if (AtEnd()) Fail(start, "unterminated comment");
          if (Peek() == '*' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
            Advance();
            Advance();
            break;
          }
          Advance();
        }
      } else {
        return;
      }
    }
  }

  JsonValue ParseValue(int depth) {
    if (AtEnd()) FailHere("unexpected end of input, expected a value");
    JsonValue value;
    // Recorded before anything is consumed, so later messages about the value point at its first
    // character.
    value.line_ = line_;
    value.column_ = column_;
    const char c = Peek();
    if (c == '{') {
      ParseObject(value, depth);
    } else if (c == '[') {
      ParseArray(value, depth);
    } else if (c == '"') {
      value.kind_ = JsonValue::Kind::String;
      value.string_ = ParseString();
    } else if (c == '-' || IsDigit(c)) {
      ParseNumber(value);
    } else if (IsWordChar(c)) {
      // Taking any bare word here lets the error quote all of it, for example True, instead of its
      // first letter.
      ParseWord(value);
    } else {
      FailHere("unexpected " + Describe());
    }
    return value;
  }

  // The error stands at the end of the input, so the message names the line of the bracket that
  // was left open.
  [[noreturn]] void FailUnclosed(Position open, char bracket) const {
    FailHere("unexpected end of input: '" + std::string(1, bracket) + "' at line " + std::to_string(open.line) +
             " is not closed");
  }

  void ParseArray(JsonValue& value, int depth) {
    if (depth > kMaxDepth) FailHere("nesting deeper than " + std::to_string(kMaxDepth));
    const Position open = Here();
    value.kind_ = JsonValue::Kind::Array;
    Advance();
    SkipSpace();
    // Each pass starts at a closing bracket or at an element. "[]" and "[1,]" therefore close
    // normally, while in "[,]" the comma reaches ParseValue and is refused.
    for (;;) {
      if (AtEnd()) FailUnclosed(open, '[');
      if (Peek() == ']') break;
      value.array_.push_back(ParseValue(depth + 1));
      SkipSpace();
      if (AtEnd()) FailUnclosed(open, '[');
      if (Peek() == ',') {
        Advance();
        SkipSpace();  // a ']' right after the comma closes the array: trailing commas are allowed
      } else if (Peek() != ']') {
        FailHere("expected ',' or ']', found " + Describe());
      }
    }
    Advance();
  }

  void ParseObject(JsonValue& value, int depth) {
    if (depth > kMaxDepth) FailHere("nesting deeper than " + std::to_string(kMaxDepth));
    const Position open = Here();
    value.kind_ = JsonValue::Kind::Object;
    Advance();
    SkipSpace();
    for (;;) {
      if (AtEnd()) FailUnclosed(open, '{');
      if (Peek() == '}') break;
      if (Peek() != '"') FailHere("expected a key in double quotes, found " + Describe());
      // The key's own position is kept because duplicate and unknown fields are faults of the
      // name, not of the value.
      const Position keyAt = Here();
      std::string key = ParseString();
      SkipSpace();
      if (AtEnd()) FailUnclosed(open, '{');
      if (Peek() != ':') FailHere("expected ':' after key \"" + key + "\", found " + Describe());
      Advance();
      SkipSpace();
      JsonValue member = ParseValue(depth + 1);
      value.members_.emplace_back(std::move(key), std::move(member));
      // keyPositions_ runs parallel to members_: the same index means the same member in both.
      // IndexMembers and FieldReader::Finish rely on this.
      value.keyPositions_.push_back(keyAt);
      SkipSpace();
      if (AtEnd()) FailUnclosed(open, '{');
      if (Peek() == ',') {
        Advance();
        SkipSpace();
      } else if (Peek() != '}') {
        FailHere("expected ',' or '}', found " + Describe());
      }
    }
    Advance();
    // Indexing waits for the last member because the sorted list holds indices into the complete
    // members_.
    IndexMembers(value);
  }

  // Orders the members by key for Find and rejects the first repeated key in file order.
  void IndexMembers(JsonValue& value) const {
    const auto& members = value.members_;
    auto& sorted = value.sortedMembers_;
    sorted.resize(members.size());
    std::iota(sorted.begin(), sorted.end(), uint32_t{0});
    // The sort must be stable: equal keys then stay in file order, so of two equal neighbours the
    // right one is the repeat. Keys b, a, b, a sort to indices 1, 3, 0, 2; the repeats are 3 and
    // 2, and the smaller, the second b, is reported.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](uint32_t a, uint32_t b) { return members[a].first < members[b].first; });
    // members.size() stands for no repeat found, as it is not a valid index.
    size_t repeat = members.size();
    size_t first = 0;
    for (size_t i = 1; i < sorted.size(); ++i) {
      if (members[sorted[i]].first == members[sorted[i - 1]].first && sorted[i] < repeat) {
        repeat = sorted[i];
        first = sorted[i - 1];
      }
    }
    if (repeat < members.size()) {
      Fail(value.keyPositions_[repeat], "duplicate key \"" + members[repeat].first + "\" (first at line " +
                                            std::to_string(value.keyPositions_[first].line) + ")");
    }
  }

  // At the opening quote; returns the decoded text.
  std::string ParseString() {
    const Position open = Here();
    Advance();
    std::string out;
    for (;;) {
      // Plain text is copied in whole runs up to the next quote, backslash or control byte. Line
      // breaks are control bytes and end the run, so updating column_ alone is enough here.
      const size_t start = pos_;
      while (pos_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
        if ((c & 0xC0) != 0x80) ++column_;
      }
      out.append(text_.substr(start, pos_ - start));
      // A line break most likely means a missing closing quote.
      if (AtEnd() || Peek() == '\n' || Peek() == '\r') Fail(open, "unterminated string");
      const char c = Peek();
      if (c == '"') {
        Advance();
        return out;
      }
      if (c != '\\') FailHere(Describe() + " in string (control characters must be escaped)");
      // Errors in an escape point at its backslash, however many digits have been read by then.
      const Position escape = Here();
      Advance();
      if (AtEnd()) Fail(open, "unterminated string");
      const char kind = Peek();
      switch (kind) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          Advance();
          uint32_t code = ReadHex4(escape);
          if (code >= 0xDC00 && code <= 0xDFFF) Fail(escape, "unpaired surrogate in \\u escape");
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") Fail(escape, "unpaired surrogate in \\u escape");
            Advance();
            Advance();
            const uint32_t low = ReadHex4(escape);
            if (low < 0xDC00 || low > 0xDFFF) Fail(escape, "unpaired surrogate in \\u escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          QzKit::AppendUtf8(out, code);
          // ReadHex4 has already moved past the digits, so the Advance after the switch must be
          // skipped or it would swallow the next character.
          continue;
        }
        default: Fail(escape, "bad escape: '\\' followed by " + Describe());
      }
      Advance();
    }
  }

  uint32_t ReadHex4(Position escape) {
    // Starts at the first digit and leaves the position after the fourth. For 00E9 the code goes
    // 0, 0, 14, then 14 * 16 + 9 = 233.
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      if (AtEnd()) Fail(escape, "bad \\u escape: expected 4 hex digits");
      const char c = Peek();
      uint32_t digit;
      if (IsDigit(c)) {
        digit = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        Fail(escape, "bad \\u escape: expected 4 hex digits");
      }
      code = code * 16 + digit;
      Advance();
    }
    return code;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, not followed by a letter, digit or '.'.
  void ParseNumber(JsonValue& value) {
    const Position at = Here();
    const size_t start = pos_;
    const size_t size = text_.size();
    auto digit = [&] { return pos_ < size && IsDigit(text_[pos_]); };
    // The grammar is checked by hand because from_chars is more lenient than JSON: it would accept
    // "01" or "1.". The scan moves pos_ alone; column_ catches up once the number is known to be
    // valid.
    bool valid = true;
    bool integral = true;
    if (text_[pos_] == '-') ++pos_;
    if (!digit()) {
      valid = false;
    } else if (text_[pos_] == '0') {
      ++pos_;
      if (digit()) valid = false;  // a leading zero
    } else {
      while (digit()) ++pos_;
    }
    if (valid && pos_ < size && text_[pos_] == '.') {
      integral = false;
      ++pos_;
      if (!digit()) valid = false;
      while (digit()) ++pos_;
    }
    if (valid && pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digit()) valid = false;
      while (digit()) ++pos_;
    }
    if (valid && pos_ < size && (IsWordChar(text_[pos_]) || text_[pos_] == '.')) valid = false;
    if (!valid) {
      // The scan may have stopped in the middle of the token, so it is walked again from its start
      // to quote it whole: "1.2.3" is shown complete although the second '.' ended the scan.
      size_t end = start;
      while (end < size && (IsWordChar(text_[end]) || text_[end] == '.' || text_[end] == '+' || text_[end] == '-')) {
        ++end;
      }
      Fail(at, "bad number \"" + std::string(text_.substr(start, end - start)) + "\"");
    }
    column_ += static_cast<int>(pos_ - start);
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    value.kind_ = JsonValue::Kind::Number;
    // Filled for integers too, so number() works on either form. A literal such as 1e999 does not
    // fit a double and is an error.
    const auto parsed = std::from_chars(first, last, value.number_);
    if (parsed.ec != std::errc()) Fail(at, "number out of range \"" + std::string(first, last) + "\"");
    if (integral) {
      // An integer literal too big for int64_t, such as 9223372036854775808, is not an error here:
      // it stays a number with isInteger_ false and its double value.
      value.isInteger_ = std::from_chars(first, last, value.integer_).ec == std::errc();
    }
  }

  // true, false, null; any other bare word is an error.
  void ParseWord(JsonValue& value) {
    const Position at = Here();
    const size_t start = pos_;
    while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
    column_ += static_cast<int>(pos_ - start);
    const std::string_view word = text_.substr(start, pos_ - start);
    // The word null changes nothing in value, so this relies on a newly made JsonValue being of
    // kind Null.
    if (word == "true" || word == "false") {
      value.kind_ = JsonValue::Kind::Bool;
      value.boolean_ = word == "true";
    } else if (word != "null") {
      Fail(at, "unexpected word \"" + std::string(word) + "\" (strings are written in double quotes)");
    }
  }

  std::string_view text_;
  const std::string& source_;
  // Counts bytes, while line_ and column_ start at 1 and column_ counts characters. Code that
  // moves pos_ without Advance has to correct column_ itself, as ParseString, ParseNumber and
  // ParseWord do.
  size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
};

}  // namespace detail

// A mismatch here is a mistake of the calling code, hence logic_error; FieldReader tests the kind
// first and reports a document's mistake as JsonError.
void JsonValue::RequireKind(Kind kind) const {
  if (kind_ != kind) {
    throw std::logic_error(std::string("JSON value is ") + KindName(kind_) + ", not " + KindName(kind));
  }
}

bool JsonValue::boolean() const {
  RequireKind(Kind::Bool);
  return boolean_;
}

double JsonValue::number() const {
  RequireKind(Kind::Number);
  return number_;
}

const std::string& JsonValue::string() const {
  RequireKind(Kind::String);
  return string_;
}

const std::vector<JsonValue>& JsonValue::array() const {
  RequireKind(Kind::Array);
  return array_;
}

// The members come in file order; the order by key is kept apart in sortedMembers_.
const std::vector<std::pair<std::string, JsonValue>>& JsonValue::object() const {
  RequireKind(Kind::Object);
  return members_;
}

int64_t JsonValue::integer() const {
  // A number written as 2.0 or 2e0 is refused here, while FieldReader::Integer accepts it.
  if (!isInteger()) throw std::logic_error("JSON value is not an integer");
  return integer_;
}

// Binary search over the indices sorted by key. The result is the position in file order, so it
// also fits keyPositions_ and a reader's read_. It is -1 for an absent key, and for a value that
// is not an object, whose index is empty.
std::ptrdiff_t JsonValue::IndexOf(std::string_view key) const {
  auto it = std::lower_bound(sortedMembers_.begin(), sortedMembers_.end(), key,
                             [&](uint32_t index, std::string_view k) { return members_[index].first < k; });
  if (it == sortedMembers_.end() || members_[*it].first != key) return -1;
  return static_cast<std::ptrdiff_t>(*it);
}

// The pointer leads into this value and lasts no longer than it. A member whose value is null
// gives a valid pointer, so nullptr means the key is absent.
const JsonValue* JsonValue::Find(std::string_view key) const {
  const std::ptrdiff_t index = IndexOf(key);
  return index < 0 ? nullptr : &members_[static_cast<size_t>(index)].second;
}

namespace {

// Gives "source:line:column: path: message", leaving out the path part when it is empty.
std::string ErrorText(const std::string& source, int line, int column, const std::string& path,
                      const std::string& message) {
  std::string text = source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
  if (!path.empty()) text += path + ": ";
  return text + message;
}

}  // namespace

// The base class is constructed first, so the text is put together before the arguments are moved
// into the fields.
JsonError::JsonError(std::string sourceName, int atLine, int atColumn, std::string atPath, std::string text)
    : std::runtime_error(ErrorText(sourceName, atLine, atColumn, atPath, text)),
      source(std::move(sourceName)),
      line(atLine),
      column(atColumn),
      path(std::move(atPath)),
      message(std::move(text)) {}

// The tree owns its strings, so text and source need to last no longer than the call.
JsonValue ParseJson(std::string_view text, const std::string& source) {
  return detail::JsonParser(text, source).ParseDocument();
}

FieldReader::FieldReader(const JsonValue& object, std::string path, std::string source)
    : object_(&object), path_(std::move(path)), source_(std::move(source)) {
  // The check uses path_ and source_ because the parameters have been moved from by this point.
  if (object.kind() != JsonValue::Kind::Object) {
    throw JsonError(source_, object.line(), object.column(), path_, "expected an object, found " + Shown(object));
  }
  // One flag per member, under the same index as members_.
  read_.assign(object.members_.size(), false);
}

// The key is noted even when absent, since Finish draws its spelling suggestions from such keys. A
// member holding null is returned like any other, so Number, for instance, rejects it instead of
// treating it as missing.
const JsonValue* FieldReader::Take(std::string_view key) {
  asked_.emplace_back(key);
  const std::ptrdiff_t index = object_->IndexOf(key);
  if (index < 0) return nullptr;
  read_[static_cast<size_t>(index)] = true;
  return &object_->members_[static_cast<size_t>(index)].second;
}

// Does not mark the member as read: a field that is tested here and never taken still fails in
// Finish.
bool FieldReader::Has(std::string_view key) const { return object_->IndexOf(key) >= 0; }

// Both bounds are allowed values. An absent key gives nullopt, leaving the default to the caller.
std::optional<double> FieldReader::Number(std::string_view key, double min, double max) {
  const JsonValue* value = Take(key);
  if (value == nullptr) return std::nullopt;
  if (value->kind() != JsonValue::Kind::Number) Fail(*value, key, "expected a number, found " + Shown(*value));
  const double number = value->number();
  if (number < min || number > max) {
    Fail(*value, key,
         RangeText(FormatNumber(min), FormatNumber(max), min <= std::numeric_limits<double>::lowest(),
                   max >= std::numeric_limits<double>::max(), number > max) +
             ", found " + Shown(*value));
  }
  return number;
}

std::optional<int64_t> FieldReader::Integer(std::string_view key, int64_t min, int64_t max) {
  const JsonValue* value = Take(key);
  if (value == nullptr) return std::nullopt;
  if (value->kind() != JsonValue::Kind::Number) Fail(*value, key, "expected an integer, found " + Shown(*value));
  auto range = [&](bool above) {
    return RangeText(std::to_string(min), std::to_string(max), min == std::numeric_limits<int64_t>::min(),
                     max == std::numeric_limits<int64_t>::max(), above) +
           ", found " + Shown(*value);
  };
  int64_t result;
  if (value->isInteger()) {
    result = value->integer();
  } else {
    // A whole number written with an exponent or ".0" reads as that integer.
    const double number = value->number();
    // 1e3 passes and reads as 1000; 2.5 is refused.
    if (std::floor(number) != number) Fail(*value, key, "expected an integer, found " + Shown(*value));
    // Converting a double outside the range of int64_t is undefined behaviour, so this must come
    // before the cast. 9.2e18 lies a little under 2^63, about 9.223e18.
    if (std::fabs(number) >= 9.2e18) Fail(*value, key, range(number > 0));
    result = static_cast<int64_t>(number);
  }
  if (result < min || result > max) Fail(*value, key, range(result > max));
  return result;
}

std::optional<bool> FieldReader::Bool(std::string_view key) {
  const JsonValue* value = Take(key);
  if (value == nullptr) return std::nullopt;
  if (value->kind() != JsonValue::Kind::Bool) Fail(*value, key, "expected true or false, found " + Shown(*value));
  return value->boolean();
}

std::optional<std::string> FieldReader::String(std::string_view key) {
  const JsonValue* value = Take(key);
  if (value == nullptr) return std::nullopt;
  if (value->kind() != JsonValue::Kind::String) Fail(*value, key, "expected a string, found " + Shown(*value));
  return value->string();
}

// A value of another kind and a string not on the list get the same message, which names the
// choices in the order given. The comparison is exact, including case.
std::optional<std::string> FieldReader::Enum(std::string_view key, std::initializer_list<std::string_view> allowed) {
  const JsonValue* value = Take(key);
  if (value == nullptr) return std::nullopt;
  if (value->kind() == JsonValue::Kind::String &&
      std::find(allowed.begin(), allowed.end(), value->string()) != allowed.end()) {
    return value->string();
  }
  std::string names;
  for (std::string_view name : allowed) {
    if (!names.empty()) names += ", ";
    names += "\"" + std::string(name) + "\"";
  }
  Fail(*value, key, "expected one of " + names + ", found " + Shown(*value));
}

// Checks the kind and nothing inside the object; the contents are checked when the caller wraps
// the result in a FieldReader of its own.
const JsonValue* FieldReader::Object(std::string_view key) {
  const JsonValue* value = Take(key);
  if (value != nullptr && value->kind() != JsonValue::Kind::Object) {
    Fail(*value, key, "expected an object, found " + Shown(*value));
  }
  return value;
}

const JsonValue* FieldReader::Array(std::string_view key) {
  const JsonValue* value = Take(key);
  if (value != nullptr && value->kind() != JsonValue::Kind::Array) {
    Fail(*value, key, "expected an array, found " + Shown(*value));
  }
  return value;
}

// Accepts any kind. The member counts as read, so Finish does not complain about it.
const JsonValue* FieldReader::Value(std::string_view key) { return Take(key); }

// With path "app", key "id" gives "app.id" and an empty key gives "app" itself; at the root the
// key stands alone. The overload with an index gives "app.items[2]".
std::string FieldReader::PathOf(std::string_view key) const {
  if (key.empty()) return path_;
  if (path_.empty()) return std::string(key);
  return path_ + "." + std::string(key);
}

std::string FieldReader::PathOf(std::string_view key, size_t index) const {
  return PathOf(key) + "[" + std::to_string(index) + "]";
}

// Points at the value, whereas Finish points at the key.
void FieldReader::Fail(const JsonValue& at, std::string_view key, const std::string& message) const {
  throw JsonError(source_, at.line(), at.column(), PathOf(key), message);
}

// Goes through the members in file order and throws at the first one not read, so one call reports
// one unknown field.
void FieldReader::Finish() const {
  const auto& members = object_->members_;
  for (size_t i = 0; i < members.size(); ++i) {
    if (read_[i]) continue;
    const std::string& name = members[i].first;
    // The closest name asked for that the object does not have: a present one cannot be the typo.
    constexpr size_t kLimit = 2;
    const std::string* best = nullptr;
    // One more than the limit means no candidate, and it is also what EditDistance returns for
    // names too far apart, so those fail the comparison below.
    size_t bestDistance = kLimit + 1;
    for (const std::string& asked : asked_) {
      // For "nigthFrom" with "nightFrom" asked for and absent, the swapped letters cost 1 and the
      // name is suggested. On a tie the name asked for first is kept.
      const size_t distance = EditDistance(name, asked, kLimit);
      // Not when every character differs ("x" for "y").
      if (distance < bestDistance && distance < std::min(name.size(), asked.size()) && object_->IndexOf(asked) < 0) {
        best = &asked;
        bestDistance = distance;
      }
    }
    std::string message = "unknown field";
    if (best != nullptr) message += "; did you mean \"" + *best + "\"?";
    const JsonValue::Position at = object_->keyPositions_[i];
    throw JsonError(source_, at.line, at.column, PathOf(name), message);
  }
}

}  // namespace sim
