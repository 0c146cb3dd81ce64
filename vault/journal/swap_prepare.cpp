/*
 * Turns a reviewed swap into a signed payment and a stored "prepared" record, as one run under the
 * swap store's lock. The transaction journal is asked about the nonce first, then the binding is
 * built and validated, and only then is the payment signed. Signing comes before the search for
 * stored files because those are named after the payment hash. A stored record of the same payment
 * ends the run early; otherwise the other swaps are scanned for the nonce, and the new record is
 * written, read back and checked.
 */
#include "vault/journal/swap_prepare.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/text.hpp"
#include "base/files/posix_file.hpp"
#include "base/hash/hash.hpp"
#include "vault/journal/swap_authorization.hpp"
#include "vault/journal/swap_binding.hpp"
#include "vault/journal/swap_constants.hpp"
#include "vault/journal/swap_evidence.hpp"
#include "vault/journal/swap_file.hpp"
#include "vault/journal/swap_seams.hpp"
#include "vault/journal/swap_store.hpp"
#include "vault/journal/swap_texts.hpp"
#include "vault/store/recovery_store.hpp"

namespace velk::journal {
namespace {

using SwapKind = EvmVaultSwapError::Kind;

Err<EvmVaultSwapError> prepare_fail(SwapKind kind) { return Err{EvmVaultSwapError(kind)}; }

// Changes only the bytes 'a' to 'z', whatever the locale: "usdc" becomes "USDC", while digits,
// signs and the bytes of multi-byte characters stay as they are.
std::string ascii_upper_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

EvmVaultSwapBinding binding_of(const EvmTx& tx, std::string tx_to, const requests::EvmVaultSwapReview& review) {
  // The fields are filled by position, so this order must follow the declaration of
  // EvmVaultSwapBinding; most of the values are texts, and two exchanged ones would still compile.
  // Owner, pool and target asset are brought to one letter case because bindings are compared and
  // digested as text.
  return EvmVaultSwapBinding{std::to_string(tx.chain_id),
                             std::to_string(tx.nonce),
                             evm_vault_swap_lowercase(review.owner),
                             review.source_amount_base_units,
                             review.rail,
                             review.route_id,
                             ascii_upper_text(review.target_asset),
                             review.target_denom,
                             review.recipient,
                             review.min_output_base,
                             evm_vault_swap_lowercase(review.pool),
                             std::move(tx_to),
                             review.account_id,
                             review.pay_denom};
}

// A swap file's stem is its payment hash without the "0x": 32 bytes, so 64 digits.
bool is_lower_hex_stem(std::string_view stem) {
  return stem.size() == 64 && std::all_of(stem.begin(), stem.end(), swap::detail::is_lower_hex_digit);
}

// Whether a swap of the owner other than the new payment's already holds the chain and nonce: a
// live one ("prepared" or "source_succeeded") conflicts; terminal swaps never do.
Result<bool, EvmVaultSwapError> nonce_held_by_another_swap(const EvmVaultSwapReadScope& scope, const fs::path& dir,
                                                           const EvmVaultSwapBinding& binding) {
  // The names are taken first: reading a swap may rename its files while the scan goes on.
  auto entries = evm_vault_swap_entry_names(dir);
  if (!entries) {
    return Err{EvmVaultSwapError::io(
        SwapIoFailure{entries.error(), posix::os_message(posix::FileFault::io(entries.error(), "cannot list the swap directory"))})};
  }
  for (const std::string& name : *entries) {
    // The extension decides how much a file matters. A "bin" file may hold a live swap, so trouble
    // with it stops the scan; "done", "settled" and "reverted" files are treated more leniently
    // below.
    const EvmVaultSwapNameParts parts = evm_vault_swap_name_parts(name);
    if (!parts.extension) continue;
    const std::string_view ext = *parts.extension;
    const std::string_view stem = parts.stem;
    const bool bin = ext == kSwapExtBin;
    const bool done = ext == kSwapExtDone;
    bool terminal = false;
    if (ext == kSwapExtSettled || ext == kSwapExtReverted) {
      // A terminal file is looked into first, and passed over unless a later read would bring its
      // swap back to "prepared". Skipping it by extension alone would miss a swap that can still
      // use the nonce.
      auto holds = terminal_file_holds_prepared_swap(dir / name);
      if (!holds) return Err{holds.error()};
      if (!*holds) continue;
      terminal = true;
    } else if (!bin && !done) {
      continue;
    }
    // A "bin" file whose name is no payment hash cannot be looked up, so its nonce cannot be ruled
    // out and the scan refuses. The same name on another kind of file is passed over.
    if (!is_valid_utf8(stem) || !is_lower_hex_stem(stem)) {
      if (bin) return prepare_fail(SwapKind::Corrupt);
      continue;
    }
    auto other = read_evm_vault_swap_in(scope, "0x" + std::string(stem));
    if (!other) {
      const SwapKind kind = other.error().kind();
      // Another owner's swap uses that owner's nonces and cannot collide with this one. A "done"
      // file that fails to read is skipped for whatever reason, a terminal one only when Corrupt;
      // other failures, such as a damaged "bin" file, end the scan with that error.
      if (kind == SwapKind::WrongOwner || done || (terminal && kind == SwapKind::Corrupt)) continue;
      return Err{other.error()};
    }
    const bool live = other->status == swap::kStatusPrepared || other->status == swap::kStatusSourceSucceeded;
    // Nonces are counted per account and chain, so all three must match: a live swap at nonce 7 on
    // chain 1 does not stop nonce 7 on chain 10.
    if (live && other->binding.chain_id == binding.chain_id && other->binding.nonce == binding.nonce &&
        other->binding.owner == binding.owner) {
      return true;
    }
  }
  return false;
}

// Steps after the owner's nonce and the binding were found good: sign, build, and write unless the
// payment is journaled already.
Result<EvmVaultSwapRecord, EvmVaultSwapError> sign_and_store(const JournalContext& context, const WallClock& clock,
                                                             EvmTx tx, EvmVaultSwapBinding binding) {
  // The page's last call-data word is neither compared nor signed: the binding's digest is.
  const auto call_data = vault_call_data(tx.data, binding);
  if (!call_data) return prepare_fail(SwapKind::InvalidBinding);
  // Must come before signing and before evm_tx_to_stored_tx, so that the signature, the payment
  // hash and the stored copy all cover the same call data.
  tx.data = *call_data;
  tx.value = 0;
  auto signed_tx = sign_eip1559_tx(context.vault, tx);
  if (!signed_tx) return Err{EvmVaultSwapError(signed_tx.error())};
  // from_hex gets the digits without the prefix; a raw text lacking "0x" ends as Corrupt, like one
  // that does not decode.
  const auto raw = signed_tx->raw.starts_with("0x") ? from_hex(std::string_view(signed_tx->raw).substr(2)) : std::nullopt;
  if (!raw) return prepare_fail(SwapKind::Corrupt);
  auto stored = evm_tx_to_stored_tx(tx);
  if (!stored) return Err{stored.error()};

  EvmVaultSwapRecord record;
  record.schema = swap::kRecordSchemaV3;
  record.status = swap::kStatusPrepared;
  record.created_at_unix_ms = clock.unix_millis();
  record.pay_tx = signed_tx->hash;
  record.raw_tx = signed_tx->raw;
  // The digest is taken over the decoded transaction bytes, not over the hex text in raw_tx.
  record.raw_tx_sha256 = "0x" + crypto::sha256_hex(*raw);
  record.tx = std::move(*stored);
  // The authorization takes copies of the payment hash and the binding, which
  // verify_evm_vault_swap_record later compares with the record's own. It has to be built before
  // the binding is moved from below.
  record.authorization = EvmVaultSwapAuthorization{std::string(swap::kAuthorizationSchema),
                                                   std::string(swap::kAuthorizationProofKind), record.pay_tx,
                                                   binding_evidence_ref(binding), binding};
  record.binding = std::move(binding);

  auto dir = evm_vault_swap_dir(context.vault_path);
  if (!dir) return Err{dir.error()};
  if (auto made = ensure_evm_vault_swap_dir(*dir); !made) return Err{made.error()};
  if (auto swept = sweep_evm_vault_swap_temp_files(*dir); !swept) return Err{swept.error()};
  swap_seams::reached("prepare_swept");

  std::vector<fs::path> candidates;
  // "bin" must stay first: candidates[0] is the path the new record is written to.
  for (std::string_view ext : {kSwapExtBin, kSwapExtSettled, kSwapExtReverted, kSwapExtDone, kSwapExtJson}) {
    auto name = evm_vault_swap_file_name(record.pay_tx, ext);
    if (!name) return Err{name.error()};
    candidates.push_back(*dir / *name);
  }
  const std::vector<fs::path> found = existing_evm_vault_swap_paths(candidates);
  const EvmVaultSwapReadScope scope{dir->parent_path(), evm_vault_swap_owner(context.vault)};
  // One payment has one file. With two or more of these names present, nothing here says which
  // holds the true state, so the call refuses.
  if (found.size() > 1) return prepare_fail(SwapKind::Corrupt);
  if (found.size() == 1) {
    auto existing = read_evm_vault_swap_in(scope, record.pay_tx);
    if (!existing) return existing;
    // The file name proves only that the payment hash is the same. If the raw text or the binding
    // differs, the stored swap keeps the nonce and the new request is refused.
    if (existing->raw_tx == record.raw_tx && evm_vault_swap_binding_eq(existing->binding, record.binding)) {
      return existing;
    }
    return prepare_fail(SwapKind::NonceTaken);
  }
  // The payment's own files are known to be absent by now, so a hit here belongs to a different
  // payment.
  auto held = nonce_held_by_another_swap(scope, *dir, record.binding);
  if (!held) return Err{held.error()};
  if (*held) return prepare_fail(SwapKind::NonceTaken);

  if (auto written = serialize_evm_vault_swap_record(record, candidates[0]); !written) return Err{written.error()};
  swap_seams::reached("prepare_written");
  // The answer comes from the file and not from the record in memory, so the caller goes on with
  // what later reads will find.
  auto back = read_evm_vault_swap_file(candidates[0]);
  if (!back) return back;
  auto checked = verify_evm_vault_swap_record(std::move(*back));
  if (checked) swap_seams::reached("prepare_checked");
  return checked;
}

}  // namespace

std::string evm_address_text(const EvmAddress& address) { return "0x" + to_hex(address); }

Result<EvmVaultSwapStoredTx, EvmVaultSwapError> evm_tx_to_stored_tx(const EvmTx& tx) {
  // An EVM transaction without a destination creates a contract, which a swap payment cannot be.
  if (!tx.to) return prepare_fail(SwapKind::InvalidBinding);
  return EvmVaultSwapStoredTx{std::to_string(tx.chain_id),
                              std::to_string(tx.nonce),
                              std::to_string(tx.max_priority_fee_per_gas),
                              std::to_string(tx.max_fee_per_gas),
                              std::to_string(tx.gas_limit),
                              evm_address_text(*tx.to),
                              std::to_string(tx.value),
                              "0x" + to_hex(tx.data)};
}

Result<bool, EvmVaultSwapError> terminal_file_holds_prepared_swap(const fs::path& path) {
  auto record = read_evm_vault_swap_file(path);
  if (!record) {
    if (record.error().kind() == SwapKind::Corrupt) return false;
    return Err{record.error()};
  }
  // A v2 record counts whatever its status, because upgrade_v2_swap_record sets it back to
  // "prepared"; a v3 record counts only when it says so itself.
  return record->schema == swap::kRecordSchemaV2 ||
         (record->schema == swap::kRecordSchemaV3 && record->status == swap::kStatusPrepared);
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> prepare_evm_vault_swap(const JournalContext& context,
                                                                    const WallClock& clock, const EvmTx& tx,
                                                                    const requests::EvmVaultSwapReview& review) {
  return with_evm_vault_swap_store<EvmVaultSwapRecord>(context, [&]() -> Result<EvmVaultSwapRecord, EvmVaultSwapError> {
    auto owner = evm_vault_swap_owner(context.vault);
    if (!owner) return Err{owner.error()};
    const std::string chain_id = std::to_string(tx.chain_id);
    const std::string nonce = std::to_string(tx.nonce);
    // This blocks on more than the nonce itself: an unresolved EVM transaction of the owner on
    // this chain refuses the swap even at another nonce.
    auto blocked = evm_transaction_blocks_swap(context.vault_path, *owner, chain_id, nonce);
    if (!blocked) return Err{EvmVaultSwapError(blocked.error())};
    if (*blocked) return prepare_fail(SwapKind::NonceTaken);

    if (!tx.to) return prepare_fail(SwapKind::InvalidBinding);
    EvmVaultSwapBinding binding = binding_of(tx, evm_address_text(*tx.to), review);
    if (auto valid = validate_evm_vault_swap_binding(binding); !valid) return Err{valid.error()};
    if (tx.value != 0) return prepare_fail(SwapKind::InvalidBinding);
    // The review must be the open account's own: a review made for another account is refused.
    auto again = evm_vault_swap_owner(context.vault);
    if (!again) return Err{again.error()};
    if (*again != binding.owner) return prepare_fail(SwapKind::InvalidBinding);
    // The transaction goes by value, since sign_and_store rewrites its call data and value.
    return sign_and_store(context, clock, tx, std::move(binding));
  });
}

}  // namespace velk::journal
