/*
 * Lays out a native dialog as a list of items and carries its single outcome to a waiting
 * receiver. DialogTask presents the request, sends the outcome through the channel, releases the
 * slot and closes the sender. A task destroyed before it ran still does the last two, so the
 * receiver wakes with nothing instead of waiting on.
 */
#include "src/review/native_dialog.hpp"

#include <mutex>

#include "vault/crypto/secret.hpp"

namespace velk::review {

DialogLayout native_dialog_layout(const NativeDialogRequest& request) {
  DialogLayout layout;
  const int n = static_cast<int>(request.fields.size());
  // The count must match the pushes below: the message, two buttons, and a label and an entry for
  // each field.
  layout.items.reserve(static_cast<std::size_t>(3 + 2 * n));  // no copy of a text is left behind by growth
  // Each field adds 34 to the height and moves the buttons down as far: two fields give a height
  // of 234 and buttons at 210.
  layout.height = 166 + 34 * n;
  layout.items.push_back({DialogItemKind::message, kMessageId, 0x50200844, 10, 8, 360, 108, request.message, false, -1});
  for (int i = 0; i < n; ++i) {
    const NativeDialogField& field = request.fields[static_cast<std::size_t>(i)];
    layout.items.push_back(
        {DialogItemKind::label, kFirstLabelId + i, 0x50000000, 10, 121 + 34 * i, 360, 12, field.label, false, i});
    std::uint32_t style = 0x50810080u | (field.secret ? 0x20u : 0u);
    layout.items.push_back({DialogItemKind::entry, kFirstEntryId + i, style, 10, 134 + 34 * i, 360, 16, "",
                            field.secret, i});
  }
  layout.items.push_back(
      {DialogItemKind::confirm, kConfirmId, 0x50010000, 178, 142 + 34 * n, 122, 18, request.confirm_label, false, -1});
  layout.items.push_back({DialogItemKind::cancel, kCancelId, 0x50010001, 307, 142 + 34 * n, 63, 18, kCancelLabel,
                          false, -1});
  return layout;
}

DialogLayout::~DialogLayout() {
  for (DialogItem& item : items) crypto::wipe(item.text);
}

NativeDialogSlot& process_dialog_slot() {
  static NativeDialogSlot slot;
  return slot;
}

bool OutcomeChannel::send(DialogOutcome outcome) {
  std::lock_guard guard(mu_);
  // A channel carries one outcome in its life; a second one, or one sent after either end closed,
  // is refused.
  if (receiver_closed_ || value_ || sender_closed_) return false;  // `outcome` is wiped on return
  value_.emplace(std::move(outcome));
  cv_.notify_all();
  return true;
}

void OutcomeChannel::close_sender() {
  std::lock_guard guard(mu_);
  sender_closed_ = true;
  cv_.notify_all();
}

std::optional<DialogOutcome> OutcomeChannel::receive() {
  std::unique_lock lock(mu_);
  // Both conditions are state kept under the lock, so a send or close that came before this call
  // is not missed. A value sent before the sender closed is still delivered.
  cv_.wait(lock, [&] { return value_.has_value() || sender_closed_; });
  if (!value_) return std::nullopt;
  std::optional<DialogOutcome> out(std::move(*value_));
  value_.reset();
  receiver_closed_ = true;
  return out;
}

void OutcomeChannel::close_receiver() {
  std::lock_guard guard(mu_);
  receiver_closed_ = true;
  value_.reset();  // an outcome nobody takes is wiped here
}

DialogTask::DialogTask(NativeDialogRequest request, std::shared_ptr<OutcomeChannel> channel, NativeDialogSlot& slot)
    : request_(std::move(request)), channel_(std::move(channel)), slot_(slot) {}

DialogTask::~DialogTask() {
  // Skipped once the task has run, so the slot is not released a second time.
  if (!done_) release_native_dialog_slot();
  wipe_request(request_);
}

void DialogTask::run(DialogPresenter& presenter) {
  if (done_) return;
  // Set before the dialog is shown, so a further call to run returns at once.
  done_ = true;
  DialogOutcome outcome = presenter.present(request_);
  wipe_request(request_);
  // When nobody waits any more, `outcome` is dropped (and its texts wiped) right here.
  channel_->send(std::move(outcome));
  slot_.release();
  channel_->close_sender();
}

void DialogTask::release_native_dialog_slot() {
  done_ = true;
  slot_.release();
  channel_->close_sender();
}

void wipe_request(NativeDialogRequest& request) {
  crypto::wipe(request.message);
  for (auto& field : request.fields) crypto::wipe(field.label);
  request.fields.clear();
}

}  // namespace velk::review
