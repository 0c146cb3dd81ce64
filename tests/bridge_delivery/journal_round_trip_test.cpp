// The evidence a verified delivery yields is what the journal accepts: recorded on a swap that
// has its source outcome, it moves the swap to "delivered" and passes the journal's own check of
// stored evidence (origin, endpoint path, intake address and the copied reply fields).
#include <gtest/gtest.h>

#include <string>

#include "app/bridge_delivery/delivery_reply.hpp"
#include "app/bridge_delivery/delivery_request.hpp"
#include "tests/bridge_delivery/delivery_replies.hpp"
#include "tests/swap_journal/prepare_support.hpp"
#include "vault/swap_journal/swap_evidence.hpp"
#include "vault/swap_journal/swap_queries.hpp"

namespace velk::bridge_delivery::round_trip_test {
namespace {

using swap_journal::EvmVaultSwapBinding;
using swap_journal::EvmVaultSwapRecord;
using swap_journal::swap_test::SwapDirectory;

class DeliveryRoundTrip : public SwapDirectory {
 protected:
  // A journaled swap at "source_succeeded", its state file in place.
  EvmVaultSwapRecord stored(const EvmVaultSwapBinding& binding) {
    const EvmVaultSwapRecord r = swap_journal::swap_test::record_in(*first, binding, "source_succeeded");
    put_bytes(r.pay_tx.substr(2), swap_journal::swap_test::ext_of(r.status), swap_journal::evm_vault_swap_record_json(r));
    return r;
  }

  // Sends the reply through the verification and records its evidence.
  void deliver(const EvmVaultSwapRecord& record, const Json& reply) {
    const auto request = build_bridge_delivery_request(settings::built_in_settings(), record);
    ASSERT_TRUE(request) << request.error();
    const test_clock::FakeWallClock clock;
    auto evidence =
        verify_bridge_delivery(settings::built_in_settings(), clock, reply.dump(2), reply, record, request->endpoint_path);
    ASSERT_TRUE(evidence) << evidence.error();
    auto delivered = swap_journal::record_evm_vault_swap_delivery(context(*first), record.pay_tx, *evidence);
    ASSERT_TRUE(delivered.ok()) << swap_journal::evm_vault_swap_error_message(delivered.error());
    EXPECT_EQ(delivered->status, "delivered");
    ASSERT_TRUE(delivered->delivery);
    EXPECT_TRUE(swap_journal::verify_delivery_evidence(*delivered->delivery, *delivered).ok());
    EXPECT_EQ(delivered->delivery->bridge_response_json, reply.dump(2));
    auto loaded = swap_journal::load_evm_vault_swap(context(*first), record.pay_tx);
    ASSERT_TRUE(loaded.ok()) << swap_journal::evm_vault_swap_error_message(loaded.error());
    EXPECT_EQ(*loaded, *delivered);
  }
};

TEST_F(DeliveryRoundTrip, CosmosDeliveryIsJournaled) {
  const auto record = stored(swap_journal::swap_test::eth_cosmos_binding(signer_of(*first)));
  // Two legs: 600000 and 400000 gross, 999000 net against a floor of 990000.
  deliver(record, testing::cosmos_reply(record, {testing::SampleLeg(600000), testing::SampleLeg(400000)}));
}

TEST_F(DeliveryRoundTrip, SettlementDeliveryIsJournaled) {
  EvmVaultSwapBinding b = swap_journal::swap_test::eth_cosmos_binding(signer_of(*first));
  b.rail = "eth-pol";
  b.route_id = "ethereum-eth-pol-opening";
  b.target_asset = "POL";
  b.target_denom = "upol";
  b.recipient = "0x00000000000000000000000000000000000000b2";
  b.min_output_base = "4000";
  const auto record = stored(b);
  deliver(record, testing::evm_reply(record));
}

}  // namespace
}  // namespace velk::bridge_delivery::round_trip_test
