#pragma once
// The one application state: the vault path, the unlocked session with its two deadlines,
// the cached access token of the maker's Ethereum endpoint, the session epoch and the
// lifecycle lock, plus the "vault-idle-lock" thread that ends sessions by themselves.
//
// Lock order: `lifecycle` first (when taken at all), then at most one field lock at a time
// (session, idle deadline, unlock instant, token cache). No field lock is ever held while
// another is taken, and nothing here waits on a dialog or the network under any lock. The vault-wide
// lock comes after them, but no one waits for it while holding one of them: it is only tried there,
// and waited for with none held (without_lock_wait, open_session_read).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/common/clock.hpp"
#include "base/common/result.hpp"
#include "vault/errors/streaming_error.hpp"
#include "vault/keys/unlocked_vault.hpp"
#include "vault/store/recovery_store.hpp"

namespace velk::app {

using ::velk::UnlockedVault;

// A session ends this long after the last unlock or keep-alive; also what `vault_keep_alive`
// answers while a session is open.
inline constexpr std::chrono::seconds kIdleTimeout{300};
// ... and at the latest this long after the unlock, whatever the activity.
inline constexpr std::chrono::seconds kAbsoluteSessionCap{28'800};
// How often the idle-lock thread runs the expiry check.
inline constexpr std::chrono::milliseconds kIdleLockTick{250};

inline constexpr const char* kVaultLockedText = "vault is locked";

// The cached access token; the token is secret and wiped before its memory is released.
struct EthSessionCache {
  std::optional<std::string> token;
  std::uint64_t expires_unix = 0;
};

// Proof that the caller holds the lifecycle lock of a particular state.
using LifecycleLock = std::unique_lock<std::mutex>;

class WalletState {
 public:
  explicit WalletState(std::filesystem::path vault_path,
                       std::shared_ptr<const MonotonicClock> clock = steady_monotonic_clock());
  // Stops and joins the idle-lock thread (promptly, it waits on a condition variable), then
  // drops the session, which wipes its secrets.
  ~WalletState();
  WalletState(const WalletState&) = delete;
  WalletState& operator=(const WalletState&) = delete;

  const std::filesystem::path& vault_path() const { return vault_path_; }
  const MonotonicClock& clock() const { return *clock_; }

  [[nodiscard]] LifecycleLock lock_lifecycle();

  // idle deadline := now + 300 s.
  void touch_idle_deadline();
  // Under the token-cache lock: epoch + 1, then wipe and drop any cached token.
  void advance_session_epoch();
  // session, idle deadline and unlock instant cleared (each under its own lock, in turn),
  // then advance_session_epoch. Runs even when already locked.
  void lock_vault_session();
  // Caller holds `lifecycle`. Locks the session when the idle deadline or the absolute cap
  // has passed; changes nothing otherwise.
  void lock_if_expired(const LifecycleLock& held);
  // Takes `lifecycle`, runs lock_if_expired, releases it.
  void expire_idle_session();
  // Caller holds `lifecycle`. session := vault (the old one is wiped), unlock instant := now,
  // advance_session_epoch, touch_idle_deadline.
  void install_session(UnlockedVault vault, const LifecycleLock& held);

  // Read without a lock; compare before and after a long operation.
  std::uint64_t session_epoch() const { return session_epoch_.load(std::memory_order_acquire); }

  // Runs `fn` with the session (none = locked) under the session lock. `fn` must not take any
  // other lock of this state, show a dialog or touch the network.
  template <class F>
  decltype(auto) with_session(F&& fn) {
    std::lock_guard guard(session_mu_);
    return std::forward<F>(fn)(session_);
  }
  bool session_open();

  std::optional<MonoInstant> idle_deadline();
  std::optional<MonoInstant> unlocked_at();
  void clear_idle_deadline();

  // Token cache. The cached entry while it is fresh (now_unix below its expiry), as a copy (the
  // caller wipes its token): with its token, or without one when it remembers a failed fetch.
  // None when there is no fresh entry.
  std::optional<EthSessionCache> fresh_eth_session(std::uint64_t now_unix);
  // A fetcher reads session_epoch() before fetching and stores the entry, token or none, with
  // that value: it replaces the cached entry (whose token is wiped) only while the epoch still
  // equals `epoch_before_fetch` under the cache lock; else its own token is wiped, nothing
  // changes and the answer is false.
  bool store_eth_session(std::uint64_t epoch_before_fetch, EthSessionCache entry);

  // Starts the "vault-idle-lock" thread: every 250 ms it runs expire_idle_session, until the
  // state is destroyed. Fails with the system's text when no thread can be created; a second
  // start does nothing.
  Status<> start_idle_lock_thread();

 private:
  void assert_lifecycle_held(const LifecycleLock& held) const;
  void idle_lock_loop();

  const std::filesystem::path vault_path_;
  const std::shared_ptr<const MonotonicClock> clock_;

  std::mutex lifecycle_mu_;
  std::mutex session_mu_;
  std::optional<UnlockedVault> session_;
  std::mutex idle_mu_;
  std::optional<MonoInstant> idle_deadline_;
  std::mutex unlocked_at_mu_;
  std::optional<MonoInstant> unlocked_at_;
  std::mutex eth_mu_;
  EthSessionCache eth_session_;
  std::atomic<std::uint64_t> session_epoch_{0};

  std::mutex thread_mu_;
  std::condition_variable thread_cv_;
  bool thread_stop_ = false;
  std::thread idle_thread_;
};

// The open vault, or "vault is locked".
Result<std::reference_wrapper<UnlockedVault>> require_unlocked_vault(std::optional<UnlockedVault>& session);

// Waits, with no lock of the state held, until no one else holds the vault-wide lock, and lets it go
// again at once; the caller then takes its own locks and tries once more.
void wait_for_vault_lock_release(const WalletState& state);

// Runs `section`, a piece of work that takes locks of this state itself and lets them go before it
// returns, so that it never waits for the vault-wide lock while it holds one of them: inside it the
// vault-wide lock is only tried (store::LockWithoutWaiting). When another holder has it, the
// section's answer is dropped, the holder is waited for with no lock of the state held, and the
// section runs again from the start. A Lock, a keep-alive, the idle lock's expiry check and
// `vault_unlocked` therefore wait for no journal or vault call that is queued behind a long read.
// A section refused this way has changed nothing under the vault-wide lock (every take of it in the
// section after the first gets the same held lock), so running it again is safe; what it does
// before its first take must bear being done twice (an expiry check, an epoch comparison). Called
// inside another section it is that section's part and runs once.
//
//   return app::without_lock_wait(state, [&] {
//     auto held = state.lock_lifecycle();
//     state.lock_if_expired(held);
//     return state.with_session([&](std::optional<UnlockedVault>& session) { ... journal call ... });
//   });
template <class Section>
auto without_lock_wait(WalletState& state, Section&& section) -> decltype(section()) {
  if (store::LockWithoutWaiting::active()) return section();
  for (;;) {
    {
      const store::LockWithoutWaiting scope;
      auto answer = section();
      if (!scope.refused()) return answer;
    }
    wait_for_vault_lock_release(state);
  }
}

// What a read of the journals holds once opened (`opened`, which keeps the vault-wide lock), and
// the session epoch it was opened in.
template <class Opened>
struct SessionRead {
  Opened opened;
  std::uint64_t session_epoch = 0;
};

// For a read whose cost grows with the history: runs the expiry check under the lifecycle lock,
// then `open` with the open session under the session lock, handing it the vault-wide lock (or the
// failure to take it), and releases both locks of this state before it answers. The read that
// follows holds only the vault-wide lock, so a Lock, a keep-alive or an expiry never waits behind
// it (read_in_session). The vault-wide lock is never waited for under a lock of this state: while
// another holder has it, both are let go, the holder is waited for, and the whole is tried again.
//
//   open: (const UnlockedVault&, Result<store::RecoveryStoreLock, StreamingRecoveryError>) -> Result<Opened>
template <class Opened, class Open>
Result<SessionRead<Opened>> open_session_read(WalletState& state, Open&& open) {
  using Answer = Result<SessionRead<Opened>>;
  for (;;) {
    {
      LifecycleLock held = state.lock_lifecycle();
      state.lock_if_expired(held);
      std::optional<Answer> answer = state.with_session([&](std::optional<UnlockedVault>& session) -> std::optional<Answer> {
        if (!session) return Answer(err(kVaultLockedText));
        auto tried = store::try_lock_recovery_store(state.vault_path());
        if (tried && !tried->has_value()) return std::nullopt;  // another holder has it
        Result<store::RecoveryStoreLock, StreamingRecoveryError> lock =
            tried ? Result<store::RecoveryStoreLock, StreamingRecoveryError>(std::move(**tried))
                  : Result<store::RecoveryStoreLock, StreamingRecoveryError>(Err{tried.error()});
        auto opened = open(*session, std::move(lock));
        if (!opened) return Answer(Err{std::move(opened).error()});
        return Answer(SessionRead<Opened>{std::move(*opened), state.session_epoch()});
      });
      if (answer) return std::move(*answer);
    }
    // Part of a section that must not wait (without_lock_wait): that section runs again.
    if (store::LockWithoutWaiting::active())
      return Answer(err(streaming_error_message(StreamingRecoveryError(StreamingRecoveryError::Kind::LockTimeout))));
    wait_for_vault_lock_release(state);
  }
}

// The refusal of a read that found its session changed under it twice in a row (account switches
// or unlocks while it read); a Lock answers "vault is locked" instead.
inline constexpr const char* kSessionChangedDuringReadText = "wallet session changed while the list was read; try again";

// How often read_in_session reads before it gives up on a session that keeps changing.
inline constexpr int kSessionReadRounds = 2;

// What a read is given to ask, before each file, whether its session has ended meanwhile (a Lock, an
// unlock, an account switch): it then stops there and lets the vault-wide lock go.
using ReadStop = std::function<bool()>;

// open_session_read, then `read` (Opened&, const ReadStop&) -> Result<T> with only the vault-wide lock
// held, and the answer with the epoch it was read in. When the session epoch changed during the read
// (a Lock, an unlock, an account switch), the answer belongs to a session that is gone: the read stops
// at its next file (the stop it is given turns true), lets the lock go, and the whole is done again,
// which answers "vault is locked" once the wallet is locked. A session that changes again during the
// second read is refused with kSessionChangedDuringReadText rather than read without end.
template <class Opened, class T, class Open, class Read>
Result<SessionRead<T>> read_in_session(WalletState& state, Open&& open, Read&& read) {
  for (int round = 1;; ++round) {
    Result<T> value = err(kSessionChangedDuringReadText);
    std::uint64_t epoch = 0;
    {
      auto opened = open_session_read<Opened>(state, open);
      if (!opened) return Err{std::move(opened).error()};
      epoch = opened->session_epoch;
      const ReadStop stop = [&state, epoch] { return state.session_epoch() != epoch; };
      value = read(opened->opened, stop);
    }  // the vault-wide lock is let go here
    if (state.session_epoch() == epoch) {
      if (!value) return Err{std::move(value).error()};
      return SessionRead<T>{std::move(*value), epoch};
    }
    if (round >= kSessionReadRounds) return err(kSessionChangedDuringReadText);
  }
}

}  // namespace velk::app
