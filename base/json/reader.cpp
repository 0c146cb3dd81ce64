// The JSON reader. nlohmann's parser cannot give our error texts and positions, so the grammar
// is read here by hand and the tree is built with nlohmann's value type.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/common/text.hpp"
#include "base/json/cursor.hpp"
#include "base/json/json.hpp"

namespace velk {
namespace {

using namespace json_text;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is no hex digit; decode_hex4 turns that into an error.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes one code point as one to four bytes: 0x20AC takes the third branch and gives E2 82 AC.
// Surrogates are kept out by parse_unicode_escape before this is called.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// A failure's place is either the current index ("fail") or one byte further, capped at the
// end ("fail_ahead", used while looking at a byte that was not taken yet).
bool JsonCursor::fail_at(std::string_view message, std::size_t index) {
  // The result is false in every case, so that a caller can record the error and give up in one
  // return statement.
  error_.assign(message);
  error_ += json_position_text(s_, index);
  return false;
}

bool JsonCursor::fail_ahead(std::string_view message) { return fail_at(message, std::min(s_.size(), i_ + 1)); }

void JsonCursor::skip_whitespace() {
  while (i_ < s_.size()) {
    char c = s_[i_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++i_;
  }
}

// Skips white space but leaves the byte it returns in place.
std::optional<char> JsonCursor::peek() {
  skip_whitespace();
  if (at_end()) return std::nullopt;
  return s_[i_];
}

bool JsonCursor::finish() {
  skip_whitespace();
  if (!at_end()) return fail_ahead(kTrailingCharacters);
  return true;
}

bool JsonCursor::read_value(Json& out) { return parse_value(out); }

// The next byte after white space must be a quotation mark: it is stepped over without a test, so
// the caller has to know it is there.
bool JsonCursor::read_string(std::string& out) {
  skip_whitespace();
  ++i_;  // the opening quotation mark
  out.clear();
  return parse_string(out);
}

bool JsonCursor::enter() {
  // The count is lowered before the test, so a remaining count of 3 admits two more levels and
  // refuses the third. The bracket is taken after the test, which puts the reported place on the
  // bracket itself.
  if (--remaining_depth_ == 0) return fail_ahead(kRecursionLimit);
  ++i_;
  return true;
}

// On Item the cursor stands at the element, with any comma before it taken. On End it still stands
// at the closing bracket, which the caller must step over.
JsonCursor::Step JsonCursor::next_element(bool first) {
  skip_whitespace();
  if (at_end()) return step_failed(kEofList);
  if (byte() == ']') return Step::End;
  // For the first element a comma is not looked for here: `[,` comes back as Item and the value
  // reader then refuses it with "expected value".
  if (!first) {
    if (byte() != ',') return step_failed(kExpectedListCommaOrEnd);
    ++i_;
    skip_whitespace();
    if (at_end()) return step_failed(kEofValue);
    // Tested here because the value reader would report `[1,]` as a missing value instead of a
    // trailing comma.
    if (byte() == ']') return step_failed(kTrailingComma);
  }
  return Step::Item;
}

// Works as next_element does, but on Item the key has been read as well and the cursor stands
// behind its closing quotation mark. The colon is left for colon(), so that parse_object can look
// at duplicates in between.
JsonCursor::Step JsonCursor::next_key(bool first, std::string& key) {
  skip_whitespace();
  if (at_end()) return step_failed(kEofObject);
  if (byte() == '}') return Step::End;
  if (!first) {
    if (byte() != ',') return step_failed(kExpectedObjectCommaOrEnd);
    ++i_;
    skip_whitespace();
    if (at_end()) return step_failed(kEofValue);
    if (byte() == '}') return step_failed(kTrailingComma);
  }
  if (byte() != '"') return step_failed(kKeyMustBeString);
  ++i_;
  key.clear();
  // parse_string has already recorded its own message and place.
  return parse_string(key) ? Step::Item : Step::Failed;
}

bool JsonCursor::colon() {
  skip_whitespace();
  if (at_end()) return fail_ahead(kEofObject);
  if (byte() != ':') return fail_ahead(kExpectedColon);
  ++i_;
  return true;
}

// For a caller that has taken the elements it wants: one more element is refused as trailing
// characters, while `,]` is still told apart as a trailing comma.
bool JsonCursor::close_array() {
  skip_whitespace();
  if (at_end()) return fail_ahead(kEofList);
  if (byte() == ']') {
    ++i_;
    return true;
  }
  if (byte() == ',') {
    ++i_;
    skip_whitespace();
    if (!at_end() && byte() == ']') return fail_ahead(kTrailingComma);
  }
  return fail_ahead(kTrailingCharacters);
}

// With remaining_depth_ at 3, brackets at open_levels 0 and 1 pass and one at 2 is refused, the
// same two levels enter() would grant. The count itself is not changed, so there is nothing for
// leave() to undo.
bool JsonCursor::enter_skipped(std::size_t open_levels) {
  if (!options_.count_skipped_depth) return true;
  // As enter() would count it: the levels around the skipped value, those already open inside
  // it, and this one.
  if (static_cast<std::size_t>(remaining_depth_) <= open_levels + 1) return fail_ahead(kRecursionLimit);
  return true;
}

// Checks the grammar with the same helpers as parse_value but builds no tree. Numbers are scanned
// and not converted, so 1e999 passes here although parse_number refuses it, and repeated keys
// inside the skipped value are neither refused nor noted.
bool JsonCursor::skip_value() {
  // The enclosing arrays and objects, innermost last: kept here, not on the call stack, so that
  // any depth is walked.
  std::vector<char> open;
  // Strings and keys are decoded into this and thrown away, because the escape and UTF-8 checks
  // are part of decoding.
  std::string scratch;
  for (;;) {
    // At the start of a value.
    skip_whitespace();
    if (at_end()) return fail_ahead(kEofValue);
    Step step = Step::Item;
    switch (byte()) {
      case 'n': ++i_; if (!parse_ident("ull")) return false; break;
      case 't': ++i_; if (!parse_ident("rue")) return false; break;
      case 'f': ++i_; if (!parse_ident("alse")) return false; break;
      case '"':
        ++i_;
        scratch.clear();
        if (!parse_string(scratch)) return false;
        break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        bool is_float = false;
        std::size_t int_start = 0;
        std::size_t int_end = 0;
        if (!scan_number(is_float, int_start, int_end)) return false;
        break;
      }
      case '[':
        if (!enter_skipped(open.size())) return false;
        ++i_;
        step = next_element(true);
        if (step == Step::Item) {
          // Pushed once a first element is known to exist; an empty array goes on to the code
          // below the switch as a finished value.
          open.push_back('[');
          continue;
        }
        break;
      case '{':
        if (!enter_skipped(open.size())) return false;
        ++i_;
        scratch.clear();
        step = next_key(true, scratch);
        if (step == Step::Item) {
          if (!colon()) return false;
          open.push_back('{');
          continue;
        }
        break;
      default:
        return fail_ahead(kExpectedValue);
    }
    // Scalars leave step at Item, so the next two tests concern brackets alone.
    if (step == Step::Failed) return false;
    if (step == Step::End) ++i_;  // an empty array or object
    // After a whole value: close what ends here, then go on with the next element or member.
    for (;;) {
      // In `[1,[]]` the 1 is followed by a comma, so the outer loop reads `[]`; the next bracket
      // then pops the outer array, open is empty and the walk ends.
      if (open.empty()) return true;
      scratch.clear();
      step = open.back() == '[' ? next_element(false) : next_key(false, scratch);
      if (step == Step::Failed) return false;
      if (step == Step::Item) {
        if (open.back() == '{' && !colon()) return false;
        // Leaves the inner loop, and the outer one reads the next value.
        break;
      }
      ++i_;
      open.pop_back();
    }
  }
}

// Recurses through parse_array and parse_object, with enter() bounding the depth. On failure the
// error is recorded, out may hold a partly built tree, and the level count is not restored, so the
// cursor is not fit for reading on.
bool JsonCursor::parse_value(Json& out) {
  skip_whitespace();
  if (at_end()) return fail_ahead(kEofValue);
  switch (byte()) {
    case 'n':
      ++i_;
      if (!parse_ident("ull")) return false;
      out = nullptr;
      return true;
    case 't':
      ++i_;
      if (!parse_ident("rue")) return false;
      out = true;
      return true;
    case 'f':
      ++i_;
      if (!parse_ident("alse")) return false;
      out = false;
      return true;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return parse_number(out);
    case '"': {
      ++i_;
      std::string text;
      if (!parse_string(text)) return false;
      out = std::move(text);
      return true;
    }
    case '[':
      if (!enter() || !parse_array(out)) return false;
      // Gives the level back, so that siblings do not add up: `[[],[]]` needs two levels, not
      // three.
      leave();
      return true;
    case '{':
      if (!enter() || !parse_object(out)) return false;
      leave();
      return true;
    default:
      return fail_ahead(kExpectedValue);
  }
}

// The first letter has been taken by the caller. A wrong byte is taken before it is compared, so
// `nul!` fails at column 4. What follows the word is not looked at: in `nullx` the x is left for
// the next step to refuse.
bool JsonCursor::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) return fail(kEofValue);
    char c = s_[i_++];
    if (c != expected) return fail(kExpectedIdent);
  }
  return true;
}

bool JsonCursor::parse_array(Json& out) {
  out = Json::array();
  for (bool first = true;; first = false) {
    const Step step = next_element(first);
    if (step == Step::Failed) return false;
    if (step == Step::End) {
      ++i_;
      return true;
    }
    Json element;
    // The size before the push is the index of the element about to be read. The token must come
    // off again before the next element, or later pointers would be too long.
    if (tracking()) path_.push_back(std::to_string(out.size()));
    if (!parse_value(element)) return false;
    if (tracking()) path_.pop_back();
    out.push_back(std::move(element));
  }
}

bool JsonCursor::parse_object(Json& out) {
  out = Json::object();
  // Stays valid through the loop because out is not assigned again.
  auto& members = out.get_ref<Json::object_t&>();
  for (bool first = true;; first = false) {
    std::string key;
    const Step step = next_key(first, key);
    if (step == Step::Failed) return false;
    if (step == Step::End) {
      ++i_;
      return true;
    }
    // Moves the cursor to the place that a duplicate's error and its noted offset both report.
    skip_whitespace();
    // The test comes before the value is read, so refusing stops at the repeated key. When both
    // options are set, refusing wins and nothing is noted.
    if ((options_.refuse_duplicate_keys || options_.duplicate_keys != nullptr) && members.count(key) != 0) {
      if (options_.refuse_duplicate_keys) {
        std::string message = "duplicate field `";
        message += key;
        message += '`';
        return fail(message);
      }
      // The key is not yet on path_, so pointer() names the enclosing object. The first occurrence
      // is not noted: a key found three times gives two entries.
      options_.duplicate_keys->push_back({pointer(), key, i_});
    }
    if (!colon()) return false;
    Json value;
    if (tracking()) path_.push_back(key);
    if (!parse_value(value)) return false;
    if (tracking()) path_.pop_back();
    // Replaces an earlier value, which makes the last member win. The key is moved from here, so
    // its other uses must come first.
    members.insert_or_assign(std::move(key), std::move(value));
  }
}

// After the opening quotation mark. The whole string is checked for UTF-8 once it is closed.
bool JsonCursor::parse_string(std::string& out) {
  // Start of the plain bytes not yet copied; they are appended in one piece when a quotation mark
  // or backslash ends them. In `ab\ncd`, "ab" is copied at the backslash, the escape adds a line
  // break, and the run starts again at c. Text is appended to out, so callers pass it empty.
  std::size_t run = i_;
  for (;;) {
    while (i_ < s_.size()) {
      // Held unsigned, so that bytes from 0x80 up do not fall under the control character test.
      unsigned char c = byte();
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    if (at_end()) return fail(kEofString);
    unsigned char c = byte();
    if (c == '"') {
      out.append(s_.data() + run, i_ - run);
      // Taken before the UTF-8 check, so a bad string is reported just behind its closing
      // quotation mark and not at the bad byte.
      ++i_;
      if (!is_valid_utf8(out)) return fail(kInvalidCodePoint);
      return true;
    }
    if (c == '\\') {
      out.append(s_.data() + run, i_ - run);
      ++i_;
      if (!parse_escape(out)) return false;
      run = i_;
      continue;
    }
    ++i_;
    return fail(kControlCharacter);
  }
}

// After the backslash.
bool JsonCursor::parse_escape(std::string& out) {
  if (at_end()) return fail(kEofString);
  char c = s_[i_++];
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': return parse_unicode_escape(out);
    default: return fail(kInvalidEscape);
  }
}

bool JsonCursor::decode_hex4(std::uint32_t& n) {
  // Fewer than four bytes left count as an unfinished string, whatever those bytes are, and the
  // place is the end of the text.
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    return fail(kEofString);
  }
  n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_value(byte());
    // Stepped over before the test, so the reported column includes the bad digit.
    ++i_;
    if (v < 0) return fail(kInvalidEscape);
    n = (n << 4) | static_cast<std::uint32_t>(v);
  }
  return true;
}

// After "\u". Surrogates must come as a leading/trailing pair; a lone one is refused, since a
// string must stay valid UTF-8.
bool JsonCursor::parse_unicode_escape(std::string& out) {
  std::uint32_t n1 = 0;
  if (!decode_hex4(n1)) return false;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(kLoneSurrogate);
  // Trailing surrogates were refused above, so what gets past this test is a leading one that
  // needs its partner.
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, n1);
    return true;
  }
  if (at_end()) return fail(kEofString);
  if (s_[i_++] != '\\') return fail(kEndOfHexEscape);
  if (at_end()) return fail(kEofString);
  if (s_[i_++] != 'u') return fail(kEndOfHexEscape);
  std::uint32_t n2 = 0;
  if (!decode_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(kLoneSurrogate);
  // Each half carries ten bits. For D83D DE00: 0x3D shifted by 10 is 0xF400, with 0x200 it is
  // 0xF600, and adding 0x10000 gives 0x1F600.
  append_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

void JsonCursor::skip_digits() {
  while (!at_end() && is_digit(byte())) ++i_;
}

// The number's grammar, from its first byte; [int_start, int_end) are the digits before any
// fraction or exponent.
bool JsonCursor::scan_number(bool& is_float, std::size_t& int_start, std::size_t& int_end) {
  // Both callers arrive with a minus sign or a digit here, so the "invalid number" for a bad first
  // byte below arises after a minus sign.
  if (byte() == '-') ++i_;
  // Integer part.
  if (at_end()) return fail(kEofValue);
  int_start = i_;
  unsigned char first = s_[i_++];
  if (first == '0') {
    // A leading zero stands alone: 01 is refused, with the place on the 1.
    if (!at_end() && is_digit(byte())) return fail_ahead(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    skip_digits();
  } else {
    return fail(kInvalidNumber);
  }
  int_end = i_;
  is_float = false;
  if (!at_end() && byte() == '.') {
    is_float = true;
    ++i_;
    std::size_t frac_start = i_;
    skip_digits();
    // A point needs a digit after it: `1.` at the end of the text is an unexpected end, `1.x` an
    // invalid number.
    if (i_ == frac_start) return at_end() ? fail_ahead(kEofValue) : fail_ahead(kInvalidNumber);
  }
  if (!at_end() && (byte() == 'e' || byte() == 'E')) {
    // An exponent alone makes a float, so 1e2 is held as the double 100.0.
    is_float = true;
    ++i_;
    if (!at_end() && (byte() == '+' || byte() == '-')) ++i_;
    if (at_end()) return fail(kEofValue);
    unsigned char c = s_[i_++];
    if (!is_digit(c)) return fail(kInvalidNumber);
    skip_digits();
  }
  return true;
}

bool JsonCursor::parse_number(Json& out) {
  const std::size_t start = i_;
  const bool negative = byte() == '-';
  bool is_float = false;
  std::size_t int_start = 0;
  std::size_t int_end = 0;
  if (!scan_number(is_float, int_start, int_end)) return false;

  if (!is_float) {
    std::uint64_t magnitude = 0;
    // Reads the digits without their sign. A value above 2^64 - 1 fails here and goes on to the
    // double conversion below.
    auto [ptr, ec] = std::from_chars(s_.data() + int_start, s_.data() + int_end, magnitude);
    if (ec == std::errc() && ptr == s_.data() + int_end) {
      if (!negative) {
        out = magnitude;
        return true;
      }
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      // Zero is left out so that -0 becomes a double and keeps its sign. The limit lets
      // -9223372036854775808 through as an integer; one lower becomes a double. The unsigned
      // subtraction below wraps, 5 giving 2^64 - 5, which the cast turns into -5.
      if (magnitude != 0 && magnitude <= kMinMagnitude) {
        // -(2^63) is representable; compute without overflowing.
        out = static_cast<std::int64_t>(0 - magnitude);
        return true;
      }
    }
    // -0 and integers outside both 64-bit ranges are held as doubles.
  }

  double value = 0;
  auto [ptr, ec] = std::from_chars(s_.data() + start, s_.data() + i_, value);
  // from_chars reports too large and too small alike and leaves value unset, so the decimal
  // exponent decides: 1e400 gives 400 and is refused, 1e-400 gives -400 and reads as zero with its
  // sign.
  if (ec == std::errc::result_out_of_range) {
    if (decimal_magnitude(start) > 0) return fail(kNumberOutOfRange);
    value = negative ? -0.0 : 0.0;  // below the smallest double: reads as zero
  } else if (ec != std::errc() || ptr != s_.data() + i_) {
    return fail(kInvalidNumber);  // not reached: the grammar was checked above
  }
  out = value;
  return true;
}

// Decimal exponent of the first significant digit of the number text [start, i_), saturated;
// only its sign matters (to tell an overflow from an underflow).
long long JsonCursor::decimal_magnitude(std::size_t start) const {
  // In 0.00012e3 the first non-zero digit stands at position -4, and the exponent brings the
  // result to -1. In 123e5 the 1 has two digits after it, so the result is 2 + 5 = 7.
  std::size_t k = start;
  if (s_[k] == '-') ++k;
  long long position = -1;  // exponent of the digit before the point, counted from the point
  long long magnitude = 0;
  bool found = false;
  std::size_t int_digits = 0;
  std::size_t m = k;
  while (m < i_ && is_digit(static_cast<unsigned char>(s_[m]))) ++m, ++int_digits;
  for (std::size_t d = 0; d < int_digits && !found; ++d) {
    if (s_[k + d] != '0') {
      found = true;
      magnitude = static_cast<long long>(int_digits - d - 1);
    }
  }
  k = m;
  if (k < i_ && s_[k] == '.') {
    ++k;
    while (k < i_ && is_digit(static_cast<unsigned char>(s_[k]))) {
      if (!found && s_[k] != '0') {
        found = true;
        magnitude = position;
      }
      --position;
      ++k;
    }
  }
  // With no significant digit the number is zero whatever its exponent, and 0 is not taken as an
  // overflow.
  if (!found) return 0;
  long long exponent = 0;
  if (k < i_ && (s_[k] == 'e' || s_[k] == 'E')) {
    ++k;
    bool negative_exponent = false;
    // scan_number has made sure that a digit follows the e and its optional sign, so these reads
    // stay inside the number.
    if (s_[k] == '+' || s_[k] == '-') negative_exponent = s_[k++] == '-';
    for (; k < i_; ++k) {
      // Further digits are dropped once the limit is reached, which keeps the exponent below 10^13
      // and the arithmetic free of overflow.
      if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (s_[k] - '0');
    }
    if (negative_exponent) exponent = -exponent;
  }
  return magnitude + exponent;
}

// JSON pointer of the value being read.
std::string JsonCursor::pointer() const {
  // Escapes as RFC 6901 asks, since a bare slash separates tokens: key `a/b~` in element 0 gives
  // `/0/a~1b~0`. An empty path gives the empty string, the top level.
  std::string out;
  for (const auto& token : path_) {
    out.push_back('/');
    for (char c : token) {
      if (c == '~') {
        out += "~0";
      } else if (c == '/') {
        out += "~1";
      } else {
        out.push_back(c);
      }
    }
  }
  return out;
}

std::string json_position_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line_start = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < offset; ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  std::string out = " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(offset - line_start);
  return out;
}

Result<Json> parse_json(std::string_view text, const JsonParseOptions& options) {
  JsonCursor cursor(text, options);
  Json value;
  // finish() runs after a whole value was read, so an error inside the value is reported ahead of
  // any trailing text.
  if (!cursor.read_value(value) || !cursor.finish()) return err(cursor.take_error());
  return value;
}

}  // namespace velk
