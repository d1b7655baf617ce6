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

// The fit's blocks in buf, in carving order: the one description of its
// layout, which sizes it (fs_cali_mat_buf_size, the refusal) and carves it.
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

Layout lay_out_fit(Carver &c, int32_t n) {
  Layout l{};
  l.a = c.take<double>(a_bytes(n));
  l.b = c.take<double>(a_bytes(n));
  l.svd_buf = c.take(svd_bytes(n));
  for (auto &p : l.pt) p = c.take<double>(POINT_ARRAY_BYTES);
  return l;
}

// Whether buf_size bytes from buf hold the layout for n points (measured
// at buf's own alignment).
bool layout_fits(const void *buf, int32_t n, int32_t buf_size) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(buf);
  Carver m = Carver::measure(at);
  lay_out_fit(m, n);
  return m.cursor() - at <= static_cast<uintptr_t>(buf_size);
}

double rad(int32_t tenths) {
  return PI_F * tenths / HALF_TURN;
}

// The per-point arrays of n points and, from them, the system matrix A.
void build_system(const Layout &l, const pt32 *fagl, const pt32 *hagl, int32_t n) {
  double *const *pt = l.pt;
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
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t j = 0; j < UNKNOWNS; ++j)
        pt[ROW0 + r * UNKNOWNS + j][i] = (j / 3 == r) ? f[j % 3] : 0.0;
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t j = 0; j < UNKNOWNS; ++j)
        l.a[(3 * i + r) * UNKNOWNS + j] = pt[ROW0 + r * UNKNOWNS + j][i];
}

// mat = B r: the pseudo-inverse applied to the dome vectors.
void solution(const Layout &l, int32_t rows, double *m) {
  const double *h[3] = {l.pt[H_X], l.pt[H_Y], l.pt[H_Z]};
  for (int32_t k = 0; k < UNKNOWNS; ++k) {
    double s = 0;
    for (int32_t j = 0; j < rows; ++j) s += l.b[k * rows + j] * h[j % 3][j / 3];
    m[k] = s;
  }
}

}  // namespace

int64_t fs_cali_mat_buf_size(int32_t n) {
  if (n < 0 || n > FS_SIZED_POINTS) return -1;
  Carver m = Carver::measure();
  lay_out_fit(m, n);
  return static_cast<int64_t>(m.bound());
}

int32_t fs_cali_mat(const pt32 *fagl, const pt32 *hagl, int32_t n, int32_t CW, int32_t CH,
                    double *mat, int32_t *mat_size, void *buf, int32_t buf_size) {
  (void)CW;
  (void)CH;
  if (n < 1 || n > MAX_CALI_POINTS) return -1;
  if (fagl == nullptr || hagl == nullptr || mat == nullptr || mat_size == nullptr ||
      buf == nullptr || buf_size < 0)
    return -1;
  if (!layout_fits(buf, n, buf_size)) return -1;

  Carver c(buf);
  const Layout l = lay_out_fit(c, n);
  const int32_t rows = 3 * n;
  const svd_desc desc{rows, UNKNOWNS, l.svd_buf, static_cast<int32_t>(svd_bytes(n))};
  svd_work *work = svd_create(&desc);
  if (work == nullptr) return -1;  // cannot happen with 1000 bytes per element

  build_system(l, fagl, hagl, n);

  mat_hdr a{l.a, rows, UNKNOWNS};
  mat_hdr b{l.b, UNKNOWNS, rows};
  svd_pinv_qr(work, &a, &b);

  double m[UNKNOWNS];
  solution(l, rows, m);
  svd_release(work);
  std::memcpy(mat, m, sizeof m);
  *mat_size = MAT_BYTES;
  return 1;
}

}  // namespace zelt
