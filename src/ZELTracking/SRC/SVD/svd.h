// Dense matrix and singular value decomposition kernel under the two
// calibration fits: a matrix record, a bump allocator over the caller's
// buffer, a workspace built once per fit, the decomposition and the
// pseudo-inverse built from it.
//
// Conventions: matrices are row-major doubles, element (i, j) at
// data[i * cols + j]; a record never owns its data. The decomposition
// A = U diag(w) V^T is always handed over with U and V transposed (one
// singular vector per row of u and v) and the singular values as a column,
// non-negative and in descending order. Nothing here touches the heap or
// keeps state between calls: all memory comes from the caller's buffer.
// Entries are expected within about 1e+-150 (the QR shift squares them);
// NaN or infinite entries give meaningless values but always terminate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelt {

// Machine epsilon of double, and the pseudo-inverse cut-off factor (twice it).
inline constexpr double SVD_EPS = 2.220446049250313e-16;
inline constexpr double SVD_EPS2 = 4.440892098500626e-16;
// QR sweeps allowed for one singular value before the diagonalisation stops.
inline constexpr int32_t SVD_MAX_SWEEPS = 30;
// The only alignment the arena hands out: the library's carving rule.
inline constexpr int32_t SVD_ALIGN = 16;
// Workspace bytes the fits give svd_create per element of their matrix: for
// every shape up to MAX_CALI_POINTS points it covers the whole workspace.
inline constexpr int32_t SVD_BYTES_PER_ELEMENT = 1000;

struct mat_hdr {
  double *data;
  int32_t rows;
  int32_t cols;
};

struct mem_arena {
  unsigned char *cur;  // next free byte
  int32_t remaining;   // bytes left; negative once an allocation overran
};

// Request for a workspace able to invert rows x cols matrices.
struct svd_desc {
  int32_t rows;
  int32_t cols;
  void *buf;
  int32_t size;
};

struct svd_work {
  mat_hdr *u;       // U^T, min(rows, cols) x rows
  mat_hdr *v;       // V^T, min(rows, cols) x cols
  mat_hdr *w;       // singular values, min(rows, cols) x 1
  double *scratch;  // 4 mx + 2 mx^2 doubles reserved, mx = max(rows, cols);
                    // only the part the decompositions use is ever touched
  int32_t rows;     // the shape the workspace was built for
  int32_t cols;
};

// Next block of size bytes at the cursor rounded up to 16, zero-filled.
// Null when the arena or its cursor is null, size is negative, align is not
// 16, or the block would overrun the arena (the arena then stays advanced
// and every later request fails too).
unsigned char *arena_alloc(mem_arena *arena, int32_t size, int32_t align);

// Doubles of the workspace's scratch area that the decompositions of a
// rows x cols matrix use (svd_create clears them; the rest of the area is
// reserved and never touched).
size_t svd_scratch_used(int32_t rows, int32_t cols);

// Lays out a workspace in desc->buf. Null when rows or cols is below 1, the
// buffer is missing or too small.
svd_work *svd_create(const svd_desc *desc);

// dst (cols x rows) = pseudo-inverse of src (rows x cols); returns the ratio
// of the smallest to the largest singular value (0 when the largest is below
// SVD_EPS), or -1.0 for a bad record or one that does not match the shape
// the workspace was built for (dst then untouched).
double svd_pinv(svd_work *work, const mat_hdr *src, mat_hdr *dst);

// dst (cols x rows) = pseudo-inverse of src, with the same cut-off as
// svd_pinv, through the QR factorisation of a tall src (see svd_qr.cpp);
// a wide src goes through svd_pinv. Unlike svd_pinv it leaves no
// decomposition in work. Returns 1, or -1 after the messages of svd_pinv
// for a bad record (dst then untouched).
int32_t svd_pinv_qr(svd_work *work, const mat_hdr *src, mat_hdr *dst);

// Doubles of scratch svd_pinv_qr uses for a tall rows x cols matrix when
// the cut-off may apply (the direct path needs less).
size_t svd_qr_scratch(int32_t rows, int32_t cols);

// Nothing to free: all memory belongs to the caller's buffer.
void svd_release(svd_work *work);

// A = U diag(w) V^T with U^T into u (mn x rows), V^T into v (mn x cols) and
// the singular values into w (mn x 1), mn = min(rows, cols); a is left
// unchanged. scratch must hold 4 mx + 2 mx^2 doubles. Returns 0, or -1
// without writing anything when a record is missing or shaped otherwise.
int32_t svd_decomp(const mat_hdr *a, mat_hdr *w, mat_hdr *u, mat_hdr *v, double *scratch);

// x (cols x rows) = V diag(w+) U^T from the decomposition held in work:
// singular values at or below SVD_EPS2 times their sum count as zero.
// Prints "ERROR! V or U matrix must be square\n" and leaves x untouched when
// x does not have the pseudo-inverse's shape.
void svd_bksb(const svd_work *work, mat_hdr *x);

// x (n x m, row-major) = sum over the k singular values w_i above the
// cut-off of v_i u_i^T / w_i, from U^T (k x m) and V^T (k x n); scaled
// holds m doubles of scratch.
void svd_pinv_from(const double *ut, const double *vt, const double *w, size_t k, size_t m,
                   size_t n, double *x, double *scaled);

// dst = src^T. Returns 0, or -1 after printing "ERROR!\n" when the shapes
// do not match or a record has no data.
int32_t mat_transpose(mat_hdr *dst, const mat_hdr *src);

// sqrt(a^2 + b^2) without overflow or destructive underflow.
double hypot_safe(double a, double b);

}  // namespace zelt
