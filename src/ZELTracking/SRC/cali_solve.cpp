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
// and converted with PI_F; the derivatives by a0 and b0 are per radian while
// the updates are applied in degrees, which the clamped steps tolerate.
// Integer outputs are truncated toward zero (to_i32).
#include "cali_solve.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "SVD/svd.h"
#include "common.h"
#include "pmath.h"
#include "trace.h"

namespace zelt {

namespace {

constexpr double TENTHS = 10.0;
constexpr double HALF_TURN_DEG = 180.0;
constexpr int32_t PARAMS = 6;
// Bytes of SVD workspace per element of the Jacobian.
constexpr int32_t SVD_BYTES_PER_ELEM = 1000;
// Per-point arrays: two residuals and the twelve Jacobian entries.
constexpr int32_t POINT_ARRAYS = 14;
constexpr int32_t LAYOUT_BLOCKS = 3 + POINT_ARRAYS;

inline double rad_f(double deg) {
  return PI_F * deg / HALF_TURN_DEG;
}

// The solver's blocks in buf.
struct SolveLayout {
  double *jac;  // 2n x 6
  double *inv;  // 6 x 2n
  unsigned char *svd_buf;
  int32_t svd_size;
  double *arr[POINT_ARRAYS];
  uintptr_t end;
};

SolveLayout lay_out_solver(Carver &c, int32_t n) {
  const size_t rows = 2 * static_cast<size_t>(n);
  SolveLayout l{};
  l.jac = c.take<double>(rows * PARAMS * sizeof(double));
  l.inv = c.take<double>(rows * PARAMS * sizeof(double));
  l.svd_size = static_cast<int32_t>(rows) * PARAMS * SVD_BYTES_PER_ELEM;
  l.svd_buf = c.take(static_cast<size_t>(l.svd_size));
  for (double *&a : l.arr) a = c.take<double>(CIO_MAX_POINTS * sizeof(double));
  l.end = c.cursor();
  return l;
}

// Bytes from `at` to the end of the solver's layout.
uintptr_t solver_extent(uintptr_t at, int32_t n) {
  Carver c(at);
  const size_t rows = 2 * static_cast<size_t>(n);
  c.skip(rows * PARAMS * sizeof(double));
  c.skip(rows * PARAMS * sizeof(double));
  c.skip(rows * PARAMS * SVD_BYTES_PER_ELEM);
  for (int32_t k = 0; k < POINT_ARRAYS; ++k) c.skip(CIO_MAX_POINTS * sizeof(double));
  return c.cursor() - at;
}

bool n_ok(int32_t n) {
  return n >= 1 && n <= CIO_MAX_POINTS;
}

inline double clamp_step(double s) {
  if (s > CIO_STEP_LIMIT) s = CIO_STEP_LIMIT;
  if (s < -CIO_STEP_LIMIT) s = -CIO_STEP_LIMIT;
  return s;
}

}  // namespace

int32_t icali_mp2_need(int32_t n) {
  if (!n_ok(n)) return -1;
  const int32_t rows = 2 * n;
  const int32_t bytes = 2 * rows * PARAMS * static_cast<int32_t>(sizeof(double)) +
                        rows * PARAMS * SVD_BYTES_PER_ELEM +
                        POINT_ARRAYS * CIO_MAX_POINTS * static_cast<int32_t>(sizeof(double));
  return bytes + LAYOUT_BLOCKS * 16;
}

int32_t icali_mp2(const int32_t *x, const int32_t *y, const int32_t *ax, const int32_t *ay,
                  int32_t n, int32_t CW, int32_t CH, int32_t *a0_out, int32_t *b0_out,
                  int32_t *u0_out, int32_t *v0_out, int32_t *fx_out, int32_t *fy_out, void *buf,
                  int32_t buf_size) {
  const bool ptrs = x != nullptr && y != nullptr && ax != nullptr && ay != nullptr &&
                    a0_out != nullptr && b0_out != nullptr && u0_out != nullptr &&
                    v0_out != nullptr && fx_out != nullptr && fy_out != nullptr && buf != nullptr;
  if (!ptrs || !n_ok(n) || buf_size < 0 ||
      solver_extent(reinterpret_cast<uintptr_t>(buf), n) > static_cast<uintptr_t>(buf_size)) {
    trace::out("icali_mp2 param invalid, n is %d, buf_size is %d\n", n, buf_size);
    return -1;
  }

  Carver c(buf);
  const SolveLayout l = lay_out_solver(c, n);
  const int32_t rows = 2 * n;
  svd_desc desc{rows, PARAMS, l.svd_buf, l.svd_size};
  svd_work *work = svd_create(&desc);
  if (work == nullptr) {
    trace::out("icali_mp2 param invalid, n is %d, buf_size is %d\n", n, buf_size);
    return -1;
  }
  double *r1 = l.arr[0];
  double *r2 = l.arr[1];
  double *const *jr = l.arr + 2;  // jr[k][i]: entry k of point i's two rows

  double fx = CIO_F_START;
  double fy = CIO_F_START;
  double u0 = div32(CW, 2);
  double v0 = div32(CH, 2);
  double sum_ax = 0.0;
  double sum_ay = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    sum_ax += ax[i];
    sum_ay += ay[i];
  }
  double a0 = sum_ax / (TENTHS * n);
  double b0 = sum_ay / (TENTHS * n);

  mat_hdr jm{l.jac, rows, PARAMS};
  mat_hdr bm{l.inv, PARAMS, rows};
  const size_t nn = static_cast<size_t>(n);
  for (int32_t it = 0; it < CIO_ITERATIONS; ++it) {
    double sb, cb;
    pm::sincos(rad_f(b0), &sb, &cb);
    for (size_t i = 0; i < nn; ++i) {
      const double du = x[i] - u0;
      const double dv = y[i] - v0;
      const double p = ax[i] / TENTHS;
      const double t = ay[i] / TENTHS;
      double st, ct, sp, cp;
      pm::sincos(rad_f(t), &st, &ct);
      pm::sincos(rad_f(p - a0), &sp, &cp);
      const double zc = sb * st + cb * ct * cp;
      const double yc = cb * st - sb * ct * cp;
      const double xc = ct * sp;
      r1[i] = zc * du - fx * xc;
      r2[i] = zc * dv - fy * yc;
      // Columns: fx, fy, a0, b0, u0, v0.
      jr[0][i] = -xc;
      jr[1][i] = 0.0;
      jr[2][i] = du * cb * ct * sp + fx * ct * cp;
      jr[3][i] = yc * du;
      jr[4][i] = -zc;
      jr[5][i] = 0.0;
      jr[6][i] = 0.0;
      jr[7][i] = -yc;
      jr[8][i] = dv * cb * ct * sp + fy * sb * ct * sp;
      jr[9][i] = yc * dv + zc * fy;
      jr[10][i] = 0.0;
      jr[11][i] = -zc;
    }
    for (size_t i = 0; i < nn; ++i)
      for (size_t k = 0; k < PARAMS; ++k) {
        l.jac[(2 * i) * PARAMS + k] = jr[k][i];
        l.jac[(2 * i + 1) * PARAMS + k] = jr[PARAMS + k][i];
      }

    svd_pinv(work, &jm, &bm);

    double step[PARAMS];
    for (size_t k = 0; k < PARAMS; ++k) {
      const double *bk = l.inv + k * static_cast<size_t>(rows);
      double s = 0.0;
      for (size_t i = 0; i < nn; ++i) s += bk[2 * i] * r1[i] + bk[2 * i + 1] * r2[i];
      step[k] = clamp_step(s);
    }
    fx -= step[0];
    if (fx < CIO_F_FLOOR) fx = CIO_F_FLOOR;
    fy -= step[1];
    if (fy < CIO_F_FLOOR) fy = CIO_F_FLOOR;
    a0 -= step[2];
    b0 -= step[3];
    u0 -= step[4];
    v0 -= step[5];
  }
  svd_release(work);

  // Residuals of the last iteration. The sum saturates: a wrapped total
  // could pass the acceptance test.
  int64_t dif = 0;
  bool finite = std::isfinite(fx) && std::isfinite(fy) && std::isfinite(a0) && std::isfinite(b0) &&
                std::isfinite(u0) && std::isfinite(v0);
  for (size_t i = 0; i < nn; ++i) {
    finite = finite && std::isfinite(r1[i]) && std::isfinite(r2[i]);
    const int64_t t1 = to_i32(r1[i]);
    const int64_t t2 = to_i32(r2[i]);
    dif += (t1 < 0 ? -t1 : t1) + (t2 < 0 ? -t2 : t2);
  }
  const int32_t dif_sum = dif > std::numeric_limits<int32_t>::max()
                              ? std::numeric_limits<int32_t>::max()
                              : static_cast<int32_t>(dif);

  int32_t ret = 1;
  trace::out("fx is %f\n", fx);
  trace::out("fy is %f\n", fy);
  trace::out("ret is %d\n", ret);
  trace::out("dif_sum is %d\n", dif_sum);
  const int32_t fx_ = to_i32(fx);
  const int32_t fy_ = to_i32(fy);
  trace::out("fx_ is %d\n", fx_);
  trace::out("fy_ is %d\n", fy_);
  trace::out("dif_sum is %d\n", dif_sum);

  // A NaN residual truncates to 0 and would look like a perfect fit, so
  // anything non-finite is a rejection as well.
  if (std::isnan(fx) || std::isnan(fy) || fx_ < 1 || fy_ < 1 || !finite ||
      dif_sum > CIO_DIF_LIMIT) {
    ret = -1;
    trace::out("ret is %d\n", ret);
    trace::out("dif_sum is %d\n", dif_sum);
  }

  *a0_out = to_i32(a0 * TENTHS);
  *b0_out = to_i32(b0 * TENTHS);
  *u0_out = to_i32(u0);
  *v0_out = to_i32(v0);
  *fx_out = to_i32(fx * TENTHS);
  *fy_out = to_i32(fy * TENTHS);
  return ret;
}

int32_t ccal_cmat(const pt32 *pos, const pt32 *agl, int32_t n, int32_t CW, int32_t CH, cio_prm *prm,
                  int32_t /*cli_mode*/, void *buf, int32_t buf_size) {
  const int32_t sub_size = buf_size / 2;
  bool ok = pos != nullptr && agl != nullptr && prm != nullptr && buf != nullptr && n_ok(n) &&
            buf_size >= 0;
  uintptr_t sub_at = 0;
  if (ok) {
    Carver dry(buf);
    for (int k = 0; k < 4; ++k) dry.skip(static_cast<size_t>(n) * sizeof(int32_t));
    sub_at = align16(dry.cursor());
    const uintptr_t base = reinterpret_cast<uintptr_t>(buf);
    ok = sub_at - base + static_cast<uintptr_t>(sub_size) <= static_cast<uintptr_t>(buf_size);
  }
  if (!ok) {
    trace::out("ccal_cmat param invalid, n is %d, buf_size is %d\n", n, buf_size);
    return -1;
  }

  Carver c(buf);
  const size_t nn = static_cast<size_t>(n);
  int32_t *x = c.take<int32_t>(nn * sizeof(int32_t));
  int32_t *y = c.take<int32_t>(nn * sizeof(int32_t));
  int32_t *ax = c.take<int32_t>(nn * sizeof(int32_t));
  int32_t *ay = c.take<int32_t>(nn * sizeof(int32_t));
  void *buf_sub = c.take(static_cast<size_t>(sub_size));

  for (size_t i = 0; i < nn; ++i) {
    x[i] = pos[i].x;
    y[i] = pos[i].y;
    ax[i] = agl[i].x;
    ay[i] = agl[i].y;
  }
  for (int32_t i = 0; i < n; ++i) {
    trace::out("x[%d] is %d \n", i, x[i]);
    trace::out("y[%d] is %d \n", i, y[i]);
    trace::out("ax[%d] is %d \n", i, ax[i]);
    trace::out("ay[%d] is %d \n", i, ay[i]);
  }
  trace::out("img_width is %d\n", CW);
  trace::out("img_height is %d\n", CH);
  trace::out("buf_sub is %p \n", buf_sub);
  trace::out("buf_sub_size is %d\n", sub_size);
  trace::out("icali_mp2  function begin ---%d\n", n);

  // Start from the record as it is, so that a solver refusal leaves it so.
  int32_t a0 = prm->a0, b0 = prm->b0, u0 = prm->u0, v0 = prm->v0, fx = prm->fx, fy = prm->fy;
  const int32_t ret =
      icali_mp2(x, y, ax, ay, n, CW, CH, &a0, &b0, &u0, &v0, &fx, &fy, buf_sub, sub_size);
  trace::out("icali_mp2  function end ---%d\n", n);

  prm->fx = fx;
  prm->fy = fy;
  prm->u0 = u0;
  prm->v0 = v0;
  prm->a0 = a0;
  prm->b0 = b0;
  trace::out("cio_prm->a0 is %d\n", prm->a0);
  trace::out("cio_prm->b0 is %d\n", prm->b0);
  trace::out("cio_prm->fx is %d\n", prm->fx);
  trace::out("cio_prm->fy is %d\n", prm->fy);
  trace::out("cio_prm->u0 is %d\n", prm->u0);
  trace::out("cio_prm->v0 is %d\n", prm->v0);
  return ret;
}

}  // namespace zelt
