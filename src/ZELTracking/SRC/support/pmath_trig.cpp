// The library's own sin, cos and tan (see pmath.h).
//
// sin and cos: x = k pi/128 + r with |r| <= pi/256, and with the angle
// a = k pi/128
//   sin(a + r) = sin a cos r + cos a sin r, cos(a + r) = cos a cos r - sin a sin r.
// The fast path takes sin a and cos a from one table of the whole turn
// (SINCOS_FAST_TAB: a high part of 26 bits, so that cos a times r's split
// high part is exact and adds to sin a without error) and the rest in plain
// double arithmetic, with each row's error bound.
// tan: x = k pi/256 + r, |r| <= pi/512, and a row of TAN_FAST_TAB gives the
// polynomial of tan(m pi/256 + r) for m = 0 .. 64; the other octants take
// the row at -r, the reciprocal, or both.
// A fast result is returned when every value within its bound rounds the
// same; elsewhere the double-double evaluation serves: the quadrant and a
// table angle (k mod 64) pi/128 with sin and cos r in double-double, tan
// as their quotient.
#include <cmath>
#include <cstdint>

#include "support/pmath.h"
#include "support/pmath_dd.h"

namespace zelt::pm {
namespace {

using detail::abs_bits;
using detail::add;
using detail::approx;
using detail::certain;
using detail::dd;
using detail::div;
using detail::fast_or_fail;
using detail::fast_two_sum;
using detail::INF_BITS;
using detail::mul;
using detail::nearest_int;
using detail::neg;
using detail::poly;
using detail::two_prod;
using detail::two_sum;

#include "support/pmath_trig_tables.inc"

// ------------------------------------------------------------- reduction

// Below REDUCE_LIMIT = 2^23 |k| * part stays exact in the reduction
// (|k| < 2^29).

// sin x = x (1 - x^2/6), cos x = 1 - x^2/2 and tan x = x (1 + x^2/3) round
// to x, 1 and x below 2^-27.
constexpr uint64_t TINY_BITS = 0x3e40000000000000;    // 2^-27
constexpr uint64_t REDUCE_BITS = 0x4160000000000000;  // 2^23 (REDUCE_LIMIT)
constexpr uint64_t SHORT_BITS = 0x4048000000000000;   // 48 (SHORT_LIMIT)

// Beyond REDUCE_LIMIT the argument is first reduced modulo the double
// nearest 2 pi, which fmod does exactly: the result stays deterministic and
// bounded, though no longer close to the sine of the original argument.
ZELT_PM_INLINE double prereduce(double x, uint64_t b) {
  return b < REDUCE_BITS ? x : std::fmod(x, TWO_PI);
}

// Whether the fast reduction of x (bits b of |x|), after prereduce, takes
// the step in two parts: below SHORT_LIMIT, or when fmod has brought it
// below 2 pi.
ZELT_PM_INLINE bool short_reduction(uint64_t b) {
  return b < SHORT_BITS || b >= REDUCE_BITS;
}

struct reduced {
  int j;       // k mod 256: a quarter turn is 64 (sin, cos), an eighth (tan)
  double err;  // bound of r's absolute error (the fast reduction)
  dd r;
};

// Below SHORT_LIMIT = 48 (|k| < 2^11 in steps of pi/128, 2^12 of pi/256)
// the fast reduction takes the step in two parts, one sum shorter than with
// three.

// x - k step as a double-double: k step in two parts (the first product and
// difference exact, one two-sum) below SHORT_LIMIT, else in three.
ZELT_PM_INLINE void reduce_by(double x, bool short_path, double kd, const double (&s)[2],
                              double s_err, const double (&f)[3], double f_err, reduced *red) {
  if (short_path) [[likely]] {
    red->r = two_sum(x - kd * s[0], -(kd * s[1]));
    red->err = std::fabs(kd) * s_err;
    return;
  }
  const double r0 = x - kd * f[0];  // exact (Sterbenz)
  const dd t = two_sum(r0, -(kd * f[1]));
  red->r = two_sum(t.hi, t.lo - kd * f[2]);
  red->err = std::fabs(kd) * f_err;
}

// Table entries (A, B) with sin or cos of the angle = A cos r + B sin r,
// and the sign that the quadrant gives; j + 64 turns sin into cos.
ZELT_PM_INLINE void table_pair(int j, dd *a, dd *b, double *sign) {
  const int q = (j >> 6) & 3;
  const int i = j & 63;
  if (q & 1) {
    *a = COS_TAB[i];
    *b = neg(SIN_TAB[i]);
  } else {
    *a = SIN_TAB[i];
    *b = COS_TAB[i];
  }
  *sign = (q & 2) ? -1.0 : 1.0;
}

ZELT_PM_INLINE double quadrant_k(double x, int *j) {
  const double kd = nearest_int(x * INV_PIO128);
  *j = static_cast<int>(static_cast<int64_t>(kd) & 255);
  return kd;
}

ZELT_PM_INLINE reduced reduce_fast(double x, bool short_path) {
  reduced red{};
  const double kd = quadrant_k(x, &red.j);
  reduce_by(x, short_path, kd, PIO128_SHORT, PIO128_SHORT_ERR, PIO128_FAST, PIO128_FAST_ERR, &red);
  return red;
}

reduced reduce_accurate(double x) {
  reduced red{};
  const double kd = quadrant_k(x, &red.j);
  dd r{x - kd * PIO128_PART[0], 0.0};
  for (int i = 1; i < 8; ++i) r = add(r, -(kd * PIO128_PART[i]));
  red.r = r;
  return red;
}

// The short series of the fast path: sin r - rh and cos r - 1.
struct fast_series {
  double sin_tail;
  double cos_m1;
};

constexpr double SIN_SERIES[3] = {S3, S5, S7};
constexpr double COS_SERIES[4] = {C2, C4, C6, C8};

ZELT_PM_INLINE fast_series series(const reduced &red) {
  const double rh = red.r.hi;
  const double rl = red.r.lo;
  const double z = rh * rh;
  return {rl + (rh * z) * poly<3>(SIN_SERIES, z), z * poly<4>(COS_SERIES, z) - rh * rl};
}

// A cos r + B sin r with A from row j of SINCOS_FAST_TAB and B from row
// j + 64 (26-bit high parts, so that B's times the split high part of r
// is exact and adds to A's without error, |A| >= |B r| or A = 0); the rest,
// t up to about 2^-13 of the result, in plain double arithmetic. rs is r's
// high part split (shared by sin and cos of one argument).
ZELT_PM_INLINE bool fast_eval(const reduced &red, const fast_series &f, const dd &rs, int j,
                              double *y) {
  const double *a = SINCOS_FAST_TAB[j];
  const double *b = SINCOS_FAST_TAB[(j + 64) & 255];
  const dd h = fast_two_sum(a[0], b[0] * rs.hi);
  const double t =
      (h.lo + (b[0] * rs.lo + a[1])) + (a[2] * f.cos_m1 + (b[2] * f.sin_tail + b[1] * red.r.hi));
  return certain({h.hi, t, a[3] * std::fabs(h.hi) + red.err}, y);  // slope at most 1
}

// sin r and cos r - 1 in double-double, |r| <= pi/256 (and a little).
void sin_cos_r(dd r, dd *s, dd *cm1) {
  const dd z = mul(r, r);
  const double ts = z.hi * (S7 + z.hi * (S9 + z.hi * (S11 + z.hi * S13)));
  dd ps = add(S5_DD, ts);
  ps = add(S3_DD, mul(ps, z));
  *s = add(r, mul(mul(ps, z), r));
  const double tc = z.hi * (C8 + z.hi * (C10 + z.hi * C12));
  dd pc = add(C6_DD, tc);
  pc = add(C4_DD, mul(pc, z));
  pc = add(mul(pc, z), C2);
  *cm1 = mul(pc, z);
}

// A cos r + B sin r.
dd combine(dd a, dd b, dd s, dd cm1) {
  return add(add(a, mul(a, cm1)), mul(b, s));
}

double slow_eval(const reduced &red, int j) {
  dd a, b, s, cm1;
  double sign;
  table_pair(j, &a, &b, &sign);
  sin_cos_r(red.r, &s, &cm1);
  return sign * combine(a, b, s, cm1).hi;
}

double sin_or_cos(double x, int shift) {
  const uint64_t b = abs_bits(x);
  if (b < TINY_BITS) return shift ? 1.0 : x;
  if (b >= INF_BITS) return x - x;  // NaN for NaN and infinities
  const double xr = prereduce(x, b);
  const reduced red = reduce_fast(xr, short_reduction(b));
  const int j = (red.j + 64 * shift) & 255;
  double y;
  if (fast_eval(red, series(red), detail::split(red.r.hi), j, &y)) return y;
  return slow_eval(reduce_accurate(xr), j);
}

bool fast_only(double x, int shift, double *y) {
  // Tiny arguments, NaN and infinities need no evaluation (nor the
  // reduction, whose integer conversion they would break).
  const uint64_t b = abs_bits(x);
  if (b < TINY_BITS || b >= INF_BITS) {
    *y = sin_or_cos(x, shift);
    return true;
  }
  const reduced red = reduce_fast(prereduce(x, b), short_reduction(b));
  return fast_eval(red, series(red), detail::split(red.r.hi), (red.j + 64 * shift) & 255, y);
}

// ------------------------------------------------------------- fast tan
// x = k pi/256 + r, |r| <= pi/512; k mod 256 gives an octant of the half
// turn (tan's period) and a row m = 0 .. 64 of TAN_FAST_TAB, whose
// polynomial in r gives tan(m pi/256 + r) = a0hi + a1hi r + t: a1hi has 26
// significant bits, so that its product with r's split high part is exact
// and adds to a0hi without error; t, far below the result, is evaluated in
// plain double arithmetic. The other octants take the row at -r, the
// reciprocal (one division and its exact residual), or both.

// Bound of tan's slope 1 + tan^2 over the rows (|m pi/256 + r| <= pi/4 + pi/512).
constexpr double TAN_SLOPE = 2.0625;
// Relative error of the reciprocal beyond its argument's (a few units of
// the last place of its low part), added to a row's bound whichever result
// it gives.
constexpr double TAN_DIV_EPS = 0x1p-100;

// |k| < 2^30 for |x| < 2^23: the three parts' products stay exact.
ZELT_PM_INLINE reduced reduce_tan(double x, bool short_path) {
  reduced red{};
  const double kd = nearest_int(x * INV_PIO256);
  red.j = static_cast<int>(static_cast<int64_t>(kd) & 255);
  reduce_by(x, short_path, kd, PIO256_SHORT, PIO256_SHORT_ERR, PIO256_FAST, PIO256_FAST_ERR, &red);
  return red;
}

// tan(m pi/256 + d + d1) from row m, |d| <= pi/512, |d1| <= ulp(d) / 2:
// hi + t within err, with d + d1 itself within red_err.
ZELT_PM_INLINE approx tan_row(const double *row, double d, double d1, double red_err) {
  const dd ds = detail::split(d);
  const dd h = fast_two_sum(row[1], row[2] * ds.hi);  // exact product, |a0| >= |a1 d|
  const double slope = row[2] + 2.0 * row[5] * d;
  const double t = (h.lo + row[2] * ds.lo) + (poly<9>(row + 3, d) + d1 * slope);
  return {h.hi, t, (TAN_TAB_EPS + TAN_DIV_EPS) * std::fabs(h.hi) + TAN_SLOPE * red_err};
}

// Per octant q of the half turn (k mod 256 div 64): the row is m = i or
// 64 - i (i = k mod 64), r's sign, whether the result is the reciprocal,
// and its sign.
constexpr double TAN_R_SIGN[4] = {1.0, -1.0, 1.0, -1.0};
constexpr double TAN_SIGN[4] = {1.0, 1.0, -1.0, -1.0};

ZELT_PM_INLINE bool tan_try(double x, bool short_path, double *y) {
  const reduced red = reduce_tan(x, short_path);
  const int q = red.j >> 6;
  const int i = red.j & 63;
  const int m = (q & 1) ? 64 - i : i;
  const double sr = TAN_R_SIGN[q];
  const approx a = tan_row(TAN_FAST_TAB[m], sr * red.r.hi, sr * red.r.lo, red.err);
  double r;
  if (!(((q + 1) >> 1) & 1)) {
    if (!certain(a, &r)) return false;
    *y = TAN_SIGN[q] * r;
    return true;
  }
  const dd v = fast_two_sum(a.hi, a.t);
  if (v.hi == 0.0) return false;
  const double inv = 1.0 / v.hi;
  const dd p = two_prod(inv, v.hi);
  const double inv_lo = (((1.0 - p.hi) - p.lo) - inv * v.lo) * inv;  // 1 - p.hi is exact
  if (!certain({inv, inv_lo, a.err * inv * inv}, &r)) return false;
  *y = TAN_SIGN[q] * r;
  return true;
}

}  // namespace

double sin(double x) {
  return sin_or_cos(x, 0);
}
double cos(double x) {
  return sin_or_cos(x, 1);
}

bool sin_fast(double x, double *y) {
  return fast_only(x, 0, y);
}
bool cos_fast(double x, double *y) {
  return fast_only(x, 1, y);
}

void sincos(double x, double *s, double *c) {
  const uint64_t b = abs_bits(x);
  if (b < TINY_BITS) {
    *s = x;
    *c = 1.0;
    return;
  }
  if (b >= INF_BITS) {
    *s = *c = x - x;
    return;
  }
  const double xr = prereduce(x, b);
  const reduced red = reduce_fast(xr, short_reduction(b));
  const fast_series f = series(red);
  const dd rs = detail::split(red.r.hi);
  const bool s_ok = fast_eval(red, f, rs, red.j, s);
  const bool c_ok = fast_eval(red, f, rs, (red.j + 64) & 255, c);
  if (s_ok && c_ok) return;
  const reduced acc = reduce_accurate(xr);
  if (!s_ok) *s = slow_eval(acc, acc.j);
  if (!c_ok) *c = slow_eval(acc, (acc.j + 64) & 255);
}

// The functions below take the fast path and, where it is not certain of
// the rounding, the double-double evaluation; with a non-null `slow` they
// instead set *slow and return 0 there (the _fast entry points).

namespace {

double tan_impl(double x, bool *slow) {
  const uint64_t b = abs_bits(x);
  if (b < TINY_BITS) return x;
  if (b >= INF_BITS) return x - x;
  const double xr = prereduce(x, b);
  double y;
  if (tan_try(xr, short_reduction(b), &y)) return y;
  if (slow) return *slow = true, 0.0;
  const reduced red = reduce_accurate(xr);
  const int i = red.j & 63;
  dd s, cm1;
  sin_cos_r(red.r, &s, &cm1);
  // sin and cos of a + r; cos stays >= sin(pi/256) over the table's range.
  const dd sn = combine(SIN_TAB[i], COS_TAB[i], s, cm1);
  const dd cs = combine(COS_TAB[i], neg(SIN_TAB[i]), s, cm1);
  // tan has period pi; an odd quarter turn gives -cot.
  if ((red.j >> 6) & 1) return -div(cs, sn).hi;
  return div(sn, cs).hi;
}

}  // namespace

double tan(double x) {
  return tan_impl(x, nullptr);
}

bool tan_fast(double x, double *y) {
  return fast_or_fail([x](bool *s) { return tan_impl(x, s); }, y);
}

}  // namespace zelt::pm
