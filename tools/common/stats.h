// Order statistics of the tool's figures (pointing errors, centring):
// median and 90th percentile by linear interpolation between the sorted
// values, and the largest value.
#pragma once

#include <cstddef>
#include <vector>

namespace zelt_tool {

struct Percentiles {
  double median = 0, p90 = 0, max = 0;
  size_t count = 0;
};
Percentiles percentiles(std::vector<double> v);

}  // namespace zelt_tool
