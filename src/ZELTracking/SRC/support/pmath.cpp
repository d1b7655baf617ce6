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
#include "support/pmath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zelt::pm {
namespace {

struct dd {
  double hi;
  double lo;
};

#include "support/pmath_tables.inc"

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

// A cos r + B sin r as h.hi + t (t up to about 2^-14 of h.hi), with the
// error bound of that sum.
struct fast_value {
  double hi;
  double t;
  double err;
};

[[gnu::always_inline]] inline fast_value fast_combine(const reduced& red, const fast_series& f, const dd& a,
                                                      const dd& b) {
  const double rh = red.r.hi;
  const dd p = two_prod(b.hi, rh);
  const dd h = two_sum(a.hi, p.hi);
  const double t = h.lo + p.lo + a.lo + a.hi * f.cos_m1 + b.hi * f.sin_tail + b.lo * rh;
  return {h.hi, t, std::fabs(h.hi) * FAST_EPS + red.kabs * FAST_RED_ERR};
}

[[gnu::always_inline]] inline bool fast_eval(const reduced& red, const fast_series& f, int j, double* y) {
  dd a, b;
  double sign;
  table_pair(j, &a, &b, &sign);
  const fast_value v = fast_combine(red, f, a, b);
  const double up = v.hi + (v.t + v.err);
  const double down = v.hi + (v.t - v.err);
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
  // Tiny arguments, NaN and infinities need no evaluation (nor the
  // reduction, whose integer conversion they would break).
  const double ax = std::fabs(x);
  if (ax < TINY_ANGLE || !(ax <= LARGEST)) {
    *y = sin_or_cos(x, shift);
    return true;
  }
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

// ------------------------------------------------------ fast atan family
// atan(y / x) for 0 <= y <= x (a hair more is fine) in plain double
// arithmetic: with c = k/64 nearest y/x and
//   u = (y - c x) / (x + c y),  |u| <= 1/128 (and a hair),
//   atan(y / x) = atan c + u + u^3 (A3 + A5 u^2 + A7 u^4 + A9 u^6) + O(u^11).
// The caller's result is K + sign * atan(y / x) with K 0, pi/2 or pi (K = 0
// or sign > 0, so nothing cancels below pi/4); it is returned only when
// every value within the error bound rounds the same.
//
// Error budget relative to |u| (|u|^2 <= 2^-14): the polynomial's rounding
// errors and its coefficients' (double) rounding stay below 2^-66 with
// |u^3/3| <= 2^-15.6 |u|; the truncated series below 2^-73; the sum of the
// small parts 2^-67. The numerator and denominator carry absolute errors
// below 2^-104 x (only their low parts' sums are rounded), the quotient u then below 2^-103 (plus 2^-103 of u); with
// the table's and K's errors near 2^-106 and the final sums', 2^-90 of the
// result's size covers everything that does not scale with u (the result is
// at least atan(1/128) where it does not scale with u, at c = 0). The
// bound used is four times the sum.
constexpr double ATAN_FAST_EPS = 0x1p-63;
constexpr double ATAN_FAST_ABS = 0x1p-90;

// a / b with one division, for a, b of moderate exponents: relative error
// below 2^-102 (the residual a - q b is exact up to its last rounding).
[[gnu::always_inline]] inline dd fast_div(dd a, dd b) {
  const double inv = 1.0 / b.hi;
  const double q = a.hi * inv;
  const dd p = two_prod(q, b.hi);
  // a.hi - p.hi is exact: p.hi is within two ulps of a.hi.
  return fast_two_sum(q, ((a.hi - p.hi) - p.lo + a.lo - q * b.lo) * inv);
}

// c * v as a double-double, c = k/64 (the product c * v.lo rounded).
[[gnu::always_inline]] inline dd mul_c(dd v, double c) {
  const dd p = two_prod(v.hi, c);
  return {p.hi, p.lo + v.lo * c};
}

[[gnu::always_inline]] inline bool atan_try(dd y, dd x, double t, const dd& k_add, double sign, double* r) {
  const double kd = nearest_int(t * 64.0);
  const double c = kd / 64.0;
  const dd cx = mul_c(x, c);
  const dd cy = mul_c(y, c);
  // y - c x exactly in its high parts (near c = 1/64 c x may exceed 2 y
  // by a hair when t is itself approximate, so no Sterbenz shortcut).
  const dd d0 = two_sum(y.hi, -cx.hi);
  const dd num = two_sum(d0.hi, d0.lo + (y.lo - cx.lo));
  const dd d1 = two_sum(x.hi, cy.hi);
  const dd den = fast_two_sum(d1.hi, d1.lo + (x.lo + cy.lo));
  const dd u = fast_div(num, den);
  const double z = u.hi * u.hi;
  const double z2 = z * z;
  const double q = z * ((A3 + z * A5) + z2 * (A7 + z * A9));
  const dd tab = ATAN_TAB[static_cast<int>(kd)];
  const dd h1 = two_sum(k_add.hi, sign * tab.hi);
  const dd h2 = two_sum(h1.hi, sign * u.hi);
  const double lo = h2.lo + h1.lo + k_add.lo + sign * (tab.lo + (u.lo + u.hi * q));
  const double err = std::fabs(u.hi) * ATAN_FAST_EPS + (k_add.hi + std::fabs(h2.hi)) * ATAN_FAST_ABS;
  const double up = h2.hi + (lo + err);
  const double down = h2.hi + (lo - err);
  if (up != down) return false;
  *r = up;
  return true;
}

constexpr dd ZERO_DD = {0.0, 0.0};
constexpr dd ONE_DD = {1.0, 0.0};

// K and sign of K + sign * atan(min / max) for the quotient of two
// non-negative values: index 1 when the larger is the numerator (pi/2 -
// atan of the inverse), plus 2 when the angle is turned around pi (atan2 of
// a negative x).
constexpr dd K_TAB[4] = {{0.0, 0.0}, PIO2_DD, PI_DD, PIO2_DD};
constexpr double SIGN_TAB[4] = {1.0, -1.0, -1.0, 1.0};

// K + sign * atan(y / x) for y, x > 0 of moderate exponents (the quotient
// within 2^+-62, no product under- or overflowing); `turn` adds 2 to the
// table index. The larger of y and x is chosen without a branch: the
// arguments' order is as unpredictable as their values.
[[gnu::always_inline]] inline bool atan_ratio_try(dd y, dd x, int turn, double* r) {
  const int swap = y.hi > x.hi;
  const dd pair[2] = {y, x};  // indexed, not branched on
  const dd num = pair[swap];
  const dd den = pair[1 - swap];
  const int idx = swap + turn;
  return atan_try(num, den, num.hi / den.hi, K_TAB[idx], SIGN_TAB[idx], r);
}

// asin x = atan(x / sqrt(1 - x^2)) for 2^-26 <= x < 1. 1 - x^2 is exact
// as c.hi + c.lo for x >= 2^-1/2 (1 - p.hi exact, |p.lo| <= (1 - p.hi) / 2)
// and within 2^-105 below. The square root's low part, residual / 2s, and
// the quotient that picks the table entry use reciprocals taken while the
// square root is under way (1/s = s/c): relative errors below 2^-103 in
// the root, a few ulps in the quotient (only the entry depends on it, and
// any entry within 1/128 of the quotient serves).
[[gnu::always_inline]] inline bool asin_try(double ax, double* r) {
  const dd p = two_prod(ax, ax);
  const dd h = two_sum(1.0, -p.hi);
  const dd c = fast_two_sum(h.hi, h.lo - p.lo);
  const double inv_c = 1.0 / c.hi;
  const double inv_x = 1.0 / ax;
  const double s = std::sqrt(c.hi);  // correctly rounded on every target
  const double inv_s = s * inv_c;
  const dd sp = two_prod(s, s);
  const dd root = {s, ((c.hi - sp.hi) - sp.lo + c.lo) * (0.5 * inv_s)};  // c.hi - sp.hi is exact
  const int swap = ax > s;
  const dd pair[2] = {{ax, 0.0}, root};  // indexed, not branched on
  const double quot[2] = {ax * inv_s, s * inv_x};
  return atan_try(pair[swap], pair[1 - swap], quot[swap], K_TAB[swap], SIGN_TAB[swap], r);
}

// tan x = sin / cos of the reduced angle, both from the fast path of sin
// and cos; the bound is the sum of their relative bounds and the division's,
// widened by 1/16 for the second-order terms (the relative bounds are far
// below 2^-40 wherever the result can pass the rounding test).
constexpr double TAN_DIV_EPS = 0x1p-98;

[[gnu::always_inline]] inline bool tan_try(double x, double* y) {
  const reduced red = reduce_fast(x);
  const fast_series f = series(red);
  const int i = red.j & 63;
  const fast_value sn = fast_combine(red, f, SIN_TAB[i], COS_TAB[i]);
  const fast_value cs = fast_combine(red, f, COS_TAB[i], neg(SIN_TAB[i]));
  const bool cot = (red.j >> 6) & 1;
  const fast_value& n = cot ? cs : sn;
  const fast_value& d = cot ? sn : cs;
  if (n.hi == 0.0 || d.hi == 0.0) return false;
  const dd num = fast_two_sum(n.hi, n.t);
  const dd den = fast_two_sum(d.hi, d.t);
  const double inv = 1.0 / den.hi;  // the one fast_div takes
  const dd q = fast_div(num, den);
  // |q| (n.err / |n| + d.err / |d| + TAN_DIV_EPS), as |q / n| = 1 / |d|
  const double err = ((n.err + std::fabs(q.hi) * d.err) * std::fabs(inv) + std::fabs(q.hi) * TAN_DIV_EPS) * 1.0625;
  const double up = q.hi + (q.lo + err);
  const double down = q.hi + (q.lo - err);
  if (up != down) return false;
  *y = cot ? -up : up;
  return true;
}

// Within this range of magnitudes the fast atan2 and asin need no scaling.
constexpr double FAST_MIN = 0x1p-400;
constexpr double FAST_MAX = 0x1p400;

// The exponent frexp gives, for a normal x.
[[gnu::always_inline]] inline int exponent_of(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return static_cast<int>((b >> 52) & 0x7ff) - 1022;
}

int frexp_exponent(double x) {
  int e = 0;
  std::frexp(x, &e);
  return e;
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

// The functions below take the fast path and, where it is not certain of
// the rounding, the double-double evaluation; with a non-null `slow` they
// instead set *slow and return 0 there (the _fast entry points).

namespace {

double tan_impl(double x, bool* slow) {
  const double ax = std::fabs(x);
  if (ax < TINY_ANGLE) return x;  // tan x = x (1 + x^2/3) rounds to x
  if (!(ax <= LARGEST)) return x - x;
  const double xr = prereduce(x);
  double y;
  if (tan_try(xr, &y)) return y;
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

double atan_impl(double x, bool* slow) {
  if (std::isnan(x)) return x + x;
  const double ax = std::fabs(x);
  if (ax < 0x1p-27) return x;  // atan x = x (1 - x^2/3) rounds to x
  double r;
  if (ax > 0x1p60) {
    r = add(PIO2_DD, -1.0 / ax).hi;  // also pi/2 for infinity
  } else if (atan_ratio_try({ax, 0.0}, ONE_DD, 0, &r)) {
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

double atan2_impl(double y, double x, bool* slow) {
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
    const bool moderate = ax >= FAST_MIN && ax <= FAST_MAX && ay >= FAST_MIN && ay <= FAST_MAX;
    const int ey = moderate ? exponent_of(ay) : frexp_exponent(ay);
    const int ex = moderate ? exponent_of(ax) : frexp_exponent(ax);
    dd a;
    if (ey - ex > 60) {
      a = add(PIO2_DD, -(ax / ay));
    } else if (ex - ey > 60) {
      // atan t = t (1 - t^2/3) with t < 2^-59: the rounded quotient is the
      // rounded arctangent (a quotient of doubles is never that close to a
      // rounding midpoint).
      a = {ay / ax, 0.0};
    } else if (moderate && atan_ratio_try({ay, 0.0}, {ax, 0.0}, x_neg ? 2 : 0, &r)) {
      return std::copysign(r, y);
    } else if (slow) {
      return *slow = true, 0.0;
    } else {
      const int e = ex > ey ? ex : ey;
      a = atan_ratio({std::ldexp(ay, -e), 0.0}, {std::ldexp(ax, -e), 0.0});
    }
    if (x_neg) a = add(PI_DD, neg(a));
    r = a.hi;
  }
  return std::signbit(y) ? -r : r;
}

double asin_impl(double x, bool* slow) {
  const double ax = std::fabs(x);
  if (!(ax <= 1.0)) return (x - x) / (x - x);  // NaN for NaN and |x| > 1
  if (ax < 0x1p-26) return x;  // asin x = x (1 + x^2/6) rounds to x
  double r;
  if (ax < 1.0 && asin_try(ax, &r)) return std::copysign(r, x);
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

// *y and true from the fast path, false where the function falls back.
template <class F>
bool fast_or_fail(F f, double* y) {
  bool slow = false;
  const double v = f(&slow);
  if (slow) return false;
  *y = v;
  return true;
}

}  // namespace

double tan(double x) { return tan_impl(x, nullptr); }
double atan(double x) { return atan_impl(x, nullptr); }
double atan2(double y, double x) { return atan2_impl(y, x, nullptr); }
double asin(double x) { return asin_impl(x, nullptr); }

bool tan_fast(double x, double* y) {
  return fast_or_fail([x](bool* s) { return tan_impl(x, s); }, y);
}
bool atan_fast(double x, double* y) {
  return fast_or_fail([x](bool* s) { return atan_impl(x, s); }, y);
}
bool atan2_fast(double y, double x, double* r) {
  return fast_or_fail([y, x](bool* s) { return atan2_impl(y, x, s); }, r);
}
bool asin_fast(double x, double* y) {
  return fast_or_fail([x](bool* s) { return asin_impl(x, s); }, y);
}

}  // namespace zelt::pm
