#pragma once
// The wallet's own table of the coins it names in whole units and of the EVM chains it names in
// words. An approval window converts an amount only with a row of this table; a denomination or
// chain that is not here is shown in base units, as it stands.

#include <cstdint>
#include <string_view>

namespace velk::settings {

// A Cosmos denomination and its coin: "uvelk" is VELK with 6 decimals.
struct AssetUnit {
  std::string_view denom;
  std::string_view symbol;
  unsigned decimals = 0;
};

inline constexpr AssetUnit kAssetUnits[] = {
    {"uvelk", "VELK", 6}, {"uatom", "ATOM", 6}, {"uosmo", "OSMO", 6}, {"utia", "TIA", 6},
    {"uakt", "AKT", 6},   {"uaxl", "AXL", 6},   {"ulava", "LAVA", 6},
};

// An EVM chain by its id, with its native coin (paid in wei, 18 decimals).
struct EvmChainName {
  std::uint64_t chain_id = 0;
  std::string_view name;
  std::string_view coin;
  unsigned decimals = 0;
};

inline constexpr EvmChainName kEvmChainNames[] = {
    {1, "Ethereum mainnet", "ETH", 18},
    {137, "Polygon", "POL", 18},
};

// The row of an exact denomination (case-sensitive), or nullptr.
const AssetUnit* find_asset_unit(std::string_view denom);
// The row of a chain id, or nullptr.
const EvmChainName* find_evm_chain_name(std::uint64_t chain_id);

}  // namespace velk::settings
