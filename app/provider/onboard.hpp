#pragma once
// The onboarding material of a storage provider: the active account's provider id
// ("wallet-" + the 40 hex digits of its 20 address bytes), its compressed public key and its
// signature over "dovek-provider-onboard:<provider id>:<ts>". The statement has a fixed form and
// the caller chooses only the timestamp, so no approval window is shown.

#include <cstdint>
#include <string>

#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "base/common/result.hpp"
#include "base/record/record.hpp"

namespace velk::provider {

inline constexpr const char* kOnboardViewOnlyText =
    "signing is disabled on this device \xE2\x80\x94 machine identity is uncertain (view-only).";
inline constexpr const char* kOnboardStatementPrefix = "dovek-provider-onboard:";
inline constexpr const char* kProviderIdPrefix = "wallet-";

struct ProviderOnboardMaterial {
  std::string provider_id;
  std::string pubkey;  // 33-byte compressed key, lower-case hex
  std::string sig;     // r || s, low-S, lower-case hex
  std::int64_t ts = 0;
  bool operator==(const ProviderOnboardMaterial&) const = default;
};
inline constexpr auto kProviderOnboardMaterial = record::define<ProviderOnboardMaterial>(
    "ProviderOnboardMaterial", record::required("provider_id", &ProviderOnboardMaterial::provider_id),
    record::required("pubkey", &ProviderOnboardMaterial::pubkey), record::required("sig", &ProviderOnboardMaterial::sig),
    record::required("ts", &ProviderOnboardMaterial::ts));

// Ends an expired session, refuses a view-only device (locked or not), then under the session
// lock alone derives the active account's address and signs the statement.
Result<ProviderOnboardMaterial> provider_onboard_material(const app::Services& services, app::WalletState& state,
                                                          std::int64_t ts);

}  // namespace velk::provider
