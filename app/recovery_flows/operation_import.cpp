/*
 * Adopts an operation whose deposit is already on chain. Session facts are read under the locks
 * and copied out, the packet is checked, and the funding chain is asked for the deposit by hash or
 * by search; both ways end in the same verifier. The verified receipt then feeds the approval
 * window, and the journal is written once that approval is held. The epoch read at the start
 * travels into the approval, which ties the addresses used for the proof to the session that
 * approves.
 */
#include "app/recovery_flows/operation_import.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "base/common/text.hpp"
#include "app/chain_proofs/join_records.hpp"
#include "app/core/session_review.hpp"
#include "app/chain_proofs/receipt_fetch.hpp"
#include "app/net/url.hpp"
#include "app/operations/operation_packet.hpp"
#include "app/recovery/loaders.hpp"
#include "app/recovery_flows/legacy_funding.hpp"
#include "app/review/native_review.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/operation_journal.hpp"
#include "vault/journal/transaction_journal.hpp"
#include "vault/keys/keys.hpp"

namespace velk::recovery_flows {
namespace {

using chain_proofs::member_or_null;

// The wallet's Sorvat address, the depositor's address on the funding chain and the epoch the
// approval will carry, read under both locks.
struct SessionFacts {
  std::string sorvat_address;
  std::string depositor;
  std::uint64_t epoch = 0;
};

// Copies the addresses out of the vault, so that the slow network steps need neither the lock nor
// the vault. A failed derivation of either address ends the import before any request is sent.
Result<SessionFacts> read_session_facts(app::WalletState& state, std::string_view prefix) {
  auto held = state.lock_lifecycle();
  state.lock_if_expired(held);
  return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<SessionFacts> {
    auto vault = app::require_unlocked_vault(session);
    if (!vault) return err(std::move(vault).error());
    SessionFacts facts;
    facts.epoch = state.session_epoch();
    auto sorvat = active_cosmos_address(vault->get(), "sorvat");
    if (!sorvat) return err(vault_error_message(sorvat.error()));
    facts.sorvat_address = std::move(*sorvat);
    auto depositor = active_cosmos_address(vault->get(), prefix);
    if (!depositor) return err(vault_error_message(depositor.error()));
    facts.depositor = std::move(*depositor);
    return facts;
  });
}

// Accepts bare digits only: a hash written with a leading "0x" has 66 characters and is refused by
// the length test.
bool is_full_hash(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

Result<std::string> request_url(std::string_view base, std::string_view path,
                                std::initializer_list<std::pair<std::string_view, std::string>> query) {
  auto url = chain_proofs::endpoint_url(base, path);
  if (!url) return err(std::move(url).error());
  for (const auto& [name, value] : query) net::append_query_pair(*url, name, value);
  return net::serialize_url(*url);
}

// The funding chain's "/status": its network is the source's chain id and it is not catching up.
Status<> check_funding_reader(const app::Services& services, const LegacyFundingSource& source) {
  auto url = request_url(source.rpc_url, "/status", {});
  if (!url) return err(std::move(url).error());
  auto status = chain_proofs::fetch_receipt_json(services, *url);
  if (!status) return err(std::move(status).error());
  // Missing members come back as null, so a reply of another shape fails the type tests below
  // instead of throwing. A missing "catching_up" therefore counts as an unavailable reader, the
  // same as true.
  const Json& result = member_or_null(*status, "result");
  const Json& network = member_or_null(member_or_null(result, "node_info"), "network");
  const Json& catching_up = member_or_null(member_or_null(result, "sync_info"), "catching_up");
  const bool right_chain = network.is_string() && network.get_ref<const std::string&>() == source.chain_id;
  if (!right_chain || !catching_up.is_boolean() || catching_up.get<bool>()) return err(kFundingReaderText);
  return ok_status;
}

// Holds references only, so it must not outlive the locals of import_operation that it is built
// from.
struct Lookup {
  const app::Services& services;
  const velk::settings::Settings& settings;
  const LegacyFundingSource& source;
  const requests::Context& context;
  const std::string& depositor;
  const Json& root_memo;

  Result<Json> by_hash(std::string_view hash) const {
    // Comet's URI form takes a hexadecimal hash with "0x" in front; the fetcher and the verifier
    // get the digits without it.
    auto url = request_url(source.rpc_url, "/tx", {{"hash", "0x" + std::string(hash)}});
    if (!url) return err(std::move(url).error());
    auto reply = chain_proofs::fetch_comet_tx_json(services, *url, hash);
    if (!reply) return err(std::move(reply).error());
    return verify_legacy_funding_tx(settings, *reply, hash, context, depositor, root_memo);
  }

  // The one exact deposit among the depositor's newest transactions.
  Result<Json> by_search() const {
    // Comet reads string parameters in a URI as quoted JSON strings, hence the outer double quotes
    // here and around "desc"; the single quotes inside belong to its event query language.
    // Descending order with page 1 gives the newest transactions, so a deposit older than the
    // newest 100 is not found this way and needs its hash.
    auto url = request_url(source.rpc_url, "/tx_search",
                           {{"query", "\"message.sender='" + depositor + "'\""},
                            {"per_page", std::to_string(kFundingSearchPage)},
                            {"page", "1"},
                            {"order_by", "\"desc\""}});
    if (!url) return err(std::move(url).error());
    auto reply = chain_proofs::fetch_receipt_json(services, *url);
    if (!reply) return err(std::move(reply).error());
    return unique_funding_receipt(settings, *reply, context, depositor, root_memo);
  }
};

// Steps after the approval, under both locks: the saved transactions, the hash rule, the record
// and its funding receipt, the summary.
Result<recovery::OperationSummary> record_import(const app::Services& services, app::WalletState& state,
                                                 const requests::Context& context, const Json& receipt) {
  // The caller must already hold the approval's locks, since nothing here takes the lifecycle
  // lock.
  return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<recovery::OperationSummary> {
    auto vault = app::require_unlocked_vault(session);
    if (!vault) return err(std::move(vault).error());
    const journal::JournalContext journal = recovery::journal_context(services, state, vault->get());
    auto saved = journal::list_transaction_records(journal);
    if (!saved) return err(journal::journal_error_message(saved.error()));
    // Tested before the record is created, so a hash that belongs to something else leaves no new
    // operation behind.
    if (funding_hash_belongs_elsewhere(*saved, receipt, context)) return err(kHashElsewhereText);
    auto record = journal::create_operation_record(journal, context.kind, context.intent);
    if (!record) return err(journal::journal_error_message(record.error()));
    // The receipt is attached to the record just created, and the summary is built from the record
    // this call returns, which is the funded one.
    auto funded = journal::record_operation_funding(journal, *record, receipt);
    if (!funded) return err(journal::journal_error_message(funded.error()));
    return recovery::build_operation_summary(std::move(*funded), *saved);
  });
}

// The fallback is static because the function returns a reference; a local string would be gone
// when the caller reads it.
const std::string& string_or_empty(const Json& value) {
  static const std::string empty;
  return value.is_string() ? value.get_ref<const std::string&>() : empty;
}

}  // namespace

Result<recovery::OperationSummary> import_operation(const app::Services& services, app::WalletState& state,
                                                    const requests::Context& context, std::string_view hash_text) {
  // Refused before settings, vault or network are touched.
  if (context.kind == requests::OperationKind::LpJoin) return err(kJoinImportText);
  // Kept for the whole call: the lookup refers to these settings, and holding the pointer keeps
  // them alive should the services take up new ones meanwhile.
  std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
  auto source = legacy_funding_source(*settings, context);
  if (!source) return err(std::move(source).error());

  auto facts = read_session_facts(state, source->address_prefix);
  if (!facts) return err(std::move(facts).error());
  // The packet is checked against the Sorvat address whatever the funding chain is; the
  // depositor's address, with the source chain's prefix, serves the deposit proof.
  if (auto checked = operations::check_operation_packet(*settings, context, facts->sorvat_address); !checked)
    return err(std::move(checked).error());
  auto root_memo = operations::operation_root_memo(context);
  if (!root_memo) return err(std::move(root_memo).error());
  const std::string_view hash = trim_unicode_white_space(hash_text);

  if (auto reader = check_funding_reader(services, *source); !reader) return err(std::move(reader).error());
  const Lookup lookup{services, *settings, *source, context, facts->depositor, *root_memo};
  // Starts as the error for a text that is neither empty nor a full hash. Input of 63 digits takes
  // neither branch below and leaves with this text, without a lookup.
  Result<Json> receipt = err(std::string(kFullHashText));
  if (hash.empty()) {
    receipt = lookup.by_search();
  } else if (is_full_hash(hash)) {
    receipt = lookup.by_hash(hash);
  }
  if (!receipt) return err(std::move(receipt).error());

  // Built once and passed both to the approval request and to the later check, so what is approved
  // and what is recorded are compared over the same bytes.
  const std::string details = import_approval_details(context, *receipt);
  auto message = import_review_message(context, *receipt);
  if (!message) return err(std::move(message).error());
  // The epoch dates from before the network steps, not from now, so the approval belongs to the
  // session whose addresses were used in the proof.
  auto approval = review::request_native_approval(services.dialog_host(), std::move(*message), details, facts->epoch);
  if (!approval) return err(std::move(approval).error());

  return app::without_lock_wait(state, [&]() -> Result<recovery::OperationSummary> {
    // Must stay alive until record_import returns, as that function relies on the locks it holds.
    auto held = app::hold_fresh_approval(services.dialog_host(), state, *approval, details);
    if (!held) return err(std::move(held).error());
    return record_import(services, state, context, *receipt);
  });
}

// Goes through the whole page instead of stopping at the first match, because a second match makes
// the answer ambiguous. With three items of which one verifies, its receipt is returned; with two
// verifying, the count is 2 and the user is asked for the hash.
Result<Json> unique_funding_receipt(const settings::Settings& settings, const Json& search_reply, const requests::Context& context,
                                    std::string_view depositor, const Json& root_memo) {
  const Json& txs = member_or_null(member_or_null(search_reply, "result"), "txs");
  if (!txs.is_array()) return err(kFundingSearchUnavailableText);
  std::optional<Json> found;
  int passed = 0;
  for (const Json& item : txs) {
    const Json& hash = member_or_null(item, "hash");
    if (!hash.is_string()) continue;
    // Gives a search item the shape of a "/tx" answer, so the same verifier serves both lookups.
    const Json wrapped = {{"result", item}};
    auto receipt =
        verify_legacy_funding_tx(settings, wrapped, hash.get_ref<const std::string&>(), context, depositor, root_memo);
    // The error is dropped on purpose: the depositor's other transactions are expected to fail the
    // proof.
    if (!receipt) continue;  // not this operation's deposit
    if (++passed == 1) found = std::move(*receipt);
  }
  if (passed != 1) return err(kNoUniqueFundingText);
  return std::move(*found);
}

// Saying false covers two cases: no saved transaction has this hash, or each one that has it names
// the same root. The hash comparison is case-sensitive, which works with the upper case the
// verifier writes.
bool funding_hash_belongs_elsewhere(const std::vector<journal::TransactionRecord>& transactions, const Json& receipt,
                                    const requests::Context& context) {
  const std::string& hash = string_or_empty(member_or_null(receipt, "hash"));
  const std::string& root = string_or_empty(member_or_null(context.intent, "messageRoot"));
  for (const journal::TransactionRecord& record : transactions) {
    if (record.hash != hash) continue;
    const Json& saved_root = member_or_null(
        member_or_null(member_or_null(record.request, "operation_context"), "intent"), "messageRoot");
    // A plain transfer has no operation context, so its root reads as null and the hash counts as
    // taken. A record for root "A" passes when importing "A" and blocks when importing "B".
    if (!saved_root.is_string() || saved_root.get_ref<const std::string&>() != root) return true;
  }
  return false;
}

// The outer text is put together by hand to keep "kind" ahead of "intent"; writing the whole as
// canonical JSON would sort "intent" first and change the bytes that the approval binds.
std::string import_approval_details(const requests::Context& context, const Json& receipt) {
  std::string out = "[{\"kind\":";
  append_json_string(out, requests::operation_kind_word(context.kind));
  out += ",\"intent\":";
  append_canonical_json(out, context.intent);
  out += "},";
  append_canonical_json(out, receipt);
  out += ']';
  return out;
}

// Parts that cannot be put into words are left out or pointed to the lines below, so this never
// fails; the missing root is handled by import_review_message.
std::string import_review_head(const requests::Context& context, const Json& receipt) {
  const bool bond = context.kind == requests::OperationKind::Bond;
  const std::string what = bond ? "bond" : "liquidity deposit";
  std::string out = "Take up a " + what + " that was paid elsewhere";
  // Without words for the intent the sentence simply ends after "elsewhere".
  if (auto words = review::intake_intent_words(context.intent)) out += ": " + *words;
  out += ".\n";
  // The receipt's texts come from the verifier (the chain's id, the signer's address, the hash) and
  // from the node (the height): a text of printable ASCII without spaces is said as it stands, any
  // other value is left to the lines below, which show it as JSON.
  const auto text = [&](std::string_view key) -> std::string {
    const Json& value = member_or_null(receipt, key);
    if (!value.is_string()) return "(as below)";
    const std::string& plain = value.get_ref<const std::string&>();
    // Bytes above 0x7F fail whether char is signed or not: as negative values they miss the first
    // test, as large ones the second. A height of "12345" is shown, while "12 345", an empty text
    // or a number becomes "(as below)".
    const bool shown = !plain.empty() && std::all_of(plain.begin(), plain.end(), [](char c) { return c > ' ' && c < 0x7F; });
    return shown ? plain : "(as below)";
  };
  std::string deposit = "Its deposit";
  auto packet = operations::operation_packet_object(context.intent);
  if (packet) {
    const Json& gross = member_or_null(*packet, "GrossDepositUnits");
    const Json& denom = member_or_null(*packet, "SourceDenom");
    // The amount is named only for an unsigned integer with a text denomination; otherwise the
    // sentence reads "Its deposit, sent by ...".
    if (gross.is_number_unsigned() && denom.is_string())
      deposit += " of " + review::coin_amount_words(gross.get<std::uint64_t>(), denom.get<std::string>());
  }
  out += deposit + ", sent by " + text("sender") + " on " + text("chainId") + " in transaction " + text("hash") +
         ", was included at height " + text("height") + ".\n";
  return out + "The wallet adds the " + what + " to its saved operations; nothing is signed, sent or paid.";
}

Result<std::string> import_review_message(const requests::Context& context, const Json& receipt) {
  const Json& root = member_or_null(context.intent, "messageRoot");
  // The root is appended below as raw text, so anything but a string is refused first.
  if (!root.is_string()) return err(operations::kRootMissingText);
  std::string out = import_review_head(context, receipt) + "\n\nRecover an existing funded request\n\nRoot: ";
  out += root.get_ref<const std::string&>();
  out += "\n\nDeposit: ";
  // Written as JSON, so the hash appears in quotes and unusual characters show as escapes instead
  // of altering the window's layout.
  append_canonical_json(out, member_or_null(receipt, "hash"));
  out += "\nIncluded height: ";
  append_canonical_json(out, member_or_null(receipt, "height"));
  out += "\n\nThis retains the original request and verified deposit. It does not send another deposit. "
         "Continue admission separately from Policy.";
  return out;
}

}  // namespace velk::recovery_flows
