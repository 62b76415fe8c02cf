/*
 * Checks the streaming SipHasher against fixed vectors and against a second implementation that
 * works on the whole message at once. The vectors hold both implementations to the same 2-4
 * results; the plain one then serves as the yardstick for 1-3, which has no vectors of its own
 * here. Those comparisons feed bytes singly through hash_whole, while the last two tests use the
 * string_view overload to check splitting and repeated finishing.
 */
#include "base/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavolen::base {
namespace {

// A deliberately plain second implementation: pad the whole message the way
// the SipHash paper describes, then run the rounds over 8-byte words.
std::uint64_t rotate(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

std::uint64_t reference_siphash(int c, int d, std::uint64_t k0, std::uint64_t k1,
                                const std::vector<std::uint8_t>& message) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
  // The rotation counts lie between 13 and 32. A count of 0 would make rotate shift right by 64,
  // which is undefined for a 64-bit value.
  auto round = [&] {
    v0 += v1;
    v1 = rotate(v1, 13);
    v1 ^= v0;
    v0 = rotate(v0, 32);
    v2 += v3;
    v3 = rotate(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotate(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotate(v1, 17);
    v1 ^= v2;
    v2 = rotate(v2, 32);
  };
  // Zeros are added until one byte is missing from the last word, and the length byte fills it. A
  // 15-byte message needs no zeros and becomes 16 bytes; a 16-byte one takes seven and becomes 24.
  std::vector<std::uint8_t> padded = message;
  while (padded.size() % 8 != 7) padded.push_back(0);
  padded.push_back(static_cast<std::uint8_t>(message.size() & 0xff));
  for (std::size_t at = 0; at < padded.size(); at += 8) {
    std::uint64_t m = 0;
    // Reads from the highest byte down, so padded[at] ends in the low bits whatever the byte order
    // of the host.
    for (int i = 7; i >= 0; --i) m = (m << 8) | padded[at + i];
    v3 ^= m;
    for (int i = 0; i < c; ++i) round();
    v0 ^= m;
  }
  v2 ^= 0xff;
  for (int i = 0; i < d; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

constexpr std::uint64_t kKey0 = 0x0706050403020100ULL;  // key bytes 00..07
constexpr std::uint64_t kKey1 = 0x0f0e0d0c0b0a0908ULL;  // key bytes 08..0f

std::vector<std::uint8_t> counting_message(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  // Values wrap at 256: a 300-byte message runs from 0 to 255 and then from 0 to 43.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Takes the hasher by value, already keyed, so feeding it leaves a hasher the caller holds
// untouched.
template <class Hasher>
std::uint64_t hash_whole(Hasher hasher, const std::vector<std::uint8_t>& message) {
  for (std::uint8_t b : message) hasher.update_byte(b);
  return hasher.finish();
}

// Lets a vector be written in output byte order, lowest byte first: the entry for length 0 becomes
// 0x726fdb47dd0e0e31. More than eight bytes would shift past the 64-bit value.
std::uint64_t little_endian(std::initializer_list<std::uint8_t> bytes) {
  std::uint64_t value = 0;
  int shift = 0;
  for (std::uint8_t b : bytes) {
    value |= std::uint64_t{b} << shift;
    shift += 8;
  }
  return value;
}

// The reference 64-bit vectors of SipHash-2-4: key 00..0f, message of length
// n made of the bytes 00, 01, ..., n-1. Length 15 is the paper's worked example.
TEST(SipHash24, MatchesThePublishedVectors) {
  // Lengths 7, 8 and 9 surround a block end: the longest tail, an empty tail after one block, and
  // one byte beyond it.
  const std::vector<std::pair<std::size_t, std::uint64_t>> vectors = {
      {0, little_endian({0x31, 0x0e, 0x0e, 0xdd, 0x47, 0xdb, 0x6f, 0x72})},
      {1, little_endian({0xfd, 0x67, 0xdc, 0x93, 0xc5, 0x39, 0xf8, 0x74})},
      {2, little_endian({0x5a, 0x4f, 0xa9, 0xd9, 0x09, 0x80, 0x6c, 0x0d})},
      {3, little_endian({0x2d, 0x7e, 0xfb, 0xd7, 0x96, 0x66, 0x67, 0x85})},
      {4, little_endian({0xb7, 0x87, 0x71, 0x27, 0xe0, 0x94, 0x27, 0xcf})},
      {7, little_endian({0x37, 0xd1, 0x01, 0x8b, 0xf5, 0x00, 0x02, 0xab})},
      {8, little_endian({0x62, 0x24, 0x93, 0x9a, 0x79, 0xf5, 0xf5, 0x93})},
      {9, little_endian({0xb0, 0xe4, 0xa9, 0x0b, 0xdf, 0x82, 0x00, 0x9e})},
      {15, 0xa129ca6149be45e5ULL},
      {16, little_endian({0xdb, 0x9b, 0xc2, 0x57, 0x7f, 0xcc, 0x2a, 0x3f})},
      {63, little_endian({0x72, 0x45, 0x06, 0xeb, 0x4c, 0x32, 0x8a, 0x95})},
  };
  for (const auto& [length, expected] : vectors) {
    const auto message = counting_message(length);
    EXPECT_EQ(hash_whole(SipHasher24(kKey0, kKey1), message), expected) << "length " << length;
    EXPECT_EQ(reference_siphash(2, 4, kKey0, kKey1, message), expected)
        << "the plain implementation must agree with the vectors too, length " << length;
  }
}

TEST(SipHash13, AgreesWithThePlainImplementationAcrossBlockBoundaries) {
  // Lengths 0 to 64 pair every tail length from 0 to 7 with up to seven whole blocks before it,
  // and end on eight whole blocks.
  for (std::size_t length = 0; length <= 64; ++length) {
    const auto message = counting_message(length);
    EXPECT_EQ(hash_whole(SipHasher13(kKey0, kKey1), message),
              reference_siphash(1, 3, kKey0, kKey1, message))
        << "length " << length;
    EXPECT_EQ(hash_whole(SipHasher13(), message), reference_siphash(1, 3, 0, 0, message))
        << "zero key, length " << length;
  }
  // The round counts matter: 1-3 and 2-4 give different values.
  EXPECT_NE(hash_whole(SipHasher13(kKey0, kKey1), counting_message(15)), 0xa129ca6149be45e5ULL);
}

TEST(SipHash13, LengthBeyond255OnlyKeepsItsLowByte) {
  // 300 bytes are 37 blocks and a 4-byte tail, and 300 & 0xff is 44, so both sides must close with
  // 0x2c as the top byte.
  const auto message = counting_message(300);
  EXPECT_EQ(hash_whole(SipHasher13(), message), reference_siphash(1, 3, 0, 0, message));
}

TEST(SipHash13, DependsOnlyOnTheConcatenatedBytes) {
  const std::string text = "the quick brown fox jumps over the lazy dog";
  SipHasher13 whole;
  whole.update(text);
  // Both ends count: a split at 0 or at the full 43 bytes feeds one empty piece, which must change
  // nothing.
  for (std::size_t split = 0; split <= text.size(); ++split) {
    SipHasher13 pieces;
    pieces.update(std::string_view(text).substr(0, split));
    pieces.update(std::string_view(text).substr(split));
    EXPECT_EQ(pieces.finish(), whole.finish()) << "split at " << split;
  }
}

TEST(SipHash13, FinishingDoesNotDisturbFurtherInput) {
  SipHasher13 hasher;
  hasher.update("abc");
  const std::uint64_t first = hasher.finish();
  EXPECT_EQ(hasher.finish(), first);
  // The three bytes of "abc" must still wait in the tail after two calls to finish, so that "def"
  // joins them in the same block.
  hasher.update("def");
  SipHasher13 fresh;
  fresh.update("abcdef");
  EXPECT_EQ(hasher.finish(), fresh.finish());
}

}  // namespace
}  // namespace tavolen::base
