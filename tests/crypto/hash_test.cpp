/*
 * Checks the one-shot SHA-256 and SHA-512 helpers against the published digests of "abc", compared
 * as lowercase hex so that a mismatch is readable.
 */
#include "base/hash/hash.hpp"

#include <gtest/gtest.h>

namespace velk::crypto {
namespace {

TEST(Sha2, StandardVectors) {
  EXPECT_EQ(sha256_hex(as_bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_hex(sha512(as_bytes("abc"))),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

}  // namespace
}  // namespace velk::crypto
