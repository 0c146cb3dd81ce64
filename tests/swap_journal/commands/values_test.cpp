// The swap records as JSON values: keys in byte order, and read back equal where a reader exists.

#include <gtest/gtest.h>

#include <string>

#include "app/vault_swap/views.hpp"
#include "tests/swap_journal/sample_records.hpp"

namespace velk::vault_swap {
namespace {

using swap_journal::swap_test::hex64;
using swap_journal::swap_test::sample_authorization;
using swap_journal::swap_test::sample_binding;

// Pins the exact JSON text that the swap converters produce for a binding, an authorization, a
// review and a prepare request. The expected texts are spelled out as literals, so a renamed,
// added, dropped or reordered key fails the comparison. The review and the prepare request also go
// back through their readers and must equal the struct they came from, while the binding and the
// authorization are only written.
const std::string kOwner = "0x" + std::string(40, 'a');
const std::string kTxTo = "0x" + std::string(40, 'b');

// Has to agree field for field with sample_binding(), including both addresses. The text serves
// twice: as a whole dump, and nested under "binding" in the authorization.
std::string binding_value_text() {
  return R"({"account_id":"account-0","chain_id":"1","min_output_base":"990","nonce":"7","owner":")" + kOwner +
         R"(","pay_denom":"ueth","pool":"0x3445b025977ca236335563117b4a69789d0889a4","rail":"eth-cosmos",)"
         R"("recipient":"cosmos1recipient","route_id":"route-eth-atom","source_amount_base_units":"1000000",)"
         R"("target_asset":"ATOM","target_denom":"uatom","tx_to":")" +
         kTxTo + R"("})";
}

TEST(SwapValues, BindingAndAuthorizationKeysInByteOrder) {
  EXPECT_EQ(evm_vault_swap_binding_to_value(sample_binding()).dump(), binding_value_text());
  EXPECT_EQ(evm_vault_swap_authorization_to_value(sample_authorization()).dump(),
            R"({"binding":)" + binding_value_text() + R"(,"evidence_ref":")" + hex64('2') + R"(","pay_tx":")" +
                hex64('1') +
                R"(","proof_kind":"eip1559_user_withdraw_evidence_v1",)"
                R"("schema":"wallet.evm_vault_swap.authorization.v1"})");

  // The view's writer keeps its own order for the same authorization.
  std::string written;
  swap_journal::serialize_evm_vault_swap_authorization(sample_authorization(), written);
  // rfind with position 0 can match only at the start, so this is a prefix check. The value form
  // above opens with "binding" instead.
  EXPECT_EQ(written.rfind(R"({"schema":"wallet.evm_vault_swap.authorization.v1","proof_kind":)", 0), 0u) << written;
}

// The initializer is positional: "1000" is the source amount and "990" the minimum output. The
// mixed-case addresses show that conversion keeps letter case.
requests::EvmVaultSwapReview sample_review() {
  return {"0x9858EfFD232B4033E47d90003D41EC34EcaEda94",
          "1000",
          "eth-cosmos",
          "ethereum-eth-atom-opening",
          "atom",
          "uatom",
          "cosmos1abc",
          "990",
          "0x3445B025977CA236335563117B4A69789D0889A4",
          "account-0",
          "ueth"};
}

const std::string kReviewValueText =
    R"({"account_id":"account-0","min_output_base":"990","owner":"0x9858EfFD232B4033E47d90003D41EC34EcaEda94",)"
    R"("pay_denom":"ueth","pool":"0x3445B025977CA236335563117B4A69789D0889A4","rail":"eth-cosmos",)"
    R"("recipient":"cosmos1abc","route_id":"ethereum-eth-atom-opening","source_amount_base_units":"1000",)"
    R"("target_asset":"atom","target_denom":"uatom"})";

TEST(SwapValues, ReviewAndPrepareRequestReadBackEqual) {
  const Json review = evm_vault_swap_review_to_value(sample_review());
  EXPECT_EQ(review.dump(), kReviewValueText);
  EXPECT_EQ(requests::kEvmVaultSwapReview.read(review).value(), sample_review());

  // The transaction fields are positional too, with the priority fee (1000000000) ahead of the
  // maximum fee (30000000000). The dump reverses them, because "max_fee" sorts before
  // "max_priority". The empty rpc must appear as null, not be left out.
  const requests::EvmVaultSwapPrepareRequest request{
      {"1", "7", "1000000000", "30000000000", "120000", kTxTo, "0", "0xf4c6d9e0", std::nullopt}, sample_review()};
  const Json value = evm_vault_swap_prepare_request_to_value(request);
  EXPECT_EQ(value.dump(), R"({"review":)" + kReviewValueText +
                              R"(,"tx":{"chain_id":"1","data":"0xf4c6d9e0","gas_limit":"120000",)"
                              R"("max_fee_per_gas":"30000000000","max_priority_fee_per_gas":"1000000000",)"
                              R"("nonce":"7","rpc":null,"to":")" +
                              kTxTo + R"(","value":"0"}})");
  EXPECT_EQ(requests::kEvmVaultSwapPrepareRequest.read(value).value(), request);

  auto with_rpc = request;
  // The spaces around the address must survive both directions: neither the writer nor the reader
  // may trim it.
  with_rpc.tx.rpc = " https://rpc.example ";
  const Json rpc_value = evm_vault_swap_prepare_request_to_value(with_rpc);
  EXPECT_EQ(rpc_value["tx"]["rpc"], " https://rpc.example ");
  EXPECT_EQ(requests::kEvmVaultSwapPrepareRequest.read(rpc_value).value(), with_rpc);
}

}  // namespace
}  // namespace velk::vault_swap
