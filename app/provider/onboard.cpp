/*
 * Derives the active account's address from the unlocked vault, forms the provider id from it and
 * signs a statement of that id and the caller's timestamp. Address and signature come from the
 * same open vault within one with_session call, so id, key and signature belong to one account. A
 * step that fails returns its error text, without partial material.
 */
#include "app/provider/onboard.hpp"

#include <optional>
#include <utility>

#include "base/common/bytes.hpp"
#include "vault/cosmos/transaction.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/keys/keys.hpp"
#include "vault/lifecycle/unlock.hpp"

namespace velk::provider {

Result<ProviderOnboardMaterial> provider_onboard_material(const app::Services& services, app::WalletState& state,
                                                          std::int64_t ts) {
  state.expire_idle_session();
  if (lifecycle::machine_identity_uncertain(state.vault_path(), services.data_protection()))
    return err(kOnboardViewOnlyText);
  // Held from the lookup to the signature, so a lock or an account switch cannot come between.
  return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<ProviderOnboardMaterial> {
    auto vault = app::require_unlocked_vault(session);
    if (!vault) return err(std::move(vault).error());
    const UnlockedVault& open = vault->get();
    auto address = cosmos_address_at(open.secret.view(), open.active_index);
    if (!address) return err(vault_error_message(address.error()));
    ProviderOnboardMaterial material;
    material.provider_id = kProviderIdPrefix + to_hex(*address);
    // For ts 1700000000 the signed text ends in ":1700000000"; `ts` is returned unchanged so that
    // the receiver can rebuild the statement.
    const std::string statement = kOnboardStatementPrefix + material.provider_id + ":" + std::to_string(ts);
    auto signed_statement = cosmos::sign_message_secp256k1(open, as_bytes(statement));
    if (!signed_statement) return err(vault_error_message(signed_statement.error()));
    material.pubkey = to_hex(signed_statement->public_key);
    material.sig = to_hex(signed_statement->signature);
    material.ts = ts;
    return material;
  });
}

}  // namespace velk::provider
