// A bridge delivery reply from arbitrary bytes: read as the capped reader reads a reply body, then
// verified against fixed swaps of the four rails. No crash; a reply that some swap accepts yields
// evidence that repeats that swap's fields, keeps the reply text byte for byte and leaves the four
// signing fields empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/bridge_delivery/delivery_reply.hpp"
#include "app/bridge_delivery/delivery_request.hpp"
#include "app/net/capped_reply.hpp"
#include "app/settings/settings.hpp"
#include "base/common/clock.hpp"
#include "vault/swap_journal/swap_constants.hpp"

namespace {

// Aborts so that the fuzzer reports a broken property as a crash and keeps the input; unlike
// assert, it also works when NDEBUG is set.
void require(bool condition) {
  if (!condition) std::abort();
}

// The values that differ from swap to swap; record_of adds the rest. The table fills binding by
// position, so its entries must follow the field order of EvmVaultSwapBinding.
struct FixedSwap {
  const char* pay_tx;
  const char* evidence_ref;
  velk::swap_journal::EvmVaultSwapBinding binding;
};

// The records of the delivery cases (tests/crosscheck/bridge_delivery), whose replies seed this.
const FixedSwap kSwaps[] = {
    {"0x71d7ee6bdb5fc6243f6ac6c26065b40aad339b5a1be8bcc6ef9646227a7dd918",
     "0xd549ee167b381da6c36c33ac445584c161f988afe7dd181f32b520bba0530556",
     {"1", "9", "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf", "1000000000000000000", "eth-pol",
      "ethereum-eth-pol-opening", "POL", "upol", "0x8ba1f109551bd432803012645ac136ddd64dba72", "4200000000000000000",
      "0x3445b025977ca236335563117b4a69789d0889a4", "0x5c7bcd6e7de5423a257d81b442095a1a6ced35c5", "account-0",
      "ueth"}},
    {"0xf36915b452e165290772242e3f02266c1ba40bf75f2dd79d34438534a6f64ffa",
     "0x9e1a82551c31533df0bc2e7d90a09e6bbea16717ce5864cd4de099436bd9fe98",
     {"137", "3", "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf", "1999", "pol-eth", "polygon-pol-eth-opening", "ETH",
      "ueth", "0x8ba1f109551bd432803012645ac136ddd64dba72", "7", "0x3445b025977ca236335563117b4a69789d0889a4",
      "0x4e83362442b8d1bec281594cea3050c8eb01311c", "account-0", "upol"}},
    {"0x462e5709a3f37bf7e4f4c82b8c222b1e00716a56665c6e703a38b0ab77a382b7",
     "0xb27be35edd92fa0e2dc1c964f394e07e8fb61d94b74a901f2f09b2068bab62ae",
     {"1", "5", "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf", "1000000000000000", "eth-cosmos",
      "ethereum-eth-atom-opening", "ATOM", "uatom", "cosmos1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu", "999",
      "0x3445b025977ca236335563117b4a69789d0889a4", "0x5c7bcd6e7de5423a257d81b442095a1a6ced35c5", "account-0",
      "ueth"}},
    {"0xf5797b0d3530f9ad1854d4a71d60d6761187a41a3230f25cae714671a6b17fcf",
     "0x0cc79827cb377a7111a1eb5c78cccbc1b0b085a5e79265ac393933d9d3535143",
     {"137", "12", "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf", "25000000000000000000", "pol-cosmos",
      "polygon-pol-osmo-opening", "OSMO", "uosmo", "osmo1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5nhkm6x", "1998",
      "0x3445b025977ca236335563117b4a69789d0889a4", "0x4e83362442b8d1bec281594cea3050c8eb01311c", "account-0",
      "upol"}},
};

// Builds the record in memory in the state where the source payment has succeeded and no delivery
// is recorded. Fields not set here keep their defaults.
velk::swap_journal::EvmVaultSwapRecord record_of(const FixedSwap& swap) {
  velk::swap_journal::EvmVaultSwapRecord r;
  r.schema = std::string(velk::swap_journal::swap::kRecordSchemaV3);
  r.status = std::string(velk::swap_journal::swap::kStatusSourceSucceeded);
  r.pay_tx = swap.pay_tx;
  r.binding = swap.binding;
  // The payment hash and the binding are repeated from the record itself, so the authorization
  // agrees with it and a refusal comes from the reply, not from a mismatch inside the record.
  r.authorization = {std::string(velk::swap_journal::swap::kAuthorizationSchema),
                     std::string(velk::swap_journal::swap::kAuthorizationProofKind), swap.pay_tx, swap.evidence_ref,
                     swap.binding};
  return r;
}

// A constant time makes the outcome depend on the input bytes alone, so a failing input fails
// again when replayed.
class FixedWallClock final : public velk::WallClock {
 public:
  // In milliseconds this is 1'765'000'300'123, the fetched_at_unix_ms that check_accepted expects;
  // change both together.
  std::uint64_t unix_nanos() const override { return 1'765'000'300'123'000'000ULL; }
};

// Compares the evidence with the record and the request path rather than with the parsed reply, so
// a reply cannot slip its own recipient, amount or vault into accepted evidence.
void check_accepted(const velk::swap_journal::EvmVaultSwapDeliveryEvidence& e, const velk::swap_journal::EvmVaultSwapRecord& r,
                    const std::string& body, const std::string& path) {
  const auto& b = r.binding;
  require(e.pay_tx == r.pay_tx && e.authorization_evidence_ref == r.authorization.evidence_ref);
  require(e.target_asset == b.target_asset && e.target_denom == b.target_denom && e.recipient == b.recipient);
  require(e.source_amount_base_units == b.source_amount_base_units && e.min_output_base == b.min_output_base);
  // The body compared is the one the capped reader returned, which is also the text handed to the
  // verification.
  require(e.assigned_vault == b.tx_to && e.endpoint_path == path && e.bridge_response_json == body);
  // Only chain "1" is tested for; the other branch stands for 137, the one other chain in kSwaps.
  // A swap on a third chain would need its own case.
  require(e.assigned_vault_intake == (b.chain_id == "1" ? velk::swap_journal::swap::kChain1IntakeAddress
                                                         : velk::swap_journal::swap::kChain137IntakeAddress));
  require(e.bridge_origin == velk::swap_journal::swap::kBridgeOrigin && e.fetched_at_unix_ms == 1'765'000'300'123ULL);
  // The verification is passed no signer, so a value in any of these would be a claim that nothing
  // has signed yet.
  require(e.bridge_response_sha256.empty() && e.delivery_evidence_ref.empty() && e.native_signer.empty() &&
          e.native_signature.empty());
  // Only the length is checked here, not the characters.
  require(e.delivery_ref.size() == 64);
}

}  // namespace

// Takes one input through the capped reader and then tries it against every fixed swap. A refusal
// at either stage is a normal result; only a crash or a failed require counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and shared by later ones; both statics are const, so no input changes
  // them for the next.
  static const velk::settings::Settings settings = velk::settings::built_in_settings();
  static const FixedWallClock clock;
  std::string body(reinterpret_cast<const char*>(data), size);
  // The status is fixed at 200, so the input varies the body alone.
  auto reply = velk::net::capped_json_reply_from_body(std::move(body), 200, velk::net::kBridgeDeliveryService);
  if (!reply) return 0;
  // The same reply may be refused for one swap and accepted for another, so a refusal does not end
  // the loop.
  for (const FixedSwap& swap : kSwaps) {
    const auto record = record_of(swap);
    // The path follows from the swap's rail, which must be one that delivery_endpoint_path knows.
    // The two calls after it have their results dropped: they run only to show that they survive
    // any reply object.
    const std::string path(velk::bridge_delivery::delivery_endpoint_path(record.binding.rail).value());
    (void)velk::bridge_delivery::is_delivered_receipt(reply->status, reply->object);
    (void)velk::bridge_delivery::bridge_delivery_error_text(reply->status, reply->object);
    auto evidence = velk::bridge_delivery::verify_bridge_delivery(settings, clock, reply->body, reply->object, record, path);
    if (evidence) check_accepted(*evidence, record, reply->body, path);
  }
  return 0;
}
