/*
 * Checks a quote's lifetime and turns its decimal amounts and UTC timestamps into forms that
 * compare exactly. The functions share no state and read no clock; the caller passes the time in
 * milliseconds. Amounts stay digit strings from start to end, so neither rounding nor integer
 * overflow can alter them, while timestamps become a number once their fields are range-checked.
 */
#include "app/bridge_quote/quote.hpp"

namespace velk::bridge_quote {
namespace {

// True for empty text, so callers that need at least one digit test for that themselves.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An unsigned decimal field of a timestamp: one optional "+", then digits only.
std::optional<std::uint32_t> timestamp_field(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !all_digits(text)) return std::nullopt;
  // Callers pass slices of at most four characters, so the value stays within 9999 and cannot
  // overflow.
  std::uint32_t value = 0;
  for (char c : text) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  return value;
}

bool is_leap_year(std::uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table; parse_quote_expiry tests the month before it
// calls this.
std::uint32_t days_in_month(std::uint32_t year, std::uint32_t month) {
  static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

Status<> check_bridge_quote_lifetime(const std::optional<requests::Review>& quote, std::uint64_t now_ms) {
  if (!quote) return ok_status;
  // At now 1,000,000 the limit is 4,600,000: an expiry of 1,000,000 is refused, while 1,000,001
  // and 4,600,000 pass.
  const std::uint64_t limit = now_ms > UINT64_MAX - kMaxQuoteLifetimeMs ? UINT64_MAX : now_ms + kMaxQuoteLifetimeMs;
  if (now_ms < quote->expires_at_ms && quote->expires_at_ms <= limit) return ok_status;
  return err(kQuoteLifetimeText);
}

Result<std::string> quote_tokens_to_base_units(std::string_view amount, std::uint32_t decimals) {
  if (amount.size() > kMaxQuoteAmountBytes || decimals > kMaxQuoteDecimals) return err(kInvalidQuoteDecimalText);
  std::string_view integer = amount;
  std::string_view fraction;
  if (const std::size_t dot = amount.find('.'); dot != std::string_view::npos) {
    integer = amount.substr(0, dot);
    fraction = amount.substr(dot + 1);
    // Refuses "1.2.3" and "1."; ".5" fails just below on its empty integer part.
    if (fraction.find('.') != std::string_view::npos || fraction.empty()) return err(kInvalidQuoteDecimalText);
  }
  if (integer.empty() || !all_digits(integer) || (integer.size() > 1 && integer.front() == '0'))
    return err(kInvalidQuoteDecimalText);
  // Excess digits are refused, not rounded. This also keeps the unsigned subtraction in the
  // padding from wrapping.
  if (!all_digits(fraction) || fraction.size() > decimals) return err(kInvalidQuoteDecimalText);
  std::string digits;
  digits.reserve(integer.size() + decimals);
  // "0.05" with 6 decimals joins "0", "05" and "0000" into "0050000", which is returned as
  // "50000".
  digits.append(integer).append(fraction).append(decimals - fraction.size(), '0');
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return err(kQuoteAmountNotPositiveText);
  return digits.substr(first);
}

Result<std::uint64_t> parse_quote_expiry(std::string_view text) {
  std::string_view body;
  if (text.ends_with("Z")) body = text.substr(0, text.size() - 1);
  else if (text.ends_with("+00:00")) body = text.substr(0, text.size() - 6);
  else return err(kQuoteExpiryNotUtcText);

  for (char c : body) {
    if (static_cast<unsigned char>(c) >= 0x80) return err(kInvalidQuoteExpiryText);
  }
  // 19 characters end at the seconds and 29 add a dot and nine digits. The bound also makes the
  // fixed indexes below valid.
  if (body.size() < 19 || body.size() > 29) return err(kInvalidQuoteExpiryText);
  if (body[4] != '-' || body[7] != '-' || body[10] != 'T' || body[13] != ':' || body[16] != ':')
    return err(kInvalidQuoteExpiryText);
  auto year = timestamp_field(body.substr(0, 4));
  auto month = timestamp_field(body.substr(5, 2));
  auto day = timestamp_field(body.substr(8, 2));
  auto hour = timestamp_field(body.substr(11, 2));
  auto minute = timestamp_field(body.substr(14, 2));
  auto second = timestamp_field(body.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return err(kInvalidQuoteExpiryText);
  // The month is tested ahead of the day because days_in_month needs a valid one. A leap second,
  // written as 60, is refused.
  if (*year < 1970 || *year > 9999 || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) ||
      *hour > 23 || *minute > 59 || *second > 59)
    return err(kInvalidQuoteExpiryText);

  std::uint64_t millis = 0;
  if (body.size() > 19) {
    if (body[19] != '.') return err(kInvalidQuoteExpiryText);
    const std::string_view fraction = body.substr(20);
    if (fraction.empty() || !all_digits(fraction)) return err(kInvalidQuoteExpiryText);
    // Padding before the cut gives ".5" as 500 and ".123456" as 123. Three digits always fit
    // std::stoul.
    const std::string padded = (std::string(fraction) + "000").substr(0, 3);
    millis = static_cast<std::uint64_t>(std::stoul(padded));
  }

  std::uint64_t days = 0;
  for (std::uint32_t y = 1970; y < *year; ++y) days += is_leap_year(y) ? 366 : 365;
  for (std::uint32_t m = 1; m < *month; ++m) days += days_in_month(*year, m);
  days += *day - 1;
  // `days` is 64 bits wide, so the product is too. 1970-01-02T00:00:01.5Z has one full day and
  // gives 86,401,500.
  return ((days * 24 + *hour) * 3'600 + *minute * 60 + *second) * 1'000 + millis;
}

}  // namespace velk::bridge_quote
