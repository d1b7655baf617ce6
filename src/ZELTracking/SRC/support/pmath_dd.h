// Arithmetic under the library's own math functions (pmath_trig.cpp,
// pmath_arc.cpp): error-free transformations, double-double values, and the
// fast paths' polynomial and rounding test.
//
// A double-double is hi + lo with |lo| <= ulp(hi) / 2. The error-free sum
// and product are Knuth's two-sum and Dekker's product with Veltkamp's
// split; no fused multiply-add is used or allowed (the sources build with
// -ffp-contract=off; on 32-bit x86 with SSE2 arithmetic), so that every
// operation is one IEEE double rounding on every target.
//
// The fast paths' helpers are forced inline: called through, a function
// costs about twice as much.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zelt::pm::detail {

struct dd {
  double hi;
  double lo;
};

#define ZELT_PM_INLINE [[gnu::always_inline]] inline

ZELT_PM_INLINE dd two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Needs |a| >= |b| (or a == 0).
ZELT_PM_INLINE dd fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a = hi + lo with hi of 26 significant bits (Veltkamp), for |a| < 2^995.
ZELT_PM_INLINE dd split(double a) {
  constexpr double SPLIT = 134217729.0;  // 2^27 + 1
  const double c = SPLIT * a;
  const double h = c - (c - a);
  return {h, a - h};
}

ZELT_PM_INLINE dd two_prod(double a, double b) {
  const double p = a * b;
  const dd x = split(a);
  const dd y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

inline dd add(dd a, dd b) {
  dd s = two_sum(a.hi, b.hi);
  const dd t = two_sum(a.lo, b.lo);
  s = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(s.hi, s.lo + t.lo);
}

inline dd add(dd a, double b) {
  const dd s = two_sum(a.hi, b);
  return fast_two_sum(s.hi, s.lo + a.lo);
}

inline dd neg(dd a) {
  return {-a.hi, -a.lo};
}

inline dd mul(dd a, dd b) {
  const dd p = two_prod(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline dd mul(dd a, double b) {
  const dd p = two_prod(a.hi, b);
  return fast_two_sum(p.hi, p.lo + a.lo * b);
}

inline dd div(dd a, dd b) {
  const double q1 = a.hi / b.hi;
  dd r = add(a, neg(mul(b, q1)));
  const double q2 = r.hi / b.hi;
  r = add(r, neg(mul(b, q2)));
  const double q3 = r.hi / b.hi;
  return add(fast_two_sum(q1, q2), q3);
}

// v rounded to an integer (ties to even), |v| < 2^51.
ZELT_PM_INLINE double nearest_int(double v) {
  constexpr double MAGIC = 0x1.8p52;
  return (v + MAGIC) - MAGIC;
}

ZELT_PM_INLINE uint64_t bits_of(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

ZELT_PM_INLINE double from_bits(uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

constexpr uint64_t SIGN_BIT = uint64_t{1} << 63;
constexpr uint64_t INF_BITS = 0x7ff0000000000000;  // infinity

// |x| by its bits, which order as the values do (NaN above infinity): range
// tests on them are integer compares, off the floating-point units.
ZELT_PM_INLINE uint64_t abs_bits(double x) { return bits_of(x) & ~SIGN_BIT; }

// |r| with the sign of x, for r >= 0 (r's own sign bit clear).
ZELT_PM_INLINE double with_sign_of(double r, double x) {
  return from_bits(bits_of(r) | (bits_of(x) & SIGN_BIT));
}

// ------------------------------------------------------------ fast paths

// q[0] + q[1] d + ... + q[N-1] d^(N-1) by Estrin's scheme: pairs
// q[2k] + d q[2k+1], joined with d^2, then d^4 (and d^8). Shorter
// dependency chains than Horner's rule for the same operations;
// scripts/gen_pmath_tables.py bounds its rounding errors in exactly this
// order (estrin()).
template <int N>
ZELT_PM_INLINE double poly(const double *q, double d) {
  static_assert(N >= 2 && N <= 9, "two to nine coefficients");
  const double d2 = d * d;
  const double p0 = q[0] + d * q[1];
  if constexpr (N == 2) return p0;
  const double p1 = N == 3 ? q[2] : q[2] + d * q[3];
  if constexpr (N <= 4) return p0 + d2 * p1;
  const double p2 = N == 5 ? q[4] : q[4] + d * q[5];
  const double d4 = d2 * d2;
  if constexpr (N <= 6) return (p0 + d2 * p1) + d4 * p2;
  const double p3 = N == 7 ? q[6] : q[6] + d * q[7];
  const double low = (p0 + d2 * p1) + d4 * (p2 + d2 * p3);
  if constexpr (N <= 8) return low;
  return low + (d4 * d4) * q[8];
}

// A fast path's result: hi + t, exact within err.
struct approx {
  double hi;
  double t;
  double err;
};

// The rounding test: true and the rounded value in *y when every value
// within err of hi + t rounds to the same double (t small beside hi).
ZELT_PM_INLINE bool certain(const approx &a, double *y) {
  const double up = a.hi + (a.t + a.err);
  const double down = a.hi + (a.t - a.err);
  if (up != down) return false;
  *y = up;
  return true;
}

// The _fast entry points: f(&slow) is a function's evaluation that sets
// slow instead of falling back; *y and true from its fast path, false where
// it would fall back.
template <class F>
bool fast_or_fail(F f, double *y) {
  bool slow = false;
  const double v = f(&slow);
  if (slow) return false;
  *y = v;
  return true;
}

}  // namespace zelt::pm::detail
