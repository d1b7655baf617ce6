// The nearest-entry search of the host's zoom table, which every zoom rule
// ends in. Zoom multipliers are tenths (10 = 1x); the table need not be
// sorted and may repeat entries.
#pragma once

#include <cstdint>
#include <limits>

namespace zelt {

// A bound that admits every entry (no int32 distance comes near it).
inline constexpr int64_t ANY_DISTANCE = std::numeric_limits<int64_t>::max();

// The entry nearest to value among those closer than bound, or -1 when there
// is none (a null or empty table among them). Distances are exact, taken in
// 64 bits, so entries far apart in the int32 range still compare correctly;
// only a strictly smaller distance replaces the choice, which keeps the
// earliest of equally near entries.
inline int32_t nearest_entry(int32_t value, const int32_t *list, int32_t count,
                             int64_t bound = ANY_DISTANCE) {
  int32_t result = -1;
  if (list == nullptr) return result;
  int64_t best = bound;
  for (int32_t i = 0; i < count; ++i) {
    int64_t d = int64_t{list[i]} - value;
    if (d < 0) d = -d;
    if (d < best) {
      best = d;
      result = list[i];
    }
  }
  return result;
}

}  // namespace zelt
