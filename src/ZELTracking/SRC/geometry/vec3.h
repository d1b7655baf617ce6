// Small fixed-size vector and matrix helpers of the ground-plane model:
// 3-vectors as double[3], 3x3 matrices as row-major double[9]. Each result
// is the plain sequence of products and sums written here (the library is
// built without contraction of multiply-adds), so that every target rounds
// alike.
#pragma once

#include <cmath>

namespace zelt {

inline double dot3(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline double norm3(const double a[3]) {
  return std::sqrt(dot3(a, a));
}

// a scaled to unit length; a zero vector stays zero.
inline void unit3(double a[3]) {
  const double l = norm3(a);
  if (l > 0) {
    a[0] /= l;
    a[1] /= l;
    a[2] /= l;
  }
}

// y = m x.
inline void mul33(const double m[9], const double x[3], double y[3]) {
  y[0] = m[0] * x[0] + m[1] * x[1] + m[2] * x[2];
  y[1] = m[3] * x[0] + m[4] * x[1] + m[5] * x[2];
  y[2] = m[6] * x[0] + m[7] * x[1] + m[8] * x[2];
}

// y = m^T x.
inline void mul33t(const double m[9], const double x[3], double y[3]) {
  y[0] = m[0] * x[0] + m[3] * x[1] + m[6] * x[2];
  y[1] = m[1] * x[0] + m[4] * x[1] + m[7] * x[2];
  y[2] = m[2] * x[0] + m[5] * x[1] + m[8] * x[2];
}

}  // namespace zelt
