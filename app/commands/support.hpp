#pragma once
// Helpers shared by the command bodies of this folder.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "app/commands/vault_commands.hpp"
#include "app/review/native_review.hpp"
#include "vault/errors/vault_error.hpp"

namespace velk::commands::detail {

// What a body uses of the call's services.
struct Resolved {
  const protect::DataProtection& protection;
  store::VaultKdfCost vault_kdf;
  const review::DialogHost& dialog_host;

  explicit Resolved(const app::Services& services)
      : protection(services.data_protection()), vault_kdf(services.vault_kdf), dialog_host(services.dialog_host()) {}

  // The data protection and the vault key cost of this process.
  store::VaultDevice device() const { return {protection, vault_kdf}; }

  // Shows one dialog and returns once its main-thread job has ended, so the one-dialog slot
  // is free again for the next dialog of this command or of the page's next call.
  review::DialogOutcome open_dialog(review::NativeDialogRequest request) const {
    review::DialogOutcome outcome = review::open_native_review(dialog_host, std::move(request));
    const bool refused_before_showing =
        !outcome && (outcome.error() == review::kReviewBusyText || outcome.error() == review::kReviewBoundsText ||
                     outcome.error() == review::kReviewPostFailedText);
    if (!refused_before_showing) settle_main_thread();
    return outcome;
  }

  // Waits until the main thread has finished the job of a dialog that has just answered.
  // The dialog job hands its outcome over before it frees the one-dialog slot, so a flow
  // that shows a second dialog of its own right away could otherwise find the slot still
  // taken by its own first dialog.
  void settle_main_thread() const;
};

template <class T>
Err<std::string> vault_err(const Result<T, VaultError>& failed) {
  return err(vault_error_message(failed.error()));
}

}  // namespace velk::commands::detail
