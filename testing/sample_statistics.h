#pragma once

#include <vector>

namespace tavolen::testing {

// The sample at fraction `p` (0 to 1) of the sorted samples, rounded to the
// nearest rank; 0 when there are none. Benchmarks report these as counters.
double percentile(std::vector<double> samples, double p);

// The middle sample (of an even count, the upper of the two middle ones, so
// the figure is always a time that was measured); 0 when there are none.
double median(std::vector<double> samples);

}  // namespace tavolen::testing
