// Vector kernels shared by the kernel's files. Over distinct arrays:
// restrict lets them vectorise, and each element is one product and one sum,
// so the rounding is that of a plain loop.
#pragma once

#include <cstddef>

namespace zelt {

// y += f x.
inline void axpy(double f, const double *__restrict x, double *__restrict y, size_t len) {
  for (size_t k = 0; k < len; ++k) y[k] += f * x[k];
}

}  // namespace zelt
