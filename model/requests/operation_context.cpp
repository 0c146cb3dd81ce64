/*
 * Turns the operation kind between its word and its enum value, and reads and writes the context
 * that holds it. Both JSON shapes of a kind end in visit_operation_kind, so the word check and its
 * error texts live in one place. The context descriptor calls operation_kind_from_value for its
 * "kind" member.
 */
#include "model/requests/operation_context.hpp"

namespace velk::requests {

std::string_view operation_kind_word(OperationKind kind) {
  // The enum value is the index, so the enumerators and the word array must keep the same order:
  // LpJoin is 2 and gives "lp_join".
  return kOperationKindWords[static_cast<std::size_t>(kind)];
}

Result<OperationKind> visit_operation_kind(std::string_view word, const Json* with) {
  std::optional<OperationKind> kind;
  if (word == "bond") kind = OperationKind::Bond;
  else if (word == "lp") kind = OperationKind::Lp;
  else if (word == "lp_join") kind = OperationKind::LpJoin;
  if (!kind) return err(record::unknown_variant(word, kOperationKindWords));
  if (with != nullptr && !with->is_null()) return err(record::invalid_type(*with, "unit"));
  return *kind;
}

Result<OperationKind> operation_kind_variant_id(std::string_view word, const Json* with) {
  return visit_operation_kind(word, with);
}

Result<OperationKind> operation_kind_from_value(const Json& value) {
  if (value.is_string()) return visit_operation_kind(value.get_ref<const std::string&>());
  if (value.is_object()) {
    const auto& object = value.get_ref<const Json::object_t&>();
    // This must come before begin() is dereferenced, since an empty object has no first member.
    // {"lp": null} gives Lp, while {"lp": 5} fails on its value.
    if (object.size() != 1) return err(record::invalid_value(value, "map with a single key"));
    return visit_operation_kind(object.begin()->first, &object.begin()->second);
  }
  return err(record::invalid_type(value, "string or map"));
}

Result<OperationKind> read_operation_kind_entry(const Json& value) { return operation_kind_from_value(value); }

Result<Context> read_operation_context(const Json& object) { return kContext.read_object(object); }

Result<Context> visit_operation_context_seq(const Json& array) { return kContext.read_array(array); }

Json serialize_operation_context(const Context& context) { return kContext.write(context); }

}  // namespace velk::requests
