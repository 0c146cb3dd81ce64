/*
 * Reads and writes the reviewed bridge quote through one strict descriptor, which the command and
 * stored names share, so a change to it affects both.
 */
#include "model/requests/review.hpp"

#include "model/requests/field_id.hpp"

namespace velk::requests {

Result<std::size_t> bridge_quote_field_id(std::string_view key) {
  if (auto index = field_number(kReview.keys(), key)) return *index;
  return err(record::unknown_field(key, kReview.keys()));
}

Result<Review> deserialize_bridge_quote(const Json& object) { return kReview.read_object(object); }
Result<Review> deserialize_stored_bridge_quote(const Json& object) { return kReview.read_object(object); }
Result<Review> visit_review_seq(const Json& array) { return kReview.read_array(array); }
Result<Review> visit_stored_review_seq(const Json& array) { return kReview.read_array(array); }

// None becomes an explicit null rather than an empty object, which could not be read back because
// every key is required.
Json serialize_bridge_quote(const std::optional<Review>& review) {
  return review ? kReview.write(*review) : Json(nullptr);
}

}  // namespace velk::requests
