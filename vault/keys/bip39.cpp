/*
 * Converts between entropy, English words and seed bytes. Entered text takes one route: nfkd, then
 * canonical_mnemonic, then mnemonic_to_seed. Each step relies on the one before, so the last
 * hashes whatever text it is given without checking it. In both directions a word stands for 11
 * bits, most significant bit first, packed into bytes with the checksum bits straight after the
 * entropy. Phrases are assembled in SecretBytes buffers, which are wiped on release.
 */
#include "vault/keys/bip39.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/hash/hash.hpp"
#include "vault/crypto/kdf.hpp"
#include "base/common/text.hpp"

namespace velk::bip39 {
namespace {

constexpr std::uint32_t kRounds = 2048;

// Appends a UTF-8 text to a growing secret buffer without leaving stale copies behind.
class SecretBuilder {
 public:
  explicit SecretBuilder(std::size_t capacity) : buf_(capacity) {}
  void append(std::string_view s) {
    // Callers reserve nine bytes a word, the longest list word (eight letters) plus a space, so
    // growth is a fallback. It at least doubles the buffer, or takes the exact need if that is
    // larger.
    if (len_ + s.size() > buf_.size()) {
      crypto::SecretBytes bigger(std::max(buf_.size() * 2, len_ + s.size()));
      if (len_ != 0) std::memcpy(bigger.data(), buf_.data(), len_);
      buf_ = std::move(bigger);  // the old buffer is wiped as it is released
    }
    // An empty view may hold a null pointer, which memcpy must not receive even for zero bytes.
    if (!s.empty()) std::memcpy(buf_.data() + len_, s.data(), s.size());
    len_ += s.size();
  }
  crypto::SecretString finish() const {
    return crypto::SecretString(std::string_view(reinterpret_cast<const char*>(buf_.data()), len_));
  }

 private:
  crypto::SecretBytes buf_;
  std::size_t len_ = 0;
};

// Splits on Unicode white space; nullopt on invalid UTF-8.
std::optional<std::vector<std::string_view>> split_words(std::string_view text) {
  // The views point into text, so they are valid only while the caller keeps it alive.
  std::vector<std::string_view> words;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t i = 0, n = static_cast<utf8proc_ssize_t>(text.size());
  // Byte offset of the current word, or -1 between words; runs of white space therefore yield no
  // empty words.
  utf8proc_ssize_t start = -1;
  while (i < n) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t len = utf8proc_iterate(p + i, n - i, &cp);
    // Besides rejecting bad UTF-8, this guarantees that i advances on each pass.
    if (len <= 0) return std::nullopt;
    if (is_unicode_white_space(static_cast<char32_t>(cp))) {
      if (start >= 0) words.push_back(text.substr(start, i - start));
      start = -1;
    } else if (start < 0) {
      start = i;
    }
    i += len;
  }
  if (start >= 0) words.push_back(text.substr(start));
  return words;
}

}  // namespace


std::optional<std::uint16_t> word_index(std::string_view word) {
  const auto& words = english_words();
  // Binary search needs the list in byte order. For an unknown word it stops at a neighbour or the
  // end, hence the equality test below.
  auto it = std::lower_bound(words.begin(), words.end(), word);
  if (it == words.end() || *it != word) return std::nullopt;
  return static_cast<std::uint16_t>(it - words.begin());
}

std::optional<crypto::SecretString> mnemonic_from_entropy(ByteView entropy) {
  const std::size_t n = entropy.size();
  if (n < 16 || n > 32 || n % 4 != 0) return std::nullopt;
  const std::size_t checksum_bits = n / 4;
  // 16 bytes give 128 + 4 = 132 bits, or 12 words; 32 bytes give 256 + 8 = 264 bits, or 24 words.
  const std::size_t word_count = (n * 8 + checksum_bits) / 11;
  // entropy || first byte of its SHA-256 (at most 8 checksum bits are needed)
  crypto::SecretBytes bits(n + 1);
  std::memcpy(bits.data(), entropy.data(), n);
  auto digest = crypto::sha256(entropy);
  bits[n] = digest[0];
  crypto::wipe(digest.data(), digest.size());
  SecretBuilder out(word_count * 9);
  for (std::size_t w = 0; w < word_count; ++w) {
    std::uint32_t index = 0;
    for (std::size_t b = 0; b < 11; ++b) {
      std::size_t bit = w * 11 + b;
      // Bit 0 is the top bit of byte 0. Word 1 starts at bit 11: byte 1, shifted right by 4.
      index = (index << 1) | ((bits[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    if (w != 0) out.append(" ");
    out.append(english_words()[index]);
  }
  return out.finish();
}

std::optional<crypto::SecretString> nfkd(std::string_view text) {
  if (text.empty()) return crypto::SecretString();
  const auto* in = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto len = static_cast<utf8proc_ssize_t>(text.size());
  const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE);
  // Decompose into our own wiping buffer of code points, then re-encode in place.
  utf8proc_ssize_t needed = utf8proc_decompose(in, len, nullptr, 0, options);
  // The first pass had no buffer and only counted code points; a negative count is an error.
  if (needed < 0) return std::nullopt;
  // The extra slot leaves room for the terminating zero that utf8proc_reencode writes.
  crypto::SecretBytes buf((static_cast<std::size_t>(needed) + 1) * sizeof(utf8proc_int32_t));
  auto* cps = reinterpret_cast<utf8proc_int32_t*>(buf.data());
  utf8proc_ssize_t got = utf8proc_decompose(in, len, cps, needed, options);
  if (got < 0 || got > needed) return std::nullopt;
  utf8proc_ssize_t bytes = utf8proc_reencode(cps, got, options);
  if (bytes < 0) return std::nullopt;
  // UTF-8 needs at most four bytes per code point, so the re-encoded text fits where the 32-bit
  // values were.
  return crypto::SecretString(std::string_view(reinterpret_cast<const char*>(buf.data()), bytes));
}

std::optional<crypto::SecretString> canonical_mnemonic(std::string_view normalized_text) {
  auto words = split_words(normalized_text);
  if (!words) return std::nullopt;
  const std::size_t count = words->size();
  if (count < 12 || count > 24 || count % 3 != 0) return std::nullopt;
  const std::size_t total_bits = count * 11;
  // One checksum bit per 33 bits: 12 words hold 132 bits, so 4 are checksum and 128 are entropy
  // (16 bytes).
  const std::size_t checksum_bits = total_bits / 33;
  const std::size_t entropy_bytes = (total_bits - checksum_bits) / 8;
  // The loop below only sets bits and never clears them, so this buffer has to start as zeros.
  crypto::SecretBytes bits((total_bits + 7) / 8);
  SecretBuilder out(count * 9);
  for (std::size_t w = 0; w < count; ++w) {
    auto index = word_index((*words)[w]);
    if (!index) return std::nullopt;
    for (std::size_t b = 0; b < 11; ++b) {
      if ((*index >> (10 - b)) & 1u) {
        std::size_t bit = w * 11 + b;
        bits[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
      }
    }
    if (w != 0) out.append(" ");
    out.append((*words)[w]);
  }
  auto digest = crypto::sha256(ByteView(bits.data(), entropy_bytes));
  const std::uint8_t expected = digest[0] >> (8 - checksum_bits);
  // The checksum sits at the top of the byte after the entropy. For 15 words it has 5 bits, so
  // both sides shift right by 3 and the padding bits drop out.
  const std::uint8_t present = bits[entropy_bytes] >> (8 - checksum_bits);
  crypto::wipe(digest.data(), digest.size());
  if (expected != present) return std::nullopt;
  return out.finish();
}

crypto::SecretBytes mnemonic_to_seed(std::string_view mnemonic, std::string_view passphrase) {
  std::string salt = "mnemonic";
  salt.append(passphrase);
  auto seed = crypto::pbkdf2_hmac_sha512(as_bytes(mnemonic), as_bytes(salt), kRounds, 64);
  // The salt contains the passphrase and std::string does not wipe itself.
  crypto::wipe(salt);
  if (!seed.ok()) std::abort();  // fixed, valid parameters: only an allocation failure gets here
  return std::move(seed).value();
}

}  // namespace velk::bip39
