#include "app/operations/deposit_guards.hpp"

#include <string_view>

#include "base/json/json.hpp"

namespace velk::operations {
namespace {

bool names_operation_type(const std::string& memo) {
  auto value = parse_json(memo);
  if (!value || !value->is_object()) return false;
  auto type = value->find("type");
  if (type == value->end() || !type->is_string()) return false;
  const std::string& word = type->get_ref<const std::string&>();
  return word == "sorvat_native_yield_bond" || word == "sorvat_venue_lp_bond";
}

}  // namespace

bool declares_operation_memo(const requests::SignRequest& request) {
  if (names_operation_type(request.memo)) return true;
  const auto* transfer = std::get_if<intent::IbcTransfer>(&request.intent);
  return transfer != nullptr && names_operation_type(transfer->packet_memo);
}

Result<std::uint64_t> preflight_operation(const app::Services& services, app::WalletState& /*state*/,
                                          const requests::SignRequest& request) {
  if (request.operation_context) return err(kOperationDepositsUnavailableText);
  if (declares_operation_memo(request) || std::holds_alternative<intent::VenueJoin>(request.intent))
    return err(kIncompleteOperationText);
  return services.wall_clock->unix_millis();
}

Status<> guard_operation_deposit(const UnlockedVault& /*vault*/, const std::filesystem::path& /*vault_path*/,
                                 const requests::SignRequest& request) {
  if (request.operation_context) return err(kOperationDepositsUnavailableText);
  return ok_status;
}

}  // namespace velk::operations
