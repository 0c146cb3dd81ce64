#pragma once
// Reading one JSON text piece by piece. parse_json is this cursor reading one whole value; a
// reader of a fixed record walks the record's own object or array with it, so that it stops at
// the first fault in text order and says where, and hands each member's value back to the
// cursor (a tree, a string, or a value skipped unread).
//
//   JsonCursor cursor(text);
//   if (cursor.peek() != '{') ...;               // white space is skipped; nothing is taken
//   if (!cursor.enter()) return cursor.error();  // one nesting level, '{' taken
//   for (bool first = true;; first = false) {
//     std::string key;
//     const auto step = cursor.next_key(first, key);
//     if (step == JsonCursor::Step::Failed) return cursor.error();
//     if (step == JsonCursor::Step::End) break;  // '}' not taken yet
//     if (!cursor.colon() || !cursor.skip_value()) return cursor.error();
//   }
//   cursor.bump();    // the '}'
//   cursor.leave();
//   if (!cursor.finish()) return cursor.error();
//
// Every reading call returns false on a fault and leaves the reader's text followed by
// " at line L column C" in error(); a cursor that failed is not used further. The texts and the
// places are parse_json's (json.hpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"

namespace velk {

// The reader's fixed texts.
namespace json_text {
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace json_text

class JsonCursor {
 public:
  // The text must outlive the cursor.
  explicit JsonCursor(std::string_view text, const JsonParseOptions& options = {})
      : s_(text), options_(options) {}

  // The next byte after white space, not taken; nullopt at the end of the text.
  std::optional<char> peek();
  // Takes the byte that peek() showed.
  void bump() { ++i_; }
  std::size_t offset() const { return i_; }

  // One whole value as a tree, by parse_json's rules; its arrays and objects count towards the
  // nesting limit together with the levels entered around it.
  bool read_value(Json& out);
  // The string whose quotation mark peek() showed, in place of what `out` held: escapes
  // resolved, valid UTF-8 required.
  bool read_string(std::string& out);
  // One whole value, only checked to be well-formed: strings as read_string checks them,
  // numbers by their grammar alone (any size), no tree built; no nesting limit unless the
  // options count skipped levels.
  bool skip_value();

  // The '[' or '{' that peek() showed opens one more nesting level and is taken; a level past
  // kJsonMaxDepth fails with "recursion limit exceeded".
  bool enter();
  // Closes the level enter() opened (the caller takes the closing byte).
  void leave() { ++remaining_depth_; }

  enum class Step { Item, End, Failed };
  // The members of an object whose '{' was entered; `first` before the first member. Item: the
  // key is read into `key`, the cursor stands just after its closing quotation mark. End: '}'
  // comes next and is not taken. Failed: a missing or trailing comma, a key that is not a
  // string, the end of the text.
  Step next_key(bool first, std::string& key);
  // The ':' after a key.
  bool colon();
  // The elements of an array whose '[' was entered. Item: an element starts at the next byte.
  // End: ']' comes next and is not taken.
  Step next_element(bool first);
  // Where a reader has taken all the elements it wants: ']' is taken; another element fails
  // with "trailing characters", a comma before ']' with "trailing comma".
  bool close_array();
  // Nothing but white space may follow: else "trailing characters".
  bool finish();

  // Fails with `message` at the current place, or one byte further (at a byte that was looked
  // at and not taken).
  bool fail(std::string_view message) { return fail_at(message, i_); }
  bool fail_ahead(std::string_view message);
  const std::string& error() const { return error_; }
  std::string take_error() { return std::move(error_); }

 private:
  bool fail_at(std::string_view message, std::size_t index);
  Step step_failed(std::string_view message) {
    fail_ahead(message);
    return Step::Failed;
  }
  void skip_whitespace();
  bool enter_skipped(std::size_t open_levels);
  bool at_end() const { return i_ >= s_.size(); }
  unsigned char byte() const { return static_cast<unsigned char>(s_[i_]); }

  bool parse_value(Json& out);
  bool parse_ident(std::string_view rest);
  bool parse_array(Json& out);
  bool parse_object(Json& out);
  bool parse_string(std::string& out);
  bool parse_escape(std::string& out);
  bool decode_hex4(std::uint32_t& n);
  bool parse_unicode_escape(std::string& out);
  void skip_digits();
  bool scan_number(bool& is_float, std::size_t& int_start, std::size_t& int_end);
  bool parse_number(Json& out);
  long long decimal_magnitude(std::size_t start) const;
  bool tracking() const { return options_.duplicate_keys != nullptr && !options_.refuse_duplicate_keys; }
  std::string pointer() const;

  std::string_view s_;
  JsonParseOptions options_;
  std::vector<std::string> path_;  // only kept while duplicate keys are noted
  std::size_t i_ = 0;
  int remaining_depth_ = options_.max_depth + 1;
  std::string error_;
};

}  // namespace velk
