/*
 * Checks how a request made of text fields turns into a transaction with 64-bit numbers, decoded
 * call data and an optional recipient. The table-driven test changes one valid request per case
 * and compares the exact error text, which also pins the order in which fields are read. The
 * second test checks the converted values, and that an empty recipient is kept as no recipient.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/eth_rpc/tx_request.hpp"

namespace velk::eth_rpc {
namespace {

constexpr const char* kRequestTo = "0x44f649fc8dc77694e6abef1aa966983dd6ed7c64";

// The numbers differ from one another, so a swapped pair of fields would show in the Fields test.
requests::EthTxRequest good_request() { return {"1", "7", "2", "30", "21000", kRequestTo, "5", "0x", std::nullopt}; }

// Fields are read recipient first, then call data, then the six numbers in order; the first
// failure is the answer.
TEST(EthTxRequestToEvmTx, FirstErrorWins) {
  // Cases with two bad fields fix the order: an empty chain id beside nonce "x" must give "invalid
  // number: " with nothing after it. The rejected text is repeated unchanged, so " 2" leaves two
  // spaces after the colon. 18446744073709551616 is 2^64, the first value that does not fit.
  struct Case {
    const char* name;
    void (*edit)(requests::EthTxRequest&);
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"as sent", [](requests::EthTxRequest&) {}, nullptr},
      {"data 0x is empty", [](requests::EthTxRequest& r) { r.data = "0x"; }, nullptr},
      {"data without prefix", [](requests::EthTxRequest& r) { r.data = "ABcd"; }, nullptr},
      {"upper-case prefix", [](requests::EthTxRequest& r) { r.data = "0Xabcd"; }, "invalid calldata hex"},
      {"odd data", [](requests::EthTxRequest& r) { r.data = "0x123"; }, "invalid calldata hex"},
      {"non-hex data", [](requests::EthTxRequest& r) { r.data = "0xzz"; }, "invalid calldata hex"},
      {"negative nonce", [](requests::EthTxRequest& r) { r.nonce = "-1"; }, "invalid number: -1"},
      {"plus gas limit", [](requests::EthTxRequest& r) { r.gas_limit = "+21000"; }, nullptr},
      {"leading zeros", [](requests::EthTxRequest& r) { r.chain_id = "0137"; }, nullptr},
      {"spaces-only to", [](requests::EthTxRequest& r) { r.to = "   "; }, nullptr},
      {"to with a leading space", [](requests::EthTxRequest& r) { r.to = std::string(" ") + kRequestTo; },
       "invalid eth address hex"},
      {"to upper-case prefix", [](requests::EthTxRequest& r) { r.to = "0X44f649fc8dc77694e6abef1aa966983dd6ed7c64"; },
       "invalid eth address hex"},
      {"short to", [](requests::EthTxRequest& r) { r.to = "0x44f6"; }, "eth address must be 20 bytes"},
      {"bad to and bad chain id", [](requests::EthTxRequest& r) { r.to = "0xqq"; r.chain_id = "x"; },
       "invalid eth address hex"},
      {"bad data and bad chain id", [](requests::EthTxRequest& r) { r.data = "0x1"; r.chain_id = "x"; },
       "invalid calldata hex"},
      {"bad chain id and nonce", [](requests::EthTxRequest& r) { r.chain_id = ""; r.nonce = "x"; }, "invalid number: "},
      {"bad nonce and fee", [](requests::EthTxRequest& r) { r.nonce = "1.0"; r.max_fee_per_gas = "x"; },
       "invalid number: 1.0"},
      {"bad priority and max fee",
       [](requests::EthTxRequest& r) { r.max_priority_fee_per_gas = " 2"; r.max_fee_per_gas = "y"; },
       "invalid number:  2"},
      {"bad max fee and gas", [](requests::EthTxRequest& r) { r.max_fee_per_gas = "++1"; r.gas_limit = "y"; },
       "invalid number: ++1"},
      {"bad gas and value", [](requests::EthTxRequest& r) { r.gas_limit = "1e3"; r.value = "y"; },
       "invalid number: 1e3"},
      {"value beyond 64 bits", [](requests::EthTxRequest& r) { r.value = "18446744073709551616"; },
       "invalid number: 18446744073709551616"},
      {"rpc is not read", [](requests::EthTxRequest& r) { r.rpc = "not a url"; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, since an edit would otherwise carry over into the next.
    requests::EthTxRequest request = good_request();
    c.edit(request);
    auto tx = eth_tx_request_to_evm_tx(request);
    if (c.error) {
      ASSERT_FALSE(tx);
      EXPECT_EQ(tx.error(), c.error);
    } else {
      EXPECT_TRUE(tx) << tx.error();
    }
  }
}

TEST(EthTxRequestToEvmTx, Fields) {
  requests::EthTxRequest request = good_request();
  request.gas_limit = "+21000";
  // Digits decode in either case, but the prefix has to be a lower-case 0x, as the table above
  // shows.
  request.data = "0xA9059cbb";
  auto tx = eth_tx_request_to_evm_tx(request);
  ASSERT_TRUE(tx) << tx.error();
  EXPECT_EQ(tx->chain_id, 1u);
  EXPECT_EQ(tx->nonce, 7u);
  EXPECT_EQ(tx->max_priority_fee_per_gas, 2u);
  EXPECT_EQ(tx->max_fee_per_gas, 30u);
  EXPECT_EQ(tx->gas_limit, 21000u);
  EXPECT_EQ(tx->value, 5u);
  EXPECT_EQ(tx->data, (Bytes{0xa9, 0x05, 0x9c, 0xbb}));
  ASSERT_TRUE(tx->to.has_value());
  // The first and last bytes of the 20 show that the address is stored in the order it is written.
  EXPECT_EQ((*tx->to)[0], 0x44);
  EXPECT_EQ((*tx->to)[19], 0x64);

  // No recipient means contract creation, so empty text is valid here and not an address of the
  // wrong length.
  request.to = "";
  request.data = "";
  auto creation = eth_tx_request_to_evm_tx(request);
  ASSERT_TRUE(creation) << creation.error();
  EXPECT_FALSE(creation->to.has_value());
  EXPECT_TRUE(creation->data.empty());
}

}  // namespace
}  // namespace velk::eth_rpc
