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
#include "base/json/json.hpp"

namespace velk {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

class Reader {
 public:
  Reader(std::string_view text, const JsonParseOptions& options) : s_(text), options_(options) {}

  Result<Json> run() {
    Json value;
    if (!parse_value(value)) return err(std::move(error_));
    skip_whitespace();
    if (i_ < s_.size()) {
      peek_error(kTrailingCharacters);
      return err(std::move(error_));
    }
    return value;
  }

 private:
  // The failure's place is either the current index ("error") or one byte further, capped at
  // the end ("peek_error", used while looking at a byte that was not taken yet).
  bool fail_at(std::string_view message, std::size_t index) {
    error_.assign(message);
    error_ += json_position_text(s_, index);
    return false;
  }
  bool error(std::string_view message) { return fail_at(message, i_); }
  bool peek_error(std::string_view message) {
    return fail_at(message, std::min(s_.size(), i_ + 1));
  }

  void skip_whitespace() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      ++i_;
    }
  }
  bool at_end() const { return i_ >= s_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(s_[i_]); }

  bool parse_value(Json& out) {
    skip_whitespace();
    if (at_end()) return peek_error(kEofValue);
    switch (peek()) {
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
        if (--remaining_depth_ == 0) return peek_error(kRecursionLimit);
        ++i_;
        if (!parse_array(out)) return false;
        ++remaining_depth_;
        return true;
      case '{':
        if (--remaining_depth_ == 0) return peek_error(kRecursionLimit);
        ++i_;
        if (!parse_object(out)) return false;
        ++remaining_depth_;
        return true;
      default:
        return peek_error(kExpectedValue);
    }
  }

  bool parse_ident(std::string_view rest) {
    for (char expected : rest) {
      if (at_end()) return error(kEofValue);
      char c = s_[i_++];
      if (c != expected) return error(kExpectedIdent);
    }
    return true;
  }

  bool parse_array(Json& out) {
    out = Json::array();
    skip_whitespace();
    if (at_end()) return peek_error(kEofList);
    if (peek() == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      Json element;
      if (tracking()) path_.push_back(std::to_string(out.size()));
      if (!parse_value(element)) return false;
      if (tracking()) path_.pop_back();
      out.push_back(std::move(element));
      skip_whitespace();
      if (at_end()) return peek_error(kEofList);
      unsigned char c = peek();
      if (c == ']') {
        ++i_;
        return true;
      }
      if (c != ',') return peek_error(kExpectedListCommaOrEnd);
      ++i_;
      skip_whitespace();
      if (at_end()) return peek_error(kEofValue);
      if (peek() == ']') return peek_error(kTrailingComma);
    }
  }

  bool parse_object(Json& out) {
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skip_whitespace();
    if (at_end()) return peek_error(kEofObject);
    if (peek() == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      // At the start of a key (the first one, or after a comma).
      if (peek() != '"') return peek_error(kKeyMustBeString);
      ++i_;
      std::string key;
      if (!parse_string(key)) return false;
      skip_whitespace();
      if ((options_.refuse_duplicate_keys || options_.duplicate_keys != nullptr) &&
          members.count(key) != 0) {
        if (options_.refuse_duplicate_keys) {
          std::string message = "duplicate field `";
          message += key;
          message += '`';
          return error(message);
        }
        options_.duplicate_keys->push_back({pointer(), key, i_});
      }
      if (at_end()) return peek_error(kEofObject);
      if (peek() != ':') return peek_error(kExpectedColon);
      ++i_;
      Json value;
      if (tracking()) path_.push_back(key);
      if (!parse_value(value)) return false;
      if (tracking()) path_.pop_back();
      members.insert_or_assign(std::move(key), std::move(value));
      skip_whitespace();
      if (at_end()) return peek_error(kEofObject);
      unsigned char c = peek();
      if (c == '}') {
        ++i_;
        return true;
      }
      if (c != ',') return peek_error(kExpectedObjectCommaOrEnd);
      ++i_;
      skip_whitespace();
      if (at_end()) return peek_error(kEofValue);
      if (peek() == '}') return peek_error(kTrailingComma);
    }
  }

  // After the opening quotation mark. The whole string is checked for UTF-8 once it is closed.
  bool parse_string(std::string& out) {
    std::size_t run = i_;
    for (;;) {
      while (i_ < s_.size()) {
        unsigned char c = peek();
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i_;
      }
      if (at_end()) return error(kEofString);
      unsigned char c = peek();
      if (c == '"') {
        out.append(s_.data() + run, i_ - run);
        ++i_;
        if (!is_valid_utf8(out)) return error(kInvalidCodePoint);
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
      return error(kControlCharacter);
    }
  }

  // After the backslash.
  bool parse_escape(std::string& out) {
    if (at_end()) return error(kEofString);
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
      default: return error(kInvalidEscape);
    }
  }

  bool decode_hex4(std::uint32_t& n) {
    if (s_.size() - i_ < 4) {
      i_ = s_.size();
      return error(kEofString);
    }
    n = 0;
    for (int k = 0; k < 4; ++k) {
      int v = hex_value(peek());
      ++i_;
      if (v < 0) return error(kInvalidEscape);
      n = (n << 4) | static_cast<std::uint32_t>(v);
    }
    return true;
  }

  // After "\u". Surrogates must come as a leading/trailing pair; a lone one is refused, since a
  // string must stay valid UTF-8.
  bool parse_unicode_escape(std::string& out) {
    std::uint32_t n1 = 0;
    if (!decode_hex4(n1)) return false;
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error(kLoneSurrogate);
    if (n1 < 0xD800 || n1 > 0xDBFF) {
      append_utf8(out, n1);
      return true;
    }
    if (at_end()) return error(kEofString);
    if (s_[i_++] != '\\') return error(kEndOfHexEscape);
    if (at_end()) return error(kEofString);
    if (s_[i_++] != 'u') return error(kEndOfHexEscape);
    std::uint32_t n2 = 0;
    if (!decode_hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return error(kLoneSurrogate);
    append_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  void skip_digits() {
    while (!at_end() && is_digit(peek())) ++i_;
  }

  bool parse_number(Json& out) {
    const std::size_t start = i_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++i_;
    }
    // Integer part.
    if (at_end()) return error(kEofValue);
    const std::size_t int_start = i_;
    unsigned char first = s_[i_++];
    if (first == '0') {
      if (!at_end() && is_digit(peek())) return peek_error(kInvalidNumber);
    } else if (first >= '1' && first <= '9') {
      skip_digits();
    } else {
      return error(kInvalidNumber);
    }
    const std::size_t int_end = i_;
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++i_;
      std::size_t frac_start = i_;
      skip_digits();
      if (i_ == frac_start) return at_end() ? peek_error(kEofValue) : peek_error(kInvalidNumber);
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (at_end()) return error(kEofValue);
      unsigned char c = s_[i_++];
      if (!is_digit(c)) return error(kInvalidNumber);
      skip_digits();
    }

    if (!is_float) {
      std::uint64_t magnitude = 0;
      auto [ptr, ec] = std::from_chars(s_.data() + int_start, s_.data() + int_end, magnitude);
      if (ec == std::errc() && ptr == s_.data() + int_end) {
        if (!negative) {
          out = magnitude;
          return true;
        }
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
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
    if (ec == std::errc::result_out_of_range) {
      if (decimal_magnitude(start) > 0) return error(kNumberOutOfRange);
      value = negative ? -0.0 : 0.0;  // below the smallest double: reads as zero
    } else if (ec != std::errc() || ptr != s_.data() + i_) {
      return error(kInvalidNumber);  // not reached: the grammar was checked above
    }
    out = value;
    return true;
  }

  // Decimal exponent of the first significant digit of the number text [start, i_), saturated;
  // only its sign matters (to tell an overflow from an underflow).
  long long decimal_magnitude(std::size_t start) const {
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
    if (!found) return 0;
    long long exponent = 0;
    if (k < i_ && (s_[k] == 'e' || s_[k] == 'E')) {
      ++k;
      bool negative_exponent = false;
      if (s_[k] == '+' || s_[k] == '-') negative_exponent = s_[k++] == '-';
      for (; k < i_; ++k) {
        if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (s_[k] - '0');
      }
      if (negative_exponent) exponent = -exponent;
    }
    return magnitude + exponent;
  }

  bool tracking() const { return options_.duplicate_keys != nullptr && !options_.refuse_duplicate_keys; }

  // JSON pointer of the value being read.
  std::string pointer() const {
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

  std::string_view s_;
  const JsonParseOptions& options_;
  std::vector<std::string> path_;  // only kept while duplicate keys are noted
  std::size_t i_ = 0;
  int remaining_depth_ = kJsonMaxDepth + 1;
  std::string error_;
};

}  // namespace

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
  return Reader(text, options).run();
}

}  // namespace velk
