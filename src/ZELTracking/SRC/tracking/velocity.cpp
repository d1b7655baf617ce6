// Target velocity estimate: mean displacement of the newest points of a
// trajectory, cut at the most recent change of direction.
//
// A trajectory shorter than the window shortens the window to the points it
// has, so the estimate never reads past what the host supplied. The
// displacements are single-precision floats, as is the direction test; the
// scaling to Q10 is 32-bit integer arithmetic truncating toward zero.
#include "tracking/velocity.h"

#include "support/common.h"

namespace zelt {

namespace {

int32_t axis_speed(const int32_t *p, int32_t n) {
  if (n < 2) return 0;

  float d[SPEED_WINDOW - 1];
  for (int32_t k = 0; k + 1 < n; ++k) d[k] = static_cast<float>(sub32(p[k], p[k + 1]));

  // The newest turn: the first k whose displacement and its older neighbour
  // point in opposite directions (a zero displacement turns nothing).
  int32_t turn = -1;
  for (int32_t k = 0; k + 2 < n; ++k) {
    float prod = d[k] * d[k + 1];
    if (to_i32(static_cast<double>(prod)) < 0) {
      turn = k;
      break;
    }
  }

  if (turn < 0) return div32(mul32(sub32(p[0], p[n - 1]), 1024), n - 1);

  // Running integer sum of the float displacements since the turn; the
  // divisor t + 1 deliberately damps a turn close to the present.
  int32_t s = 0;
  for (int32_t k = 0; k < turn; ++k) {
    float sum = static_cast<float>(s) + d[k];
    s = to_i32(static_cast<double>(sum));
  }
  return div32(mul32(s, 1024), turn + 1);
}

}  // namespace

void calc_speed(const int32_t *xs, const int32_t *ys, int32_t len, int32_t *vx, int32_t *vy) {
  int32_t n = len < SPEED_WINDOW ? len : SPEED_WINDOW;
  if (n < 0) n = 0;
  if (vx != nullptr) *vx = xs != nullptr ? axis_speed(xs, n) : 0;
  if (vy != nullptr) *vy = ys != nullptr ? axis_speed(ys, n) : 0;
}

}  // namespace zelt
