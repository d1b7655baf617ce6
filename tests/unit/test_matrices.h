// Test matrices of the SVD and pseudo-inverse suites, compared with Eigen:
// random entries in [-1, 1) from a seed, and products of two random
// factors for a given rank. Row-major, as the kernel stores them. And the
// reference they are compared with: Eigen's pseudo-inverse.
#pragma once

#include <Eigen/Dense>
#include <algorithm>
#include <random>

namespace zelt_test {

using Mat = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

inline Mat random_mat(int rows, int cols, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  Mat m(rows, cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) m(i, j) = dist(gen);
  return m;
}

// Rank r: the product of two random factors.
inline Mat low_rank(int rows, int cols, int r, unsigned seed) {
  return random_mat(rows, r, seed) * random_mat(r, cols, seed + 1000);
}

// Eigen's pseudo-inverse through its complete orthogonal decomposition,
// and the rank the decomposition decided. Below full rank (rank less than
// min(rows, cols)), pivots under 1e-10 of the largest count as zero. The
// threshold must be set before compute(): compute() builds the orthogonal
// factor Z for the rank it sees then, and one set afterwards makes
// pseudoInverse() apply a Z that was never built (uninitialised
// coefficients) when the default threshold (eps times min(rows, cols))
// kept a tiny pivot.
struct CodPinv {
  Mat pinv;
  Eigen::Index rank;
};
inline CodPinv cod_pinv(const Mat &a, int rank) {
  Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> cod(a.rows(), a.cols());
  if (rank < std::min(a.rows(), a.cols())) cod.setThreshold(1e-10);
  cod.compute(a);
  return {cod.pseudoInverse(), cod.rank()};
}

}  // namespace zelt_test
