/*
 * Decides whether a swap's binding is well formed, by text rules and by the fixed table of rails.
 * The validator first checks each number and free text on its own, then looks up the rail and
 * requires the chain, route, denominations and addresses to fit that row. The small text tests
 * hold no state and also serve the checks of authorizations and evidence.
 */
#include "vault/swap_journal/swap_binding.hpp"

#include <algorithm>

#include "vault/swap_journal/swap_constants.hpp"

namespace velk::swap_journal {
namespace {

bool is_evidence_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

bool has_ascii_upper(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool has_ascii_lower(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// 42 characters, "0x" first, no upper-case letter.
bool is_lower_case_address_shape(std::string_view text) {
  return text.size() == 42 && text.starts_with("0x") && !has_ascii_upper(text);
}

// Needs at least two characters, or substr throws; the validator calls it only after the
// 42-character shape test, which leaves the digits themselves unchecked.
bool decodes_as_address(std::string_view text) {
  const auto bytes = from_hex(text.substr(2));
  return bytes && bytes->size() == 20;
}

}  // namespace

// The pointer leads into a constant table, so it stays valid for the whole run and is not to be
// freed.
const SwapRail* find_swap_rail(std::string_view rail) {
  for (const SwapRail& row : kSwapRails) {
    if (row.rail == rail) return &row;
  }
  return nullptr;
}

// For the rail "eth-cosmos" and the asset "ATOM" this gives "ethereum-eth-atom-opening".
std::string swap_route_id(const SwapRail& rail, std::string_view target_asset) {
  std::string route(rail.route_prefix);
  for (const char c : target_asset) route.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  route += "-opening";
  return route;
}

bool is_safe_evidence_text(std::string_view text) {
  // The empty test must come first, since front() and back() need a character. Inner spaces and
  // tabs pass.
  if (text.empty() || is_evidence_white_space(text.front()) || is_evidence_white_space(text.back())) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || c == '\r' || c == '\n' || c == '=';
  });
}

bool is_canonical_decimal(std::string_view text, bool nonzero) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // A first digit other than zero settles it; otherwise only "0" itself can pass, so "007" is
  // refused.
  if (text.front() != '0') return true;
  return !nonzero && text.size() == 1;
}

Status<EvmVaultSwapError> validate_evm_vault_swap_binding(const EvmVaultSwapBinding& b) {
  const auto valid = [&b] {
    if (!is_canonical_decimal(b.chain_id, true)) return false;
    if (!is_canonical_decimal(b.nonce, false)) return false;
    if (!is_canonical_decimal(b.source_amount_base_units, true)) return false;
    if (!is_canonical_decimal(b.min_output_base, true)) return false;
    const SwapRail* rail = find_swap_rail(b.rail);
    if (rail == nullptr) return false;
    if (!is_safe_evidence_text(b.route_id)) return false;
    // The route holds the asset in lower case, so "ATOM" and "atom" would share one route;
    // refusing lower case here keeps one spelling for each.
    if (!is_safe_evidence_text(b.target_asset) || has_ascii_lower(b.target_asset)) return false;
    for (const std::string* text : {&b.target_denom, &b.recipient, &b.account_id, &b.pay_denom}) {
      if (!is_safe_evidence_text(*text)) return false;
    }
    if (b.pool != swap::kPoolAddress) return false;
    if (!is_lower_case_address_shape(b.owner) || !is_lower_case_address_shape(b.tx_to)) return false;
    if (b.chain_id != rail->chain_id || b.route_id != swap_route_id(*rail, b.target_asset)) return false;
    if (b.pay_denom != rail->pay_denom) return false;
    // An empty target_asset in the row skips this test; the rail "eth-pol" takes only "POL" with
    // "upol".
    if (!rail->target_asset.empty() && (b.target_asset != rail->target_asset || b.target_denom != rail->target_denom)) {
      return false;
    }
    return decodes_as_address(b.owner) && decodes_as_address(b.tx_to);
  };
  if (!valid()) return Err{EvmVaultSwapError(EvmVaultSwapError::Kind::InvalidBinding)};
  return ok_status;
}

}  // namespace velk::swap_journal
