// Gauss-Newton fit of the pinhole camera record.
//
// Model: the camera's optical axis points at dome pan a0, tilt b0; a dome
// direction (P, T) seen from the camera frame is
//   zc = sin b0 sin T + cos b0 cos T cos(P - a0)    (along the axis)
//   yc = cos b0 sin T - sin b0 cos T cos(P - a0)    (picture down)
//   xc = cos T sin(P - a0)                          (picture right)
// and projects to du = fx xc / zc, dv = fy yc / zc around (u0, v0). The fit
// works on the equations multiplied through by zc, so points near the
// camera's horizon plane never divide by zero. Angles are held in degrees
// and converted with PI_F; sin and cos of P - a0 come from the angle
// difference, so that each iteration evaluates the functions of a0 and b0
// once and those of the points' angles once per fit. The derivatives by a0
// and b0 are per radian while the updates are applied in degrees, which the
// clamped steps tolerate.
// Integer outputs are truncated toward zero (to_i32).
#include "geometry/cali_solve.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "SVD/svd.h"
#include "support/angles.h"
#include "support/common.h"
#include "support/pmath.h"
#include "support/trace.h"

namespace zelt {

namespace {

constexpr int32_t PARAMS = 6;
// Per-point arrays of the layout (two residuals and the twelve Jacobian
// entries of a point); the solver uses six of them.
constexpr int32_t POINT_ARRAYS = 14;

// The solver's blocks in buf, in carving order: the one description of its
// layout, which sizes it (icali_mp2_need, the refusal) and carves it.
struct SolveLayout {
  double *jac;  // 2n x 6
  double *inv;  // 6 x 2n
  unsigned char *svd_buf;
  int32_t svd_size;
  double *arr[POINT_ARRAYS];
};

SolveLayout lay_out_solver(Carver &c, int32_t n) {
  const size_t rows = 2 * static_cast<size_t>(n);
  SolveLayout l{};
  l.jac = c.take<double>(rows * PARAMS * sizeof(double));
  l.inv = c.take<double>(rows * PARAMS * sizeof(double));
  l.svd_size = static_cast<int32_t>(rows) * PARAMS * SVD_BYTES_PER_ELEMENT;
  l.svd_buf = c.take(static_cast<size_t>(l.svd_size));
  for (double *&a : l.arr) a = c.take<double>(MAX_CALI_POINTS * sizeof(double));
  return l;
}

bool n_ok(int32_t n) {
  return n >= 1 && n <= MAX_CALI_POINTS;
}

inline double clamp_step(double s) {
  if (s > CIO_STEP_LIMIT) s = CIO_STEP_LIMIT;
  if (s < -CIO_STEP_LIMIT) s = -CIO_STEP_LIMIT;
  return s;
}

}  // namespace

int32_t icali_mp2_need(int32_t n) {
  if (!n_ok(n)) return -1;
  Carver m = Carver::measure();
  lay_out_solver(m, n);
  return static_cast<int32_t>(m.bound());
}

namespace {

// The six parameters in the Jacobian's column order.
enum Param { FX, FY, A0, B0, U0, V0 };

// What the iterations share: the points, the trigonometry of their fixed
// angles (computed once per fit), the residuals of the last evaluation and
// the Jacobian.
struct Fit {
  const int32_t *x, *y;
  size_t n;
  const double *sin_p, *cos_p;  // pan of each point, radians
  const double *sin_t, *cos_t;  // tilt
  double *r1, *r2;              // residuals of the two equations
  double *jac;                  // 2n x 6, row-major
};

// Residuals and Jacobian at the parameters q. The camera-frame direction
// of a point needs sin and cos of P - a0; they come from the angle
// difference, with the two functions of a0 and of b0 evaluated once per
// iteration and those of each point's P and T once per fit.
void residuals_and_jacobian(const Fit &f, const double *q) {
  double sb, cb, sa, ca;
  pm::sincos(rad_f(q[B0]), &sb, &cb);
  pm::sincos(rad_f(q[A0]), &sa, &ca);
  const double fx = q[FX], fy = q[FY];
  for (size_t i = 0; i < f.n; ++i) {
    const double du = f.x[i] - q[U0];
    const double dv = f.y[i] - q[V0];
    const double st = f.sin_t[i];
    const double ct = f.cos_t[i];
    const double sp = f.sin_p[i] * ca - f.cos_p[i] * sa;
    const double cp = f.cos_p[i] * ca + f.sin_p[i] * sa;
    const double ctcp = ct * cp;
    const double ctsp = ct * sp;
    const double zc = sb * st + cb * ctcp;
    const double yc = cb * st - sb * ctcp;
    const double xc = ctsp;
    f.r1[i] = zc * du - fx * xc;
    f.r2[i] = zc * dv - fy * yc;
    // Columns: fx, fy, a0, b0, u0, v0.
    double *j0 = f.jac + 2 * i * PARAMS;
    double *j1 = j0 + PARAMS;
    const double cbctsp = cb * ctsp;
    j0[FX] = -xc;
    j0[FY] = 0.0;
    j0[A0] = du * cbctsp + fx * ctcp;
    j0[B0] = yc * du;
    j0[U0] = -zc;
    j0[V0] = 0.0;
    j1[FX] = 0.0;
    j1[FY] = -yc;
    j1[A0] = dv * cbctsp + fy * sb * ctsp;
    j1[B0] = yc * dv + zc * fy;
    j1[U0] = 0.0;
    j1[V0] = -zc;
  }
}

// One Gauss-Newton update from the pseudo-inverse b (6 x 2n) and the
// residuals: each step clamped, the focal lengths kept at the floor.
void gauss_newton_step(const Fit &f, const double *b, double *q) {
  const size_t rows = 2 * f.n;
  for (size_t k = 0; k < PARAMS; ++k) {
    const double *bk = b + k * rows;
    double s = 0.0;
    for (size_t i = 0; i < f.n; ++i) s += bk[2 * i] * f.r1[i] + bk[2 * i + 1] * f.r2[i];
    q[k] -= clamp_step(s);
    if ((k == FX || k == FY) && q[k] < CIO_F_FLOOR) q[k] = CIO_F_FLOOR;
  }
}

// Summed truncated residuals of the last evaluation, saturating (a wrapped
// total could pass the acceptance test); finite is cleared by any
// non-finite residual.
int32_t residual_sum(const Fit &f, bool *finite) {
  int64_t dif = 0;
  for (size_t i = 0; i < f.n; ++i) {
    *finite = *finite && std::isfinite(f.r1[i]) && std::isfinite(f.r2[i]);
    const int64_t t1 = to_i32(f.r1[i]);
    const int64_t t2 = to_i32(f.r2[i]);
    dif += (t1 < 0 ? -t1 : t1) + (t2 < 0 ? -t2 : t2);
  }
  return dif > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                   : static_cast<int32_t>(dif);
}

// Acceptance with its trace lines: 1, or -1 for a fit whose focal lengths
// are not numbers or truncate below 1, whose residuals are not all finite
// (a NaN residual truncates to 0 and would look like a perfect fit), or
// whose residual sum exceeds the limit.
int32_t accept_fit(const double *q, int32_t dif_sum, bool finite) {
  int32_t ret = 1;
  trace::out("fx is %f\n", q[FX]);
  trace::out("fy is %f\n", q[FY]);
  trace::out("ret is %d\n", ret);
  trace::out("dif_sum is %d\n", dif_sum);
  const int32_t fx_ = to_i32(q[FX]);
  const int32_t fy_ = to_i32(q[FY]);
  trace::out("fx_ is %d\n", fx_);
  trace::out("fy_ is %d\n", fy_);
  trace::out("dif_sum is %d\n", dif_sum);
  if (std::isnan(q[FX]) || std::isnan(q[FY]) || fx_ < 1 || fy_ < 1 || !finite ||
      dif_sum > CIO_DIF_LIMIT) {
    ret = -1;
    trace::out("ret is %d\n", ret);
    trace::out("dif_sum is %d\n", dif_sum);
  }
  return ret;
}

// Whether buf_size bytes from buf hold the solver's layout for n points
// (measured at buf's own alignment).
bool solver_fits(const void *buf, int32_t n, int32_t buf_size) {
  if (buf_size < 0) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(buf);
  Carver m = Carver::measure(at);
  lay_out_solver(m, n);
  return m.cursor() - at <= static_cast<uintptr_t>(buf_size);
}

// The fit's view of the carved blocks, with the trigonometry of the
// points' fixed angles filled in. Per-point arrays: the residuals, then the
// sines and cosines of pan and tilt (the Jacobian goes straight into its
// matrix).
Fit prepare_fit(const SolveLayout &l, const int32_t *x, const int32_t *y, const int32_t *ax,
                const int32_t *ay, int32_t n) {
  const size_t nn = static_cast<size_t>(n);
  const Fit f{x, y, nn, l.arr[2], l.arr[3], l.arr[4], l.arr[5], l.arr[0], l.arr[1], l.jac};
  for (size_t i = 0; i < nn; ++i) {
    const double p = rad_f(ax[i] / TENTHS);
    const double t = rad_f(ay[i] / TENTHS);
    pm::sincos(p, &l.arr[2][i], &l.arr[3][i]);
    pm::sincos(t, &l.arr[4][i], &l.arr[5][i]);
  }
  return f;
}

// Start values: the start focal length, the mean pan and tilt of the
// points in degrees, the picture's centre.
void start_values(const int32_t *ax, const int32_t *ay, int32_t n, int32_t CW, int32_t CH,
                  double *q) {
  double sum_ax = 0.0;
  double sum_ay = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    sum_ax += ax[i];
    sum_ay += ay[i];
  }
  q[FX] = CIO_F_START;
  q[FY] = CIO_F_START;
  q[A0] = sum_ax / (TENTHS * n);
  q[B0] = sum_ay / (TENTHS * n);
  q[U0] = div32(CW, 2);
  q[V0] = div32(CH, 2);
}

// The Gauss-Newton iterations (no early exit); the residuals of the last
// one stay in f.
void iterate(svd_work *work, const Fit &f, double *inv, double *q) {
  const auto rows = static_cast<int32_t>(2 * f.n);
  mat_hdr jm{f.jac, rows, PARAMS};
  mat_hdr bm{inv, PARAMS, rows};
  for (int32_t it = 0; it < CIO_ITERATIONS; ++it) {
    residuals_and_jacobian(f, q);
    svd_pinv_qr(work, &jm, &bm);
    gauss_newton_step(f, inv, q);
  }
}

}  // namespace

int32_t icali_mp2(const int32_t *x, const int32_t *y, const int32_t *ax, const int32_t *ay,
                  int32_t n, int32_t CW, int32_t CH, int32_t *a0_out, int32_t *b0_out,
                  int32_t *u0_out, int32_t *v0_out, int32_t *fx_out, int32_t *fy_out, void *buf,
                  int32_t buf_size, cio_fit_figures *fig) {
  const bool ptrs = x != nullptr && y != nullptr && ax != nullptr && ay != nullptr &&
                    a0_out != nullptr && b0_out != nullptr && u0_out != nullptr &&
                    v0_out != nullptr && fx_out != nullptr && fy_out != nullptr && buf != nullptr;
  if (!ptrs || !n_ok(n) || !solver_fits(buf, n, buf_size)) {
    trace::out("icali_mp2 param invalid, n is %d, buf_size is %d\n", n, buf_size);
    return -1;
  }

  Carver c(buf);
  const SolveLayout l = lay_out_solver(c, n);
  svd_desc desc{2 * n, PARAMS, l.svd_buf, l.svd_size};
  svd_work *work = svd_create(&desc);
  if (work == nullptr) {
    trace::out("icali_mp2 param invalid, n is %d, buf_size is %d\n", n, buf_size);
    return -1;
  }

  const Fit f = prepare_fit(l, x, y, ax, ay, n);
  double q[PARAMS];
  start_values(ax, ay, n, CW, CH, q);
  iterate(work, f, l.inv, q);
  svd_release(work);

  bool finite = true;
  for (double v : q) finite = finite && std::isfinite(v);
  const int32_t dif_sum = residual_sum(f, &finite);
  const int32_t ret = accept_fit(q, dif_sum, finite);
  if (fig != nullptr) *fig = cio_fit_figures{q[FX], q[FY], dif_sum, finite};

  *a0_out = to_i32(q[A0] * TENTHS);
  *b0_out = to_i32(q[B0] * TENTHS);
  *u0_out = to_i32(q[U0]);
  *v0_out = to_i32(q[V0]);
  *fx_out = to_i32(q[FX] * TENTHS);
  *fy_out = to_i32(q[FY] * TENTHS);
  return ret;
}

namespace {

// ccal_cmat's blocks in buf: four copies of n int32, then the solver's
// sub-buffer. The one description of that layout (the refusal measures it,
// the call carves it).
struct CmatLayout {
  int32_t *x, *y, *ax, *ay;
  void *sub;
};

CmatLayout lay_out_cmat(Carver &c, int32_t n, int32_t sub_size) {
  const size_t bytes = static_cast<size_t>(n) * sizeof(int32_t);
  CmatLayout l{};
  l.x = c.take<int32_t>(bytes);
  l.y = c.take<int32_t>(bytes);
  l.ax = c.take<int32_t>(bytes);
  l.ay = c.take<int32_t>(bytes);
  l.sub = c.take(static_cast<size_t>(sub_size));
  return l;
}

// The copies of the points, with their trace lines and those that open
// the solve.
void copy_points(const CmatLayout &l, const pt32 *pos, const pt32 *agl, int32_t n, int32_t CW,
                 int32_t CH, int32_t sub_size) {
  for (int32_t i = 0; i < n; ++i) {
    l.x[i] = pos[i].x;
    l.y[i] = pos[i].y;
    l.ax[i] = agl[i].x;
    l.ay[i] = agl[i].y;
  }
  for (int32_t i = 0; i < n; ++i) {
    trace::out("x[%d] is %d \n", i, l.x[i]);
    trace::out("y[%d] is %d \n", i, l.y[i]);
    trace::out("ax[%d] is %d \n", i, l.ax[i]);
    trace::out("ay[%d] is %d \n", i, l.ay[i]);
  }
  trace::out("img_width is %d\n", CW);
  trace::out("img_height is %d\n", CH);
  trace::out("buf_sub is %p \n", l.sub);
  trace::out("buf_sub_size is %d\n", sub_size);
  trace::out("icali_mp2  function begin ---%d\n", n);
}

void trace_record(const cio_prm &prm) {
  trace::out("cio_prm->a0 is %d\n", prm.a0);
  trace::out("cio_prm->b0 is %d\n", prm.b0);
  trace::out("cio_prm->fx is %d\n", prm.fx);
  trace::out("cio_prm->fy is %d\n", prm.fy);
  trace::out("cio_prm->u0 is %d\n", prm.u0);
  trace::out("cio_prm->v0 is %d\n", prm.v0);
}

}  // namespace

int32_t ccal_cmat(const pt32 *pos, const pt32 *agl, int32_t n, int32_t CW, int32_t CH, cio_prm *prm,
                  int32_t /*cli_mode*/, void *buf, int32_t buf_size, cio_fit_figures *fig) {
  const int32_t sub_size = buf_size / 2;
  bool ok = pos != nullptr && agl != nullptr && prm != nullptr && buf != nullptr && n_ok(n) &&
            buf_size >= 0;
  if (ok) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(buf);
    Carver m = Carver::measure(base);
    lay_out_cmat(m, n, sub_size);
    ok = m.cursor() - base <= static_cast<uintptr_t>(buf_size);
  }
  if (!ok) {
    trace::out("ccal_cmat param invalid, n is %d, buf_size is %d\n", n, buf_size);
    return -1;
  }

  Carver c(buf);
  const CmatLayout l = lay_out_cmat(c, n, sub_size);
  copy_points(l, pos, agl, n, CW, CH, sub_size);

  // Start from the record as it is, so that a solver refusal leaves it so.
  int32_t a0 = prm->a0, b0 = prm->b0, u0 = prm->u0, v0 = prm->v0, fx = prm->fx, fy = prm->fy;
  const int32_t ret =
      icali_mp2(l.x, l.y, l.ax, l.ay, n, CW, CH, &a0, &b0, &u0, &v0, &fx, &fy, l.sub, sub_size, fig);
  trace::out("icali_mp2  function end ---%d\n", n);

  *prm = cio_prm{fx, fy, u0, v0, a0, b0};
  trace_record(*prm);
  return ret;
}

}  // namespace zelt
