#include "app/cosmos/simulate.hpp"

#include <utility>

#include "base/common/text.hpp"

namespace velk::cosmos {

Result<std::string> read_simulated_gas(const Json& reply) {
  const Json* gas = nullptr;
  if (reply.is_object()) {
    auto info = reply.find("gas_info");
    if (info != reply.end() && info->is_object()) {
      auto used = info->find("gas_used");
      if (used != info->end()) gas = &*used;
    }
  }
  if (gas != nullptr && gas->is_string()) return gas->get<std::string>();
  // The JSON reader keeps negative integers signed and fractions, exponents and integers beyond
  // 64 bits as doubles: only an unsigned integer is a gas figure.
  if (gas != nullptr && gas->is_number_unsigned()) return std::to_string(gas->get<std::uint64_t>());
  return err("no gas_used in simulate response");
}

Result<std::string> simulate_gas(const NodeAccess& access, std::string_view rest_url, ByteView tx_bytes) {
  std::string url = std::string(strip_trailing_slashes(rest_url)) + "/cosmos/tx/v1beta1/simulate";
  JsonObjectWriter body;
  body.member_string("tx_bytes", base64_encode(tx_bytes));
  auto client = node_client(access);
  if (!client) return err("simulate client: " + net::http_error_text(client.error()));
  auto response = client->send(net::HttpRequest::post_json(std::move(url), body.finish()));
  if (!response) return err("request failed: " + net::http_error_text(response.error()));
  auto reply = read_node_reply(std::move(*response));
  if (!reply) return err("bad response: " + std::move(reply).error());
  if (!reply->status_ok()) {
    if (reply->body.is_object()) {
      auto message = reply->body.find("message");
      if (message != reply->body.end() && message->is_string()) {
        // An empty text of the node says nothing: the status line speaks instead.
        if (message->get_ref<const std::string&>().empty()) return err(net::status_text(reply->status));
        return err(peer_text(message->get_ref<const std::string&>()));
      }
    }
    return err("rejected by the node");
  }
  return read_simulated_gas(reply->body);
}

}  // namespace velk::cosmos
