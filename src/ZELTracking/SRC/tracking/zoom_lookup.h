// Snapping a wished zoom multiplier to the host's zoom table.
//
// Zoom multipliers are tenths (10 = 1x). The table need not be sorted and may
// repeat entries; of two entries at the same distance the earlier one wins.
#pragma once

#include <cstdint>

namespace zelt {

// The table entry nearest to value; -1 for a null table (with a trace line)
// or an empty one.
int32_t zoom_lookup(int32_t value, const int32_t *table, int32_t count);

// The table entry nearest to base times how often the object (w x h) fits
// into the picture (W x H) along its tighter dimension; sides below 4 count
// as 20. -1 for a null or empty table, silently.
int32_t zoom_by_size(int32_t base, int32_t w, int32_t h, int32_t W, int32_t H, const int32_t *table,
                     int32_t count);

}  // namespace zelt
