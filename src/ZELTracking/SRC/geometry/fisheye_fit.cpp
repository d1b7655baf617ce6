// Fit of the fisheye direction matrix. Conventions: see fisheye_fit.h.
//
// The nine entries of mat are the unknowns. Each point i gives three rows
// of the system A m = r: row 3i + c holds the lens vector f in columns
// 3c .. 3c + 2, and r[3i + c] is component c of the dome vector h. The
// solution is pinv(A) r in one step. All memory comes from buf, carved in
// this order (each block on a 16-byte boundary): A (3n x 9), its
// pseudo-inverse (9 x 3n), the SVD workspace (1000 bytes per element of A),
// and 38 per-point arrays of MAX_CALI_POINTS doubles.
#include "geometry/fisheye_fit.h"

#include <cmath>
#include <cstring>

#include "SVD/svd.h"
#include "support/angles.h"
#include "support/common.h"
#include "support/pmath.h"

namespace zelt {

namespace {

inline constexpr int32_t MAT_BYTES = 72;
inline constexpr int32_t UNKNOWNS = 9;
inline constexpr size_t POINT_ARRAY_BYTES = sizeof(double) * MAX_CALI_POINTS;

// The per-point arrays, in carving order.
enum PointArray {
  SIN_FP,
  COS_FP,
  SIN_FT,
  COS_FT,  // lens pan and tilt
  SIN_HP,
  COS_HP,
  SIN_HT,
  COS_HT,  // dome pan and tilt
  H_X,
  H_Y,
  H_Z,   // dome unit vector (the right-hand side)
  ROW0,  // 27 entries of a point's three rows
  POINT_ARRAYS = ROW0 + 3 * UNKNOWNS
};
static_assert(POINT_ARRAYS == 38, "38 per-point arrays");

struct Layout {
  double *a;
  double *b;
  unsigned char *svd_buf;
  double *pt[POINT_ARRAYS];
};

size_t a_bytes(int32_t n) {
  return sizeof(double) * size_t(3 * n) * UNKNOWNS;
}
size_t svd_bytes(int32_t n) {
  return size_t(3 * n) * UNKNOWNS * SVD_BYTES_PER_ELEMENT;
}

// Bytes from buf to the end of the layout.
uintptr_t layout_end(uintptr_t buf, int32_t n) {
  Carver c(buf);
  c.skip(a_bytes(n));
  c.skip(a_bytes(n));
  c.skip(svd_bytes(n));
  for (int k = 0; k < POINT_ARRAYS; ++k) c.skip(POINT_ARRAY_BYTES);
  return c.cursor() - buf;
}

Layout carve(void *buf, int32_t n) {
  Carver c(buf);
  Layout l{};
  l.a = c.take<double>(a_bytes(n));
  l.b = c.take<double>(a_bytes(n));
  l.svd_buf = c.take(svd_bytes(n));
  for (auto &p : l.pt) p = c.take<double>(POINT_ARRAY_BYTES);
  return l;
}

double rad(int32_t tenths) {
  return PI_F * tenths / HALF_TURN;
}

}  // namespace

int32_t fs_cali_mat(const pt32 *fagl, const pt32 *hagl, int32_t n, int32_t CW, int32_t CH,
                    double *mat, int32_t *mat_size, void *buf, int32_t buf_size) {
  (void)CW;
  (void)CH;
  if (n < 1 || n > MAX_CALI_POINTS) return -1;
  if (fagl == nullptr || hagl == nullptr || mat == nullptr || mat_size == nullptr ||
      buf == nullptr || buf_size < 0)
    return -1;
  if (layout_end(reinterpret_cast<uintptr_t>(buf), n) > static_cast<uintptr_t>(buf_size)) return -1;

  Layout l = carve(buf, n);
  const int32_t rows = 3 * n;
  const svd_desc desc{rows, UNKNOWNS, l.svd_buf, static_cast<int32_t>(svd_bytes(n))};
  svd_work *work = svd_create(&desc);
  if (work == nullptr) return -1;  // cannot happen with 1000 bytes per element

  double **pt = l.pt;
  for (int32_t i = 0; i < n; ++i) {
    pt[SIN_FP][i] = pm::sin(rad(fagl[i].x));
    pt[COS_FP][i] = pm::cos(rad(fagl[i].x));
    pt[SIN_FT][i] = pm::sin(rad(fagl[i].y));
    pt[COS_FT][i] = pm::cos(rad(fagl[i].y));
    pt[SIN_HP][i] = pm::sin(rad(hagl[i].x));
    pt[COS_HP][i] = pm::cos(rad(hagl[i].x));
    pt[SIN_HT][i] = pm::sin(rad(hagl[i].y));
    pt[COS_HT][i] = pm::cos(rad(hagl[i].y));
    pt[H_X][i] = pt[COS_HT][i] * pt[COS_HP][i];
    pt[H_Y][i] = pt[COS_HT][i] * pt[SIN_HP][i];
    pt[H_Z][i] = pt[SIN_HT][i];
    const double f[3] = {pt[COS_FT][i] * pt[COS_FP][i], pt[COS_FT][i] * pt[SIN_FP][i],
                         pt[SIN_FT][i]};
    for (int32_t c = 0; c < 3; ++c)
      for (int32_t j = 0; j < UNKNOWNS; ++j)
        pt[ROW0 + c * UNKNOWNS + j][i] = (j / 3 == c) ? f[j % 3] : 0.0;
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t c = 0; c < 3; ++c)
      for (int32_t j = 0; j < UNKNOWNS; ++j)
        l.a[(3 * i + c) * UNKNOWNS + j] = pt[ROW0 + c * UNKNOWNS + j][i];

  mat_hdr a{l.a, rows, UNKNOWNS};
  mat_hdr b{l.b, UNKNOWNS, rows};
  svd_pinv_qr(work, &a, &b);

  const double *h[3] = {pt[H_X], pt[H_Y], pt[H_Z]};
  double m[UNKNOWNS];
  for (int32_t k = 0; k < UNKNOWNS; ++k) {
    double s = 0;
    for (int32_t j = 0; j < rows; ++j) s += l.b[k * rows + j] * h[j % 3][j / 3];
    m[k] = s;
  }
  svd_release(work);
  std::memcpy(mat, m, sizeof m);
  *mat_size = MAT_BYTES;
  return 1;
}

}  // namespace zelt
