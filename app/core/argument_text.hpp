#pragma once
// A call's argument object as the page sent it: JSON text that the command side reads, on the
// thread that runs the call. The text stays in the buffers it came in (the shell hands over the
// web view's own copies, so a large call is not copied on its way in); a long text may come in
// pieces, the call being routed when its first message arrives and read once the last has.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::app {

// Text in a buffer owned elsewhere, handed back with the function it was made with. Move-only.
class TextPiece {
 public:
  using Release = void (*)(void* owner);
  TextPiece() = default;
  // Takes `owner`, which holds the bytes of `text`, and hands it to `release` when done.
  TextPiece(std::string_view text, void* owner, Release release) : text_(text), owner_(owner), release_(release) {}
  explicit TextPiece(std::string text);
  TextPiece(TextPiece&& other) noexcept { swap(other); }
  TextPiece& operator=(TextPiece&& other) noexcept {
    TextPiece(std::move(other)).swap(*this);
    return *this;
  }
  TextPiece(const TextPiece&) = delete;
  TextPiece& operator=(const TextPiece&) = delete;
  ~TextPiece() {
    if (release_ != nullptr) release_(owner_);
  }

  std::string_view view() const { return text_; }

 private:
  void swap(TextPiece& other) noexcept {
    std::swap(text_, other.text_);
    std::swap(owner_, other.owner_);
    std::swap(release_, other.release_);
  }
  std::string_view text_;
  void* owner_ = nullptr;
  Release release_ = nullptr;
};

class ArgumentWriter;

// The reading end: one whole text, or the pieces a writer adds. Read once, by the call.
class ArgumentText {
 public:
  explicit ArgumentText(TextPiece whole) : whole_(std::move(whole)) {}
  explicit ArgumentText(std::string whole) : whole_(TextPiece(std::move(whole))) {}
  // A text that comes in pieces: the call reads this end, the shell fills the writer.
  static std::pair<ArgumentText, ArgumentWriter> in_pieces();

  ArgumentText(ArgumentText&&) noexcept = default;
  ArgumentText& operator=(ArgumentText&&) noexcept = default;
  ArgumentText(const ArgumentText&) = delete;
  ArgumentText& operator=(const ArgumentText&) = delete;
  // A writer still adding pieces drops them from now on.
  ~ArgumentText();

  // The whole text, once the writer has finished it (waiting for that; pieces are joined here,
  // on the reading thread); none when the writer was dropped before it finished. Valid while
  // this object lives.
  std::optional<std::string_view> wait_whole();

  struct Stream;

 private:
  ArgumentText() = default;
  TextPiece whole_;
  std::string joined_;
  std::shared_ptr<Stream> stream_;
};

// The writing end of a text in pieces. Dropped before finish(), the text is abandoned: its reader
// wakes with no text. Move-only; any thread.
class ArgumentWriter {
 public:
  ArgumentWriter(ArgumentWriter&&) noexcept = default;
  ArgumentWriter& operator=(ArgumentWriter&& other) noexcept;
  ArgumentWriter(const ArgumentWriter&) = delete;
  ArgumentWriter& operator=(const ArgumentWriter&) = delete;
  ~ArgumentWriter() { abandon(); }

  // Adds the next piece; a piece for a text nobody reads any more is released at once.
  void append(TextPiece piece);
  // The text is whole; later pieces are released unread.
  void finish();

 private:
  friend class ArgumentText;
  explicit ArgumentWriter(std::shared_ptr<ArgumentText::Stream> stream) : stream_(std::move(stream)) {}
  void abandon();
  std::shared_ptr<ArgumentText::Stream> stream_;
};

}  // namespace velk::app
