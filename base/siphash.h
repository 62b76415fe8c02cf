#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavolen::base {

// SipHash with a configurable number of rounds: `CompressionRounds` SipRounds
// per 8-byte block and `FinalizationRounds` SipRounds at the end. The two
// instances in use are SipHash-2-4 (the reference function) and SipHash-1-3
// (the faster variant that keys the tool cache and the notification gate).
//
// Input may be fed in pieces of any size; the result depends only on the
// concatenated bytes, never on how they were split.
template <int CompressionRounds, int FinalizationRounds>
class SipHasher {
 public:
  // The 128-bit key as two little-endian 64-bit halves.
  explicit SipHasher(std::uint64_t key0 = 0, std::uint64_t key1 = 0);

  void update(std::span<const std::byte> bytes);
  void update(std::string_view text);
  void update_byte(std::uint8_t byte);

  // The 64-bit hash of everything fed so far. The hasher may be fed further
  // afterwards; finishing does not change its state.
  std::uint64_t finish() const;

 private:
  struct State {
    std::uint64_t v0, v1, v2, v3;
  };
  static void sip_round(State& state);
  void absorb_block(std::uint64_t block);

  State state_;
  std::uint64_t tail_ = 0;          // bytes not yet forming a whole block, little-endian
  std::size_t tail_length_ = 0;     // 0..7
  std::uint64_t total_length_ = 0;  // all bytes fed; its low byte goes into the last block
};

extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

}  // namespace tavolen::base
