// SVD kernel: the decomposition and the pseudo-inverse checked against
// Eigen on seeded random matrices of the shapes the fits use and beyond
// (tall, wide, square, rank-deficient, badly scaled), the Moore-Penrose
// conditions, the workspace carving and the refusals.
#include <gtest/gtest.h>
#include "common/unpoison.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "SVD/svd.h"
#include "unit/test_matrices.h"

namespace {

using zelt_test::Mat;
using zelt_test::random_mat;
using zelt_test::low_rank;
using zelt::mat_hdr;
using zelt::svd_work;

// A workspace with the callers' sizing rule (1000 bytes per element).
struct Workspace {
  std::vector<unsigned char> buf;
  svd_work *work = nullptr;
  Workspace(int32_t rows, int32_t cols) : buf(static_cast<size_t>(rows) * cols * 1000 + 64) {
    zelt::svd_desc d{rows, cols, buf.data(), static_cast<int32_t>(buf.size())};
    work = zelt::svd_create(&d);
  }
};

mat_hdr hdr(Mat &m) {
  return mat_hdr{m.data(), static_cast<int32_t>(m.rows()), static_cast<int32_t>(m.cols())};
}

struct Decomp {
  Eigen::VectorXd w;
  Mat ut, vt;  // U^T, V^T as the kernel delivers them
  Mat pinv;
  double ratio;
};

Decomp run(Mat a) {
  const int32_t rows = static_cast<int32_t>(a.rows());
  const int32_t cols = static_cast<int32_t>(a.cols());
  Workspace ws(rows, cols);
  EXPECT_NE(ws.work, nullptr);
  Decomp d;
  d.pinv = Mat::Constant(cols, rows, 12345.0);
  mat_hdr src = hdr(a);
  mat_hdr dst = hdr(d.pinv);
  const Mat before = a;
  d.ratio = zelt::svd_pinv(ws.work, &src, &dst);
  EXPECT_EQ(std::memcmp(a.data(), before.data(), sizeof(double) * a.size()), 0) << "input changed";
  const int32_t mn = std::min(rows, cols);
  d.w = Eigen::Map<Eigen::VectorXd>(ws.work->w->data, mn);
  d.ut = Eigen::Map<Mat>(ws.work->u->data, mn, rows);
  d.vt = Eigen::Map<Mat>(ws.work->v->data, mn, cols);
  return d;
}

// Rows and columns scaled over many orders of magnitude.
Mat badly_scaled(int rows, int cols, unsigned seed) {
  Mat m = random_mat(rows, cols, seed);
  for (int i = 0; i < rows; ++i) m.row(i) *= std::pow(10.0, (i % 7) - 3);
  for (int j = 0; j < cols; ++j) m.col(j) *= std::pow(10.0, 2 * (j % 4) - 3);
  return m;
}

struct Figures {
  double sv_rel = 0;   // max |w - w_eigen| / w_eigen over well-separated values
  double sv_norm = 0;  // max |w - w_eigen| / w_max
  double mp = 0;       // max normalised Moore-Penrose residual
  double pinv_vs_eigen = 0;
};
// Worst figures per kind of matrix, printed by AccuracyFigures.
enum Kind { RANDOM, RANK_DEFICIENT, SCALED, KINDS };
Figures g_figs[KINDS];
Kind g_kind = RANDOM;

// Checks one decomposition and pseudo-inverse against Eigen; returns the
// normwise singular value error.
void check_against_eigen(const Mat &a, const std::string &what, int rank, double sv_tol_rel) {
  SCOPED_TRACE(what);
  Figures &g_fig = g_figs[g_kind];
  const Decomp d = run(a);
  const Eigen::Index rows = a.rows(), cols = a.cols();
  const Eigen::Index mn = std::min(rows, cols);

  Eigen::JacobiSVD<Eigen::MatrixXd> ref(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
  const Eigen::VectorXd sv = ref.singularValues();
  const double smax = sv(0);

  for (Eigen::Index i = 0; i < mn; ++i) {
    EXPECT_GE(d.w(i), 0.0);
    if (i > 0) EXPECT_LE(d.w(i), d.w(i - 1));
    const double err = std::fabs(d.w(i) - sv(i));
    EXPECT_LE(err, 1e-13 * smax) << "value " << i;
    g_fig.sv_norm = std::max(g_fig.sv_norm, err / smax);
    if (i < rank && sv(i) > 1e-3 * smax) {
      EXPECT_LE(err, sv_tol_rel * sv(i)) << "value " << i;
      g_fig.sv_rel = std::max(g_fig.sv_rel, err / sv(i));
    }
  }

  // Orthonormal singular vectors, and A = U diag(w) V^T.
  const double tol = 1e-13 * static_cast<double>(std::max(rows, cols));
  EXPECT_LE((d.ut * d.ut.transpose() - Mat::Identity(mn, mn)).norm(), tol);
  EXPECT_LE((d.vt * d.vt.transpose() - Mat::Identity(mn, mn)).norm(), tol);
  const Mat rebuilt = d.ut.transpose() * d.w.asDiagonal() * d.vt;
  EXPECT_LE((rebuilt - a).norm(), tol * a.norm());

  // Moore-Penrose conditions, each relative to the size of its terms.
  const Mat &x = d.pinv;
  const double na = a.norm(), nx = x.norm();
  const double r1 = (a * x * a - a).norm() / (na * nx * na);
  const double r2 = (x * a * x - x).norm() / (nx * na * nx);
  const Mat ax = a * x, xa = x * a;
  const double r3 = (ax - ax.transpose()).norm() / (na * nx);
  const double r4 = (xa - xa.transpose()).norm() / (na * nx);
  for (double r : {r1, r2, r3, r4}) {
    EXPECT_LE(r, tol);
    g_fig.mp = std::max(g_fig.mp, r);
  }

  // Same pseudo-inverse as Eigen's complete orthogonal decomposition
  // gives, where the rank is clear-cut.
  if (rank == mn || sv(rank - 1) > 1e6 * sv(rank < mn ? rank : mn - 1)) {
    const zelt_test::CodPinv cod = zelt_test::cod_pinv(a, rank);
    EXPECT_EQ(cod.rank, rank) << "Eigen's rank";
    const Mat &ref_pinv = cod.pinv;
    const double cond = sv(0) / sv(rank - 1);
    const double e = (x - ref_pinv).norm() / ref_pinv.norm();
    EXPECT_LE(e, 1e-14 * cond * static_cast<double>(std::max(rows, cols)));
    g_fig.pinv_vs_eigen = std::max(g_fig.pinv_vs_eigen, e / cond);
  }

  EXPECT_DOUBLE_EQ(d.ratio, d.w(0) >= zelt::SVD_EPS ? d.w(mn - 1) / d.w(0) : 0.0);
}

struct Shape {
  int rows, cols;
};

TEST(Svd, MatchesEigenOnRandomMatrices) {
  g_kind = RANDOM;
  const Shape shapes[] = {{20, 6}, {30, 9}, {200, 6}, {300, 9}, {6, 20}, {9, 30},  {6, 6},
                          {9, 9},  {1, 1},  {1, 7},   {7, 1},   {2, 2},  {40, 40}, {3, 2}};
  unsigned seed = 1;
  for (const Shape &s : shapes)
    for (int rep = 0; rep < 5; ++rep, ++seed)
      check_against_eigen(
          random_mat(s.rows, s.cols, seed),
          std::to_string(s.rows) + "x" + std::to_string(s.cols) + " seed " + std::to_string(seed),
          std::min(s.rows, s.cols), 1e-12);
}

TEST(Svd, MatchesEigenOnRankDeficientMatrices) {
  g_kind = RANK_DEFICIENT;
  const struct {
    int rows, cols, rank;
  } cases[] = {{20, 6, 3}, {30, 9, 1}, {9, 30, 4}, {12, 12, 5}, {200, 6, 5}, {6, 20, 2}};
  unsigned seed = 100;
  for (const auto &c : cases)
    for (int rep = 0; rep < 3; ++rep, ++seed) {
      const Mat a = low_rank(c.rows, c.cols, c.rank, seed);
      check_against_eigen(a, "rank " + std::to_string(c.rank) + " seed " + std::to_string(seed),
                          c.rank, 1e-12);
      // The values beyond the rank are at rounding level, so the
      // pseudo-inverse ignores them.
      const Decomp d = run(a);
      for (int i = c.rank; i < std::min(c.rows, c.cols); ++i) EXPECT_LE(d.w(i), 1e-14 * d.w(0));
    }
  // Exact zero columns and rows.
  Mat z = random_mat(10, 4, 7);
  z.col(2).setZero();
  check_against_eigen(z, "zero column", 3, 1e-12);
  Mat zr = random_mat(4, 10, 8);
  zr.row(0).setZero();
  check_against_eigen(zr, "zero row", 3, 1e-12);
}

TEST(Svd, MatchesEigenOnBadlyScaledMatrices) {
  g_kind = SCALED;
  unsigned seed = 200;
  const Shape shapes[] = {{20, 6}, {30, 9}, {9, 30}, {8, 8}};
  for (const Shape &s : shapes)
    for (int rep = 0; rep < 4; ++rep, ++seed) {
      // Small values of an ill-conditioned matrix are only determined to
      // eps * w_max in any backward-stable method, so the per-value
      // check applies to the values above 1e-3 w_max.
      check_against_eigen(badly_scaled(s.rows, s.cols, seed), "scaled seed " + std::to_string(seed),
                          std::min(s.rows, s.cols), 1e-11);
    }
  // Columns of the magnitudes a calibration Jacobian has (pixels, unit
  // vectors, per-radian derivatives of pixel errors).
  Mat j = random_mat(16, 6, 300);
  j.col(2) *= 1000.0;
  j.col(3) *= 1000.0;
  check_against_eigen(j, "jacobian-like", 6, 1e-12);
}

TEST(Svd, AccuracyFigures) {
  // Run after the comparisons above in the same process: prints the worst
  // errors seen, for the record.
  const char *names[KINDS] = {"random", "rank-deficient", "badly scaled"};
  for (int k = 0; k < KINDS; ++k)
    std::printf(
        "svd accuracy, %s: sv rel %.3g, sv normwise %.3g, Moore-Penrose %.3g, "
        "pinv vs Eigen / cond %.3g\n",
        names[k], g_figs[k].sv_rel, g_figs[k].sv_norm, g_figs[k].mp, g_figs[k].pinv_vs_eigen);
  SUCCEED();
}

TEST(Svd, WorkedExamples) {
  // (3, 4)^T: one singular value, 5.
  Mat a(2, 1);
  a << 3, 4;
  Decomp d = run(a);
  EXPECT_NEAR(d.pinv(0, 0), 0.12, 1e-15);
  EXPECT_NEAR(d.pinv(0, 1), 0.16, 1e-15);
  EXPECT_DOUBLE_EQ(d.ratio, 1.0);
  EXPECT_DOUBLE_EQ(d.w(0), 5.0);

  // diag(2, 0): the zero value is cut off.
  Mat g(2, 2);
  g << 2, 0, 0, 0;
  d = run(g);
  Mat want(2, 2);
  want << 0.5, 0, 0, 0;
  EXPECT_EQ(d.pinv, want);
  EXPECT_EQ(d.ratio, 0.0);

  // All zero: nothing above the cut-off.
  d = run(Mat::Zero(3, 2));
  EXPECT_EQ(d.pinv, Mat::Zero(2, 3));
  EXPECT_EQ(d.w, Eigen::VectorXd::Zero(2));
  EXPECT_EQ(d.ratio, 0.0);

  // A value just above the cut-off is inverted, one at it is not.
  Mat h(2, 2);
  h << 1, 0, 0, 1e-15;
  d = run(h);
  EXPECT_DOUBLE_EQ(d.pinv(1, 1), 1e15);
  h(1, 1) = 4.440892098500626e-16 * (1 + 4.440892098500626e-16);
  d = run(h);
  EXPECT_EQ(d.pinv(1, 1), 0.0);
}

TEST(Svd, WideIsTransposeOfTall) {
  for (const Shape s : {Shape{6, 20}, Shape{9, 30}, Shape{1, 4}}) {
    const Mat a = random_mat(s.rows, s.cols, 400 + static_cast<unsigned>(s.cols));
    const Decomp wide = run(a);
    const Decomp tall = run(a.transpose());
    EXPECT_LE((wide.pinv - tall.pinv.transpose()).norm(), 1e-14 * wide.pinv.norm());
    EXPECT_LE((wide.w - tall.w).norm(), 1e-14 * wide.w(0));
    // The exchange of U and V: A's left vectors are A^T's right ones.
    for (int i = 0; i < s.rows; ++i) {
      const double dot_u = std::fabs(wide.ut.row(i).dot(tall.vt.row(i)));
      EXPECT_NEAR(dot_u, 1.0, 1e-12);
    }
  }
}

TEST(Svd, RepeatedValuesKeepOrthonormalVectors) {
  // Identity and a matrix with a repeated value: ties must not break the
  // sort or the vectors.
  const Decomp id = run(Mat::Identity(5, 5));
  EXPECT_EQ(id.w, Eigen::VectorXd::Ones(5));
  EXPECT_LE((id.pinv - Mat::Identity(5, 5)).norm(), 1e-15);
  Mat q = random_mat(8, 4, 9).householderQr().householderQ() * Mat::Identity(8, 4);
  const Eigen::Vector4d s(3, 3, 1, 1);
  const Mat a = q * s.asDiagonal() * random_mat(4, 4, 10).householderQr().householderQ();
  g_kind = RANDOM;
  check_against_eigen(a, "repeated", 4, 1e-12);
}

TEST(Svd, WorkspaceIsReusable) {
  Workspace ws(20, 6);
  ASSERT_NE(ws.work, nullptr);
  for (unsigned seed = 500; seed < 505; ++seed) {
    Mat a = random_mat(20, 6, seed);
    Mat x(6, 20), fresh(6, 20);
    mat_hdr src = hdr(a), dst = hdr(x);
    zelt::svd_pinv(ws.work, &src, &dst);
    fresh = run(a).pinv;
    EXPECT_EQ(x, fresh);
  }
}

TEST(Svd, NonFiniteInputTerminates) {
  // NaN and infinity must neither hang (the sweep limit bounds the work)
  // nor crash nor trip a sanitizer.
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1e308}) {
    for (const Shape s : {Shape{20, 6}, Shape{6, 20}, Shape{3, 3}}) {
      Mat a = random_mat(s.rows, s.cols, 600);
      a(1, 2) = bad;
      Decomp d = run(a);
      (void)d;
    }
  }
  // The squares in the shift computation bound the usable range to about
  // 1e+-150, far outside what the fits produce; across that range the
  // values stay accurate.
  for (double mag : {1e150, 1e-150}) {
    const Mat a = random_mat(10, 4, 601) * mag;
    const Decomp d = run(a);
    Eigen::JacobiSVD<Eigen::MatrixXd> ref(a);
    EXPECT_LE((d.w - ref.singularValues()).norm(), 1e-13 * d.w(0)) << mag;
  }
}

// ------------------------------------------------------- records and carving

TEST(SvdWorkspace, CreateRefusesBadShapesAndShortBuffers) {
  std::vector<unsigned char> buf(100000);
  const int32_t size = static_cast<int32_t>(buf.size());
  for (auto [r, c] : {std::pair{0, 6}, std::pair{6, 0}, std::pair{-1, 6}, std::pair{6, -3}}) {
    zelt::svd_desc d{r, c, buf.data(), size};
    EXPECT_EQ(zelt::svd_create(&d), nullptr) << r << "x" << c;
  }
  zelt::svd_desc none{20, 6, nullptr, size};
  EXPECT_EQ(zelt::svd_create(&none), nullptr);
  EXPECT_EQ(zelt::svd_create(nullptr), nullptr);
  zelt::svd_desc huge{1 << 20, 6, buf.data(), size};
  EXPECT_EQ(zelt::svd_create(&huge), nullptr);

  // Find the smallest buffer that works; one byte less fails, and a failed
  // creation writes nothing beyond the buffer it was given.
  alignas(16) static unsigned char big[200000];
  int32_t need = 0;
  for (int32_t n = 1; n < 200000; ++n) {
    zelt::svd_desc d{20, 6, big, n};
    if (zelt::svd_create(&d) != nullptr) {
      need = n;
      break;
    }
  }
  ASSERT_GT(need, 0);
  // record, 3 headers, scratch (4*20 + 2*400 doubles + 16), U^T, V^T, w.
  const int32_t hdr16 = (static_cast<int32_t>(sizeof(mat_hdr)) + 15) / 16 * 16;
  const int32_t expect = (static_cast<int32_t>(sizeof(svd_work)) + 15) / 16 * 16 + 3 * hdr16 +
                         (880 * 8 + 16) + 6 * 20 * 8 + 6 * 6 * 8 + 6 * 8;
  EXPECT_EQ(need, expect);
  // The red-zone builds poison the gaps the carving skipped.
  zelt_test::unpoison(big, sizeof big);
  std::memset(big, 0xAB, sizeof big);
  zelt::svd_desc shortd{20, 6, big, need - 1};
  EXPECT_EQ(zelt::svd_create(&shortd), nullptr);
  for (size_t i = static_cast<size_t>(need - 1); i < sizeof big; ++i)
    ASSERT_EQ(big[i], 0xAB) << "written at " << i;
}

TEST(SvdWorkspace, CallersSizingCoversTheirLimits) {
  // The fits give 1000 bytes per element of their 2n x 6 and 3n x 9
  // matrices, for up to 100 points.
  for (int n = 1; n <= 100; ++n) {
    for (int k : {2, 3}) {
      const int32_t rows = k * n, cols = k == 2 ? 6 : 9;
      std::vector<unsigned char> buf(static_cast<size_t>(rows) * cols * 1000);
      zelt::svd_desc d{rows, cols, buf.data() + 3, static_cast<int32_t>(buf.size() - 3)};
      EXPECT_NE(zelt::svd_create(&d), nullptr) << n << " points, " << rows << "x" << cols;
    }
  }
}

TEST(SvdWorkspace, ArenaAlignsZeroFillsAndStopsWhenExhausted) {
  alignas(16) unsigned char buf[96];
  std::memset(buf, 0xFF, sizeof buf);
  zelt::mem_arena ar{buf + 3, 90};
  unsigned char *p = zelt::arena_alloc(&ar, 10, 16);
  ASSERT_EQ(p, buf + 16);  // 13 bytes of padding
  EXPECT_EQ(ar.remaining, 90 - 13 - 10);
  EXPECT_EQ(ar.cur, buf + 26);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(buf[26], 0xFF);
  unsigned char *q = zelt::arena_alloc(&ar, 48, 16);
  ASSERT_EQ(q, buf + 32);
  EXPECT_EQ(ar.remaining, 67 - 6 - 48);
  // 13 bytes left: a 16-byte request fails, the arena stays advanced and a
  // request that would have fitted before fails as well.
  EXPECT_EQ(zelt::arena_alloc(&ar, 16, 16), nullptr);
  EXPECT_LT(ar.remaining, 0);
  EXPECT_EQ(ar.cur, buf + 96);
  EXPECT_EQ(zelt::arena_alloc(&ar, 1, 16), nullptr);
  for (size_t i = 80; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xFF);
  zelt_test::unpoison(buf, sizeof buf);

  EXPECT_EQ(zelt::arena_alloc(nullptr, 1, 16), nullptr);
  zelt::mem_arena none{nullptr, 100};
  EXPECT_EQ(zelt::arena_alloc(&none, 1, 16), nullptr);
  zelt::mem_arena ok{buf, 96};
  EXPECT_EQ(zelt::arena_alloc(&ok, -1, 16), nullptr);
  EXPECT_EQ(zelt::arena_alloc(&ok, 1, 8), nullptr);
  zelt_test::unpoison(buf, sizeof buf);
}

TEST(SvdWorkspace, PinvRefusesBadRecords) {
  Workspace ws(4, 2);
  ASSERT_NE(ws.work, nullptr);
  Mat a = random_mat(4, 2, 700);
  Mat x = Mat::Constant(2, 4, 7.0);
  const Mat x0 = x;
  mat_hdr src = hdr(a), dst = hdr(x);

  struct {
    mat_hdr s, d;
    const char *msg;
  } cases[] = {
      {{a.data(), 0, 2}, dst, "src isn't a mat!"},
      {{a.data(), 4, 0}, dst, "src isn't a mat!"},
      {{nullptr, 4, 2}, dst, "src isn't a mat!"},
      {src, {x.data(), 0, 4}, "dst isn't a mat!"},
      {src, {nullptr, 2, 4}, "dst isn't a mat!"},
      {{a.data(), 2, 4}, {x.data(), 4, 2}, "src doesn't fit the svd work!"},
  };
  for (auto &c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(zelt::svd_pinv(ws.work, &c.s, &c.d), -1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.msg);
    EXPECT_EQ(x, x0);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(zelt::svd_pinv(ws.work, nullptr, &dst), -1.0);
  EXPECT_EQ(zelt::svd_pinv(nullptr, &src, &dst), -1.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "src isn't a mat!src doesn't fit the svd work!");

  // A destination of the wrong shape: the back-substitution refuses it.
  Mat xs = Mat::Constant(3, 4, 7.0);
  const Mat xs0 = xs;
  for (mat_hdr bad : {mat_hdr{xs.data(), 3, 4}, mat_hdr{xs.data(), 2, 3}}) {
    testing::internal::CaptureStdout();
    zelt::svd_pinv(ws.work, &src, &bad);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR! V or U matrix must be square\n");
    EXPECT_EQ(xs, xs0);
  }
  testing::internal::CaptureStdout();
  zelt::svd_bksb(nullptr, &dst);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR! V or U matrix must be square\n");
}

TEST(SvdWorkspace, DecompRefusesMismatchedShapes) {
  Mat a = random_mat(4, 2, 800);
  std::vector<double> scratch(4 * 4 + 2 * 16, 0.0), ub(8, -1.0), vb(4, -1.0), wb(2, -1.0);
  mat_hdr src = hdr(a);
  mat_hdr u{ub.data(), 2, 4}, v{vb.data(), 2, 2}, w{wb.data(), 2, 1};
  mat_hdr u_bad{ub.data(), 2, 3}, w_bad{wb.data(), 1, 1};
  EXPECT_EQ(zelt::svd_decomp(&src, &w, &u_bad, &v, scratch.data()), -1);
  EXPECT_EQ(zelt::svd_decomp(&src, &w_bad, &u, &v, scratch.data()), -1);
  EXPECT_EQ(zelt::svd_decomp(&src, &w, &u, &v, nullptr), -1);
  EXPECT_EQ(ub, std::vector<double>(8, -1.0));
  EXPECT_EQ(zelt::svd_decomp(&src, &w, &u, &v, scratch.data()), 0);
  Eigen::JacobiSVD<Eigen::MatrixXd> ref(a);
  EXPECT_NEAR(wb[0], ref.singularValues()(0), 1e-14);
  EXPECT_NEAR(wb[1], ref.singularValues()(1), 1e-14);
}

TEST(SvdHelpers, Transpose) {
  Mat a = random_mat(3, 5, 900);
  Mat t(5, 3);
  mat_hdr s = hdr(a), d = hdr(t);
  EXPECT_EQ(zelt::mat_transpose(&d, &s), 0);
  EXPECT_EQ(t, a.transpose());

  Mat wrong = Mat::Constant(3, 5, 1.0);
  mat_hdr bad_shapes[] = {hdr(wrong), {t.data(), 5, 5}, {t.data(), 3, 3}};
  for (mat_hdr &bad : bad_shapes) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(zelt::mat_transpose(&bad, &s), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!\n");
  }
  EXPECT_EQ(wrong, Mat::Constant(3, 5, 1.0));
  mat_hdr nodata{nullptr, 3, 5};
  testing::internal::CaptureStdout();
  EXPECT_EQ(zelt::mat_transpose(&d, &nodata), -1);
  mat_hdr nodst{nullptr, 5, 3};
  EXPECT_EQ(zelt::mat_transpose(&nodst, &s), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!\nERROR!\n");
}

TEST(SvdHelpers, HypotSafe) {
  EXPECT_EQ(zelt::hypot_safe(3, 4), 5);
  EXPECT_EQ(zelt::hypot_safe(-4, 3), 5);
  EXPECT_EQ(zelt::hypot_safe(0, 0), 0);
  EXPECT_EQ(zelt::hypot_safe(0, -2), 2);
  EXPECT_DOUBLE_EQ(zelt::hypot_safe(3e300, 4e300), 5e300);
  EXPECT_DOUBLE_EQ(zelt::hypot_safe(3e-300, 4e-300), 5e-300);
  EXPECT_DOUBLE_EQ(zelt::hypot_safe(1, 1), std::sqrt(2.0));
}

}  // namespace
