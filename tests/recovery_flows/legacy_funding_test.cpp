// The legacy funding verifier over deposits signed elsewhere (cosmjs): the accepted forms, each
// refused form with its text, the funding sources and the receipt.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "app/chain_proofs/receipts.hpp"
#include "app/operations/operation_packet.hpp"
#include "app/recovery_flows/legacy_funding.hpp"
#include "tests/recovery_flows/import_fixture.hpp"

namespace velk::recovery_flows::test {
namespace {

// Checks which deposits the legacy funding verifier accepts as payment for a bond or LP intent,
// and the exact text of each refusal. The tests go from the inputs inward: the source named by an
// intent, the reading of one text field, then whole transactions. A context taken from the fixture
// supplies both the intent and, through this helper, the root memo the deposit has to carry. The
// signed transactions stay fixed, so cases vary the intent, sender, queried hash or node reply
// around them. A fixture intent that yields no memo fails here, before the verifier runs.
Json root_memo(const requests::Context& context) { return operations::operation_root_memo(context).value(); }

TEST(LegacyFundingSource, ThreeChainsByTheirExactWord) {
  // The three RPC bases get different addresses so that a source returning another chain's
  // endpoint fails its row; the deposit accounts stay as built in, because the fixture's
  // transactions were paid to them.
  settings::Settings settings = settings::built_in_settings();
  settings.sorvat_rpc_base = "https://sorvat.example/rpc";
  settings.bridge_chain_rpc = "https://bridge.example/rpc";
  settings.home_chain_rpc = "https://home.example/rpc";
  struct Row {
    const char* intent;
    const char* rpc;
    const char* chain_id;
    const char* prefix;
    std::string deposit;
  } rows[] = {
      {"bond_sorvat", "https://sorvat.example/rpc", "sorvat-1", "sorvat", settings.deposit_accounts.sorvat},
      {"lp_bridge", "https://bridge.example/rpc", "bridge-1", "bridge", settings.deposit_accounts.bridge},
      {"bond_core", "https://home.example/rpc", "velk", "velk", settings.deposit_accounts.home},
  };
  // The rows mix bond and LP intents: context_of picks the kind from the "lp_" prefix of the name,
  // and the source follows the packet's SourceChain.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.intent);
    auto source = legacy_funding_source(settings, context_of(row.intent));
    ASSERT_TRUE(source.ok()) << source.error();
    EXPECT_EQ(source->rpc_url, row.rpc);
    EXPECT_EQ(source->chain_id, row.chain_id);
    EXPECT_EQ(source->address_prefix, row.prefix);
    EXPECT_EQ(source->deposit_address, row.deposit);
  }
  // The fixture's deposits were paid to the accounts this build names.
  const Json& accounts = import_fixture()["deposit_accounts"];
  // A signed transaction can't be pointed at a new address, so changing a built-in deposit account
  // means making the fixture again. The home account is stored under "velk", its address prefix.
  EXPECT_EQ(accounts["sorvat"], settings.deposit_accounts.sorvat);
  EXPECT_EQ(accounts["bridge"], settings.deposit_accounts.bridge);
  EXPECT_EQ(accounts["velk"], settings.deposit_accounts.home);

  // Two refusals are kept apart. A well-formed word that names no supported chain is unsupported,
  // and case counts, so "Core" falls here. A padded, empty, non-string or null value is malformed.
  // The first column is Json so that it can hold the number and the null.
  const std::pair<Json, const char*> refused[] = {
      {"Core", "legacy funding source is unsupported"},
      {"osmosis", "legacy funding source is unsupported"},
      {" core", "join SourceChain missing or malformed"},
      {"", "join SourceChain missing or malformed"},
      {7, "join SourceChain missing or malformed"},
      {nullptr, "join SourceChain missing or malformed"},
  };
  for (const auto& [word, text] : refused) {
    SCOPED_TRACE(word.dump());
    // Each row starts from a new copy of the intent, so an edit reaches neither the next row nor
    // the shared fixture.
    requests::Context context = context_of("bond_core");
    context.intent["message"]["packet"]["SourceChain"] = word;
    auto source = legacy_funding_source(settings, context);
    ASSERT_FALSE(source.ok());
    EXPECT_EQ(source.error(), text);
  }
}

TEST(ParseFundingText, OneFieldOfUtf8) {
  // One message serves every row: field 1 is good text, and fields 2 to 4 each break a different
  // rule. Decoding it has to succeed, so the refusals below come from parse_funding_text alone.
  const Bytes message = {0x0A, 0x02, 'o', 'k', 0x12, 0x01, 0xFF, 0x18, 0x01, 0x22, 0x00, 0x22, 0x00};
  auto fields = chain_proofs::decode_proof_fields(message).value();
  EXPECT_EQ(parse_funding_text(fields, 1).value(), "ok");
  // Field 4 occurs twice and field 5 not at all, yet both give the same text: a field has to occur
  // exactly once, and a repeat is refused even when both values are equal.
  const std::pair<std::uint64_t, const char*> refused[] = {
      {2, "invalid funding text"},
      {3, "wrong bond proof field type"},
      {4, "missing/duplicate bond proof field"},
      {5, "missing/duplicate bond proof field"},
  };
  for (const auto& [number, text] : refused) {
    auto read = parse_funding_text(fields, number);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), text);
  }
}

TEST(VerifyLegacyFundingTx, DepositsMadeElsewhere) {
  const settings::Settings settings = settings::built_in_settings();
  // Deposit, intent and sender are chosen separately, so one transaction can fail in different
  // ways. "sorvat_send" is accepted for "bond_sorvat" from the sorvat address, refused as changed
  // bank funding when the bridge address is expected, and refused for its memo under "lp_sorvat".
  struct Case {
    const char* what;
    const char* deposit;
    const char* intent;
    const char* sender_chain;
    std::string error;  // empty: a receipt
  } cases[] = {
      {"bank send, memo keys reordered with extra spaces", "sorvat_send", "bond_sorvat", "sorvat", ""},
      {"a second exact bank send", "sorvat_send_again", "bond_sorvat", "sorvat", ""},
      {"IBC transfer from core, its time-outs set", "core_transfer", "bond_core", "velk", ""},
      {"LP bank send on bridge", "bridge_lp_send", "lp_bridge", "bridge", ""},
      {"the bank send twice", "sorvat_send_twice", "bond_sorvat", "sorvat", "missing/duplicate bond proof field"},
      {"a second message", "sorvat_send_and_other", "bond_sorvat", "sorvat", "missing/duplicate bond proof field"},
      {"a second coin", "sorvat_two_coins", "bond_sorvat", "sorvat", kBankFundingChangedText},
      {"amount before denom", "sorvat_amount_first", "bond_sorvat", "sorvat", kBankFundingChangedText},
      {"another sender", "sorvat_send", "bond_sorvat", "bridge", kBankFundingChangedText},
      {"a send on sorvat for a core-funded bond", "sorvat_send", "bond_core", "sorvat", kBankFundingChangedText},
      {"IBC transfer for an LP", "core_transfer_lp", "lp_core", "velk", kNoVerifiableRootText},
      {"IBC transfer for a bond to cosmoshub-4", "core_transfer_hub", "bond_core_hub", "velk", kNoVerifiableRootText},
      {"IBC transfer for a bond funded on sorvat", "core_transfer", "bond_sorvat", "velk", kNoVerifiableRootText},
      {"IBC transfer from another sender", "core_transfer", "bond_core", "sorvat", kIbcFundingChangedText},
      {"LP memo without venue_id", "sorvat_lp_without_venue", "lp_sorvat", "sorvat", kFundingMemoUnboundText},
      {"the memo of another operation", "sorvat_send", "lp_sorvat", "sorvat", kFundingMemoUnboundText},
      {"memo with an extra key", "sorvat_extra_key", "bond_sorvat", "sorvat", kFundingMemoUnboundText},
      {"an empty memo field", "sorvat_empty_memo", "bond_sorvat", "sorvat", kFundingMemoMissingText},
      {"no memo field", "sorvat_no_memo", "bond_sorvat", "sorvat", "missing/duplicate bond proof field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const requests::Context context = context_of(c.intent);
    const std::string hash = deposit_hash(c.deposit);
    // The expected memo comes from the intent, never from the transaction. It is matched as JSON
    // rather than as text: reordered keys and extra spaces pass, an extra key does not. tx_reply
    // leaves out "code" when it is 0, so the accepted rows also show that a missing code counts as
    // success.
    auto receipt = verify_legacy_funding_tx(settings, tx_reply(c.deposit, hash), lower(hash), context,
                                            address_on(c.sender_chain), root_memo(context));
    // A refused row ends here, as it has no receipt to read. The ASSERT leaves the whole test, so
    // a deposit accepted by mistake also stops the rows after it.
    if (!c.error.empty()) {
      ASSERT_FALSE(receipt.ok());
      EXPECT_EQ(receipt.error(), c.error);
      continue;
    }
    ASSERT_TRUE(receipt.ok()) << receipt.error();
    EXPECT_EQ((*receipt)["hash"], hash);  // the queried lower-case hash, in upper case
    EXPECT_EQ((*receipt)["sender"], address_on(c.sender_chain));
    EXPECT_EQ((*receipt)["operationRoot"], context.intent["messageRoot"]);
  }
}

TEST(VerifyLegacyFundingTx, TheReceiptAndTheReply) {
  const settings::Settings settings = settings::built_in_settings();
  const requests::Context context = context_of("bond_sorvat");
  const Json memo = root_memo(context);
  const std::string hash = deposit_hash("sorvat_send");
  const std::string sender = address_on("sorvat");

  // The receipt, keys in byte order, as the fixture script wrote it.
  auto receipt = verify_legacy_funding_tx(settings, tx_reply("sorvat_send", hash), hash, context, sender, memo);
  ASSERT_TRUE(receipt.ok()) << receipt.error();
  // Both sides are serialized the same way, so the fixture's own spacing and key order don't
  // matter, while an added, missing or changed receipt field does.
  EXPECT_EQ(canonical_json_text(*receipt), canonical_json_text(import_fixture()["golden"]["receipt"]));

  // Without "messageRoot" the verifier still answers, with a null root.
  requests::Context rootless = context;
  // The memo was built from the whole intent beforehand and still matches. Only the receipt
  // changes, which shows that operationRoot is read from the intent passed in.
  rootless.intent.erase("messageRoot");
  auto unrooted = verify_legacy_funding_tx(settings, tx_reply("sorvat_send", hash), hash, rootless, sender, memo);
  ASSERT_TRUE(unrooted.ok()) << unrooted.error();
  EXPECT_TRUE((*unrooted)["operationRoot"].is_null());

  // A JSON-RPC error has no "result" at all; it is reported as a deposit not included, not as a
  // malformed reply.
  const Json not_found = {{"jsonrpc", "2.0"},
                          {"id", -1},
                          {"error", {{"code", -32603}, {"message", "Internal error"},
                                     {"data", "tx (" + hash + ") not found"}}}};
  Json no_tx = tx_reply("sorvat_send", hash);
  no_tx["result"].erase("tx");
  Json padded_tx = tx_reply("sorvat_send", hash);
  // The trailing space is refused as a malformed field before base64 is tried. The next variant
  // gets past that check and fails in the decoder: its three characters lack the "=" that
  // completes a group of four.
  padded_tx["result"]["tx"] = padded_tx["result"]["tx"].get<std::string>() + " ";
  Json bad_base64 = tx_reply("sorvat_send", hash);
  bad_base64["result"]["tx"] = "aGk";
  requests::Context gross_text = context;
  // The same amount as text instead of a number: the type is checked, and the text is not
  // converted.
  gross_text.intent["message"]["packet"]["GrossDepositUnits"] = "1000000";
  requests::Context blank_denom = context;
  blank_denom.intent["message"]["packet"]["SourceDenom"] = " uatom";
  // Each row changes one input of a call that otherwise yields a receipt. In the row with another
  // transaction's bytes, the reply still states the queried hash, so the refusal shows that the
  // hash is computed from the bytes and not taken from the node's word.
  struct Case {
    const char* what;
    Json reply;
    std::string queried;
    requests::Context context;
    std::string error;
  } cases[] = {
      {"not found", not_found, hash, context, kFundingNotIncludedText},
      {"included with code 5", tx_reply("sorvat_send", hash, "101", 5), hash, context, kFundingFailedText},
      {"no tx", no_tx, hash, context, "join tx missing or malformed"},
      {"padded tx", padded_tx, hash, context, "join tx missing or malformed"},
      {"tx not base64", bad_base64, hash, context, "invalid receipt base64"},
      {"another transaction's bytes", tx_reply("sorvat_send_again", hash), hash, context, kFundingHashMismatchText},
      {"a malformed queried hash", tx_reply("sorvat_send", hash), "0x" + hash, context,
       "queried transaction hash is malformed"},
      {"gross deposit as text", tx_reply("sorvat_send", hash), hash, gross_text,
       "Bridge delivery receipt gross deposit must be an integer"},
      {"padded denomination", tx_reply("sorvat_send", hash), hash, blank_denom, "join SourceDenom missing or malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings, sender and memo are those of the accepted call above, so a refusal can only come
    // from the row's reply, queried hash or context.
    auto refused = verify_legacy_funding_tx(settings, c.reply, c.queried, c.context, sender, memo);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), c.error);
  }
}

}  // namespace
}  // namespace velk::recovery_flows::test
