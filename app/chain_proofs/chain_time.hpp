#pragma once
// The date-time texts chain nodes write (CometBFT's block times, RFC 3339), read as Go's RFC 3339
// parser reads them, since the nodes write them with Go.
//
//   parse_rfc3339_nanos("2024-05-01T12:00:00.5Z")   // 1714564800500000000
//   parse_rfc3339_nanos("2024-05-01")               // nullopt: a date alone is no time

#include <optional>
#include <string_view>

namespace velk::chain_proofs {

__extension__ typedef __int128 I128;

// Nanoseconds since 1970-01-01T00:00:00Z (negative before), for YYYY-MM-DD"T"hh:mm:ss, an
// optional "." with one or more fraction digits (past the ninth dropped), then "Z" or +hh:mm /
// -hh:mm. "T" and "Z" in either case; years 0000 to 9999; the day checked against its month and
// leap year; hours 00-23, minutes and seconds 00-59 (no leap second). nullopt for anything else.
std::optional<I128> parse_rfc3339_nanos(std::string_view text);

}  // namespace velk::chain_proofs
