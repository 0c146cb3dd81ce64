/*
 * Keeps the bond hosts in one constant table and builds the public BondHost values from it on each
 * call, so a changed validator setting shows in the next lookup. The self-stake test stands apart:
 * it reads the host id out of an intent and compares it with two fixed ids, without the settings.
 */
#include "app/intake/bond_hosts.hpp"

#include <utility>

#include "base/common/text.hpp"

namespace velk::intake {
namespace {

struct HostRow {
  std::string_view chain_id;
  std::string_view staking_denom;
  // A pointer to the settings member, not its value, which lets the table be constexpr.
  std::string settings::Settings::BondValidators::*validator;
  BondDelegation delegation;
};

constexpr HostRow kHosts[] = {
    {"celestia", "utia", &settings::Settings::BondValidators::celestia, BondDelegation::Staking},
    {"osmosis-1", "uosmo", &settings::Settings::BondValidators::osmosis, BondDelegation::Staking},
    {"akashnet-2", "uakt", &settings::Settings::BondValidators::akash, BondDelegation::Staking},
    {"cosmoshub-4", "uatom", &settings::Settings::BondValidators::cosmoshub, BondDelegation::Staking},
    {"axelar-dojo-1", "uaxl", &settings::Settings::BondValidators::axelar, BondDelegation::Staking},
    {"lava-mainnet-1", "ulava", &settings::Settings::BondValidators::lava, BondDelegation::LavaDualStaking},
};

}  // namespace

std::optional<BondHost> bond_host_defaults(const settings::Settings& settings, std::string_view host_chain_id) {
  // The loop keeps the temporary vector alive until it ends, so the matching host can be moved out
  // of it.
  for (BondHost& host : bond_hosts(settings)) {
    if (host.chain_id == host_chain_id) return std::move(host);
  }
  return std::nullopt;
}

std::vector<BondHost> bond_hosts(const settings::Settings& settings) {
  std::vector<BondHost> hosts;
  for (const HostRow& row : kHosts) {
    hosts.push_back({row.chain_id, row.staking_denom, settings.bond_validators.*row.validator, row.delegation});
  }
  return hosts;
}

bool is_self_stake_host_id(std::string_view host_chain_id) {
  // These ids repeat two rows of kHosts, so a renamed chain must be changed in both places.
  return host_chain_id == "axelar-dojo-1" || host_chain_id == "akashnet-2";
}

bool is_self_stake_host(const Json& intent) {
  const Json* message = json_member(intent, "message");
  const Json* packet = message ? json_member(*message, "packet") : nullptr;
  const Json* host = packet ? json_member(*packet, "HostID") : nullptr;
  // A missing level leaves host null, and the type test must come before get_ref, which requires a
  // string.
  if (host == nullptr || !host->is_string()) return false;
  return is_self_stake_host_id(trim_unicode_white_space(host->get_ref<const std::string&>()));
}

}  // namespace velk::intake
