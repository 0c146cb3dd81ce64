/*
 * Builds the failure strings that readers put into their error results. The value found is worded
 * by describe_unexpected, which quotes strings through append_quoted and prints doubles through
 * float_text, while name_list words the keys or tags that would have been accepted. The message
 * builders join those parts with fixed words and return a new string, so no state is shared and no
 * call order matters. The Record and Variant templates pass in their own names, keys and counts.
 */
#include "base/record/texts.hpp"

#include <utf8proc.h>

#include <charconv>
#include <cstdio>

namespace velk::record {

namespace {

// Characters written as \u{...} inside a quoted string: control characters, and the other
// characters that do not print (format characters such as direction overrides, separators other
// than the blank, surrogates, private-use and unassigned code points).
bool escaped_code_point(utf8proc_int32_t cp) {
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    case UTF8PROC_CATEGORY_ZS:
      return cp != ' ';
    default:
      return false;
  }
}

void append_code_escape(std::string& out, unsigned long cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%lx}", cp);
  out += buf;
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                    static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    // A negative result marks a malformed sequence. Stepping over one byte keeps the loop moving
    // and lets decoding resume at the next valid character, so two bad bytes in a row give two
    // marks.
    if (n <= 0) {
      // Not valid UTF-8 (the JSON reader never hands such text on): show the replacement mark.
      append_code_escape(out, 0xfffd);
      ++pos;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (escaped_code_point(cp)) {
          append_code_escape(out, static_cast<unsigned long>(cp));
        } else {
          // Copies the character's original bytes, one to four of them, instead of encoding the
          // code point again.
          out.append(text.substr(pos, static_cast<std::size_t>(n)));
        }
    }
    pos += static_cast<std::size_t>(n);
  }
  out.push_back('"');
}

}  // namespace

std::string float_text(double value) {
  // Shortest round-trip digits from the scientific form, then laid out positionally.
  char buf[64];
  // Without a precision argument to_chars picks the shortest digits that read back exactly. For a
  // double that is at most 24 characters in this form, so the buffer cannot run out.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto e_pos = sci.find('e');
  if (e_pos == std::string_view::npos) return std::string(sci);  // inf or nan: no JSON value holds them
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    // With the point dropped, the digits and the exponent carry the whole value: 12.5 arrives as
    // 1.25e+01 and becomes digits 125 with exponent 1.
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars accepts a minus sign but no plus. If the plus stayed, the exponent would remain 0
  // and 1e21 would print as 1.0.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  if (exponent >= 0) {
    // The first digit stands before the point, so exponent + 1 digits belong to the whole part.
    // For 1e21 that is 22: the digit 1 and 21 zeros of padding. For 12.5 it is 2, which splits 125
    // into 12 and 5. Zero has the single digit 0 and gives 0.0.
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      out += digits.substr(0, int_len);
      out.push_back('.');
      out += digits.substr(int_len);
    }
  } else {
    // The zeros after the point number one less than the exponent's size: 0.05 is 5e-02, so one
    // zero goes before the 5.
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

// Switches on the exact stored type because get_ref must name the matching one. A whole number
// held as a double therefore reads as floating point `2.0`, not as integer `2`.
std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean:
      return value.get_ref<const Json::boolean_t&>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get_ref<const Json::number_unsigned_t&>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get_ref<const Json::number_integer_t&>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get_ref<const Json::number_float_t&>()) + "`";
    case Json::value_t::string: {
      std::string out = "string ";
      append_quoted(out, value.get_ref<const std::string&>());
      return out;
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "null";
  }
  return "null";
}

// Expects at least one name, since an empty list would leave "one of " with nothing after it;
// unknown_field and unknown_variant deal with that case before calling. Names keep the order
// given, which for records is declaration order.
std::string name_list(std::span<const std::string_view> names) {
  std::string out;
  const auto quoted = [&](std::string_view name) {
    out.push_back('`');
    out += name;
    out.push_back('`');
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  if (keys.empty()) return "unknown field `" + std::string(key) + "`, there are no fields";
  return "unknown field `" + std::string(key) + "`, expected " + name_list(keys);
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return "invalid value: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

// For a short array Record passes the index of the first required field without a value, for a
// long one the full count. With two required fields, one value gives "invalid length 1" and three
// give "invalid length 3".
std::string invalid_length(std::uint64_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string unknown_variant(std::string_view value, std::span<const std::string_view> names) {
  if (names.empty()) return "unknown variant `" + std::string(value) + "`, there are no variants";
  return "unknown variant `" + std::string(value) + "`, expected " + name_list(names);
}

std::string struct_with_elements(std::string_view name, std::size_t n) {
  return "struct " + std::string(name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string struct_variant_with_elements(std::string_view enum_name, std::string_view name, std::size_t n) {
  return "struct variant " + std::string(enum_name) + "::" + std::string(name) + " with " + std::to_string(n) +
         (n == 1 ? " element" : " elements");
}

std::string elements_in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace velk::record
