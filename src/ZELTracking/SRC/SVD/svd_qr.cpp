// Pseudo-inverse of a tall matrix through its Householder QR
// factorisation, for the least-squares systems of the fits (2n x 6 and
// 3n x 9 Jacobians).
//
// A = Q R with Q = H_0 H_1 .. H_{n-1}, H_j = I - tau_j v_j v_j^T, and R
// upper triangular n x n. Then pinv(A) = pinv(R) Q^T, and Q^T applied from
// the right is [pinv(R) 0] H_{n-1} .. H_0. Two ways to pinv(R):
//   - R^-1 directly, when ||R||_F ||R^-1||_F shows that no singular value
//     can fall under the cut-off (2 eps times the sum of the singular
//     values): sigma_min >= 1 / ||R^-1||_F and sum sigma <= sqrt(n) ||R||_F;
//   - otherwise the singular value decomposition of the small triangle R,
//     with the cut-off applied to its singular values (those of A).
// A wide matrix, or a shape whose scratch area cannot hold the second way,
// goes through the decomposition of A itself (svd_pinv).
//
// The dot products keep four partial sums in a fixed order, so that the
// compiler can overlap them and every build rounds alike (the library is
// built without floating-point contraction).
#include <cmath>
#include <cstring>

#include "SVD/svd.h"
#include "SVD/vec.h"
#include "support/trace.h"

namespace zelt {

namespace {

// The direct path is taken only with this much room below the bound: the
// computed R and R^-1 are themselves off by rounding.
constexpr double DIRECT_MARGIN = 64.0;

inline double dot4(const double *__restrict x, const double *__restrict y, size_t len) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  size_t k = 0;
  for (; k + 4 <= len; k += 4) {
    s0 += x[k] * y[k];
    s1 += x[k + 1] * y[k + 1];
    s2 += x[k + 2] * y[k + 2];
    s3 += x[k + 3] * y[k + 3];
  }
  for (; k < len; ++k) s0 += x[k] * y[k];
  return (s0 + s1) + (s2 + s3);
}

// In-place Householder QR of the column-major m x n matrix c (m >= n): R on
// and above the diagonal, v_j below it (its leading 1 implied), tau_j in
// tau. A column with nothing below the diagonal gets tau 0 (H_j = I).
void householder_qr(double *c, size_t m, size_t n, double *tau) {
  for (size_t j = 0; j < n; ++j) {
    double *cj = c + j * m;
    const size_t below = m - j - 1;
    const double alpha = cj[j];
    const double xx = dot4(cj + j + 1, cj + j + 1, below);
    if (xx == 0.0) {
      tau[j] = 0.0;
      continue;
    }
    const double norm = std::sqrt(alpha * alpha + xx);
    const double beta = alpha >= 0.0 ? -norm : norm;
    tau[j] = (beta - alpha) / beta;
    const double scale = 1.0 / (alpha - beta);
    for (size_t r = j + 1; r < m; ++r) cj[r] *= scale;
    cj[j] = beta;
    // H_j on the columns to the right: col -= tau (v . col) v.
    for (size_t k = j + 1; k < n; ++k) {
      double *ck = c + k * m;
      const double d = tau[j] * (ck[j] + dot4(cj + j + 1, ck + j + 1, below));
      ck[j] -= d;
      axpy(-d, cj + j + 1, ck + j + 1, below);
    }
  }
}

// Inverse of the upper triangle of c (column-major, leading dimension m)
// into t (n x n row-major, zero below the diagonal). False when a diagonal
// entry is zero.
bool invert_triangle(const double *c, size_t m, size_t n, double *t) {
  std::memset(t, 0, n * n * sizeof(double));
  for (size_t j = n; j-- > 0;) {
    const double d = c[j * m + j];
    if (d == 0.0) return false;
    t[j * n + j] = 1.0 / d;
  }
  // Row i of R^-1 from the rows below it: t_i = -(sum_k R_ik t_k) / R_ii.
  for (size_t i = n - 1; i-- > 0;) {
    double *ti = t + i * n;
    for (size_t k = i + 1; k < n; ++k) axpy(c[k * m + i], t + k * n + k, ti + k, n - k);
    const double inv = ti[i];
    for (size_t k = i + 1; k < n; ++k) ti[k] *= -inv;
  }
  return true;
}

// x (n x m row-major) = [t 0] H_{n-1} .. H_0, t n x n row-major.
void apply_q_transpose(const double *c, size_t m, size_t n, const double *tau, const double *t,
                       double *x) {
  for (size_t r = 0; r < n; ++r) {
    std::memcpy(x + r * m, t + r * n, n * sizeof(double));
    std::memset(x + r * m + n, 0, (m - n) * sizeof(double));
  }
  for (size_t j = n; j-- > 0;) {
    if (tau[j] == 0.0) continue;
    const double *v = c + j * m + j + 1;
    const size_t below = m - j - 1;
    for (size_t r = 0; r < n; ++r) {
      double *xr = x + r * m + j;
      const double d = tau[j] * (xr[0] + dot4(xr + 1, v, below));
      xr[0] -= d;
      axpy(-d, v, xr + 1, below);
    }
  }
}

inline double frobenius(const double *p, size_t len) {
  return std::sqrt(dot4(p, p, len));
}

}  // namespace

size_t svd_qr_scratch(int32_t rows, int32_t cols) {
  const size_t m = static_cast<size_t>(rows);
  const size_t n = static_cast<size_t>(cols);
  // QR (m n), tau (n), the triangle (n^2), the decomposition of the
  // triangle: its scratch (2 n^2 + 3 n), U^T, V^T (n^2 each), w (n).
  return m * n + 5 * n * n + 5 * n;
}

int32_t svd_pinv_qr(svd_work *work, const mat_hdr *src, mat_hdr *dst) {
  if (src == nullptr || src->data == nullptr || src->rows < 1 || src->cols < 1) {
    trace::out("src isn't a mat!");
    return -1;
  }
  if (dst == nullptr || dst->data == nullptr || dst->rows < 1 || dst->cols < 1) {
    trace::out("dst isn't a mat!");
    return -1;
  }
  if (work == nullptr || src->rows != work->rows || src->cols != work->cols) {
    trace::out("src doesn't fit the svd work!");
    return -1;
  }
  if (src->rows < src->cols) return svd_pinv(work, src, dst) < 0.0 ? -1 : 1;
  if (dst->rows != src->cols || dst->cols != src->rows) {
    trace::out("ERROR! V or U matrix must be square\n");
    return -1;
  }

  const size_t m = static_cast<size_t>(src->rows);
  const size_t n = static_cast<size_t>(src->cols);
  double *c = work->scratch;
  double *tau = c + m * n;
  double *t = tau + n;
  for (size_t r = 0; r < m; ++r)
    for (size_t k = 0; k < n; ++k) c[k * m + r] = src->data[r * n + k];

  householder_qr(c, m, n, tau);
  if (invert_triangle(c, m, n, t)) {
    double rf = 0.0;
    for (size_t k = 0; k < n; ++k) rf += dot4(c + k * m, c + k * m, k + 1);
    const double bound =
        DIRECT_MARGIN * SVD_EPS2 * std::sqrt(static_cast<double>(n)) * std::sqrt(rf) *
        frobenius(t, n * n);
    if (bound < 1.0) {
      apply_q_transpose(c, m, n, tau, t, dst->data);
      return 1;
    }
  }

  // The cut-off may apply: decompose R, if the scratch area holds it.
  const size_t mx = m;
  if (svd_qr_scratch(src->rows, src->cols) > 4 * mx + 2 * mx * mx)
    return svd_pinv(work, src, dst) < 0.0 ? -1 : 1;
  double *ds = t + n * n;
  double *ut = ds + 2 * n * n + 3 * n;
  double *vt = ut + n * n;
  double *w = vt + n * n;
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < n; ++k) t[i * n + k] = k >= i ? c[k * m + i] : 0.0;
  const int32_t nn = src->cols;
  mat_hdr rm{t, nn, nn}, um{ut, nn, nn}, vm{vt, nn, nn}, wm{w, nn, 1};
  svd_decomp(&rm, &wm, &um, &vm, ds);
  svd_pinv_from(ut, vt, w, n, n, n, t, ds);
  apply_q_transpose(c, m, n, tau, t, dst->data);
  return 1;
}

}  // namespace zelt
