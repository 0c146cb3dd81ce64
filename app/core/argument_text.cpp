#include "app/core/argument_text.hpp"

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
  std::vector<TextPiece> pieces;
  {
    std::unique_lock guard(stream_->mu);
    stream_->cv.wait(guard, [&] { return stream_->finished || stream_->abandoned; });
    if (!stream_->finished) return std::nullopt;
    pieces.swap(stream_->pieces);
  }
  if (pieces.size() == 1) {
    whole_ = std::move(pieces.front());
    return whole_.view();
  }
  std::size_t size = 0;
  for (const TextPiece& piece : pieces) size += piece.view().size();
  joined_.reserve(size);
  for (TextPiece& piece : pieces) {
    joined_ += piece.view();
    piece = TextPiece();  // each buffer goes as soon as it is copied
  }
  return std::string_view(joined_);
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
  std::lock_guard guard(stream_->mu);
  if (stream_->reader_gone || stream_->finished || stream_->abandoned) return;  // released on return
  stream_->pieces.push_back(std::move(piece));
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
