// Zoom table lookups of the tracking control: the table's nearest-entry
// search without a bound (support/zoom_table.h has its tie rule).
#include "tracking/zoom_lookup.h"

#include "support/common.h"
#include "support/messages.h"
#include "support/trace.h"
#include "support/zoom_table.h"

namespace zelt {

namespace {

// Sides of an object below this many pixels are taken as SMALL_SIDE.
constexpr int32_t MIN_SIDE = 4;
constexpr int32_t SMALL_SIDE = 20;

}  // namespace

int32_t zoom_lookup(int32_t value, const int32_t *table, int32_t count) {
  if (table == nullptr) {
    trace::out(msg::MSG_ZOOM_LIST_EMPTY);
    return -1;
  }
  // Init refuses empty tables; this keeps a slip from reading entry 0.
  if (count <= 0) return -1;
  return nearest_entry(value, table, count);
}

int32_t zoom_by_size(int32_t base, int32_t w, int32_t h, int32_t W, int32_t H, const int32_t *table,
                     int32_t count) {
  if (table == nullptr || count <= 0) return -1;
  if (w < MIN_SIDE) w = SMALL_SIDE;
  if (h < MIN_SIDE) h = SMALL_SIDE;
  int32_t rw = div32(W, w);
  int32_t rh = div32(H, h);
  int32_t m = rw < rh ? rw : rh;
  return nearest_entry(mul32(m, base), table, count);
}

}  // namespace zelt
