// Keccak-f[1600] and the Keccak-256 sponge (rate 136 bytes, capacity 512 bits, padding 0x01 .. 0x80),
// following the Keccak team's reference description. Written by hand because OpenSSL 3.0 exposes
// only SHA-3 with its 0x06 domain padding, and no Debian library here offers legacy Keccak.

#include "vault/crypto/keccak.hpp"

#include <cstring>

#include "vault/crypto/secret.hpp"

namespace velk::crypto {
namespace {

constexpr std::size_t kRate = 136;

constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

inline std::uint64_t rotl(std::uint64_t x, unsigned n) { return n == 0 ? x : (x << n) | (x >> (64 - n)); }

inline std::uint64_t load_le(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void keccak_f1600(std::uint64_t a[25]) {
  for (int round = 0; round < 24; ++round) {
    // theta
    std::uint64_t c0 = a[0] ^ a[5] ^ a[10] ^ a[15] ^ a[20];
    std::uint64_t c1 = a[1] ^ a[6] ^ a[11] ^ a[16] ^ a[21];
    std::uint64_t c2 = a[2] ^ a[7] ^ a[12] ^ a[17] ^ a[22];
    std::uint64_t c3 = a[3] ^ a[8] ^ a[13] ^ a[18] ^ a[23];
    std::uint64_t c4 = a[4] ^ a[9] ^ a[14] ^ a[19] ^ a[24];
    std::uint64_t d0 = c4 ^ rotl(c1, 1);
    std::uint64_t d1 = c0 ^ rotl(c2, 1);
    std::uint64_t d2 = c1 ^ rotl(c3, 1);
    std::uint64_t d3 = c2 ^ rotl(c4, 1);
    std::uint64_t d4 = c3 ^ rotl(c0, 1);
    // rho and pi: b[y][2x+3y] = rotl(a[x][y], r[x][y]) with lane index x + 5y
    std::uint64_t b[25];
    b[0] = a[0] ^ d0;
    b[10] = rotl(a[1] ^ d1, 1);
    b[20] = rotl(a[2] ^ d2, 62);
    b[5] = rotl(a[3] ^ d3, 28);
    b[15] = rotl(a[4] ^ d4, 27);
    b[16] = rotl(a[5] ^ d0, 36);
    b[1] = rotl(a[6] ^ d1, 44);
    b[11] = rotl(a[7] ^ d2, 6);
    b[21] = rotl(a[8] ^ d3, 55);
    b[6] = rotl(a[9] ^ d4, 20);
    b[7] = rotl(a[10] ^ d0, 3);
    b[17] = rotl(a[11] ^ d1, 10);
    b[2] = rotl(a[12] ^ d2, 43);
    b[12] = rotl(a[13] ^ d3, 25);
    b[22] = rotl(a[14] ^ d4, 39);
    b[23] = rotl(a[15] ^ d0, 41);
    b[8] = rotl(a[16] ^ d1, 45);
    b[18] = rotl(a[17] ^ d2, 15);
    b[3] = rotl(a[18] ^ d3, 21);
    b[13] = rotl(a[19] ^ d4, 8);
    b[14] = rotl(a[20] ^ d0, 18);
    b[24] = rotl(a[21] ^ d1, 2);
    b[9] = rotl(a[22] ^ d2, 61);
    b[19] = rotl(a[23] ^ d3, 56);
    b[4] = rotl(a[24] ^ d4, 14);
    // chi
    for (int y = 0; y < 25; y += 5) {
      std::uint64_t t0 = b[y], t1 = b[y + 1], t2 = b[y + 2], t3 = b[y + 3], t4 = b[y + 4];
      a[y] = t0 ^ (~t1 & t2);
      a[y + 1] = t1 ^ (~t2 & t3);
      a[y + 2] = t2 ^ (~t3 & t4);
      a[y + 3] = t3 ^ (~t4 & t0);
      a[y + 4] = t4 ^ (~t0 & t1);
    }
    // iota
    a[0] ^= kRoundConstants[round];
  }
}

inline void absorb_block(std::uint64_t state[25], const std::uint8_t* block) {
  for (std::size_t i = 0; i < kRate / 8; ++i) state[i] ^= load_le(block + 8 * i);
  keccak_f1600(state);
}

}  // namespace

Keccak256::Keccak256() { std::memset(state_, 0, sizeof state_); }

Keccak256::~Keccak256() {
  wipe(state_, sizeof state_);
  wipe(buffer_, sizeof buffer_);
}

void Keccak256::update(ByteView data) {
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  if (buffered_ != 0) {
    std::size_t take = std::min(n, kRate - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    if (buffered_ < kRate) return;
    absorb_block(state_, buffer_);
    buffered_ = 0;
  }
  while (n >= kRate) {
    absorb_block(state_, p);
    p += kRate;
    n -= kRate;
  }
  if (n != 0) std::memcpy(buffer_, p, n);
  buffered_ = n;
}

std::array<std::uint8_t, 32> Keccak256::finish() {
  std::memset(buffer_ + buffered_, 0, kRate - buffered_);
  buffer_[buffered_] ^= 0x01;
  buffer_[kRate - 1] ^= 0x80;
  absorb_block(state_, buffer_);
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 8; ++j) out[8 * i + j] = static_cast<std::uint8_t>(state_[i] >> (8 * j));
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
