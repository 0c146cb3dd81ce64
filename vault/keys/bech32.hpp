#pragma once
// Bech32 (BIP-173; not bech32m): the checksum, the 5-bit data form and the 8-bit conversion.
//
// Length: BIP-173 caps a string at 90 characters; this codec does not, because Cosmos account
// encodings allow up to 255 data bytes. Everything else is as BIP-173 says: a human-readable part
// of 1 to 83 characters in 33..126, the separator '1' last, at least 6 checksum characters, no
// mixed case (an all upper-case string is read as its lower-case form).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/bytes.hpp"

namespace velk::bech32 {

struct Decoded {
  std::string hrp;                  // lower case
  std::vector<std::uint8_t> data;   // without the checksum
};

// data5 holds 5-bit values. hrp must be 1..83 characters in 33..126 without upper case.
std::optional<std::string> encode5(std::string_view hrp, const std::vector<std::uint8_t>& data5);
std::optional<Decoded> decode5(std::string_view text);

// 8-bit data in and out (converted with zero padding on encode; on decode padding must be
// under 5 bits and zero).
std::optional<std::string> encode(std::string_view hrp, ByteView data);
std::optional<Decoded> decode(std::string_view text);

// Regroups bits; nullopt for an input value that does not fit or, without padding, leftover
// bits that are 5 or more or not zero.
std::optional<std::vector<std::uint8_t>> convert_bits(ByteView in, int from_bits, int to_bits, bool pad);

}  // namespace velk::bech32
