/*
 * Builds random requests, writes them to JSON text, parses and reads them back, and expects an
 * equal record. The fixture supplies awkward strings and boundary numbers from one seeded
 * generator, and through_text runs the trip from a writer's tree back to a record. Sign requests
 * also vary in which optional parts they hold and in the kind of intent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "model/requests/eth_requests.hpp"
#include "model/requests/sign_request.hpp"
#include "model/requests/small_requests.hpp"
#include "tests/requests/support.hpp"

namespace velk::requests {
namespace {

// Requests are journaled as JSON text and read back later; whatever the texts and numbers hold,
// writing, printing, parsing and reading again must give the same record.
class TextRoundTrip : public ::testing::Test {
 protected:
  // A fixed seed gives the same draws on each run. GoogleTest builds a fresh fixture per test, so
  // neither test shifts the other's values.
  std::mt19937_64 rng{20261217};

  std::string text() {
    // The NUL piece needs the count form of the constructor; built from a plain literal, the
    // string would end before the NUL.
    static const std::string pieces[] = {"", "a", "velk1xyz", " ", "\"", "\\", "\n", "\t", std::string(1, '\0'),
                                         "\x1b", "\u00e9", "\u202e", "\U0001F600", "0x", "18446744073709551616",
                                         "+7", "\u3000"};
    std::string out;
    const auto n = rng() % 4;
    for (std::uint64_t i = 0; i < n; ++i) out += pieces[rng() % std::size(pieces)];
    return out;
  }
  std::optional<std::string> maybe_text() { return rng() % 2 ? std::optional<std::string>(text()) : std::nullopt; }
  std::uint64_t edge_u64() {
    // Covers both sides of the u32 and signed 64-bit limits and the u64 maximum, where a number
    // held in a narrower or signed type on the way would change.
    static const std::uint64_t values[] = {0, 1, 4294967295u, 4294967296u, 9223372036854775807u,
                                           9223372036854775808u, 18446744073709551615u};
    return values[rng() % std::size(values)];
  }

  // Uses EXPECT because the ASSERT macros can only return from void functions. A failed read
  // yields a default record, so the missing value is not touched.
  template <class R>
  R through_text(const Json& written, Result<R> (*read)(const Json&)) {
    const auto parsed = parse_json(canonical_json_text(written));
    EXPECT_TRUE(parsed.ok());
    auto back = read(parsed.value());
    EXPECT_TRUE(back.ok()) << (back.ok() ? "" : back.error());
    return back.ok() ? back.value() : R{};
  }
};

TEST_F(TextRoundTrip, SignRequests) {
  for (int i = 0; i < 200; ++i) {
    SignRequest req;
    if (rng() % 2) {
      req.operation_context = Context{static_cast<OperationKind>(rng() % 3),
                                      rng() % 2 ? Json(nullptr) : Json::object({{"messageRoot", text()}})};
    }
    if (rng() % 2) {
      // The casts keep the low 32 bits: 4294967296 becomes 0, but halved first it becomes
      // 2147483648. The braces also fix the draws to run left to right.
      req.bridge_quote = Review{text(), text(), text(), text(), text(), text(), text(), text(), text(),
                                static_cast<std::uint32_t>(edge_u64()), static_cast<std::uint32_t>(edge_u64() >> 1),
                                text(), text(), text(), edge_u64()};
    }
    req.prefix = text();
    req.rest = text();
    req.chain_id = text();
    req.account_number = text();
    req.sequence = text();
    req.fee_denom = text();
    req.fee_amount = text();
    req.gas_limit = text();
    req.memo = text();
    if (rng() % 2) {
      req.intent = intent::Send{text(), text(), text()};
    } else {
      req.intent = intent::IbcTransfer{text(), text(), text(), text(), text(), text()};
    }
    req.fee_granter = maybe_text();
    req.rpc = maybe_text();
    // The plus turns the lambda into a function pointer; without it R could not be deduced from
    // the second parameter of through_text.
    EXPECT_EQ(through_text(serialize_sign_request(req), +[](const Json& v) { return kSignRequest.read(v); }), req);
  }
}

TEST_F(TextRoundTrip, EthAndIntakeRequests) {
  for (int i = 0; i < 200; ++i) {
    const EthTxRequest tx{text(), text(), text(), text(), text(), text(), text(), text(), maybe_text()};
    EXPECT_EQ(through_text(serialize_eth_tx_request(tx), +[](const Json& v) { return kEthTxRequest.read(v); }), tx);

    const SorvatWithdrawRequestSubmitRequest withdraw{text(), text()};
    EXPECT_EQ(through_text(serialize_withdraw_submit_request(withdraw), &read_withdraw_submit_request), withdraw);

    // One draw in three gives null, which has to come back as a present intent and not as a
    // missing field.
    const SorvatBondIntentSubmitRequest bond{rng() % 3 == 0 ? Json(nullptr)
                                                            : Json::object({{text(), Json::array({text(), 1, -2})}})};
    EXPECT_EQ(through_text(serialize_bond_intent_submit_request(bond), &read_bond_intent_submit_request), bond);
  }
}

}  // namespace
}  // namespace velk::requests
