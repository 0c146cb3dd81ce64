/*
 * Wipes and compares secret memory and implements the owning containers. SecretBytes owns a calloc
 * buffer, or a null pointer with size 0 when empty. Its destructor and move-assignment both
 * release through clear(), which wipes before freeing, and SecretString builds on it.
 */
#include "vault/crypto/secret.hpp"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace velk::crypto {

void wipe(void* data, std::size_t size) {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

void wipe(std::string& text) {
  // Grow to the full capacity first so that bytes past size() (a shrunk text) are covered too;
  // resize within the capacity never reallocates.
  text.resize(text.capacity());
  wipe(text.data(), text.size());
  text.clear();
}

void wipe(Bytes& bytes) {
  bytes.resize(bytes.capacity());
  wipe(bytes.data(), bytes.size());
  bytes.clear();
}

bool constant_time_equal(ByteView a, ByteView b) {
  // Only the contents are compared in constant time; a length mismatch returns early.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

SecretBytes::SecretBytes(std::size_t n) {
  if (n == 0) return;
  data_ = static_cast<std::uint8_t*>(std::calloc(n, 1));
  if (data_ == nullptr) throw std::bad_alloc();
  size_ = n;
}

SecretBytes::SecretBytes(ByteView bytes) : SecretBytes(bytes.size()) {
  if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // The old buffer must go before its pointer is overwritten, or it would leak unwiped. The
    // self-check above keeps this from destroying the value being moved.
    clear();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

SecretBytes::~SecretBytes() { clear(); }

SecretBytes SecretBytes::take(Bytes& bytes) {
  // Copying comes first: if the allocation throws, the source still has its contents.
  SecretBytes out{ByteView(bytes)};
  crypto::wipe(bytes);
  return out;
}

void SecretBytes::wipe() { crypto::wipe(data_, size_); }

void SecretBytes::clear() {
  // Needs data_ and size_, so it runs before they are reset.
  wipe();
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

SecretBytes SecretBytes::concat(ByteView more) const {
  SecretBytes out(size_ + more.size());
  if (size_ != 0) std::memcpy(out.data_, data_, size_);
  if (!more.empty()) std::memcpy(out.data_ + size_, more.data(), more.size());
  return out;
}

SecretString::SecretString(std::string_view text) : bytes_(as_bytes(text)) {}

SecretString SecretString::take(std::string& text) {
  SecretString out(text);
  crypto::wipe(text);
  return out;
}

}  // namespace velk::crypto
