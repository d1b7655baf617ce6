// Fisheye lens model. Conventions: see fisheye.h.
//
// Numerical notes:
//  - the squared distance from the circle centre is formed exactly (not in
//    32 bits), so that a pixel far off the picture can never wrap around
//    into the lens circle;
//  - the centre itself has normalised radius 0 whatever cr is, so cr = 0
//    (the value before any configuration) gives a finite tilt there instead
//    of 0/0; every other pixel is then outside the circle (r / 0 = inf);
//  - the scale factors of the object conversion are single precision, and
//    so is every step that involves them (rounded through f32, so that the
//    result is the same with x87 registers);
//  - every double becomes an integer through to_i32, and every integer
//    division goes through div32.
#include "geometry/fisheye.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/angles.h"
#include "support/common.h"
#include "support/pmath.h"
#include "support/fp32.h"
#include "support/zoom_table.h"

namespace zelt {

namespace {

inline constexpr double TURN_2PI = 6.2831852;  // turn added to a negative dome pan
inline constexpr double Z_GUARD = 0.999;       // arcsine guard
inline constexpr int32_t ZOOM_FLOOR = 10;      // 1x, the least zoom a rectangle asks for

// Distance of a pixel from the circle centre.
double centre_dist(int32_t x, int32_t y, int32_t cx, int32_t cy, double *dx_out, double *dy_out) {
  const double dx = static_cast<double>(int64_t{x} - cx);
  const double dy = static_cast<double>(int64_t{y} - cy);
  *dx_out = dx;
  *dy_out = dy;
  return std::sqrt(dx * dx + dy * dy);
}

// r / cr, with the centre at 0 for every cr.
double norm_radius(double r, int32_t cr) {
  return r == 0.0 ? 0.0 : r / cr;
}

// Largest |trunc(a - b)| over the four corner pairs (1,2), (3,4), (1,3), (2,4).
int32_t corner_span(const double *a) {
  static constexpr int PAIRS[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
  int32_t span = 0;
  for (const auto &p : PAIRS) span = std::max(span, abs32(to_i32(a[p[0]] - a[p[1]])));
  return span;
}

// Single-precision steps of the object conversion (see fp32.h).
inline float mul_f(float a, float b) {
  return f32(static_cast<double>(a) * b);
}
inline float div_f(float a, float b) {
  return f32(static_cast<double>(a) / b);
}
inline float add_f(float a, float b) {
  return f32(static_cast<double>(a) + b);
}
inline float sub_f(float a, float b) {
  return f32(static_cast<double>(a) - b);
}

}  // namespace

bool fs_mat_read(const void *src, double mat[9], fs_mat_fault *fault) {
  std::memcpy(mat, src, 9 * sizeof(double));
  double sq = 0;
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(mat[i])) {
      if (fault != nullptr) *fault = {i, 0};
      return false;
    }
    sq += mat[i] * mat[i];  // at most 9 x DBL_MAX^2 = inf, which is refused
  }
  if (sq >= FS_MAT_NORM_MIN * FS_MAT_NORM_MIN && sq <= FS_MAT_NORM_MAX * FS_MAT_NORM_MAX)
    return true;
  if (fault != nullptr) *fault = {-1, std::sqrt(sq)};
  return false;
}

void fs_pos2agl(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t cr, int32_t f1, int32_t f2,
                int32_t f3, double *pan, double *tilt) {
  double dx, dy;
  const double r = centre_dist(x, y, cx, cy, &dx, &dy);
  // x offset first: pan 0 points straight below the centre.
  *pan = pm::atan2(dx, dy) * TENTHS * HALF_TURN_DEG / PI_3;
  double t = norm_radius(r, cr);
  if (t > 1) t = 1;
  *tilt = (f1 * t * t + f2 * t + f3) / 100;
}

void fs_agl2hagl(double pan, double tilt, const double *mat, double *ax, double *ay) {
  if (tilt < 0) tilt = 0;
  if (tilt > RIGHT_ANGLE) tilt = RIGHT_ANGLE;
  double p = pan + HALF_TURN;
  if (p < 0) p = p + FULL_TURN;
  if (p > FULL_TURN) p = p - FULL_TURN;

  const double P = PI_7 * p / HALF_TURN;
  const double T = PI_7 * tilt / HALF_TURN;
  const double vx = pm::cos(T) * pm::cos(P);
  const double vy = pm::cos(T) * pm::sin(P);
  const double vz = pm::sin(T);

  const double X = mat[0] * vx + mat[1] * vy + mat[2] * vz;
  const double Y = mat[3] * vx + mat[4] * vy + mat[5] * vz;
  double Z = mat[6] * vx + mat[7] * vy + mat[8] * vz;
  // The matrix is not orthonormal, so Z may leave the arcsine's domain.
  if (Z > 1) Z = Z_GUARD;
  if (Z < -1) Z = -Z_GUARD;

  double a = pm::atan2(Y, X);
  if (a < 0) a = a + TURN_2PI;
  *ax = a * HALF_TURN / PI_7;
  *ay = pm::asin(Z) * HALF_TURN / PI_7;
}

void fs_pos2hagl(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t cr, int32_t f1, int32_t f2,
                 int32_t f3, const double *mat, double *ax, double *ay) {
  double pan, tilt;
  fs_pos2agl(x, y, cx, cy, cr, f1, f2, f3, &pan, &tilt);
  fs_agl2hagl(pan, tilt, mat, ax, ay);
}

int32_t fs_pos_outside(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t cr) {
  double dx, dy;
  const double r = centre_dist(x, y, cx, cy, &dx, &dy);
  return norm_radius(r, cr) > 1.0 ? 1 : 0;
}

void fs_rect_corners(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cx,
                     int32_t cy, int32_t cr, int32_t f1, int32_t f2, int32_t f3, const double *mat,
                     double ax[4], double ay[4]) {
  const int32_t xs[4] = {left, right, left, right};
  const int32_t ys[4] = {top, top, bottom, bottom};
  for (int i = 0; i < 4; ++i)
    fs_pos2hagl(xs[i], ys[i], cx, cy, cr, f1, f2, f3, mat, &ax[i], &ay[i]);
}

std::optional<int32_t> fs_rect_zoom(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                    int32_t cx, int32_t cy, int32_t cr, int32_t f1, int32_t f2,
                                    int32_t f3, const double *mat, int32_t hfov, int32_t vfov) {
  double ax[4], ay[4];
  fs_rect_corners(left, top, right, bottom, cx, cy, cr, f1, f2, f3, mat, ax, ay);
  return corners_zoom(ax, ay, hfov, vfov);
}

void corner_spans(const double ax[4], const double ay[4], int32_t *pan_span, int32_t *tilt_span) {
  *pan_span = corner_span(ax);
  if (*pan_span > HALF_TURN) *pan_span = FULL_TURN - *pan_span;  // the short way round
  *tilt_span = corner_span(ay);
}

std::optional<int32_t> corners_zoom(const double ax[4], const double ay[4], int32_t hfov,
                                    int32_t vfov) {
  int32_t pan_span = 0, tilt_span = 0;
  corner_spans(ax, ay, &pan_span, &tilt_span);

  // A span of 0 puts no limit on the zoom in its direction.
  if (pan_span == 0 && tilt_span == 0) return std::nullopt;
  const int32_t zx = div32(mul32(hfov, 100), pan_span);
  const int32_t zy = div32(mul32(vfov, 100), tilt_span);
  int32_t z;
  if (pan_span == 0)
    z = zy;
  else if (tilt_span == 0)
    z = zx;
  else
    z = std::min(zx, zy);
  return z / 10;
}

int32_t zoom_nearest(int32_t value, const int32_t *list, int32_t count) {
  if (list == nullptr || count <= 0) return -1;
  const int32_t best = nearest_entry(value, list, count);
  return best < ZOOM_FLOOR ? ZOOM_FLOOR : best;
}

int32_t img_scale_pos(int32_t x, int32_t y, int32_t H1, int32_t W1, int32_t *out_x, int32_t *out_y,
                      int32_t H2, int32_t W2, int32_t dw_scale, int32_t dw_radius, int32_t dw_aux_x,
                      int32_t dw_aux_y) {
  (void)dw_scale;
  (void)dw_radius;
  (void)dw_aux_x;
  (void)dw_aux_y;
  *out_x = muldiv32(x, W2, W1);
  *out_y = muldiv32(y, H2, H1);
  return 1;
}

int32_t trk_obj_convert(const trk_geom *geom, const trk_img_info *info, trk_obj_set *set) {
  if (geom == nullptr || info == nullptr || set == nullptr) return -1;
  const trk_geom &g = *geom;
  // A zero tracking size (refused upstream) gives an infinite or NaN
  // factor; to_i32 then saturates or yields 0, and no integer division is
  // involved.
  const float sx = f32(static_cast<double>(g.mimg_width) / info->timg_width);
  const float sy = f32(static_cast<double>(g.mimg_height) / info->timg_height);

  auto rescale = [&g](int32_t x, int32_t y, int32_t *ox, int32_t *oy) {
    img_scale_pos(x, y, g.mimg_height, g.mimg_width, ox, oy, g.CH, g.CW, g.dw_scale, g.dw_radius,
                  g.dw_aux_x, g.dw_aux_y);
  };

  for (int32_t o = 0; o < set->num; ++o) {
    int32_t *xs = set->xs[o];
    int32_t *ys = set->ys[o];
    for (int32_t j = 0; j < set->lens[o]; ++j) {
      const float fx = mul_f(f32(xs[j]), sx);
      const float fy = mul_f(f32(ys[j]), sy);
      int32_t X2, Y2;
      rescale(to_i32(fx), to_i32(fy), &X2, &Y2);
      const float bx = div_f(f32(X2), sx);
      const float by = div_f(f32(Y2), sy);
      xs[j] = to_i32(bx);
      ys[j] = to_i32(by);
    }
  }

  for (int32_t o = 0; o < set->num; ++o) {
    int32_t *r = set->rects[o];
    const int32_t hw = sub32(r[2], r[0]) / 2;
    const int32_t hh = sub32(r[3], r[1]) / 2;
    const float sum_x = mul_f(f32(add32(r[0], r[2])), sx);
    const float sum_y = mul_f(f32(add32(r[1], r[3])), sy);
    int32_t qx2, qy2;
    rescale(to_i32(sum_x / 2.0), to_i32(sum_y / 2.0), &qx2, &qy2);
    // The rectangle keeps its size; only its centre moves.
    const float cxs = div_f(f32(qx2), sx);
    const float cys = div_f(f32(qy2), sy);
    const float l = sub_f(cxs, f32(hw));
    const float rt = add_f(cxs, f32(hw));
    const float t = sub_f(cys, f32(hh));
    const float b = add_f(cys, f32(hh));
    r[0] = to_i32(l);
    r[1] = to_i32(t);
    r[2] = to_i32(rt);
    r[3] = to_i32(b);
  }
  return 1;
}

}  // namespace zelt
