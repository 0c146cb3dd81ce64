#include "model/requests/eth_requests.hpp"

#include <cstdint>

#include "model/requests/field_id.hpp"

namespace velk::requests {

Result<EthTxRequest> read_eth_tx_request(const Json& object) { return kEthTxRequest.read_object(object); }
Result<EthTxRequest> visit_eth_tx_request_seq(const Json& array) { return kEthTxRequest.read_array(array); }
std::optional<std::size_t> eth_tx_request_field_id(std::string_view key) {
  return field_number(kEthTxRequest.keys(), key);
}

Result<EthEstimateRequest> read_eth_estimate_request(const Json& object) {
  return kEthEstimateRequest.read_object(object);
}
Result<EthEstimateRequest> visit_eth_estimate_seq(const Json& array) { return kEthEstimateRequest.read_array(array); }
std::optional<std::size_t> eth_estimate_request_field_id(std::string_view key) {
  return field_number(kEthEstimateRequest.keys(), key);
}

Json serialize_eth_tx_request(const EthTxRequest& request) { return kEthTxRequest.write(request); }

namespace {

// The Unicode White_Space property is a fixed list of 25 code points; no library at hand
// exposes it (utf8proc has categories, and Zs alone misses the controls and separators).
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The code point that starts at `i` and its length, for the well-formed UTF-8 of the JSON reader;
// a stray byte stands for itself with length 1 (it is never white space above 0x7F then).
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFFFFFF, 1};
  std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {0xFFFFFFFF, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, n};
}

// Length of the code point that ends just before `end`, or 0 when none does.
std::size_t last_length(std::string_view s, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  const auto [cp, n] = decode_at(s, start);
  (void)cp;
  return start + n == end ? n : 1;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [cp, n] = decode_at(text, begin);
    if (!is_white_space(cp)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t n = last_length(text, end);
    const auto [cp, len] = decode_at(text, end - n);
    if (len != n || !is_white_space(cp)) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> eth_rpc_endpoint(const std::optional<std::string>& rpc) {
  if (!rpc) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*rpc);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace velk::requests
