// The binding's rules, the rail table, the safe-text test and the vault call data.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/hash/hash.hpp"
#include "vault/swap_journal/swap_authorization.hpp"
#include "vault/swap_journal/swap_binding.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_texts.hpp"

namespace velk::swap_journal {
namespace {

// Pins the rules of a vault-swap binding as tables of literal values, from the rail constants to
// the bytes that end up in the payment's call data. rail_binding() gives a valid binding for a
// rail, and each refused row spoils it in one respect, so a refusal can be traced to that change.
// The later tests follow the same binding into its text form: the text is hashed, and the digest
// serves both as the last word of the call data and as the evidence reference. A change to a
// field, its order or its spelling therefore shows up in several tests.
const std::string kOwner = "0x9858effd232b4033e47d90003d41ec34ecaeda94";
const std::string kTxTo = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";

// Starts from the eth-cosmos binding and overrides only what differs on the named rail. A name not
// listed here silently gives the eth-cosmos binding, so a new rail needs its own branch.
EvmVaultSwapBinding rail_binding(const char* rail) {
  // Filled by position, and nearly all values are text, so two swapped values would still compile.
  // The recipient holds inner spaces on purpose: they are allowed.
  EvmVaultSwapBinding b{"1",     "0",    kOwner, "1000", "eth-cosmos", "ethereum-eth-atom-opening", "ATOM", "uatom",
                        "cosmos1 two words", "1", std::string(swap::kPoolAddress), kTxTo, "account-0", "ueth"};
  // Copied into a string so that the comparisons below look at the text and not at the pointers.
  const std::string name = rail;
  if (name == "pol-cosmos") {
    b.rail = name;
    b.chain_id = "137";
    b.route_id = "polygon-pol-atom-opening";
    b.pay_denom = "upol";
  } else if (name == "eth-pol") {
    b.rail = name;
    b.route_id = "ethereum-eth-pol-opening";
    b.target_asset = "POL";
    b.target_denom = "upol";
  } else if (name == "pol-eth") {
    // The pay side (chain, route, pay_denom) and the target side (asset, denom) both move away
    // from the starting binding, because this rail fixes all of them.
    b.rail = name;
    b.chain_id = "137";
    b.route_id = "polygon-pol-eth-opening";
    b.target_asset = "ETH";
    b.target_denom = "ueth";
    b.pay_denom = "upol";
  }
  return b;
}

TEST(SwapRails, OneGoldenRowEach) {
  // Asserted rather than expected, because the rows below are read by index.
  ASSERT_EQ(kSwapRails.size(), 4U);
  const auto row = [](const SwapRail& r) {
    return std::vector<std::string_view>{r.rail,         r.chain_id,     r.route_prefix,  r.pay_denom,
                                         r.target_asset, r.target_denom, r.delivery_path, r.delivery_kind};
  };
  using V = std::vector<std::string_view>;
  // An empty target asset and denom leave the target open: the binding table accepts "IBC-2" on
  // this rail. The eth-pol and pol-eth rows name their only target.
  EXPECT_EQ(row(kSwapRails[0]), (V{"eth-cosmos", "1", "ethereum-eth-", "ueth", "", "", "/eth-vault-swap-to-cosmos",
                                   "deliver_eth_to_cosmos"}));
  EXPECT_EQ(row(kSwapRails[1]), (V{"pol-cosmos", "137", "polygon-pol-", "upol", "", "", "/pol-vault-swap-to-cosmos",
                                   "deliver_pol_to_cosmos"}));
  EXPECT_EQ(row(kSwapRails[2]), (V{"eth-pol", "1", "ethereum-eth-", "ueth", "POL", "upol", "/eth-vault-swap-to-pol",
                                   "deliver_eth_to_pol"}));
  EXPECT_EQ(row(kSwapRails[3]), (V{"pol-eth", "137", "polygon-pol-", "upol", "ETH", "ueth", "/pol-vault-swap-to-eth",
                                   "deliver_pol_to_eth"}));
  // The route is the rail's prefix, the asset in lower case and "-opening": "ethereum-eth-" +
  // "atom" + "-opening".
  EXPECT_EQ(swap_route_id(kSwapRails[0], "ATOM"), "ethereum-eth-atom-opening");
  EXPECT_EQ(swap_route_id(kSwapRails[2], "POL"), "ethereum-eth-pol-opening");
  EXPECT_EQ(swap_route_id(kSwapRails[3], "ETH"), "polygon-pol-eth-opening");
  // The lookup answers a pointer into the table itself, and the name must match in case; otherwise
  // it is null.
  EXPECT_EQ(find_swap_rail("pol-eth"), &kSwapRails[3]);
  EXPECT_EQ(find_swap_rail("POL-ETH"), nullptr);
}

TEST(SwapBindingRules, Table) {
  using B = EvmVaultSwapBinding;
  struct BindingRow {
    const char* name;
    const char* rail;
    // Applied to a fresh valid binding of `rail`; the first four rows change nothing and prove
    // that the starting points are valid.
    std::function<void(B&)> change;
    bool valid;
  };
  // Makes a change that sets one member, chosen by member pointer. Field and value are captured by
  // copy because the change is stored in the table and runs after this call has returned.
  const auto set = [](std::string B::*field, std::string value) { return [=](B& b) { b.*field = value; }; };
  // Numbers are checked as text only. An amount of 90 digits passes although 2^256 has 78; its
  // range is checked later, in vault_call_data. Leading zeros and signs are refused, and zero is
  // allowed for the nonce but not for the amounts or the chain id.
  const std::vector<BindingRow> rows = {
      {"eth-cosmos", "eth-cosmos", [](B&) {}, true},
      {"pol-cosmos", "pol-cosmos", [](B&) {}, true},
      {"eth-pol", "eth-pol", [](B&) {}, true},
      {"pol-eth", "pol-eth", [](B&) {}, true},
      // 1 to 4: numbers
      {"chain_id 01", "eth-cosmos", set(&B::chain_id, "01"), false},
      {"chain_id 0", "eth-cosmos", set(&B::chain_id, "0"), false},
      {"nonce 00", "eth-cosmos", set(&B::nonce, "00"), false},
      {"nonce 0", "eth-cosmos", set(&B::nonce, "0"), true},
      {"nonce 18", "eth-cosmos", set(&B::nonce, "18"), true},
      {"nonce -1", "eth-cosmos", set(&B::nonce, "-1"), false},
      {"amount 0", "eth-cosmos", set(&B::source_amount_base_units, "0"), false},
      {"amount with a plus", "eth-cosmos", set(&B::source_amount_base_units, "+1000"), false},
      {"amount of 90 digits", "eth-cosmos", set(&B::source_amount_base_units, std::string(90, '9')), true},
      {"empty min_output_base", "eth-cosmos", set(&B::min_output_base, ""), false},
      {"min_output_base 0", "eth-cosmos", set(&B::min_output_base, "0"), false},
      // 5: rail
      {"rail ETH-COSMOS", "eth-cosmos", set(&B::rail, "ETH-COSMOS"), false},
      {"rail eth_cosmos", "eth-cosmos", set(&B::rail, "eth_cosmos"), false},
      // 6 to 11: texts
      {"route with one more space", "eth-cosmos", set(&B::route_id, "ethereum-eth-atom-opening "), false},
      {"target_asset atom", "eth-cosmos",
       [](B& b) {
         b.target_asset = "atom";
         // The route already fits the lowered asset, so what is refused is the lower case in
         // target_asset.
         b.route_id = "ethereum-eth-atom-opening";
       },
       false},
      {"target_asset with a digit and a dash", "eth-cosmos",
       [](B& b) {
         b.target_asset = "IBC-2";
         // The route must follow the asset, here "IBC-2" as "ibc-2", or the row would fail for its
         // route.
         b.route_id = "ethereum-eth-ibc-2-opening";
       },
       true},
      {"ATOM on pol-cosmos with the eth route", "pol-cosmos", set(&B::route_id, "ethereum-eth-atom-opening"), false},
      {"empty target_denom", "eth-cosmos", set(&B::target_denom, ""), false},
      {"recipient with =", "eth-cosmos", set(&B::recipient, "cosmos1=x"), false},
      {"recipient with LF", "eth-cosmos", set(&B::recipient, "cosmos1\nx"), false},
      {"recipient with a non-ASCII letter", "eth-cosmos", set(&B::recipient, "cosmos1\xc3\xa9"), false},
      {"account_id with a tab at the end", "eth-cosmos", set(&B::account_id, "account-0\t"), false},
      {"pay_denom empty", "eth-cosmos", set(&B::pay_denom, ""), false},
      // 12: pool
      {"pool in upper case", "eth-cosmos", set(&B::pool, "0x3445B025977CA236335563117B4A69789D0889A4"), false},
      {"another pool", "eth-cosmos", set(&B::pool, "0x3445b025977ca236335563117b4a69789d0889a5"), false},
      // 13, 14, 18: addresses
      {"owner 0X", "eth-cosmos", set(&B::owner, "0X9858effd232b4033e47d90003d41ec34ecaeda94"), false},
      {"owner upper-case digits", "eth-cosmos", set(&B::owner, "0x9858EFFD232b4033e47d90003d41ec34ecaeda94"), false},
      {"owner of 41 characters", "eth-cosmos", set(&B::owner, "0x9858effd232b4033e47d90003d41ec34ecaeda9"), false},
      {"tx_to upper case", "eth-cosmos", set(&B::tx_to, "0x7E5f4552091a69125d5dfcb7b8c2659029395bdf"), false},
      {"tx_to holding g", "eth-cosmos", set(&B::tx_to, "0x7g5f4552091a69125d5dfcb7b8c2659029395bdf"), false},
      {"owner holding a space", "eth-cosmos", set(&B::owner, "0x9858effd232b4033e47d90003d41ec34ecaed 94"), false},
      // 15 to 17: the rail's companions
      {"eth-cosmos on chain 137", "eth-cosmos", set(&B::chain_id, "137"), false},
      {"eth-cosmos paying upol", "eth-cosmos", set(&B::pay_denom, "upol"), false},
      {"pol-eth on chain 1", "pol-eth", set(&B::chain_id, "1"), false},
      {"eth-pol to POL in ueth", "eth-pol", set(&B::target_denom, "ueth"), false},
      {"eth-pol to ATOM", "eth-pol",
       [](B& b) {
         b.target_asset = "ATOM";
         // Asset and route agree with each other here; the row fails because this rail delivers
         // only POL.
         b.route_id = "ethereum-eth-atom-opening";
       },
       false},
      {"pol-eth to ETH in upol", "pol-eth", set(&B::target_denom, "upol"), false},
  };
  for (const BindingRow& row : rows) {
    SCOPED_TRACE(row.name);
    B b = rail_binding(row.rail);
    row.change(b);
    const auto result = validate_evm_vault_swap_binding(b);
    EXPECT_EQ(result.ok(), row.valid);
    if (!result) {
      // Every broken rule gives the same kind and text, so the message does not tell which field
      // was wrong; the row's name in the trace does.
      EXPECT_EQ(result.error().kind(), EvmVaultSwapError::Kind::InvalidBinding);
      EXPECT_EQ(evm_vault_swap_error_message(result.error()), "invalid EVM vault-swap binding");
    }
  }
}

TEST(SwapSafeText, Table) {
  // A tab is fine inside the text but not at either end. Line breaks and "=" are refused anywhere,
  // which keeps the evidence text at one name=value line per field. Non-ASCII bytes are refused,
  // while DEL and an inner NUL pass; the NUL row gives its length because a plain literal would
  // end at the NUL.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"uatom", true},          {"two words", true},   {"tab\tinside", true},     {"", false},
      {" lead", false},         {"trail ", false},     {"\tlead", false},         {"trail\t", false},
      {"a\rb", false},          {"a\nb", false},       {"a=b", false},            {"caf\xc3\xa9", false},
      {"x\xc2\xa0", false},     {"\xc2\xa0x", false},  {"\x7f", true},            {"x\v", false},
      {"\fx", false},           {std::string("a\0b", 3), true},
  };
  for (const auto& [text, safe] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_safe_evidence_text(text), safe);
  }
}

TEST(SwapVaultCallData, WordsAndDigest) {
  // Builds 100 bytes: a 4-byte selector, the pool address padded with 12 zero bytes to a 32-byte
  // word, the amount word, and a last word of 0x55 bytes that holds the place of the digest.
  const auto call = [](const std::string& amount_word_hex) {
    return from_hex("f4c6d9e0" + std::string(24, '0') + std::string(swap::kPoolAddress.substr(2)) + amount_word_hex +
                    std::string(64, '5'))
        .value();
  };
  EvmVaultSwapBinding b = rail_binding("eth-cosmos");
  const auto digest = crypto::sha256(as_bytes(binding_text(b)));
  // 61 zeros and "3e8" make the 64 digits of one word; 0x3e8 is 1000, the binding's amount.
  const Bytes data = call(std::string(61, '0') + "3e8");  // 1000
  const auto expected = vault_call_data(data, b);
  ASSERT_TRUE(expected.has_value());
  // The first 68 bytes (4 + 32 + 32) stay as they were; only the last word is replaced, by the
  // SHA-256 of the binding's text.
  EXPECT_TRUE(std::equal(expected->begin(), expected->begin() + 68, data.begin()));
  EXPECT_TRUE(std::equal(expected->begin() + 68, expected->end(), digest.begin()));
  EXPECT_EQ(expected->size(), 100U);

  // 2^256 - 1 is the largest amount; 2^256 does not fit the word.
  b.source_amount_base_units = "115792089237316195423570985008687907853269984665640564039457584007913129639935";
  EXPECT_TRUE(vault_call_data(call(std::string(64, 'f')), b).has_value());
  b.source_amount_base_units = "115792089237316195423570985008687907853269984665640564039457584007913129639936";
  // The low 256 bits of 2^256 are all zero, so a conversion that wrapped would match this word;
  // one that stopped at the maximum would match the next.
  EXPECT_FALSE(vault_call_data(call(std::string(64, '0')), b).has_value());
  EXPECT_FALSE(vault_call_data(call(std::string(64, 'f')), b).has_value());
  // The data still holds 1000, so "01000" and "1000 " are refused for their form, not for their
  // value.
  for (const char* amount : {"0", "01000", "1000 ", ""}) {
    b.source_amount_base_units = amount;
    EXPECT_FALSE(vault_call_data(data, b).has_value()) << amount;
  }
  // Back to the valid binding, so the refusals below come from the length of the data alone: 99
  // bytes, then none.
  b = rail_binding("eth-cosmos");
  Bytes short_data = data;
  short_data.pop_back();
  EXPECT_FALSE(vault_call_data(short_data, b).has_value());
  EXPECT_FALSE(vault_call_data({}, b).has_value());
}

TEST(SwapEvidenceTextForm, LinesAndAbsentOptionals) {
  // An absent optional keeps its line with nothing after the "=", so the number of lines does not
  // depend on which values are set.
  EXPECT_EQ(SwapEvidenceText("first").text("a", "x y").optional("b", std::nullopt).number("c", 0).take(),
            "first\na=x y\nb=\nc=0\n");
  const EvmVaultSwapBinding b = rail_binding("pol-eth");
  const std::string text = binding_text(b);
  EXPECT_TRUE(text.starts_with("wallet.evm_vault_swap.authorization.v1\nchain_id=137\nnonce=0\n"));
  EXPECT_TRUE(text.ends_with("\npay_denom=upol\n"));
  // One title line and 14 fields, each ended by a line feed. A field added to the binding changes
  // this count and with it every digest.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
  // The reference is the digest of this same text written as 0x hexadecimal, the value that
  // vault_call_data puts in the last word.
  EXPECT_EQ(binding_evidence_ref(b), "0x" + crypto::sha256_hex(as_bytes(text)));
}

}  // namespace
}  // namespace velk::swap_journal
