// Secret containers: wiping, move-only ownership, explicit copies.

#include <gtest/gtest.h>

#include <new>
#include <type_traits>

#include "vault/crypto/labels.hpp"
#include "vault/crypto/secret.hpp"

namespace velk::crypto {
namespace {

// Copying a secret has to be a compile error, so that every duplicate is an explicit clone(). A
// copy constructor added by accident breaks the build here.
static_assert(!std::is_copy_constructible_v<SecretBytes>);
static_assert(!std::is_copy_assignable_v<SecretBytes>);
static_assert(!std::is_copy_constructible_v<SecretString>);
static_assert(!std::is_copy_constructible_v<SecretArray<32>>);
static_assert(std::is_nothrow_move_constructible_v<SecretBytes>);

TEST(SecretArray, DestructorWipesItsStorage) {
  // Raw storage with placement new outlives the object, so its bytes can be read after the
  // destructor has been called by hand.
  alignas(SecretArray<32>) std::uint8_t storage[sizeof(SecretArray<32>)];
  auto* secret = new (storage) SecretArray<32>(Bytes(32, 0xA5));
  // Shows that the pattern was really written; without this, the zeros found afterwards would
  // prove nothing.
  ASSERT_EQ((*secret)[0], 0xA5);
  secret->~SecretArray();
  for (std::uint8_t b : storage) EXPECT_EQ(b, 0);
}

TEST(SecretArray, MoveLeavesTheSourceZeroed) {
  SecretArray<16> a(Bytes(16, 7));
  SecretArray<16> b(std::move(a));
  EXPECT_EQ(b[15], 7);
  // The source keeps its 16 elements after the move, so indexing it is still valid, and each must
  // read zero.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(a[i], 0);  // NOLINT(bugprone-use-after-move)
}

TEST(SecretBytes, WipeZeroesInPlaceAndClearReleases) {
  SecretBytes s(Bytes{1, 2, 3, 4});
  // Taken before the wipe so that the loop reads the original buffer, and read before clear()
  // releases it.
  const std::uint8_t* p = s.data();
  s.wipe();
  ASSERT_EQ(s.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(p[i], 0);
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.data(), nullptr);
}

TEST(SecretBytes, MoveTransfersOwnershipAndCloneCopies) {
  SecretBytes a(Bytes{9, 8, 7});
  SecretBytes b = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move)
  ASSERT_EQ(b.size(), 3u);
  SecretBytes c = b.clone();
  EXPECT_TRUE(c.equals(b.view()));
  // A clone has its own buffer, so wiping or replacing one does not touch the other.
  EXPECT_NE(c.data(), b.data());
  b = SecretBytes(Bytes{1});
  EXPECT_EQ(b.size(), 1u);
}

TEST(SecretBytes, TakeWipesTheSourceVector) {
  Bytes src = {5, 5, 5, 5, 5, 5, 5, 5};
  const std::uint8_t* old = src.data();
  // The bytes are copied and not handed over: s holds all eight while the source keeps its own
  // buffer, now zeroed.
  SecretBytes s = SecretBytes::take(src);
  EXPECT_TRUE(src.empty());
  EXPECT_EQ(src.data(), old);  // same buffer, not freed: its bytes can be checked
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(old[i], 0);
  EXPECT_EQ(s.size(), 8u);
}

TEST(SecretString, TakeWipesTheWholeCapacity) {
  // A string of 100 characters is too long for the small-string buffer, so the text lives on the
  // heap and shrinking it leaves the old tail there.
  std::string text(100, 'x');
  text.resize(10);  // bytes 10..99 still hold 'x' in the buffer
  const char* old = text.data();
  SecretString s = SecretString::take(text);
  EXPECT_EQ(s.view(), std::string(10, 'x'));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.data(), old);
  // Runs to 100 and not to the length of 10, because the tail may hold the rest of a longer
  // secret.
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(old[i], 0) << i;
}

TEST(ConstantTimeEqual, ComparesLengthAndBytes) {
  Bytes a = {1, 2, 3}, b = {1, 2, 3}, c = {1, 2, 4}, d = {1, 2};
  EXPECT_TRUE(constant_time_equal(a, b));
  EXPECT_FALSE(constant_time_equal(a, c));
  // A shorter input with an equal prefix must not match.
  EXPECT_FALSE(constant_time_equal(a, d));
  EXPECT_TRUE(constant_time_equal({}, {}));
}

TEST(Labels, LengthsArePinned) {
  EXPECT_EQ(labels::kMachine.size(), 18u);
  EXPECT_EQ(labels::kPepper.size(), 20u);
  EXPECT_EQ(labels::kProtectionEntropy.size(), 42u);
  EXPECT_EQ(labels::kRequester.size(), 36u);
  EXPECT_EQ(labels::kRecoveryRoot.size(), 46u);
  EXPECT_EQ(labels::kEvidenceDomainTag.size(), 46u);
  // Accepts 0x21 to 0x7E only, so a space, a control character or a non-ASCII byte in a label
  // fails. The two swap signature labels get this check but no fixed length.
  for (auto label : {labels::kMachine, labels::kPepper, labels::kProtectionEntropy, labels::kRequester,
                     labels::kRecoveryRoot, labels::kEvidenceDomainTag, labels::kSwapDeliverySignature,
                     labels::kSwapSourceOutcomeSignature})
    for (char ch : label) EXPECT_TRUE(ch > 0x20 && ch < 0x7F) << label;
}

}  // namespace
}  // namespace velk::crypto
