#include "testing/sample_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace tavolen::testing {

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  const double rank = std::clamp(p, 0.0, 1.0) * static_cast<double>(samples.size() - 1);
  const auto at = static_cast<std::size_t>(std::lround(rank));
  // Only the rank asked for needs to be in place, not the whole order.
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at),
                   samples.end());
  return samples[at];
}

double median(std::vector<double> samples) { return percentile(std::move(samples), 0.5); }

}  // namespace tavolen::testing
