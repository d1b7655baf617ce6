// Singular value decomposition by Householder bidiagonalisation followed by
// implicit-shift QR on the bidiagonal form (Golub-Kahan-Reinsch).
//
// The core works on an m x n matrix with m >= n, held column by column in
// the scratch area so that every column operation (reflectors, Givens
// rotations of U and V) runs over contiguous memory; a column of the
// working U or V is then exactly a row of U^T or V^T. A wide input is
// decomposed as its transpose with the roles of U and V exchanged.
//
// Bidiagonal form: w[i] on the diagonal, e[i] just above it coupling w[i-1]
// and w[i]; e[0] is always 0, which is what ends the splitting search.
#include <cassert>
#include <cmath>
#include <cstring>

#include "SVD/svd.h"
#include "SVD/vec.h"

namespace zelt {

namespace {

struct Core {
  size_t m;    // rows of the working matrix (>= n)
  size_t n;    // columns
  double *a;   // m x n, column-major; becomes U
  double *vm;  // n x n, column-major: V
  double *w;   // diagonal, then the singular values
  double *e;   // superdiagonal
  double *t;   // m temporaries

  double &A(size_t r, size_t c) { return a[c * m + r]; }
  double *acol(size_t c) { return a + c * m; }
  double &V(size_t r, size_t c) { return vm[c * n + r]; }
  double *vcol(size_t c) { return vm + c * n; }
};

// Sign opposite to the leading entry, a zero entry counting as positive.
inline double against(double mag, double lead) {
  return lead >= 0.0 ? -mag : mag;
}

// Column kernels over distinct columns (restrict lets them vectorise; the
// sums keep their order, so the rounding is that of a plain loop).
inline double dot(const double *__restrict x, const double *__restrict y, size_t len) {
  double d = 0.0;
  for (size_t k = 0; k < len; ++k) d += x[k] * y[k];
  return d;
}

// (x, y) <- (x c + y s, y c - x s) over two columns of length len.
inline void rotate(double *__restrict x, double *__restrict y, size_t len, double c, double s) {
  for (size_t k = 0; k < len; ++k) {
    const double xv = x[k];
    const double yv = y[k];
    x[k] = xv * c + yv * s;
    y[k] = yv * c - xv * s;
  }
}

// A Householder reflector of the len entries x[0], x[stride], ...: the
// vector is scaled by the sum of its magnitudes first, which keeps the sum
// of squares clear of overflow and underflow; x then holds the reflector's
// vector (x[0] = f - g). A zero vector gives scale 0 and is left as it is.
struct reflector {
  double scale, g, h;
};

reflector make_reflector(double *x, size_t stride, size_t len) {
  reflector rf{0.0, 0.0, 0.0};
  for (size_t j = 0; j < len; ++j) rf.scale += std::fabs(x[j * stride]);
  if (rf.scale == 0.0) return rf;
  double s = 0.0;
  for (size_t j = 0; j < len; ++j) {
    x[j * stride] /= rf.scale;
    s += x[j * stride] * x[j * stride];
  }
  const double f = x[0];
  rf.g = against(std::sqrt(s), f);
  rf.h = f * rf.g - s;
  x[0] = f - rf.g;
  return rf;
}

// Left reflector of column i, below and on the diagonal, applied to the
// columns right of it. Returns the new diagonal value w[i].
double left_reflector(Core &k, size_t i) {
  const size_t m = k.m;
  double *ci = k.acol(i);
  const reflector rf = make_reflector(ci + i, 1, m - i);
  if (rf.scale != 0.0) {
    for (size_t c = i + 1; c < k.n; ++c) {
      double *cc = k.acol(c);
      const double fac = dot(ci + i, cc + i, m - i) / rf.h;
      axpy(fac, ci + i, cc + i, m - i);
    }
    for (size_t r = i; r < m; ++r) ci[r] *= rf.scale;
  }
  return rf.scale * rf.g;
}

// Right reflector of row i, right of the superdiagonal position, applied to
// the rows below it. Returns the superdiagonal value e[i + 1] it leaves (0
// for the last row).
double right_reflector(Core &k, size_t i) {
  const size_t m = k.m;
  const size_t n = k.n;
  const size_t l = i + 1;
  if (l >= n) return 0.0;
  const reflector rf = make_reflector(&k.A(i, l), m, n - l);
  if (rf.scale != 0.0) {
    for (size_t c = l; c < n; ++c) k.e[c] = k.A(i, c) / rf.h;
    // Rows l..m-1: dot with row i, gathered column by column.
    for (size_t r = l; r < m; ++r) k.t[r] = 0.0;
    for (size_t c = l; c < n; ++c) axpy(k.A(i, c), k.acol(c) + l, k.t + l, m - l);
    for (size_t c = l; c < n; ++c) axpy(k.e[c], k.t + l, k.acol(c) + l, m - l);
    for (size_t c = l; c < n; ++c) k.A(i, c) *= rf.scale;
  }
  return rf.scale * rf.g;
}

// Householder reduction to upper bidiagonal form. Returns the largest
// |w_i| + |e_i|.
double bidiagonalise(Core &k) {
  double e_next = 0.0;
  double norm = 0.0;
  for (size_t i = 0; i < k.n; ++i) {
    k.e[i] = e_next;
    k.w[i] = left_reflector(k, i);
    e_next = right_reflector(k, i);
    const double here = std::fabs(k.w[i]) + std::fabs(k.e[i]);
    if (here > norm) norm = here;
  }
  return norm;
}

// V = product of the right reflectors, built from the last one backward.
void accumulate_right(Core &k) {
  const size_t n = k.n;
  double g = 0.0;  // scaled norm of the reflector of row i (e[i + 1])
  for (size_t i = n; i-- > 0;) {
    const size_t l = i + 1;
    if (l < n) {
      if (g != 0.0) {
        const double lead = k.A(i, l);
        const double h = lead * g;
        assert(h <= 0 || std::isnan(h));
        (void)h;
        double *vi = k.vcol(i);
        // Two divisions rather than one by the product, against underflow.
        for (size_t r = l; r < n; ++r) vi[r] = (k.A(i, r) / lead) / g;
        for (size_t c = l; c < n; ++c) {
          double *vc = k.vcol(c);
          double d = 0.0;
          for (size_t r = l; r < n; ++r) d += k.A(i, r) * vc[r];
          for (size_t r = l; r < n; ++r) vc[r] += d * vi[r];
        }
      }
      for (size_t c = l; c < n; ++c) {
        k.V(i, c) = 0.0;
        k.V(c, i) = 0.0;
      }
    }
    k.V(i, i) = 1.0;
    g = k.e[i];
  }
}

// U = product of the left reflectors, built in place over the reflector
// vectors from the last one backward.
void accumulate_left(Core &k) {
  const size_t m = k.m;
  const size_t n = k.n;
  for (size_t i = n; i-- > 0;) {
    const size_t l = i + 1;
    double g = k.w[i];
    for (size_t c = l; c < n; ++c) k.A(i, c) = 0.0;
    double *ci = k.acol(i);
    if (g != 0.0) {
      const double h = ci[i] * g;
      assert(h <= 0 || std::isnan(h));
      (void)h;
      g = 1.0 / g;
      for (size_t c = l; c < n; ++c) {
        double *cc = k.acol(c);
        const double fac = (dot(ci + l, cc + l, m - l) / ci[i]) * g;
        axpy(fac, ci + i, cc + i, m - i);
      }
      for (size_t r = i; r < m; ++r) ci[r] *= g;
    } else {
      for (size_t r = i; r < m; ++r) ci[r] = 0.0;
    }
    ci[i] += 1.0;
  }
}

// The top l of the unreduced block ending at q: the first e[l] that is
// negligible going up, or the first w[l - 1] (then *cancel is set).
size_t block_top(const Core &k, size_t q, double eps, bool *cancel) {
  size_t l = q;
  *cancel = false;
  for (;; --l) {
    if (std::fabs(k.e[l]) <= eps) break;
    // e[0] is zero by construction, so only a NaN threshold (NaN or
    // infinite input) gets here with l == 0; that ends the search too.
    assert(l > 0 || std::isnan(eps));
    if (l == 0) break;
    if (std::fabs(k.w[l - 1]) <= eps) {
      *cancel = true;
      break;
    }
  }
  return l;
}

// w[l-1] is negligible: chase e[l] out with rotations from the left.
void cancel_superdiagonal(Core &k, size_t l, size_t q, double eps) {
  const size_t nm = l - 1;
  double c = 0.0;
  double s = 1.0;
  for (size_t i = l; i <= q; ++i) {
    const double f = s * k.e[i];
    k.e[i] = c * k.e[i];
    if (std::fabs(f) <= eps) break;
    const double g = k.w[i];
    double h = hypot_safe(f, g);
    k.w[i] = h;
    h = 1.0 / h;
    c = g * h;
    s = -f * h;
    rotate(k.acol(nm), k.acol(i), k.m, c, s);
  }
}

// One QR sweep over the block l..q, with the shift from its trailing 2 x 2
// block.
void qr_sweep(Core &k, size_t l, size_t q) {
  double z = k.w[q];
  double x = k.w[l];
  double y = k.w[q - 1];
  double g = k.e[q - 1];
  double h = k.e[q];
  double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
  g = hypot_safe(f, 1.0);
  f = ((x - z) * (x + z) + h * ((y / (f + (f >= 0.0 ? g : -g))) - h)) / x;

  // Chase the bulge down the block.
  double c = 1.0;
  double s = 1.0;
  for (size_t j = l; j < q; ++j) {
    const size_t i = j + 1;
    g = k.e[i];
    y = k.w[i];
    h = s * g;
    g = c * g;
    z = hypot_safe(f, h);
    k.e[j] = z;
    c = f / z;
    s = h / z;
    f = x * c + g * s;
    g = g * c - x * s;
    h = y * s;
    y *= c;
    rotate(k.vcol(j), k.vcol(i), k.n, c, s);
    z = hypot_safe(f, h);
    k.w[j] = z;
    if (z != 0.0) {
      z = 1.0 / z;
      c = f * z;
      s = h * z;
    }
    f = c * g + s * y;
    x = c * y - s * g;
    rotate(k.acol(j), k.acol(i), k.m, c, s);
  }
  k.e[l] = 0.0;
  k.e[q] = f;
  k.w[q] = x;
}

// Implicit-shift QR on the bidiagonal form, from the last value to the
// first. Stops altogether when one value needs more than SVD_MAX_SWEEPS
// sweeps, leaving the values as they stand (this also bounds the work on
// NaN or infinite input).
void diagonalise(Core &k, double norm) {
  const double eps = SVD_EPS * norm;
  for (size_t q = k.n; q-- > 0;) {
    for (int32_t sweep = 1; sweep <= SVD_MAX_SWEEPS; ++sweep) {
      bool cancel = false;
      const size_t l = block_top(k, q, eps, &cancel);
      if (cancel) cancel_superdiagonal(k, l, q, eps);
      if (l == q) break;  // w[q] has converged
      if (sweep == SVD_MAX_SWEEPS) return;
      qr_sweep(k, l, q);
    }
  }
}

inline void swap_cols(double *x, double *y, size_t len) {
  for (size_t r = 0; r < len; ++r) {
    const double t = x[r];
    x[r] = y[r];
    y[r] = t;
  }
}

// The working form of a: the tall one, column by column in the scratch
// area. For a wide A the row-major data already is A^T column by column.
Core tall_copy(const mat_hdr *a, double *scratch, bool wide) {
  const size_t rows = static_cast<size_t>(a->rows);
  const size_t cols = static_cast<size_t>(a->cols);
  Core k;
  k.m = wide ? cols : rows;
  k.n = wide ? rows : cols;
  k.a = scratch;
  k.vm = k.a + k.m * k.n;
  k.w = k.vm + k.n * k.n;
  k.e = k.w + k.n;
  k.t = k.e + k.n;
  if (wide) {
    std::memcpy(k.a, a->data, rows * cols * sizeof(double));
  } else {
    for (size_t r = 0; r < rows; ++r)
      for (size_t c = 0; c < cols; ++c) k.A(r, c) = a->data[r * cols + c];
  }
  return k;
}

// Non-negative values in descending order, their vectors with them.
void order_values(Core &k) {
  // The sign goes to the right singular vector.
  for (size_t i = 0; i < k.n; ++i) {
    if (k.w[i] < 0.0) {
      k.w[i] = -k.w[i];
      double *vi = k.vcol(i);
      for (size_t r = 0; r < k.n; ++r) vi[r] = -vi[r];
    }
  }

  // Selection; an entry moves ahead only when strictly larger, so equal
  // values keep their places.
  for (size_t i = 0; i < k.n; ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < k.n; ++j)
      if (k.w[j] > k.w[best]) best = j;
    if (best != i) {
      const double t = k.w[i];
      k.w[i] = k.w[best];
      k.w[best] = t;
      swap_cols(k.acol(i), k.acol(best), k.m);
      swap_cols(k.vcol(i), k.vcol(best), k.n);
    }
  }
}

}  // namespace

int32_t svd_decomp(const mat_hdr *a, mat_hdr *w, mat_hdr *u, mat_hdr *v, double *scratch) {
  if (a == nullptr || a->data == nullptr || a->rows < 1 || a->cols < 1) return -1;
  const int32_t mn = a->rows < a->cols ? a->rows : a->cols;
  if (w == nullptr || u == nullptr || v == nullptr || scratch == nullptr) return -1;
  if (w->data == nullptr || u->data == nullptr || v->data == nullptr) return -1;
  if (w->rows != mn || w->cols != 1 || u->rows != mn || u->cols != a->rows || v->rows != mn ||
      v->cols != a->cols)
    return -1;

  const bool wide = a->rows < a->cols;
  Core k = tall_copy(a, scratch, wide);
  const double norm = bidiagonalise(k);
  accumulate_right(k);
  accumulate_left(k);
  diagonalise(k, norm);
  order_values(k);

  // Columns of the working U and V are the rows of U^T and V^T; for a wide
  // A the working V is A's U and the working U is A's V.
  const double *left = wide ? k.vm : k.a;
  const double *right = wide ? k.a : k.vm;
  const size_t left_len = wide ? k.n : k.m;
  const size_t right_len = wide ? k.m : k.n;
  std::memcpy(u->data, left, k.n * left_len * sizeof(double));
  std::memcpy(v->data, right, k.n * right_len * sizeof(double));
  std::memcpy(w->data, k.w, k.n * sizeof(double));
  return 0;
}

}  // namespace zelt
