// Evaluates one of the library's own math functions over arguments read from
// standard input (raw little-endian doubles: one per call, two for atan2 as
// y then x) and writes the results as raw doubles to standard output.
// Usage: pmath_eval sin|cos|tan|atan|atan2|asin, or one of them with _fast
// appended: the _fast names write the fast path's result, or NaN where it would fall back.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/pmath.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pmath_eval FUNCTION < args > results\n");
    return 2;
  }
  const char* f = argv[1];
  const int arity = std::strncmp(f, "atan2", 5) == 0 ? 2 : 1;
  std::vector<double> in;
  double buf[4096];
  size_t n;
  while ((n = std::fread(buf, sizeof(double), 4096, stdin)) > 0) in.insert(in.end(), buf, buf + n);
  std::vector<double> out;
  for (size_t i = 0; i + arity <= in.size(); i += arity) {
    const double x = in[i];
    double y;
    if (!std::strcmp(f, "sin")) y = zelt::pm::sin(x);
    else if (!std::strcmp(f, "cos")) y = zelt::pm::cos(x);
    else if (!std::strcmp(f, "tan")) y = zelt::pm::tan(x);
    else if (!std::strcmp(f, "atan")) y = zelt::pm::atan(x);
    else if (!std::strcmp(f, "asin")) y = zelt::pm::asin(x);
    else if (!std::strcmp(f, "atan2")) y = zelt::pm::atan2(x, in[i + 1]);
    else if (!std::strcmp(f, "sin_fast")) { if (!zelt::pm::sin_fast(x, &y)) y = NAN; }
    else if (!std::strcmp(f, "cos_fast")) { if (!zelt::pm::cos_fast(x, &y)) y = NAN; }
    else if (!std::strcmp(f, "tan_fast")) { if (!zelt::pm::tan_fast(x, &y)) y = NAN; }
    else if (!std::strcmp(f, "atan_fast")) { if (!zelt::pm::atan_fast(x, &y)) y = NAN; }
    else if (!std::strcmp(f, "asin_fast")) { if (!zelt::pm::asin_fast(x, &y)) y = NAN; }
    else if (!std::strcmp(f, "atan2_fast")) { if (!zelt::pm::atan2_fast(x, in[i + 1], &y)) y = NAN; }
    else {
      std::fprintf(stderr, "pmath_eval: unknown function %s\n", f);
      return 2;
    }
    out.push_back(y);
  }
  std::fwrite(out.data(), sizeof(double), out.size(), stdout);
  return 0;
}
