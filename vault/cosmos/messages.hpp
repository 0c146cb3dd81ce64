#pragma once
// The allow-list of Cosmos messages: the one place where a typed intent becomes chain messages.
//
// build_allowed_messages checks one intent against a fixed policy and returns its messages as
// protobuf Any values; anything the policy does not name is never signed. Every refusal is the
// single error "could not build or sign the transaction", without saying which rule failed.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/clock.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/intents/payload.hpp"
#include "model/intents/signing.hpp"
#include "vault/errors/vault_error.hpp"

namespace velk::cosmos {

// A protobuf Any: the message's type URL and its encoded bytes.
struct Any {
  std::string type_url;
  Bytes value;
  bool operator==(const Any&) const = default;
};

// The parts of the policy that are not fixed: where the bridge pool lives, what time it is and,
// for a deposit that funds an operation, that operation's root memo.
struct MessagePolicy {
  // The bridge chain's pool address that bridge payments must go to (a setting).
  std::string bridge_pool_address;
  // The IBC time-out rule reads the wall clock.
  std::shared_ptr<const WallClock> clock;
  // Set only when the request carries the operation it funds: the memo object of that operation.
  // An IBC transfer's packet memo that parses (no key repeated) to an equal object is admitted.
  std::optional<Json> operation_root_memo = std::nullopt;
};

// The transfer port, the venue pools and assets, and the bridge payment routes.
inline constexpr std::string_view kTransferPort = "transfer";
inline constexpr std::uint64_t kMigrationExitPool = 3492;
inline constexpr std::uint64_t kMigrationSwapPool = 3497;
inline constexpr std::uint64_t kMigrationJoinPool = 3586;
inline constexpr std::string_view kMigrationShareDenom = "gamm/pool/3492";
inline constexpr std::array<std::string_view, 8> kVenueAssets = {
    "ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378",
    "ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2",
    "ibc/698350B8A61D575025F3ED13E9AC9C0F45C89DEFE92F76D5838F1D3C1A7FF7C9",
    "ibc/794C7D7F3B857713878A3A1927251FA6AC1EEE520424C1F6FAFE9BA26D476138",
    "ibc/C140AFD542AE77BD7DCC83F13FDD8C5E5BB8C4929785E6EC2F4C636F98F17901",
    "ibc/D79E7D83AB399BFFF93433E54FAA480C191248FC556924A2A8351AE2638B3877",
    "ibc/EA1D43981D5C9A1C4AAEA9C23BB1D4FA126BA9BC7020A25E0AE4AA841EA25DC5",
    "uosmo",
};
inline constexpr std::string_view kConvertTokenIn =
    "ibc/498A0751C798A0D9A389AA3691123DADA57DAA4FE165D5C75894505B876BA6E4";
inline constexpr std::string_view kConvertTokenOut = kVenueAssets[3];
struct BridgeRoute {
  std::string_view chain_id;
  std::string_view source_channel;
};
inline constexpr std::array<BridgeRoute, 2> kBridgeRoutes = {{{"velk", "channel-12"}, {"sorvat-1", "channel-4"}}};
// An IBC time-out may lie at most this far ahead.
inline constexpr std::uint64_t kMaxIbcTimeoutAheadNanos = 3'600'000'000'000ULL;
// A bridge payment memo is at most this long.
inline constexpr std::size_t kMaxBridgeMemoBytes = 256;

// The Any list of one intent signed by `signer` on `chain_id`, or VaultError::Kind::Signing.
Result<std::vector<Any>, VaultError> build_allowed_messages(const SigningIntent& intent, std::string_view signer,
                                                            std::string_view chain_id, const MessagePolicy& policy);

// ASCII letters, digits and '/' only; the empty text passes (the denominations of a send, a
// delegation and a fee).
bool is_accepted_denom(std::string_view denom);

// True when any leg's amount or least share amount is not a canonical positive decimal.
bool has_noncanonical_decimal(std::span<const VenueExactJoinLegPayload> legs);

// A canonical positive decimal: non-empty, '1'..'9' first, '0'..'9' after.
bool is_canonical_positive_decimal(std::string_view text);

// A bech32 account identifier: BIP-173 checksum, a prefix of lower-case letters and digits as
// written (no case folding, no trimming), 1 to 255 data bytes.
bool is_bech32_account_identifier(std::string_view text);

// The single-byte-key writers of the hand-encoded messages (fields 1 to 15). An empty string
// and a zero varint are omitted.
void put_proto_string(Bytes& out, std::uint8_t field, std::string_view value);
void put_proto_varint(Bytes& out, std::uint8_t field, std::uint64_t value);

}  // namespace velk::cosmos
