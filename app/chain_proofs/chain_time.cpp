/*
 * Reads a timestamp by fixed positions up to the seconds, then an optional fraction, then a zone
 * that must end the text. The civil date becomes a day count by plain arithmetic, so neither the
 * system clock settings nor the local time zone plays a part.
 */
#include "app/chain_proofs/chain_time.hpp"

#include <cstdint>

namespace velk::chain_proofs {
namespace {

// The number of `count` digits at `at`, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  // The month indexes this table, so callers must have checked it to be 1 to 12.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  // Days before the month, counted from March: March gives 2 / 5 = 0, April gives 155 / 5 = 31.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 400 years have 146097 days. For 1970-01-01 the sum is 4 * 146097 + 135080 = 719468, so the
  // result is 0.
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<I128> parse_rfc3339_nanos(std::string_view text) {
  // YYYY-MM-DDThh:mm:ss
  if (text.size() < 20) return std::nullopt;
  const int year = digits(text, 0, 4);
  const int month = digits(text, 5, 2);
  const int day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2);
  const int minute = digits(text, 14, 2);
  const int second = digits(text, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  if (day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  std::size_t at = 19;
  std::int64_t fraction = 0;
  if (text[at] == '.') {
    ++at;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits past the ninth are consumed but not added. The loop below pads short fractions:
      // ".5" becomes 500000000.
      if (at - first < 9) fraction = fraction * 10 + (text[at] - '0');
      ++at;
    }
    if (at == first) return std::nullopt;
    for (std::size_t kept = at - first; kept < 9; ++kept) fraction *= 10;
  }

  std::int64_t offset_seconds = 0;
  const std::string_view zone = text.substr(at);
  if (zone == "Z" || zone == "z") {
    offset_seconds = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const int offset_hours = digits(zone, 1, 2);
    const int offset_minutes = digits(zone, 4, 2);
    if (offset_hours < 0 || offset_hours > 23 || offset_minutes < 0 || offset_minutes > 59) return std::nullopt;
    offset_seconds = (offset_hours * 60 + offset_minutes) * 60;
    // The offset is later subtracted: 12:00 at +02:00 is 10:00 UTC.
    if (zone[0] == '-') offset_seconds = -offset_seconds;
  } else {
    return std::nullopt;
  }

  const std::int64_t seconds =
      days_from_civil(year, month, day) * 86'400 + hour * 3600 + minute * 60 + second - offset_seconds;
  // Widened before multiplying, since year 9999 gives about 2.5e20 nanoseconds, beyond 64 bits.
  return I128{seconds} * 1'000'000'000 + fraction;
}

}  // namespace velk::chain_proofs
