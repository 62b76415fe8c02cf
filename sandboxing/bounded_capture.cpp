/*
 * Keeps the two ends of a byte stream: append fills the head before anything reaches the tail, and
 * take joins both around a count of the dropped bytes.
 */
#include "sandboxing/bounded_capture.h"

#include <algorithm>

namespace tavolen::sandboxing {

// An odd limit gives its extra byte to the tail: 11 splits into 5 and 6.
BoundedCapture::BoundedCapture(std::size_t limit)
    : head_limit_(limit / 2), tail_limit_(limit - limit / 2) {}

void BoundedCapture::append(std::string_view bytes) {
  total_ += bytes.size();
  // head_ never outgrows head_limit_, so this unsigned subtraction cannot wrap.
  const std::size_t to_head = std::min(bytes.size(), head_limit_ - head_.size());
  head_.append(bytes.substr(0, to_head));
  bytes.remove_prefix(to_head);
  if (bytes.empty()) return;
  tail_.append(bytes);
  // Trimmed only once it doubled, so each byte is moved a bounded number of
  // times.
  if (tail_.size() > 2 * tail_limit_) tail_.erase(0, tail_.size() - tail_limit_);
}

std::string BoundedCapture::take() && {
  if (tail_.size() > tail_limit_) tail_.erase(0, tail_.size() - tail_limit_);
  const std::uint64_t left_out = total_ - head_.size() - tail_.size();
  std::string text = std::move(head_);
  if (left_out > 0) text += "\n[" + std::to_string(left_out) + " bytes left out]\n";
  text += tail_;
  return text;
}

}  // namespace tavolen::sandboxing
