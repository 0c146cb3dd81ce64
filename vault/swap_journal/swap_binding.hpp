#pragma once
// What makes a vault swap's binding well formed: the four rails with their fixed companions, the
// binding's rules, and the safe-text test that every free text of a binding or of a delivery
// evidence must pass.

#include <array>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::swap_journal {

// One rail and what it fixes. The route of a rail is route_prefix, the target asset in lower
// case, then "-opening". A rail with a target_asset takes only that asset and target_denom; an
// empty one takes any.
struct SwapRail {
  std::string_view rail;
  std::string_view chain_id;
  std::string_view route_prefix;
  std::string_view pay_denom;
  std::string_view target_asset;
  std::string_view target_denom;
  std::string_view delivery_path;  // the bridge's delivery endpoint for the rail
  std::string_view delivery_kind;  // the "source" word of the bridge's delivery reply
};

inline constexpr std::array<SwapRail, 4> kSwapRails{{
    {"eth-cosmos", "1", "ethereum-eth-", "ueth", "", "", "/eth-vault-swap-to-cosmos", "deliver_eth_to_cosmos"},
    {"pol-cosmos", "137", "polygon-pol-", "upol", "", "", "/pol-vault-swap-to-cosmos", "deliver_pol_to_cosmos"},
    {"eth-pol", "1", "ethereum-eth-", "ueth", "POL", "upol", "/eth-vault-swap-to-pol", "deliver_eth_to_pol"},
    {"pol-eth", "137", "polygon-pol-", "upol", "ETH", "ueth", "/pol-vault-swap-to-eth", "deliver_pol_to_eth"},
}};

// The row of a rail word (exact, case-sensitive), or nullptr.
const SwapRail* find_swap_rail(std::string_view rail);

// The route a rail expects for a target asset.
std::string swap_route_id(const SwapRail& rail, std::string_view target_asset);

// Non-empty, ASCII, no white space at either end, and no CR, LF or "=".
bool is_safe_evidence_text(std::string_view text);

// Digits only, at least one, and no leading zero ("0" itself passes unless `nonzero`).
bool is_canonical_decimal(std::string_view text, bool nonzero);

// Success, or InvalidBinding; the error never says which rule refused.
Status<EvmVaultSwapError> validate_evm_vault_swap_binding(const EvmVaultSwapBinding& binding);

}  // namespace velk::swap_journal
