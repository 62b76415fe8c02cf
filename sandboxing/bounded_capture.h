#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavolen::sandboxing {

// How many bytes of one output stream of a child are kept by default.
inline constexpr std::size_t kDefaultOutputLimit = std::size_t{8} * 1024 * 1024;

// What a child wrote to one stream, kept within a bound: the first half of
// the bound and the last half, however much it writes. Memory stays within
// about twice the bound.
class BoundedCapture {
 public:
  explicit BoundedCapture(std::size_t limit);

  void append(std::string_view bytes);

  // Every byte written, when they fit the bound; otherwise the first half,
  // a line saying how many bytes were left out ("\n[N bytes left out]\n")
  // and the last half.
  std::string take() &&;

  std::uint64_t total() const { return total_; }

 private:
  std::size_t head_limit_;
  std::size_t tail_limit_;
  std::string head_;
  std::string tail_;  // may hold more than tail_limit_ until trimmed
  std::uint64_t total_ = 0;
};

}  // namespace tavolen::sandboxing
