// Keccak-f[1600] and the Keccak-256 sponge (rate 136 bytes, capacity 512 bits, padding 0x01 .. 0x80),
// following the Keccak team's reference description. Written by hand because OpenSSL 3.0 exposes
// only SHA-3 with its 0x06 domain padding, and no Debian library here offers legacy Keccak.

#include "vault/crypto/keccak.hpp"

#include <bit>
#include <cstring>

#include "vault/crypto/secret.hpp"

namespace velk::crypto {
namespace {

// This is the 200-byte state less twice the 32-byte output, so 17 of the 25 lanes take message
// bytes. buffer_ in the header has its size written out as 136 and has to stay equal to this.
constexpr std::size_t kRate = 136;

// One constant per round, XORed into lane 0 as the round's last step. Theta, rho, pi and chi are
// the same in each round, so these values are all that tells the rounds apart.
constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// The masks keep both shift counts below 64, since shifting a 64-bit value by 64 is undefined. For
// n = 0 both counts become 0 and the result is x | x = x, which the rotation of lane 0 relies on.
inline std::uint64_t rotl(std::uint64_t x, unsigned n) { return (x << (n & 63)) | (x >> ((64 - n) & 63)); }

// Reads eight bytes as a little-endian lane on either byte order, so 01 followed by seven zero
// bytes gives 1. memcpy is used because update() passes pointers into caller data, which may be
// unaligned.
inline std::uint64_t load_le(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// AND-NOT and rotate instructions of newer x86-64 processors, chosen at load time.
__attribute__((target_clones("default", "arch=x86-64-v3")))
#endif
void keccak_f1600(std::uint64_t state[25]) {
  // The state is held in locals for the whole permutation so that it stays in registers.
  std::uint64_t a0 = state[0];
  // Lane (x, y) has index x + 5y: a1 is (1, 0) and a7 is (2, 1). The a, b and state numbering all
  // follow this.
  std::uint64_t a1 = state[1];
  std::uint64_t a2 = state[2];
  std::uint64_t a3 = state[3];
  std::uint64_t a4 = state[4];
  std::uint64_t a5 = state[5];
  std::uint64_t a6 = state[6];
  std::uint64_t a7 = state[7];
  std::uint64_t a8 = state[8];
  std::uint64_t a9 = state[9];
  std::uint64_t a10 = state[10];
  std::uint64_t a11 = state[11];
  std::uint64_t a12 = state[12];
  std::uint64_t a13 = state[13];
  std::uint64_t a14 = state[14];
  std::uint64_t a15 = state[15];
  std::uint64_t a16 = state[16];
  std::uint64_t a17 = state[17];
  std::uint64_t a18 = state[18];
  std::uint64_t a19 = state[19];
  std::uint64_t a20 = state[20];
  std::uint64_t a21 = state[21];
  std::uint64_t a22 = state[22];
  std::uint64_t a23 = state[23];
  std::uint64_t a24 = state[24];
  for (int round = 0; round < 24; ++round) {
    // theta
    const std::uint64_t c0 = a0 ^ a5 ^ a10 ^ a15 ^ a20;
    // Each c value is the parity of one column, the five lanes that share an x.
    const std::uint64_t c1 = a1 ^ a6 ^ a11 ^ a16 ^ a21;
    const std::uint64_t c2 = a2 ^ a7 ^ a12 ^ a17 ^ a22;
    const std::uint64_t c3 = a3 ^ a8 ^ a13 ^ a18 ^ a23;
    const std::uint64_t c4 = a4 ^ a9 ^ a14 ^ a19 ^ a24;
    // The column at x takes the parity of column x - 1 and that of column x + 1 rotated by one,
    // both modulo 5. For x = 0 these are c4 and c1.
    const std::uint64_t d0 = c4 ^ rotl(c1, 1);
    const std::uint64_t d1 = c0 ^ rotl(c2, 1);
    const std::uint64_t d2 = c1 ^ rotl(c3, 1);
    const std::uint64_t d3 = c2 ^ rotl(c4, 1);
    const std::uint64_t d4 = c3 ^ rotl(c0, 1);
    // rho and pi: lane (x, y) moves to (y, 2x + 3y) rotated by its offset
    const std::uint64_t b0 = rotl(a0 ^ d0, 0);
    // For example a5 is lane (0, 1); it moves to (1, 2 * 0 + 3 * 1) = (1, 3), index 1 + 15 = 16,
    // hence b16. A separate set of b lanes is needed because the moves would otherwise overwrite
    // lanes not yet read.
    const std::uint64_t b16 = rotl(a5 ^ d0, 36);
    const std::uint64_t b7 = rotl(a10 ^ d0, 3);
    const std::uint64_t b23 = rotl(a15 ^ d0, 41);
    const std::uint64_t b14 = rotl(a20 ^ d0, 18);
    const std::uint64_t b10 = rotl(a1 ^ d1, 1);
    const std::uint64_t b1 = rotl(a6 ^ d1, 44);
    const std::uint64_t b17 = rotl(a11 ^ d1, 10);
    const std::uint64_t b8 = rotl(a16 ^ d1, 45);
    const std::uint64_t b24 = rotl(a21 ^ d1, 2);
    const std::uint64_t b20 = rotl(a2 ^ d2, 62);
    const std::uint64_t b11 = rotl(a7 ^ d2, 6);
    const std::uint64_t b2 = rotl(a12 ^ d2, 43);
    const std::uint64_t b18 = rotl(a17 ^ d2, 15);
    const std::uint64_t b9 = rotl(a22 ^ d2, 61);
    const std::uint64_t b5 = rotl(a3 ^ d3, 28);
    const std::uint64_t b21 = rotl(a8 ^ d3, 55);
    const std::uint64_t b12 = rotl(a13 ^ d3, 25);
    const std::uint64_t b3 = rotl(a18 ^ d3, 21);
    const std::uint64_t b19 = rotl(a23 ^ d3, 56);
    const std::uint64_t b15 = rotl(a4 ^ d4, 27);
    const std::uint64_t b6 = rotl(a9 ^ d4, 20);
    const std::uint64_t b22 = rotl(a14 ^ d4, 39);
    const std::uint64_t b13 = rotl(a19 ^ d4, 8);
    const std::uint64_t b4 = rotl(a24 ^ d4, 14);
    // chi
    a0 = b0 ^ (~b1 & b2);
    // Chi works inside a row of five and wraps at its end, so a4 reads b0 and b1. It is the only
    // non-linear step, and it reads just b lanes, so the a lanes can be overwritten in any order.
    a1 = b1 ^ (~b2 & b3);
    a2 = b2 ^ (~b3 & b4);
    a3 = b3 ^ (~b4 & b0);
    a4 = b4 ^ (~b0 & b1);
    a5 = b5 ^ (~b6 & b7);
    a6 = b6 ^ (~b7 & b8);
    a7 = b7 ^ (~b8 & b9);
    a8 = b8 ^ (~b9 & b5);
    a9 = b9 ^ (~b5 & b6);
    a10 = b10 ^ (~b11 & b12);
    a11 = b11 ^ (~b12 & b13);
    a12 = b12 ^ (~b13 & b14);
    a13 = b13 ^ (~b14 & b10);
    a14 = b14 ^ (~b10 & b11);
    a15 = b15 ^ (~b16 & b17);
    a16 = b16 ^ (~b17 & b18);
    a17 = b17 ^ (~b18 & b19);
    a18 = b18 ^ (~b19 & b15);
    a19 = b19 ^ (~b15 & b16);
    a20 = b20 ^ (~b21 & b22);
    a21 = b21 ^ (~b22 & b23);
    a22 = b22 ^ (~b23 & b24);
    a23 = b23 ^ (~b24 & b20);
    a24 = b24 ^ (~b20 & b21);
    // iota
    a0 ^= kRoundConstants[round];
  }
  state[0] = a0;
  state[1] = a1;
  state[2] = a2;
  state[3] = a3;
  state[4] = a4;
  state[5] = a5;
  state[6] = a6;
  state[7] = a7;
  state[8] = a8;
  state[9] = a9;
  state[10] = a10;
  state[11] = a11;
  state[12] = a12;
  state[13] = a13;
  state[14] = a14;
  state[15] = a15;
  state[16] = a16;
  state[17] = a17;
  state[18] = a18;
  state[19] = a19;
  state[20] = a20;
  state[21] = a21;
  state[22] = a22;
  state[23] = a23;
  state[24] = a24;
}

// XORs one block of exactly kRate readable bytes into lanes 0 to 16, then permutes. Lanes 17 to 24
// are the capacity: input reaches them only through the permutation.
inline void absorb_block(std::uint64_t state[25], const std::uint8_t* block) {
  for (std::size_t i = 0; i < kRate / 8; ++i) state[i] ^= load_le(block + 8 * i);
  keccak_f1600(state);
}

}  // namespace

// buffer_ needs no initial value: only bytes below buffered_, which starts at 0, count as input,
// and finish() zeroes the rest before use.
Keccak256::Keccak256() { std::memset(state_, 0, sizeof state_); }

// The input may be secret, and finish() leaves the last padded block in buffer_, so both arrays
// are wiped here.
Keccak256::~Keccak256() {
  wipe(state_, sizeof state_);
  wipe(buffer_, sizeof buffer_);
}

// Between calls buffered_ stays below kRate, because a full block is absorbed at once; finish()
// needs that free byte for its padding. With 100 bytes waiting and 50 arriving, 36 complete the
// block and the other 14 are stored.
void Keccak256::update(ByteView data) {
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  if (buffered_ != 0) {
    std::size_t take = std::min(n, kRate - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    // Returning here matters: falling through would set buffered_ to the remaining n, which is 0,
    // and lose the bytes collected so far.
    if (buffered_ < kRate) return;
    absorb_block(state_, buffer_);
    buffered_ = 0;
  }
  // Whole blocks are absorbed straight from the caller's memory, without a copy through buffer_.
  while (n >= kRate) {
    absorb_block(state_, p);
    p += kRate;
    n -= kRate;
  }
  if (n != 0) std::memcpy(buffer_, p, n);
  buffered_ = n;
}

std::array<std::uint8_t, 32> Keccak256::finish() {
  // The padding bytes are XORed in, so the tail must be zero first; it may still hold bytes of an
  // earlier block.
  std::memset(buffer_ + buffered_, 0, kRate - buffered_);
  // With 135 bytes buffered both padding bytes fall on index 135, and XOR merges them into 0x81
  // where plain assignment would lose the first.
  buffer_[buffered_] ^= 0x01;
  buffer_[kRate - 1] ^= 0x80;
  absorb_block(state_, buffer_);
  std::array<std::uint8_t, 32> out{};
  // The digest is the first four lanes, each written low byte first to mirror load_le.
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 8; ++j) out[8 * i + j] = static_cast<std::uint8_t>(state_[i] >> (8 * j));
  // Leaves the object ready to hash a new message from the start.
  std::memset(state_, 0, sizeof state_);
  buffered_ = 0;
  return out;
}

std::array<std::uint8_t, 32> keccak256(ByteView data) {
  Keccak256 h;
  h.update(data);
  return h.finish();
}

}  // namespace velk::crypto
