/*
 * Pins the conversion at zero, at the step to two digits, at 2^64, the first value past 64 bits,
 * and at 2^128 - 1, the largest.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

namespace tavolen::base {
namespace {

TEST(Decimal, WritesEvery128BitCount) {
  const struct {
    unsigned __int128 value;
    std::string text;
  } cases[] = {
      {0, "0"},
      {9, "9"},
      {10, "10"},
      {1700000000123, "1700000000123"},
      {static_cast<unsigned __int128>(~std::uint64_t{0}) + 1, "18446744073709551616"},
      {~static_cast<unsigned __int128>(0), "340282366920938463463374607431768211455"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_decimal(c.value), c.text);
}

}  // namespace
}  // namespace tavolen::base
