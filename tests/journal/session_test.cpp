// The opening of every journal call that takes the session: the vault-wide lock, the gate on the
// recovery-root key and the session signer.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>

#include "platform/protect/data_protection.hpp"
#include "tests/support/cheap_kdf.hpp"
#include "tests/support/files.hpp"
#include "vault/evm/evm.hpp"
#include "vault/journal/journal_store.hpp"
#include "vault/lifecycle/unlock.hpp"
#include "vault/lifecycle/vault_lifecycle.hpp"

namespace velk::journal {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kPassword = "journal password";

// Member initializers run before the constructor body, so protection is given the machine-id path
// first and the file is written afterwards, still ahead of the vault calls, which start in the
// test bodies.
class JournalSessionTest : public ::testing::Test {
 protected:
  JournalSessionTest() {
    fs::create_directories(tmp / "env");
    test_files::write_text(tmp / "env" / "machine-id", "journal-test-machine\n");
  }

  // A function that returns a value cannot use ASSERT, so failures are recorded with EXPECT. Two
  // calls with different paths give two vaults of one phrase, which the mismatch test relies on.
  UnlockedVault make_and_unlock(const fs::path& at) {
    auto made = lifecycle::create_vault_from_phrase(kPhrase, kPassword, at, device);
    EXPECT_TRUE(made.ok());
    auto open = lifecycle::unlock_vault(kPassword, at, device);
    EXPECT_TRUE(open.ok());
    return std::move(*open);
  }

  // The lock is free when another holder gets it within a generous time.
  bool lock_is_free() {
    // The result is a temporary that dies with the return statement, so the probe gives back the
    // lock it took and a test can probe twice.
    return store::lock_recovery_store_with_deadline(vault, std::chrono::steady_clock::now() + 5s).ok();
  }

  // Order matters here: the paths and protection are built from tmp, device refers to protection,
  // and tmp is destroyed last.
  test_files::TempDir tmp;
  fs::path vault = tmp / "app" / "vault.json";
  protect::LinuxDataProtection protection{protect::ProtectionOptions{tmp / "env" / "config", tmp / "env" / "machine-id"}};
  store::VaultDevice device{protection, test_kdf::kCheap};
};

TEST_F(JournalSessionTest, HoldsTheLockAndNamesTheSignerInLowerCase) {
  UnlockedVault open = make_and_unlock(vault);
  auto session = open_journal_session(open, vault, protection);
  ASSERT_TRUE(session.ok()) << journal_error_message(session.error());
  const std::string checksummed = *account_eth_address(open);
  // If the two forms were equal, the lower-case comparison below would prove nothing.
  ASSERT_NE(checksummed, session->signer);  // the vault hands out the mixed-case form
  std::string lower = checksummed;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(session->signer, lower);

  // The holder's own process is shut out too while the session lives.
  EXPECT_FALSE(store::lock_recovery_store_with_deadline(vault, std::chrono::steady_clock::now() + 20ms).ok());
  { auto done = std::move(*session); }
  // The session was moved into a local that ended with its block. The lock went with it, and the
  // moved-from object left behind holds nothing.
  EXPECT_TRUE(lock_is_free());
}

TEST_F(JournalSessionTest, RefusesLegacyAndMismatchedSessionsAndReleasesTheLock) {
  UnlockedVault open = make_and_unlock(vault);
  // The secret is the right one, so the refusal must come from the missing generation data.
  UnlockedVault legacy(crypto::SecretBytes(open.secret.view()), 0, std::nullopt);
  auto refused = open_journal_session(legacy, vault, protection);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(journal_error_message(refused.error()),
            "streaming recovery is unavailable for this legacy vault until it is re-sealed");
  EXPECT_TRUE(lock_is_free());

  // A session of another vault file: its generation is not the sealed one.
  const fs::path other = tmp / "other" / "vault.json";
  // Both vaults share phrase, password and device, so comparing signers would not tell them apart.
  UnlockedVault foreign = make_and_unlock(other);
  refused = open_journal_session(foreign, vault, protection);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), JournalError::Kind::Streaming);
  EXPECT_EQ(journal_error_message(refused.error()), "the unlocked vault no longer matches the sealed vault generation");
  EXPECT_TRUE(lock_is_free());

}

TEST_F(JournalSessionTest, SignerThatCannotBeDerivedIsAVaultError) {
  // An imported key serves account 0 only.
  ASSERT_TRUE(lifecycle::create_vault_from_private_key(kKeyHex, kPassword, vault, device).ok());
  auto open = lifecycle::unlock_vault(kPassword, vault, device);
  ASSERT_TRUE(open.ok());
  // The session still matches the sealed vault; just the account index moves, so the failure comes
  // from derivation and not from the generation check.
  open->active_index = 1;
  auto refused = open_journal_session(*open, vault, protection);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), JournalError::Kind::Vault);
  EXPECT_EQ(journal_error_message(refused.error()), "key derivation failed");
  EXPECT_TRUE(lock_is_free());
}

// A second process that opens a journal call waits until the first one's call is done.
TEST_F(JournalSessionTest, SecondProcessWaitsForTheLock) {
  UnlockedVault open = make_and_unlock(vault);
  auto session = open_journal_session(open, vault, protection);
  ASSERT_TRUE(session.ok()) << journal_error_message(session.error());

  // The pipe carries one byte from the child: L once it has the session, E if the call failed.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    // The fork came after the parent took the lock, so this call starts out blocked. The child
    // then leaves through _exit, which skips the destructors that would remove the parent's
    // temporary directory.
    auto theirs = open_journal_session(open, vault, protection);
    const char c = theirs.ok() ? 'L' : 'E';
    ::_exit(::write(fds[1], &c, 1) == 1 ? 0 : 1);
  }
  ::close(fds[1]);
  // With the parent's write end closed, a child that dies early shows up as end of file: poll
  // returns and the read below gives 0 instead of 1.
  pollfd p{fds[0], POLLIN, 0};
  // An error would also have sent a byte, so silence means the child's call has not returned.
  EXPECT_EQ(::poll(&p, 1, 100), 0);  // still waiting
  { auto done = std::move(*session); }
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  char c = 0;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'L');
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(fds[0]);
}

}  // namespace
}  // namespace velk::journal
