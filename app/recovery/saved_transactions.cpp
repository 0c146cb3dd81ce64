#include "app/recovery/saved_transactions.hpp"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/requests/eth_requests.hpp"
#include "model/requests/sign_request.hpp"
#include "app/cosmos/broadcast.hpp"
#include "app/cosmos/replies.hpp"
#include "app/eth_rpc/rpc_client.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/eth_rpc/session_token.hpp"
#include "app/eth_rpc/source_finality.hpp"
#include "app/recovery/loaders.hpp"
#include "vault/journal/journal_error.hpp"

namespace velk::recovery {
namespace {

// What the chain says: not shown yet (none), or the outcome to record.
using ChainAnswer = Result<std::optional<journal::TransactionOutcome>>;

// The access token: a secret copy that is wiped when it goes.
class TokenCopy {
 public:
  explicit TokenCopy(std::optional<std::string> token) : token_(std::move(token)) {}
  ~TokenCopy() {
    if (token_ && !token_->empty()) explicit_bzero(token_->data(), token_->size());
  }
  TokenCopy(const TokenCopy&) = delete;
  TokenCopy& operator=(const TokenCopy&) = delete;
  std::optional<std::string_view> view() const {
    if (!token_) return std::nullopt;
    return std::string_view(*token_);
  }

 private:
  std::optional<std::string> token_;
};

bool is_json_integer(const Json& value, std::int64_t wanted) {
  if (value.is_number_unsigned())
    return wanted >= 0 && value.get<std::uint64_t>() == static_cast<std::uint64_t>(wanted);
  if (value.is_number_integer()) return value.get<std::int64_t>() == wanted;
  return false;
}

// The REST gateway's answer for a transaction it does not hold: 404 and code 5.
bool is_rest_not_found(std::uint16_t status, const Json& body) {
  if (status != 404 || !body.is_object()) return false;
  auto code = body.find("code");
  return code != body.end() && is_json_integer(*code, 5);
}

// The height the reply gives under `container`, a JSON string, copied as it stands.
Result<std::string> included_height(const Json& body, const char* container) {
  if (!body.is_object()) return err(text::kNoHeight);
  auto object = body.find(container);
  if (object == body.end() || !object->is_object()) return err(text::kNoHeight);
  auto height = object->find("height");
  if (height == object->end() || !height->is_string()) return err(text::kNoHeight);
  return height->get<std::string>();
}

// One query through one endpoint: the node's answer (found, or not found yet), or a failure that
// says whether the request went out. Once it has, every failure means the node gave no answer
// about the transaction: nothing came back (name resolution, connection, TLS, time-out), or what
// came back is not the node's (a proxy's error page, a status outside 2xx without the node's
// not-found form, a body that is not JSON or not of the node's shape, another transaction).
struct QueryFailure {
  std::string text;
  bool no_answer = false;
};
using EndpointAnswer = Result<std::optional<journal::TransactionOutcome>, QueryFailure>;

// A failure before any request went out: asking elsewhere would fail the same way.
EndpointAnswer refuse(std::string text) { return Err<QueryFailure>{{std::move(text), false}}; }
// A failure of what the endpoint did.
EndpointAnswer fail(std::string text) { return Err<QueryFailure>{{std::move(text), true}}; }

// Where a Cosmos query goes: the endpoint and how it is spoken to.
struct CosmosEndpoint {
  std::string url;
  bool comet = false;
};

EndpointAnswer query_cosmos_at(const app::Services& services, const std::shared_ptr<const settings::Settings>& settings,
                               const TokenCopy& token, const journal::TransactionRecord& record,
                               const CosmosEndpoint& endpoint, const StatusQueryLimits& limits) {
  const bool comet = endpoint.comet;
  const std::string base(cosmos::strip_trailing_slashes(endpoint.url));
  const std::string url = comet ? base + "/tx?hash=0x" + record.hash : base + "/cosmos/tx/v1beta1/txs/" + record.hash;

  cosmos::NodeAccess access;
  access.settings = settings;
  access.transport = services.http;
  access.timeout = limits.cosmos_timeout;
  auto client = cosmos::node_client(access);
  if (!client) return refuse(net::http_error_text(client.error()));

  net::HttpRequest get = net::HttpRequest::get(url);
  if (auto value = token.view()) get.headers.emplace_back("X-API-Key", std::string(*value));
  auto sent = client->send(get);
  for (auto& header : get.headers) explicit_bzero(header.second.data(), header.second.size());
  if (!sent) return fail(text::kQueryFailedPrefix + net::http_error_text(sent.error()));

  const std::uint16_t status = sent->status();
  auto body_text = sent->read_body(cosmos::kNodeReplyCap);
  if (!body_text) {
    if (body_text.error().kind == net::BodyError::Kind::TooLarge) return fail(text::kQueryTooLarge);
    return fail(text::kQueryBodyFailedPrefix + net::http_error_text(body_text.error().http));
  }
  auto body = parse_json(*body_text);
  if (!body) return fail(text::kInvalidQueryResponse);

  // The node's own not-found answer counts whatever status carries it: a CometBFT node sends
  // "tx (HASH) not found" with status 500, and the REST gateway answers 404 with code 5.
  if (comet && cosmos::is_comet_tx_not_found(*body, record.hash)) return std::optional<journal::TransactionOutcome>();
  if (!comet && is_rest_not_found(status, *body)) return std::optional<journal::TransactionOutcome>();
  if (status < 200 || status > 299) return fail(text::kQueryReturnedPrefix + net::status_text(status));

  auto inclusion =
      comet ? cosmos::parse_comet_tx_reply(*body, record.hash) : cosmos::parse_rest_tx_reply(*body, record.hash);
  if (!inclusion) return fail(std::move(inclusion).error());
  if (!inclusion->included) return std::optional<journal::TransactionOutcome>();
  auto height = included_height(*body, comet ? "result" : "tx_response");
  if (!height) return fail(std::move(height).error());
  return std::optional<journal::TransactionOutcome>(
      journal::TransactionOutcome{inclusion->code, std::move(*height), {}});
}

// The settings' own endpoints of the record's chain, to ask when the stored one gives no answer:
// the one spoken the same way first, then the other. Endpoints off the stack and the stored one
// itself are left out.
std::vector<CosmosEndpoint> cosmos_fallbacks(const settings::Settings& settings, std::string_view chain_id,
                                             const CosmosEndpoint& stored) {
  std::vector<CosmosEndpoint> out;
  auto chain = settings::built_in_cosmos_endpoints(settings, chain_id);
  if (!chain) return out;
  const CosmosEndpoint comet{chain->comet, true};
  const CosmosEndpoint rest{chain->rest, false};
  for (const CosmosEndpoint& candidate : stored.comet ? std::vector{comet, rest} : std::vector{rest, comet}) {
    if (candidate.url.empty() || !settings::is_stack_endpoint(settings, candidate.url)) continue;
    if (candidate.comet == stored.comet && cosmos::strip_trailing_slashes(candidate.url) ==
                                               cosmos::strip_trailing_slashes(stored.url))
      continue;
    out.push_back(candidate);
  }
  return out;
}

ChainAnswer query_cosmos(const app::Services& services, app::WalletState& state,
                         const journal::TransactionRecord& record, const StatusQueryLimits& limits) {
  auto request = requests::kSignRequest.read(record.request);
  if (!request) return err(text::kInvalidCosmosRequest);
  const bool comet = request->rpc && !request->rpc->empty();
  const CosmosEndpoint stored{comet ? *request->rpc : request->rest, comet};
  std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
  if (!settings::is_stack_endpoint(*settings, stored.url)) return err(text::kEndpointNotAllowed);

  TokenCopy token(eth_rpc::eth_rpc_session_token(services, state));
  EndpointAnswer answer = query_cosmos_at(services, settings, token, record, stored, limits);
  // A stored endpoint that never answers (a retired host, a name that no longer resolves, a proxy
  // that puts its own error page or other bytes in the node's place) would keep the record
  // unqueryable, and so unabandonable, for good: the chain's own endpoints of the settings are
  // asked instead, and the first node answer holds. The node's answer at the stored endpoint
  // (found, failed, or not found in the node's own form) is never asked elsewhere. When no
  // endpoint answers, the stored endpoint's failure is the text.
  if (!answer && answer.error().no_answer) {
    for (const CosmosEndpoint& fallback : cosmos_fallbacks(*settings, record.chain_id, stored)) {
      EndpointAnswer next = query_cosmos_at(services, settings, token, record, fallback, limits);
      if (next || !next.error().no_answer) {
        answer = std::move(next);
        break;
      }
    }
  }
  if (!answer) return err(std::move(answer.error().text));
  return std::move(*answer);
}

// The endpoint choice of an EVM query, and the token it holds.
struct EvmEndpoints {
  std::optional<std::string> override_url;
  std::unique_ptr<TokenCopy> token;
  eth_rpc::RpcEndpointChoice choice() const {
    return {token ? token->view() : std::nullopt,
            override_url ? std::optional<std::string_view>(*override_url) : std::nullopt};
  }
};

// The stored override alone, or without one the built-in endpoints with the access token.
EvmEndpoints evm_endpoints(const app::Services& services, app::WalletState& state,
                           std::optional<std::string> override_url) {
  EvmEndpoints out;
  if (!override_url) out.token = std::make_unique<TokenCopy>(eth_rpc::eth_rpc_session_token(services, state));
  out.override_url = std::move(override_url);
  return out;
}

// The settings' own endpoints of an EVM chain, for a stored override that gives no answer:
// Ethereum's built-in endpoints, or the public Polygon host the settings name.
std::optional<EvmEndpoints> evm_fallback(const app::Services& services, app::WalletState& state,
                                         std::uint64_t chain_id, const std::string& stored) {
  if (chain_id == 1) return evm_endpoints(services, state, std::nullopt);
  if (chain_id == 137) {
    std::string polygon = "https://" + services.settings_or_built_in()->public_polygon_rpc_host;
    if (polygon == stored || polygon + "/" == stored) return std::nullopt;
    return evm_endpoints(services, state, std::move(polygon));
  }
  return std::nullopt;
}

Result<std::optional<journal::TransactionOutcome>, QueryFailure> query_evm_at(
    const app::Services& services, const journal::TransactionRecord& record, std::uint64_t chain_id,
    const EvmEndpoints& endpoints) {
  auto failed = [](eth_rpc::EthCallFailure failure) { return Err<QueryFailure>{{std::move(failure.text), failure.sent}}; };
  const eth_rpc::RpcEndpointChoice choice = endpoints.choice();
  auto chain_reply = eth_rpc::eth_rpc_call_reporting(services, "eth_chainId", Json::array(), choice.token,
                                                 choice.override_url);
  if (!chain_reply) return failed(std::move(chain_reply).error());
  if (auto same = eth_rpc::check_eth_chain_id(chain_id, *chain_reply); !same) return fail(std::move(same).error());

  auto receipt_reply = eth_rpc::eth_rpc_call_reporting(services, "eth_getTransactionReceipt", Json::array({record.hash}),
                                                   choice.token, choice.override_url);
  if (!receipt_reply) return failed(std::move(receipt_reply).error());
  auto receipt = eth_rpc::parse_eth_receipt(*receipt_reply, record.hash);
  if (!receipt) return fail(std::move(receipt).error());
  if (!*receipt) return std::optional<journal::TransactionOutcome>();

  auto finality = eth_rpc::evm_source_finality(services, choice, record.hash, chain_id, *receipt);
  if (!finality) return fail(std::move(finality).error());
  if (std::holds_alternative<eth_rpc::EvmFinalityPending>(*finality)) return std::optional<journal::TransactionOutcome>();

  const eth_rpc::EthReceipt& mined = **receipt;
  journal::TransactionOutcome outcome;
  outcome.code = mined.outcome == eth_rpc::EthReceiptOutcome::Success ? 0 : 1;
  outcome.height = mined.block_number;
  outcome.block_hash = mined.block_hash.substr(2);
  return std::optional<journal::TransactionOutcome>(std::move(outcome));
}

ChainAnswer query_evm(const app::Services& services, app::WalletState& state,
                      const journal::TransactionRecord& record) {
  auto request = requests::kEthTxRequest.read(record.request);
  if (!request) return err(text::kInvalidEvmRequest);
  // The same reading of "rpc" as every Ethereum flow: trimmed, and a blank text is no override.
  std::optional<std::string> override_url = requests::eth_rpc_endpoint(request->rpc);
  const std::optional<std::string> stored = override_url;
  EvmEndpoints endpoints = evm_endpoints(services, state, std::move(override_url));

  auto chain_id = parse_decimal_u64(record.chain_id);
  if (!chain_id) return err(std::move(chain_id).error());

  auto answer = query_evm_at(services, record, *chain_id, endpoints);
  // A stored override that gives no answer about the transaction (no reply, a status outside 2xx,
  // a body that is not JSON-RPC, a JSON-RPC error, another chain, a malformed receipt or block)
  // falls back to the chain's built-in endpoints, as a Cosmos endpoint does. A receipt or its
  // absence, final or not yet, is the node's answer and holds.
  if (!answer && answer.error().no_answer && stored) {
    if (auto fallback = evm_fallback(services, state, *chain_id, *stored)) {
      auto next = query_evm_at(services, record, *chain_id, *fallback);
      if (next || !next.error().no_answer) answer = std::move(next);
    }
  }
  if (!answer) return err(std::move(answer.error().text));
  return std::move(*answer);
}

// Writes the outcome into the journal of the session the query started in.
Result<journal::TransactionRecord> record_outcome(const app::Services& services, app::WalletState& state,
                                                  std::uint64_t epoch, const journal::TransactionRecord& record,
                                                  const journal::TransactionOutcome& outcome) {
  return app::without_lock_wait(state, [&]() -> Result<journal::TransactionRecord> {
    auto held = state.lock_lifecycle();
    state.lock_if_expired(held);
    if (state.session_epoch() != epoch) return err(text::kSessionChanged);
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<journal::TransactionRecord> {
      if (!session) return err(app::kVaultLockedText);
      auto stored = journal::record_transaction_outcome(journal_context(services, state, *session), record.id,
                                                        record.hash, outcome);
      if (!stored) return err(journal::journal_error_message(stored.error()));
      return std::move(*stored);
    });
  });
}

}  // namespace

Result<journal::TransactionRecord> query_transaction_status(const app::Services& services, app::WalletState& state,
                                                            const journal::TransactionRecord& record) {
  return query_transaction_status(services, state, record, StatusQueryLimits{});
}

Result<journal::TransactionRecord> query_transaction_status(const app::Services& services, app::WalletState& state,
                                                            const journal::TransactionRecord& record,
                                                            const StatusQueryLimits& limits) {
  if (record.outcome) return record;
  const std::uint64_t epoch = state.session_epoch();
  ChainAnswer answer = record.kind == journal::TransactionKind::Cosmos ? query_cosmos(services, state, record, limits)
                                                                       : query_evm(services, state, record);
  if (!answer) return err(std::move(answer).error());
  if (!*answer) return record;
  return record_outcome(services, state, epoch, record, **answer);
}

Status<std::string> require_no_pending_transactions(const app::Services& services, app::WalletState& state,
                                                    journal::TransactionKind kind, std::string_view chain_id) {
  auto loaded = load_saved_transactions(services, state);
  if (!loaded) return err(std::move(loaded).error());
  for (const journal::TransactionRecord& record : loaded->transactions) {
    const bool candidate =
        record.kind == kind && record.chain_id == chain_id && !record.outcome && !record.abandoned_at_ms;
    if (!candidate) continue;
    auto queried = query_transaction_status(services, state, record);
    if (!queried) return err(std::move(queried).error());
  }
  return ok_status;
}

}  // namespace velk::recovery
