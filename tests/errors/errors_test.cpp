/*
 * Fixes the exact text shown for vault errors and checks that an error keeps its details on the
 * way up. A VaultError can be built from its own kind, from a file error, from a streaming error
 * or from counts of outstanding work, and vault_error_message turns whichever it holds into text.
 * The table tests cover that text, with one row for each case. The remaining tests read wrapped
 * values back, compare errors for equality and pass them through Result, where an inner error
 * becomes a VaultError on return.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "base/common/result.hpp"
#include "vault/errors/streaming_error.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/errors/vault_file_error.hpp"

namespace velk {
namespace {

using SK = StreamingRecoveryError::Kind;
using VK = VaultError::Kind;

TEST(VaultErrors, EveryVariantShowsItsFixedText) {
  // The rows name file errors, streaming kinds and vault kinds directly, so filling the table also
  // tests the implicit conversions to VaultError.
  const struct {
    VaultError error;
    const char* text;
  } cases[] = {
      {VK::InvalidRecoveryPhrase, "invalid recovery phrase"},
      {VK::VaultExists, "a vault already exists on this device"},
      {VK::KeyDerivation, "key derivation failed"},
      {VK::AddressEncoding, "address encoding failed"},
      {VK::Signing, "could not build or sign the transaction"},
      {VK::AccountNotFound, "account not found"},
      {VK::ImportedKeyVault,
       "this vault holds a single imported private key, which has no further accounts to derive"},
      {VK::SafeAddressIsOwn, "the safe address must not be one of your own accounts"},
      {VK::RecoveryOutstanding,
       "streaming recovery is still outstanding; this vault cannot be removed or replaced yet"},
      {VK::LifecyclePending, "vault lifecycle recovery is pending; restart the wallet before changing it"},
      {VaultFileError::NoVault, "no vault on this device"},
      {VaultFileError::WrongPassword, "wrong password"},
      {VaultFileError::Corrupt, "vault file is corrupt"},
      {VaultFileError::DeviceKeyUnavailable,
       "the device key cannot be opened by this Windows user and machine"},
      {VaultFileError::Io, "vault io error"},
      {SK::LockTimeout, "timed out waiting for the streaming recovery store lock"},
      {StreamingRecoveryError::io_errno(EACCES), "streaming recovery io error"},
  };
  for (const auto& c : cases) EXPECT_EQ(vault_error_message(c.error), c.text);
}

// The refusal keeps its fixed text first, so that callers matching it still do, and then names
// what blocks the change and how many of each.
TEST(VaultErrors, RecoveryOutstandingNamesWhatBlocksIt) {
  const std::string fixed = "streaming recovery is still outstanding; this vault cannot be removed or replaced yet";
  const struct {
    // The counts stand for streaming records, saved transactions, operations, vault swaps and
    // other files, in that order, and the fifth is zero when left out. The text uses another
    // order, with streaming records last: {1, 2, 1, 3} reads 2 transactions, 1 operation, 3 swaps,
    // 1 record. Kinds with a zero count are skipped, and a count of 1 takes the singular.
    OutstandingWork work;
    const char* counted;
  } cases[] = {
      {{0, 1, 0, 0}, ". Unfinished: 1 saved transaction."},
      {{0, 2, 0, 0}, ". Unfinished: 2 saved transactions."},
      {{0, 0, 1, 0}, ". Unfinished: 1 operation."},
      {{0, 0, 3, 0}, ". Unfinished: 3 operations."},
      {{0, 0, 0, 1}, ". Unfinished: 1 EVM vault swap."},
      {{0, 0, 0, 2}, ". Unfinished: 2 EVM vault swaps."},
      {{1, 0, 0, 0}, ". Unfinished: 1 streaming recovery record."},
      {{2, 0, 0, 0}, ". Unfinished: 2 streaming recovery records."},
      {{1, 2, 1, 3}, ". Unfinished: 2 saved transactions, 1 operation, 3 EVM vault swaps, 1 streaming recovery record."},
      {{0, 0, 0, 0, 1}, ". Unfinished: 1 other file in the EVM vault-swap folder."},
      {{1, 0, 0, 1, 2},
       ". Unfinished: 1 EVM vault swap, 2 other files in the EVM vault-swap folder, 1 streaming recovery record."},
      {{0, 0, 0, 0}, ""},
  };
  for (const auto& c : cases) {
    // Counts alone are enough to make the error a RecoveryOutstanding. When all of them are zero
    // the kind stays the same and nothing is added to the fixed text.
    const VaultError error(c.work);
    EXPECT_EQ(error.kind(), VK::RecoveryOutstanding);
    EXPECT_EQ(vault_error_message(error), fixed + c.counted);
  }
  // Equality looks at the counts as well as the kind: both errors on the next line have a total of
  // 1, but in different places, so they differ.
  EXPECT_EQ(VaultError(OutstandingWork{0, 1, 0, 0}), VaultError(OutstandingWork{0, 1, 0, 0}));
  EXPECT_FALSE(VaultError(OutstandingWork{0, 1, 0, 0}) == VaultError(OutstandingWork{0, 0, 1, 0}));
}

// An error number, a device binding cause or a free-form message stays out of the text. ENOSPC,
// the "short read" message and the bare Io kind all show the same words.
TEST(VaultErrors, StreamingKindsShowTheirFixedTextWithoutData) {
  const struct {
    StreamingRecoveryError error;
    const char* text;
  } cases[] = {
      {SK::NonCanonicalSessionId, "streaming session id is not canonical"},
      {SK::EmptyRecord, "streaming recovery record is empty"},
      {SK::RecordTooLarge, "streaming recovery record exceeds the 33816576-byte limit"},
      {SK::RevisionExhausted, "streaming recovery revision is exhausted"},
      {SK::Corrupt, "streaming recovery record is corrupt"},
      {SK::Unauthenticated, "streaming recovery record could not be authenticated"},
      {SK::LegacyVault, "streaming recovery is unavailable for this legacy vault until it is re-sealed"},
      {SK::GenerationMismatch, "the unlocked vault no longer matches the sealed vault generation"},
      {StreamingRecoveryError::device_binding_unavailable(VaultFileError::WrongPassword),
       "streaming recovery device binding is unavailable"},
      {SK::UnsupportedPlatform, "streaming recovery store is unsupported on this platform"},
      {SK::LockTimeout, "timed out waiting for the streaming recovery store lock"},
      {StreamingRecoveryError::io_errno(ENOSPC), "streaming recovery io error"},
      {StreamingRecoveryError::io(std::string("short read of 12 bytes")), "streaming recovery io error"},
      {SK::Io, "streaming recovery io error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(streaming_error_message(c.error), c.text);
    // Wrapped in the vault error the text stays exactly the same.
    EXPECT_EQ(vault_error_message(VaultError(c.error)), c.text);
  }
}

TEST(VaultErrors, WrappingKeepsTheInnerErrorAndItsData) {
  const VaultError streaming = StreamingRecoveryError::device_binding_unavailable(VaultFileError::Corrupt);
  // The kind and the pointer are asserted first because the lines below dereference it. Each
  // accessor returns null when the error holds something else, so file() is null here.
  ASSERT_EQ(streaming.kind(), VK::Streaming);
  ASSERT_NE(streaming.streaming(), nullptr);
  EXPECT_EQ(streaming.file(), nullptr);
  EXPECT_EQ(streaming.streaming()->device_binding_cause(), VaultFileError::Corrupt);

  const VaultError io = StreamingRecoveryError::io_errno(EIO);
  // Error codes are equal only if value and category both match, so this also requires that errno
  // values are kept in the generic category.
  EXPECT_EQ(io.streaming()->os_error(), std::error_code(EIO, std::generic_category()));

  const VaultError file = VaultFileError::WrongPassword;
  ASSERT_EQ(file.kind(), VK::File);
  EXPECT_EQ(*file.file(), VaultFileError::WrongPassword);
  EXPECT_EQ(file.streaming(), nullptr);

  // A plain vault kind wraps nothing, so there is no file error to point at.
  EXPECT_EQ(VaultError(VK::AccountNotFound).file(), nullptr);
  EXPECT_NE(VaultError(VaultFileError::Io), VaultError(VaultFileError::Corrupt));
  // Both sides are called Io, but one is a streaming error and the other a file error, so they
  // must not be equal.
  EXPECT_NE(VaultError(SK::Io), VaultError(VaultFileError::Io));
  // These two show the same text, yet comparison still sees the different error numbers.
  EXPECT_NE(StreamingRecoveryError::io_errno(EIO), StreamingRecoveryError::io_errno(ENOSPC));
}

// Runs two steps whose error types differ and reports both as VaultError. A failed lock returns
// its streaming error; a successful one goes on to a file error, so both paths end in failure and
// the two conversions can be checked.
Result<int, VaultError> lock_then_open(bool lock_ok) {
  // Both branches spell out the Result type because the conditional operator needs a common type,
  // and a bare value and an Err have none.
  Result<int, StreamingRecoveryError> lock = lock_ok ? Result<int, StreamingRecoveryError>(1)
                                                     : Result<int, StreamingRecoveryError>(Err{SK::LockTimeout});
  // Err carries the inner error type here, and the conversion to VaultError happens as the
  // function returns.
  if (!lock) return Err{lock.error()};
  return Err{VaultFileError::NoVault};
}

TEST(VaultErrors, TravelsThroughResults) {
  auto a = lock_then_open(false);
  // Stops the test if the call succeeded, since error() is only meaningful on a failed result.
  ASSERT_FALSE(a);
  EXPECT_EQ(vault_error_message(a.error()), "timed out waiting for the streaming recovery store lock");
  auto b = lock_then_open(true);
  ASSERT_FALSE(b);
  EXPECT_EQ(vault_error_message(b.error()), "no vault on this device");
}

}  // namespace
}  // namespace velk
