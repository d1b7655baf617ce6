// Fit of the fisheye direction matrix: exact fits, the minimum-norm
// rank-one case, agreement with an independent least-squares solve, and the
// refusals.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/angles.h"
#include "support/common.h"
#include "geometry/fisheye.h"
#include "geometry/fisheye_fit.h"

using namespace zelt;

namespace {

// Unit vector of an angle pair in tenths of a degree.
Eigen::Vector3d unit(const pt32 &a) {
  const double p = PI_F * a.x / 1800, t = PI_F * a.y / 1800;
  return {std::cos(t) * std::cos(p), std::cos(t) * std::sin(p), std::sin(t)};
}

class CaliMat : public ::testing::Test {
 protected:
  // Fits into a buffer at a deliberately odd address.
  int32_t fit(const std::vector<pt32> &f, const std::vector<pt32> &h) {
    const int32_t n = static_cast<int32_t>(f.size());
    // A fresh buffer every time: the carving may poison the gaps of the
    // last one in the sanitizer builds.
    buf_ = std::vector<unsigned char>(size_t(fs_cali_mat_buf_size(n)) + 16);
    for (double &m : mat_) m = -777;
    mat_size_ = -1;
    return fs_cali_mat(f.data(), h.data(), n, 704, 576, mat_, &mat_size_, buf_.data() + 3,
                       static_cast<int32_t>(fs_cali_mat_buf_size(n)));
  }
  void expect_mat(const double (&want)[9], double tol) {
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(mat_[k], want[k], tol) << "mat[" << k << "]";
  }

  std::vector<unsigned char> buf_;
  double mat_[9] = {};
  int32_t mat_size_ = -1;
};

const std::vector<pt32> kLens = {{0, 100}, {900, 300}, {1800, 600}, {2700, 850}, {450, 450}};

TEST_F(CaliMat, SameAnglesGiveTheIdentity) {
  EXPECT_EQ(fit(kLens, kLens), 1);
  EXPECT_EQ(mat_size_, 72);
  expect_mat({1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-12);
}

TEST_F(CaliMat, HalfTurnInPanGivesDiagMinusOneMinusOneOne) {
  const std::vector<pt32> dome = {{1800, 100}, {2700, 300}, {0, 600}, {900, 850}, {2250, 450}};
  EXPECT_EQ(fit(kLens, dome), 1);
  EXPECT_EQ(mat_size_, 72);
  // PI_F is pi rounded to single precision: a pan of 1800 tenths turns by
  // PI_F, not pi, which leaves entries of order 1e-7.
  expect_mat({-1, 0, 0, 0, -1, 0, 0, 0, 1}, 1e-6);
}

TEST_F(CaliMat, SinglePointGivesTheRankOneMinimumNormMatrix) {
  const pt32 f{600, 200}, h{3100, 450};
  EXPECT_EQ(fit({f}, {h}), 1);
  EXPECT_EQ(mat_size_, 72);
  const Eigen::Matrix3d want = unit(h) * unit(f).transpose();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mat_[r * 3 + c], want(r, c), 1e-12);
}

TEST_F(CaliMat, AgreesWithAnIndependentLeastSquaresSolve) {
  // A rotated dome with noisy readings, for a few point counts up to the
  // limit.
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<int32_t> pan(0, 3600), tilt(0, 900), noise(-15, 15);
  const Eigen::Matrix3d rot = (Eigen::AngleAxisd(0.7, Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(0.2, Eigen::Vector3d(1, 1, 0).normalized()))
                                  .toRotationMatrix();
  for (int32_t n : {3, 7, 40, MAX_CALI_POINTS}) {
    std::vector<pt32> f(static_cast<size_t>(n)), h(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      f[size_t(i)] = {pan(rng), tilt(rng)};
      const Eigen::Vector3d d = rot * unit(f[size_t(i)]);
      const double dp = std::atan2(d.y(), d.x()) * 1800 / PI_F;
      const double dt = std::asin(d.z()) * 1800 / PI_F;
      h[size_t(i)] = {static_cast<int32_t>(dp) + noise(rng), static_cast<int32_t>(dt) + noise(rng)};
    }
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(3 * n, 9);
    Eigen::VectorXd r(3 * n);
    for (int32_t i = 0; i < n; ++i) {
      const Eigen::Vector3d fv = unit(f[size_t(i)]), hv = unit(h[size_t(i)]);
      for (int c = 0; c < 3; ++c) {
        A.block<1, 3>(3 * i + c, 3 * c) = fv.transpose();
        r(3 * i + c) = hv(c);
      }
    }
    const Eigen::VectorXd want = A.colPivHouseholderQr().solve(r);
    ASSERT_EQ(fit(f, h), 1) << n;
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(mat_[k], want(k), 1e-9) << "n " << n << " k " << k;
    // The fit is close to the rotation the readings came from.
    if (n >= 40)
      for (int k = 0; k < 9; ++k) EXPECT_NEAR(mat_[k], rot(k / 3, k % 3), 0.02);
  }
}

TEST_F(CaliMat, CoplanarDirectionsGiveTheMinimumNormSolution) {
  // All points on the horizon: the z column is undetermined and comes out
  // 0, where Eigen's complete orthogonal decomposition agrees.
  const std::vector<pt32> f = {{0, 0}, {900, 0}, {1300, 0}, {2500, 0}};
  const std::vector<pt32> h = {{100, 0}, {1000, 0}, {1400, 0}, {2600, 0}};
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(12, 9);
  Eigen::VectorXd r(12);
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) {
      A.block<1, 3>(3 * i + c, 3 * c) = unit(f[size_t(i)]).transpose();
      r(3 * i + c) = unit(h[size_t(i)])(c);
    }
  const Eigen::VectorXd want = A.completeOrthogonalDecomposition().solve(r);
  ASSERT_EQ(fit(f, h), 1);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(mat_[k], want(k), 1e-9) << k;
  EXPECT_NEAR(mat_[2], 0, 1e-12);
  EXPECT_NEAR(mat_[5], 0, 1e-12);
  EXPECT_NEAR(mat_[8], 0, 1e-12);
}

int32_t wrap_pan(long p) {
  return int32_t(((p % 3600) + 3600) % 3600);
}

// One mistyped dome reading: a pan off by a quarter or half turn, a tilt of
// the wrong sign, pan and tilt swapped, a digit too many, random angles.
void mistype(pt32 &p, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(0, 1);
  switch (rng() % 6) {
    case 0: p.x = wrap_pan(p.x + 900); break;
    case 1: p.x = wrap_pan(p.x + 1800); break;
    case 2: p.y = -p.y; break;
    case 3: p = {wrap_pan(p.y), std::min(p.x, 900)}; break;
    case 4: p.x = wrap_pan(long(p.x) * 10); break;
    default: p = {int32_t(u(rng) * 3600), int32_t(u(rng) * 1800) - 900}; break;
  }
}

// Every fit of point pairs is a matrix that the jobs read: 6000 fits of 1
// to 100 pairs from a rotated or mirrored dome, with reading noise up to
// 20 degrees, mistyped pairs, points bunched in a few degrees of the lens,
// and pairs of nothing but random angles.
TEST_F(CaliMat, EveryFitIsReadAsADirectionMatrix) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> u(0, 1);
  std::normal_distribution<double> g(0, 1);
  const int32_t counts[] = {1, 2, 3, 4, 6, 10, 20, 50, MAX_CALI_POINTS};
  const double noise_deg[] = {0, 0.5, 2, 20};
  double smallest = 1e300;
  for (int trial = 0; trial < 6000; ++trial) {
    const size_t n = size_t(counts[trial % 9]);
    Eigen::Matrix3d rot =
        Eigen::Quaterniond(g(rng), g(rng), g(rng), g(rng)).normalized().toRotationMatrix();
    if (trial % 2) rot.col(0) *= -1;
    const double noise = noise_deg[(trial / 9) % 4] * 10;
    const bool bunched = trial % 5 == 0, random = trial % 7 == 0;
    const double at_p = u(rng) * 3600, at_t = u(rng) * 900;
    std::vector<pt32> f(n), h(n);
    for (size_t i = 0; i < n; ++i) {
      f[i] = bunched ? pt32{wrap_pan(std::lround(at_p + 30 * g(rng))),
                            int32_t(std::clamp(at_t + 30 * g(rng), 0.0, 900.0))}
                     : pt32{int32_t(u(rng) * 3600), int32_t(u(rng) * 900)};
      const Eigen::Vector3d d = rot * unit(f[i]);
      const double dp = std::atan2(d.y(), d.x()) * 1800 / PI_F + noise * g(rng);
      const double dt = std::asin(std::clamp(d.z(), -1.0, 1.0)) * 1800 / PI_F + noise * g(rng);
      h[i] = {wrap_pan(std::lround(dp)), int32_t(std::clamp(std::lround(dt), -900L, 900L))};
      if (random) h[i] = {int32_t(u(rng) * 3600), int32_t(u(rng) * 1800) - 900};
    }
    for (size_t k = rng() % 3 + (trial % 3 == 0 ? n / 3 : 0); k > 0; --k) mistype(h[rng() % n], rng);
    ASSERT_EQ(fit(f, h), 1) << trial;
    double read[9];
    ASSERT_TRUE(fs_mat_read(mat_, read)) << "trial " << trial << ", " << n << " pairs";
    double sq = 0;
    for (double v : mat_) sq += v * v;
    smallest = std::min(smallest, std::sqrt(sq));
  }
  // Far above the lower bound even with pairs of random angles.
  EXPECT_GT(smallest, 16 * FS_MAT_NORM_MIN);
}

TEST_F(CaliMat, RefusesBadCountsPointersAndShortBuffers) {
  const std::vector<pt32> f(101, pt32{100, 100});
  std::vector<unsigned char> big(size_t(fs_cali_mat_buf_size(101)) + 16);
  double mat[9];
  for (double &m : mat) m = -777;
  int32_t mat_size = -1;
  auto untouched = [&] {
    for (double m : mat) EXPECT_EQ(m, -777);
    EXPECT_EQ(mat_size, -1);
  };
  const int32_t size = static_cast<int32_t>(big.size());
  for (int32_t n : {0, -1, 101}) {
    EXPECT_EQ(fs_cali_mat(f.data(), f.data(), n, 0, 0, mat, &mat_size, big.data(), size), -1) << n;
    untouched();
  }
  EXPECT_EQ(fs_cali_mat(nullptr, f.data(), 5, 0, 0, mat, &mat_size, big.data(), size), -1);
  EXPECT_EQ(fs_cali_mat(f.data(), nullptr, 5, 0, 0, mat, &mat_size, big.data(), size), -1);
  EXPECT_EQ(fs_cali_mat(f.data(), f.data(), 5, 0, 0, mat, &mat_size, nullptr, size), -1);
  EXPECT_EQ(fs_cali_mat(f.data(), f.data(), 5, 0, 0, nullptr, &mat_size, big.data(), size), -1);
  EXPECT_EQ(fs_cali_mat(f.data(), f.data(), 5, 0, 0, mat, nullptr, big.data(), size), -1);
  untouched();

  // A buffer one byte short of the layout: refused, nothing written
  // anywhere, not even in the bytes it was given.
  for (int32_t n : {1, 5, 100}) {
    const size_t bound = size_t(fs_cali_mat_buf_size(n));
    // Smallest size accepted at a 16-aligned address (each probe in a
    // buffer of its own).
    auto accepted = [&](int32_t size) {
      std::vector<unsigned char> probe(bound + 32);
      double m2[9];
      int32_t s2;
      return fs_cali_mat(f.data(), f.data(), n, 0, 0, m2, &s2, align_block<void>(probe.data()),
                         size) == 1;
    };
    int32_t lo = 0, hi = static_cast<int32_t>(bound);
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (accepted(mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    EXPECT_LE(size_t(lo), bound);
    EXPECT_GE(lo, 27432 * n + 30400);  // the blocks themselves

    std::vector<unsigned char> exact(bound + 64, 0xA5);
    unsigned char *b = align_block<unsigned char>(exact.data());
    EXPECT_EQ(fs_cali_mat(f.data(), f.data(), n, 0, 0, mat, &mat_size, b, lo - 1), -1);
    untouched();
    for (unsigned char c : exact) ASSERT_EQ(c, 0xA5);
    EXPECT_EQ(fs_cali_mat(f.data(), f.data(), n, 0, 0, mat, &mat_size, b, lo), 1);
    EXPECT_EQ(mat_size, 72);
    for (unsigned char *q = b + lo; q < exact.data() + exact.size(); ++q)
      ASSERT_EQ(*q, 0xA5) << (q - b);
    for (double &m : mat) m = -777;
    mat_size = -1;
  }
}

}  // namespace
