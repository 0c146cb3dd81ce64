#pragma once
// The wallet's own table of the coins it names in whole units and of the EVM chains it names in
// words. An approval window converts an amount only with a row of this table; a denomination or
// chain that is not here is shown in base units, as it stands. The page reads the same rows
// (scripts/gen-commands writes them into its generated constants), so that the page and the
// approval window name every amount alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk::settings {

// A Cosmos denomination and its coin: "uvelk" is VELK with 6 decimals.
struct AssetUnit {
  std::string_view denom;
  std::string_view symbol;
  unsigned decimals = 0;
};

inline constexpr AssetUnit kAssetUnits[] = {
    {"uvelk", "VELK", 6}, {"usorvat", "SORVAT", 6}, {"ubridge", "BRIDGE", 6}, {"uatom", "ATOM", 6},
    {"uosmo", "OSMO", 6}, {"utia", "TIA", 6},       {"uakt", "AKT", 6},       {"uaxl", "AXL", 6},
    {"ulava", "LAVA", 6},
    // Coins that reach Osmosis from other chains (read through the Osmosis rows below): Noble's
    // USDC, Stride's staked ATOM and TIA, Axelar's wrapped ETH.
    {"uusdc", "USDC", 6},     {"stuatom", "stATOM", 6}, {"stutia", "stTIA", 6},  {"weth-wei", "WETH.axl", 18},
};

// IBC denominations on Osmosis whose coin the wallet fixes (the venue's assets and the coin its
// migration converts), with the denomination of that coin in the table above. An IBC name holds
// on one chain only, so these rows are read for amounts on Osmosis alone. Each name is "ibc/" and
// the SHA-256 of "transfer/<channel>/<denomination>" (operations::ics20_denom), which the tests
// check row by row.
struct OsmosisIbcAsset {
  std::string_view denom;
  std::string_view carries;
  std::string_view channel;  // the Osmosis channel the coin arrives over
};

inline constexpr OsmosisIbcAsset kOsmosisIbcAssets[] = {
    {"ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2", "uatom", "channel-0"},
    {"ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378", "ulava", "channel-76971"},
    {"ibc/498A0751C798A0D9A389AA3691123DADA57DAA4FE165D5C75894505B876BA6E4", "uusdc", "channel-750"},
    {"ibc/698350B8A61D575025F3ED13E9AC9C0F45C89DEFE92F76D5838F1D3C1A7FF7C9", "stutia", "channel-326"},
    {"ibc/C140AFD542AE77BD7DCC83F13FDD8C5E5BB8C4929785E6EC2F4C636F98F17901", "stuatom", "channel-326"},
    {"ibc/D79E7D83AB399BFFF93433E54FAA480C191248FC556924A2A8351AE2638B3877", "utia", "channel-6994"},
    {"ibc/EA1D43981D5C9A1C4AAEA9C23BB1D4FA126BA9BC7020A25E0AE4AA841EA25DC5", "weth-wei", "channel-208"},
};

// An Osmosis pool's shares, "gamm/pool/<id>", read as "pool <id> shares" with 18 decimals.
inline constexpr std::string_view kPoolSharePrefix = "gamm/pool/";
inline constexpr unsigned kPoolShareDecimals = 18;

// The assets the bridge quotes, by symbol, with their decimals and their denomination there.
struct BridgeAsset {
  std::string_view symbol;
  unsigned decimals = 0;
  std::string_view denom;
};

inline constexpr BridgeAsset kBridgeAssets[] = {
    {"INJ", 18, "uinj"},     {"ETH", 18, "ueth"},   {"POL", 18, "upol"},   {"BTC", 8, "ubtc"},
    {"AKT", 6, "uakt"},      {"TIA", 6, "utia"},    {"AXL", 6, "uaxl"},    {"STETH", 18, "usteth"},
    {"ATOM", 6, "uatom"},    {"OSMO", 6, "uosmo"},  {"USDC", 6, "uusdc"},  {"PAXG", 18, "upaxg"},
    {"NTRN", 6, "untrn"},    {"DYDX", 18, "adydx"}, {"STRD", 6, "ustrd"},  {"ZEPH", 12, "uzeph"},
    {"LAVA", 6, "ulava"},    {"RETH", 18, "ureth"}, {"EETH", 18, "ueeth"},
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

// A token contract on an EVM chain whose coin the wallet names, by its address ("0x" and 40
// lower-case hexadecimal digits). A token that is not here is named by its contract and its
// amounts in base units.
struct EvmToken {
  std::uint64_t chain_id = 0;
  std::string_view contract;
  std::string_view symbol;
  unsigned decimals = 0;
};

inline constexpr EvmToken kEvmTokens[] = {
    {1, "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48", "USDC", 6},
    {1, "0xdac17f958d2ee523a2206206994597c13d831ec7", "USDT", 6},
    {137, "0x3c499c542cef5e3811e1192ce70d8cc03d5c3359", "USDC", 6},
};

// The row of an exact denomination (case-sensitive), or nullptr.
const AssetUnit* find_asset_unit(std::string_view denom);
// The row of a symbol compared after ASCII upper-casing, or nullptr.
const BridgeAsset* find_bridge_asset(std::string_view symbol);
// The row of a chain id, or nullptr.
const EvmChainName* find_evm_chain_name(std::uint64_t chain_id);
// The row of a token contract on a chain, the address compared without regard to letter case
// (with or without its "0x"), or nullptr.
const EvmToken* find_evm_token(std::uint64_t chain_id, std::string_view contract);

// What a person reads for a denomination: a coin's symbol, "pool 3492 shares", or the coin an
// Osmosis IBC denomination carries (only when `on_osmosis`), with its decimals.
struct CoinName {
  std::string name;
  unsigned decimals = 0;
};
std::optional<CoinName> coin_name(std::string_view denom, bool on_osmosis);

}  // namespace velk::settings
