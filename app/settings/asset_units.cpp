/*
 * Answers what a denomination, symbol, token contract or chain id is called by scanning the
 * constant tables of the header from the top. Each find function returns a pointer into its table,
 * which lives as long as the program, or nullptr; coin_name builds on find_asset_unit and returns
 * its own string.
 */
#include "app/settings/asset_units.hpp"

#include <algorithm>

#include "base/common/text.hpp"

namespace velk::settings {

const AssetUnit* find_asset_unit(std::string_view denom) {
  for (const AssetUnit& row : kAssetUnits) {
    if (row.denom == denom) return &row;
  }
  return nullptr;
}

const BridgeAsset* find_bridge_asset(std::string_view symbol) {
  // The symbols are upper case: folding both sides compares the symbol upper-cased.
  for (const BridgeAsset& row : kBridgeAssets) {
    if (ascii_iequals(row.symbol, symbol)) return &row;
  }
  return nullptr;
}

const EvmChainName* find_evm_chain_name(std::uint64_t chain_id) {
  for (const EvmChainName& row : kEvmChainNames) {
    if (row.chain_id == chain_id) return &row;
  }
  return nullptr;
}

const EvmToken* find_evm_token(std::uint64_t chain_id, std::string_view contract) {
  // The row's address is compared from its third character, so every contract in the table must
  // start with "0x".
  if (contract.starts_with("0x")) contract.remove_prefix(2);
  for (const EvmToken& row : kEvmTokens) {
    if (row.chain_id == chain_id && ascii_iequals(row.contract.substr(2), contract)) return &row;
  }
  return nullptr;
}

std::optional<CoinName> coin_name(std::string_view denom, bool on_osmosis) {
  if (const AssetUnit* unit = find_asset_unit(denom)) return CoinName{std::string(unit->symbol), unit->decimals};
  if (denom.starts_with(kPoolSharePrefix)) {
    const std::string_view id = denom.substr(kPoolSharePrefix.size());
    // The empty test is needed because all_of holds for an empty range: "gamm/pool/3492" becomes
    // "pool 3492 shares", "gamm/pool/" gets no name.
    if (!id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return CoinName{"pool " + std::string(id) + " shares", kPoolShareDecimals};
  }
  if (on_osmosis) {
    for (const OsmosisIbcAsset& row : kOsmosisIbcAssets) {
      if (row.denom != denom) continue;
      // Two steps: the row's denomination carries "uatom", say, whose own row then gives ATOM and
      // 6 decimals.
      if (const AssetUnit* unit = find_asset_unit(row.carries)) return CoinName{std::string(unit->symbol), unit->decimals};
    }
  }
  return std::nullopt;
}

}  // namespace velk::settings
