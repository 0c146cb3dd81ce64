#pragma once
// The native dialog that takes every approval and every secret the user types (passwords,
// recovery words, private keys, typed confirmations): the request that describes it, its
// layout, the one-dialog-at-a-time slot and the one-shot task that runs it on the main thread.
//
// The window itself is drawn by a `DialogPresenter` (the GTK one lives in platform/shell/);
// everything else here is toolkit-free so that the flows can be driven by a scripted presenter.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/clock.hpp"
#include "base/common/result.hpp"
#include "vault/crypto/secret.hpp"

namespace velk::review {

// One input row of a dialog.
struct NativeDialogField {
  std::string label;
  bool secret = false;  // a password row: the characters are hidden
  // A hint shown under the row while the person types, from the text typed so far: a fixed text,
  // or nullptr for none. It looks at the text where it lies and keeps nothing of it.
  const char* (*hint)(std::string_view typed) = nullptr;
};

// One dialog: caption, read-only message, up to four rows and the confirm button's text.
struct NativeDialogRequest {
  std::string title;
  std::string message;
  std::vector<NativeDialogField> fields;
  std::string confirm_label;
};

// The texts entered, one per row in row order (empty for a dialog without rows). Each is wiped
// when it is dropped.
using DialogTexts = std::vector<crypto::SecretString>;
// The texts, or the dialog's error text.
using DialogOutcome = Result<DialogTexts>;

inline constexpr std::size_t kMaxDialogMessageBytes = 16'384;
inline constexpr std::size_t kMaxDialogFields = 4;
// Characters an entry takes; typing stops there.
inline constexpr std::size_t kMaxEntryChars = 2048;

inline constexpr const char* kCancelLabel = "Cancel";
inline constexpr const char* kDialogCancelledText = "Cancelled in native wallet dialog";
inline constexpr const char* kDialogOpenFailedText = "Windows could not open the secure wallet dialog";

// ---------------------------------------------------------------------------------------------
// Layout. The window is described once, toolkit-free; the presenter builds its widgets from this
// description in item order.

enum class DialogItemKind { message, label, entry, confirm, cancel };

struct DialogItem {
  DialogItemKind kind;
  std::string text;     // the message, a label, the confirm label, "Cancel"; empty for entries
  bool secret = false;  // entries only: the characters are hidden
  // Whether the keyboard reaches the item (Tab). The read-only message does, so that a keyboard
  // user can scroll it (arrows, Page Up/Down) to the exact details below the fold; labels do not.
  bool focusable = false;
  // Labels only: the index (into `items`) of the entry the label names, for screen readers and
  // the label's mnemonic.
  std::optional<std::size_t> names_item;
};

struct DialogLayout {
  DialogLayout() = default;
  DialogLayout(const DialogLayout&) = default;
  DialogLayout(DialogLayout&&) = default;
  DialogLayout& operator=(const DialogLayout&) = default;
  DialogLayout& operator=(DialogLayout&&) = default;
  ~DialogLayout();  // wipes every text: the message may hold recovery words

  // Sizes in dialog units; the presenter scales them to pixels.
  int width = 380;
  int message_width = 360;
  int message_height = 108;
  std::vector<DialogItem> items;  // message, (label, entry) per row, confirm, cancel
  // Indexes into `items`. "Cancel" is always the default button, so Enter in a row cancels.
  // The focus starts in the first entry row, so that what the user types at once lands in the
  // dialog; a dialog without rows starts on "Cancel".
  std::size_t default_item = 0;
  std::size_t focus_item = 0;
};

DialogLayout native_dialog_layout(const NativeDialogRequest& request);

// ---------------------------------------------------------------------------------------------
// Running a dialog.

// Draws one dialog modally and returns when the user ends it: the texts on confirm,
// kDialogCancelledText on cancel, Escape or close, kDialogOpenFailedText when no window can be
// made. Called on the main thread only. Implementations blank every entry and the message on
// every ending and never keep an entered text.
class DialogPresenter {
 public:
  virtual ~DialogPresenter() = default;
  virtual DialogOutcome present(const NativeDialogRequest& request) = 0;
};

// The one-dialog-at-a-time flag. Claimed with a compare-and-swap, released with an exchange.
class NativeDialogSlot {
 public:
  bool try_claim() {
    bool expected = false;
    return open_.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
  }
  void release() { open_.exchange(false, std::memory_order_acq_rel); }
  bool is_open() const { return open_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> open_{false};
};

// The process's slot.
NativeDialogSlot& process_dialog_slot();

// A one-shot channel for one dialog outcome. The receiver tells a sent value from a sender that
// went away without sending.
class OutcomeChannel {
 public:
  // False when the receiver is gone (the outcome is then dropped by the caller, which wipes it).
  bool send(DialogOutcome outcome);
  // The sender is gone; a waiting receiver wakes with no value.
  void close_sender();
  // Waits for the outcome; none when the sender closed without sending.
  std::optional<DialogOutcome> receive();
  void close_receiver();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<DialogOutcome> value_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

// The task posted to the main thread for one dialog. It owns the request and the sending end.
// run() presents the dialog, releases the slot, then hands the outcome over. A task destroyed
// without having run releases the slot and closes the channel (the waiting flow then sees
// "native review closed without an outcome").
class DialogTask {
 public:
  DialogTask(NativeDialogRequest request, std::shared_ptr<OutcomeChannel> channel, NativeDialogSlot& slot);
  ~DialogTask();
  DialogTask(const DialogTask&) = delete;
  DialogTask& operator=(const DialogTask&) = delete;

  void run(DialogPresenter& presenter);

 private:
  void release_native_dialog_slot();

  NativeDialogRequest request_;
  std::shared_ptr<OutcomeChannel> channel_;
  NativeDialogSlot& slot_;
  bool done_ = false;
};

// Queues a job for the main thread; false when the main thread cannot be reached. A job that
// never runs is destroyed, which releases whatever it owns.
using MainThreadPoster = std::function<bool(std::function<void()>)>;

// What the dialog flows need of the shell: the way to the main thread, the presenter that runs
// there, the slot and the monotonic clock that approvals are timed on.
struct DialogHost {
  MainThreadPoster post;
  std::shared_ptr<DialogPresenter> presenter;
  NativeDialogSlot* slot = &process_dialog_slot();
  std::shared_ptr<const MonotonicClock> clock = steady_monotonic_clock();
};

// Overwrites and empties every text of a request that may carry what the user is shown.
void wipe_request(NativeDialogRequest& request);

}  // namespace velk::review
