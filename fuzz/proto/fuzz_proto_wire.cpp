// Reads arbitrary bytes as a protobuf message. Whatever the strict reader accepts must be the
// canonical encoding of its fields: writing them back gives the same bytes, and every embedded
// length-delimited payload either reads as a message or is refused, never crashes.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "base/proto/wire.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void rewrite_and_compare(velk::ByteView input, int depth) {
  auto fields = velk::proto::read_fields(input);
  if (!fields) return;
  velk::Bytes out;
  for (const auto& f : *fields) {
    velk::proto::put_key(out, f.number, f.type);
    switch (f.type) {
      case velk::proto::WireType::Varint:
        velk::proto::put_varint(out, f.value);
        break;
      case velk::proto::WireType::Fixed64:
      case velk::proto::WireType::Fixed32: {
        const int width = f.type == velk::proto::WireType::Fixed64 ? 8 : 4;
        for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(f.value >> (8 * i)));
        break;
      }
      case velk::proto::WireType::Len:
        velk::proto::put_varint(out, f.payload.size());
        out.insert(out.end(), f.payload.begin(), f.payload.end());
        if (depth < 8) rewrite_and_compare(f.payload, depth + 1);
        break;
    }
  }
  check(out.size() == input.size() && std::equal(out.begin(), out.end(), input.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rewrite_and_compare(velk::ByteView(data, size), 0);
  return 0;
}
