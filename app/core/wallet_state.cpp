/*
 * Keeps an unlocked vault in memory and ends it on request, on idleness or at an absolute age.
 * Installing or clearing the session also advances an epoch counter, which drops the cached token
 * and tells work begun earlier that its session is gone. A background thread repeats the expiry
 * check under the lifecycle lock, the same lock an install must hold. Each field has its own
 * mutex, taken in a short scope and released before the next.
 */
#include "app/core/wallet_state.hpp"

#include <pthread.h>

#include <cassert>
#include <system_error>
#include <utility>

#include "vault/crypto/secret.hpp"

namespace velk::app {

WalletState::WalletState(std::filesystem::path vault_path, std::shared_ptr<const MonotonicClock> clock)
    : vault_path_(std::move(vault_path)), clock_(clock ? std::move(clock) : steady_monotonic_clock()) {}

WalletState::~WalletState() {
  {
    std::lock_guard guard(thread_mu_);
    thread_stop_ = true;
  }
  thread_cv_.notify_all();
  // Joined with thread_mu_ released, because the loop must retake that mutex to see the stop flag.
  if (idle_thread_.joinable()) idle_thread_.join();
  std::lock_guard guard(eth_mu_);
  if (eth_session_.token) crypto::wipe(*eth_session_.token);
  // session_ is destroyed with the object, which wipes the vault's secrets.
}

LifecycleLock WalletState::lock_lifecycle() { return LifecycleLock(lifecycle_mu_); }

void WalletState::assert_lifecycle_held([[maybe_unused]] const LifecycleLock& held) const {
  assert(held.owns_lock() && held.mutex() == &lifecycle_mu_);
}

void WalletState::touch_idle_deadline() {
  const MonoInstant now = clock_->now();
  std::lock_guard guard(idle_mu_);
  idle_deadline_ = now + kIdleTimeout;
}

void WalletState::advance_session_epoch() {
  std::lock_guard guard(eth_mu_);
  // Raised under eth_mu_, so store_eth_session cannot compare the old epoch and then write its
  // token after this wipe.
  session_epoch_.fetch_add(1, std::memory_order_acq_rel);
  if (eth_session_.token) {
    crypto::wipe(*eth_session_.token);
    eth_session_.token.reset();
  }
  eth_session_ = EthSessionCache{};
}

void WalletState::lock_vault_session() {
  {
    std::lock_guard guard(session_mu_);
    session_.reset();
  }
  {
    std::lock_guard guard(idle_mu_);
    idle_deadline_.reset();
  }
  {
    std::lock_guard guard(unlocked_at_mu_);
    unlocked_at_.reset();
  }
  // Comes last: a reader that sees the new epoch and retries finds the session already cleared,
  // not the old vault under a new number.
  advance_session_epoch();
}

void WalletState::lock_if_expired(const LifecycleLock& held) {
  assert_lifecycle_held(held);
  const MonoInstant now = clock_->now();
  bool expired = false;
  {
    std::lock_guard guard(idle_mu_);
    if (idle_deadline_ && now >= *idle_deadline_) expired = true;
  }
  {
    std::lock_guard guard(unlocked_at_mu_);
    // With an unlock at 0 s and a keep-alive at 28,700 s, the idle deadline is 29,000 s, yet the
    // session ends at 28,800 s.
    if (unlocked_at_ && now >= *unlocked_at_ + kAbsoluteSessionCap) expired = true;
  }
  // Runs after both scopes close, since it takes the same non-recursive mutexes again.
  if (expired) lock_vault_session();
}

void WalletState::expire_idle_session() {
  LifecycleLock held = lock_lifecycle();
  lock_if_expired(held);
}

void WalletState::install_session(UnlockedVault vault, const LifecycleLock& held) {
  assert_lifecycle_held(held);
  {
    std::lock_guard guard(session_mu_);
    session_.reset();  // the previous vault is wiped before the new one moves in
    session_.emplace(std::move(vault));
  }
  const MonoInstant now = clock_->now();
  {
    std::lock_guard guard(unlocked_at_mu_);
    unlocked_at_ = now;
  }
  advance_session_epoch();
  touch_idle_deadline();
}

bool WalletState::session_open() {
  std::lock_guard guard(session_mu_);
  return session_.has_value();
}

std::optional<MonoInstant> WalletState::idle_deadline() {
  std::lock_guard guard(idle_mu_);
  return idle_deadline_;
}

std::optional<MonoInstant> WalletState::unlocked_at() {
  std::lock_guard guard(unlocked_at_mu_);
  return unlocked_at_;
}

void WalletState::clear_idle_deadline() {
  std::lock_guard guard(idle_mu_);
  idle_deadline_.reset();
}

std::optional<EthSessionCache> WalletState::fresh_eth_session(std::uint64_t now_unix) {
  std::lock_guard guard(eth_mu_);
  // An entry expiring exactly now is stale, and the default expiry of 0 is never fresh.
  if (eth_session_.expires_unix <= now_unix) return std::nullopt;
  return eth_session_;
}

bool WalletState::store_eth_session(std::uint64_t epoch_before_fetch, EthSessionCache entry) {
  std::lock_guard guard(eth_mu_);
  // A fetch begun in epoch 4 is refused if a lock has since moved the epoch to 5.
  if (session_epoch_.load(std::memory_order_acquire) != epoch_before_fetch) {
    if (entry.token) crypto::wipe(*entry.token);
    return false;
  }
  if (eth_session_.token) crypto::wipe(*eth_session_.token);
  eth_session_.token = std::move(entry.token);
  eth_session_.expires_unix = entry.expires_unix;
  // A short text is copied, not handed over, by a move: the copy left behind is wiped too.
  if (entry.token) crypto::wipe(*entry.token);
  return true;
}

Status<> WalletState::start_idle_lock_thread() {
  std::lock_guard guard(thread_mu_);
  if (idle_thread_.joinable() || thread_stop_) return ok_status;
  try {
    idle_thread_ = std::thread([this] { idle_lock_loop(); });
  } catch (const std::system_error& e) {
    return err(e.code().message());
  }
  pthread_setname_np(idle_thread_.native_handle(), "vault-idle-lock");
  return ok_status;
}

void WalletState::idle_lock_loop() {
  std::unique_lock guard(thread_mu_);
  while (!thread_stop_) {
    // Released during the check so that the destructor can set the flag meanwhile; the predicate
    // below then sees it even if the notification came before the wait.
    guard.unlock();
    expire_idle_session();
    guard.lock();
    thread_cv_.wait_for(guard, kIdleLockTick, [this] { return thread_stop_; });
  }
}

void wait_for_vault_lock_release(const WalletState& state) {
  // Outside any scope this take waits; the lock is let go as it drops.
  (void)store::lock_recovery_store(state.vault_path());
}

Result<std::reference_wrapper<UnlockedVault>> require_unlocked_vault(std::optional<UnlockedVault>& session) {
  // The reference returned below points into the caller's optional, so it must not outlive the
  // session lock that guards it.
  if (!session) return err(kVaultLockedText);
  return std::ref(*session);
}

}  // namespace velk::app
