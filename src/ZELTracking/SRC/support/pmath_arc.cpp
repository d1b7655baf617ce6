// The library's own atan, atan2 and asin (see pmath.h).
//
// Fast path: the argument q in [0, 1] of atan (1/|x| beyond 1, the smaller
// over the larger coordinate for atan2) or x in [0, 0.984375) of asin picks
// a row of a table, and the row's polynomial in d = q - c gives
//   f(q) = a0hi + a1hi d + t,   t = a0lo + a1lo d + a2 d^2 + ...,
// where a1hi has so few significant bits that a1hi d is exact and is added
// to a0hi without error; t, far below the result, is evaluated in plain
// double arithmetic. atan's rows (degree 7) and asin's below 0.5 (degree 8)
// cut each binade in 32 and are found by the exponent and leading mantissa
// bits; asin's above 0.5 grow finer towards 1, each of 32 to a binade of
// 1 - x, and a cell of 2^-12 names its row. Below 2^-5 the odd series
// q + q z P(z), z = q^2, serves instead; below 2^-3 atan first tries a
// longer one (ATAN_WIDE_POLY), whose chain of operations is shorter than a
// row's, and takes the row where its result is not certain. A quotient q enters as a
// double-double (one division and an exact residual), asin from 0.984375 on
// as pi/2 - 2 asin(s) with s = sqrt((1 - x) / 2), also a double-double.
// The result is returned when every value within the error bound rounds
// the same (over 99.9 % of calls); scripts/gen_pmath_tables.py writes the
// tables and the bounds.
//
// Double-double evaluation, where the fast path is not certain: atan t for
// t in [0, 1] from c + u with c = k/64 from a table and
//   atan t = atan c + atan((t - c) / (1 + t c)), |u| <= 1/128;
// atan2 and asin reduce to that ratio (asin x = atan(x / sqrt(1 - x^2))).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "support/pmath.h"
#include "support/pmath_dd.h"

namespace zelt::pm {
namespace {

using detail::abs_bits;
using detail::add;
using detail::approx;
using detail::bits_of;
using detail::certain;
using detail::dd;
using detail::div;
using detail::fast_or_fail;
using detail::fast_two_sum;
using detail::from_bits;
using detail::INF_BITS;
using detail::mul;
using detail::nearest_int;
using detail::neg;
using detail::odd_series;
using detail::poly;
using detail::two_prod;
using detail::two_sum;
using detail::with_sign_of;

#include "support/pmath_arc_tables.inc"

// ------------------------------------------------------------ fast paths

// Below this the odd series serves; from it the tables.
constexpr double SERIES_LIMIT = 0x1p-5;
// Below this ATAN_WIDE_POLY is tried before the rows.
constexpr double ATAN_WIDE_LIMIT = 0x1p-3;
// The row of a table of N rows for a positive double of bits b, 32 rows to
// a binade from the one whose first row is `base`. The callers' ranges keep
// it below N; the clamp (an integer compare) keeps every read inside the
// table whatever the compiler can prove.
constexpr uint64_t ROW_BASE = (1023 - 5) << 5;  // from 2^-5
template <size_t N, size_t W>
ZELT_PM_INLINE const double *row_in(const double (&tab)[N][W], uint64_t b, uint64_t base) {
  const uint64_t k = (b >> 47) - base;
  return tab[k < N ? k : N - 1];
}

// f(x + x1) from a row (c, a0 hi, a1 hi, then the N coefficients a0 lo,
// a1 lo, a2 ...), x within the row's interval, |x1| <= 3 ulp(x): x1 enters
// times the polynomial's slope at d (its terms up to d^2).
template <int N, bool X1>
ZELT_PM_INLINE approx from_row(const double *row, double x, double x1, double eps) {
  const double d = x - row[0];                    // exact: one binade, half an interval apart
  const dd h = fast_two_sum(row[1], row[2] * d);  // row[2] * d exact
  double t = poly<N>(row + 3, d);
  if constexpr (X1) t += x1 * ((row[2] + row[4]) + d * (2.0 * row[5] + 3.0 * row[6] * d));
  return {h.hi, h.lo + t, eps * h.hi};
}

// f(x + x1) = x + x z P(z) + x1 (1 + slope z), z = x^2, for 0 < x < 2^-5
// (f' = 1 + slope z + ...); x1 = 0 without X1. `slack` bounds, relative to
// x, what x1 adds beyond that (SERIES_SLACK below 2^-5).
template <bool X1, int N>
ZELT_PM_INLINE approx from_series(const double (&p)[N], double slope, double x, double x1,
                                  double eps, double slack = SERIES_SLACK) {
  if constexpr (!X1) return odd_series(p, x, eps);
  const double z = x * x;
  const double t = (x * z) * poly<N>(p, z);
  return {x, t + x1 * (1.0 + slope * z), eps * std::fabs(t) + slack * x};
}

// atan(q + q1), 0 <= q <= 1; q1 = 0 without X1.
template <bool X1>
ZELT_PM_INLINE approx atan_kernel(double q, double q1) {
  if (q < SERIES_LIMIT) return from_series<X1>(ATAN_POLY, -1.0, q, q1, ATAN_POLY_EPS);
  return from_row<8, X1>(row_in(ATAN_FAST_TAB, bits_of(q), ROW_BASE), q, q1, ATAN_TAB_EPS);
}

// K + sign * a for a = atan(q) from the fast path: true and *r when certain
// (turn_eps bounds the sum's own error relative to K, given a's |t|).
ZELT_PM_INLINE bool turn_certain(const approx &a, const dd &k, double sign, double turn_eps,
                                 double *r) {
  const dd g = fast_two_sum(k.hi, sign * a.hi);  // k is 0 or above pi/4
  return certain({g.hi, (g.lo + k.lo) + sign * a.t, a.err + turn_eps * k.hi}, r);
}

// K + sign * atan(num / den) for 0 < num <= den of moderate exponents (the
// quotient within 2^+-62, no product under- or overflowing): the quotient
// as q + q1 from one division and its exact residual.
ZELT_PM_INLINE bool atan_quotient(double num, double den, const dd &k, double sign, double *r) {
  const double inv = 1.0 / den;
  const double q = num * inv;
  const dd p = two_prod(q, den);
  const double q1 = ((num - p.hi) - p.lo) * inv;  // num - p.hi is exact
  // Below 2^-3 the longer series first (a shorter chain than a row's).
  if (q < ATAN_WIDE_LIMIT &&
      turn_certain(from_series<true>(ATAN_WIDE_POLY, -1.0, q, q1, ATAN_WIDE_EPS, ATAN_WIDE_SLACK),
                   k, sign, ATAN_WIDE_TURN_EPS, r))
    return true;
  return turn_certain(atan_kernel<true>(q, q1), k, sign, ATAN_TURN_EPS, r);
}

constexpr dd ZERO_DD = {0.0, 0.0};

// K and sign of K + sign * atan(min / max) for the quotient of two
// non-negative values: index 1 when the larger is the numerator (pi/2 -
// atan of the inverse), plus 2 when the angle is turned around pi (atan2 of
// a negative x).
constexpr dd K_TAB[4] = {ZERO_DD, PIO2_DD, PI_DD, PIO2_DD};
constexpr double SIGN_TAB[4] = {1.0, -1.0, -1.0, 1.0};

// K + sign * atan(y / x) for y, x > 0 of moderate exponents; `turn` adds 2
// to the table index. The compiler chooses the larger of y and x without a
// branch (the arguments' order is as unpredictable as their values).
ZELT_PM_INLINE bool atan_ratio_try(double y, double x, int turn, double *r) {
  const int swap = y > x;
  const double num = swap ? x : y;
  const double den = swap ? y : x;
  const int idx = swap + turn;
  return atan_quotient(num, den, K_TAB[idx], SIGN_TAB[idx], r);
}

// asin(s + s1), 0 < s <= 0.5 (s1 = 0 without X1).
template <bool X1>
ZELT_PM_INLINE approx asin_lower(double s, double s1) {
  if (s < SERIES_LIMIT) return from_series<X1>(ASIN_POLY, 0.5, s, s1, ASIN_POLY_EPS);
  return from_row<9, X1>(row_in(ASIN_FAST_TAB, bits_of(s), ROW_BASE), s, s1, ASIN_TAB_EPS);
}

// The rows above 0.5 follow those of x's binades up to 0.5 (129 rows).
constexpr int UPPER_ROW = 129;
constexpr uint64_t HALF_BITS = 0x3fe0000000000000;  // 0.5

// asin x for 2^-5 <= x < 0.984375 (b its bits): above 0.5 the row of x's
// cell of 2^-12, else of its binade, chosen without a branch (in integer
// registers, which leaves the floating-point units to the polynomial).
ZELT_PM_INLINE approx asin_middle(double x, uint64_t b) {
  const int lower = static_cast<int>(std::min<uint64_t>((b >> 47) - ROW_BASE, UPPER_ROW - 1));
  const int upper = UPPER_ROW + ASIN_UPPER_ROW[std::min<uint64_t>((b >> 41) & 2047, 1983)];
  return from_row<9, false>(ASIN_FAST_TAB[b > HALF_BITS ? upper : lower], x, 0.0, ASIN_TAB_EPS);
}

// asin x = pi/2 - 2 asin(s), s = sqrt((1 - x) / 2), for 0.984375 <= x < 1. The
// square root's low part, residual / 2s, uses a reciprocal taken while the
// square root is under way (1/s = s/w): relative errors of a few units in
// the last place of a value below 2^-53 s.
ZELT_PM_INLINE bool asin_upper(double ax, double *r) {
  const double w = (1.0 - ax) * 0.5;  // exact
  const double inv_w = 1.0 / w;
  const double s = std::sqrt(w);  // correctly rounded on every target
  const dd sq = two_prod(s, s);
  const double s1 = ((w - sq.hi) - sq.lo) * (0.5 * s * inv_w);  // w - sq.hi is exact
  const approx a = asin_lower<true>(s, s1);
  const dd g = fast_two_sum(PIO2_DD.hi, -2.0 * a.hi);
  return certain({g.hi, (g.lo + PIO2_DD.lo) - 2.0 * a.t, 2.0 * a.err + ASIN_OUTER_ABS}, r);
}

constexpr uint64_t SERIES_BITS = 0x3fa0000000000000;  // 2^-5
constexpr uint64_t UPPER_BITS = 0x3fef800000000000;   // 0.984375

// asin x for 2^-26 <= x < 1, b its bits.
ZELT_PM_INLINE bool asin_try(double ax, uint64_t b, double *r) {
  if (b < SERIES_BITS) return certain(asin_lower<false>(ax, 0.0), r);
  if (b >= UPPER_BITS) return asin_upper(ax, r);
  return certain(asin_middle(ax, b), r);
}

// ------------------------------------------------- double-double evaluation

// atan t for 0 <= t <= 1 (a little more is fine).
dd atan_unit(dd t) {
  const double kd = nearest_int(t.hi * 64.0);
  const double c = kd / 64.0;
  const dd num = two_sum(t.hi - c, t.lo);  // t.hi - c is exact (Sterbenz)
  const dd den = add(mul(t, c), 1.0);
  const dd u = div(num, den);
  const dd z = mul(u, u);
  const double zh = z.hi;
  const double tail = A9 + zh * (A11 + zh * (A13 + zh * (A15 + zh * A17)));
  dd q = add(A7_DD, zh * tail);
  q = add(A5_DD, mul(q, z));
  q = add(A3_DD, mul(q, z));
  const dd atan_u = add(u, mul(u, mul(q, z)));
  return add(ATAN_TAB[static_cast<int>(kd)], atan_u);
}

// atan(y / x) for y, x >= 0, not both zero, of moderate exponents.
dd atan_ratio(dd y, dd x) {
  if (y.hi <= x.hi) return atan_unit(div(y, x));
  return add(PIO2_DD, neg(atan_unit(div(x, y))));
}

dd sqrt_dd(dd a) {
  if (a.hi <= 0.0) return {0.0, 0.0};
  const double s = std::sqrt(a.hi);  // correctly rounded on every target
  const dd p = two_prod(s, s);
  return fast_two_sum(s, ((a.hi - p.hi) - p.lo + a.lo) / (2.0 * s));
}

// Within this range of magnitudes the fast atan2 and asin need no scaling.
constexpr double FAST_MIN = 0x1p-400;
constexpr double FAST_MAX = 0x1p400;

// The exponent frexp gives, for a normal x.
ZELT_PM_INLINE int exponent_of(double x) {
  return static_cast<int>((bits_of(x) >> 52) & 0x7ff) - 1022;
}

int frexp_exponent(double x) {
  int e = 0;
  std::frexp(x, &e);
  return e;
}

// The functions below take the fast path and, where it is not certain of
// the rounding, the double-double evaluation; with a non-null `slow` they
// instead set *slow and return 0 there (the _fast entry points).

constexpr uint64_t ONE_BITS = 0x3ff0000000000000;
constexpr uint64_t ATAN_TINY_BITS = 0x3e40000000000000;  // 2^-27
constexpr uint64_t ATAN_HUGE_BITS = 0x43b0000000000000;  // 2^60
constexpr uint64_t ATAN_WIDE_BITS = 0x3fc0000000000000;  // ATAN_WIDE_LIMIT

double atan_impl(double x, bool *slow) {
  const uint64_t b = abs_bits(x);
  if (b > INF_BITS) return x + x;  // NaN
  const double ax = std::fabs(x);
  if (b < ATAN_TINY_BITS) return x;  // atan x = x (1 - x^2/3) rounds to x
  double r;
  if (b < ATAN_WIDE_BITS && certain(odd_series(ATAN_WIDE_POLY, x, ATAN_WIDE_EPS), &r)) return r;
  if (b > ATAN_HUGE_BITS) {
    r = add(PIO2_DD, -1.0 / ax).hi;  // also pi/2 for infinity
  } else if (b <= ONE_BITS ? certain(atan_kernel<false>(ax, 0.0), &r)
                           : atan_quotient(1.0, ax, PIO2_DD, -1.0, &r)) {
    return std::copysign(r, x);
  } else if (slow) {
    return *slow = true, 0.0;
  } else if (ax <= 1.0) {
    r = atan_unit({ax, 0.0}).hi;
  } else {
    r = add(PIO2_DD, neg(atan_unit(div({1.0, 0.0}, {ax, 0.0})))).hi;
  }
  return x < 0 ? -r : r;
}

// atan2 of finite, non-zero |y| and |x|: a = atan(ay / ax) before the turn
// of a negative x; or the fast path's rounded, turned result (true).
bool atan2_finite(double ay, double ax, bool x_neg, bool *slow, dd *a, double *r) {
  const bool moderate = ax >= FAST_MIN && ax <= FAST_MAX && ay >= FAST_MIN && ay <= FAST_MAX;
  const int ey = moderate ? exponent_of(ay) : frexp_exponent(ay);
  const int ex = moderate ? exponent_of(ax) : frexp_exponent(ax);
  if (ey - ex > 60) {
    *a = add(PIO2_DD, -(ax / ay));
  } else if (ex - ey > 60) {
    // atan t = t (1 - t^2/3) with t < 2^-59: the rounded quotient is the
    // rounded arctangent (a quotient of doubles is never that close to a
    // rounding midpoint).
    *a = {ay / ax, 0.0};
  } else if (moderate && atan_ratio_try(ay, ax, x_neg ? 2 : 0, r)) {
    return true;
  } else if (slow) {
    *slow = true;
    *a = {0.0, 0.0};
  } else {
    const int e = ex > ey ? ex : ey;
    *a = atan_ratio({std::ldexp(ay, -e), 0.0}, {std::ldexp(ax, -e), 0.0});
  }
  return false;
}

// Both magnitudes within [FAST_MIN, FAST_MAX], by their bits.
constexpr uint64_t FAST_MIN_BITS = 0x26f0000000000000;                   // 2^-400
constexpr uint64_t FAST_SPAN_BITS = 0x58f0000000000000 - FAST_MIN_BITS;  // to 2^400

double atan2_impl(double y, double x, bool *slow) {
  // The common case first, tested on the bits: no special value, moderate
  // magnitudes, exponents within 60 of each other; what it leaves (the
  // fast path uncertain among them) goes the general way.
  const uint64_t by = abs_bits(y), bx = abs_bits(x);
  if (by - FAST_MIN_BITS <= FAST_SPAN_BITS && bx - FAST_MIN_BITS <= FAST_SPAN_BITS) {
    const int64_t de = int64_t(by >> 52) - int64_t(bx >> 52);
    double r;
    if (de <= 60 && de >= -60 &&
        atan_ratio_try(std::fabs(y), std::fabs(x), std::signbit(x) ? 2 : 0, &r))
      return std::copysign(r, y);
  }
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const bool x_neg = std::signbit(x);
  const double ay = std::fabs(y);
  const double ax = std::fabs(x);
  double r;
  if (ay == 0.0) {
    r = x_neg ? PI_DD.hi : 0.0;
  } else if (std::isinf(ax) && std::isinf(ay)) {
    r = x_neg ? THREE_PIO4 : PIO4;
  } else if (std::isinf(ax)) {
    r = x_neg ? PI_DD.hi : 0.0;
  } else if (std::isinf(ay) || ax == 0.0) {
    r = PIO2_DD.hi;
  } else {
    dd a;
    if (atan2_finite(ay, ax, x_neg, slow, &a, &r)) return std::copysign(r, y);
    if (slow && *slow) return 0.0;
    if (x_neg) a = add(PI_DD, neg(a));
    r = a.hi;
  }
  return std::signbit(y) ? -r : r;
}

constexpr uint64_t ASIN_TINY_BITS = 0x3e50000000000000;  // 2^-26

double asin_impl(double x, bool *slow) {
  // |x| compared by its bits: they order as the values (NaN above all).
  const uint64_t b = bits_of(x) & ~detail::SIGN_BIT;
  const double ax = std::fabs(x);
  if (b > ONE_BITS) return (x - x) / (x - x);  // NaN for NaN and |x| > 1
  if (b < ASIN_TINY_BITS) return x;            // asin x = x (1 + x^2/6) rounds to x
  double r;
  if (b < ONE_BITS && asin_try(ax, b, &r)) return std::copysign(r, x);
  if (slow) return *slow = true, 0.0;
  dd c;  // 1 - x^2, exactly enough
  if (ax >= 0.5) {
    c = mul(two_sum(1.0, ax), 1.0 - ax);  // 1 - ax is exact here
  } else {
    const dd p = two_prod(ax, ax);
    c = add(two_sum(1.0, -p.hi), -p.lo);
  }
  r = atan_ratio({ax, 0.0}, sqrt_dd(c)).hi;
  return x < 0 ? -r : r;
}

}  // namespace

double atan(double x) {
  return atan_impl(x, nullptr);
}
double atan2(double y, double x) {
  return atan2_impl(y, x, nullptr);
}
double asin(double x) {
  return asin_impl(x, nullptr);
}

bool atan_fast(double x, double *y) {
  return fast_or_fail([x](bool *s) { return atan_impl(x, s); }, y);
}
bool atan2_fast(double y, double x, double *r) {
  return fast_or_fail([y, x](bool *s) { return atan2_impl(y, x, s); }, r);
}
bool asin_fast(double x, double *y) {
  return fast_or_fail([x](bool *s) { return asin_impl(x, s); }, y);
}

}  // namespace zelt::pm
