/*
 * Checks the byte layout through uuid_v7_from, where time and random bytes are chosen, then
 * new_uuid_v7, where the real clock and random source leave only bounds, fixed bits and
 * distinctness to assert.
 */
#include "runtime/uuid_v7.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>

namespace tavolen::runtime {
namespace {

// All bits set here and none in kZeros, so whatever stays the same under both inputs is time,
// version or variant.
constexpr std::array<std::uint8_t, 10> kOnes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<std::uint8_t, 10> kZeros{};

TEST(UuidV7, LaysOutTimeVersionVariantAndRandomBits) {
  // 0x017F22E279B0 ms is 2022-02-22T19:22:22Z.
  const UuidV7 id = uuid_v7_from(0x017F22E279B0, kZeros);
  EXPECT_EQ(id.simple(), "017f22e279b070008000000000000000");
  EXPECT_EQ(id.hyphenated(), "017f22e2-79b0-7000-8000-000000000000");

  // Random bits fill everything but the version and variant bits.
  EXPECT_EQ(uuid_v7_from(0x017F22E279B0, kOnes).simple(), "017f22e279b07fffbfffffffffffffff");
}

TEST(UuidV7, ALaterMillisecondSortsAfterAnEarlierOne) {
  // The earlier id gets the largest random bits and the later one the smallest, so only the time
  // can put them in this order.
  const UuidV7 earlier = uuid_v7_from(1'700'000'000'000, kOnes);
  const UuidV7 later = uuid_v7_from(1'700'000'000'001, kZeros);
  EXPECT_LT(earlier, later);
  EXPECT_LT(earlier.simple(), later.simple());
}

TEST(UuidV7, ATimeBeforeTheEpochCountsAsZero) {
  EXPECT_EQ(uuid_v7_from(-5, kZeros).simple().substr(0, 12), "000000000000");
}

TEST(UuidV7, FreshIdsCarryTheWallClockAndDiffer) {
  const auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const std::int64_t before = now_ms();
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const UuidV7 id = new_uuid_v7();
    std::int64_t stamp = 0;
    // The first six bytes hold the time, most significant first, so shifting by 8 for each byte
    // rebuilds the milliseconds.
    for (int b = 0; b < 6; ++b) stamp = (stamp << 8) | id.bytes[static_cast<std::size_t>(b)];
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, now_ms());
    EXPECT_EQ(id.bytes[6] >> 4, 7);
    // The variant is the top two bits of byte 8, binary 10, hence 2.
    EXPECT_EQ(id.bytes[8] >> 6, 2);
    seen.insert(id.simple());
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace tavolen::runtime
