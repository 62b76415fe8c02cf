/*
 * Checks thread ids built from fixed UUID inputs, then freshly generated ones.
 */
#include "core/threads/thread_id.h"

#include <gtest/gtest.h>

#include <array>

namespace tavolen::core::threads {
namespace {

TEST(ThreadId, IsThePrefixAndTheUuidsSimpleForm) {
  constexpr std::array<std::uint8_t, 10> kRandom{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The timestamp fills the first 12 digits; bytes 0 and 1 become 7001 under version 7, and byte 2
  // becomes 82 under the variant bits.
  EXPECT_EQ(thread_id_from(runtime::uuid_v7_from(0x0190A1B2C3D4, kRandom)).str(),
            "th_0190a1b2c3d470018203040506070809");
  // The random bytes are equal, so only the millisecond decides the order.
  const auto earlier = thread_id_from(runtime::uuid_v7_from(1'700'000'000'000, kRandom));
  const auto later = thread_id_from(runtime::uuid_v7_from(1'700'000'000'001, kRandom));
  EXPECT_LT(earlier, later);
}

TEST(ThreadId, FreshIdsAreDistinctAndWellFormed) {
  const auto a = new_thread_id();
  const auto b = new_thread_id();
  EXPECT_NE(a, b);
  for (const auto& id : {a, b}) {
    // 3 characters of prefix and 32 digits.
    ASSERT_EQ(id.str().size(), 35u);
    EXPECT_TRUE(id.str().starts_with(kThreadIdPrefix));
    EXPECT_EQ(id.str().find_first_not_of("0123456789abcdef", 3), std::string::npos);
  }
}

}  // namespace
}  // namespace tavolen::core::threads
