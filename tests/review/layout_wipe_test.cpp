// The dialog layout holds a copy of the message, and the backup message holds the recovery words:
// its texts must be wiped before their memory goes back to the heap. This executable's operator
// delete searches every freed block for a marker while a check is armed.

#include <malloc.h>

#include <atomic>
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

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  inspect(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  inspect(block);
  std::free(block);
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
