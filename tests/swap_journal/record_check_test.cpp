// The record check over whole signed records: each row breaks exactly one rule and rebuilds
// everything that follows from it, so the builder's output without the break passes and a
// refusal can only come from the row's rule.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/swap_journal/swap_builder.hpp"
#include "vault/crypto/labels.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/swap_journal/swap_authorization.hpp"

namespace velk::swap_journal {
namespace {

using swap_test::build_swap;
using swap_test::SwapHooks;
using swap_test::SwapInputs;

// Picks which verifier run calls for a row. Record is the whole check; the other three call the
// check of one part directly. A row needs one of those when the whole check would refuse its
// record for another reason as well: a binding moved to chain "5" after the build also differs
// from the authorization's binding, so a refusal by the whole check would prove nothing about the
// delivery rule.
enum class CheckedBy { Record, Outcome, Delivery, BridgeReply };

// One row of a table: the break, and what the chosen check must say of it. The defaults describe
// the usual row, so a row with just a name and hooks expects the whole record check to refuse.
struct MutationRow {
  const char* name;
  // Left empty, nothing is broken and the builder's own record is checked. The first row of
  // StatusTable does this, and it gives the refusals their meaning: the same record without a
  // break has to pass.
  SwapHooks hooks;
  // True marks a row that sits on the allowed side of a limit, such as 12 confirmations beside the
  // refused 11. Left out, it means refusal, so a passing row has to say so.
  bool passes = false;
  CheckedBy check = CheckedBy::Record;
};

// Runs the tables against records owned by account 0 (first), with account 1 (second) as the
// stranger. The two helpers sign a part with a vault and label of the test's choice, which gives a
// real signature over the right text whose one fault is the key or the label.
class SwapRecordCheck : public journal::fixture::SealedVault {
 protected:
  // Signs the text of the outcome as it is passed in, so a test has to finish its other changes to
  // the outcome before calling this. The result goes into native_signature by hand; outcome_ref
  // and native_signer stay as they were.
  std::string outcome_signature_by(const UnlockedVault& vault, std::string_view label,
                                   const EvmVaultSwapSourceOutcome& o) const {
    return sign_evidence_digest(vault, label, as_bytes(source_outcome_text(o))).value();
  }
  // Does for a delivery what outcome_signature_by does for an outcome, over delivery_text. The
  // label is a parameter so that a delivery can be signed under the outcome's label.
  std::string delivery_signature_by(const UnlockedVault& vault, std::string_view label,
                                    const EvmVaultSwapDeliveryEvidence& e) const {
    return sign_evidence_digest(vault, label, as_bytes(delivery_text(e))).value();
  }

  // Builds a fresh record for each row, so no break carries over to the next one, and passes it to
  // the row's check. A refusal must be of kind Corrupt as well as expected: a check that refused
  // with another kind would fail the row even though accepted matches.
  void run(const std::vector<MutationRow>& rows) {
    for (const MutationRow& row : rows) {
      SCOPED_TRACE(row.name);
      // The owner is account 0 in every row; a row that needs account 1 brings it in through a
      // hook, as payment signer, as named signer or as the key of a signature.
      const EvmVaultSwapRecord record = build_swap(*first, row.hooks);
      // Kept outside the switch because each check returns its own result type; the comparison
      // after the switch needs just this one bool.
      bool accepted = false;
      switch (row.check) {
        case CheckedBy::Record: {
          const auto checked = verify_evm_vault_swap_record(record);
          accepted = checked.ok();
          if (checked) {
            // The check hands back the record it accepted, and it has to be equal to the one
            // given: nothing is normalised or filled in on the way.
            EXPECT_EQ(*checked, record);
          } else {
            EXPECT_EQ(checked.error().kind(), EvmVaultSwapError::Kind::Corrupt);
          }
          break;
        }
        case CheckedBy::Outcome: {
          // The outcome is dereferenced without a test, so a row checked by Outcome must leave the
          // record with one. The whole record goes in too, because an outcome is judged against
          // the payment and chain it belongs to.
          const auto checked = verify_source_outcome(*record.source_outcome, record);
          accepted = checked.ok();
          if (!checked) {
            EXPECT_EQ(checked.error().kind(), EvmVaultSwapError::Kind::Corrupt);
          }
          break;
        }
        case CheckedBy::Delivery: {
          // As with the outcome, a row checked by Delivery must keep its delivery in the record,
          // or this dereferences nothing.
          const auto checked = verify_delivery_evidence(*record.delivery, record);
          accepted = checked.ok();
          if (!checked) {
            EXPECT_EQ(checked.error().kind(), EvmVaultSwapError::Kind::Corrupt);
          }
          break;
        }
        case CheckedBy::BridgeReply: {
          // Compares the bridge's reply kept in the delivery with the delivery's own fields and
          // the record. Called directly, it is reached even when the evidence is incomplete, which
          // verify_delivery_evidence refuses by itself.
          const auto checked = verify_bridge_response_json(*record.delivery, record);
          accepted = checked.ok();
          if (!checked) {
            EXPECT_EQ(checked.error().kind(), EvmVaultSwapError::Kind::Corrupt);
          }
          break;
        }
      }
      // Compared in both directions, so a rule that has become too strict fails a passing row just
      // as a missing rule fails a refused one. EXPECT lets the remaining rows run after a failure.
      EXPECT_EQ(accepted, row.passes);
    }
  }
};

// Each of these helpers fills one hook and leaves the others empty. The choice of hook decides
// what is rebuilt: a change to the inputs reaches everything derived from them, so the record
// stays consistent and the changed value alone is judged.
SwapHooks on_inputs(std::function<void(SwapInputs&)> f) { return SwapHooks{.inputs = std::move(f)}; }
// Changes the finished record, after its references, digests and signatures were made. Use it when
// the break is the mismatch itself, such as a digest of another text; other values derived from
// the changed field keep their old content.
SwapHooks on_record(std::function<void(EvmVaultSwapRecord&)> f) { return SwapHooks{.record = std::move(f)}; }
// Changes the stored transaction's text fields but not the signed raw transaction, so the two can
// be made to disagree, as with a stored fee of 40000000001.
SwapHooks on_stored(std::function<void(EvmVaultSwapStoredTx&)> f) { return SwapHooks{.stored = std::move(f)}; }
// Changes the outcome before its reference and signature are made. They then fit the changed
// outcome, which is why a row such as 12 confirmations under the head method can pass.
SwapHooks on_outcome(std::function<void(EvmVaultSwapSourceOutcome&)> f) { return SwapHooks{.outcome = std::move(f)}; }
// Changes the delivery before it is signed, so its reference and signature cover the changed
// fields and a refusal is not merely a signature that no longer fits.
SwapHooks on_delivery(std::function<void(EvmVaultSwapDeliveryEvidence&)> f) {
  return SwapHooks{.delivery = std::move(f)};
}
// Changes the reply as JSON before its text is stored and digested. The digest in the delivery
// therefore matches the changed reply, and the check gets as far as the members.
SwapHooks on_reply(std::function<void(Json&)> f) { return SwapHooks{.reply = std::move(f)}; }
// Narrows on_reply to the nested object, so the digest follows a change there too. The reply must
// still hold source_authorization when this runs.
SwapHooks on_source_authorization(std::function<void(Json&)> f) {
  return on_reply([f = std::move(f)](Json& reply) { f(reply["source_authorization"]); });
}
// Sets the status and the parts that go with it as one change to the inputs, so even a forbidden
// combination is signed throughout. The word has no effect without an outcome, which is why those
// rows pass "". The lambda copies the pointers, not the text, so pass string literals or other
// text that outlives the build.
SwapHooks state(const char* status, bool outcome, const char* word, bool delivery) {
  return on_inputs([=](SwapInputs& in) {
    in.status = status;
    in.with_outcome = outcome;
    in.outcome_word = word;
    in.with_delivery = delivery;
  });
}
// The binding's field in the binding and in the authorization alike, nothing else rebuilt.
SwapHooks both_bindings(std::string EvmVaultSwapBinding::*field, std::string value) {
  // Both copies change together because the check compares them: with one changed, that comparison
  // would refuse first. The authorization's evidence_ref still belongs to the old binding.
  return on_record([=](EvmVaultSwapRecord& r) {
    r.binding.*field = value;
    r.authorization.binding.*field = value;
  });
}

// The status fixes which parts a record has: prepared has neither, source_succeeded an outcome of
// "success", source_reverted_manual an outcome of "reverted", and delivered "success" with a
// delivery. The refused rows add a part, take one away or swap the word. A status is compared
// letter for letter, so "Prepared" is refused as an unknown word would be.
TEST_F(SwapRecordCheck, StatusTable) {
  run({
      {"the builder's record", {}, true},
      {"prepared alone", state("prepared", false, "", false), true},
      {"source_succeeded with success", state("source_succeeded", true, "success", false), true},
      {"source_reverted_manual with reverted", state("source_reverted_manual", true, "reverted", false), true},
      {"delivered with success and delivery", state("delivered", true, "success", true), true},
      {"prepared with an outcome", state("prepared", true, "success", false)},
      {"prepared with a delivery", state("prepared", false, "", true)},
      {"source_succeeded without outcome", state("source_succeeded", false, "", false)},
      {"source_succeeded with reverted", state("source_succeeded", true, "reverted", false)},
      {"source_succeeded with a delivery", state("source_succeeded", true, "success", true)},
      {"source_reverted_manual with success", state("source_reverted_manual", true, "success", false)},
      {"source_reverted_manual with a delivery", state("source_reverted_manual", true, "reverted", true)},
      {"delivered with reverted", state("delivered", true, "reverted", true)},
      {"delivered without delivery", state("delivered", true, "success", false)},
      {"delivered without outcome", state("delivered", false, "", true)},
      {"unknown status", state("completed", false, "", false)},
      {"status in another case", state("Prepared", false, "", false)},
      {"schema v2", on_record([](EvmVaultSwapRecord& r) { r.schema = swap::kRecordSchemaV2; })},
      {"created at 0", on_record([](EvmVaultSwapRecord& r) { r.created_at_unix_ms = 0; })},
  });
}

// Follows the payment from its hash through the raw and stored transaction to the call data and
// the digest. Rows for the form of a value change the text in place; rows for a rule on the value
// itself, such as a gas limit of 0, go through the inputs so that the signed transaction carries
// the same value.
TEST_F(SwapRecordCheck, PaymentAndAuthorization) {
  // Has the right length and digits, so what remains to refuse is that it is all zero. It serves
  // for raw_tx_sha256 too, which has the same form.
  const std::string zero_pay_tx = "0x" + std::string(64, '0');
  // Starts at index 2 to leave "0x" in small letters: a capital X is a break of its own, with its
  // own row. The cast matters because std::toupper is undefined for a negative char.
  const auto upper = [](std::string s) {
    for (std::size_t i = 2; i < s.size(); ++i) s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    return s;
  };
  // The pay_tx rows change the authorization's copy as well, so the two still agree. The offsets
  // in the call data come from a 4-byte selector followed by 32-byte words: d[4] is the first byte
  // of the first word and d[35] its last (4 + 31), d[67] is the last byte of the second, and the
  // third starts at 68. Flipping the lowest bit of d[35] or d[67] changes one word by one.
  run({
      // pay_tx
      {"pay_tx all zero", on_record([&](EvmVaultSwapRecord& r) { r.pay_tx = r.authorization.pay_tx = zero_pay_tx; })},
      {"pay_tx upper case", on_record([&](EvmVaultSwapRecord& r) { r.pay_tx = r.authorization.pay_tx = upper(r.pay_tx); })},
      // raw_tx
      {"raw_tx upper case", on_record([&](EvmVaultSwapRecord& r) { r.raw_tx = upper(r.raw_tx); })},
      {"raw_tx 0x alone", on_record([](EvmVaultSwapRecord& r) { r.raw_tx = "0x"; })},
      {"raw_tx odd", on_record([](EvmVaultSwapRecord& r) { r.raw_tx.pop_back(); })},
      {"raw_tx without 0x", on_record([](EvmVaultSwapRecord& r) { r.raw_tx = r.raw_tx.substr(2); })},
      {"raw_tx with 0X", on_record([](EvmVaultSwapRecord& r) { r.raw_tx[1] = 'X'; })},
      // raw_tx_sha256
      {"raw_tx_sha256 all zero", on_record([&](EvmVaultSwapRecord& r) { r.raw_tx_sha256 = zero_pay_tx; })},
      {"raw_tx_sha256 upper case", on_record([&](EvmVaultSwapRecord& r) { r.raw_tx_sha256 = upper(r.raw_tx_sha256); })},
      // binding against the authorization's
      {"target_denom in another case in the authorization",
       on_record([](EvmVaultSwapRecord& r) { r.authorization.binding.target_denom = "uATOM"; })},
      {"one more space in recipient", both_bindings(&EvmVaultSwapBinding::recipient, "cosmos1qypq xpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu")},
      // authorization
      {"authorization schema", on_record([](EvmVaultSwapRecord& r) { r.authorization.schema += "x"; })},
      {"authorization proof kind", on_record([](EvmVaultSwapRecord& r) { r.authorization.proof_kind = "eip1559"; })},
      {"authorization names another payment",
       on_record([](EvmVaultSwapRecord& r) { r.authorization.pay_tx = r.raw_tx_sha256; })},
      {"evidence_ref of another binding",
       on_record([](EvmVaultSwapRecord& r) {
         // The reference made here is well formed and true for a binding with nonce "6". Only
         // working it out again from the record's own binding shows that it belongs elsewhere.
         EvmVaultSwapBinding other = r.binding;
         other.nonce = "6";
         r.authorization.evidence_ref = binding_evidence_ref(other);
       })},
      // the stored transaction
      {"stored chain id differs", on_stored([](EvmVaultSwapStoredTx& t) { t.chain_id = "137"; })},
      {"stored nonce differs", on_stored([](EvmVaultSwapStoredTx& t) { t.nonce = "6"; })},
      {"stored to in upper case", on_stored([&](EvmVaultSwapStoredTx& t) { t.to = upper(t.to); })},
      {"value 1", SwapHooks{.tx = [](EvmTx& tx) { tx.value = 1; }}},
      {"max fee 0", on_inputs([](SwapInputs& in) { in.max_fee_per_gas = 0; })},
      {"gas limit 0", on_inputs([](SwapInputs& in) { in.gas_limit = 0; })},
      {"priority fee 0", on_inputs([](SwapInputs& in) { in.max_priority_fee_per_gas = 0; }), true},
      {"gas limit with a leading zero", on_stored([](EvmVaultSwapStoredTx& t) { t.gas_limit = "0180000"; })},
      {"nonce 07 in binding and payment",
       SwapHooks{.inputs = [](SwapInputs& in) { in.binding.nonce = "07"; },
                 .stored = [](EvmVaultSwapStoredTx& t) { t.nonce = "07"; }}},
      // the binding's own rules, everything derived from it
      {"route of another asset", on_inputs([](SwapInputs& in) { in.binding.route_id = "ethereum-eth-osmo-opening"; })},
      {"nonce 0", on_inputs([](SwapInputs& in) { in.binding.nonce = "0"; }), true},
      {"rail pol-cosmos on chain 137",
       on_inputs([](SwapInputs& in) {
         // Chain, rail, route and pay denom describe one route and change as a set, since this row
         // has to pass. The target stays the builder's ATOM, which the route's name must match;
         // the row with the osmo route above shows the refusal.
         in.binding.chain_id = "137";
         in.binding.rail = "pol-cosmos";
         in.binding.route_id = "polygon-pol-atom-opening";
         in.binding.pay_denom = "upol";
       }),
       true},
      // conversion of the stored transaction
      {"gas limit above 64 bits", on_stored([](EvmVaultSwapStoredTx& t) { t.gas_limit = "18446744073709551616"; })},
      // the call data
      {"last word chosen by the page",
       SwapHooks{.call_data = [](Bytes& d) { std::fill(d.begin() + 68, d.end(), std::uint8_t{0x11}); }}},
      {"amount word differs", SwapHooks{.call_data = [](Bytes& d) { d[67] ^= 1; }}},
      {"pool word differs", SwapHooks{.call_data = [](Bytes& d) { d[35] ^= 1; }}},
      {"padding not zero", SwapHooks{.call_data = [](Bytes& d) { d[4] = 1; }}},
      {"another selector", SwapHooks{.call_data = [](Bytes& d) { d[0] = 0xa9; }}},
      {"one byte more", SwapHooks{.call_data = [](Bytes& d) { d.push_back(0); }}},
      // the signed payment
      {"payment signed by account 1", on_inputs([this](SwapInputs& in) { in.payment_signer = second.get(); })},
      {"stored fee is not the signed one", on_stored([](EvmVaultSwapStoredTx& t) { t.max_fee_per_gas = "40000000001"; })},
      // the raw transaction's digest
      {"raw_tx_sha256 over the text",
       on_record([](EvmVaultSwapRecord& r) { r.raw_tx_sha256 = "0x" + crypto::sha256_hex(as_bytes(r.raw_tx)); })},
  });
}

// Covers the block numbers and their count first, then the outcome's fixed words, and last its
// signer, reference and signature. The signature rows work on the finished record, because a
// signature set any earlier would be made anew.
TEST_F(SwapRecordCheck, SourceOutcome) {
  // Takes the count separately so that a row can state a wrong one. The right count includes both
  // ends, head - block + 1: blocks 100 to 111 give 12. Rows that test the form of a number state
  // the count that fits, so "007" with head "10" states 4.
  const auto blocks = [](const char* method, const char* block, const char* head, std::uint64_t confirmations) {
    return on_outcome([=](EvmVaultSwapSourceOutcome& o) {
      o.finality_method = method;
      // Block and head are decimal text, so a row can hold a leading zero or a number wider than
      // any integer type here. The limit for a block is 128 bits: 2^128 - 1 passes and 2^128 is
      // refused.
      o.finalized_block_number = block;
      o.finalized_head_number = head;
      // Held in 64 bits, unlike the block numbers. From block 1 to head 2^64 the count is 2^64,
      // which wraps to 0; that row states 0, so a check that let the sum wrap would accept it.
      // With head 2^64 - 1 the count just fits.
      o.finality_confirmations = confirmations;
    });
  };
  constexpr const char* kTag = "canonical_finalized_block_tag_v1";
  // Under this method the count itself is the proof of finality, and 12 is the least that passes.
  // The tag method above accepts a single confirmation, so the same count can be enough under one
  // and too low under the other.
  constexpr const char* kHead = "canonical_head_confirmations_v1";
  // The two methods share the rules for the numbers, so those rows use the tag method, whose low
  // minimum cannot be what refuses them. The row with 13 stated for 12 uses the head method: both
  // counts reach its minimum, and only the wrong sum is left.
  run({
      {"block 0", blocks(kTag, "0", "5", 6)},
      {"block 007", blocks(kTag, "007", "10", 4)},
      {"block of 129 bits", blocks(kTag, "340282366920938463463374607431768211456", "340282366920938463463374607431768211456", 1)},
      {"block of 128 bits", blocks(kTag, "340282366920938463463374607431768211455", "340282366920938463463374607431768211455", 1), true},
      {"head 0", blocks(kTag, "5", "0", 1)},
      {"head with a leading zero", blocks(kTag, "5", "05", 1)},
      {"head below block", blocks(kTag, "100", "99", 0)},
      {"count of 2^64", blocks(kTag, "1", "18446744073709551616", 0)},
      {"count of 2^64 - 1", blocks(kTag, "1", "18446744073709551615", 18446744073709551615ULL), true},
      {"11 confirmations under the head method", blocks(kHead, "100", "110", 11)},
      {"12 confirmations under the head method", blocks(kHead, "100", "111", 12), true},
      {"1 confirmation under the tag method", blocks(kTag, "100", "100", 1), true},
      {"another method", blocks("canonical_safe_block_tag_v1", "100", "200", 101)},
      {"outcome schema", on_outcome([](EvmVaultSwapSourceOutcome& o) { o.schema = "wallet.evm_vault_swap.source_outcome.v1"; })},
      {"outcome verification", on_outcome([](EvmVaultSwapSourceOutcome& o) { o.verification += "x"; })},
      {"outcome chain id", on_outcome([](EvmVaultSwapSourceOutcome& o) { o.chain_id = "137"; })},
      {"outcome pay_tx", on_outcome([](EvmVaultSwapSourceOutcome& o) { o.pay_tx = o.finalized_block_hash; })},
      {"outcome word", on_outcome([](EvmVaultSwapSourceOutcome& o) { o.outcome = "failed"; }), false, CheckedBy::Outcome},
      {"block hash all zero", on_outcome([](EvmVaultSwapSourceOutcome& o) { o.finalized_block_hash = "0x" + std::string(64, '0'); })},
      {"block hash without 0x", on_outcome([](EvmVaultSwapSourceOutcome& o) { o.finalized_block_hash.erase(0, 2); })},
      {"13 confirmations stated for 12", blocks(kHead, "100", "111", 13)},
      {"observed at 0", on_outcome([](EvmVaultSwapSourceOutcome& o) { o.observed_at_unix_ms = 0; })},
      {"signer not the owner",
       on_record([this](EvmVaultSwapRecord& r) { r.source_outcome->native_signer = signer_of(*second); })},
      {"outcome_ref of another text",
       on_record([](EvmVaultSwapRecord& r) { r.source_outcome->outcome_ref = r.pay_tx; })},
      {"signed by account 1",
       on_record([this](EvmVaultSwapRecord& r) {
         // Signed over the finished outcome with the right label, while native_signer still names
         // account 0. The key is the one thing that does not fit.
         r.source_outcome->native_signature =
             outcome_signature_by(*second, crypto::labels::kSwapSourceOutcomeSignature, *r.source_outcome);
       })},
      {"signed under the delivery label",
       on_record([this](EvmVaultSwapRecord& r) {
         // The owner's own key over the right text, but under the label kept for deliveries. The
         // label is part of what is signed, so a signature made for one kind of evidence cannot
         // stand in for the other.
         r.source_outcome->native_signature =
             outcome_signature_by(*first, crypto::labels::kSwapDeliverySignature, *r.source_outcome);
       })},
  });
}

// Goes through the delivery's fields in turn: origin and endpoint, the copies of the binding's
// fields, the assigned vault, the output, and then digest, signer and signature. Fields changed
// through the delivery hook are signed with the change, so a valid signature does not excuse a
// wrong field.
TEST_F(SwapRecordCheck, DeliveryEvidence) {
  // The minimum goes in through the binding, so its copies follow, and the output through the
  // delivery. The two are compared as numbers: "200" sorts after "1000" as text yet is refused as
  // too low. "0100" is worth enough for 100 but is refused for its leading zero.
  const auto min_and_output = [](const char* min, const char* output) {
    return SwapHooks{.inputs = [=](SwapInputs& in) { in.binding.min_output_base = min; },
                     .delivery = [=](EvmVaultSwapDeliveryEvidence& e) { e.output_base = output; }};
  };
  // The block is hex text in its shortest form: "0x1" passes, while "0x0", the leading zero of
  // "0x01" and the capital in "0x1F" are refused.
  const auto query_block = [](const char* q) {
    return on_delivery([=](EvmVaultSwapDeliveryEvidence& e) { e.assigned_vault_query_block = q; });
  };
  using E = EvmVaultSwapDeliveryEvidence;
  // Takes a pointer to a plain string member. The assigned vault's account ref, intake and query
  // block are optional values, so their rows need a lambda of their own.
  const auto field = [](std::string E::*member, std::string value) {
    return on_delivery([=](E& e) { e.*member = value; });
  };
  run({
      {"a chain without intake",
       on_record([](EvmVaultSwapRecord& r) { r.binding.chain_id = "5"; }), false, CheckedBy::Delivery},
      {"delivery on chain 137",
       on_inputs([](SwapInputs& in) {
         // Moves the whole route to chain 137, with a target other than the builder's. The intake
         // is judged by the binding's chain: this row passes on 137, while the intake of 137 on
         // chain 1 is refused further down.
         in.binding.chain_id = "137";
         in.binding.rail = "pol-eth";
         in.binding.route_id = "polygon-pol-eth-opening";
         in.binding.target_asset = "ETH";
         in.binding.target_denom = "ueth";
         in.binding.pay_denom = "upol";
       }),
       true},
      {"delivery schema", field(&E::schema, "wallet.evm_vault_swap.delivery.v1")},
      {"delivery verification", field(&E::verification, "native_https_exact_bridge_receipt_signed_v1")},
      {"bridge origin with a slash", field(&E::bridge_origin, std::string(swap::kBridgeOrigin) + "/")},
      {"endpoint of another rail", field(&E::endpoint_path, "/pol-vault-swap-to-cosmos")},
      {"delivery pay_tx", on_delivery([](E& e) { e.pay_tx = e.authorization_evidence_ref; })},
      {"authorization ref", on_delivery([](E& e) { e.authorization_evidence_ref = e.pay_tx; })},
      {"target asset", field(&E::target_asset, "OSMO")},
      {"target denom", field(&E::target_denom, "uosmo")},
      {"recipient", field(&E::recipient, "cosmos1other")},
      {"amount", field(&E::source_amount_base_units, "1000000000000001")},
      {"min output", field(&E::min_output_base, "990001")},
      {"assigned vault upper case", field(&E::assigned_vault, "0x7E5F4552091A69125D5DFCB7B8C2659029395BDF")},
      {"assigned vault not the destination", field(&E::assigned_vault, "0x" + std::string(40, 'b'))},
      {"no account ref", on_delivery([](E& e) { e.assigned_vault_account_ref.reset(); })},
      {"no intake", on_delivery([](E& e) { e.assigned_vault_intake.reset(); })},
      {"no query block", on_delivery([](E& e) { e.assigned_vault_query_block.reset(); })},
      {"account ref all zero", on_delivery([](E& e) { e.assigned_vault_account_ref = "0x" + std::string(64, '0'); })},
      {"intake of chain 137 on chain 1",
       on_delivery([](E& e) { e.assigned_vault_intake = std::string(swap::kChain137IntakeAddress); })},
      {"query block 0x0", query_block("0x0")},
      {"query block 0x01", query_block("0x01")},
      {"query block 0x1", query_block("0x1"), true},
      {"query block upper case", query_block("0x1F")},
      {"delivery denom with =", field(&E::delivery_denom, "u=atom")},
      {"delivery denom with a space inside", field(&E::delivery_denom, "u atom"), true},
      {"output 99 for 100", min_and_output("100", "99")},
      {"output 100 for 100", min_and_output("100", "100"), true},
      {"output 1000 for 100", min_and_output("100", "1000"), true},
      {"output 0100 for 100", min_and_output("100", "0100")},
      {"output 200 for 1000", min_and_output("1000", "200")},
      {"delivery_ref with 0x", on_delivery([](E& e) { e.delivery_ref = "0x" + e.delivery_ref; })},
      {"delivery_ref all zero", field(&E::delivery_ref, std::string(64, '0'))},
      {"proof kind with a trailing space", field(&E::proof_kind, "bridge_user_swap_delivery ")},
      {"bridge digest of another text",
       on_record([](EvmVaultSwapRecord& r) { r.delivery->bridge_response_sha256 = r.pay_tx; })},
      {"fetched at 0", on_delivery([](E& e) { e.fetched_at_unix_ms = 0; })},
      {"signer not the owner", on_record([this](EvmVaultSwapRecord& r) { r.delivery->native_signer = signer_of(*second); })},
      {"delivery ref of another text", on_record([](EvmVaultSwapRecord& r) { r.delivery->delivery_evidence_ref = r.pay_tx; })},
      {"signed by account 1",
       on_record([this](EvmVaultSwapRecord& r) {
         // Reads the delivery after everything else in it is final, so the text signed is the text
         // checked. Just the key is account 1's; the named signer is still the owner.
         r.delivery->native_signature =
             delivery_signature_by(*second, crypto::labels::kSwapDeliverySignature, *r.delivery);
       })},
      {"signed under the outcome label",
       on_record([this](EvmVaultSwapRecord& r) {
         r.delivery->native_signature =
             delivery_signature_by(*first, crypto::labels::kSwapSourceOutcomeSignature, *r.delivery);
       })},
  });
}

// The reply must repeat the record's facts with the same JSON types, not just the same look: an
// amount given as a number or a "true" in quotes is refused. Most rows change one member through
// the reply hook, which keeps the digest right.
TEST_F(SwapRecordCheck, BridgeReply) {
  // Sets a member at the reply's top level. The value is Json rather than text so that a row can
  // change the type too, as with paid_wei as a number.
  const auto top = [](const char* key, Json value) {
    return on_reply([=](Json& reply) { reply[key] = value; });
  };
  // Sets a member inside source_authorization, which repeats some top-level names such as pay_tx;
  // each level has its own row, since one could be right while the other is wrong.
  const auto inner = [](const char* key, Json value) {
    return on_source_authorization([=](Json& sa) { sa[key] = value; });
  };
  const auto without = [](const char* key) { return on_reply([=](Json& reply) { reply.erase(key); }); };
  // Works on the written text rather than on the JSON value, so it can make a reply that does not
  // parse at all. The digest is taken afterwards over the exact bytes: added white space still
  // passes, while a second value after the first does not.
  const auto reply_text = [](std::function<void(std::string&)> f) { return SwapHooks{.reply_text = std::move(f)}; };
  run({
      {"trailing white space", reply_text([](std::string& t) { t += " \n\t"; }), true},
      {"a second value", reply_text([](std::string& t) { t += " {}"; })},
      {"not JSON", reply_text([](std::string& t) { t.pop_back(); })},
      {"an array", reply_text([](std::string& t) { t = "[" + t + "]"; })},
      {"no source_authorization", without("source_authorization")},
      {"source_authorization a string", top("source_authorization", "{}")},
      {"evidence without its assigned-vault fields",
       on_record([](EvmVaultSwapRecord& r) { r.delivery->assigned_vault_query_block.reset(); }), false,
       CheckedBy::BridgeReply},
      {"status Delivered", top("status", "Delivered")},
      {"no status", without("status")},
      {"receipt schema", top("receipt_schema", "wallet_swap_delivery.v2")},
      {"pay_tx", top("pay_tx", "0x" + std::string(64, '1'))},
      {"paid_wei a number", top("paid_wei", 1000000000000000)},
      {"eth_owner upper case", top("eth_owner", "0x9858EFFD232B4033E47D90003D41EC34ECAEDA94")},
      {"recipient", top("recipient", "cosmos1other")},
      {"target_asset", top("target_asset", "atom")},
      {"target_denom", top("target_denom", "uosmo")},
      {"min_output_base", top("min_output_base", "990001")},
      {"source of another rail", top("source", "deliver_pol_to_cosmos")},
      {"delivery_denom", top("delivery_denom", "uosmo")},
      {"output_base", top("output_base", "995001")},
      {"delivery_ref", top("delivery_ref", std::string(64, '2'))},
      {"delivery_proof_kind", top("delivery_proof_kind", "other")},
      {"broadcast_requested the string true", top("broadcast_requested", "true")},
      {"broadcast_requested false", top("broadcast_requested", false)},
      {"no broadcast_requested", without("broadcast_requested")},
      {"authorization schema", inner("schema", "wallet.evm_vault_swap.authorization.v2")},
      {"authorization proof kind", inner("proof_kind", "other")},
      {"authorization pay_tx", inner("pay_tx", "0x" + std::string(64, '1'))},
      {"authorization evidence_ref", inner("evidence_ref", "0x" + std::string(64, '1'))},
      {"authorization route_id", inner("route_id", "ethereum-eth-osmo-opening")},
      {"authorization_verified the string true", inner("authorization_verified", "true")},
      {"no authorization_verified", on_source_authorization([](Json& sa) { sa.erase("authorization_verified"); })},
      {"assigned_vault", inner("assigned_vault", "0x" + std::string(40, 'b'))},
      {"assigned_vault_account_ref", inner("assigned_vault_account_ref", "0x" + std::string(64, '1'))},
      {"assigned_vault_intake", inner("assigned_vault_intake", std::string(swap::kChain137IntakeAddress))},
      {"assigned_vault_query_block a number", inner("assigned_vault_query_block", 19000000)},
      {"extra members at both levels",
       on_reply([](Json& reply) {
         // Members the check does not know are let through at both levels, so a reply may say more
         // than the record needs. They still count in the digest, which covers the whole text.
         reply["note"] = "more";
         reply["source_authorization"]["checked_at"] = 1;
       }),
       true},
  });
}

// Signing takes a part whose reference, signer and signature are empty and fills them in. It must
// refuse a part that already has one of these, and an account other than the record's owner.
TEST_F(SwapRecordCheck, SigningRefusesFilledPartsAndOtherAccounts) {
  // The builder's default record must carry both an outcome and a delivery, since both are
  // dereferenced below.
  const EvmVaultSwapRecord record = build_swap(*first);
  EvmVaultSwapSourceOutcome outcome = *record.source_outcome;
  // Emptied because signing refuses a filled one; the facts of the outcome stay as the builder
  // made them.
  outcome.outcome_ref.clear();
  outcome.native_signer.clear();
  outcome.native_signature.clear();
  EvmVaultSwapDeliveryEvidence delivery = *record.delivery;
  // A delivery has a fourth value that signing works out, the digest of the bridge's reply, so it
  // is emptied along with the other three.
  delivery.bridge_response_sha256.clear();
  delivery.delivery_evidence_ref.clear();
  delivery.native_signer.clear();
  delivery.native_signature.clear();

  // Unsigned, both sign for the owner and reproduce the record's signed parts.
  EXPECT_EQ(sign_source_outcome(*first, record, outcome).value(), *record.source_outcome);
  // Equality covers the signature bytes too, so the test relies on signing the same text with the
  // same key and label giving the same result every time.
  EXPECT_EQ(sign_delivery_evidence(*first, record, delivery).value(), *record.delivery);

  // Generic because the two signing functions return different types. The kind differs from the
  // one run expects: a wrong request to sign is InvalidBinding, while a record that fails its
  // check is Corrupt.
  const auto refused = [](const auto& result) {
    return !result.ok() && result.error().kind() == EvmVaultSwapError::Kind::InvalidBinding;
  };
  // The outcome is the same one that account 0 has just signed, so the account is the one reason
  // left to refuse.
  EXPECT_TRUE(refused(sign_source_outcome(*second, record, outcome)));
  EXPECT_TRUE(refused(sign_delivery_evidence(*second, record, delivery)));
  using O = EvmVaultSwapSourceOutcome;
  // Fills one member at a time in a fresh copy. With all three filled at once, a check that looked
  // at just one of them would still pass the test.
  for (std::string O::*member : {&O::outcome_ref, &O::native_signer, &O::native_signature}) {
    EvmVaultSwapSourceOutcome filled = outcome;
    filled.*member = "x";
    EXPECT_TRUE(refused(sign_source_outcome(*first, record, filled)));
  }
  using D = EvmVaultSwapDeliveryEvidence;
  // The same for the delivery's four members. A member added later that signing fills in needs a
  // place in this list and in the clearing above.
  for (std::string D::*member :
       {&D::bridge_response_sha256, &D::delivery_evidence_ref, &D::native_signer, &D::native_signature}) {
    EvmVaultSwapDeliveryEvidence filled = delivery;
    filled.*member = "x";
    EXPECT_TRUE(refused(sign_delivery_evidence(*first, record, filled)));
  }
}

}  // namespace
}  // namespace velk::swap_journal
