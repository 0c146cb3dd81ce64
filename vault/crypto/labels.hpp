#pragma once
// Fixed domain-separation texts of the wallet's key derivations and signatures.
//
// These values are part of the stored formats: device key files, sealed vaults, journals and the
// published requester key all depend on them. Once files exist they must NEVER change. Their
// lengths are fixed as well and pinned by a test.

#include <string_view>

namespace velk::crypto::labels {

// HKDF info of the machine identity key (from the machine-id bytes). 18 bytes.
inline constexpr std::string_view kMachine = "velk.machine-id.v1";
// HKDF info of the device pepper (from the device key, salted with the machine identity key). 20 bytes.
inline constexpr std::string_view kPepper = "velk.wallet.pepper.1";
// Optional entropy of every protect / unprotect call on the device key. 42 bytes.
inline constexpr std::string_view kProtectionEntropy = "velk.wallet.device-key.protection-entropy1";
// Prefix hashed with the vault secret into the Ed25519 requester key seed. 36 bytes.
inline constexpr std::string_view kRequester = "velk.wallet.requester-ed25519-key.v1";
// HKDF info of the recovery-root key that authenticates the journals. 46 bytes.
inline constexpr std::string_view kRecoveryRoot = "velk.wallet.recovery-root.journals-auth-key.v1";
// Domain tag at the head of every evidence digest. 46 bytes.
inline constexpr std::string_view kEvidenceDomainTag = "velk.wallet.evidence-signature.keccak-domain.1";

// Labels of the signed evidence texts of EVM vault swaps. 43, 49, 42 and 44 bytes.
inline constexpr std::string_view kSwapDeliverySignature = "wallet.evm_vault_swap.delivery.signature.v1";
inline constexpr std::string_view kSwapSourceOutcomeSignature = "wallet.evm_vault_swap.source_outcome.signature.v1";
inline constexpr std::string_view kSwapClosureSignature = "wallet.evm_vault_swap.closure.signature.v1";
inline constexpr std::string_view kSwapReopeningSignature = "wallet.evm_vault_swap.reopening.signature.v1";

static_assert(kMachine.size() == 18);
static_assert(kPepper.size() == 20);
static_assert(kProtectionEntropy.size() == 42);
static_assert(kRequester.size() == 36);
static_assert(kRecoveryRoot.size() == 46);
static_assert(kEvidenceDomainTag.size() == 46);
static_assert(kSwapDeliverySignature.size() == 43);
static_assert(kSwapSourceOutcomeSignature.size() == 49);
static_assert(kSwapClosureSignature.size() == 42);
static_assert(kSwapReopeningSignature.size() == 44);

}  // namespace velk::crypto::labels
