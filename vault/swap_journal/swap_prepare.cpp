/*
 * Plans, signs and journals the payment of a reviewed swap. Both public entry points run inside
 * with_evm_vault_swap_store and share plan_swap, so the check and the real prepare apply the same
 * rules; only prepare goes on to sign_and_store. plan_swap replaces the transaction's call data
 * with data that commits to the binding, and that changed transaction is what gets compared with
 * the journal, signed and recorded.
 */
#include "vault/swap_journal/swap_prepare.hpp"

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
#include "vault/swap_journal/swap_authorization.hpp"
#include "vault/swap_journal/swap_binding.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_evidence.hpp"
#include "vault/swap_journal/swap_file.hpp"
#include "vault/swap_journal/swap_queries.hpp"
#include "vault/swap_journal/swap_seams.hpp"
#include "vault/swap_journal/swap_store.hpp"
#include "vault/swap_journal/swap_texts.hpp"
#include "vault/store/recovery_store.hpp"

namespace velk::swap_journal {
namespace {

using SwapKind = EvmVaultSwapError::Kind;

Err<EvmVaultSwapError> prepare_fail(SwapKind kind) { return Err{EvmVaultSwapError(kind)}; }

// Changes only the bytes a to z, whatever the locale: "eth.usdc" becomes "ETH.USDC", while digits,
// punctuation and multi-byte characters stay as they are.
std::string ascii_upper_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The values are given by position, so they must follow the field order of EvmVaultSwapBinding;
// two swapped texts would still compile. Chain and nonce come from the transaction, the rest from
// the review. The owner and pool are lowered and the asset raised because bindings are compared as
// text, where a mere difference in case would look like another owner or payment.
EvmVaultSwapBinding binding_of(const EvmTx& tx, std::string tx_to, const requests::EvmVaultSwapReview& review) {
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

// The stem is a payment hash without its "0x": 32 bytes, so 64 digits. A stem with upper-case
// digits does not count.
bool is_lower_hex_stem(std::string_view stem) {
  return stem.size() == 64 && std::all_of(stem.begin(), stem.end(), swap::detail::is_lower_hex_digit);
}

constexpr std::string_view kNextNonceAdvice =
    " Each payment needs a nonce of its own: refresh the account and prepare the swap again.";

// `advice` follows the sentence that names the nonce and what holds it.
Err<EvmVaultSwapError> nonce_held(const EvmVaultSwapBinding& binding, const std::string& by,
                                  std::string_view advice = kNextNonceAdvice) {
  // With nonce "7" on chain "1" the text starts "Nonce 7 on chain 1 is already used by". The
  // advice must bring its own leading space, as it follows directly after the full stop.
  return Err{EvmVaultSwapError::nonce_taken("Nonce " + binding.nonce + " on chain " + binding.chain_id +
                                            " is already used by " + by + "." + std::string(advice))};
}

// A swap that holds the nonce: one whose payment was not made yet keeps the account's count where
// it is, so refreshing cannot help until that payment is sent.
Err<EvmVaultSwapError> nonce_held_by_swap(const EvmVaultSwapBinding& binding, const EvmVaultSwapRecord& holder) {
  const std::string by = "vault swap " + holder.pay_tx + " (" + std::string(evm_vault_swap_status_words(holder.status)) + ")";
  if (holder.status != swap::kStatusPrepared) return nonce_held(binding, by);
  return nonce_held(binding, by,
                    " Send its payment first, with \"Send payment\" on its row under Vault swaps; once that payment is "
                    "in a block, refresh the account and prepare this swap again.");
}

// What holds the chain and nonce among the owner's swaps: another payment's swap, whatever its
// status, or this very payment (the same binding and the same transaction fields), which prepare
// answers as it stands. Every state file is read, terminal ones included: a nonce stays taken
// after its swap.
struct NonceHolder {
  std::optional<EvmVaultSwapRecord> other;
  bool same_payment = false;
};

// Goes through the directory listing and reads each candidate swap by its payment hash. It stops
// at the first swap that conflicts, while a match with this very payment is only noted.
Result<NonceHolder, EvmVaultSwapError> swap_holding_nonce(const EvmVaultSwapReadScope& scope, const fs::path& dir,
                                                         const EvmVaultSwapBinding& binding,
                                                         const EvmVaultSwapStoredTx& tx) {
  NonceHolder holder;
  // The names are taken first: reading a swap may rename its files while the scan goes on.
  auto entries = evm_vault_swap_entry_names(dir);
  if (!entries) {
    return Err{EvmVaultSwapError::io(
        SwapIoFailure{entries.error(), posix::os_message(posix::FileFault::io(entries.error(), "cannot list the swap directory"))})};
  }
  for (const std::string& name : *entries) {
    const EvmVaultSwapNameParts parts = evm_vault_swap_name_parts(name);
    if (!parts.extension) continue;
    const std::string_view ext = *parts.extension;
    const std::string_view stem = parts.stem;
    // The kinds are told apart because a failed read weighs differently for each: an unreadable
    // "bin" may be the swap that holds the nonce. Names with any other extension, temporaries
    // included, are passed over.
    const bool bin = ext == kSwapExtBin;
    const bool done = ext == kSwapExtDone;
    const bool terminal = ext == kSwapExtSettled || ext == kSwapExtReverted || ext == kSwapExtClosed;
    if (!bin && !done && !terminal) continue;
    if (!is_valid_utf8(stem) || !is_lower_hex_stem(stem)) {
      // A "bin" file without a usable hash in its name cannot be looked up, so it cannot be ruled
      // out as the holder and prepare stops.
      if (bin) return prepare_fail(SwapKind::Corrupt);
      continue;
    }
    auto other = read_evm_vault_swap_in(scope, "0x" + std::string(stem));
    if (!other) {
      // Nonces count per account, so another owner's swap is no obstacle, and NotFound means the
      // listed file has gone since. Any failure on a "done" file is skipped, but on a terminal
      // file only Corrupt is: an I/O error there still stops prepare, as it does for "bin".
      const SwapKind kind = other.error().kind();
      if (kind == SwapKind::WrongOwner || kind == SwapKind::NotFound || done || (terminal && kind == SwapKind::Corrupt))
        continue;
      return Err{other.error()};
    }
    // The same nonce on another chain or for another owner is no conflict. Chain and nonce are
    // compared as decimal texts.
    if (other->binding.chain_id != binding.chain_id || other->binding.nonce != binding.nonce ||
        other->binding.owner != binding.owner)
      continue;
    // Both parts must match. The same swap at the same nonce with a maximum fee of 31 instead of
    // 30 has an equal binding but a different transaction, so it falls through and is reported as
    // a holder.
    if (evm_vault_swap_binding_eq(other->binding, binding) && other->tx == tx) {
      // The scan goes on after a match, because a later file may still show another payment at
      // this nonce.
      holder.same_payment = true;
      continue;
    }
    // The one exception to a nonce staying taken: a swap closed as never mined is passed over when
    // its closure frees the nonce.
    if (other->status == swap::kStatusClosedNeverMined && closure_frees_nonce(*other->closure)) continue;
    holder.other = std::move(*other);
    return holder;
  }
  return holder;
}

// The payment a reviewed swap would sign, after every journal rule of prepare: the owner's
// saved transactions on the chain, the binding, the owner, and the swaps that hold the nonce.
// Reads only; the caller holds the store lock.
struct PlannedSwap {
  // Already carries the committed call data and is ready to sign; it is not the transaction the
  // caller passed in.
  EvmTx tx;
  EvmVaultSwapBinding binding;
  // The journal holds this very payment already: prepare answers its record and writes nothing.
  bool journaled = false;
};

// Takes the transaction by value because it rewrites it. The saved transactions are checked before
// the binding, so a busy chain is reported ahead of a faulty review.
Result<PlannedSwap, EvmVaultSwapError> plan_swap(const JournalContext& context, EvmTx tx,
                                                 const requests::EvmVaultSwapReview& review) {
  auto owner = evm_vault_swap_owner(context.vault);
  if (!owner) return Err{owner.error()};
  const std::string chain_id = std::to_string(tx.chain_id);
  const std::string nonce = std::to_string(tx.nonce);
  auto blocked = evm_transaction_blocks_swap(context.vault_path, *owner, chain_id, nonce, context.memo);
  if (!blocked) return Err{EvmVaultSwapError(blocked.error())};
  // A saved transaction without a final result blocks the whole chain, whatever its nonce: one
  // pending at nonce 5 also stops a swap at nonce 6.
  if (*blocked && (*blocked)->unresolved) {
    return Err{EvmVaultSwapError::nonce_taken("Saved transaction " + (*blocked)->hash + " (nonce " + (*blocked)->nonce +
                                              ") on chain " + chain_id +
                                              " has no final result yet; settle it under Recovery before a new "
                                              "payment on this chain.")};
  }
  if (!tx.to) return prepare_fail(SwapKind::InvalidBinding);
  EvmVaultSwapBinding binding = binding_of(tx, evm_address_text(*tx.to), review);
  // What remains here is a saved transaction with a final result at this same nonce. It is
  // reported only now because the message is built from the binding.
  if (*blocked) return nonce_held(binding, "saved transaction " + (*blocked)->hash);
  if (auto valid = validate_evm_vault_swap_binding(binding); !valid) return Err{valid.error()};
  // The payment may not move native currency of its own besides the call.
  if (tx.value != 0) return prepare_fail(SwapKind::InvalidBinding);
  // The review must be the open account's own: a review made for another account is refused.
  if (*owner != binding.owner) return prepare_fail(SwapKind::InvalidBinding);

  // The page's last call-data word is neither compared nor signed: the binding's digest is.
  const auto call_data = vault_call_data(tx.data, binding);
  if (!call_data) return prepare_fail(SwapKind::InvalidBinding);
  // Replaced before the stored form is made, so the journal comparison and the signature both
  // cover the committed data.
  tx.data = *call_data;
  tx.value = 0;
  auto stored = evm_tx_to_stored_tx(tx);
  if (!stored) return Err{stored.error()};

  auto dir = evm_vault_swap_dir(context.vault_path);
  if (!dir) return Err{dir.error()};
  auto present = existing_evm_vault_swap_dir(dir->parent_path());
  if (!present) return Err{EvmVaultSwapError(present.error())};
  // Without a swap directory no swap can hold the nonce. The directory is not created here, since
  // a mere check runs this code too; sign_and_store creates it.
  if (!*present) return PlannedSwap{std::move(tx), std::move(binding)};
  const EvmVaultSwapReadScope scope{dir->parent_path(), std::string(*owner)};
  auto holder = swap_holding_nonce(scope, **present, binding, *stored);
  if (!holder) return Err{holder.error()};
  // Looked at before same_payment: when the scan found both, the conflict wins.
  if (const auto& other = holder->other) return nonce_held_by_swap(binding, *other);
  return PlannedSwap{std::move(tx), std::move(binding), holder->same_payment};
}

// Steps after the owner's nonce and the binding were found good: sign, build, and write unless the
// payment is journaled already.
Result<EvmVaultSwapRecord, EvmVaultSwapError> sign_and_store(const JournalContext& context, const WallClock& clock,
                                                             PlannedSwap planned) {
  EvmTx& tx = planned.tx;
  EvmVaultSwapBinding& binding = planned.binding;
  // Signing comes before any look at the journal because state files are named by the payment's
  // hash, which is known only once it is signed. This is so even for a payment that is journaled
  // already.
  auto signed_tx = sign_eip1559_tx(context.vault, tx);
  if (!signed_tx) return Err{EvmVaultSwapError(signed_tx.error())};
  // Raw bytes without the "0x" prefix or with invalid hex are refused. For "0x02f8" the decoded
  // bytes are 02 and f8.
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
  // The digest covers the decoded bytes, not their hexadecimal text.
  record.raw_tx_sha256 = "0x" + crypto::sha256_hex(*raw);
  record.tx = std::move(*stored);
  record.authorization = EvmVaultSwapAuthorization{std::string(swap::kAuthorizationSchema),
                                                   std::string(swap::kAuthorizationProofKind), record.pay_tx,
                                                   binding_evidence_ref(binding), binding};
  // Moved only now: the authorization above takes its own copy and its evidence reference from the
  // binding, and moving earlier would leave both with emptied texts.
  record.binding = std::move(binding);

  auto dir = evm_vault_swap_dir(context.vault_path);
  if (!dir) return Err{dir.error()};
  if (auto made = ensure_evm_vault_swap_dir(*dir); !made) return Err{made.error()};
  // This clears temporaries such as the one serialize_evm_vault_swap_record leaves behind when it
  // cannot restrict it.
  if (auto swept = sweep_evm_vault_swap_temp_files(*dir); !swept) return Err{swept.error()};
  swap_seams::reached("prepare_swept");

  // Every state-file name of the payment: a swap that exists under any of them is answered, never
  // written beside.
  auto candidates = evm_vault_swap_state_paths(*dir, record.pay_tx);
  if (!candidates) return Err{candidates.error()};
  const std::vector<fs::path> found = existing_evm_vault_swap_paths(*candidates);
  const EvmVaultSwapReadScope scope{dir->parent_path(), evm_vault_swap_owner(context.vault)};
  // Two state files for one payment leave its state undecided, so neither is chosen.
  if (found.size() > 1) return prepare_fail(SwapKind::Corrupt);
  if (found.size() == 1) {
    auto existing = read_evm_vault_swap_in(scope, record.pay_tx);
    if (!existing) return existing;
    // Recognising the payment by its raw bytes relies on signing the same transaction again giving
    // the same signature. The creation time is not compared: the stored record keeps its own and
    // the new one is dropped.
    if (existing->raw_tx == record.raw_tx && evm_vault_swap_binding_eq(existing->binding, record.binding)) {
      return existing;
    }
    return prepare_fail(SwapKind::NonceTaken);
  }

  // Relies on evm_vault_swap_state_paths naming the "bin" path first.
  const fs::path& bin = candidates->front();
  if (auto written = serialize_evm_vault_swap_record(record, bin); !written) return Err{written.error()};
  swap_seams::reached("prepare_written");
  // Read back from the disk, so the caller gets what the journal really holds and not the record
  // in memory. If reading or checking fails, the file stays in place and the next prepare of this
  // payment finds it among the candidates.
  auto back = read_evm_vault_swap_file(bin);
  if (!back) return back;
  auto checked = verify_evm_vault_swap_record(std::move(*back));
  if (checked) swap_seams::reached("prepare_checked");
  return checked;
}

}  // namespace

std::string evm_address_text(const EvmAddress& address) { return "0x" + to_hex(address); }

// Numbers become decimal texts, so 30 gwei is "30000000000", and empty call data becomes "0x". A
// transaction without a destination would create a contract, which a swap payment never does.
Result<EvmVaultSwapStoredTx, EvmVaultSwapError> evm_tx_to_stored_tx(const EvmTx& tx) {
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

Result<bool, EvmVaultSwapError> check_evm_vault_swap_prepare(const JournalContext& context, const EvmTx& tx,
                                                             const requests::EvmVaultSwapReview& review) {
  return with_evm_vault_swap_store<bool>(context, [&]() -> Result<bool, EvmVaultSwapError> {
    // plan_swap works on a copy, so the caller's transaction keeps its original call data; only
    // the flag leaves this function.
    auto planned = plan_swap(context, tx, review);
    if (!planned) return Err{planned.error()};
    return planned->journaled;
  });
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> prepare_evm_vault_swap(const JournalContext& context,
                                                                    const WallClock& clock, const EvmTx& tx,
                                                                    const requests::EvmVaultSwapReview& review) {
  return with_evm_vault_swap_store<EvmVaultSwapRecord>(context, [&]() -> Result<EvmVaultSwapRecord, EvmVaultSwapError> {
    // Planned afresh under this lock even after an earlier check, because the nonce may have been
    // taken once that check gave up its lock. Planning, signing and writing share one hold of the
    // lock, so another prepare cannot come between them.
    auto planned = plan_swap(context, tx, review);
    if (!planned) return Err{planned.error()};
    return sign_and_store(context, clock, std::move(*planned));
  });
}

}  // namespace velk::swap_journal
