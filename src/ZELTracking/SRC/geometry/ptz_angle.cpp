// Pinhole pixel -> dome angle conversion (inverse of the camera model that
// the calibration solve fits).
//
// A pixel defines a ray in the camera frame (horizontal angle tx, vertical
// angle ty); the ray is tilted by the camera's b0 into the dome frame, and
// its pan (relative to a0) and tilt are read off. Two approximations of pi
// meet here on purpose: the camera-frame angles are turned into degrees with
// PI_7, every other degree/radian conversion uses PI_F. Results are
// truncated toward zero (to_i32), never rounded.
#include "geometry/ptz_angle.h"

#include <cmath>

#include "support/angles.h"
#include "support/common.h"
#include "support/pmath.h"

namespace zelt {

int32_t cio_wrap_pan(int32_t ax) {
  // Same result as the two loops, in constant time: the loops end in
  // 0..3599 for negative input and in 1..3600 for input above a turn.
  int64_t v = ax;
  if (v < 0) {
    v %= FULL_TURN;
    if (v < 0) v += FULL_TURN;
  }
  if (v > FULL_TURN) v = (v - 1) % FULL_TURN + 1;
  return static_cast<int32_t>(v);
}

cio_axis cio_axis_of(int32_t b0) {
  cio_axis a;
  pm::sincos(rad_f(b0 / TENTHS), &a.sb, &a.cb);
  return a;
}

int32_t cio_pos2agl_axis(int32_t a0, const cio_axis &axis, int32_t u0, int32_t v0, int32_t fx,
                         int32_t fy, int32_t x, int32_t y, int32_t *ax, int32_t *ay) {
  const double fxd = fx / TENTHS;
  const double fyd = fy / TENTHS;
  const double a0d = a0 / TENTHS;
  const double sb = axis.sb;
  const double cb = axis.cb;

  // Offsets from the principal point, taken in 32-bit integers.
  const double du = sub32(x, u0);
  const double dv = sub32(y, v0);

  const double tx = pm::atan(du / fxd) * HALF_TURN_DEG / PI_7;
  const double ty = pm::atan(dv / fyd) * HALF_TURN_DEG / PI_7;

  // sin and cos of one angle come from one reduction (pm::sincos gives
  // exactly pm::sin and pm::cos), and cos tx serves both of its uses.
  double stx, ctx;
  pm::sincos(rad_f(tx), &stx, &ctx);
  // Elevation of the ray above the camera's horizontal plane.
  const double g = deg_f(pm::atan(pm::tan(rad_f(ty)) * ctx));

  double sg, cg;
  pm::sincos(rad_f(g), &sg, &cg);

  const double pan_rel = deg_f(pm::atan2(cg * stx, cb * cg * ctx - sb * sg));
  const double tilt = deg_f(pm::asin(cb * sg + sb * cg * ctx));

  int32_t pan = cio_wrap_pan(to_i32((pan_rel + a0d) * TENTHS));
  int32_t til = to_i32(tilt * TENTHS);
  if (til < CIO_TILT_MIN) til = CIO_TILT_MIN;
  if (til > CIO_TILT_MAX) til = CIO_TILT_MAX;

  *ax = pan;
  *ay = til;
  return 1;
}

int32_t cio_pos2agl_core(int32_t a0, int32_t b0, int32_t u0, int32_t v0, int32_t fx, int32_t fy,
                         int32_t x, int32_t y, int32_t *ax, int32_t *ay) {
  return cio_pos2agl_axis(a0, cio_axis_of(b0), u0, v0, fx, fy, x, y, ax, ay);
}

int32_t cio_pos2agl(const cio_prm *prm, const pt32 *pos, pt32 *agl, void * /*buf*/,
                    int32_t /*buf_size*/) {
  if (prm == nullptr || pos == nullptr || agl == nullptr) return -1;
  int32_t ax = 0;
  int32_t ay = 0;
  cio_pos2agl_core(prm->a0, prm->b0, prm->u0, prm->v0, prm->fx, prm->fy, pos->x, pos->y, &ax, &ay);
  agl->x = ax;
  agl->y = ay;
  return 1;
}

}  // namespace zelt
