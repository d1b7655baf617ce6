// The seam correction of a set of pans (tenths of a degree) that straddles
// 0/3600: when the set spreads over more than half a turn, every pan above
// 1800 moves a turn down, below 0. The calibration job applies it to the
// pairs it fits, the location job's interpolation to its working pans.
#pragma once

#include <cstdint>

#include "support/angles.h"
#include "support/common.h"
#include "support/types.h"

namespace zelt {

// pan(i) gives a reference to the i-th pan of the set.
template <class PanAt>
void correct_360(int32_t n, PanAt pan) {
  int32_t max = 0, min = 20000;
  for (int32_t i = 0; i < n; ++i) {
    if (pan(i) > max) max = pan(i);
    if (pan(i) < min) min = pan(i);
  }
  if (int64_t{max} - min <= HALF_TURN) return;
  for (int32_t i = 0; i < n; ++i)
    if (pan(i) > HALF_TURN) pan(i) = sub32(pan(i), FULL_TURN);
}

// The pans of a list of angle pairs {x = pan, y = tilt}.
inline void correct_360(pt32 *v, int32_t n) {
  correct_360(n, [v](int32_t i) -> int32_t & { return v[i].x; });
}

}  // namespace zelt
