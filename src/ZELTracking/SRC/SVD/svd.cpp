// Workspace, pseudo-inverse and small matrix helpers of the SVD kernel.
//
// The workspace is carved from the caller's buffer in a fixed order (record,
// the three matrix headers, the decomposition's scratch area, then the data
// of U^T, V^T and w), each block on a 16-byte boundary. A pseudo-inverse
// call decomposes into that workspace and builds V diag(w+) U^T from it.
#include "SVD/svd.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "SVD/vec.h"
#include "support/common.h"
#include "support/trace.h"

namespace zelt {

namespace {

// Largest dimension a workspace can be asked for: beyond it the scratch
// area alone exceeds any int32-sized buffer.
constexpr int64_t SVD_MAX_DIM = 16384;
constexpr int32_t SCRATCH_PAD_BYTES = 16;

bool is_mat(const mat_hdr *m) {
  return m != nullptr && m->data != nullptr && m->rows >= 1 && m->cols >= 1;
}

// The block of arena_alloc, of which only the first `zero` bytes are
// cleared (the rest is not touched at all).
unsigned char *arena_take(mem_arena *arena, int32_t size, int32_t align, int32_t zero) {
  if (arena == nullptr || arena->cur == nullptr) return nullptr;
  if (size < 0 || align != SVD_ALIGN) return nullptr;
  const uintptr_t cur = reinterpret_cast<uintptr_t>(arena->cur);
  const uintptr_t at = align16(cur);
  const int64_t left = int64_t{arena->remaining} - static_cast<int64_t>(at - cur) - size;
  if (left < 0) {
    // Stays advanced (as an address only; nothing is touched there).
    arena->cur = reinterpret_cast<unsigned char *>(at + static_cast<uintptr_t>(size));
    arena->remaining = left < std::numeric_limits<int32_t>::min()
                           ? std::numeric_limits<int32_t>::min()
                           : static_cast<int32_t>(left);
    return nullptr;
  }
  Carver c(cur);
  unsigned char *p = c.take(static_cast<size_t>(size));
  std::memset(p, 0, static_cast<size_t>(zero < size ? zero : size));
  arena->cur = p + size;
  arena->remaining = static_cast<int32_t>(left);
  return p;
}

}  // namespace

unsigned char *arena_alloc(mem_arena *arena, int32_t size, int32_t align) {
  return arena_take(arena, size, align, size);
}

size_t svd_scratch_used(int32_t rows, int32_t cols) {
  if (rows < 1 || cols < 1 || rows > SVD_MAX_DIM || cols > SVD_MAX_DIM) return 0;
  const size_t mn = static_cast<size_t>(rows < cols ? rows : cols);
  const size_t mx = static_cast<size_t>(rows < cols ? cols : rows);
  // The decomposition: the tall copy, V, w, the superdiagonal and mx
  // temporaries (the back-substitution reuses mx of them).
  size_t used = mx * mn + mn * mn + 2 * mn + mx;
  // The QR path: its factors and, where they fit in the reservation, the
  // decomposition of the triangle; otherwise it decomposes A.
  if (rows >= cols) {
    const size_t qr = svd_qr_scratch(rows, cols);
    if (qr <= 4 * mx + 2 * mx * mx && qr > used) used = qr;
  }
  return used;
}

svd_work *svd_create(const svd_desc *desc) {
  if (desc == nullptr || desc->rows < 1 || desc->cols < 1) return nullptr;
  if (desc->buf == nullptr || desc->size < 0) return nullptr;
  const int64_t rows = desc->rows;
  const int64_t cols = desc->cols;
  const int64_t mn = rows < cols ? rows : cols;
  const int64_t mx = rows < cols ? cols : rows;
  if (mx > SVD_MAX_DIM) return nullptr;

  const int64_t scratch_bytes =
      (4 * mx + 2 * mx * mx) * int64_t{sizeof(double)} + SCRATCH_PAD_BYTES;
  const int64_t used_bytes =
      static_cast<int64_t>(svd_scratch_used(desc->rows, desc->cols)) * int64_t{sizeof(double)};
  const int64_t u_bytes = mn * rows * int64_t{sizeof(double)};
  const int64_t v_bytes = mn * cols * int64_t{sizeof(double)};
  const int64_t w_bytes = mn * int64_t{sizeof(double)};
  if (scratch_bytes > desc->size) return nullptr;  // also keeps the sizes within int32

  mem_arena arena{static_cast<unsigned char *>(desc->buf), desc->size};
  auto take = [&arena](int64_t n) {
    return arena_alloc(&arena, static_cast<int32_t>(n), SVD_ALIGN);
  };
  auto *work = reinterpret_cast<svd_work *>(take(sizeof(svd_work)));
  if (work == nullptr) return nullptr;
  work->u = reinterpret_cast<mat_hdr *>(take(sizeof(mat_hdr)));
  if (work->u == nullptr) return nullptr;
  work->v = reinterpret_cast<mat_hdr *>(take(sizeof(mat_hdr)));
  if (work->v == nullptr) return nullptr;
  work->w = reinterpret_cast<mat_hdr *>(take(sizeof(mat_hdr)));
  if (work->w == nullptr) return nullptr;
  work->scratch = reinterpret_cast<double *>(arena_take(
      &arena, static_cast<int32_t>(scratch_bytes), SVD_ALIGN, static_cast<int32_t>(used_bytes)));
  if (work->scratch == nullptr) return nullptr;
  // The decomposition writes U^T, V^T and w whole before anything reads
  // them, and the QR path does not use them: they are not cleared.
  auto take_uncleared = [&arena](int64_t n) {
    return reinterpret_cast<double *>(arena_take(&arena, static_cast<int32_t>(n), SVD_ALIGN, 0));
  };
  work->u->data = take_uncleared(u_bytes);
  if (work->u->data == nullptr) return nullptr;
  work->v->data = take_uncleared(v_bytes);
  if (work->v->data == nullptr) return nullptr;
  work->w->data = take_uncleared(w_bytes);
  if (work->w->data == nullptr) return nullptr;

  work->u->rows = static_cast<int32_t>(mn);
  work->u->cols = desc->rows;
  work->v->rows = static_cast<int32_t>(mn);
  work->v->cols = desc->cols;
  work->w->rows = static_cast<int32_t>(mn);
  work->w->cols = 1;
  work->rows = desc->rows;
  work->cols = desc->cols;
  return work;
}

double svd_pinv(svd_work *work, const mat_hdr *src, mat_hdr *dst) {
  if (!is_mat(src)) {
    trace::out("src isn't a mat!");
    return -1.0;
  }
  if (!is_mat(dst)) {
    trace::out("dst isn't a mat!");
    return -1.0;
  }
  // Decomposing a matrix of another shape would overrun the workspace.
  if (work == nullptr || src->rows != work->rows || src->cols != work->cols) {
    trace::out("src doesn't fit the svd work!");
    return -1.0;
  }
  const int32_t mn = src->rows < src->cols ? src->rows : src->cols;
  work->u->rows = mn;
  work->u->cols = src->rows;
  work->v->rows = mn;
  work->v->cols = src->cols;
  work->w->rows = mn;
  work->w->cols = 1;

  svd_decomp(src, work->w, work->u, work->v, work->scratch);

  const double *w = work->w->data;
  const double ratio = w[0] >= SVD_EPS ? w[mn - 1] / w[0] : 0.0;
  svd_bksb(work, dst);
  return ratio;
}

void svd_release(svd_work * /*work*/) {}

void svd_bksb(const svd_work *work, mat_hdr *x) {
  const mat_hdr *u = work != nullptr ? work->u : nullptr;
  const mat_hdr *v = work != nullptr ? work->v : nullptr;
  const mat_hdr *w = work != nullptr ? work->w : nullptr;
  const bool have = u != nullptr && v != nullptr && w != nullptr && x != nullptr &&
                    u->data != nullptr && v->data != nullptr && w->data != nullptr &&
                    x->data != nullptr;
  // Besides the row count, the column count and the number of singular
  // vectors must agree, or x and the vectors would be overrun.
  if (!have || !(u->rows == u->cols || v->rows == v->cols) || x->rows != v->cols ||
      x->cols != u->cols || u->rows != v->rows || w->rows != u->rows || u->rows < 1) {
    trace::out("ERROR! V or U matrix must be square\n");
    return;
  }
  svd_pinv_from(u->data, v->data, w->data, static_cast<size_t>(u->rows),
                static_cast<size_t>(u->cols), static_cast<size_t>(v->cols), x->data,
                work->scratch);  // the scratch is free once the decomposition is done
}

void svd_pinv_from(const double *ut, const double *vt, const double *w, size_t k, size_t m,
                   size_t n, double *x, double *scaled) {
  std::memset(x, 0, n * m * sizeof(double));
  double sum = 0.0;
  for (size_t i = 0; i < k; ++i) sum += w[i];
  const double cutoff = SVD_EPS2 * sum;
  for (size_t i = 0; i < k; ++i) {
    const double wi = w[i];
    if (!(wi > cutoff)) continue;
    const double *ui = ut + i * m;
    const double *vi = vt + i * n;
    for (size_t c = 0; c < m; ++c) scaled[c] = ui[c] / wi;
    for (size_t r = 0; r < n; ++r) axpy(vi[r], scaled, x + r * m, m);
  }
}

int32_t mat_transpose(mat_hdr *dst, const mat_hdr *src) {
  if (dst == nullptr || src == nullptr || src->data == nullptr || dst->data == nullptr ||
      dst->cols != src->rows || dst->rows != src->cols) {
    trace::out("ERROR!\n");
    return -1;
  }
  const size_t rows = src->rows > 0 ? static_cast<size_t>(src->rows) : 0;
  const size_t cols = src->cols > 0 ? static_cast<size_t>(src->cols) : 0;
  for (size_t i = 0; i < rows; ++i)
    for (size_t j = 0; j < cols; ++j) dst->data[j * rows + i] = src->data[i * cols + j];
  return 0;
}

double hypot_safe(double a, double b) {
  const double fa = std::fabs(a);
  const double fb = std::fabs(b);
  if (fa > fb) {
    const double r = fb / fa;
    return fa * std::sqrt(1.0 + r * r);
  }
  if (fb == 0.0) return 0.0;
  const double r = fa / fb;
  return fb * std::sqrt(1.0 + r * r);
}

}  // namespace zelt
