// Decodes arbitrary bytes as a proof message. What the decoder accepts is the canonical encoding
// of its fields: at most 128 of them, and writing them back gives the input byte for byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>

#include "base/proto/wire.hpp"
#include "app/chain_proofs/receipts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const velk::ByteView input(data, size);
  auto fields = velk::chain_proofs::decode_proof_fields(input);
  if (!fields) return 0;
  if (fields->size() > velk::chain_proofs::kMaxProofFields) std::abort();
  velk::Bytes out;
  for (const auto& field : *fields) {
    if (field.number == 0) std::abort();
    velk::proto::put_varint(out, field.number << 3 | (field.length_delimited ? 2 : 0));
    if (field.length_delimited) {
      velk::proto::put_varint(out, field.bytes.size());
      out.insert(out.end(), field.bytes.begin(), field.bytes.end());
    } else {
      velk::proto::put_varint(out, field.value);
    }
  }
  if (!std::equal(out.begin(), out.end(), input.begin(), input.end())) std::abort();
  return 0;
}
