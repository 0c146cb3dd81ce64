#pragma once
// A history for the journal benchmarks: settled transaction records and finished operations
// signed as the wallet signs them, and delivered vault swaps written by the cross-check generator.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "base/common/bytes.hpp"
#include "base/json/json.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/journal/journal_store.hpp"
#include "vault/journal/operation_journal.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::bench {

// The signer of the vault's journal records: its account's Ethereum address, in lower case.
inline std::string journal_signer(const UnlockedVault& vault) {
  std::string signer = account_eth_address(vault).value();
  for (char& c : signer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return signer;
}

// A record of the signed transaction `raw` with its outcome (a block past 100), signed by the vault.
inline journal::TransactionRecord settled_transaction_record(const UnlockedVault& vault, const std::string& signer,
                                                             journal::TransactionKind kind, const std::string& chain_id,
                                                             int sequence, Json request, const Bytes& raw) {
  journal::TransactionRecord r;
  r.version = 1;
  r.kind = kind;
  r.native_signer = signer;
  r.chain_id = chain_id;
  r.sequence = std::to_string(sequence);
  r.request = std::move(request);
  r.raw_hex = to_hex(raw);
  r.hash = journal::transaction_hash_of(r.kind, raw);
  r.id = journal::transaction_record_id(r.kind, r.native_signer, r.chain_id, r.sequence, r.hash);
  r.outcome = journal::TransactionOutcome{0, std::to_string(100 + sequence), std::string(64, 'b')};
  r.native_signature = sign_evidence_digest(vault, journal::kTransactionJournalSchema,
                                            as_bytes(journal::transaction_record_signing_bytes(r)))
                           .value();
  return r;
}

// The `index`th finished bond of the vault's account: its intent and the host's terminal receipt,
// signed by the vault.
inline journal::OperationRecord finished_operation_record(const UnlockedVault& vault, const std::string& signer,
                                                          int index) {
  char root[65];
  std::snprintf(root, sizeof root, "%064x", index);
  char host_tx[65];
  std::snprintf(host_tx, sizeof host_tx, "%064x", index + 1);
  journal::OperationRecord r;
  r.version = 1;
  r.native_signer = signer;
  r.kind = journal::OperationKind::Bond;
  r.root = root;
  r.id = journal::operation_record_id(signer, r.root);
  r.intent = Json{{"messageRoot", r.root}, {"amount", std::to_string(1000 + index)}, {"denom", "uvelk"}};
  r.terminal_receipt = Json{{"schema", journal::kBondReceiptSchema},
                            {"operationRoot", r.root},
                            {"hostVerdict", "success"},
                            {"hostTxHash", host_tx}};
  r.native_signature = sign_evidence_digest(vault, journal::kOperationJournalSchema,
                                            as_bytes(journal::operation_record_signing_bytes(r)))
                           .value();
  return r;
}

// Writes `count` delivered swaps of the bench vault's account into `dir`.
inline void write_delivered_swaps(const std::filesystem::path& dir, int count) {
  const std::string command = "node " + std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/swap/generate.mjs --delivered " +
                              std::to_string(count) + " " + dir.string();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "could not write the swaps: run `npm ci` in tests/crosscheck/swap\n");
    std::abort();
  }
}

}  // namespace velk::bench
