/*
 * Runs a Node.js program as a child process that plays a chain node for tests. Every command goes
 * through its pipe: control() writes one JSON line and takes the next line read as its answer,
 * while the code under test reaches the child over HTTPS on the port that start() learned. Answers
 * are matched to commands by order alone, so calls on one node must not overlap. The other methods
 * build a command object and pick the wanted member out of the answer. A refused command surfaces
 * as an exception from control().
 */
#include "tests/testkit/cosmos_node.hpp"

#include <filesystem>
#include <stdexcept>

#include "base/common/text.hpp"

namespace velk::testkit {
namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kCommandTimeoutMs = 20000;

std::string node_dir() { return std::string(VELK_SOURCE_DIR) + "/tests/peers/cosmos"; }

// There is no default case, so a compiler with switch warnings can point out a NodeRoute value
// added without a name here. A value that matches no case yields an empty name.
const char* route_name(NodeRoute route) {
  switch (route) {
    case NodeRoute::comet_broadcast: return "comet_broadcast";
    case NodeRoute::comet_tx: return "comet_tx";
    case NodeRoute::comet_status: return "comet_status";
    case NodeRoute::abci_query: return "abci_query";
    case NodeRoute::rest_broadcast: return "rest_broadcast";
    case NodeRoute::rest_tx: return "rest_tx";
    case NodeRoute::simulate: return "simulate";
    case NodeRoute::comet_tx_search: return "comet_tx_search";
    case NodeRoute::ica_locator: return "ica_locator";
    case NodeRoute::comet_block: return "comet_block";
    case NodeRoute::rest_tx_search: return "rest_tx_search";
    case NodeRoute::packet_acks: return "packet_acks";
  }
  return "";
}

}  // namespace

// Names compare without regard to ASCII case, and the first match wins when a header is repeated.
// nullopt means absent, which differs from a header sent with an empty value.
std::optional<std::string> NodeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (ascii_iequals(key, name)) return value;
  return std::nullopt;
}

std::unique_ptr<CosmosNode> CosmosNode::start(const TestCa& ca, const std::vector<std::string>& dns_names) {
  // Checked before the launch so that uninstalled packages give a message naming the remedy, not a
  // child that fails to start.
  if (!std::filesystem::exists(node_dir() + "/node_modules/@cosmjs/proto-signing"))
    throw std::runtime_error("cosmos node stand-in: its packages are missing; run scripts/setup");
  std::unique_ptr<CosmosNode> node(new CosmosNode());
  node->process_ = LineProcess::start("cosmos node stand-in", {"node", node_dir() + "/node.js"});
  KeyCert leaf = ca.issue(dns_names);
  Json listen = {{"cmd", "listen"}, {"cert", leaf.cert_pem}, {"key", leaf.key_pem}};
  node->process_->write_line(canonical_json_text(listen));
  auto answer = parse_json(node->process_->read_line(kStartTimeoutMs));
  // The order matters: the lookup needs an object, and get<bool>() throws on a value that is not a
  // boolean. Absent members read as null and fail their type test, so {"ok":true} without a port
  // ends here too.
  if (!answer || !answer->is_object() || !(*answer)["ok"].is_boolean() || !(*answer)["ok"].get<bool>() ||
      !(*answer)["port"].is_number_unsigned())
    throw std::runtime_error("cosmos node stand-in: it did not start listening");
  node->port_ = static_cast<std::uint16_t>((*answer)["port"].get<std::uint64_t>());
  return node;
}

// dns_names counts only on the call that starts the node; later calls get the same node with the
// first certificate, whatever names they pass. A stop() on it lasts for the rest of the process,
// since nothing here starts it again.
CosmosNode& CosmosNode::shared(const std::vector<std::string>& dns_names) {
  // Ended when the test process exits (its input closes).
  static std::unique_ptr<CosmosNode> node = start(TestCa::shared(), dns_names);
  return *node;
}

CosmosNode::~CosmosNode() { stop(); }

void CosmosNode::stop() {
  // process_ is null when LineProcess::start threw inside start() and the half-built node is
  // destroyed. After an explicit stop() the destructor comes here again, so LineProcess::stop has
  // to accept a second call.
  if (process_) process_->stop();
}

// Returns the whole answer, "ok" included, once "ok" is true. A stopped child, an unreadable line
// or any other "ok" throws, the last with the child's "error" value in the message.
Json CosmosNode::control(const Json& command) {
  if (!process_ || !process_->running()) throw std::runtime_error("cosmos node stand-in: stopped");
  process_->write_line(canonical_json_text(command));
  std::string line = process_->read_line(kCommandTimeoutMs);
  auto answer = parse_json(line);
  if (!answer || !answer->is_object()) throw std::runtime_error("cosmos node stand-in: unreadable answer " + line);
  const Json& ok = (*answer)["ok"];
  if (!ok.is_boolean() || !ok.get<bool>())
    throw std::runtime_error("cosmos node stand-in: " + canonical_json_text((*answer)["error"]));
  return std::move(*answer);
}

std::string CosmosNode::url(std::string_view path, std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

std::string CosmosNode::resolve_entry(std::string_view host) const {
  return std::string(host) + ":" + std::to_string(port_) + ":127.0.0.1";
}

void CosmosNode::reset(std::string_view chain_id, std::string_view prefix) {
  control({{"cmd", "reset"}, {"chain_id", chain_id}, {"prefix", prefix}});
}

void CosmosNode::set(const Json& settings) {
  Json command = settings;
  // Written after the copy, so a "cmd" key in the settings cannot change which command is sent.
  // The settings must be an object or null, as a string key on an array throws.
  command["cmd"] = "set";
  control(command);
}

void CosmosNode::account(std::string_view address, std::uint64_t account_number, std::uint64_t sequence,
                         const std::vector<Coin>& balances) {
  // Starts as an array, so an account without balances sends [] and not null.
  Json coins = Json::array();
  for (const Coin& coin : balances) coins.push_back({{"denom", coin.denom}, {"amount", coin.amount}});
  control({{"cmd", "account"},
           {"address", address},
           {"account_number", std::to_string(account_number)},
           {"sequence", std::to_string(sequence)},
           {"balances", coins}});
}

Json CosmosNode::get_account(std::string_view address) {
  return control({{"cmd", "get_account"}, {"address", address}})["account"];
}

void CosmosNode::pools(const Json& table) { control({{"cmd", "pools"}, {"pools", table}}); }

void CosmosNode::ica_target(std::string_view address, std::string_view host, const Json& answer) {
  ica(address, host, answer, Json::object());
}

Json CosmosNode::queries() { return control({{"cmd", "queries"}})["queries"]; }

std::string CosmosNode::add_tx(std::string_view tx_base64, const Json& events, std::uint64_t height, bool base64_events) {
  return control({{"cmd", "add_tx"}, {"tx", tx_base64}, {"events", events}, {"height", height}, {"base64", base64_events}})
      ["hash"]
          .get<std::string>();
}

void CosmosNode::ica(std::string_view address, std::string_view host, const Json& reply, const Json& bond_operations,
                     const Json& lp_operations) {
  control({{"cmd", "ica"},
           {"address", address},
           {"host", host},
           {"reply", reply},
           {"bond_operations", bond_operations},
           {"lp_operations", lp_operations}});
}

std::uint64_t CosmosNode::block(std::optional<std::string_view> time_ns, std::optional<std::string_view> hash) {
  // An option left unset is omitted from the command, so the child can tell it from an empty
  // string. The height returned is the one the child reports.
  Json command{{"cmd", "block"}};
  if (time_ns) command["time_ns"] = *time_ns;
  if (hash) command["hash"] = *hash;
  return control(command)["height"].get<std::uint64_t>();
}

void CosmosNode::end_block() { control({{"cmd", "end_block"}}); }

void CosmosNode::tx_events(std::string_view hash, const Json& events) {
  control({{"cmd", "tx_events"}, {"hash", hash}, {"events", events}});
}

Json CosmosNode::sign_and_broadcast(std::string_view key_hex, const Json& messages, const Json& fee) {
  Json command{{"cmd", "sign_and_broadcast"}, {"key", key_hex}, {"messages", messages}};
  // A null fee is left out of the command altogether.
  if (!fee.is_null()) command["fee"] = fee;
  return control(command);
}

void CosmosNode::script(NodeRoute route, const std::vector<ScriptedReply>& replies) {
  Json list = Json::array();
  for (const ScriptedReply& reply : replies) {
    Json headers = Json::object();
    // The headers form a JSON object, so a name listed twice keeps only its last value.
    for (const auto& [name, value] : reply.headers) headers[name] = value;
    Json item = {{"status", reply.status}, {"body", reply.body}, {"headers", headers}};
    // Zero or less means not set, and the member is omitted: delay_ms 0 with chunk_size 5 sends
    // only chunk_size.
    if (reply.delay_ms > 0) item["delay_ms"] = reply.delay_ms;
    if (reply.chunk_size > 0) item["chunk_size"] = reply.chunk_size;
    list.push_back(std::move(item));
  }
  control({{"cmd", "script"}, {"route", route_name(route)}, {"replies", list}});
}

std::vector<NodeRequest> CosmosNode::requests() {
  // The answer needs a name of its own: looping directly over control(...)["requests"] would hold
  // a reference into a temporary already destroyed before C++23.
  Json answer = control({{"cmd", "requests"}});
  std::vector<NodeRequest> out;
  for (const Json& item : answer["requests"]) {
    NodeRequest request;
    request.method = item["method"].get<std::string>();
    request.target = item["target"].get<std::string>();
    request.path = item["path"].get<std::string>();
    request.body = item["body"].get<std::string>();
    // Headers arrive as [name, value] pairs, which keeps their order and repeats; header() relies
    // on that order to find the first match.
    for (const Json& pair : item["headers"])
      request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    out.push_back(std::move(request));
  }
  return out;
}

Json CosmosNode::checked() { return control({{"cmd", "checked"}})["checked"]; }

}  // namespace velk::testkit
