/*
 * Checks the text form, order and uniqueness of the ids. Fixed times and random bytes go through
 * ulid_from, so the expected text can be written out; new_ulid is checked for its form and for
 * repeats.
 */
#include "runtime/ulid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

namespace tavolen::runtime {
namespace {

constexpr std::array<std::uint8_t, 10> kNoRandom{};
constexpr std::array<std::uint8_t, 10> kAllRandom{0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Time and randomness meet on a character boundary: 48 bits and two leading zero bits fill 10
// characters, 80 bits fill the other 16. All-ones randomness therefore gives exactly 16 Z, and the
// greatest time starts with 7, as its first character holds three bits.
TEST(Ulid, WritesTimeThenRandomnessInCrockfordBase32) {
  struct Case {
    std::int64_t unix_ms;
    const std::array<std::uint8_t, 10>& random;
    const char* text;
  };
  const Case cases[] = {
      {0, kNoRandom, "00000000000000000000000000"},
      {-7, kNoRandom, "00000000000000000000000000"},  // before the epoch: time 0
      {0, kAllRandom, "0000000000ZZZZZZZZZZZZZZZZ"},
      // 2^48 - 1 ms, the greatest time a ULID holds.
      {0xFFFFFFFFFFFF, kNoRandom, "7ZZZZZZZZZ0000000000000000"},
      // 1469918176385 ms is 2016-07-30T22:36:16.385Z.
      {1469918176385, kNoRandom, "01ARYZ6S410000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ulid_from(c.unix_ms, c.random).text(), c.text) << c.unix_ms;
  }
}

TEST(Ulid, ALaterMillisecondSortsAfterAnEarlierOneInText) {
  // The earlier id gets the greatest random part and the later one the least, so the order can
  // come from the time alone.
  const Ulid earlier = ulid_from(1'700'000'000'000, kAllRandom);
  const Ulid later = ulid_from(1'700'000'000'001, kNoRandom);
  EXPECT_LT(earlier, later);
  EXPECT_LT(earlier.text(), later.text());
}

TEST(Ulid, FreshIdsAreWellFormedAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string text = new_ulid().text();
    ASSERT_EQ(text.size(), 26U);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200U);
}

}  // namespace
}  // namespace tavolen::runtime
