#pragma once
// The host chains a bond may go to: each with its staking denomination, the validator the bond
// delegates to (a setting) and the message the delegation is made with. The one table of the
// wallet; every check that names a bond host looks it up here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings.hpp"
#include "base/json/json.hpp"

namespace velk::intake {

enum class BondDelegation {
  Staking,          // "/cosmos.staking.v1beta1.MsgDelegate"
  LavaDualStaking,  // "/lavanet.lava.dualstaking.MsgDelegate"
};

struct BondHost {
  std::string_view chain_id;
  std::string_view staking_denom;
  std::string validator;
  BondDelegation delegation = BondDelegation::Staking;
};

// The row of `host_chain_id` (exact, case-sensitive): "celestia", "osmosis-1", "akashnet-2",
// "cosmoshub-4", "axelar-dojo-1" or "lava-mainnet-1"; nothing for any other id.
std::optional<BondHost> bond_host_defaults(const settings::Settings& settings, std::string_view host_chain_id);
// Every row, in that order.
std::vector<BondHost> bond_hosts(const settings::Settings& settings);

// The two hosts whose bonds are native self-stake deposits through the Bridge dispatcher rather
// than Sorvat ICA admission: "axelar-dojo-1" and "akashnet-2", exact bytes.
bool is_self_stake_host_id(std::string_view host_chain_id);

// Whether a bond intent goes to a self-stake host: the string at /message/packet/HostID, trimmed of
// Unicode white space as the bond check trims it, names one. No such string: false.
bool is_self_stake_host(const Json& intent);

}  // namespace velk::intake
