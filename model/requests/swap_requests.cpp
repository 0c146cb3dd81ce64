/*
 * Reads a swap review from JSON through its record description.
 */
#include "model/requests/swap_requests.hpp"

namespace velk::requests {

Result<EvmVaultSwapReview> read_evm_vault_swap_review(const Json& value) { return kEvmVaultSwapReview.read(value); }

}  // namespace velk::requests
