// The library's own sin, cos, tan, atan, atan2 and asin (see pmath.h).
//
// Double-double arithmetic: a value is hi + lo with |lo| <= ulp(hi) / 2,
// carried by the error-free sum and product (Knuth's two-sum, Dekker's
// product with Veltkamp's split). No fused multiply-add is used or allowed.
//
// sin, cos, tan: x = k pi/128 + r with |r| <= pi/256; the angle k pi/128 is
// a quadrant (k div 64) and a table angle a = (k mod 64) pi/128, and
//   sin(a + r) = sin a cos r + cos a sin r, cos(a + r) = cos a cos r - sin a sin r.
// atan: t in [0, 1] becomes c + u with c = k/64 from a table and
//   atan t = atan c + atan((t - c) / (1 + t c)), |u| <= 1/128.
// atan2 and asin reduce to that ratio (asin x = atan(x / sqrt(1 - x^2))).
#include "pmath.h"

#include <cmath>
#include <cstdint>

namespace zelt::pm {
namespace {

struct dd {
  double hi;
  double lo;
};

#include "pmath_tables.inc"

// ----------------------------------------------------- double-double kernel
// The fast path's helpers are forced inline: called through, sin costs
// about twice as much.

[[gnu::always_inline]] inline dd two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Needs |a| >= |b| (or a == 0).
[[gnu::always_inline]] inline dd fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

[[gnu::always_inline]] inline dd two_prod(double a, double b) {
  constexpr double SPLIT = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ca = SPLIT * a;
  const double ah = ca - (ca - a);
  const double al = a - ah;
  const double cb = SPLIT * b;
  const double bh = cb - (cb - b);
  const double bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

dd add(dd a, dd b) {
  dd s = two_sum(a.hi, b.hi);
  const dd t = two_sum(a.lo, b.lo);
  s = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(s.hi, s.lo + t.lo);
}

dd add(dd a, double b) {
  const dd s = two_sum(a.hi, b);
  return fast_two_sum(s.hi, s.lo + a.lo);
}

dd neg(dd a) { return {-a.hi, -a.lo}; }

dd mul(dd a, dd b) {
  const dd p = two_prod(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

dd mul(dd a, double b) {
  const dd p = two_prod(a.hi, b);
  return fast_two_sum(p.hi, p.lo + a.lo * b);
}

dd div(dd a, dd b) {
  const double q1 = a.hi / b.hi;
  dd r = add(a, neg(mul(b, q1)));
  const double q2 = r.hi / b.hi;
  r = add(r, neg(mul(b, q2)));
  const double q3 = r.hi / b.hi;
  return add(fast_two_sum(q1, q2), q3);
}

dd sqrt_dd(dd a) {
  if (a.hi <= 0.0) return {0.0, 0.0};
  const double s = std::sqrt(a.hi);  // correctly rounded on every target
  const dd p = two_prod(s, s);
  return fast_two_sum(s, ((a.hi - p.hi) - p.lo + a.lo) / (2.0 * s));
}

// v rounded to an integer (ties to even), |v| < 2^51.
[[gnu::always_inline]] inline double nearest_int(double v) {
  constexpr double MAGIC = 0x1.8p52;
  return (v + MAGIC) - MAGIC;
}

// ------------------------------------------------------------ sin, cos, tan

// Below this |k| * part stays exact in the reduction (|k| < 2^29).
constexpr double REDUCE_LIMIT = 0x1p23;
// Relative error bound of the fast path's result: its rounding errors and
// truncated series stay near 2^-64 (tests/pmath/check_pmath.py checks that
// no fast result is rounded wrongly).
constexpr double FAST_EPS = 0x1p-62;
// Bound of the fast reduction's absolute error per unit of |k|.
constexpr double FAST_RED_ERR = 0x1p-104;

// Beyond REDUCE_LIMIT the argument is first reduced modulo the double
// nearest 2 pi, which fmod does exactly: the result stays deterministic and
// bounded, though no longer close to the sine of the original argument.
[[gnu::always_inline]] inline double prereduce(double x) {
  return std::fabs(x) < REDUCE_LIMIT ? x : std::fmod(x, TWO_PI);
}

struct reduced {
  int j;  // k mod 256: a quarter turn is 64
  double kabs;
  dd r;
};

// Table entries (A, B) with sin or cos of the angle = A cos r + B sin r,
// and the sign that the quadrant gives; j + 64 turns sin into cos.
[[gnu::always_inline]] inline void table_pair(int j, dd* a, dd* b, double* sign) {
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

[[gnu::always_inline]] inline double quadrant_k(double x, int* j) {
  const double kd = nearest_int(x * INV_PIO128);
  *j = static_cast<int>(static_cast<int64_t>(kd) & 255);
  return kd;
}

[[gnu::always_inline]] inline reduced reduce_fast(double x) {
  reduced red{};
  const double kd = quadrant_k(x, &red.j);
  const double r0 = x - kd * PIO128_FAST[0];  // exact (Sterbenz)
  const dd t = two_sum(r0, -(kd * PIO128_FAST[1]));
  red.r = two_sum(t.hi, t.lo - kd * PIO128_FAST[2]);
  red.kabs = std::fabs(kd);
  return red;
}

reduced reduce_accurate(double x) {
  reduced red{};
  const double kd = quadrant_k(x, &red.j);
  dd r{x - kd * PIO128_PART[0], 0.0};
  for (int i = 1; i < 8; ++i) r = add(r, -(kd * PIO128_PART[i]));
  red.kabs = std::fabs(kd);
  red.r = r;
  return red;
}

// The short series of the fast path: sin r - rh and cos r - 1.
struct fast_series {
  double sin_tail;
  double cos_m1;
};

[[gnu::always_inline]] inline fast_series series(const reduced& red) {
  const double rh = red.r.hi;
  const double rl = red.r.lo;
  const double z = rh * rh;
  return {rl + rh * z * (S3 + z * (S5 + z * S7)),
          z * (C2 + z * (C4 + z * (C6 + z * C8))) - rh * rl};
}

[[gnu::always_inline]] inline bool fast_eval(const reduced& red, const fast_series& f, int j, double* y) {
  dd a, b;
  double sign;
  table_pair(j, &a, &b, &sign);
  const double rh = red.r.hi;
  const dd p = two_prod(b.hi, rh);
  const dd h = two_sum(a.hi, p.hi);
  const double t = h.lo + p.lo + a.lo + a.hi * f.cos_m1 + b.hi * f.sin_tail + b.lo * rh;
  const double err = std::fabs(h.hi) * FAST_EPS + red.kabs * FAST_RED_ERR;
  const double up = h.hi + (t + err);
  const double down = h.hi + (t - err);
  if (up != down) return false;
  *y = sign * up;
  return true;
}

// sin r and cos r - 1 in double-double, |r| <= pi/256 (and a little).
void sin_cos_r(dd r, dd* s, dd* cm1) {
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
dd combine(dd a, dd b, dd s, dd cm1) { return add(add(a, mul(a, cm1)), mul(b, s)); }

double slow_eval(const reduced& red, int j) {
  dd a, b, s, cm1;
  double sign;
  table_pair(j, &a, &b, &sign);
  sin_cos_r(red.r, &s, &cm1);
  return sign * combine(a, b, s, cm1).hi;
}

// sin x = x (1 - x^2/6) and cos x = 1 - x^2/2 round to x and 1 below this.
constexpr double TINY_ANGLE = 0x1p-27;
constexpr double LARGEST = 0x1.fffffffffffffp1023;

double sin_or_cos(double x, int shift) {
  const double ax = std::fabs(x);
  if (ax < TINY_ANGLE) return shift ? 1.0 : x;
  if (!(ax <= LARGEST)) return x - x;  // NaN for NaN and infinities
  const double xr = prereduce(x);
  const reduced red = reduce_fast(xr);
  const int j = (red.j + 64 * shift) & 255;
  double y;
  if (fast_eval(red, series(red), j, &y)) return y;
  return slow_eval(reduce_accurate(xr), j);
}

bool fast_only(double x, int shift, double* y) {
  const reduced red = reduce_fast(prereduce(x));
  return fast_eval(red, series(red), (red.j + 64 * shift) & 255, y);
}

// ------------------------------------------------------------ atan family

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

}  // namespace

double sin(double x) { return sin_or_cos(x, 0); }
double cos(double x) { return sin_or_cos(x, 1); }

bool sin_fast(double x, double* y) { return fast_only(x, 0, y); }
bool cos_fast(double x, double* y) { return fast_only(x, 1, y); }

void sincos(double x, double* s, double* c) {
  const double ax = std::fabs(x);
  if (ax < TINY_ANGLE) {
    *s = x;
    *c = 1.0;
    return;
  }
  if (!(ax <= LARGEST)) {
    *s = *c = x - x;
    return;
  }
  const double xr = prereduce(x);
  const reduced red = reduce_fast(xr);
  const fast_series f = series(red);
  const bool s_ok = fast_eval(red, f, red.j, s);
  const bool c_ok = fast_eval(red, f, (red.j + 64) & 255, c);
  if (s_ok && c_ok) return;
  const reduced acc = reduce_accurate(xr);
  if (!s_ok) *s = slow_eval(acc, acc.j);
  if (!c_ok) *c = slow_eval(acc, (acc.j + 64) & 255);
}

double tan(double x) {
  const double ax = std::fabs(x);
  if (ax < TINY_ANGLE) return x;  // tan x = x (1 + x^2/3) rounds to x
  if (!(ax <= LARGEST)) return x - x;
  const reduced red = reduce_accurate(prereduce(x));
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

double atan(double x) {
  if (std::isnan(x)) return x + x;
  const double ax = std::fabs(x);
  if (ax < 0x1p-27) return x;  // atan x = x (1 - x^2/3) rounds to x
  double r;
  if (ax > 0x1p60) {
    r = add(PIO2_DD, -1.0 / ax).hi;  // also pi/2 for infinity
  } else if (ax <= 1.0) {
    r = atan_unit({ax, 0.0}).hi;
  } else {
    r = add(PIO2_DD, neg(atan_unit(div({1.0, 0.0}, {ax, 0.0})))).hi;
  }
  return x < 0 ? -r : r;
}

double atan2(double y, double x) {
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
    int ey = 0;
    int ex = 0;
    std::frexp(ay, &ey);
    std::frexp(ax, &ex);
    dd a;
    if (ey - ex > 60) {
      a = add(PIO2_DD, -(ax / ay));
    } else if (ex - ey > 60) {
      // atan t = t (1 - t^2/3) with t < 2^-59: the rounded quotient is the
      // rounded arctangent (a quotient of doubles is never that close to a
      // rounding midpoint).
      a = {ay / ax, 0.0};
    } else {
      const int e = ex > ey ? ex : ey;
      a = atan_ratio({std::ldexp(ay, -e), 0.0}, {std::ldexp(ax, -e), 0.0});
    }
    if (x_neg) a = add(PI_DD, neg(a));
    r = a.hi;
  }
  return std::signbit(y) ? -r : r;
}

double asin(double x) {
  const double ax = std::fabs(x);
  if (!(ax <= 1.0)) return (x - x) / (x - x);  // NaN for NaN and |x| > 1
  if (ax < 0x1p-26) return x;  // asin x = x (1 + x^2/6) rounds to x
  dd c;  // 1 - x^2, exactly enough
  if (ax >= 0.5) {
    c = mul(two_sum(1.0, ax), 1.0 - ax);  // 1 - ax is exact here
  } else {
    const dd p = two_prod(ax, ax);
    c = add(two_sum(1.0, -p.hi), -p.lo);
  }
  const double r = atan_ratio({ax, 0.0}, sqrt_dd(c)).hi;
  return x < 0 ? -r : r;
}

}  // namespace zelt::pm
