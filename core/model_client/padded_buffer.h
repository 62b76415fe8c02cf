#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace tavolen::core::model_client {

// A growable byte buffer that always has kPadding readable bytes after its
// last byte, so that a view of any part of it can be handed to the JSON
// parser, which reads ahead in blocks, without first being copied into a
// padded buffer of its own.
class PaddedBuffer {
 public:
  // At least the JSON parser's padding (checked where the parser is used).
  static constexpr std::size_t kPadding = 64;

  const char* data() const { return storage_.data(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](std::size_t i) const { return storage_[i]; }

  std::string_view view() const { return {storage_.data(), size_}; }
  std::string_view view(std::size_t from, std::size_t count) const {
    return {storage_.data() + from, count};
  }

  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    reserve(size_ + bytes.size());
    std::memcpy(storage_.data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

  void push_back(char c) {
    reserve(size_ + 1);
    storage_[size_++] = c;
  }

  void clear() { size_ = 0; }

  // Drops the first `count` bytes, keeping the storage.
  void erase_front(std::size_t count) {
    count = std::min(count, size_);
    std::memmove(storage_.data(), storage_.data() + count, size_ - count);
    size_ -= count;
  }

 private:
  // Grows geometrically; bytes past size_ keep whatever they held, which is
  // always initialised, so reading ahead into them is sound.
  void reserve(std::size_t size) {
    if (size + kPadding <= storage_.size()) return;
    storage_.resize(std::max(size + kPadding, 2 * storage_.size()));
  }

  std::vector<char> storage_ = std::vector<char>(kPadding);
  std::size_t size_ = 0;
};

}  // namespace tavolen::core::model_client
