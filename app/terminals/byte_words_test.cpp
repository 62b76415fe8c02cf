/*
 * Compares the eight-bytes-at-once scans with plain checks of each byte. Every generated word goes
 * through one helper, which asks both scans and both references.
 */
#include "app/terminals/byte_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace tavolen::app::terminals {
namespace {

// The byte is taken unsigned: as a signed char, 0x80 would be negative and pass for a control.
bool is_control(unsigned char byte) { return byte < 0x20; }
bool is_printable_ascii(unsigned char byte) { return byte >= 0x20 && byte < 0x7f; }

void expect_as_byte_by_byte(const std::array<unsigned char, 8>& bytes) {
  const std::uint64_t word = word_at(reinterpret_cast<const char*>(bytes.data()));
  SCOPED_TRACE(::testing::PrintToString(bytes));
  EXPECT_EQ(has_control_byte(word), std::any_of(bytes.begin(), bytes.end(), is_control));
  EXPECT_EQ(all_printable_ascii(word), std::all_of(bytes.begin(), bytes.end(), is_printable_ascii));
}

// Every byte value at every place among printable ones, and pairs of the
// values next to the limits, where a borrow or a carry between bytes would
// show.
TEST(ByteWordsTest, AnswersAsTheBytesOneByOne) {
  for (std::size_t at = 0; at < 8; ++at) {
    for (int value = 0; value < 256; ++value) {
      std::array<unsigned char, 8> bytes;
      bytes.fill('a');
      bytes[at] = static_cast<unsigned char>(value);
      expect_as_byte_by_byte(bytes);
    }
  }
  // These values sit on both sides of the limits. For example, 0x00 below a 0x20 borrows from it
  // and flags it as well, which is harmless only because the answer is already true.
  const unsigned char edges[] = {0x00, 0x01, 0x1f, 0x20, 0x21, 0x7e, 0x7f, 0x80, 0x9f, 0xfe, 0xff};
  for (std::size_t first = 0; first < 8; ++first) {
    // Each pair of places is taken once; both value orders still occur, since a and b each run
    // over all the edges.
    for (std::size_t second = first + 1; second < 8; ++second) {
      for (const unsigned char a : edges) {
        for (const unsigned char b : edges) {
          // 0x20 and 0x7e are the printable limits, where a stray borrow or carry would flip the
          // answer.
          for (const unsigned char filler : {0x20, 0x7e, 0x80, 0xff}) {
            std::array<unsigned char, 8> bytes;
            bytes.fill(filler);
            bytes[first] = a;
            bytes[second] = b;
            expect_as_byte_by_byte(bytes);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavolen::app::terminals
