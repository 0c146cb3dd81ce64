#include "app/review/native_dialog.hpp"

#include <mutex>

#include "vault/crypto/secret.hpp"

namespace velk::review {

DialogLayout native_dialog_layout(const NativeDialogRequest& request) {
  DialogLayout layout;
  layout.items.reserve(3 + 2 * request.fields.size());  // no copy of a text is left behind by growth
  layout.items.push_back({DialogItemKind::message, request.message, false, true, std::nullopt});
  for (const NativeDialogField& field : request.fields) {
    const std::size_t entry = layout.items.size() + 1;
    layout.items.push_back({DialogItemKind::label, field.label, false, false, entry});
    layout.items.push_back({DialogItemKind::entry, "", field.secret, true, std::nullopt});
  }
  layout.items.push_back({DialogItemKind::confirm, request.confirm_label, false, true, std::nullopt});
  layout.items.push_back({DialogItemKind::cancel, kCancelLabel, false, true, std::nullopt});
  layout.default_item = layout.items.size() - 1;
  layout.focus_item = request.fields.empty() ? layout.default_item : 2;  // the first entry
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
  if (!done_) release_native_dialog_slot();
  wipe_request(request_);
}

void DialogTask::run(DialogPresenter& presenter) {
  if (done_) return;
  done_ = true;
  DialogOutcome outcome = presenter.present(request_);
  wipe_request(request_);
  // The window is gone: the slot is free before the flow learns the outcome, so a flow that asks
  // for its next dialog as soon as it has this one's answer is never refused as "already open".
  slot_.release();
  // When nobody waits any more, `outcome` is dropped (and its texts wiped) right here.
  channel_->send(std::move(outcome));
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
