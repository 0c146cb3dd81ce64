// The summary lines of an approval, the directional-text refusal and the dialog's layout.

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/eth_rpc/tx_request.hpp"
#include "app/review/native_review.hpp"
#include "base/common/bytes.hpp"
#include "base/common/text.hpp"
#include "model/requests/eth_requests.hpp"
#include "vault/evm/evm.hpp"
#include "vault/cosmos/messages.hpp"
#include "vault/swap_journal/swap_constants.hpp"

namespace velk::review {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// The labelled lines of a review text: what follows the sentences and their blank line.
std::string labelled_lines(const std::string& text) {
  // A request that gives no sentences has no blank line, and then the whole text is already the
  // labelled lines. Otherwise the cut is at the first blank line, and adding 2 skips both line
  // feeds: "Send...\n\nWallet: W" becomes "Wallet: W".
  const std::size_t gap = text.find("\n\n");
  return gap == std::string::npos ? text : text.substr(gap + 2);
}

// Pins the labelled lines of an EVM request. The fee line is the gas limit times the maximum fee
// per gas, 21000 * 3 = 63000, and "+3" counts as 3. It is left out when a factor is not a usable
// decimal text: the number 21000, "-1" and a lone "+" all drop it. A missing destination, chain or
// value is different: the line stays and says "not specified".
TEST(NativeReviewText, EvmLayout) {
  // The method is the first ten bytes of the data, "0x" and eight digits, provided the cut falls
  // between characters. In 0x1234567 plus a two-byte character, the character takes bytes 10 and
  // 11, so a cut after ten bytes would split it and the whole data is shown. With one digit more,
  // the character starts after the tenth byte and the cut gives 0x12345678. Data that is missing,
  // empty or a bare "0x" is a plain transfer with no method line.
  struct Case {
    const char* name;
    const char* request;
    const char* expected;
  } cases[] = {
      {"contract call with fee",
       R"({"to":"0xabc","value":"5","data":"0x1234567890abcd","gas_limit":"21000","max_fee_per_gas":"+3"})",
       "Wallet: W\nChain: not specified\nAction: Contract call\nDestination: 0xabc\nValue (base units): 5\n"
       "Method: 0x12345678\nMaximum network fee (base units): 63000"},
      {"bare 0x data, numeric gas limit",
       R"({"chain_id":"1","to":"0xabc","value":"5","data":"0x","gas_limit":21000,"max_fee_per_gas":"3"})",
       "Wallet: W\nChain: 1\nAction: Native coin transfer\nDestination: 0xabc\nValue (base units): 5"},
      {"no data at all",
       R"({"chain_id":"137","to":"0xdef","value":"0","gas_limit":"2","max_fee_per_gas":"4"})",
       "Wallet: W\nChain: 137\nAction: Native coin transfer\nDestination: 0xdef\nValue (base units): 0\n"
       "Maximum network fee (base units): 8"},
      {"empty data, missing fields",
       R"({"data":""})",
       "Wallet: W\nChain: not specified\nAction: Native coin transfer\nDestination: not specified\n"
       "Value (base units): not specified"},
      {"short data is shown whole",
       R"({"data":"0xabcd"})",
       "Wallet: W\nChain: not specified\nAction: Contract call\nDestination: not specified\n"
       "Value (base units): not specified\nMethod: 0xabcd"},
      {"tenth byte inside a character shows all of it",
       "{\"data\":\"0x1234567\xC3\xA9zz\"}",
       "Wallet: W\nChain: not specified\nAction: Contract call\nDestination: not specified\n"
       "Value (base units): not specified\nMethod: 0x1234567\xC3\xA9zz"},
      {"tenth byte starting a character is cut there",
       "{\"data\":\"0x12345678\xC3\xA9zz\"}",
       "Wallet: W\nChain: not specified\nAction: Contract call\nDestination: not specified\n"
       "Value (base units): not specified\nMethod: 0x12345678"},
      {"read from tx",
       R"({"tx":{"chain_id":"1","to":"0x1","value":"2"},"chain_id":"999"})",
       "Wallet: W\nChain: 1\nAction: Native coin transfer\nDestination: 0x1\nValue (base units): 2"},
      {"bad amounts give no fee line",
       R"({"data":"0x","gas_limit":"-1","max_fee_per_gas":"3"})",
       "Wallet: W\nChain: not specified\nAction: Native coin transfer\nDestination: not specified\n"
       "Value (base units): not specified"},
      {"lone plus",
       R"({"data":"0x","gas_limit":"+","max_fee_per_gas":"3"})",
       "Wallet: W\nChain: not specified\nAction: Native coin transfer\nDestination: not specified\n"
       "Value (base units): not specified"},
      {"128-bit product fits",
       R"({"data":"0x","gas_limit":"18446744073709551616","max_fee_per_gas":"18446744073709551615"})",
       "Wallet: W\nChain: not specified\nAction: Native coin transfer\nDestination: not specified\n"
       "Value (base units): not specified\nMaximum network fee (base units): 340282366920938463444927863358058659840"},
      {"product overflows 128 bits",
       R"({"data":"0x","gas_limit":"18446744073709551616","max_fee_per_gas":"18446744073709551616"})",
       "Wallet: W\nChain: not specified\nAction: Native coin transfer\nDestination: not specified\n"
       "Value (base units): not specified"},
      {"factor itself overflows",
       R"({"data":"0x","gas_limit":"340282366920938463463374607431768211456","max_fee_per_gas":"0"})",
       "Wallet: W\nChain: not specified\nAction: Native coin transfer\nDestination: not specified\n"
       "Value (base units): not specified"},
  };
  // The three large cases sit around the 128-bit limit. 2^64 * (2^64 - 1) is 2^128 - 2^64 and
  // still gets a fee line; 2^64 * 2^64 does not fit, so the line is left out rather than wrapped.
  // A gas limit of 2^128 loses the line even with a fee of 0: the product would be 0, but the
  // factor has to fit as well.
  for (const auto& c : cases) {
    EXPECT_EQ(labelled_lines(native_review_text(parse(c.request), "W", true)), c.expected) << c.name;
  }
}

// Pins the labelled lines of a Cosmos request, where the intent's kind decides how much is shown.
// Without a text kind the output stops at the general action line, even when receiver and fee are
// given; without an intent it stops after the chain. With a kind, the fee line is present even if
// both fee keys are missing, and each half then reads "not specified".
TEST(NativeReviewText, CosmosLayout) {
  // The recipient comes from to when that key exists, else from receiver. The choice is made by
  // presence, not type: to set to 5 gives no recipient line although receiver holds a text. In the
  // first case the amount line ends in a space, because the denomination is missing and the
  // separator is still written. tx is chosen by presence as well, so a null tx hides the outer
  // chain_id and intent.
  struct Case {
    const char* name;
    const char* request;
    const char* expected;
  } cases[] = {
      {"send without fee keys",
       R"({"chain_id":"velk-1","intent":{"kind":"send","receiver":"R","amount":"7"}})",
       "Wallet: W\nChain: velk-1\nAction: send\nRecipient: R\nAmount (base units): 7 \n"
       "Network fee (base units): not specified not specified"},
      {"intent without kind",
       R"({"chain_id":"velk-1","intent":{"receiver":"R"},"fee_amount":"5","fee_denom":"uvelk"})",
       "Wallet: W\nChain: velk-1\nAction: approve the exact Sorvat intent below"},
      {"kind that is not a string",
       R"({"intent":{"kind":3}})",
       "Wallet: W\nChain: not specified\nAction: approve the exact Sorvat intent below"},
      {"no intent: two lines",
       R"({"chain_id":"c"})",
       "Wallet: W\nChain: c"},
      {"to before receiver, denom and fee",
       R"({"chain_id":"c","fee_amount":"500","fee_denom":"uvelk",
           "intent":{"kind":"ibc","to":"T","receiver":"R","amount":"9","denom":"uatom"}})",
       "Wallet: W\nChain: c\nAction: ibc\nRecipient: T\nAmount (base units): 9 uatom\nNetwork fee (base units): 500 uvelk"},
      {"a to of another type hides the receiver",
       R"({"intent":{"kind":"k","to":5,"receiver":"R"}})",
       "Wallet: W\nChain: not specified\nAction: k\nNetwork fee (base units): not specified not specified"},
      {"numeric amount gives no amount line",
       R"({"intent":{"kind":"k","amount":7}})",
       "Wallet: W\nChain: not specified\nAction: k\nNetwork fee (base units): not specified not specified"},
      {"nested under tx",
       R"({"tx":{"chain_id":"inner","intent":{"kind":"delegate"}},"chain_id":"outer"})",
       "Wallet: W\nChain: inner\nAction: delegate\nNetwork fee (base units): not specified not specified"},
      {"tx that is not an object",
       R"({"tx":null,"chain_id":"outer","intent":{"kind":"k"}})",
       "Wallet: W\nChain: not specified"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(labelled_lines(native_review_text(parse(c.request), "W", false)), c.expected) << c.name;
  }
}

// What each kind must show: the validator it pays, a contract creation named as such (without
// the start of its init code as a method), and the four-byte selector of call data written with
// or without "0x".
TEST(NativeReviewText, ValidatorCreationAndSelector) {
  // A to that is empty or just spaces means contract creation, while a missing to is shown as "not
  // specified" and the request stays a transfer. The selector's length depends on the prefix: ten
  // characters for 0xa9059cbb and eight for a9059cbb. A fixed ten would show a fifth byte of the
  // unprefixed call, a9059cbb00. Data shorter than a selector, such as abcd, is not padded.
  struct Case {
    const char* name;
    const char* request;
    bool evm;
    const char* expected;
  } cases[] = {
      {"delegation names its validator",
       R"({"chain_id":"c","fee_amount":"5","fee_denom":"uvelk",
           "intent":{"kind":"delegate","validator":"velkvaloper1v","denom":"uvelk","amount":"9"}})",
       false,
       "Wallet: W\nChain: c\nAction: delegate\nValidator: velkvaloper1v\nAmount (base units): 9 uvelk\n"
       "Network fee (base units): 5 uvelk"},
      {"reward withdrawal names its validator",
       R"({"chain_id":"c","intent":{"kind":"icawithdrawreward","validator":"V","denom":"uatom"}})", false,
       "Wallet: W\nChain: c\nAction: icawithdrawreward\nValidator: V\n"
       "Network fee (base units): not specified not specified"},
      {"a validator that is not a string gives no line",
       R"({"chain_id":"c","intent":{"kind":"delegate","validator":7}})", false,
       "Wallet: W\nChain: c\nAction: delegate\nNetwork fee (base units): not specified not specified"},
      {"empty to creates a contract",
       R"({"chain_id":"1","to":"","value":"0","data":"0x6080"})", true,
       "Wallet: W\nChain: 1\nAction: Contract creation\nDestination: (contract creation)\nValue (base units): 0"},
      {"blank to creates a contract",
       R"({"chain_id":"1","to":"  ","value":"0","data":"0x6080"})", true,
       "Wallet: W\nChain: 1\nAction: Contract creation\nDestination: (contract creation)\nValue (base units): 0"},
      {"missing to is not specified",
       R"({"chain_id":"1","value":"0"})", true,
       "Wallet: W\nChain: 1\nAction: Native coin transfer\nDestination: not specified\nValue (base units): 0"},
      {"selector without prefix: four bytes",
       R"({"chain_id":"1","to":"0xabc","value":"0","data":"a9059cbb000000ff"})", true,
       "Wallet: W\nChain: 1\nAction: Contract call\nDestination: 0xabc\nValue (base units): 0\nMethod: a9059cbb"},
      {"selector with prefix: four bytes",
       R"({"chain_id":"1","to":"0xabc","value":"0","data":"0xa9059cbb000000ff"})", true,
       "Wallet: W\nChain: 1\nAction: Contract call\nDestination: 0xabc\nValue (base units): 0\nMethod: 0xa9059cbb"},
      {"short data without prefix is shown whole",
       R"({"chain_id":"1","to":"0xabc","value":"0","data":"abcd"})", true,
       "Wallet: W\nChain: 1\nAction: Contract call\nDestination: 0xabc\nValue (base units): 0\nMethod: abcd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(labelled_lines(native_review_text(parse(c.request), "W", c.evm)), c.expected) << c.name;
  }
}

// Every kind of request, whole: first what moves in words, from the request as it will be signed
// and the wallet's own coin and chain table, then a blank line and the labelled lines.
TEST(NativeReviewText, SaysWhatMovesFirstPerKind) {
  // Shared by the two send cases: a fee granter changes the sentence about the fee but adds no
  // labelled line.
  const std::string labelled_send =
      "Wallet: W\nChain: velk\nAction: send\nRecipient: velk1r\nAmount (base units): 1500000 uvelk\n"
      "Network fee (base units): 2641 uvelk";
  // An address argument fills a 32-byte word, written as 64 hex digits: 24 zeros and the 40 digits
  // of the address. substr(2) removes its "0x", which must not appear inside the call data.
  const std::string pool_word = std::string(24, '0') + std::string(swap_journal::swap::kPoolAddress.substr(2));
  // The call data is the four-byte selector followed by three words. The second word is the
  // amount: 49 zeros and the 15 digits 3782dace9d90000 make 64, and the value is
  // 250000000000000000 wei, the 0.25 ETH expected below. The last word does not show up in the
  // expected text.
  const std::string swap_data = "0xf4c6d9e0" + pool_word + std::string(49, '0') + "3782dace9d90000" +
                                std::string(64, 'a');
  // The transaction's value is 0, so a sentence built from value alone would say that nothing
  // leaves. The fee is 120000 * 60000000000 = 7200000000000000 wei, or 0.0072 ETH. The minimum
  // output, its denomination and the recipient come from review, which stands beside tx and gives
  // no labelled line.
  const std::string swap_request =
      R"({"tx":{"chain_id":"1","to":")" + std::string(swap_journal::swap::kChain1IntakeAddress) + R"(","value":"0","data":")" +
      swap_data +
      R"(","gas_limit":"120000","max_fee_per_gas":"60000000000"},
          "review":{"min_output_base":"990000","target_denom":"uatom","recipient":"cosmos1r"}})";
  // The sentences use whole units where the coin is known: 1500000 uvelk has six decimals and
  // reads 1.5, while 5 pool shares with eighteen decimals read 0.000000000000000005. An unknown
  // denomination or chain falls back to base units. The words show the number as read and the
  // labelled line the text as given, so "+0009" is 9 above and "+0009" below. When the request
  // cannot be read as it would be signed, as with an amount of "1.5", there is no sentence and no
  // blank line, just the labelled lines.
  struct Case {
    const char* name;
    std::string request;
    bool evm;
    std::string expected;
  } cases[] = {
      // Cosmos messages, by intent kind.
      {"send", R"({"chain_id":"velk","fee_amount":"2641","fee_denom":"uvelk",
                   "intent":{"kind":"send","to":"velk1r","denom":"uvelk","amount":"1500000"}})",
       false, "Send 1.5 VELK (1500000 uvelk) to velk1r\nNetwork fee at most 0.002641 VELK\n\n" + labelled_send},
      {"send with the fee paid by a granter", R"({"chain_id":"velk","fee_amount":"2641","fee_denom":"uvelk",
          "fee_granter":"velk1g","intent":{"kind":"send","to":"velk1r","denom":"uvelk","amount":"1500000"}})",
       false,
       "Send 1.5 VELK (1500000 uvelk) to velk1r\nNetwork fee at most 0.002641 VELK, paid by velk1g\n\n" + labelled_send},
      {"a denomination the table does not name: base units only",
       R"({"chain_id":"c","fee_amount":"7","fee_denom":"ufee",
           "intent":{"kind":"send","to":"velk1r","denom":"ibc/27394F","amount":"+0009"}})",
       false,
       "Send 9 ibc/27394F to velk1r\nNetwork fee at most 7 ufee\n\nWallet: W\nChain: c\nAction: send\n"
       "Recipient: velk1r\nAmount (base units): +0009 ibc/27394F\nNetwork fee (base units): 7 ufee"},
      {"delegate", R"({"chain_id":"velk","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"delegate","validator":"velkvaloper1v","denom":"uvelk","amount":"2000000"}})",
       false,
       "Delegate 2 VELK (2000000 uvelk) to validator velkvaloper1v\nNetwork fee at most 0.0005 VELK\n\n"
       "Wallet: W\nChain: velk\nAction: delegate\nValidator: velkvaloper1v\nAmount (base units): 2000000 uvelk\n"
       "Network fee (base units): 500 uvelk"},
      {"governance vote", R"({"chain_id":"velk","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"governancevote","proposal_id":"12","option":"1"}})",
       false,
       "Vote Yes on proposal 12 of chain velk\nNetwork fee at most 0.0005 VELK\n\nWallet: W\nChain: velk\nAction: governancevote\n"
       "Network fee (base units): 500 uvelk"},
      {"Axelar governance vote", R"({"chain_id":"axelar-dojo-1","fee_amount":"1","fee_denom":"uaxl",
          "intent":{"kind":"axelargovernancevote","proposal_id":"7","option":"4"}})",
       false,
       "Vote No with veto on Axelar proposal 7 of chain axelar-dojo-1\nNetwork fee at most 0.000001 AXL\n\nWallet: W\nChain: axelar-dojo-1\n"
       "Action: axelargovernancevote\nNetwork fee (base units): 1 uaxl"},
      {"interchain governance vote", R"({"chain_id":"sorvat-1","fee_amount":"0","fee_denom":"usorvat",
          "intent":{"kind":"icagovernancevote","channel_id":"channel-1","host_account":"cosmos1ica",
                    "denom":"uatom","proposal_id":"3","option":"3"}})",
       false,
       "Vote No on proposal 3 of the host chain over channel-1 of chain sorvat-1, from interchain account cosmos1ica\n"
       "Network fee at most 0 SORVAT\n\n"
       "Wallet: W\nChain: sorvat-1\nAction: icagovernancevote\nNetwork fee (base units): 0 usorvat"},
      {"reward claim", R"({"chain_id":"velk","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"claim","validators":["velkvaloper1a","velkvaloper1b"]}})",
       false,
       "Claim staking rewards from 2 validators\nNetwork fee at most 0.0005 VELK\n\nWallet: W\nChain: velk\n"
       "Action: claim\nNetwork fee (base units): 500 uvelk"},
      {"yield claim", R"({"chain_id":"sorvat-1","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"claimyield","denoms":["uatom","uosmo"]}})",
       false,
       "Claim yield in ATOM, OSMO\nNetwork fee at most 0.0005 VELK\n\nWallet: W\nChain: sorvat-1\n"
       "Action: claimyield\nNetwork fee (base units): 500 uvelk"},
      {"IBC transfer", R"({"chain_id":"velk","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"ibctransfer","source_channel":"channel-12","receiver":"bridge1pool","denom":"uvelk",
                    "amount":"250000","timeout_timestamp":"1"}})",
       false,
       "Send 0.25 VELK (250000 uvelk) to bridge1pool over IBC channel channel-12\nNetwork fee at most 0.0005 VELK\n\n"
       "Wallet: W\nChain: velk\nAction: ibctransfer\nRecipient: bridge1pool\nAmount (base units): 250000 uvelk\n"
       "Network fee (base units): 500 uvelk"},
      {"bridge swap", R"({"chain_id":"velk","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"userswap","source_amount":"3000000","target_asset":"ATOM","recipient":"cosmos1r",
                    "min_output":"990000"}})",
       false,
       "Swap 3 VELK (3000000 uvelk) through the bridge for at least 0.99 ATOM (990000 uatom), delivered to "
       "cosmos1r\nNetwork fee at most 0.0005 VELK\n\nWallet: W\nChain: velk\nAction: userswap\n"
       "Network fee (base units): 500 uvelk"},
      {"interchain reward withdrawal", R"({"chain_id":"sorvat-1","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"icawithdrawreward","controller_port":"p","channel_id":"channel-1",
                    "host_account":"cosmos1ica","validator":"cosmosvaloper1v","denom":"uatom"}})",
       false,
       "Withdraw the staking rewards of interchain account cosmos1ica from validator cosmosvaloper1v\n"
       "Network fee at most 0.0005 VELK\n\nWallet: W\nChain: sorvat-1\nAction: icawithdrawreward\n"
       "Validator: cosmosvaloper1v\nNetwork fee (base units): 500 uvelk"},
      {"interchain send home", R"({"chain_id":"sorvat-1","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"icasendhome","controller_port":"p","channel_id":"channel-1",
                    "host_account":"cosmos1ica","denom":"uatom","gross_amount":"5000000"}})",
       false,
       "Send 5 ATOM (5000000 uatom) home from interchain account cosmos1ica\nNetwork fee at most 0.0005 VELK\n\n"
       "Wallet: W\nChain: sorvat-1\nAction: icasendhome\nNetwork fee (base units): 500 uvelk"},
      {"venue join", R"({"chain_id":"sorvat-1","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"venuejoin","channel_id":"channel-1","sender_ica":"osmo1ica","pool_id":"1",
                    "token_in_denom":"uosmo","token_in_amount":"1000000","share_out_min_amount":"5"}})",
       false,
       "Join pool 1 with 1 OSMO (1000000 uosmo); receive at least 0.000000000000000005 pool 1 shares (5 gamm/pool/1)\n"
       "Network fee at most 0.0005 VELK\n\n"
       "Wallet: W\nChain: sorvat-1\nAction: venuejoin\nNetwork fee (base units): 500 uvelk"},
      {"venue migration: leave the old pool", R"({"chain_id":"sorvat-1","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"venuemigrationwithdraw","channel_id":"channel-1","sender_ica":"osmo1ica",
                    "share_in_amount":"777"}})",
       false,
       "Leave pool 3492: return 0.000000000000000777 pool 3492 shares (777 gamm/pool/3492)\nNetwork fee at most 0.0005 VELK\n\nWallet: W\nChain: sorvat-1\n"
       "Action: venuemigrationwithdraw\nNetwork fee (base units): 500 uvelk"},
      {"venue migration: convert", R"({"chain_id":"sorvat-1","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"venuemigrationconvert","channel_id":"channel-1","sender_ica":"osmo1ica",
                    "token_in_amount":"55"}})",
       false,
       "Swap 0.000055 USDC (55 " + std::string(cosmos::kConvertTokenIn) + ") for at least 55 " +
           std::string(cosmos::kConvertTokenOut) +
           " in pool 3497\nNetwork fee at most 0.0005 VELK\n\nWallet: W\nChain: sorvat-1\n"
           "Action: venuemigrationconvert\nNetwork fee (base units): 500 uvelk"},
      {"venue migration: deposit", R"({"chain_id":"sorvat-1","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"venuemigrationdeposit","channel_id":"channel-1","sender_ica":"osmo1ica",
                    "legs":[{"denom":"uosmo","amount":"1000000","share_out_min_amount":"1"},
                            {"denom":"ibc/1AEF","amount":"5","share_out_min_amount":"1"}]}})",
       false,
       "Join pool 3586 with 1 OSMO (1000000 uosmo), 5 ibc/1AEF\nNetwork fee at most 0.0005 VELK\n\n"
       "Wallet: W\nChain: sorvat-1\nAction: venuemigrationdeposit\nNetwork fee (base units): 500 uvelk"},
      {"an intent the signer cannot read says nothing in words",
       R"({"chain_id":"velk","intent":{"kind":"send","to":"velk1r","denom":"uvelk","amount":"1.5"}})", false,
       "Wallet: W\nChain: velk\nAction: send\nRecipient: velk1r\nAmount (base units): 1.5 uvelk\n"
       "Network fee (base units): not specified not specified"},

      // The intake's intents and withdraw request.
      {"bond intent", R"({"intent":{"message":{"type":"sorvat.native_yield.v1.RecordBondIntentICAPacket",
          "packet":{"BondUnits":50000000,"SorvatAtomDenom":"uatom","HostID":"cosmoshub-4"}}}})",
       false,
       "Bond 50 ATOM (50000000 uatom) on cosmoshub-4 through Sorvat\n\nWallet: W\nChain: not specified\n"
       "Action: approve the exact Sorvat intent below"},
      {"LP intent", R"({"intent":{"message":{"type":"sorvat.venue.v1.RecordVenueLPBondIntent",
          "packet":{"BondUnits":2500000,"AssetDenom":"uosmo","VenueID":"venue-7","HostID":"osmosis-1"}}}})",
       false,
       "Add 2.5 OSMO (2500000 uosmo) to venue venue-7 on osmosis-1 through Sorvat\n\nWallet: W\nChain: not specified\n"
       "Action: approve the exact Sorvat intent below"},
      {"bond units that are not an integer: no words",
       R"({"intent":{"message":{"type":"sorvat.native_yield.v1.RecordBondIntentICAPacket",
          "packet":{"BondUnits":"50000000","SorvatAtomDenom":"uatom","HostID":"cosmoshub-4"}}}})",
       false, "Wallet: W\nChain: not specified\nAction: approve the exact Sorvat intent below"},
      {"withdraw request", R"({"host_account":"cosmos1ica","host_id":"cosmoshub-4"})", false,
       "Ask Sorvat to withdraw from interchain account cosmos1ica on cosmoshub-4\n\nWallet: W\nChain: not specified"},
      {"withdraw request: the texts as signed, trimmed", R"({"host_account":"cosmos1ica\n","host_id":" cosmoshub-4 "})",
       false,
       "Ask Sorvat to withdraw from interchain account cosmos1ica on cosmoshub-4\n\nWallet: W\nChain: not specified"},
      {"withdraw request without a host: no words", R"({"host_account":"cosmos1ica","host_id":" "})", false,
       "Wallet: W\nChain: not specified"},
      {"bond intent: the packet's texts trimmed", R"({"intent":{"message":{
          "type":" sorvat.native_yield.v1.RecordBondIntentICAPacket",
          "packet":{"BondUnits":1,"SorvatAtomDenom":"uatom ","HostID":"\tcosmoshub-4"}}}})",
       false,
       "Bond 0.000001 ATOM (1 uatom) on cosmoshub-4 through Sorvat\n\nWallet: W\nChain: not specified\n"
       "Action: approve the exact Sorvat intent below"},

      // EVM transactions.
      {"ETH send", R"({"chain_id":"1","to":"0xabc","value":"500000000000000000","data":"0x","gas_limit":"21000",
                      "max_fee_per_gas":"3300000000"})",
       true,
       "Ethereum mainnet (chain 1)\nSend 0.5 ETH (500000000000000000 wei) to 0xabc\nFee at most 0.0000693 ETH\n\n"
       "Wallet: W\nChain: 1\nAction: Native coin transfer\nDestination: 0xabc\n"
       "Value (base units): 500000000000000000\nMaximum network fee (base units): 69300000000000"},
      {"contract call on Polygon", R"({"chain_id":"137","to":"0xdef","value":"0","data":"0xa9059cbb00",
                                      "gas_limit":"2","max_fee_per_gas":"4"})",
       true,
       "Polygon (chain 137)\nCall contract 0xdef, sending 0 POL (0 wei)\nFee at most 0.000000000000000008 POL\n\n"
       "Wallet: W\nChain: 137\nAction: Contract call\nDestination: 0xdef\nValue (base units): 0\n"
       "Method: 0xa9059cbb\nMaximum network fee (base units): 8"},
      {"token transfer: the token, the amount and the recipient, not 0 ETH",
       R"({"chain_id":"1","to":"0x7777777777777777777777777777777777777777","value":"0",
           "data":"0xa9059cbb0000000000000000000000007e5f4552091a69125d5dfcb7b8c2659029395bdf0000000000000000000000000000000000000000000000000000000000000fa0"})",
       true,
       "Ethereum mainnet (chain 1)\nSend 4000 base units of token contract 0x7777777777777777777777777777777777777777 to "
       "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf\n\nWallet: W\nChain: 1\nAction: Contract call\n"
       "Destination: 0x7777777777777777777777777777777777777777\nValue (base units): 0\nMethod: 0xa9059cbb"},
      {"unlimited approval of USDC",
       R"({"chain_id":"1","to":"0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48","value":"0",
           "data":"0x095ea7b30000000000000000000000007e5f4552091a69125d5dfcb7b8c2659029395bdfffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"})",
       true,
       "Ethereum mainnet (chain 1)\nAllow 0x7e5f4552091a69125d5dfcb7b8c2659029395bdf to spend an unlimited amount of token contract "
       "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48 (115792089237316195423570985008687907853269984665640564039457584007913129.639935 "
       "USDC (115792089237316195423570985008687907853269984665640564039457584007913129639935 base units))\n\n"
       "Wallet: W\nChain: 1\nAction: Contract call\nDestination: 0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48\n"
       "Value (base units): 0\nMethod: 0x095ea7b3"},
      {"contract creation: no method", R"({"chain_id":"1","to":"","value":"0","data":"0x60806040523480"})", true,
       "Ethereum mainnet (chain 1)\nCreate a contract, sending 0 ETH (0 wei)\n\nWallet: W\nChain: 1\n"
       "Action: Contract creation\nDestination: (contract creation)\nValue (base units): 0"},
      {"a chain the table does not name: wei only", R"({"chain_id":"1337","to":"0xabc","value":"5",
          "gas_limit":"21000","max_fee_per_gas":"3"})",
       true,
       "EVM chain 1337\nSend 5 wei to 0xabc\nFee at most 63000 wei\n\nWallet: W\nChain: 1337\n"
       "Action: Native coin transfer\nDestination: 0xabc\nValue (base units): 5\n"
       "Maximum network fee (base units): 63000"},
      {"vault swap: what leaves comes from the call data", swap_request, true,
       "Ethereum mainnet (chain 1)\nPay 0.25 ETH (250000000000000000 wei) into the bridge vault through contract " +
           std::string(swap_journal::swap::kChain1IntakeAddress) +
           "; receive at least 0.99 ATOM (990000 uatom) at cosmos1r\nFee at most 0.0072 ETH\n\nWallet: W\nChain: 1\nAction: Contract call\n"
       "Destination: " + std::string(swap_journal::swap::kChain1IntakeAddress) + "\nValue (base units): 0\nMethod: 0xf4c6d9e0\n"
       "Maximum network fee (base units): 7200000000000000"},
  };
  // Token calls are told by their data. In the transfer case the last word 0xfa0 is 4000, given in
  // base units because that contract is not a known token. The approval carries 2^256 - 1, which
  // is called unlimited and also written out, with six decimals for the known token. Vote options
  // are numbers in the request and words in the sentence: 1 is Yes, 3 is No, 4 is No with veto.
  for (const auto& c : cases) {
    // Compared whole, so the blank line, the order of the sentences and a missing or extra line
    // all count, which the tables on labelled lines alone cannot see.
    EXPECT_EQ(native_review_text(Json::parse(c.request), "W", c.evm), c.expected) << c.name;
  }
}

// The head of a review text: its sentences, before the blank line.
std::string head_of(const std::string& text) { return text.substr(0, text.find("\n\n")); }

// Makes address searches independent of case in the text searched: the sentences repeat an address
// as the request spells it, which may be mixed case. What is searched for has to be in lower case
// already.
std::string lower(std::string text) {
  for (char& c : text) c = ascii_lower(c);
  return text;
}

// Requests a hostile page could send: the transaction ethers builds and reads back from each
// (tests/crosscheck/review) is exactly the one the wallet signs, and the sentences above the
// labelled lines name its destination, every amount that leaves and the fee, in wei and in whole
// units. Call data shaped as a vault payment says "into the bridge vault" only when the call
// sends no value.
TEST(NativeReviewText, HostileEvmRequestsNameWhatIsSigned) {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/review/review_fixture.json");
  const Json fixture = Json::parse(in);
  // With an empty or shortened fixture the loop would pass having checked little or nothing, so
  // the size is a precondition.
  ASSERT_GE(fixture.size(), 30U);
  for (const Json& c : fixture) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const Json& request = c["request"];
    // The request goes through the reader and the conversion first, and the digest to be signed
    // has to equal the fixture's. This ties the text checks below to the same transaction: if the
    // hash differed, a sentence that agrees with the fixture would say nothing about what the
    // wallet signs.
    auto typed = requests::read_eth_tx_request(request);
    ASSERT_TRUE(typed.ok()) << typed.error();
    auto tx = eth_rpc::eth_tx_request_to_evm_tx(*typed);
    ASSERT_TRUE(tx.ok()) << tx.error();
    const auto hash = eip1559_signing_payload(*tx);
    EXPECT_EQ("0x" + to_hex(ByteView(hash.data(), hash.size())), c["signing_hash"]);

    // The review block is not part of the transaction, so it does not enter the hash above. When
    // the case has one, the request moves under tx beside it, the form in which the summary reads
    // its fields from tx; otherwise the bare request is shown.
    Json shown = request;
    if (!c["review"].is_null()) shown = Json{{"tx", request}, {"review", c["review"]}};
    const std::string head = head_of(native_review_text(shown, "W", true));
    // An empty coin stands for a chain without a known coin, and the checks below then expect wei
    // alone. With a coin, an amount reads like "0.5 ETH (500000000000000000 wei)"; without one,
    // like "5 wei".
    const std::string coin = c["chain_id"] == "1" ? " ETH" : c["chain_id"] == "137" ? " POL" : "";
    // A null to in the fixture marks a contract creation, which has no address to look for.
    if (c["to"].is_null()) {
      EXPECT_NE(head.find("Create a contract"), std::string::npos) << head;
    } else {
      // substr(2) drops "0x" and the head is lowered, so neither prefix nor letter case matters.
      // The fixture's address must itself be in lower case to be found.
      EXPECT_NE(lower(head).find(c["to"].get<std::string>().substr(2)), std::string::npos) << head;
    }
    // Both the whole amount and the wei have to appear as one phrase, so a right number beside the
    // wrong coin does not pass.
    for (const Json& amount : c["leaves"]) {
      const std::string wei = amount["wei"].get<std::string>() + " wei";
      EXPECT_NE(head.find(coin.empty() ? wei : amount["whole"].get<std::string>() + coin + " (" + wei + ")"),
                std::string::npos)
          << head;
    }
    EXPECT_NE(head.find("Fee at most " + (coin.empty() ? c["fee"]["wei"].get<std::string>() + " wei"
                                                        : c["fee"]["whole"].get<std::string>() + coin)),
              std::string::npos)
        << head;
    // A token call names its contract, its amount in base units (and in whole units where the
    // wallet knows the token), who receives or may spend it, and an unlimited allowance as such.
    if (const Json& token = c["token"]; !token.is_null()) {
      EXPECT_NE(lower(head).find(token["contract"].get<std::string>()), std::string::npos) << head;
      for (const Json& party : token["parties"]) {
        EXPECT_NE(lower(head).find(party.get<std::string>()), std::string::npos) << head;
      }
      const std::string base = token["base_units"].get<std::string>() + " base units";
      // For a known token the whole amount comes first and the base units follow in brackets; a
      // null whole in the fixture means the wallet is expected not to know the token.
      EXPECT_NE(head.find(token["whole"].is_null() ? base : token["whole"].get<std::string>() + " (" + base + ")"),
                std::string::npos)
          << head;
      // For an unknown token no dollar coin's name may turn up: a guessed symbol would make the
      // amount look like money of known worth.
      if (token["whole"].is_null()) {
        EXPECT_EQ(head.find(" USD"), std::string::npos) << head;
      }
      // Compared as two booleans, so the word has to be there for an unlimited allowance and
      // absent for other token calls. A plain find would miss a limited allowance described as
      // unlimited.
      EXPECT_EQ(head.find("unlimited") != std::string::npos, token["unlimited"].get<bool>()) << head;
    }
    const bool vault_sentence = head.find("into the bridge vault") != std::string::npos;
    // A vault payment sends no value: its one amount is the call data's.
    const bool vault_payment = !c["vault_amount"].is_null() && c["leaves"].size() == 1 && !coin.empty();
    // Checked in both directions as well. Data shaped as a vault payment gets the vault sentence
    // when the fixture has exactly one leaving amount and the chain's coin is known; a call that
    // sends value too has to be described without it.
    EXPECT_EQ(vault_sentence, vault_payment) << head;
  }
}

// The same for Cosmos requests: the signer's typed message is what the sentence must name, with
// every amount in whole units where the wallet knows the coin, the memo and the fee.
TEST(NativeReviewText, HostileCosmosRequestsNameWhatIsSigned) {
  // named holds phrases that have to occur somewhere in the sentences, so a case can leave out the
  // rest of the wording. A line feed in a memo appears as U+FFFD, the bytes EF BF BD, which keeps
  // the quoted memo on one line. An amount of 2^128 - 1 still gets whole units, while the leg of
  // 2^128 is shown as the text given, with its denomination. Pool shares have eighteen decimals,
  // so 123456789000000000000 reads 123.456789.
  struct Case {
    const char* name;
    const char* request;
    std::vector<std::string> named;
  } cases[] = {
      {"send with a memo", R"({"chain_id":"velk","fee_amount":"2641","fee_denom":"uvelk","memo":"invoice 7\nX",
          "intent":{"kind":"send","to":"velk1r","denom":"uvelk","amount":"1500000"}})",
       {"Send 1.5 VELK (1500000 uvelk) to velk1r, with the memo \"invoice 7\xEF\xBF\xBDX\"", "Network fee at most 0.002641 VELK"}},
      {"send with a padded amount", R"({"chain_id":"velk","fee_amount":"1","fee_denom":"uvelk",
          "intent":{"kind":"send","to":"velk1r","denom":"uvelk","amount":"+0009"}})",
       {"0.000009 VELK (9 uvelk) to velk1r", "Network fee at most 0.000001 VELK"}},
      {"send of 2^128 - 1", R"({"chain_id":"velk","fee_amount":"1","fee_denom":"uvelk",
          "intent":{"kind":"send","to":"velk1r","denom":"uvelk","amount":"340282366920938463463374607431768211455"}})",
       {"340282366920938463463374607431768.211455 VELK", "to velk1r"}},
      {"sweep leg on Sorvat pays its fee in SORVAT", R"({"chain_id":"sorvat-1","fee_amount":"2641","fee_denom":"usorvat",
          "intent":{"kind":"send","to":"sorvat1safe","denom":"usorvat","amount":"7000000"}})",
       {"Send 7 SORVAT (7000000 usorvat) to sorvat1safe", "Network fee at most 0.002641 SORVAT"}},
      {"bridge pool payment pays its fee in BRIDGE", R"({"chain_id":"bridge-1","fee_amount":"5000","fee_denom":"ubridge",
          "memo":"{\"bridge_intake\":{\"quote_id\":\"q1\"}}",
          "intent":{"kind":"send","to":"bridge1pool","denom":"uatom","amount":"250000"}})",
       {"Send 0.25 ATOM (250000 uatom) to bridge1pool, with its memo naming bridge quote q1, the quote the bridge will "
        "honour for this payment",
        "Network fee at most 0.005 BRIDGE"}},
      {"delegation", R"({"chain_id":"velk","fee_amount":"500","fee_denom":"uvelk","fee_granter":"velk1g",
          "intent":{"kind":"delegate","validator":"velkvaloper1v","denom":"uvelk","amount":"2000000"}})",
       {"Delegate 2 VELK (2000000 uvelk) to validator velkvaloper1v", "Network fee at most 0.0005 VELK, paid by velk1g"}},
      {"IBC transfer with a packet memo", R"({"chain_id":"velk","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"ibctransfer","source_channel":"channel-12","receiver":"osmo1r","denom":"uvelk",
                    "amount":"250000","timeout_timestamp":"1","packet_memo":"{\"wasm\":1}"}})",
       {"Send 0.25 VELK (250000 uvelk) to osmo1r over IBC channel channel-12, with the packet memo \"{\"wasm\":1}\"",
        "Network fee at most 0.0005 VELK"}},
      {"vote names its chain", R"({"chain_id":"akashnet-2","fee_amount":"500","fee_denom":"uakt",
          "intent":{"kind":"governancevote","proposal_id":"12","option":"1"}})",
       {"Vote Yes on proposal 12 of chain akashnet-2", "Network fee at most 0.0005 AKT"}},
      {"home-chain swap's minimum in whole units", R"({"chain_id":"velk","fee_amount":"500","fee_denom":"uvelk",
          "intent":{"kind":"userswap","source_amount":"1000000","target_asset":"ATOM","recipient":"cosmos1r",
                    "min_output":"475200"}})",
       {"Swap 1 VELK (1000000 uvelk) through the bridge for at least 0.4752 ATOM (475200 uatom), delivered to cosmos1r",
        "Network fee at most 0.0005 VELK"}},
      {"venue migration steps in pool shares and named coins", R"({"chain_id":"sorvat-1","fee_amount":"500",
          "fee_denom":"usorvat","intent":{"kind":"venuemigrationwithdraw","channel_id":"channel-1",
          "sender_ica":"osmo1ica","share_in_amount":"123456789000000000000"}})",
       {"return 123.456789 pool 3492 shares (123456789000000000000 gamm/pool/3492)", "Network fee at most 0.0005 SORVAT"}},
      {"venue deposit legs", R"({"chain_id":"sorvat-1","fee_amount":"500","fee_denom":"usorvat",
          "intent":{"kind":"venuemigrationdeposit","channel_id":"channel-1","sender_ica":"osmo1ica",
          "legs":[{"denom":"ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378","amount":"1000000",
                   "share_out_min_amount":"1"}]}})",
       {"Join pool 3586 with 1 LAVA (1000000 ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378)"}},
      {"bond intent", R"({"intent":{"message":{"type":"sorvat.native_yield.v1.RecordBondIntentICAPacket",
          "packet":{"BondUnits":50000000,"SorvatAtomDenom":"uatom","HostID":"cosmoshub-4"}}}})",
       {"Bond 50 ATOM (50000000 uatom) on cosmoshub-4 through Sorvat"}},
      {"a leg beyond 128 bits is shown as it stands, not left out", R"({"chain_id":"sorvat-1","fee_amount":"500",
          "fee_denom":"usorvat","intent":{"kind":"venuejoin","channel_id":"channel-1","sender_ica":"osmo1ica",
          "pool_id":"1","token_in_denom":"uosmo","token_in_amount":"1000000","share_out_min_amount":"5",
          "migration_legs":[{"denom":"uatom","amount":"340282366920938463463374607431768211456"}]}})",
       {"carrying 340282366920938463463374607431768211456 uatom", "Network fee at most 0.0005 SORVAT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // checked_review_text is used rather than native_review_text because it can refuse: these
    // requests have to pass its checks as well as be described, including the one whose memo holds
    // a line feed.
    auto checked = checked_review_text(Json::parse(c.request), "W", false);
    ASSERT_TRUE(checked.ok()) << checked.error();
    // Searching the head alone matters: the labelled lines repeat recipients and base amounts, and
    // a match there would hide a sentence that leaves them out.
    const std::string head = head_of(*checked);
    for (const std::string& words : c.named) EXPECT_NE(head.find(words), std::string::npos) << words << "\n" << head;
  }
}

// The memos the wallet writes itself are said in words in the head (a bond's or an LP deposit's
// instructions, the bridge quote a payment is bound to) and their JSON stays in the details below;
// a memo of any other shape, even one key more or one key repeated, is quoted as it stands.
TEST(NativeReviewText, MemosTheWalletWritesAreNamedAndTheirJsonLeftToTheDetails) {
  // 64 hex digits, the length of 32 bytes; the sentence has to repeat them in full as the
  // operation.
  const std::string root(64, 'a');
  // A bond memo has exactly these four keys, and the sentence is built from two of them, the root
  // and the ingress chain.
  const std::string bond_memo = R"({"ica_port":"icacontroller-sorvat1x","ingress_chain":"sorvat-1","message_root":")" +
                                root + R"(","type":"sorvat_native_yield_bond"})";
  // The LP memo has a fifth key, venue_id, and its type alone is not enough: the case without the
  // venue is quoted like an unknown memo.
  const std::string lp_memo = R"({"ica_port":"icacontroller-sorvat1x","ingress_chain":"bridge-1","message_root":")" +
                              root + R"(","type":"sorvat_venue_lp_bond","venue_id":"osmosis-pool-1"})";
  // A direct send carries the memo at the top level of the request. Its 5000000 uatom give the 5
  // ATOM of to_deposit.
  const auto send = [](const std::string& memo) {
    return Json{{"chain_id", "sorvat-1"}, {"fee_amount", "500"}, {"fee_denom", "usorvat"}, {"memo", memo},
                {"intent", {{"kind", "send"}, {"to", "sorvat1deposit"}, {"denom", "uatom"}, {"amount", "5000000"}}}};
  };
  // A transfer carries it inside the intent as packet_memo, and the request has no memo of its
  // own. The wording differs accordingly: "as its packet memo" in place of "as its memo".
  const auto transfer = [](const std::string& packet_memo) {
    return Json{{"chain_id", "velk"}, {"fee_amount", "500"}, {"fee_denom", "uvelk"},
                {"intent", {{"kind", "ibctransfer"}, {"source_channel", "channel-12"}, {"receiver", "bridge1deposit"},
                            {"denom", "uvelk"}, {"amount", "2500000"}, {"timeout_timestamp", "1"},
                            {"packet_memo", packet_memo}}}};
  };
  const std::string to_deposit = "Send 5 ATOM (5000000 uatom) to sorvat1deposit";
  // The memos that stay quoted differ from a recognised one by little. The repeated ingress_chain
  // is the subtle case: a parser that keeps one value per key would see a well-formed memo and
  // name one chain, though the signed text holds two. Its expected sentence therefore quotes both.
  // A quote id of 7 is quoted too, since it has to be a text, and so is a bridge quote with a
  // neighbour key.
  struct Case {
    std::string name;
    Json request;
    std::string head;  // the first sentence
  } cases[] = {
      {"bond deposit", send(bond_memo),
       to_deposit + ", with the bond's deposit instructions for Sorvat as its memo (operation " + root +
           ", entering at sorvat-1)"},
      {"LP deposit over IBC", transfer(lp_memo),
       "Send 2.5 VELK (2500000 uvelk) to bridge1deposit over IBC channel channel-12, with the LP deposit's "
       "instructions for Sorvat as its packet memo (venue osmosis-pool-1, operation " + root +
           ", entering at bridge-1)"},
      {"bridge quote", send(R"({"bridge_intake":{"quote_id":"q-77"}})"),
       to_deposit + ", with its memo naming bridge quote q-77, the quote the bridge will honour for this payment"},
      {"bond memo with a key more",
       send(R"({"type":"sorvat_native_yield_bond","message_root":"r","ica_port":"p","ingress_chain":"c","amount":"1"})"),
       to_deposit + ", with the memo \"{\"type\":\"sorvat_native_yield_bond\",\"message_root\":\"r\",\"ica_port\":\"p\","
                    "\"ingress_chain\":\"c\",\"amount\":\"1\"}\""},
      {"bond memo with a key repeated",
       send(R"({"type":"sorvat_native_yield_bond","message_root":"r","ica_port":"p","ingress_chain":"c","ingress_chain":"d"})"),
       to_deposit + ", with the memo \"{\"type\":\"sorvat_native_yield_bond\",\"message_root\":\"r\",\"ica_port\":\"p\","
                    "\"ingress_chain\":\"c\",\"ingress_chain\":\"d\"}\""},
      {"LP word without its venue", send(R"({"type":"sorvat_venue_lp_bond","message_root":"r","ica_port":"p","ingress_chain":"c"})"),
       to_deposit + ", with the memo \"{\"type\":\"sorvat_venue_lp_bond\",\"message_root\":\"r\",\"ica_port\":\"p\","
                    "\"ingress_chain\":\"c\"}\""},
      {"quote beside another key", send(R"({"bridge_intake":{"quote_id":"q"},"note":"x"})"),
       to_deposit + ", with the memo \"{\"bridge_intake\":{\"quote_id\":\"q\"},\"note\":\"x\"}\""},
      {"quote id that is not a text", send(R"({"bridge_intake":{"quote_id":7}})"),
       to_deposit + ", with the memo \"{\"bridge_intake\":{\"quote_id\":7}}\""},
      {"a plain memo", send("rent"), to_deposit + ", with the memo \"rent\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto texts = approval_texts(c.request, "W", false);
    ASSERT_TRUE(texts.ok()) << texts.error();
    const std::string head = head_of(texts->message);
    // The fee sentence stands on the next line of the head, so just the part before the first line
    // feed is compared, and in full.
    EXPECT_EQ(head.substr(0, head.find('\n')), c.head);
    // The memo as signed is in the details, whatever the head says of it.
    const Json& intent = c.request["intent"];
    // The transfer has packet_memo and no top-level memo, the send the reverse, so the lookup asks
    // for packet_memo first.
    const std::string memo = intent.contains("packet_memo") ? intent["packet_memo"].get<std::string>()
                                                            : c.request["memo"].get<std::string>();
    // The details are JSON, where a memo that is itself JSON has its quotes escaped. Dumping the
    // memo as a JSON string gives that spelling with the outer quotes; searching for the raw memo
    // would fail on {"type":...}.
    EXPECT_NE(texts->message.find(Json(memo).dump()), std::string::npos);
  }
}

// A control character in a field would draw lines of its own in the summary: the request is
// refused before the window, and the summary itself never carries one.
TEST(NativeReviewText, ControlCharactersNeverReachASummaryLine) {
  // Two refusals with different texts: one for controls that would start or disturb a line, one
  // for characters that reorder text. The table states which applies, so a direction control
  // reported as an ordinary control fails.
  const std::string kControl = "transaction contains control characters that the approval window cannot show";
  const std::string kBidi = "transaction contains misleading directional text";
  // The escapes stay inside raw strings, so the JSON parser decodes them and the field itself
  // holds the character. Beyond the ASCII controls and 0x7F, U+0085 and U+2028 are refused as
  // well. The fields tried include ones that appear just in the sentences, such as the bond's
  // HostID and the swap's recipient. The memo case is accepted because its summary does not show
  // the memo.
  struct Case {
    const char* name;
    std::string request;
    bool evm;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"line feed in the amount's denom",
       R"({"chain_id":"c","intent":{"kind":"send","to":"R","amount":"1","denom":"uvelk\nAmount (base units): 1 uvelk"}})",
       false, kControl},
      {"line feed in chain_id", R"({"chain_id":"c\nAction: send","intent":{"kind":"send"}})", false, kControl},
      {"carriage return in to", R"({"intent":{"kind":"send","to":"R\rX"}})", false, kControl},
      {"tab in amount", R"({"intent":{"kind":"send","amount":"1\t2"}})", false, kControl},
      {"line feed in fee_denom", R"({"fee_denom":"u\nRecipient: X","intent":{"kind":"send"}})", false, kControl},
      {"line feed in the kind", R"({"intent":{"kind":"send\nRecipient: X"}})", false, kControl},
      {"next line (C1) in a validator", R"({"intent":{"kind":"delegate","validator":"V\u0085X"}})", false,
       kControl},
      {"line separator in the receiver", R"({"intent":{"kind":"send","receiver":"R\u2028X"}})", false,
       kControl},
      {"delete character in the fee amount", R"({"fee_amount":"5\u007f","intent":{"kind":"send"}})",
       false, kControl},
      {"right-to-left override in the recipient",
       R"({"intent":{"kind":"send","to":"R\u202EX"}})", false, kBidi},
      {"line feed in the EVM destination", R"({"to":"0xabc\nValue (base units): 0","data":"0x"})", true, kControl},
      {"line feed in the EVM value", R"({"value":"1\n","data":"0x"})", true, kControl},
      {"line feed in the EVM data", R"({"data":"0xa9\nfoo"})", true, kControl},
      {"line feed in a bond's host, shown only in words",
       R"({"intent":{"message":{"type":"sorvat.native_yield.v1.RecordBondIntentICAPacket",
           "packet":{"BondUnits":1,"SorvatAtomDenom":"uatom","HostID":"cosmoshub-4\nSend 1 ETH"}}}})",
       false, kControl},
      {"right-to-left override in a fee granter",
       R"({"fee_amount":"1","fee_denom":"uvelk","fee_granter":"velk1\u202Eg",
           "intent":{"kind":"send","to":"R","amount":"1","denom":"uvelk"}})",
       false, kBidi},
      {"line feed in the vault swap's recipient",
       R"({"tx":{"chain_id":"1","value":"0","to":")" + std::string(swap_journal::swap::kChain1IntakeAddress) +
           R"(","data":"0xf4c6d9e0000000000000000000000000)" +
           std::string(swap_journal::swap::kPoolAddress.substr(2)) + std::string(64, '0') + std::string(64, '0') +
           R"("},"review":{"min_output_base":"1","target_denom":"uatom","recipient":"c\nX"}})",
       true, kControl},
      {"a control in a field not shown is left to the details", R"({"memo":"a\nb","intent":{"kind":"send"}})", false,
       ""},
      {"plain request", R"({"chain_id":"c","intent":{"kind":"send","to":"R","amount":"1","denom":"u"}})", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json request = Json::parse(c.request);
    auto checked = checked_review_text(request, "W", c.evm);
    // The unchecked text is built for refused requests too, so the checks below hold for the
    // summary itself and do not rest on the refusal.
    const std::string text = native_review_text(request, "W", c.evm);
    if (c.refusal.empty()) {
      ASSERT_TRUE(checked.ok()) << checked.error();
      EXPECT_EQ(*checked, text);
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), c.refusal);
    }
    // Whatever a field holds, the summary has exactly its own lines, and no control character.
    for (char ch : text) {
      // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20,
      // failing ordinary UTF-8 text. The cast keeps them in 128 to 255.
      const auto b = static_cast<unsigned char>(ch);
      // Line feeds separate the summary's own lines, so they pass here. One that came from a field
      // is caught below, through the label of the line it starts.
      if (b == '\n') continue;
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << static_cast<int>(b);
    }
    // U+0085 and U+2028 take two and three bytes in UTF-8, all of them above 0x7F, so the loop
    // over single bytes cannot see them.
    EXPECT_EQ(text.find("\xC2\x85"), std::string::npos);
    EXPECT_EQ(text.find("\xE2\x80\xA8"), std::string::npos);
    // Each labelled line is one of the review's own, each at most once.
    const std::string lines = labelled_lines(text);
    std::vector<std::string> labels;
    std::size_t start = 0;
    // The bound includes lines.size() so that an empty line after a final line feed is looked at
    // too; its empty label is not in known. When no further line feed is found, min turns npos
    // into the size, and end + 1 then ends the loop: for "a\nb" start goes 0, 2, 4.
    while (start <= lines.size()) {
      const std::size_t end = std::min(lines.find('\n', start), lines.size());
      const std::string line = lines.substr(start, end - start);
      // A line without ": " becomes its own label as a whole, since find gives npos and substr
      // then takes everything. A stray piece of a field is therefore reported as an unknown label.
      labels.push_back(line.substr(0, line.find(": ")));
      start = end + 1;
    }
    // A new labelled line in the summary has to be added here as well, or this test fails for the
    // cases that show it. Both the EVM and the Cosmos labels are listed, since the table mixes the
    // two.
    const std::vector<std::string> known = {"Wallet", "Chain", "Action", "Destination", "Value (base units)",
                                            "Method", "Recipient", "Validator", "Amount (base units)",
                                            "Network fee (base units)", "Maximum network fee (base units)"};
    for (const std::string& label : labels) {
      EXPECT_NE(std::find(known.begin(), known.end(), label), known.end()) << label;
      // Counts repeats: a denomination of "uvelk\nAmount (base units): 1 uvelk" drawn as it stands
      // would give a second Amount line with a known label, which the membership check alone lets
      // through.
      EXPECT_EQ(std::count(labels.begin(), labels.end(), label), 1) << label;
    }
  }
}

// Checks the whole message around a request that gives no sentences: labelled lines, notice,
// heading, then the JSON of what is approved.
TEST(NativeReviewText, ApprovalMessageHasNoticeAndIndentedSubject) {
  Json request = parse(R"({"chain_id":"c","memo":"m"})");
  auto texts = approval_texts(request, "velk1w", false);
  ASSERT_TRUE(texts.ok()) << texts.error();
  const std::string& message = texts->message;
  // rfind with position 0 can match at the start alone, so this is a prefix test. The prefix ends
  // in an opening brace, which fixes where the details begin.
  EXPECT_EQ(message.rfind("Wallet: velk1w\nChain: c\n\nCancel any request you did not initiate.\n\n"
                          "Exact transaction details (amounts in base units):\n{",
                          0),
            0u);
  Json subject = Json::object();
  subject["transaction"] = request;
  subject["wallet_owner"] = "velk1w";
  // The first brace in the message opens the details, as the lines before it have none. Comparing
  // from there to the end also shows that nothing follows the JSON.
  EXPECT_EQ(message.substr(message.find('{')), indented_json_text(subject));
}

// The characters found are U+202A to U+202E and U+2066 to U+2069, nine in all, and the table tries
// them all. The neighbours U+2029, U+202F, U+2065 and U+206A stand just outside the two ranges:
// make a range one step too wide and that case fails. The marks U+200E, U+200F and U+061C are let
// through, as they do not open an embedding, override or isolate.
TEST(BidiControl, ExplicitDirectionControlsAreFound) {
  struct Case {
    std::string text;
    bool found;
  } cases[] = {
      {"plain ascii", false},
      {"", false},
      {"send \u202E to", true},
      {"\u202A", true},
      {"\u202B\u202C", true},
      {"\u202D", true},
      {"isolate \u2067 here", true},
      {"\u2066", true},
      {"\u2068", true},
      {"end \u2069", true},
      {"only a mark \u200F here", false},
      {"\u200E\u061C", false},
      {"neighbours \u2029\u202F\u2065\u206A", false},
      {"caf\u00e9 \u20ac", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains_bidi_control(c.text), c.found) << c.text;
  }
}

// The items are the message, a label and an entry per row, then confirm and cancel, which makes 2n
// + 3. With two rows: message 0, label 1, entry 2, label 3, entry 4, confirm 5, cancel 6. Row i
// therefore has its label at 1 + 2i and its entry at 2 + 2i.
TEST(DialogLayout, RowsInOrderWithCancelAsDefault) {
  for (std::size_t n = 0; n <= kMaxDialogFields; ++n) {
    NativeDialogRequest r{"T", "M", {}, "OK"};
    // Alternating the secret flag and numbering the labels makes a mix-up between rows visible;
    // identical rows would pass in the wrong order.
    for (std::size_t i = 0; i < n; ++i) r.fields.push_back({"L" + std::to_string(i), i % 2 == 0});
    DialogLayout layout = native_dialog_layout(r);
    EXPECT_EQ(layout.width, 380);
    EXPECT_EQ(layout.message_width, 360);
    EXPECT_EQ(layout.message_height, 108);
    // Fatal, unlike the checks around it, because the indexes used below fit this size alone.
    ASSERT_EQ(layout.items.size(), 2 * n + 3);

    // The message takes the keyboard focus (to scroll it); it names nothing.
    EXPECT_EQ(layout.items.front().kind, DialogItemKind::message);
    EXPECT_EQ(layout.items.front().text, "M");
    EXPECT_TRUE(layout.items.front().focusable);
    EXPECT_FALSE(layout.items.front().names_item.has_value());
    for (std::size_t i = 0; i < n; ++i) {
      const DialogItem& label = layout.items[1 + 2 * i];
      const DialogItem& entry = layout.items[2 + 2 * i];
      EXPECT_EQ(label.kind, DialogItemKind::label);
      EXPECT_EQ(label.text, "L" + std::to_string(i));
      EXPECT_FALSE(label.focusable);
      // The label points at its entry by index into items, so inserting an item before the rows
      // means that these indexes have to move too.
      EXPECT_EQ(label.names_item, std::optional<std::size_t>(2 + 2 * i));  // its own entry
      EXPECT_EQ(entry.kind, DialogItemKind::entry);
      EXPECT_EQ(entry.secret, i % 2 == 0);
      EXPECT_TRUE(entry.focusable);
      EXPECT_TRUE(entry.text.empty());
    }
    const DialogItem& confirm = layout.items[layout.items.size() - 2];
    const DialogItem& cancel = layout.items.back();
    EXPECT_EQ(confirm.kind, DialogItemKind::confirm);
    EXPECT_EQ(confirm.text, "OK");
    EXPECT_EQ(cancel.kind, DialogItemKind::cancel);
    EXPECT_EQ(cancel.text, "Cancel");
    EXPECT_TRUE(confirm.focusable && cancel.focusable);
    // A focusable message makes no button default: "Cancel" stays the default.
    EXPECT_EQ(layout.default_item, layout.items.size() - 1) << n << " rows";
  }
}

// What a person types at once must land in the dialog: with rows, the focus starts in the first
// one (a focused "Cancel" would be pressed by the first space); without rows it rests on
// "Cancel".
TEST(DialogLayout, FocusStartsInTheFirstRowOrOnCancel) {
  // Focus is separate from the default item of the test above: with rows the two differ, as the
  // default stays on "Cancel". The secret column tells the rows apart. In the third case the first
  // row is plain and the second secret, so false proves that the first has the focus. A field
  // written as {"a"} leaves the flag out and counts as not secret.
  struct Case {
    std::vector<NativeDialogField> fields;
    DialogItemKind focused;
    bool secret;
  } cases[] = {
      {{}, DialogItemKind::cancel, false},
      {{{"Password", true}}, DialogItemKind::entry, true},
      {{{"Type SAVED", false}, {"Password", true}}, DialogItemKind::entry, false},
      {{{"a"}, {"b", true}, {"c", true}, {"d", true}}, DialogItemKind::entry, false},
  };
  for (const auto& c : cases) {
    DialogLayout layout = native_dialog_layout({"T", "M", c.fields, "OK"});
    // focus_item is an index into items, so it is checked before it is used below.
    ASSERT_LT(layout.focus_item, layout.items.size());
    const DialogItem& focused = layout.items[layout.focus_item];
    EXPECT_EQ(focused.kind, c.focused) << c.fields.size() << " rows";
    EXPECT_EQ(focused.secret, c.secret) << c.fields.size() << " rows";
  }
}

}  // namespace
}  // namespace velk::review
