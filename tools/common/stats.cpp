// Order statistics: see stats.h.
#include "common/stats.h"

#include <algorithm>

namespace zelt_tool {

Percentiles percentiles(std::vector<double> v) {
  Percentiles p;
  p.count = v.size();
  if (v.empty()) return p;
  std::sort(v.begin(), v.end());
  auto q = [&](double f) {
    const double pos = f * double(v.size() - 1);
    const size_t i = static_cast<size_t>(pos);
    const double frac = pos - double(i);
    return i + 1 < v.size() ? v[i] * (1 - frac) + v[i + 1] * frac : v[i];
  };
  p.median = q(0.5);
  p.p90 = q(0.9);
  p.max = v.back();
  return p;
}

}  // namespace zelt_tool
