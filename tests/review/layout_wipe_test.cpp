// The dialog layout holds a copy of the message, and the backup message holds the recovery words:
// its texts must be wiped before their memory goes back to the heap. This executable's operator
// delete searches every freed block for a marker while a check is armed.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "app/review/native_dialog.hpp"

namespace {

std::atomic<const char*> armed_marker{nullptr};
std::atomic<int> freed_with_marker{0};

void inspect(void* block) {
  const char* marker = armed_marker.load();
  if (marker == nullptr || block == nullptr) return;
  if (::memmem(block, ::malloc_usable_size(block), marker, std::strlen(marker)) != nullptr) ++freed_with_marker;
}

}  // namespace

// Every replaceable form comes with its partner, so each block is freed by the family that
// allocated it. They stay out of line: inlined into a caller, GCC would see std::free meet a
// pointer from operator new and warn.
namespace {

void* take_block(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else if (::posix_memalign(&block, alignment, size) != 0) {
    block = nullptr;
  }
  return block;
}

void* block_or_throw(std::size_t size, std::size_t alignment) {
  if (void* block = take_block(size, alignment)) return block;
  throw std::bad_alloc();
}

void give_back(void* block) noexcept {
  inspect(block);
  std::free(block);
}

constexpr std::size_t kPlainAlignment = alignof(std::max_align_t);

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) { return block_or_throw(size, kPlainAlignment); }
[[gnu::noinline]] void* operator new[](std::size_t size) { return block_or_throw(size, kPlainAlignment); }
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t a) {
  return block_or_throw(size, static_cast<std::size_t>(a));
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t a) {
  return block_or_throw(size, static_cast<std::size_t>(a));
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return take_block(size, kPlainAlignment);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return take_block(size, kPlainAlignment);
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take_block(size, static_cast<std::size_t>(a));
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take_block(size, static_cast<std::size_t>(a));
}

[[gnu::noinline]] void operator delete(void* block) noexcept { give_back(block); }
[[gnu::noinline]] void operator delete[](void* block) noexcept { give_back(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { give_back(block); }
[[gnu::noinline]] void operator delete[](void* block, std::size_t) noexcept { give_back(block); }
[[gnu::noinline]] void operator delete(void* block, std::align_val_t) noexcept { give_back(block); }
[[gnu::noinline]] void operator delete[](void* block, std::align_val_t) noexcept { give_back(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t, std::align_val_t) noexcept { give_back(block); }
[[gnu::noinline]] void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { give_back(block); }
[[gnu::noinline]] void operator delete(void* block, const std::nothrow_t&) noexcept { give_back(block); }
[[gnu::noinline]] void operator delete[](void* block, const std::nothrow_t&) noexcept { give_back(block); }
[[gnu::noinline]] void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  give_back(block);
}
[[gnu::noinline]] void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  give_back(block);
}

namespace velk::review {
namespace {

TEST(DialogLayoutWipe, EveryTextIsWipedBeforeItIsFreed) {
  static constexpr char kMarker[] = "abandon ability able about above";
  NativeDialogRequest request;
  request.title = "VELK Wallet - recovery backup";
  request.message = "Write these words down, in order:\n";
  request.message.append(kMarker).append(" absent absorb abstract");
  request.fields.push_back({"Type SAVED", false});
  request.fields.push_back({"Password", true});
  request.confirm_label = "Saved";

  freed_with_marker = 0;
  armed_marker = kMarker;
  {
    DialogLayout layout = native_dialog_layout(request);
    DialogLayout copy = layout;
    DialogLayout moved = std::move(layout);
    EXPECT_NE(copy.items.at(0).text.find(kMarker), std::string::npos);
  }
  armed_marker = nullptr;
  EXPECT_EQ(freed_with_marker.load(), 0);
}

}  // namespace
}  // namespace velk::review
