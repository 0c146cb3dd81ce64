/*
 * Words a refused decimal by its fault, placing the field name carried in the error between the
 * fixed prefix and the ending that the switch picks.
 */
#include "app/bridge_delivery/receipt_texts.hpp"

namespace velk::bridge_delivery {

std::string receipt_decimal_message(const CanonicalDecimalError& error) {
  const char* what = "";
  switch (error.fault) {
    case CanonicalDecimalFault::NotCanonical: what = " is not canonical"; break;
    case CanonicalDecimalFault::ExceedsBounds: what = " exceeds native bounds"; break;
    case CanonicalDecimalFault::NotAnInteger: what = " must be an integer"; break;
  }
  return "Bridge delivery receipt " + error.field + what;
}

}  // namespace velk::bridge_delivery
