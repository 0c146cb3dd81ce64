// The JSON writers: canonical (compact, keys in byte order), key-folded, indented, and
// insertion-ordered. All share one number form and one string form.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/json/json.hpp"
#include "base/hash/hash.hpp"

namespace velk {
namespace {

template <class Int>
void append_integer(std::string& out, Int value) {
  // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
  // room.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Zero is handled apart because the scientific form has no point to place for it. The sign is
  // kept, so 0.0 and -0.0 give different canonical texts and hashes, although
  // json_structurally_equal takes them as equal.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Shortest digits that read back to the same double, as "[-]d[.ddd]e(+|-)x".
  char buffer[40];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  // The significant digits without the point, at most 17 for a double. 1250 arrives as 1.25e+03
  // and leaves the digits 125, n = 3 and exponent 3.
  char digits[24];
  std::size_t n = 0;
  for (std::size_t k = 0; k < e_pos; ++k) {
    if (sci[k] != '.') digits[n++] = sci[k];
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // The sign is read apart and put back afterwards, because from_chars does not accept a plus
  // sign.
  const bool negative_exponent = exp_text.front() == '-';
  exp_text.remove_prefix(1);  // to_chars always writes the exponent's sign
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  if (negative_exponent) exponent = -exponent;

  // Within this range the number is written without an exponent, so 1e15 prints as
  // 1000000000000000.0. The three branches differ in where the point falls relative to the digits.
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      // Digits 125 with exponent -3 get two zeros: 0.00125.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, n);
    } else if (n <= static_cast<std::size_t>(exponent) + 1) {
      // The digits end before the point or right at it: 125 with exponent 3 is padded with one
      // zero to 1250.0. The ".0" makes the text read back as a float and not as an integer.
      out.append(digits, n);
      out.append(static_cast<std::size_t>(exponent) + 1 - n, '0');
      out += ".0";
    } else {
      // The point falls inside the digits: 125 with exponent 1 gives 12.5.
      out.append(digits, static_cast<std::size_t>(exponent) + 1);
      out.push_back('.');
      out.append(digits + exponent + 1, n - static_cast<std::size_t>(exponent) - 1);
    }
    return;
  }
  out.push_back(digits[0]);
  // A single digit gets no point, as in 1e-6.
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, n - 1);
  }
  out.push_back('e');
  out.push_back(negative_exponent ? '-' : '+');
  // Written without the zero padding to_chars uses: 1.25e-07 becomes 1.25e-7.
  append_integer(out, negative_exponent ? -exponent : exponent);
}

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escaped(std::string& out, std::string_view text) {
  out.push_back('"');
  // Start of the bytes not yet copied. Plain stretches are appended whole, and each escaped byte
  // moves the start past itself.
  std::size_t run = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, k - run);
    run = k + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

// Keys compared after lower-casing A-Z only; equal folded keys are ordered by their own bytes.
bool folded_less(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    auto ca = static_cast<unsigned char>(a[k]);
    auto cb = static_cast<unsigned char>(b[k]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return ca < cb;
  }
  // Length decides before raw bytes do, so "a" comes before "AB". For "Ab" and "aB" the folded
  // text and length agree, and the byte comparison puts "Ab" first.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

enum class KeyOrder { kStored, kFolded };

void newline(std::string& out, int indent, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
}

// indent < 0: compact. Objects are written in their stored order (byte order for Json,
// insertion order for OrderedJson) or folded order.
template <class J>
void write_value(std::string& out, const J& value, KeyOrder order, int indent, int level) {
  // level is the depth of the value being written: its children go on lines indented by level + 1,
  // and its closing bracket returns to level. Text is added to the end of out, so nested calls
  // build one string.
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
    case nlohmann::json::value_t::boolean:
      out += value.template get_ref<const typename J::boolean_t&>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
      append_integer(out, value.template get_ref<const typename J::number_integer_t&>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      append_integer(out, value.template get_ref<const typename J::number_unsigned_t&>());
      return;
    case nlohmann::json::value_t::number_float:
      append_double(out, value.template get_ref<const typename J::number_float_t&>());
      return;
    case nlohmann::json::value_t::string:
      append_escaped(out, value.template get_ref<const typename J::string_t&>());
      return;
    case nlohmann::json::value_t::binary: {
      // Never produced by the reader; written as the array of its bytes so the writer stays total.
      const auto& bytes = value.template get_ref<const typename J::binary_t&>();
      out.push_back('[');
      for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (k != 0) out.push_back(',');
        append_integer(out, static_cast<unsigned>(bytes[k]));
      }
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::array: {
      const auto& items = value.template get_ref<const typename J::array_t&>();
      // Handled before the opening bracket, or the indented form would put a line break inside an
      // empty array.
      if (items.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : items) {
        if (!first) out.push_back(',');
        first = false;
        if (indent >= 0) newline(out, indent, level + 1);
        write_value(out, item, order, indent, level + 1);
      }
      if (indent >= 0) newline(out, indent, level);
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::object: {
      const auto& members = value.template get_ref<const typename J::object_t&>();
      if (members.empty()) {
        out += "{}";
        return;
      }
      // Shared by both key orders, so that they differ in sequence alone and not in form.
      auto write_member = [&](const std::string& key, const J& member, bool first) {
        if (!first) out.push_back(',');
        if (indent >= 0) newline(out, indent, level + 1);
        append_escaped(out, key);
        out += indent >= 0 ? ": " : ":";
        write_value(out, member, order, indent, level + 1);
      };
      out.push_back('{');
      if (order == KeyOrder::kFolded) {
        // Sorts pointers, so neither keys nor values are copied and the tree keeps its own order.
        // Keys within a Json object are distinct and folded_less separates any two distinct keys,
        // so the result is fully determined.
        std::vector<const typename J::object_t::value_type*> sorted;
        sorted.reserve(members.size());
        for (const auto& member : members) sorted.push_back(&member);
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto* a, const auto* b) { return folded_less(a->first, b->first); });
        bool first = true;
        for (const auto* member : sorted) {
          write_member(member->first, member->second, first);
          first = false;
        }
      } else {
        bool first = true;
        for (const auto& member : members) {
          write_member(member.first, member.second, first);
          first = false;
        }
      }
      if (indent >= 0) newline(out, indent, level);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void append_canonical_json(std::string& out, const Json& value) {
  // The negative indent selects the compact form; out keeps what it already held.
  write_value(out, value, KeyOrder::kStored, -1, 0);
}

std::string canonical_json_text(const Json& value) {
  std::string out;
  append_canonical_json(out, value);
  return out;
}

std::string canonical_json_sha256_hex(const Json& value) {
  // The temporary text lives until the end of the full expression and so outlasts the hash call.
  return crypto::sha256_hex(as_bytes(canonical_json_text(value)));
}

bool json_is_ascii(const Json& value) {
  auto ascii = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  switch (value.type()) {
    case Json::value_t::number_float:
      // A double fails the test even though its text would be ASCII.
      return false;
    case Json::value_t::string:
      return ascii(value.get_ref<const Json::string_t&>());
    case Json::value_t::array:
      for (const auto& item : value.get_ref<const Json::array_t&>()) {
        if (!json_is_ascii(item)) return false;
      }
      return true;
    case Json::value_t::object:
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!ascii(key) || !json_is_ascii(member)) return false;
      }
      return true;
    // Null, booleans and integers of both kinds pass.
    default:
      return true;
  }
}

std::string folded_canonical_json_sha256_hex(const Json& value) {
  std::string out;
  // Differs from the canonical text where case changes the order: keys B and a are stored in that
  // order but written here as a, B.
  write_value(out, value, KeyOrder::kFolded, -1, 0);
  return crypto::sha256_hex(as_bytes(out));
}

std::string indented_json_text(const Json& value) {
  std::string out;
  // Two spaces per level: an array holding 1 becomes `[`, a line with the 1 indented by two, and
  // `]`.
  write_value(out, value, KeyOrder::kStored, 2, 0);
  return out;
}

std::string ordered_json_text(const OrderedJson& value) {
  std::string out;
  // Stored order is insertion order for this tree type, so the same argument that gives byte order
  // for Json keeps the members as added here.
  write_value(out, value, KeyOrder::kStored, -1, 0);
  return out;
}

void append_json_string(std::string& out, std::string_view text) { append_escaped(out, text); }

std::string json_string_text(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

std::string json_double_text(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

// Writes the comma ahead of each member but the first, so the text has no trailing comma at any
// point. Keys are not compared: one added twice appears twice.
void JsonObjectWriter::key(std::string_view key) {
  if (!first_) text_.push_back(',');
  first_ = false;
  append_escaped(text_, key);
  text_.push_back(':');
}

JsonObjectWriter& JsonObjectWriter::member(std::string_view key, const Json& value) {
  // The parameter hides the method of the same name, so this-> is needed.
  this->key(key);
  append_canonical_json(text_, value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::member_string(std::string_view key, std::string_view value) {
  this->key(key);
  append_escaped(text_, value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::member_text(std::string_view key, std::string_view json_text) {
  this->key(key);
  // Not checked or escaped: the caller must pass one complete JSON value, or the finished object
  // is not valid JSON.
  text_.append(json_text);
  return *this;
}

std::string JsonObjectWriter::finish() {
  text_.push_back('}');
  std::string out = std::move(text_);
  // A moved-from string has no specified content, so the opening brace is set again; together with
  // first_ this lets the same writer build another object.
  text_ = "{";
  first_ = true;
  return out;
}

}  // namespace velk
