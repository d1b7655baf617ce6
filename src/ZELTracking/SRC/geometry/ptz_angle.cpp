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

namespace {

// What depends on the pixel's x alone: sine and cosine of the camera-frame
// horizontal angle (one reduction gives both, exactly pm::sin and pm::cos).
struct x_part {
  double stx;
  double ctx;
};

x_part x_part_of(int32_t x, int32_t u0, int32_t fx) {
  const double fxd = fx / TENTHS;
  // The offset from the principal point, taken in 32-bit integers.
  const double du = sub32(x, u0);
  const double tx = pm::atan(du / fxd) * HALF_TURN_DEG / PI_7;
  x_part p;
  pm::sincos(rad_f(tx), &p.stx, &p.ctx);
  return p;
}

// What depends on the pixel's y alone: the tangent of the camera-frame
// vertical angle.
double y_part_of(int32_t y, int32_t v0, int32_t fy) {
  const double fyd = fy / TENTHS;
  const double dv = sub32(y, v0);
  const double ty = pm::atan(dv / fyd) * HALF_TURN_DEG / PI_7;
  return pm::tan(rad_f(ty));
}

// The ray of the two parts tilted by the axis into the dome frame.
void angles_of(int32_t a0, const cio_axis &axis, const x_part &xp, double tan_ty, int32_t *ax,
               int32_t *ay) {
  const double a0d = a0 / TENTHS;
  const double sb = axis.sb;
  const double cb = axis.cb;
  const double stx = xp.stx;
  const double ctx = xp.ctx;  // serves both of its uses
  // Elevation of the ray above the camera's horizontal plane.
  const double g = deg_f(pm::atan(tan_ty * ctx));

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
}

}  // namespace

int32_t cio_pos2agl_axis(int32_t a0, const cio_axis &axis, int32_t u0, int32_t v0, int32_t fx,
                         int32_t fy, int32_t x, int32_t y, int32_t *ax, int32_t *ay) {
  angles_of(a0, axis, x_part_of(x, u0, fx), y_part_of(y, v0, fy), ax, ay);
  return 1;
}

void cio_pos2agl_many(const cio_prm &prm, const cio_axis &axis, const pt32 *pos, int32_t n,
                      pt32 *agl) {
  x_part xp[CIO_SHARED_MAX];
  double yp[CIO_SHARED_MAX];
  for (int32_t i = 0; i < n; ++i) {
    const pt32 q = pos[i];
    if (i >= CIO_SHARED_MAX) {
      cio_pos2agl_axis(prm.a0, axis, prm.u0, prm.v0, prm.fx, prm.fy, q.x, q.y, &agl[i].x,
                       &agl[i].y);
      continue;
    }
    // An earlier position with the same x, the same y, or both.
    int32_t same_x = -1, same_y = -1, same = -1;
    for (int32_t j = 0; j < i; ++j) {
      if (pos[j].x == q.x) same_x = j;
      if (pos[j].y == q.y) same_y = j;
      if (pos[j].x == q.x && pos[j].y == q.y) same = j;
    }
    if (same >= 0) {
      xp[i] = xp[same];
      yp[i] = yp[same];
      agl[i] = agl[same];
      continue;
    }
    xp[i] = same_x >= 0 ? xp[same_x] : x_part_of(q.x, prm.u0, prm.fx);
    yp[i] = same_y >= 0 ? yp[same_y] : y_part_of(q.y, prm.v0, prm.fy);
    angles_of(prm.a0, axis, xp[i], yp[i], &agl[i].x, &agl[i].y);
  }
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
