/*
 * Runs the session-token fetch against a fake token service and checks what ends up in the wallet
 * state's cache, for how long and under which session. The fixture joins one fake clock, one
 * wallet state and one service, so a test sets the reply, calls token() and then compares the
 * request count and the cached entry. The service checks a request before answering; a rejected
 * one gets a 400 and is recorded, and the fixture's destructor fails the test over it. Advancing
 * the session epoch empties the cache between table cases.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/common/bytes.hpp"
#include "app/core/wallet_state.hpp"
#include "app/eth_rpc/endpoint_policy.hpp"
#include "app/eth_rpc/rpc_client.hpp"
#include "app/eth_rpc/session_token.hpp"
#include "tests/eth_rpc/eth_fixture.hpp"
#include "tests/support/fake_clock.hpp"

namespace velk::eth_rpc {
namespace {

using testkit::Reply;

// The clock stands between two seconds, so the two time fields differ in more than trailing zeros:
// issued_unix is 1700000000 and the nonce is 1700000000123456789. A nonce built from whole seconds
// would not match.
constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::uint64_t kNanos = 123'456'789;

// The key crosscheck's phrase, seed and accounts, derived there with cosmjs: an independent
// record of which "velk" address belongs to which Cosmos public key.
struct KnownAccounts {
  Bytes seed;
  std::map<std::string, std::string> address_of_pubkey;  // hex public key -> velk address
  std::map<std::uint32_t, std::string> address_of_index;
};

const KnownAccounts& known_accounts() {
  static const KnownAccounts accounts = [] {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/keys/keys_fixture.json");
    const auto fixture = nlohmann::json::parse(in);
    KnownAccounts k;
    k.seed = *from_hex(fixture["seed"].get<std::string>());
    for (const auto& a : fixture["accounts"]) {
      k.address_of_pubkey[a["cosmos_public_key"].get<std::string>()] = a["velk_address"].get<std::string>();
      k.address_of_index[a["index"].get<std::uint32_t>()] = a["velk_address"].get<std::string>();
    }
    return k;
  }();
  return accounts;
}

std::optional<Bytes> base64_decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock turns each '=' into zero bits and counts them in its result, so the padding
  // must come off the length. A 64-byte signature is 88 characters ending in two '=': 66 bytes are
  // reported and 2 removed.
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// ECDSA over SHA-256 on secp256k1 with OpenSSL, not the library the wallet signs with.
bool openssl_verifies(const Bytes& compressed_key, const Bytes& rs, std::string_view message) {
  bool ok = false;
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "secp256k1", 0);
  OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, compressed_key.data(), compressed_key.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* key_ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  unsigned char* der = nullptr;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // The order matters: the length test must pass before the two 32-byte halves of rs are read, r
  // first and then s, and ECDSA_SIG_set0 takes ownership of the two numbers, so they are not freed
  // separately below.
  if (params && key_ctx && EVP_PKEY_fromdata_init(key_ctx) == 1 &&
      EVP_PKEY_fromdata(key_ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1 && rs.size() == 64 &&
      ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), 32, nullptr), BN_bin2bn(rs.data() + 32, 32, nullptr)) == 1) {
    // OpenSSL verifies DER, not the raw 64 bytes. With a null der, i2d_ECDSA_SIG allocates the
    // buffer itself, which is why it is released with OPENSSL_free.
    const int der_size = i2d_ECDSA_SIG(sig, &der);
    ok = der_size > 0 && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(md, der, static_cast<std::size_t>(der_size),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  }
  EVP_MD_CTX_free(md);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(key_ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  return ok;
}

// The token service: checks each request on its own (signature, key, address, fields, clock) and
// answers with the test's reply. A request that fails a check is answered 400 and its fault kept.
class TokenService {
 public:
  TokenService(testkit::TestServer& server, const WallClock& clock, const char* path = "/session-token")
      : clock_(clock) {
    server.on(path, [this](const testkit::RecordedRequest& request) { return handle(request); });
  }
  void answer(Reply reply) {
    std::lock_guard guard(mu_);
    reply_ = std::move(reply);
  }
  // The hook runs with mu_ held, so it must not call back into this service: std::mutex is not
  // recursive and the call would deadlock.
  void before_answer(std::function<void()> hook) {
    std::lock_guard guard(mu_);
    hook_ = std::move(hook);
  }
  std::vector<std::string> faults() const {
    std::lock_guard guard(mu_);
    return faults_;
  }
  std::vector<std::string> addresses() const {
    std::lock_guard guard(mu_);
    return addresses_;
  }

 private:
  // check() takes mu_ itself when a request passes, so the lock here has to come after it. A
  // rejected request returns before the hook and never sees the test's reply.
  Reply handle(const testkit::RecordedRequest& request) {
    std::string fault = check(request);
    std::lock_guard guard(mu_);
    if (!fault.empty()) {
      faults_.push_back(fault);
      return Reply::text(400, fault);
    }
    if (hook_) hook_();
    return reply_;
  }

  std::string check(const testkit::RecordedRequest& request) {
    if (request.method != "POST" || request.header("Content-Type") != "application/json") return "not a JSON POST";
    if (request.header("X-API-Key")) return "a token was sent to the token service";
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || body.size() != 6) return "not an object of six members";
    // nlohmann's default object keeps its keys sorted and dump() adds no spaces, so just one byte
    // form survives the round trip; a repeated key also fails, because it collapses to one member.
    if (body.dump() != request.body) return "not compact with keys in byte order";
    if (body.value("domain", "") != kSessionTokenDomain) return "wrong domain";
    const std::uint64_t seconds = clock_.unix_secs();
    const std::string nanos = std::to_string(clock_.unix_nanos());
    // The tests do not move the clock during a fetch, so this asks for equality, not for a window.
    // The type test comes first and refuses strings, fractions and negative numbers.
    if (!body["issued_unix"].is_number_unsigned() || body["issued_unix"].get<std::uint64_t>() != seconds)
      return "issued_unix is not the wall clock's second";
    if (body.value("nonce", "") != nanos) return "nonce is not the clock's nanoseconds";
    const std::string address = body.value("address", "");
    auto pubkey = base64_decode(body.value("pubkey", ""));
    auto signature = base64_decode(body.value("signature", ""));
    if (!pubkey || pubkey->size() != 33) return "pubkey is not 33 bytes of base64";
    if (!signature || signature->size() != 64) return "signature is not 64 bytes of base64";
    const auto& owners = known_accounts().address_of_pubkey;
    // A valid signature shows just that the sender holds some key; this lookup ties that key to
    // the claimed address.
    auto owner = owners.find(to_hex(*pubkey));
    if (owner == owners.end() || owner->second != address) return "address does not belong to pubkey";
    // Rebuilt from the service's own clock, not from the body. For the fixture's start time the
    // text ends in "|1700000000|1700000000123456789".
    const std::string signed_text =
        std::string(kSessionTokenDomain) + "|" + address + "|" + std::to_string(seconds) + "|" + nanos;
    if (!openssl_verifies(*pubkey, *signature, signed_text)) return "signature does not verify";
    std::lock_guard guard(mu_);
    addresses_.push_back(address);
    return {};
  }

  const WallClock& clock_;
  // Guards the reply, the hook and both lists, which the test body changes or reads while the
  // server may be handling a request.
  mutable std::mutex mu_;
  Reply reply_ = Reply::json(200, R"({"token":"T"})");
  std::function<void()> hook_;
  std::vector<std::string> faults_;
  std::vector<std::string> addresses_;
};

class EthSessionToken : public testing::EthNetFixture {
 protected:
  EthSessionToken() : service_(*primary_, *clock_) {
    clock_->set(kNow * 1'000'000'000 + kNanos);
    state_ = std::make_shared<app::WalletState>("/nonexistent/vault.json");
    unlock(0);
  }
  // Without this a request the service refused would look like an ordinary failed fetch. front()
  // is evaluated just when the expectation fails, so the list is not empty then.
  ~EthSessionToken() override {
    EXPECT_TRUE(service_.faults().empty()) << service_.faults().front();
  }
  // The lifecycle lock is taken first and handed to install_session. Calling this again replaces
  // the session and, as the account-switch test shows, leaves the cache empty.
  void unlock(std::uint32_t account) {
    auto lock = state_->lock_lifecycle();
    state_->install_session(UnlockedVault(crypto::SecretBytes(known_accounts().seed), account, std::nullopt), lock);
  }
  std::optional<std::string> token() { return eth_rpc_session_token(services_, *state_); }
  std::size_t requests() const { return primary_->request_count(); }
  // The cached entry's expiry, 0 when nothing is fresh now.
  std::optional<app::EthSessionCache> cached() { return state_->fresh_eth_session(clock_->unix_secs()); }

  TokenService service_;
  std::shared_ptr<app::WalletState> state_;
};

// A token is kept until a minute before the earlier of the service's expiry and a day from now;
// an expiry the wallet cannot read counts as an hour from now.
TEST_F(EthSessionToken, ExpiryOfTheCachedToken) {
  const std::string day_ahead = std::to_string(kNow + 200'000);
  // The second value is the expected expires_unix after the minute is taken off: 3600 - 60 = 3540
  // without a readable expiry, 1000 - 60 = 940, and 86400 - 60 = 86340 where 200000 exceeds the
  // day. Numbers as text are read like plain ones; 18446744073709551616 is 2^64, one too large for
  // 64 bits. A service expiry of 30 must not wrap below zero, so 0 stands for no entry.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {R"({"token":"T"})", kNow + 3'540},
      {R"({"token":"T","expires_unix":)" + std::to_string(kNow + 1'000) + "}", kNow + 940},
      {R"({"token":"T","expires_unix":")" + std::to_string(kNow + 1'000) + "\"}", kNow + 940},
      {R"({"token":"T","expires_unix":"+)" + std::to_string(kNow + 1'000) + "\"}", kNow + 940},
      {R"({"token":"T","expires_unix":)" + day_ahead + "}", kNow + 86'340},
      {R"({"token":"T","expires_unix":")" + day_ahead + "\"}", kNow + 86'340},
      {R"({"token":"T","expires_unix":"-5"})", kNow + 3'540},
      {R"({"token":"T","expires_unix":-5})", kNow + 3'540},
      {R"({"token":"T","expires_unix":1.5})", kNow + 3'540},
      {R"({"token":"T","expires_unix":true})", kNow + 3'540},
      {R"({"token":"T","expires_unix":""})", kNow + 3'540},
      {R"({"token":"T","expires_unix":null})", kNow + 3'540},
      {R"({"token":"T","expires_unix":" 5"})", kNow + 3'540},
      {R"({"token":"T","expires_unix":"18446744073709551616"})", kNow + 3'540},
      {R"({"token":"T","expires_unix":30})", 0},
      {R"({"token":"T","expires_unix":60})", 0},
      {R"({"token":"T","expires_unix":61})", 1},
  };
  for (const auto& [reply, expires] : cases) {
    SCOPED_TRACE(reply);
    state_->advance_session_epoch();  // an empty cache for each case
    service_.answer(Reply::json(200, reply));
    const std::size_t before = requests();
    EXPECT_EQ(token(), "T");
    EXPECT_EQ(requests(), before + 1);
    // Asking as of time 0 shows the stored expiry even when the test's clock is far past it: the
    // entry for 61 expires at 1, which is still fresh at 0.
    auto entry = state_->fresh_eth_session(0);
    if (expires == 0) {
      // Already stale: the token went to this caller, and the next call fetches again.
      EXPECT_FALSE(entry);
      EXPECT_EQ(token(), "T");
      EXPECT_EQ(requests(), before + 2);
      continue;
    }
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->expires_unix, expires);
    EXPECT_EQ(entry->token, "T");
  }
}

// While fresh the cached token answers without a request; once stale a new fetch replaces it.
TEST_F(EthSessionToken, FreshEntryAnswersWithoutARequest) {
  service_.answer(Reply::json(200, R"({"token":"first","expires_unix":)" + std::to_string(kNow + 1'000) + "}"));
  EXPECT_EQ(token(), "first");
  // The entry expires at kNow + 940, so it still answers at 939 and one second more makes it
  // stale: the expiry second itself no longer counts as fresh.
  clock_->advance(std::chrono::seconds(939));
  EXPECT_EQ(token(), "first");
  EXPECT_EQ(requests(), 1u);
  service_.answer(Reply::json(200, R"({"token":"second"})"));
  clock_->advance(std::chrono::seconds(1));
  EXPECT_EQ(token(), "second");
  EXPECT_EQ(requests(), 2u);
}

// A fetch that failed after the request went out is remembered for 60 s: no request meanwhile.
TEST_F(EthSessionToken, FailedFetchIsRememberedForAMinute) {
  Reply closed;
  closed.close_without_reply = true;
  // The token alone fills the cap and the JSON around it goes 12 bytes over. Chunked framing sends
  // no total length, so the excess shows up only while the body is read.
  Reply chunked_over_cap = Reply::json(200, R"({"token":")" + std::string(kEthReplyCap, 'x') + "\"}");
  chunked_over_cap.framing = Reply::Framing::Chunked;
  chunked_over_cap.chunk_size = 65536;
  const std::pair<const char*, Reply> cases[] = {
      {"401", Reply::json(401, R"({"token":"T"})")},
      {"500", Reply::text(500, "")},
      {"301", Reply::redirect(301, "https://eth.velk.test/other")},
      {"not JSON", Reply::text(200, "token=T")},
      {"not an object", Reply::json(200, R"(["T"])")},
      {"no token", Reply::json(200, R"({"expires_unix":99999999999})")},
      {"token not a string", Reply::json(200, R"({"token":5})")},
      {"over the cap", chunked_over_cap},
      {"closed", closed},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    state_->advance_session_epoch();
    service_.answer(reply);
    const std::size_t before = requests();
    EXPECT_FALSE(token());
    EXPECT_FALSE(token());
    clock_->advance(std::chrono::seconds(59));
    EXPECT_FALSE(token());
    EXPECT_EQ(requests(), before + 1);
    auto entry = state_->fresh_eth_session(clock_->unix_secs());
    ASSERT_TRUE(entry);
    // A remembered failure is an entry without a token. Its expiry is the full 60 seconds, with no
    // margin taken off.
    EXPECT_FALSE(entry->token);
    EXPECT_EQ(entry->expires_unix, kNow + 60);

    service_.answer(Reply::json(200, R"({"token":"T"})"));
    clock_->advance(std::chrono::seconds(1));
    EXPECT_EQ(token(), "T");
    EXPECT_EQ(requests(), before + 2);
    // The next case expects an expiry counted from kNow, so the clock goes back to the start.
    clock_->set(kNow * 1'000'000'000 + kNanos);
  }
}

// Failures before any request are not remembered: each call tries again, and nothing is stored.
TEST_F(EthSessionToken, NothingIsStoredWithoutARequest) {
  state_->lock_vault_session();
  EXPECT_FALSE(token());
  EXPECT_FALSE(state_->fresh_eth_session(0));

  unlock(0);
  env_[kSessionUrlVariable] = "https://evil.example/session-token";
  EXPECT_FALSE(token());
  EXPECT_FALSE(token());
  EXPECT_FALSE(state_->fresh_eth_session(0));
  env_[kSessionUrlVariable] = "https://eth.velk.test/session-token/";
  EXPECT_FALSE(token());
  EXPECT_FALSE(state_->fresh_eth_session(0));
  EXPECT_EQ(requests(), 0u);

  // A blank variable leaves the built-in service.
  env_[kSessionUrlVariable] = " \t";
  EXPECT_EQ(token(), "T");
  EXPECT_EQ(requests(), 1u);
}

// A service on the local machine may replace the built-in one through the environment. It shares
// the fake clock, since its time checks want exact equality.
TEST_F(EthSessionToken, LoopbackServiceFromTheEnvironment) {
  auto local = testkit::TestServer::http();
  TokenService local_service(*local, *clock_, "/token");
  local_service.answer(Reply::json(200, R"({"token":"local"})"));
  env_[kSessionUrlVariable] = local->url("/token");
  EXPECT_EQ(token(), "local");
  EXPECT_EQ(local->request_count(), 1u);
  EXPECT_EQ(requests(), 0u);
  // The fixture's destructor looks at service_ alone, so this second service needs its own check.
  EXPECT_TRUE(local_service.faults().empty());
}

// A session change between the signature and the reply: the token is wiped and dropped.
TEST_F(EthSessionToken, SessionChangeDuringTheFetch) {
  // The hook fires when the request is signed and accepted but the reply is still on its way, so
  // the fetch returns under a newer epoch than it began with.
  service_.before_answer([this] { state_->advance_session_epoch(); });
  EXPECT_FALSE(token());
  EXPECT_FALSE(state_->fresh_eth_session(0));
  service_.before_answer([] {});
  EXPECT_EQ(token(), "T");
  EXPECT_EQ(requests(), 2u);

  // The same for a failed fetch: no negative entry from an earlier session.
  state_->advance_session_epoch();
  service_.answer(Reply::text(401, ""));
  service_.before_answer([this] { state_->advance_session_epoch(); });
  EXPECT_FALSE(token());
  EXPECT_FALSE(state_->fresh_eth_session(0));
}

// After an account switch the cache is empty and the next token is asked for by the new account.
TEST_F(EthSessionToken, AccountSwitchSignsWithTheNewAccount) {
  EXPECT_EQ(token(), "T");
  unlock(1);
  EXPECT_FALSE(state_->fresh_eth_session(0));
  EXPECT_EQ(token(), "T");
  const std::vector<std::string> expected = {known_accounts().address_of_index.at(0),
                                             known_accounts().address_of_index.at(1)};
  EXPECT_EQ(service_.addresses(), expected);
}

// The store itself: kept only under the epoch it was fetched in.
TEST_F(EthSessionToken, StoreComparesTheEpoch) {
  const std::uint64_t epoch = state_->session_epoch();
  // A matching epoch replaces the whole entry, a token as well as a remembered failure; a
  // different epoch returns false and leaves the old entry as it was.
  EXPECT_TRUE(store_eth_session_token(*state_, epoch, {std::string("A"), kNow + 10}));
  EXPECT_EQ(cached()->token, "A");
  EXPECT_TRUE(store_eth_session_token(*state_, epoch, {std::nullopt, kNow + 20}));
  EXPECT_FALSE(cached()->token);
  EXPECT_EQ(cached()->expires_unix, kNow + 20);
  EXPECT_FALSE(store_eth_session_token(*state_, epoch + 1, {std::string("B"), kNow + 30}));
  EXPECT_EQ(cached()->expires_unix, kNow + 20);
  state_->advance_session_epoch();
  EXPECT_FALSE(cached());
}

// The fetched token opens the maker's endpoint: the client sends it there, and only there.
TEST_F(EthSessionToken, TokenReachesThePrimary) {
  service_.answer(Reply::json(200, R"({"token":"opens-rpc"})"));
  primary_->on("/", Reply::json(200, R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"));
  auto t = token();
  ASSERT_TRUE(t);
  auto reply = eth_rpc_call(services_, "eth_chainId", Json::array(), *t, std::nullopt);
  ASSERT_TRUE(reply) << reply.error();
  const auto sent = primary_->requests();
  // The first request is the token fetch, whose service check refuses an X-API-Key header; the
  // second is the RPC call that must carry it.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].path, "/");
  EXPECT_EQ(sent[1].header("X-API-Key"), "opens-rpc");
}

}  // namespace
}  // namespace velk::eth_rpc
