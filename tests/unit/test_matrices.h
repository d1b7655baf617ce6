// Test matrices of the SVD and pseudo-inverse suites, compared with Eigen:
// random entries in [-1, 1) from a seed, and products of two random
// factors for a given rank. Row-major, as the kernel stores them.
#pragma once

#include <Eigen/Dense>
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

}  // namespace zelt_test
