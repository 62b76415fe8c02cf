/*
 * Gathers input bytes into 64-bit words and mixes each word into a four-word state. Both update
 * overloads lead to update_byte, which hands every eighth byte's full word to absorb_block; finish
 * then closes the message on a copy. The templates are defined here and not in the header, so only
 * the instances at the end can be linked.
 */
#include "base/siphash.h"

#include <bit>

namespace tavolen::base {

template <int C, int D>
SipHasher<C, D>::SipHasher(std::uint64_t key0, std::uint64_t key1)
    : state_{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL,
             key0 ^ 0x6c7967656e657261ULL, key1 ^ 0x7465646279746573ULL} {}

template <int C, int D>
void SipHasher<C, D>::sip_round(State& s) {
  s.v0 += s.v1;
  s.v1 = std::rotl(s.v1, 13);
  s.v1 ^= s.v0;
  s.v0 = std::rotl(s.v0, 32);
  s.v2 += s.v3;
  s.v3 = std::rotl(s.v3, 16);
  s.v3 ^= s.v2;
  s.v0 += s.v3;
  s.v3 = std::rotl(s.v3, 21);
  s.v3 ^= s.v0;
  s.v2 += s.v1;
  s.v1 = std::rotl(s.v1, 17);
  s.v1 ^= s.v2;
  s.v2 = std::rotl(s.v2, 32);
}

template <int C, int D>
void SipHasher<C, D>::absorb_block(std::uint64_t block) {
  state_.v3 ^= block;
  for (int i = 0; i < C; ++i) sip_round(state_);
  state_.v0 ^= block;
}

template <int C, int D>
void SipHasher<C, D>::update_byte(std::uint8_t byte) {
  // The first byte takes the lowest bits: after 0x01 and 0x02 the tail is 0x0201. The tail length
  // is at most 7 here, so the shift never exceeds 56.
  tail_ |= std::uint64_t{byte} << (8 * tail_length_);
  ++total_length_;
  if (++tail_length_ == 8) {
    absorb_block(tail_);
    tail_ = 0;
    tail_length_ = 0;
  }
}

template <int C, int D>
void SipHasher<C, D>::update(std::span<const std::byte> bytes) {
  for (std::byte b : bytes) update_byte(static_cast<std::uint8_t>(b));
}

template <int C, int D>
void SipHasher<C, D>::update(std::string_view text) {
  update(std::as_bytes(std::span(text.data(), text.size())));
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const {
  SipHasher copy = *this;
  // At most 7 bytes are waiting, so the top byte is free for the length modulo 256: 300 bytes put
  // 0x2c there. A message of whole blocks still gets this extra one.
  const std::uint64_t last_block = copy.tail_ | (copy.total_length_ << 56);
  copy.absorb_block(last_block);
  copy.state_.v2 ^= 0xff;
  for (int i = 0; i < D; ++i) sip_round(copy.state_);
  return copy.state_.v0 ^ copy.state_.v1 ^ copy.state_.v2 ^ copy.state_.v3;
}

template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

}  // namespace tavolen::base
