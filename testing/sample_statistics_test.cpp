#include "testing/sample_statistics.h"

#include <gtest/gtest.h>

namespace tavolen::testing {
namespace {

TEST(SampleStatistics, RanksTheSamplesWhateverTheirOrder) {
  const struct {
    std::vector<double> samples;
    double p;
    double expected;
  } cases[] = {
      {{}, 0.5, 0},
      {{7}, 0.5, 7},
      {{7}, 0.99, 7},
      {{3, 1, 2}, 0.5, 2},
      {{3, 1, 2}, 0, 1},
      {{3, 1, 2}, 1, 3},
      // Of an even count, the upper middle sample: one that was measured.
      {{4, 1, 3, 2}, 0.5, 3},
      {{}, 0.99, 0},
      // The nearest rank: 0.9 of ranks 0..9 is 8.1, so the ninth sample.
      {{9, 2, 5, 8, 1, 7, 3, 6, 4, 10}, 0.9, 9},
      {{9, 2, 5, 8, 1, 7, 3, 6, 4, 10}, 0.95, 10},
      // A fraction outside 0..1 is held to the ends.
      {{3, 1, 2}, -1, 1},
      {{3, 1, 2}, 2, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentile(c.samples, c.p), c.expected) << c.samples.size() << " at " << c.p;
  }
  // 0.99 of ranks 0..99 is 98.01: sample 98.
  std::vector<double> hundred;
  for (int i = 99; i >= 0; --i) hundred.push_back(i);
  EXPECT_EQ(percentile(hundred, 0.99), 98);
  EXPECT_EQ(median(hundred), 50);
  EXPECT_EQ(median({5, 1, 4, 2, 3}), 3);
  EXPECT_EQ(median({}), 0);
}

}  // namespace
}  // namespace tavolen::testing
