// The ground-plane fit. Conventions: see ground_fit.h and ground_plane.h.
//
// Each pair i gives its master ray r (unit), its dome direction d and the
// unit vectors e_pan, e_tilt along growing pan and tilt at d. For a matrix h
// the pair's angular errors are the tangents (e_pan . h r) / (d . h r) and
// (e_tilt . h r) / (d . h r); their numerators are the two linear equations
// of the direct fit. The ordinary lens works with nominal rays ((x - CW/2)
// / s, (y - CH/2) / s, 1), s half the calibration picture's larger side,
// until the focal length is known. All memory comes from buf: the pairs'
// frames, then one square matrix of up to 9 with its decomposition.
#include "geometry/ground_fit.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "SVD/svd.h"
#include "geometry/vec3.h"
#include "support/angles.h"
#include "support/common.h"
#include "support/pmath.h"

namespace zelt {

namespace {

constexpr int32_t H_SIZE = 9;
constexpr int32_t FREE = 8;  // entries of h that the refinement moves
// The direct fit starts within about 1e-3 of the result and each step
// gains about three digits: two steps end within the rounding of the angles
// the result is used for (a change of 1e-7 in h turns a direction by about
// 1e-7 radians).
constexpr int32_t GN_ITERATIONS = 4;
constexpr double GN_STEP_DONE = 1e-7;  // largest step below which it stops
// The direct fit's second smallest over largest eigenvalue of its normal
// equations (the square of the singular values' ratio) below which the
// pairs do not pin h down: three of four on one line, all on one line
// (1e-8 and below with whole pixels and tenths), while four corners of a
// square metre of ground 8 m away give 4e-4 and pairs spread over the
// ground 3e-3 or more.
constexpr double DLT_MIN_RATIO = 1e-5;
// Smallest over largest singular value of h below which it is singular.
constexpr double SINGULAR_RATIO = 1e-3;
// Spread of h's singular values (largest minus smallest, the middle one
// being 1) below which the dome is too near the master camera to show the
// plane; roughly twice the distance between the cameras over the master
// camera's distance to the plane.
constexpr double PLANE_MIN_SPREAD = 1e-2;
// Field of view of an ordinary lens (degrees, horizontal): the range the
// focal length is looked for in, and the one assumed when the pairs do not
// show it.
constexpr double FOV_MIN_DEG = 8, FOV_MAX_DEG = 160, FOV_ASSUMED_DEG = 60;
constexpr int32_t FOV_STEPS = 64, FOV_REFINE = 48;
constexpr double FOV_FLAT = 1e-9;
constexpr double DEG_PER_RAD = HALF_TURN_DEG / PI_D;

struct pair_frame {
  double r[3], d[3], ep[3], et[3];
};

// A square matrix of up to H_SIZE and its decomposition.
struct kernel_block {
  double *a, *u, *v, *w, *scratch, *pinv;
};

struct layout {
  pair_frame *pairs;
  kernel_block k;
  unsigned char *solver_buf;  // the workspace of the refinement's solves
  svd_work *solver;           // created by the fit
};

constexpr size_t SOLVER_BYTES = size_t(FREE) * FREE * SVD_BYTES_PER_ELEMENT;

constexpr size_t SQ = sizeof(double) * H_SIZE * H_SIZE;

layout lay_out_gp(Carver &c, int32_t n) {
  layout l{};
  l.pairs = c.take<pair_frame>(sizeof(pair_frame) * size_t(n));
  l.k.a = c.take<double>(SQ);
  l.k.u = c.take<double>(SQ);
  l.k.v = c.take<double>(SQ);
  l.k.w = c.take<double>(sizeof(double) * H_SIZE);
  l.k.scratch = c.take<double>(sizeof(double) * (4 * H_SIZE + 2 * H_SIZE * H_SIZE));
  l.k.pinv = c.take<double>(SQ);
  l.solver_buf = c.take(SOLVER_BYTES);
  return l;
}

// The decomposition of the dim x dim matrix in k.a.
void decompose(const kernel_block &k, int32_t dim) {
  mat_hdr a{k.a, dim, dim}, w{k.w, dim, 1}, u{k.u, dim, dim}, v{k.v, dim, dim};
  svd_decomp(&a, &w, &u, &v, k.scratch);
}

double nominal_scale(const gp_fit_input &in) {
  return (in.CW > in.CH ? in.CW : in.CH) / 2.0;
}

// The pairs' frames; false when a ray is not finite.
bool prepare(const gp_fit_input &in, const layout &l) {
  const double s = nominal_scale(in);
  for (int32_t i = 0; i < in.n; ++i) {
    pair_frame &p = l.pairs[i];
    const pt32 q = in.pos[i];
    if (in.camera == GP_CAMERA_FISHEYE) {
      gp_fisheye_ray(in.lens, q.x, q.y, p.r);
    } else {
      p.r[0] = (q.x - in.CW / 2.0) / s;
      p.r[1] = (q.y - in.CH / 2.0) / s;
      p.r[2] = 1;
    }
    unit3(p.r);
    if (!std::isfinite(p.r[0]) || !std::isfinite(p.r[1]) || !std::isfinite(p.r[2])) return false;
    gp_dome_frame(in.agl[i].x, in.agl[i].y, p.d, p.ep, p.et);
  }
  return true;
}

int32_t distinct_pixels(const pt32 *pos, int32_t n) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    bool seen = false;
    for (int32_t j = 0; j < i && !seen; ++j) seen = pos[j].x == pos[i].x && pos[j].y == pos[i].y;
    if (!seen) ++count;
  }
  return count;
}

// Sums of Kronecker products W (x) R of symmetric 3x3 matrices, the form of
// the fits' normal equations: the equation of a pair row w (x) r (w a
// weight vector over the rows of h, r the ray) gives (w w^T) (x) (r r^T).
// Only the 6 x 6 distinct products of the two matrices' distinct entries
// are summed; expand() lays out the 9 x 9 matrix over h's entries.
struct kron_sum {
  double t[6][6] = {};
  static constexpr int32_t PAIR[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
  static void sym(const double a[3], const double b[3], double s6[6], double k) {
    s6[0] += k * a[0] * b[0];
    s6[1] += k * a[0] * b[1];
    s6[2] += k * a[0] * b[2];
    s6[3] += k * a[1] * b[1];
    s6[4] += k * a[1] * b[2];
    s6[5] += k * a[2] * b[2];
  }
  void add(const double w6[6], const double r6[6]) {
    for (int32_t p = 0; p < 6; ++p)
      for (int32_t q = 0; q < 6; ++q) t[p][q] += w6[p] * r6[q];
  }
  // Entry (3a + b, 3c + d) is W[a][c] R[b][d].
  void expand(double m[H_SIZE * H_SIZE]) const {
    for (int32_t i = 0; i < H_SIZE; ++i)
      for (int32_t j = 0; j < H_SIZE; ++j)
        m[i * H_SIZE + j] = t[PAIR[i / 3][j / 3]][PAIR[i % 3][j % 3]];
  }
};

// The direct fit: h is the null vector of the pairs' equations, signed so
// that the pairs lie in front of the dome. False when the pairs do not pin
// it down. A pair's two equations have the weights e_pan and e_tilt, whose
// outer products sum to I - d d^T (the three are orthonormal).
bool direct_fit(const layout &l, int32_t n, double h[H_SIZE]) {
  kron_sum sum;
  for (int32_t i = 0; i < n; ++i) {
    const pair_frame &p = l.pairs[i];
    double w6[6] = {1, 0, 0, 1, 0, 1}, r6[6] = {};
    kron_sum::sym(p.d, p.d, w6, -1);
    kron_sum::sym(p.r, p.r, r6, 1);
    sum.add(w6, r6);
  }
  sum.expand(l.k.a);
  decompose(l.k, H_SIZE);
  if (!(l.k.w[H_SIZE - 2] > DLT_MIN_RATIO * l.k.w[0])) return false;
  std::memcpy(h, l.k.v + (H_SIZE - 1) * H_SIZE, SQ / H_SIZE);
  double front = 0;
  for (int32_t i = 0; i < n; ++i) {
    double q[3];
    mul33(h, l.pairs[i].r, q);
    front += dot3(l.pairs[i].d, q);
  }
  if (front < 0)
    for (int32_t j = 0; j < H_SIZE; ++j) h[j] = -h[j];
  return true;
}

// Adds one pair's two angular errors to the normal equations over all of
// h's entries (sum, and g = J^T rho); false when the pair lies behind the
// dome. d rho / d h[3 a + b] = (e - rho d)[a] / c * r[b].
bool add_pair(const pair_frame &p, const double h[H_SIZE], kron_sum *sum, double g[H_SIZE]) {
  double q[3];
  mul33(h, p.r, q);
  const double c = dot3(p.d, q);
  if (!(c > 0)) return false;
  double w6[6] = {}, r6[6] = {}, gw[3] = {};
  for (const double *e : {p.ep, p.et}) {
    const double rho = dot3(e, q) / c;
    const double w[3] = {(e[0] - rho * p.d[0]) / c, (e[1] - rho * p.d[1]) / c,
                         (e[2] - rho * p.d[2]) / c};
    kron_sum::sym(w, w, w6, 1);
    for (int32_t a = 0; a < 3; ++a) gw[a] += rho * w[a];
  }
  kron_sum::sym(p.r, p.r, r6, 1);
  sum->add(w6, r6);
  for (int32_t a = 0; a < 3; ++a)
    for (int32_t b = 0; b < 3; ++b) g[3 * a + b] += gw[a] * p.r[b];
  return true;
}

// One Gauss-Newton step on the free entries (every entry but `fixed`); the
// largest change in *step. False (h unchanged) when a pair lies behind the
// dome.
bool gn_step(const layout &l, int32_t n, double h[H_SIZE], int32_t fixed, double *step) {
  kron_sum sum;
  double g[H_SIZE] = {};
  for (int32_t i = 0; i < n; ++i)
    if (!add_pair(l.pairs[i], h, &sum, g)) return false;
  double full[H_SIZE * H_SIZE];
  sum.expand(full);
  auto at = [fixed](int32_t f) { return f < fixed ? f : f + 1; };
  for (int32_t r = 0; r < FREE; ++r)
    for (int32_t c = 0; c < FREE; ++c) l.k.a[r * FREE + c] = full[at(r) * H_SIZE + at(c)];
  mat_hdr nm{l.k.a, FREE, FREE}, pm{l.k.pinv, FREE, FREE};
  svd_pinv_qr(l.solver, &nm, &pm);
  *step = 0;
  for (int32_t f = 0; f < FREE; ++f) {
    double delta = 0;
    for (int32_t s = 0; s < FREE; ++s) delta -= l.k.pinv[f * FREE + s] * g[at(s)];
    h[at(f)] += delta;
    if (std::fabs(delta) > *step) *step = std::fabs(delta);
  }
  return true;
}

// Refines h with its largest entry held at +-1.
void refine(const layout &l, int32_t n, double h[H_SIZE]) {
  int32_t fixed = 0;
  for (int32_t j = 1; j < H_SIZE; ++j)
    if (std::fabs(h[j]) > std::fabs(h[fixed])) fixed = j;
  const double scale = std::fabs(h[fixed]);
  for (int32_t j = 0; j < H_SIZE; ++j) h[j] /= scale;
  for (int32_t it = 0; it < GN_ITERATIONS; ++it) {
    double step = 0;
    if (!gn_step(l, n, h, fixed, &step) || step < GN_STEP_DONE) break;
  }
}

// The pairs' pointing errors: the angle between each dome direction and
// h r, degrees.
void pointing_errors(const layout &l, int32_t n, const double h[H_SIZE], gp_figures *f) {
  double sum = 0, worst = 0;
  for (int32_t i = 0; i < n; ++i) {
    const pair_frame &p = l.pairs[i];
    double q[3];
    mul33(h, p.r, q);
    const double a = dot3(p.ep, q), b = dot3(p.et, q);
    const double angle = pm::atan2(std::sqrt(a * a + b * b), dot3(p.d, q)) * DEG_PER_RAD;
    sum += angle * angle;
    if (angle > worst) {
      worst = angle;
      f->worst_pair = i;
    }
  }
  f->rms_deg = std::sqrt(sum / n);
  f->max_deg = worst;
}

}  // namespace

// ------------------------------------------------------------ focal length

namespace {

// How far the matrix that an ordinary lens of nominal focal scales kx, ky
// gives is from turning the level plane (the one whose horizon the dome
// sees at tilt 0) rigidly: 0 for a rigid turn, up to 1. See focal_length.
double rigidity_error(const double h[H_SIZE], double kx, double ky) {
  double p[3] = {kx * h[6], ky * h[7], h[8]};
  unit3(p);
  double e[3] = {0, 0, 0};
  e[std::fabs(p[0]) < std::fabs(p[1]) ? (std::fabs(p[0]) < std::fabs(p[2]) ? 0 : 2)
                                      : (std::fabs(p[1]) < std::fabs(p[2]) ? 1 : 2)] = 1;
  double b1[3] = {p[1] * e[2] - p[2] * e[1], p[2] * e[0] - p[0] * e[2], p[0] * e[1] - p[1] * e[0]};
  unit3(b1);
  const double b2[3] = {p[1] * b1[2] - p[2] * b1[1], p[2] * b1[0] - p[0] * b1[2],
                        p[0] * b1[1] - p[1] * b1[0]};
  double c1[3], c2[3];
  const double s1[3] = {kx * b1[0], ky * b1[1], b1[2]}, s2[3] = {kx * b2[0], ky * b2[1], b2[2]};
  mul33(h, s1, c1);
  mul33(h, s2, c2);
  const double g11 = dot3(c1, c1), g22 = dot3(c2, c2), g12 = dot3(c1, c2);
  const double spread = std::sqrt((g11 - g22) * (g11 - g22) + 4 * g12 * g12);
  return g11 + g22 > 0 ? spread / (g11 + g22) : 1;
}

struct focal_search {
  const double *h;
  double half_width;  // half the master picture's width, pixels
  double kx_per_f, ky_per_f;
  double error(double fov_deg) const {
    const double f = half_width / pm::tan(fov_deg / 2 / DEG_PER_RAD);
    return rigidity_error(h, f * kx_per_f, f * ky_per_f);
  }
};

// The horizontal field of view that makes h a rigid turn of the plane seen
// level (degrees). Under a level dome h maps that plane's directions onto
// the dome's by a rotation only with the right focal length: the search
// runs a grid over the range, then a golden-section refinement. False when
// the pairs do not show it (no interior minimum, or no change).
bool field_of_view(const focal_search &fs, double *fov) {
  double lo = 1e300, hi = 0;
  int32_t at = 0;
  for (int32_t k = 0; k < FOV_STEPS; ++k) {
    const double e = fs.error(FOV_MIN_DEG + (FOV_MAX_DEG - FOV_MIN_DEG) * k / (FOV_STEPS - 1));
    if (e < lo) {
      lo = e;
      at = k;
    }
    if (e > hi) hi = e;
  }
  if (at == 0 || at == FOV_STEPS - 1 || !(hi - lo > FOV_FLAT)) return false;
  const double grid = (FOV_MAX_DEG - FOV_MIN_DEG) / (FOV_STEPS - 1);
  double a = FOV_MIN_DEG + grid * (at - 1), b = FOV_MIN_DEG + grid * (at + 1);
  const double ratio = 0.6180339887498949;
  double x1 = b - ratio * (b - a), x2 = a + ratio * (b - a);
  double e1 = fs.error(x1), e2 = fs.error(x2);
  for (int32_t it = 0; it < FOV_REFINE; ++it) {
    if (e1 < e2) {
      b = x2, x2 = x1, e2 = e1;
      x1 = b - ratio * (b - a), e1 = fs.error(x1);
    } else {
      a = x1, x1 = x2, e1 = e2;
      x2 = a + ratio * (b - a), e2 = fs.error(x2);
    }
  }
  *fov = (a + b) / 2;
  return true;
}

// The ordinary lens's focal lengths in calibration-picture pixels; h is
// turned from nominal into these rays.
void focal_length(const gp_fit_input &in, double h[H_SIZE], gp_model *m, gp_figures *f) {
  const double s = nominal_scale(in);
  const double sx = double(in.CW) / in.mimg_width, sy = double(in.CH) / in.mimg_height;
  const focal_search fs{h, in.mimg_width / 2.0, sx / s, sy / s};
  double fov = FOV_ASSUMED_DEG;
  if (!field_of_view(fs, &fov)) f->flags |= GP_FLAG_FOCAL_ASSUMED;
  const double focal = fs.half_width / pm::tan(fov / 2 / DEG_PER_RAD);
  m->fx = focal * sx;
  m->fy = focal * sy;
  m->u0 = in.CW / 2.0;
  m->v0 = in.CH / 2.0;
  for (int32_t r = 0; r < 3; ++r) {
    h[r * 3 + 0] *= m->fx / s;
    h[r * 3 + 1] *= m->fy / s;
  }
}

}  // namespace

// ------------------------------------------------------------ the plane

namespace {

// One split h = R + t n^T.
struct split {
  double n[3], t[3];
  double level;  // (R n)_z: 1 when the plane lies level under the dome
};

// The two splits of h (middle singular value 1, positive determinant) from
// its decomposition h = U diag(a, 1, c) V^T with U, V rotations; false when
// a - c is too small for them to mean anything.
bool splits_of(const kernel_block &k, split out[2]) {
  const double a = k.w[0], c = k.w[2];
  if (!(a - c >= PLANE_MIN_SPREAD)) return false;
  const double *ut = k.u, *vt = k.v;  // rows: the singular vectors
  double x1s = (a * a - 1) / (a * a - c * c), x3s = (1 - c * c) / (a * a - c * c);
  if (x1s < 0) x1s = 0;
  if (x3s < 0) x3s = 0;
  for (int32_t s = 0; s < 2; ++s) {
    const double x1 = (s == 0 ? 1 : -1) * std::sqrt(x1s), x3 = std::sqrt(x3s);
    const double cs = a * x3 * x3 + c * x1 * x1, sn = x1 * x3 * (a - c);
    // R' turns (x, z) by the angle (cs, sn) about y; t' = diag(a, 1, c) n' - R' n'.
    const double rn[3] = {cs * x1 - sn * x3, 0, sn * x1 + cs * x3};
    const double tp[3] = {a * x1 - rn[0], 0, c * x3 - rn[2]};
    split &o = out[s];
    for (int32_t j = 0; j < 3; ++j) {
      o.n[j] = vt[0 * 3 + j] * x1 + vt[2 * 3 + j] * x3;
      o.t[j] = ut[0 * 3 + j] * tp[0] + ut[2 * 3 + j] * tp[2];
    }
    o.level = ut[0 * 3 + 2] * rn[0] + ut[2 * 3 + 2] * rn[2];
  }
  return true;
}

double det33(const double m[9]) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// h scaled to its middle singular value 1, decomposed (a mirror, a negative
// determinant, turned proper first: a dome whose pan runs the other way, or
// a mirrored picture). False when h is singular.
bool normalise(const kernel_block &k, double h[H_SIZE], bool *mirror) {
  *mirror = det33(h) < 0;
  std::memcpy(k.a, h, SQ / H_SIZE);
  if (*mirror)
    for (int32_t j = 3; j < 6; ++j) k.a[j] = -k.a[j];
  decompose(k, 3);
  const double mid = k.w[1];
  if (!(k.w[2] > SINGULAR_RATIO * k.w[0]) || !(mid > 0)) return false;
  for (int32_t j = 0; j < H_SIZE; ++j) h[j] /= mid;
  for (int32_t j = 0; j < 3; ++j) k.w[j] /= mid;
  // Proper rotations: det U det V = sign det h = +1, so both or neither flip.
  if (det33(k.u) < 0)
    for (int32_t j = 0; j < H_SIZE; ++j) k.u[j] = -k.u[j], k.v[j] = -k.v[j];
  return true;
}

// Whether every pair's ray meets the plane in front of the master camera,
// after turning n (and t) toward the pairs.
bool in_front(const layout &l, int32_t n, const double ray_scale[3], split *s) {
  double sum = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < 3; ++j) sum += s->n[j] * ray_scale[j] * l.pairs[i].r[j];
  if (sum < 0)
    for (int32_t j = 0; j < 3; ++j) s->n[j] = -s->n[j], s->t[j] = -s->t[j], s->level = -s->level;
  for (int32_t i = 0; i < n; ++i) {
    double nr = 0;
    for (int32_t j = 0; j < 3; ++j) nr += s->n[j] * ray_scale[j] * l.pairs[i].r[j];
    if (!(nr > 0)) return false;
  }
  return true;
}

// The plane and the master camera's place from h (normalised); the plane
// in front of the master camera that lies most level under the dome, or,
// with the dome too near to show it, the level plane. False when no plane
// lies in front.
bool find_plane(const layout &l, int32_t n, const double ray_scale[3], bool mirror, gp_model *m,
                gp_figures *f) {
  split s[2];
  if (!splits_of(l.k, s)) {
    const double down[3] = {0, 0, 1};
    double p[3];
    mul33t(m->h, down, p);
    unit3(p);
    std::memcpy(m->n, p, sizeof p);
    std::memset(m->t, 0, sizeof m->t);
    f->flags |= GP_FLAG_LEVEL;
    return true;
  }
  const split *best = nullptr;
  for (split &c : s)
    if (in_front(l, n, ray_scale, &c) && (best == nullptr || c.level > best->level)) best = &c;
  if (best == nullptr) return false;
  std::memcpy(m->n, best->n, sizeof m->n);
  std::memcpy(m->t, best->t, sizeof m->t);
  if (mirror) m->t[1] = -m->t[1];
  return true;
}

}  // namespace

int64_t gp_fit_buf_size(int32_t n) {
  if (n < 0 || n > MAX_CALI_POINTS) return -1;
  Carver c = Carver::measure();
  lay_out_gp(c, n);
  return static_cast<int64_t>(c.bound());
}

namespace {

// No plane, for this cause.
int32_t no_plane(gp_figures *f, int32_t cause) {
  f->cause = cause;
  return GP_FIT_PLANE;
}

// The fit's steps on its carved memory.
int32_t fit_steps(const gp_fit_input &in, const layout &l, gp_model *m, gp_figures *f) {
  double h[H_SIZE];
  if (!prepare(in, l)) return no_plane(f, GP_CAUSE_NO_RAY);
  if (!direct_fit(l, in.n, h)) return no_plane(f, GP_CAUSE_LINE);
  refine(l, in.n, h);
  pointing_errors(l, in.n, h, f);
  if (!(f->rms_deg <= GP_MAX_RMS_DEG && f->max_deg <= GP_MAX_PAIR_DEG)) return GP_FIT_RESIDUAL;

  double ray_scale[3] = {1, 1, 1};
  if (m->camera == GP_CAMERA_PINHOLE) {
    focal_length(in, h, m, f);
    const double s = nominal_scale(in);
    ray_scale[0] = s / m->fx;
    ray_scale[1] = s / m->fy;
  }
  bool mirror = false;
  if (!normalise(l.k, h, &mirror)) return no_plane(f, GP_CAUSE_SINGULAR);
  std::memcpy(m->h, h, sizeof m->h);
  if (!find_plane(l, in.n, ray_scale, mirror, m, f)) return no_plane(f, GP_CAUSE_NOT_IN_FRONT);
  for (double v : m->h)
    if (!std::isfinite(v)) return no_plane(f, GP_CAUSE_NOT_FINITE);
  return 1;
}

}  // namespace

int32_t gp_fit(const gp_fit_input &in, void *buf, int32_t buf_size, gp_model *m, gp_figures *f) {
  if (in.pos == nullptr || in.agl == nullptr || buf == nullptr || m == nullptr || f == nullptr ||
      in.n < 0 || in.n > MAX_CALI_POINTS || buf_size < gp_fit_buf_size(in.n))
    return -1;
  if (in.camera != GP_CAMERA_FISHEYE &&
      (in.CW <= 0 || in.CH <= 0 || in.mimg_width <= 0 || in.mimg_height <= 0))
    return -1;
  *m = gp_model{};
  *f = gp_figures{in.n, 0, 0, 0, 0, GP_CAUSE_NONE};
  m->camera = in.camera == GP_CAMERA_FISHEYE ? GP_CAMERA_FISHEYE : GP_CAMERA_PINHOLE;
  if (in.n < GP_MIN_PAIRS) return no_plane(f, GP_CAUSE_FEW_PAIRS);
  if (distinct_pixels(in.pos, in.n) < GP_MIN_PAIRS) return no_plane(f, GP_CAUSE_FEW_POINTS);
  Carver c(buf);
  layout l = lay_out_gp(c, in.n);
  const svd_desc desc{FREE, FREE, l.solver_buf, static_cast<int32_t>(SOLVER_BYTES)};
  l.solver = svd_create(&desc);
  if (l.solver == nullptr) return -1;  // cannot happen with 1000 bytes per element
  const int32_t status = fit_steps(in, l, m, f);
  svd_release(l.solver);
  return status;
}

}  // namespace zelt
