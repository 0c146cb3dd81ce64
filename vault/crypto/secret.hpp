#pragma once
// Containers for secret bytes and texts (seed, keys, pepper, passwords, entered texts).
//
// Every container overwrites its whole buffer with zeros (OPENSSL_cleanse, which the compiler
// cannot drop) before the memory is released, on destruction, on clear() and on move-assignment.
// They are move-only so that a secret is never duplicated by accident; clone() makes an explicit
// copy where one is really needed. Sizes are fixed at construction: nothing reallocates behind the
// caller's back and leaves a stale copy in freed memory.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/common/bytes.hpp"

namespace velk::crypto {

// Overwrites memory with zeros in a way the optimiser keeps.
void wipe(void* data, std::size_t size);
// Overwrites the whole capacity of a string or vector (not only its current size) and empties it.
void wipe(std::string& text);
void wipe(Bytes& bytes);

// Constant-time equality of two byte ranges of the same length; different lengths compare unequal.
bool constant_time_equal(ByteView a, ByteView b);

// A heap buffer of secret bytes.
class SecretBytes {
 public:
  SecretBytes() = default;
  // n zero bytes.
  explicit SecretBytes(std::size_t n);
  // A copy of the given bytes (the caller wipes its own source when it is secret).
  explicit SecretBytes(ByteView bytes);
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  // Takes over a vector's contents and wipes the vector (its whole capacity).
  static SecretBytes take(Bytes& bytes);

  SecretBytes clone() const { return SecretBytes(view()); }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ByteView view() const { return {data_, size_}; }
  std::span<std::uint8_t> span() { return {data_, size_}; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }

  // Overwrites the bytes with zeros but keeps the buffer and its size.
  void wipe();
  // Overwrites and releases the buffer; the container is empty afterwards.
  void clear();

  // A new container holding this one's bytes followed by more (this one is left unchanged).
  SecretBytes concat(ByteView more) const;

  bool equals(ByteView other) const { return constant_time_equal(view(), other); }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A secret UTF-8 text (a password, an entered phrase or key text).
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text);
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept = default;
  SecretString& operator=(SecretString&& other) noexcept = default;
  ~SecretString() = default;

  // Takes over a string's contents and wipes the string (its whole capacity).
  static SecretString take(std::string& text);

  SecretString clone() const { return SecretString(view()); }

  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  ByteView bytes() const { return bytes_.view(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  void clear() { bytes_.clear(); }

 private:
  SecretBytes bytes_;
};

// A fixed-size secret held inline (keys, chain codes, peppers).
template <std::size_t N>
class SecretArray {
 public:
  SecretArray() : bytes_{} {}
  explicit SecretArray(ByteView bytes) : bytes_{} {
    if (bytes.size() == N) std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  }
  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;
  SecretArray(SecretArray&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }
  ~SecretArray() { wipe(); }

  SecretArray clone() const { return SecretArray(view()); }

  static constexpr std::size_t size() { return N; }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  ByteView view() const { return {bytes_.data(), N}; }
  std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(bytes_); }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
  void wipe() { crypto::wipe(bytes_.data(), N); }
  bool equals(ByteView other) const { return constant_time_equal(view(), other); }

 private:
  std::array<std::uint8_t, N> bytes_;
};

using SecretKey32 = SecretArray<32>;

}  // namespace velk::crypto
