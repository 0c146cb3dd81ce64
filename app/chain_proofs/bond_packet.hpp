#pragma once
// The one interchain-account packet a bond may send: a TYPE_EXECUTE_TX packet that executes one
// transaction holding one delegation of the principal from the user's host account to the host's
// fixed validator (on Lava through the fixed provider), with the capital-attribution memo. The
// packet the controller sent is compared byte for byte with the packet built here.

#include <optional>
#include <string>
#include <string_view>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/chain_proofs/receipts.hpp"
#include "app/intake/bond_hosts.hpp"
#include "app/settings/settings.hpp"

namespace velk::chain_proofs {

// The memo every bond packet carries: the principal stays the user's.
inline constexpr std::string_view kBondCapitalMemo =
    R"({"capital_mark":"bonded_user_principal","capital_owner":"wallet","economic_role":"user_principal","sorvat_compensation":false})";

// The host's row of the bond host table: staking denomination and validator operator.
std::optional<intake::BondHost> bond_host_validator(const settings::Settings& settings, std::string_view host_id);

// The transaction bytes the packet must carry: one delegation of `amount` (a canonical positive
// decimal, written unchanged) from `host_account` to the row's validator. "unsupported bond host",
// "bond validator changed", the decimal reader's texts for "principal".
Result<Bytes> expected_bond_packet_data(const settings::Settings& settings, std::string_view host_id,
                                        std::string_view host_account, std::string_view validator,
                                        std::string_view amount);

// The packet text against the bond locator's "host_account", "validator" and "amount".
Status<> verify_bond_packet(const settings::Settings& settings, ByteView packet, std::string_view host_id, const Json& locator);

// "bond proof <name> missing".
Result<std::string> bond_attribute(const ReceiptAttributes& attributes, std::string_view name);

}  // namespace velk::chain_proofs
