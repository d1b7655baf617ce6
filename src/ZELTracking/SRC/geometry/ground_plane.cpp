// The ground-plane model's record and conversions. Conventions: see
// ground_plane.h.
#include "geometry/ground_plane.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "geometry/vec3.h"
#include "support/angles.h"
#include "support/common.h"
#include "support/pmath.h"

namespace zelt {

static_assert(sizeof(KORAM_TRACK_FS_GROUND_RESULT) == GP_RESULT_SIZE, "the record is 200 bytes");
static_assert(offsetof(KORAM_TRACK_FS_GROUND_RESULT, rms_deg) == 32, "doubles start at 32");
static_assert(offsetof(KORAM_TRACK_FS_GROUND_RESULT, v0) == 192, "v0 is the last double");

namespace {

constexpr double RAD_PER_TENTH = PI_D / HALF_TURN;
constexpr double TENTHS_PER_RAD = HALF_TURN / PI_D;
// Rays closer than this (sine squared) to the vertical show no height.
constexpr double PARALLEL_SIN2 = 1e-12;

// The doubles of a record that must be finite, in storage order.
constexpr size_t FIRST_DOUBLE = offsetof(KORAM_TRACK_FS_GROUND_RESULT, rms_deg);
constexpr size_t DOUBLES = (GP_RESULT_SIZE - FIRST_DOUBLE) / sizeof(double);

bool all_finite(const KORAM_TRACK_FS_GROUND_RESULT &r) {
  const auto *b = reinterpret_cast<const unsigned char *>(&r) + FIRST_DOUBLE;
  for (size_t k = 0; k < DOUBLES; ++k) {
    double v;
    std::memcpy(&v, b + k * sizeof v, sizeof v);
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The rotation's pull-back of the dome's downward vertical, R^T z with
// R = h - t n^T, as a unit vector in the master camera's axes.
void down_in_master(const gp_model &m, double down[3]) {
  for (int k = 0; k < 3; ++k) down[k] = m.h[6 + k] - m.n[k] * m.t[2];
  unit3(down);
}

// The smallest root t >= 0 of f1 t^2 + f2 t + (f3 - target) = 0; false
// when there is none.
bool lens_radius(const gp_lens &l, double target, double *t) {
  const double a = l.f1, b = l.f2, c = l.f3 - target;
  double r1, r2;
  if (a == 0) {
    if (b == 0) return false;
    r1 = r2 = -c / b;
  } else {
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return false;
    const double q = -0.5 * (b + (b < 0 ? -std::sqrt(disc) : std::sqrt(disc)));
    r1 = q / a;
    r2 = q != 0 ? c / q : r1;
  }
  if (r1 > r2) std::swap(r1, r2);
  if (r1 >= 0) *t = r1;
  else if (r2 >= 0) *t = r2;
  else return false;
  return std::isfinite(*t);
}

}  // namespace

bool gp_read(const void *rec, int32_t size, gp_model *m, const char **why, gp_fault *fault,
             int32_t *camera) {
  gp_fault f = gp_fault::none;
  KORAM_TRACK_FS_GROUND_RESULT r;
  if (size != GP_RESULT_SIZE) {
    f = gp_fault::size;
  } else {
    std::memcpy(&r, rec, sizeof r);
    if (r.marker_lo != GP_MARKER_LO || r.marker_hi != GP_MARKER_HI ||
        std::memcmp(r.tag, GP_TAG, sizeof GP_TAG) != 0 || r.version != GP_VERSION)
      f = gp_fault::tag;
    else if (r.camera != GP_CAMERA_PINHOLE && r.camera != GP_CAMERA_FISHEYE)
      f = gp_fault::camera;
    else if (!all_finite(r))
      f = gp_fault::not_finite;
    else if (r.camera == GP_CAMERA_PINHOLE && !(r.fx > 0 && r.fy > 0))
      f = gp_fault::focal;
    if (camera != nullptr && f != gp_fault::tag) *camera = r.camera;
  }
  if (fault != nullptr) *fault = f;
  if (f != gp_fault::none) {
    *why = f == gp_fault::size  ? "the ground plane result size is error !\n"
           : f == gp_fault::tag ? "the ground plane result tag is error !\n"
                                : "the ground plane result param is error !\n";
    return false;
  }
  m->camera = r.camera;
  std::memcpy(m->h, r.h, sizeof m->h);
  std::memcpy(m->n, r.normal, sizeof m->n);
  std::memcpy(m->t, r.dome_to_master, sizeof m->t);
  m->fx = r.fx;
  m->fy = r.fy;
  m->u0 = r.u0;
  m->v0 = r.v0;
  return true;
}

void gp_write(void *rec, const gp_model &m, const gp_figures &f) {
  KORAM_TRACK_FS_GROUND_RESULT r;
  std::memset(&r, 0, sizeof r);
  r.marker_lo = GP_MARKER_LO;
  r.marker_hi = GP_MARKER_HI;
  std::memcpy(r.tag, GP_TAG, sizeof GP_TAG);
  r.version = GP_VERSION;
  r.camera = m.camera;
  r.pairs = f.pairs;
  r.flags = f.flags;
  r.rms_deg = f.rms_deg;
  r.max_deg = f.max_deg;
  std::memcpy(r.h, m.h, sizeof r.h);
  std::memcpy(r.normal, m.n, sizeof r.normal);
  std::memcpy(r.dome_to_master, m.t, sizeof r.dome_to_master);
  r.fx = m.fx;
  r.fy = m.fy;
  r.u0 = m.u0;
  r.v0 = m.v0;
  std::memcpy(rec, &r, sizeof r);
}

void gp_fisheye_ray(const gp_lens &lens, double x, double y, double r[3]) {
  const double dx = x - lens.cx, dy = y - lens.cy;
  const double dist = std::sqrt(dx * dx + dy * dy);
  // Beyond the lens circle every pixel sees the rim's tilt, as in the
  // colocated model; without a circle every pixel but the centre does.
  double t = lens.cr > 0 ? dist / lens.cr : (dist > 0 ? 1.0 : 0.0);
  if (t > 1) t = 1;
  const double tilt = (lens.f1 * t * t + lens.f2 * t + lens.f3) / 100;
  double sa, ca, st, ct;
  pm::sincos(pm::atan2(dx, dy), &sa, &ca);
  pm::sincos(tilt * RAD_PER_TENTH, &st, &ct);
  r[0] = ct * sa;
  r[1] = ct * ca;
  r[2] = st;
}

void gp_ray(const gp_model &m, const gp_lens &lens, double x, double y, double r[3]) {
  if (m.camera == GP_CAMERA_FISHEYE) {
    gp_fisheye_ray(lens, x, y, r);
    return;
  }
  r[0] = (x - m.u0) / m.fx;
  r[1] = (y - m.v0) / m.fy;
  r[2] = 1;
}

void gp_ground_dir(const gp_model &m, const gp_lens &lens, double x, double y, double d[3]) {
  double r[3];
  gp_ray(m, lens, x, y, r);
  mul33(m.h, r, d);
  const double nr = dot3(m.n, r);
  // h r = R r - (n . r) t: beyond the horizon, R r alone (at the horizon
  // both are R r, so the direction does not jump).
  if (nr < 0)
    for (int k = 0; k < 3; ++k) d[k] -= nr * m.t[k];
}

void gp_vertical(const gp_model &m, const gp_lens &lens, double v[3]) {
  double down[3];
  down_in_master(m, down);
  if (m.camera != GP_CAMERA_FISHEYE) {
    v[0] = m.fx * down[0] + m.u0 * down[2];
    v[1] = m.fy * down[1] + m.v0 * down[2];
    v[2] = down[2];
    return;
  }
  // The nadir's pixel through the lens polynomial read backwards; without
  // one, the picture's vertical runs along the nadir's azimuth everywhere.
  double sa, ca;
  pm::sincos(pm::atan2(down[0], down[1]), &sa, &ca);
  double zz = down[2];
  if (zz > 1) zz = 1;
  if (zz < -1) zz = -1;
  double t;
  if (lens.cr > 0 && lens_radius(lens, pm::asin(zz) * TENTHS_PER_RAD * 100, &t)) {
    v[0] = lens.cx + t * lens.cr * sa;
    v[1] = lens.cy + t * lens.cr * ca;
    v[2] = 1;
  } else {
    v[0] = sa;
    v[1] = ca;
    v[2] = 0;
  }
}

namespace {

// Distance from the centre to the rectangle's side along the unit u.
double to_side(double hw, double hh, double ux, double uy) {
  const double ax = std::fabs(ux), ay = std::fabs(uy);
  double k = -1;
  if (ax > 0) k = hw / ax;
  if (ay > 0 && (k < 0 || hh / ay < k)) k = hh / ay;
  return k < 0 ? 0 : k;
}

// An ordinary lens sees the object from the side: its feet X on the ground,
// its head straight above them (the dome's vertical) where the head's unit
// ray rh passes nearest; the centre half way up.
void centre_from_side(const gp_model &m, const double rh[3], double C[3]) {
  double g[3];
  down_in_master(m, g);
  for (double &c : g) c = -c;
  const double gr = dot3(g, rh);
  const double det = 1 - gr * gr;
  double s = det < PARALLEL_SIN2 ? 0 : (gr * dot3(rh, C) - dot3(g, C)) / det;
  if (s < 0) s = 0;
  for (int j = 0; j < 3; ++j) C[j] += s / 2 * g[j];
}

// A fisheye sees it from above: along the vertical the rectangle reaches
// from the nearest point on the ground (X) to the farthest at the top
// (on the unit ray rh), so it holds the object's width at both ends. The
// centre is the midpoint of the two, seen along the rectangle's centre's
// unit ray rc: C = mu rc with X + lam rh = 2 mu rc as nearly as the rays
// allow (least squares in lam and mu).
void centre_from_above(const double rh[3], const double rc[3], double C[3]) {
  const double k = dot3(rh, rc), det = 1 - k * k;
  if (det < PARALLEL_SIN2) return;  // straight below: no height shows
  const double hx = dot3(rh, C), cx = dot3(rc, C);
  const double lam = (k * cx - hx) / det;
  const double mu = (cx + k * lam) / 2;
  for (int j = 0; j < 3; ++j) C[j] = mu * rc[j];
}

}  // namespace

void gp_object_dir(const gp_model &m, const gp_lens &lens, const double vertical[3], double x,
                   double y, double hw, double hh, double d[3]) {
  if (!(hw > 0) && !(hh > 0)) {
    gp_ground_dir(m, lens, x, y, d);
    return;
  }
  double ux = vertical[0] - vertical[2] * x, uy = vertical[1] - vertical[2] * y;
  const double ul = std::sqrt(ux * ux + uy * uy);
  if (ul > 0) {
    ux /= ul;
    uy /= ul;
  } else {
    ux = 0;
    uy = 1;
  }
  const double k = to_side(hw > 0 ? hw : 0, hh > 0 ? hh : 0, ux, uy);
  double rb[3], rh[3];
  gp_ray(m, lens, x + k * ux, y + k * uy, rb);
  gp_ray(m, lens, x - k * ux, y - k * uy, rh);
  const double nb = dot3(m.n, rb);
  if (!(nb > 0)) {  // feet above the horizon: far away, along the centre's ray
    gp_ground_dir(m, lens, x, y, d);
    return;
  }
  unit3(rh);
  double C[3] = {rb[0] / nb, rb[1] / nb, rb[2] / nb};
  if (m.camera == GP_CAMERA_FISHEYE) {
    double rc[3];
    gp_ray(m, lens, x, y, rc);
    unit3(rc);
    centre_from_above(rh, rc, C);
  } else {
    centre_from_side(m, rh, C);
  }
  // R (C - tau) = h C + t (1 - n . C), tau the dome seen from the master.
  mul33(m.h, C, d);
  const double off = 1 - dot3(m.n, C);
  for (int j = 0; j < 3; ++j) d[j] += off * m.t[j];
}

void gp_angles_d(const double d[3], double *pan, double *tilt) {
  double p = pm::atan2(d[1], d[0]) * TENTHS_PER_RAD;
  if (p < 0) p += FULL_TURN;
  if (p >= FULL_TURN) p -= FULL_TURN;
  *pan = p;
  *tilt = pm::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1])) * TENTHS_PER_RAD;
}

void gp_angles(const double d[3], int32_t *pan, int32_t *tilt) {
  double p, t;
  gp_angles_d(d, &p, &t);
  int32_t pi = to_i32(std::floor(p + 0.5));
  if (pi >= FULL_TURN) pi -= FULL_TURN;
  *pan = pi;
  *tilt = to_i32(std::floor(t + 0.5));
}

void gp_dome_frame(int32_t pan, int32_t tilt, double d[3], double e_pan[3], double e_tilt[3]) {
  // The pinhole convention's pan: minus the dome's own.
  double sp, cp, st, ct;
  pm::sincos(-double(pan) * RAD_PER_TENTH, &sp, &cp);
  pm::sincos(double(tilt) * RAD_PER_TENTH, &st, &ct);
  d[0] = ct * cp;
  d[1] = ct * sp;
  d[2] = st;
  e_pan[0] = -sp;
  e_pan[1] = cp;
  e_pan[2] = 0;
  e_tilt[0] = -st * cp;
  e_tilt[1] = -st * sp;
  e_tilt[2] = ct;
}

}  // namespace zelt
