#include "app/settings/asset_units.hpp"

namespace velk::settings {

const AssetUnit* find_asset_unit(std::string_view denom) {
  for (const AssetUnit& row : kAssetUnits) {
    if (row.denom == denom) return &row;
  }
  return nullptr;
}

const EvmChainName* find_evm_chain_name(std::uint64_t chain_id) {
  for (const EvmChainName& row : kEvmChainNames) {
    if (row.chain_id == chain_id) return &row;
  }
  return nullptr;
}

}  // namespace velk::settings
