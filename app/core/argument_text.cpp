#include "app/core/argument_text.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace velk::app {

TextPiece::TextPiece(std::string text) {
  auto* owner = new std::string(std::move(text));
  text_ = *owner;
  owner_ = owner;
  release_ = [](void* held) { delete static_cast<std::string*>(held); };
}

struct ArgumentText::Stream {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<TextPiece> pieces;
  bool finished = false;
  bool abandoned = false;
  bool reader_gone = false;
};

std::pair<ArgumentText, ArgumentWriter> ArgumentText::in_pieces() {
  ArgumentText text;
  text.stream_ = std::make_shared<Stream>();
  ArgumentWriter writer(text.stream_);
  return {std::move(text), std::move(writer)};
}

ArgumentText::~ArgumentText() {
  if (!stream_) return;
  std::vector<TextPiece> unread;
  {
    std::lock_guard guard(stream_->mu);
    stream_->reader_gone = true;
    unread.swap(stream_->pieces);
  }
}

std::optional<std::string_view> ArgumentText::wait_whole() {
  if (!stream_) return whole_.view();
  // Pieces are joined as they come, each released as soon as it is copied: the reader holds the
  // text once and at most the pieces that came since it last woke, not every piece beside the
  // joined copy. A text that came as one piece is kept as it is.
  std::vector<TextPiece> pieces;
  bool joining = false;
  for (;;) {
    bool finished = false;
    {
      std::unique_lock guard(stream_->mu);
      stream_->cv.wait(guard, [&] {
        return stream_->finished || stream_->abandoned || (!stream_->pieces.empty() && (joining || stream_->pieces.size() > 1));
      });
      if (!stream_->finished && stream_->abandoned) return std::nullopt;
      finished = stream_->finished;
      pieces.swap(stream_->pieces);
    }
    if (finished && !joining && pieces.size() == 1) {
      whole_ = std::move(pieces.front());
      return whole_.view();
    }
    joining = true;
    std::size_t size = joined_.size();
    for (const TextPiece& piece : pieces) size += piece.view().size();
    // Room for what came, and as much again when more is to come, so that a long text is copied
    // a few times at most as it grows.
    if (size > joined_.capacity()) joined_.reserve(finished ? size : std::max(size, 2 * joined_.capacity()));
    for (TextPiece& piece : pieces) {
      joined_ += piece.view();
      piece = TextPiece();  // each buffer goes as soon as it is copied
    }
    pieces.clear();
    if (finished) return std::string_view(joined_);
  }
}

ArgumentWriter& ArgumentWriter::operator=(ArgumentWriter&& other) noexcept {
  if (this != &other) {
    abandon();
    stream_ = std::move(other.stream_);
  }
  return *this;
}

void ArgumentWriter::append(TextPiece piece) {
  if (!stream_) return;
  {
    std::lock_guard guard(stream_->mu);
    if (stream_->reader_gone || stream_->finished || stream_->abandoned) return;  // released on return
    stream_->pieces.push_back(std::move(piece));
  }
  stream_->cv.notify_all();  // the reader copies it and lets it go
}

void ArgumentWriter::finish() {
  if (!stream_) return;
  {
    std::lock_guard guard(stream_->mu);
    if (!stream_->abandoned) stream_->finished = true;
  }
  stream_->cv.notify_all();
}

void ArgumentWriter::abandon() {
  if (!stream_) return;
  {
    std::lock_guard guard(stream_->mu);
    if (!stream_->finished) stream_->abandoned = true;
  }
  stream_->cv.notify_all();
  stream_.reset();
}

}  // namespace velk::app
