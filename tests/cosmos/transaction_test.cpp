/*
 * Takes whole Cosmos transactions apart again to check how they are built, signed and refused. The
 * helpers supply one fixed key, clock and set of parameters, and a test changes the piece it is
 * about. fields_of and decode_tx unpack the protobuf layers, and signed_by rebuilds the signed
 * document from the decoded parts and verifies the signature against the vault's own key. Further
 * tests cover the chain gate, the chain id rule, the simulation transaction and signatures over
 * plain messages.
 */
#include "vault/cosmos/transaction.hpp"

#include <gtest/gtest.h>

#include "base/hash/hash.hpp"
#include "base/proto/wire.hpp"
#include "tests/support/fake_clock.hpp"
#include "vault/keys/bech32.hpp"
#include "vault/keys/keys.hpp"

namespace velk::cosmos::transaction_tests {
namespace {

using namespace velk::signing;

constexpr std::uint64_t kNow = 1'700'000'000'000'000'000ULL;

std::string address(std::string_view prefix, std::uint8_t fill = 7) {
  return bech32::encode(prefix, Bytes(20, fill)).value();
}

// A raw 32-byte key of repeated 0x11, opened at account 0. The same bytes opened at account 1 make
// the key derivation fail, as the refusal tests show.
UnlockedVault imported_vault() {
  return UnlockedVault(crypto::SecretBytes(Bytes(32, 0x11)), 0, std::nullopt);
}

MessagePolicy policy() {
  return MessagePolicy{address("bridge", 9), std::make_shared<test_clock::FakeWallClock>(kNow)};
}

// Account number 12 and sequence 3 are the values the tests look for later, in the signed document
// and in the signer info, so a change here has to be made there too.
requests::SignParams params(std::string chain_id = "velk") {
  requests::SignParams p;
  p.chain_id = std::move(chain_id);
  p.account_number = 12;
  p.sequence = 3;
  p.fee_denom = "uvelk";
  p.fee_amount = 5000;
  p.gas_limit = 200000;
  p.memo = "thanks";
  return p;
}

const SigningIntent kSend = Send{address("velk"), "uvelk", 1};

// Success gives an empty string, so comparing against an expected text also fails when the call
// unexpectedly succeeds.
std::string error_of(const Result<Bytes, VaultError>& r) { return r.ok() ? "" : vault_error_message(r.error()); }

// The fields of one message, by number; a Len field's bytes as a view.
std::vector<proto::Field> fields_of(ByteView bytes) { return proto::read_fields(bytes).value(); }
std::string text_of(const proto::Field& f) { return std::string(f.payload.begin(), f.payload.end()); }

// Owns copies of the parts, since a field's payload is a view into the raw bytes. Fields read from
// body or auth_info are in turn views into this struct, so it has to outlive them.
struct DecodedTx {
  Bytes body, auth_info;
  std::vector<Bytes> signatures;
};
DecodedTx decode_tx(const Bytes& raw) {
  DecodedTx tx;
  for (const auto& f : fields_of(raw)) {
    Bytes value(f.payload.begin(), f.payload.end());
    if (f.number == 1) tx.body = value;
    if (f.number == 2) tx.auth_info = value;
    if (f.number == 3) tx.signatures.push_back(value);
  }
  return tx;
}

// One 64-byte signature over the SignDoc of the body and auth info, by the vault's account 0.
bool signed_by(const UnlockedVault& vault, const DecodedTx& tx, std::string_view chain_id, std::uint64_t account) {
  if (tx.signatures.size() != 1 || tx.signatures[0].size() != 64) return false;
  // The SignDoc of direct mode has the body, auth info, chain id and account number in fields 1 to
  // 4. The last two are not in the transaction itself, so the caller passes them; a wrong one
  // changes the hash and the check fails.
  proto::Writer sign_doc;
  sign_doc.bytes(1, tx.body).bytes(2, tx.auth_info).string(3, chain_id).varint(4, account);
  crypto::CompactSignature rs{};
  std::copy(tx.signatures[0].begin(), tx.signatures[0].end(), rs.begin());
  const auto key = cosmos_signing_key(vault.secret.view(), 0).value();
  return crypto::ecdsa_verify(key.public_key_compressed(), crypto::sha256(sign_doc.bytes()), rs);
}

TEST(ChainGate, Table) {
  const IbcTransfer plain{"channel-1", address("osmo"), "uvelk", 1, kNow + 1, ""};
  IbcTransfer with_memo = plain;
  // "{}" is no bridge payment, yet the gate lets it pass on velk and sorvat and refuses it on
  // cosmoshub-4: what counts here is that a memo is present, and its content is left to the
  // message policy.
  with_memo.packet_memo = "{}";
  // Venue intents are left at their default values because the gate goes by kind, prefix and chain
  // id. The two strings must fit as a pair: velk with sorvat-1 is refused for a memo transfer
  // although each is accepted with its own partner.
  const struct {
    const char* what;
    SigningIntent intent;
    std::string prefix, chain;
    bool allowed;
  } cases[] = {
      {"vote on akash", GovernanceVote{1, 1}, "akash", "akashnet-2", true},
      {"vote on another chain", GovernanceVote{1, 1}, "akash", "akashnet-3", false},
      {"vote with the axelar prefix", GovernanceVote{1, 1}, "axelar", "akashnet-2", false},
      {"axelar vote", AxelarGovernanceVote{1, 1}, "axelar", "axelar-dojo-1", true},
      {"axelar vote on akash", AxelarGovernanceVote{1, 1}, "akash", "akashnet-2", false},
      {"ica vote on sorvat", IcaGovernanceVote{"c", "h", "d", 1, 1}, "sorvat", "sorvat-1", true},
      {"ica vote elsewhere", IcaGovernanceVote{"c", "h", "d", 1, 1}, "velk", "velk", false},
      {"venue join on sorvat", VenueJoin{}, "sorvat", "sorvat-1", true},
      {"venue exit elsewhere", VenueMigrationWithdraw{}, "sorvat", "sorvat-2", false},
      {"venue swap elsewhere", VenueMigrationConvert{}, "osmo", "sorvat-1", false},
      {"venue deposit on sorvat", VenueMigrationDeposit{}, "sorvat", "sorvat-1", true},
      {"plain transfer anywhere", plain, "cosmos", "cosmoshub-4", true},
      {"memo transfer with cosmos", with_memo, "cosmos", "cosmoshub-4", false},
      {"memo transfer on velk", with_memo, "velk", "velk", true},
      {"memo transfer on sorvat", with_memo, "sorvat", "sorvat-1", true},
      {"memo transfer mixed", with_memo, "velk", "sorvat-1", false},
      {"send anywhere", kSend, "x", "y", true},
      {"claim yield anywhere", ClaimYield{}, "x", "y", true},
  };
  for (const auto& c : cases) EXPECT_EQ(chain_gate_allows(c.intent, c.prefix, c.chain), c.allowed) << c.what;
}

TEST(ChainId, Rule) {
  // 50 characters pass and 51 do not. Letters, digits, '_', '.' and '-' are accepted, while a
  // space, a slash and a letter outside ASCII are refused.
  const struct {
    std::string id;
    bool valid;
  } cases[] = {{std::string(50, 'a'), true}, {std::string(51, 'a'), false}, {"", false},
               {"Velk_1.test-2", true},        {"velk 1", false},              {"velk/1", false},
               {"vélk", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_chain_id(c.id), c.valid) << c.id;
    // kSend passes the chain gate under any id, so the outcome of the build hangs on the chain id
    // rule alone.
    EXPECT_EQ(build_signed_cosmos_tx(imported_vault(), kSend, "velk", params(c.id), policy()).ok(), c.valid) << c.id;
  }
}

TEST(SignedTransaction, Refusals) {
  auto bad_fee = params();
  bad_fee.fee_denom = "u-velk";
  auto bad_granter = params();
  bad_granter.fee_granter = "velk1notanaddress";
  auto bad_chain = params();
  bad_chain.chain_id = std::string(51, 'c');
  const IbcTransfer with_memo{"channel-12", address("osmo"), "uvelk", 1, kNow + 1, "hello"};
  // A bad prefix has its own text because the signer's address cannot be encoded. The other
  // refusals in the table share one generic text, so the text does not tell which check refused.
  const struct {
    const char* what;
    SigningIntent intent;
    std::string prefix;
    requests::SignParams p;
    std::string error;
  } cases[] = {
      {"prefix with an upper-case letter", kSend, "Velk", params(), "address encoding failed"},
      {"empty prefix", kSend, "", params(), "address encoding failed"},
      {"gate before the policy", with_memo, "cosmos", params(), "could not build or sign the transaction"},
      {"policy refusal", Send{"nope", "uvelk", 1}, "velk", params(), "could not build or sign the transaction"},
      {"fee denomination", kSend, "velk", bad_fee, "could not build or sign the transaction"},
      {"malformed granter", kSend, "velk", bad_granter, "could not build or sign the transaction"},
      {"chain id of 51 characters", kSend, "velk", bad_chain, "could not build or sign the transaction"},
  };
  // The check before the approval refuses what the signature would, with the same text.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(build_signed_cosmos_tx(imported_vault(), c.intent, c.prefix, c.p, policy())), c.error)
        << c.what;
    auto checked = check_cosmos_tx(imported_vault(), c.intent, c.prefix, c.p, policy());
    EXPECT_EQ(checked ? std::string() : vault_error_message(checked.error()), c.error) << c.what;
  }
  // The unspoiled parameters must pass, or the refusals above would prove nothing about the value
  // each one changes.
  EXPECT_TRUE(check_cosmos_tx(imported_vault(), kSend, "velk", params(), policy()).ok());
  // An imported key serves account 0 only.
  UnlockedVault other(crypto::SecretBytes(Bytes(32, 0x11)), 1, std::nullopt);
  EXPECT_EQ(error_of(build_signed_cosmos_tx(other, kSend, "velk", params(), policy())), "key derivation failed");
}

TEST(SignedTransaction, DeterministicAndVerifiable) {
  const UnlockedVault vault = imported_vault();
  auto first = build_signed_cosmos_tx(vault, kSend, "velk", params(), policy());
  auto second = build_signed_cosmos_tx(vault, kSend, "velk", params(), policy());
  ASSERT_TRUE(first.ok());
  // ECDSA needs a nonce for each signature, so equal bytes from two calls mean that the nonce is
  // derived and not drawn at random.
  EXPECT_EQ(*first, *second);

  const DecodedTx tx = decode_tx(*first);
  EXPECT_TRUE(signed_by(vault, tx, "velk", 12));

  // The body holds the memo; the signer info the key, direct mode and the sequence.
  const auto body = fields_of(tx.body);
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(text_of(body[1]), "thanks");
  const auto auth = fields_of(tx.auth_info);
  ASSERT_EQ(auth.size(), 2u);
  const auto signer_info = fields_of(auth[0].payload);
  ASSERT_EQ(signer_info.size(), 3u);
  EXPECT_EQ(text_of(fields_of(signer_info[0].payload)[0]), kSecp256k1PubKeyTypeUrl);
  // Field 1 with two bytes, which hold field 1 as the varint 1: the single-signer mode info with
  // SIGN_MODE_DIRECT.
  EXPECT_EQ(to_hex(signer_info[1].payload), "0a020801");
  EXPECT_EQ(signer_info[2].value, 3u);
}

TEST(SignedTransaction, FeeGranterEmptyIsAbsent) {
  auto with_empty = params();
  with_empty.fee_granter = "";
  auto none = build_signed_cosmos_tx(imported_vault(), kSend, "velk", params(), policy());
  auto empty = build_signed_cosmos_tx(imported_vault(), kSend, "velk", with_empty, policy());
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, *empty);

  auto with_granter = params();
  with_granter.fee_granter = address("velk", 4);
  auto granted = build_signed_cosmos_tx(imported_vault(), kSend, "velk", with_granter, policy());
  ASSERT_TRUE(granted.ok());
  const DecodedTx granted_tx = decode_tx(*granted);
  const auto granted_auth = fields_of(granted_tx.auth_info);
  const auto fee = fields_of(granted_auth[1].payload);
  // The coin, the gas limit and the granter. The granter is field 4; field 3, the payer, is left
  // out.
  ASSERT_EQ(fee.size(), 3u);
  EXPECT_EQ(fee[2].number, 4u);
  EXPECT_EQ(text_of(fee[2]), *with_granter.fee_granter);
}

TEST(SimulationTransaction, ZeroFeeNoMemoRealKey) {
  const UnlockedVault vault = imported_vault();
  auto sim = build_simulation_tx(vault, kSend, "velk", SimulationParams{"velk", "uvelk", 12, 3}, policy());
  ASSERT_TRUE(sim.ok());
  const DecodedTx tx = decode_tx(*sim);
  EXPECT_EQ(fields_of(tx.body).size(), 1u);  // the message, no memo
  const auto auth = fields_of(tx.auth_info);
  const auto fee = fields_of(auth[1].payload);
  ASSERT_EQ(fee.size(), 1u);  // a coin, gas limit 0 omitted
  const auto coin = fields_of(fee[0].payload);
  EXPECT_EQ(text_of(coin[0]), "uvelk");
  // The amount is a string, so zero is the character "0" and gets written, unlike the gas limit, a
  // number that is omitted at 0.
  EXPECT_EQ(text_of(coin[1]), "0");
  EXPECT_EQ(fields_of(auth[0].payload)[2].value, 3u);  // the real sequence

  EXPECT_TRUE(signed_by(vault, tx, "velk", 12));

  EXPECT_FALSE(build_simulation_tx(vault, kSend, "velk", SimulationParams{"velk", "u.velk", 12, 3}, policy()).ok());
}

TEST(SignedTransaction, ClaimWithoutValidatorsHasNoMessages) {
  // An empty claim is not refused: it gives a signed transaction whose body lacks field 1, the
  // messages.
  auto tx = build_signed_cosmos_tx(imported_vault(), Claim{{}}, "velk", params(), policy());
  ASSERT_TRUE(tx.ok());
  const DecodedTx decoded = decode_tx(*tx);
  const auto body = fields_of(decoded.body);
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0].number, 2u);  // only the memo
}

TEST(MessageSignature, OverSha256OfTheBytes) {
  const UnlockedVault vault = imported_vault();
  auto signed_abc = sign_message_secp256k1(vault, as_bytes("abc"));
  ASSERT_TRUE(signed_abc.ok());
  // A compressed secp256k1 key starts with 0x02 or 0x03, by whether y is even or odd.
  EXPECT_TRUE(signed_abc->public_key[0] == 0x02 || signed_abc->public_key[0] == 0x03);
  EXPECT_TRUE(crypto::ecdsa_verify(signed_abc->public_key, crypto::sha256(as_bytes("abc")), signed_abc->signature));
  // For a valid pair (r, s) the pair (r, n - s) verifies as well, so the check above would not
  // notice a high s.
  EXPECT_TRUE(crypto::ecdsa_is_low_s(signed_abc->signature));
  EXPECT_EQ(signed_abc->public_key, cosmos_signing_key(vault.secret.view(), 0)->public_key_compressed());

  UnlockedVault other(crypto::SecretBytes(Bytes(32, 0x11)), 1, std::nullopt);
  auto refused = sign_message_secp256k1(other, as_bytes("abc"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(vault_error_message(refused.error()), "key derivation failed");
}

TEST(VaultAddress, HomePrefix) {
  const UnlockedVault vault = imported_vault();
  EXPECT_EQ(vault_cosmos_address(vault).value(), active_cosmos_address(vault, "velk").value());
  // The '1' is the bech32 separator, so this checks the full prefix and not just its first
  // letters.
  EXPECT_TRUE(vault_cosmos_address(vault)->starts_with("velk1"));
}

}  // namespace
}  // namespace velk::cosmos::transaction_tests
