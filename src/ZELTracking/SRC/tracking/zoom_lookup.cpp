// Zoom table lookups of the tracking control.
//
// Distances are exact (taken in 64 bits), so entries far apart in the int32
// range still compare correctly; only a strictly smaller distance replaces
// the choice, which keeps the earliest of equally near entries.
#include "tracking/zoom_lookup.h"

#include "support/common.h"
#include "support/messages.h"
#include "support/trace.h"

namespace zelt {

namespace {

// Sides of an object below this many pixels are taken as kSmallSide.
constexpr int32_t kMinSide = 4;
constexpr int32_t kSmallSide = 20;

int64_t distance(int32_t a, int32_t b) {
  int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
  return d < 0 ? -d : d;
}

int32_t nearest(int32_t v, const int32_t *table, int32_t count) {
  int64_t best = distance(v, table[0]);
  int32_t chosen = 0;
  for (int32_t i = 1; i < count; ++i) {
    int64_t d = distance(v, table[i]);
    if (d < best) {
      best = d;
      chosen = i;
    }
  }
  return table[chosen];
}

}  // namespace

int32_t zoom_lookup(int32_t value, const int32_t *table, int32_t count) {
  if (table == nullptr) {
    trace::out(msg::MSG_ZOOM_LIST_EMPTY);
    return -1;
  }
  // Init refuses empty tables; this keeps a slip from reading entry 0.
  if (count <= 0) return -1;
  return nearest(value, table, count);
}

int32_t zoom_by_size(int32_t base, int32_t w, int32_t h, int32_t W, int32_t H, const int32_t *table,
                     int32_t count) {
  if (table == nullptr || count <= 0) return -1;
  if (w < kMinSide) w = kSmallSide;
  if (h < kMinSide) h = kSmallSide;
  int32_t rw = div32(W, w);
  int32_t rh = div32(H, h);
  int32_t m = rw < rh ? rw : rh;
  return nearest(mul32(m, base), table, count);
}

}  // namespace zelt
