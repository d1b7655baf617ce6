// The QR pseudo-inverse the fits use: checked against Eigen's complete
// orthogonal decomposition and against the decomposition path (svd_pinv)
// on random, rank-deficient, badly scaled matrices and on Jacobians of the
// pinhole fit; the cut-off exactly as the decomposition path applies it;
// and the workspace's scratch area touched only as far as it is used.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "SVD/svd.h"
#include "unit/test_matrices.h"
#include "support/angles.h"
#include "support/common.h"

namespace {

using zelt_test::Mat;
using zelt_test::random_mat;
using zelt_test::low_rank;
using zelt::mat_hdr;

struct Workspace {
  std::vector<unsigned char> buf;
  zelt::svd_work *work = nullptr;
  Workspace(int32_t rows, int32_t cols, unsigned char fill = 0)
      : buf(static_cast<size_t>(rows) * cols * 1000 + 64, fill) {
    zelt::svd_desc d{rows, cols, buf.data(), static_cast<int32_t>(buf.size())};
    work = zelt::svd_create(&d);
  }
};

Mat qr_pinv(Mat a, Workspace &ws) {
  Mat x = Mat::Constant(a.cols(), a.rows(), 12345.0);
  mat_hdr s{a.data(), static_cast<int32_t>(a.rows()), static_cast<int32_t>(a.cols())};
  mat_hdr d{x.data(), static_cast<int32_t>(x.rows()), static_cast<int32_t>(x.cols())};
  const Mat before = a;
  EXPECT_EQ(zelt::svd_pinv_qr(ws.work, &s, &d), 1);
  EXPECT_EQ(a, before) << "input changed";
  return x;
}
Mat qr_pinv(const Mat &a) {
  Workspace ws(static_cast<int32_t>(a.rows()), static_cast<int32_t>(a.cols()));
  return qr_pinv(a, ws);
}
Mat svd_pinv(Mat a) {
  Workspace ws(static_cast<int32_t>(a.rows()), static_cast<int32_t>(a.cols()));
  Mat x(a.cols(), a.rows());
  mat_hdr s{a.data(), static_cast<int32_t>(a.rows()), static_cast<int32_t>(a.cols())};
  mat_hdr d{x.data(), static_cast<int32_t>(x.rows()), static_cast<int32_t>(x.cols())};
  zelt::svd_pinv(ws.work, &s, &d);
  return x;
}

// The pinhole fit's Jacobian (columns fx, fy, a0, b0, u0, v0) for the
// points of a 704 x 576 camera at fx = fy = 1000, u0 = 352, v0 = 288,
// a0 = 120, b0 = 30 degrees, evaluated at the given parameters.
Mat cali_jacobian(int n, double fx, double fy, double a0, double b0, double u0, double v0) {
  auto rad = [](double d) { return zelt::PI_F * d / 180.0; };
  Mat j(2 * n, 6);
  for (int i = 0; i < n; ++i) {
    const double p = 100 + 40.0 * ((i * 7) % n) / n, t = 20 + 20.0 * ((i * 3) % n) / n;
    // Pixels of the true camera, rounded as a host's clicks are.
    const double s30 = std::sin(rad(30)), c30 = std::cos(rad(30));
    const double st = std::sin(rad(t)), ct = std::cos(rad(t));
    const double sp0 = std::sin(rad(p - 120)), cp0 = std::cos(rad(p - 120));
    const double z0 = s30 * st + c30 * ct * cp0, y0 = c30 * st - s30 * ct * cp0;
    const double x = std::round(352 + 1000 * ct * sp0 / z0), y = std::round(288 + 1000 * y0 / z0);
    const double sb = std::sin(rad(b0)), cb = std::cos(rad(b0));
    const double sp = std::sin(rad(p - a0)), cp = std::cos(rad(p - a0));
    const double zc = sb * st + cb * ct * cp, yc = cb * st - sb * ct * cp, xc = ct * sp;
    const double du = x - u0, dv = y - v0;
    j.row(2 * i) << -xc, 0, du * cb * ct * sp + fx * ct * cp, yc * du, -zc, 0;
    j.row(2 * i + 1) << 0, -yc, dv * cb * ct * sp + fy * sb * ct * sp, yc * dv + zc * fy, 0, -zc;
  }
  return j;
}

// Eigen's pseudo-inverse and the condition number of the part that the
// rank keeps.
struct Reference {
  Mat pinv;
  double cond;
};
Reference eigen_pinv(const Mat &a, int rank) {
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(a);
  const Eigen::VectorXd sv = svd.singularValues();
  Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> cod(a);
  if (rank < std::min(a.rows(), a.cols())) cod.setThreshold(1e-10);
  return {cod.pseudoInverse(), sv(0) / sv(rank - 1)};
}

// Relative errors against Eigen of the QR path and of the decomposition
// path, per kind of matrix.
struct Kind {
  const char *name;
  std::vector<double> qr, svd;
  double worst_over_cond = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}
double largest(const std::vector<double> &v) {
  return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

void check(Kind &k, const Mat &a, int rank, const std::string &what) {
  SCOPED_TRACE(what);
  const Mat x = qr_pinv(a);
  const Reference ref = eigen_pinv(a, rank);
  const double e = (x - ref.pinv).norm() / ref.pinv.norm();
  EXPECT_LE(e, 1e-14 * ref.cond * static_cast<double>(std::max(a.rows(), a.cols())));
  k.qr.push_back(e);
  k.svd.push_back((svd_pinv(a) - ref.pinv).norm() / ref.pinv.norm());
  k.worst_over_cond = std::max(k.worst_over_cond, e / ref.cond);
  // Moore-Penrose conditions.
  const double na = a.norm(), nx = x.norm();
  const double tol = 1e-13 * static_cast<double>(std::max(a.rows(), a.cols()));
  EXPECT_LE((a * x * a - a).norm() / (na * nx * na), tol);
  EXPECT_LE((x * a * x - x).norm() / (nx * na * nx), tol);
  const Mat ax = a * x, xa = x * a;
  EXPECT_LE((ax - ax.transpose()).norm() / (na * nx), tol);
  EXPECT_LE((xa - xa.transpose()).norm() / (na * nx), tol);
}

Kind g_kinds[] = {{"random"}, {"rank-deficient"}, {"badly scaled"}, {"calibration Jacobian"}};

TEST(SvdQr, MatchesEigenOnRandomMatrices) {
  unsigned seed = 1;
  for (auto [r, c] : {std::pair{20, 6}, std::pair{30, 9}, std::pair{200, 6}, std::pair{300, 9},
                      std::pair{6, 6}, std::pair{12, 6}, std::pair{9, 9}, std::pair{1, 1},
                      std::pair{7, 1}, std::pair{40, 40}, std::pair{6, 20}, std::pair{9, 30}})
    for (int rep = 0; rep < 5; ++rep, ++seed)
      check(g_kinds[0], random_mat(r, c, seed), std::min(r, c),
            std::to_string(r) + "x" + std::to_string(c) + " seed " + std::to_string(seed));
}

TEST(SvdQr, MatchesEigenOnRankDeficientMatrices) {
  unsigned seed = 100;
  for (auto [r, c, k] : {std::tuple{20, 6, 3}, std::tuple{30, 9, 1}, std::tuple{200, 6, 5},
                         std::tuple{12, 12, 5}, std::tuple{300, 9, 8}, std::tuple{6, 6, 2}})
    for (int rep = 0; rep < 3; ++rep, ++seed) {
      const Mat a = low_rank(r, c, k, seed);
      check(g_kinds[1], a, k, "rank " + std::to_string(k) + " seed " + std::to_string(seed));
    }
  // Exact zero columns (a zero diagonal entry of R).
  for (int col : {0, 2, 5}) {
    Mat z = random_mat(20, 6, 7);
    z.col(col).setZero();
    check(g_kinds[1], z, 5, "zero column " + std::to_string(col));
  }
  EXPECT_EQ(qr_pinv(Mat::Zero(20, 6)), Mat::Zero(6, 20));
}

TEST(SvdQr, MatchesEigenOnBadlyScaledMatrices) {
  unsigned seed = 200;
  for (auto [r, c] : {std::pair{20, 6}, std::pair{30, 9}, std::pair{200, 6}, std::pair{8, 8}})
    for (int rep = 0; rep < 4; ++rep, ++seed) {
      Mat m = random_mat(r, c, seed);
      for (int i = 0; i < r; ++i) m.row(i) *= std::pow(10.0, (i % 7) - 3);
      for (int j = 0; j < c; ++j) m.col(j) *= std::pow(10.0, 2 * (j % 4) - 3);
      check(g_kinds[2], m, c, "scaled seed " + std::to_string(seed));
    }
}

TEST(SvdQr, MatchesEigenOnCalibrationJacobians) {
  // At the fit's start values, on the way, and at the solution, for the
  // point counts a host gives.
  for (int n : {3, 5, 8, 10, 30, 100})
    for (auto [fx, a0, b0, u0] : {std::tuple{800.0, 118.0, 29.0, 352.0},
                                  std::tuple{950.0, 121.5, 30.5, 340.0},
                                  std::tuple{1000.0, 120.0, 30.0, 352.0}})
      check(g_kinds[3], cali_jacobian(n, fx, fx, a0, b0, u0, 288), 6,
            std::to_string(n) + " points, fx " + std::to_string(fx));
}

TEST(SvdQr, AccuracyFigures) {
  // Run after the comparisons above in the same process: prints what they
  // saw, for the record.
  for (const Kind &k : g_kinds)
    std::printf(
        "pinv vs Eigen, %s (%zu matrices): QR path median %.3g max %.3g (max / cond %.3g); "
        "decomposition path median %.3g max %.3g\n",
        k.name, k.qr.size(), median(k.qr), largest(k.qr), k.worst_over_cond, median(k.svd),
        largest(k.svd));
  SUCCEED();
}

TEST(SvdQr, CutOffAsTheDecompositionPath) {
  // (3, 4)^T and diag(2, 0), as in the decomposition path.
  Mat a(2, 1);
  a << 3, 4;
  Mat x = qr_pinv(a);
  EXPECT_NEAR(x(0, 0), 0.12, 1e-15);
  EXPECT_NEAR(x(0, 1), 0.16, 1e-15);
  Mat g(2, 2);
  g << 2, 0, 0, 0;
  Mat want(2, 2);
  want << 0.5, 0, 0, 0;
  EXPECT_EQ(qr_pinv(g), want);
  // A value just above the cut-off is inverted, one at it is not: the
  // direct path must not be taken where the rule decides.
  for (int rows : {2, 20}) {
    Mat h = Mat::Zero(rows, 2);
    h(0, 0) = 1;
    h(1, 1) = 1e-15;
    EXPECT_DOUBLE_EQ(qr_pinv(h)(1, 1), 1e15) << rows;
    h(1, 1) = 4.440892098500626e-16 * (1 + 4.440892098500626e-16);
    EXPECT_EQ(qr_pinv(h)(1, 1), 0.0) << rows;
    // Both at once in a rotated frame: the values are those of the
    // triangle, the rule the same.
    const Mat q = random_mat(rows, rows, 5).householderQr().householderQ();
    h(1, 1) = 1e-17;
    const Mat hr = q * h;
    const Mat xr = qr_pinv(hr);
    const Mat ref = svd_pinv(hr);
    EXPECT_LE((xr - ref).norm(), 1e-14 * ref.norm()) << rows;
    EXPECT_NEAR(xr.norm(), 1.0, 1e-12) << rows;
  }
}

TEST(SvdQr, WideGoesThroughTheDecomposition) {
  for (auto [r, c] : {std::pair{2, 6}, std::pair{4, 6}, std::pair{3, 9}, std::pair{6, 9}}) {
    const Mat a = random_mat(r, c, 40 + static_cast<unsigned>(r));
    EXPECT_EQ(qr_pinv(a), svd_pinv(a)) << r << "x" << c;
  }
}

TEST(SvdQr, RefusesBadRecords) {
  Workspace ws(20, 6);
  Mat a = random_mat(20, 6, 3);
  Mat x = Mat::Constant(6, 20, 7.0);
  const Mat x0 = x;
  mat_hdr src{a.data(), 20, 6}, dst{x.data(), 6, 20};
  struct {
    mat_hdr s, d;
    const char *msg;
  } cases[] = {
      {{a.data(), 0, 6}, dst, "src isn't a mat!"},
      {{nullptr, 20, 6}, dst, "src isn't a mat!"},
      {src, {nullptr, 6, 20}, "dst isn't a mat!"},
      {{a.data(), 6, 20}, dst, "src doesn't fit the svd work!"},
      {src, {x.data(), 20, 6}, "ERROR! V or U matrix must be square\n"},
      {src, {x.data(), 5, 20}, "ERROR! V or U matrix must be square\n"},
  };
  for (auto &c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(zelt::svd_pinv_qr(ws.work, &c.s, &c.d), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.msg);
    EXPECT_EQ(x, x0);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(zelt::svd_pinv_qr(nullptr, &src, &dst), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "src doesn't fit the svd work!");
}

TEST(SvdQr, TouchesOnlyTheScratchItUses) {
  // Beyond the part svd_scratch_used names, the scratch area keeps what
  // the buffer held before, whichever path the matrices take; the part
  // itself is cleared by svd_create.
  for (auto [r, c] : {std::pair{20, 6}, std::pair{200, 6}, std::pair{300, 9}, std::pair{6, 6},
                      std::pair{10, 6}, std::pair{2, 6}, std::pair{9, 30}}) {
    SCOPED_TRACE(std::to_string(r) + "x" + std::to_string(c));
    Workspace ws(r, c, 0xA5);
    ASSERT_NE(ws.work, nullptr);
    const size_t mx = static_cast<size_t>(std::max(r, c));
    const size_t used = zelt::svd_scratch_used(r, c);
    const size_t reserved = 4 * mx + 2 * mx * mx;
    ASSERT_LE(used, reserved);
    const auto *bytes = reinterpret_cast<const unsigned char *>(ws.work->scratch);
    for (size_t i = 0; i < used * sizeof(double); ++i) ASSERT_EQ(bytes[i], 0) << i;
    const int k = std::min(r, c);
    for (const Mat &a : {random_mat(r, c, 9), Mat(random_mat(r, k > 1 ? k - 1 : 1, 10) *
                                                  random_mat(k > 1 ? k - 1 : 1, c, 11))}) {
      qr_pinv(a, ws);
      Mat x(c, r);
      Mat b = a;
      mat_hdr s{b.data(), r, c}, d{x.data(), c, r};
      zelt::svd_pinv(ws.work, &s, &d);
    }
    size_t touched = 0;
    for (size_t i = used * sizeof(double); i < reserved * sizeof(double); ++i)
      touched += bytes[i] != 0xA5;
    EXPECT_EQ(touched, 0u);
  }
}

}  // namespace
