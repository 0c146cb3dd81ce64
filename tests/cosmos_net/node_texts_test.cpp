// What a node says in its refusals reaches an error text only through peer_text: control and
// directional characters escaped, at most 512 bytes and an ellipsis.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/common/bytes.hpp"
#include "base/common/text.hpp"
#include "base/json/json.hpp"
#include "app/cosmos/broadcast.hpp"
#include "app/cosmos/replies.hpp"
#include "app/settings/settings.hpp"
#include "tests/testkit/server.hpp"

namespace velk::cosmos {
namespace {

using testkit::Reply;

// Feeds refusals carrying hostile text to the reply parsers and, once, through a real HTTPS
// exchange, and expects the errors to hold that text in its `peer_text` form. The first test pins
// this form literally, which lets the later ones compare with `kHostileShown`. In the text below,
// the override and the next word are separate literals because `d` is a hex digit and would be
// read as part of the escape.
const std::string kQueriedTxHash(64, 'A');
// A right-to-left override and a line feed, then far more than an error may carry.
const std::string kHostileNodeText = "fee \xE2\x80\xAE" "dlrow\n" + std::string(3 * 1024 * 1024, 'z');
// Has to stay below the text it is made from: constants of one source file are initialised in
// order of declaration.
const std::string kHostileShown = peer_text(kHostileNodeText);

// Escapes as well as quotes, since a raw line feed inside a string would make the JSON unparsable.
std::string quoted_json(const std::string& text) { return json_string_text(text); }

TEST(NodeTexts, ShownTextIsEscapedAndCut) {
  // 22 bytes: 4 for "fee ", 6 for each of the two escapes, 5 for "dlrow" and the first z.
  EXPECT_EQ(kHostileShown.substr(0, 22), "fee \\u202edlrow\\u000az");
  // The ellipsis takes the three bytes beyond the limit.
  EXPECT_EQ(kHostileShown.size(), kPeerTextLimit + 3);
}

TEST(NodeTexts, RepliesOfTheNode) {
  const std::string text = quoted_json(kHostileNodeText);
  auto rest = parse_rest_broadcast_reply(false, *parse_json(R"({"code":3,"message":)" + text + "}"));
  ASSERT_FALSE(rest);
  EXPECT_EQ(rest.error(), kHostileShown);

  auto comet_data = parse_comet_broadcast_reply(*parse_json(R"({"error":{"code":-32603,"data":)" + text + "}}"));
  ASSERT_FALSE(comet_data);
  EXPECT_EQ(comet_data.error(), kHostileShown);
  // Without `data`, the parser falls back to `message`.
  auto comet_message = parse_comet_broadcast_reply(*parse_json(R"({"error":{"message":)" + text + "}}"));
  ASSERT_FALSE(comet_message);
  EXPECT_EQ(comet_message.error(), kHostileShown);

  auto query = parse_comet_tx_reply(*parse_json(R"({"error":{"code":-32603,"data":)" + text + "}}"), kQueriedTxHash);
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error(), "Comet transaction query failed: " + kHostileShown);
  // With neither field there is nothing to quote, so a fixed text stands in.
  auto fixed = parse_comet_tx_reply(*parse_json(R"({"error":{"code":-32603}})"), kQueriedTxHash);
  ASSERT_FALSE(fixed);
  EXPECT_EQ(fixed.error(), "Comet transaction query failed: malformed JSON-RPC error");
}

// Over the wire: a Comet endpoint's refusal outside 2xx, within the node reply cap.
TEST(NodeTexts, CometRefusalOverTheWire) {
  auto server = testkit::TestServer::https(testkit::TestCa::shared(), {"node.velk.test"});
  settings::Settings settings = settings::built_in_settings();
  settings.stack_domain = "velk.test";
  settings.transport =
      testkit::loopback_transport(testkit::TestCa::shared(), {server->resolve_entry("node.velk.test")});
  NodeAccess access;
  access.settings = std::make_shared<const settings::Settings>(std::move(settings));
  // Far longer than an error may show, yet small enough to be read in full from the connection.
  const std::string hostile = "sequence \xE2\x81\xA7" "mismatch\x1b[2J" + std::string(200000, 'q');
  server->on("/", Reply::json(500, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"x","data":)" +
                                       quoted_json(hostile) + "}}"));
  auto refused = broadcast_via_comet(access, server->url("/", "node.velk.test"), Bytes{1, 2, 3}, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "broadcast returned HTTP 500 Internal Server Error: " + peer_text(hostile));
  EXPECT_EQ(peer_text(hostile).substr(0, 35), "sequence \\u2067mismatch\\u001b[2Jqqq");
}

}  // namespace
}  // namespace velk::cosmos
