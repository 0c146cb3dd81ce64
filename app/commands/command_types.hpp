#pragma once
// The page's TypeScript view of the commands, written from the signatures of the command table.
// The page checks in the output as web/src/generated/commands.ts (scripts/gen-commands writes
// it; a test fails when it differs from what the command list gives).

#include <string>

#include "base/common/result.hpp"
#include "app/core/dispatcher.hpp"
#include "app/settings/settings.hpp"

namespace velk::commands {

// Where the page's own declarations of the reply records live, seen from the generated file.
inline constexpr const char* kPageRecordsModule = "../records";

// The TypeScript module: the argument records, the `CommandName` union, the `Commands` map of
// each name to its { args; reply } and the `Args`/`Reply` lookups. Reply records that are not
// argument records are imported by name from kPageRecordsModule. Refused, naming them, when a
// command has no signature.
Result<std::string> command_types_typescript(const app::CommandTable& table);

// The vault-swap journal's fixed values as TypeScript constants, written after the command types:
// the pool every swap pays (`SWAP_POOL_ADDRESS`) and the four rails with what each fixes
// (`SWAP_RAILS`), so that the page builds a swap's review from the journal's own table.
std::string swap_constants_typescript();

// The vault swap's states as TypeScript, written from the wallet's own lists: the record statuses a
// list item shows with its record (`SWAP_LIST_STAGES`), every state `evm_vault_swap_reconcile` can
// answer (`SWAP_RECONCILE_STATES`, walked from the enum, so a state added there reaches the page's
// check of the checked-in file), and the close texts the page must tell apart
// (`SWAP_CLOSE_REFUSALS`, `SWAP_GAP_HELD`, `SWAP_ENDPOINT_COULD_NOT_ANSWER`).
std::string swap_states_typescript();

// The wallet's table of coins as TypeScript constants: the Cosmos coins by denomination
// (`ASSET_UNITS`), the Osmosis IBC denominations of the venue's coins (`OSMOSIS_IBC`), the digits
// of a pool share (`POOL_SHARE_DECIMALS`) and the assets the bridge quotes (`BRIDGE_ASSET_UNITS`),
// so that the page names every amount as the approval window does.
std::string asset_units_typescript();

// The beginnings of the native texts that say a peer could not be reached (the client's own
// description follows them), each with the kind of peer, as TypeScript (`NETWORK_FAILURES`), so
// that the page words them from the native side's own table rather than from a copy; then the
// HTTP client's own texts for a peer out of reach (`UNREACHABLE_PEER_TEXTS`), which some
// commands answer without a beginning of their own.
std::string network_failures_typescript();

// The settings the page builds operations from, as TypeScript constants written from the
// wallet's own values: the validator a bond to each host chain delegates to (`BOND_VALIDATORS`,
// by host chain id), the account a deposit is paid to on each funding chain
// (`DEPOSIT_ACCOUNTS`), the coins of the venue pool and the one coin the migration converts into
// one of them (`VENUE_ASSETS`, `VENUE_CONVERT_FROM`), and the Osmosis endpoint that the page asks
// for join quotes and balances, the one the wallet re-quotes on (`OSMOSIS_RPC`).
std::string settings_typescript(const settings::Settings& settings);

}  // namespace velk::commands
