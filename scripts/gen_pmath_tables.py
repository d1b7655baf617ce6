#!/usr/bin/env python3
"""Writes the constants and tables of the library's own sin, cos, tan, atan,
atan2 and asin, computed at 300 bits with mpmath:
  src/ZELTracking/SRC/support/pmath_trig_tables.inc  (sin, cos, tan)
  src/ZELTracking/SRC/support/pmath_arc_tables.inc   (atan, atan2, asin)
A double-double value is hi + lo, hi the nearest double, lo the nearest
double to the rest.

The fast paths evaluate, per table interval of centre c and half-width h,
a polynomial in d = x - c fitted at Chebyshev nodes. This script also bounds
their error: the fit's (on a fine grid, widened by 5 %) and the rounding
errors of the evaluation order the C++ code uses (pmath_dd.h), from a
first-order running-error analysis over the interval (errbound.V). The
bounds it writes are what the fast paths add to and subtract from their
result before the rounding test.
Usage: scripts/gen_pmath_tables.py"""
import os
import mpmath
from mpmath import mp, mpf

mp.prec = 300
U = mpf(2) ** -53  # unit roundoff of a double


def nearest(v, bits=53):
    """v rounded to `bits` significant bits (round to nearest), as an mpf."""
    return mpf(mpmath.libmp.mpf_pos(mpf(v)._mpf_, bits, mpmath.libmp.round_nearest))


def upward(v, bits=53):
    """v rounded up to `bits` significant bits, as an mpf (for bounds)."""
    return mpf(mpmath.libmp.mpf_pos(mpf(v)._mpf_, bits, mpmath.libmp.round_up))


def hexf(v):
    f = float(v)
    assert mpf(f) == v, (v, f)
    return f.hex()


def dd(v):
    hi = nearest(v)
    lo = nearest(v - hi)
    return "{%s, %s}" % (hexf(hi), hexf(lo))


def log2(v):
    return float(mpmath.log(v, 2))


# ------------------------------------------------------------ error bounds

class V:
    """A computed double: |exact value| <= M, |computed - exact| <= E. The
    operations add the rounding of their result (first order, rigorous for
    the magnitudes involved); subtraction is bounded as addition."""

    def __init__(self, M, E=0):
        self.M = mpf(M)
        self.E = mpf(E)

    @staticmethod
    def of(x):
        return x if isinstance(x, V) else V(abs(mpf(x)))

    def __add__(a, b):
        b = V.of(b)
        M = a.M + b.M
        return V(M, a.E + b.E + U * (M + a.E + b.E))

    __radd__ = __add__

    def __mul__(a, b):
        b = V.of(b)
        M = a.M * b.M
        E = a.M * b.E + b.M * a.E + a.E * b.E
        return V(M, E + U * (M + E))

    __rmul__ = __mul__


def estrin(q, d):
    """The evaluation order of pmath_dd.h's poly(): pairs q[2k] + d q[2k+1],
    combined with d^2, then d^4 (and d^8 for a ninth coefficient)."""
    d2 = d * d
    pairs = [q[k] + d * q[k + 1] if k + 1 < len(q) else V.of(q[k]) for k in range(0, len(q), 2)]
    level, step = pairs, d2
    while len(level) > 1:
        level = [level[k] + step * level[k + 1] if k + 1 < len(level) else level[k]
                 for k in range(0, len(level), 2)]
        step = step * step
    return level[0]


def cheb_fit(f, c, h, n):
    """Coefficients of the polynomial of degree n in d interpolating f(c + d)
    at the Chebyshev nodes of [-h, h]."""
    nodes = [h * mpmath.cos(mp.pi * (2 * k + 1) / (2 * (n + 1))) for k in range(n + 1)]
    a = mpmath.matrix([[t ** j for j in range(n + 1)] for t in nodes])
    b = mpmath.matrix([f(c + t) for t in nodes])
    x = mpmath.lu_solve(a, b)
    return [x[j] for j in range(n + 1)]


# The low part x1 of a double-double argument x + x1 of the fast paths:
# |x1| <= X1_ULPS u |x| (a quotient's residual after two roundings, a square
# root's). Its own error, a few units in its last place (below 2^-100 of the
# value), is covered by the margin emit_bound adds.
X1_ULPS = 3


def fit_table(f, intervals, deg, x1max=None):
    """One row per interval (c, h, a1bits): c, a0 hi, a1 hi (a1bits
    significant bits, so that a1hi * d is exact), a0 lo, a1 lo, a2 .. a_deg.
    The value is a0hi + a1hi d (exact, summed with fast_two_sum) plus
    t = lo + (poly(a0lo, a1lo, a2, ...)(d) + x1 p'(d)), with the derivative
    p'(d) ~ (a1hi + a1lo) + d (2 a2 + 3 a3 d) for the low part x1 of a
    double-double argument (pmath_arc.cpp's from_row). Returns the rows,
    the largest relative error bound over them and the largest |t|."""
    rows, worst, tmax = [], mpf(0), mpf(0)
    for c, h, a1bits in intervals:
        co = cheb_fit(f, c, h, deg)
        a0h = nearest(co[0])
        a0l = nearest(co[0] - a0h)
        a1h = nearest(co[1], a1bits)
        a1l = nearest(co[1] - a1h)
        rest = [nearest(v) for v in co[2:]]
        coef = [a0h + a0l, a1h + a1l] + rest
        fit = mpf(0)
        for k in range(401):
            t = -h + 2 * h * k / 400
            fit = max(fit, abs(sum(coef[j] * t ** j for j in range(deg + 1)) - f(c + t)))
        fit *= mpf("1.05")
        d = V(h)
        q = estrin([a0l, a1l] + rest, d)
        slope = (V.of(a1h) + a1l) + d * (V.of(2 * rest[0]) + V.of(3 * rest[1]) * d)
        x1 = V(X1_ULPS * U * (c + h) if x1max is None else x1max)
        head = abs(a0h) + abs(a1h) * h
        t = V(U * head) + (q + x1 * slope)
        # Left out: x1 times the derivative's terms from d^3 on, and x1^2.
        rest_slope = sum((k + 2) * abs(v) * h ** (k + 1) for k, v in enumerate(rest) if k >= 2)
        left_out = x1.M * (rest_slope + x1.M * abs(mpmath.diff(f, c, 2)) * 2)
        rmin = min(abs(f(c - h)), abs(f(c + h)))
        bound = (fit + t.E + left_out) / (rmin - t.M - t.E)
        worst = max(worst, bound)
        tmax = max(tmax, t.M + t.E)
        rows.append([c, a0h, a1h, a0l, a1l] + rest)
    return rows, worst, tmax


def binades(lo_e, hi_e, per, bits):
    """Intervals of binades 2^e .. 2^(e+1), lo_e <= e < hi_e, `per` to a
    binade: (centre, half-width, significant bits of a1hi)."""
    out = []
    for e in range(lo_e, hi_e):
        w = mpf(2) ** e / per
        out += [(mpf(2) ** e + (k + mpf(0.5)) * w, w / 2, bits) for k in range(per)]
    return out


def emit_rows(out, name, rows):
    out.append("constexpr double %s[%d][%d] = {" % (name, len(rows), len(rows[0])))
    for r in rows:
        out.append("    {%s}," % ", ".join(hexf(v) for v in r))
    out.append("};")


def emit_bound(out, name, v, what):
    b = upward(v * (1 + mpf(2) ** -20), 53)
    out.append("// %s: 2^%.2f" % (what, log2(b)))
    out.append("constexpr double %s = %s;" % (name, hexf(b)))


def odd_poly_bound(coefs, xmax, f):
    """Bound relative to |t| of the error of x + t, t = (x z) P(z), z = x^2,
    P by estrin(), for 0 < x <= xmax: the rounding (relative to t, the same
    at every scale) and the truncation after the last coefficient (relative
    to t, largest at xmax). The low part x1 of a double-double argument,
    added as x1 (1 + D z) with D the z coefficient of the derivative, is
    bounded separately (the series slack)."""
    x = V(xmax)
    z = x * x
    t = (x * z) * estrin(coefs, z)
    pmin = abs(coefs[0]) - sum(abs(c) * xmax ** (2 * k) for k, c in enumerate(coefs) if k > 0)
    tmin = xmax ** 3 * pmin
    trunc = abs(xmax + xmax * sum(coefs[k] * xmax ** (2 * k + 2) for k in range(len(coefs))) - f(xmax))
    return (t.E + trunc * mpf("1.05")) / (tmin - t.E)


# ---------------------------------------------------------------- tables

def fast_parts_err(name, step, p):
    """The bound, per unit of |k|, of the error of the three-part reduction
    x - k (p0 + p1 + p2) with k p0, k p1 exact and two two-sums: the rest
    beyond the parts, the rounding of k p2 and of the low part's sum."""
    err = abs(step - p[0] - p[1] - p[2]) + 2 * U * abs(p[2]) + U * U * step
    return ["// Its error per unit of |k| below 2^%.2f." % log2(err),
            "constexpr double %s = %s;" % (name, hexf(upward(err, 8)))]


def short_parts(name, step, kbits):
    """step in two parts for the reduction of arguments with |k| < 2^kbits:
    the first of 53 - kbits bits (k * part exact), the second the nearest
    double to the rest; and the bound, per unit of |k|, of the error of
    x - k (part0 + part1) as the two-sum leaves it (the rest beyond the
    parts, and the rounding of k * part1)."""
    p0 = nearest(step, 53 - kbits)
    p1 = nearest(step - p0)
    err = abs(step - p0 - p1) + U * abs(p1)
    out = ["// %s in two parts for |k| < 2^%d: %d bits, 53 bits; the reduction's error" % (
               "pi/%d" % int(mpmath.nint(mp.pi / step)), kbits, 53 - kbits),
           "// per unit of |k| below 2^%.2f." % log2(err)]
    out.append("constexpr double %s[2] = {%s, %s};" % (name, hexf(p0), hexf(p1)))
    out.append("constexpr double %s_ERR = %s;" % (name, hexf(upward(err, 8))))
    return out


HEADER = ["// Generated by scripts/gen_pmath_tables.py; do not edit.",
          "// Double-double values: hi is the nearest double, lo the nearest double to the rest.",
          ""]


def trig_tables():
    out = list(HEADER)
    pio128 = mp.pi / 128
    parts = []
    rest = pio128
    for _ in range(8):
        p = nearest(rest, 24)
        parts.append(p)
        rest -= p
    out.append("// pi/128 as eight parts of 24 significant bits: k * part is exact for |k| < 2^29.")
    out.append("constexpr double PIO128_PART[8] = {%s};" % ", ".join(hexf(p) for p in parts))
    out.append("// pi/128 in three parts for the fast reduction: 24 bits, 24 bits, 53 bits.")
    p3 = nearest(pio128 - parts[0] - parts[1])
    out.append("constexpr double PIO128_FAST[3] = {%s, %s, %s};" % (hexf(parts[0]), hexf(parts[1]), hexf(p3)))
    out += fast_parts_err("PIO128_FAST_ERR", pio128, [parts[0], parts[1], p3])
    out.append("constexpr double INV_PIO128 = %s;" % hexf(nearest(128 / mp.pi)))
    out += short_parts("PIO128_SHORT", pio128, 11)
    out.append("")
    out.append("// sin and cos of i * pi/128, i = 0 .. 64.")
    out.append("constexpr dd SIN_TAB[65] = {")
    for i in range(65):
        out.append("    %s," % dd(mp.sin(i * pio128)))
    out.append("};")
    out.append("constexpr dd COS_TAB[65] = {")
    for i in range(65):
        out.append("    %s," % dd(mp.cos(i * pio128)))
    out.append("};")
    out.append("")
    out.append("// Taylor coefficients: sin r = r + S3 r^3 + ..., cos r = 1 + C2 r^2 + ...;")
    out.append("// the leading ones also as double-doubles.")
    fact = mpmath.factorial
    coef = {}
    for n in range(3, 14, 2):
        coef["S%d" % n] = (-1) ** ((n - 1) // 2) / fact(n)
    for n in range(2, 14, 2):
        coef["C%d" % n] = (-1) ** (n // 2) / fact(n)
    for name, v in coef.items():
        out.append("constexpr double %s = %s;" % (name, hexf(nearest(v))))
    for name in ("S3", "S5", "C4", "C6"):
        out.append("constexpr dd %s_DD = %s;" % (name, dd(coef[name])))
    out.append("constexpr double TWO_PI = %s;" % hexf(nearest(2 * mp.pi)))
    out.append("")
    out += sincos_tables(coef)
    out.append("")
    out += tan_tables()
    out.append("")
    out += small_tables()
    return out


def sincos_bound(a, b, h, series, relative):
    """Error bound of pmath_trig.cpp's fast_combine() for A cos r + B sin r,
    A = a[0] + a[1], B = b[0] + b[1] (a[0], b[0] of 26 bits), |r| <= h:
    absolute, or relative to |sin r| when A = 0 (the error then scales
    with r, so its value at h holds below)."""
    s3, s5, s7, c2, c4, c6, c8 = series
    rh = V(h)
    rl = V(U * h)
    z = rh * rh
    sin_tail = rl + (rh * z) * estrin([s3, s5, s7], z)
    cos_m1 = z * estrin([c2, c4, c6, c8], z) + rh * rl
    af = V(abs(a[2]), U * abs(a[2]))  # the nearest double to A
    bf = V(abs(b[2]), U * abs(b[2]))
    low = V(abs(b[0]) * h * mpf(2) ** -26)  # b hi times the split's low part, exact
    head = abs(a[0]) + abs(b[0]) * h
    t = (V(U * head) + (low + V.of(a[1]))) + (af * cos_m1 + (bf * sin_tail + V.of(b[1]) * rh))
    # The series' truncation (sin after r^7, cos after r^8) and the table's
    # rounding (a[1] to double: 2^-80 of A, likewise B).
    trunc = abs(b[0] + b[1]) * h ** 9 / 362880 + abs(a[0] + a[1]) * h ** 10 / 3628800
    table = U * (abs(a[1]) + abs(b[1]))
    e = t.E + trunc + table
    if relative:
        return e / (mpmath.sin(h) * (1 - mpf(2) ** -10) - t.M - t.E)
    return e


def sincos_tables(coef):
    """sin(j pi/128), j = 0 .. 255, as 26-bit high parts and the rest, for
    the fast sin and cos (sin of the angle is the row j, cos row j + 64),
    and the fast path's error bound."""
    out = []
    rows = []
    for j in range(256):
        if j % 128 == 0:
            v = mpf(0)
        elif j % 64 == 0:
            v = mpf(1) if j == 64 else mpf(-1)
        else:
            v = mp.sin(j * mp.pi / 128)
        hi = nearest(v, 26)
        rows.append([hi, nearest(v - hi), nearest(v)])
    series = [nearest(coef[n]) for n in ("S3", "S5", "S7", "C2", "C4", "C6", "C8")]
    h = mp.pi / 256 * (1 + mpf(2) ** -40)
    worst = mpf(0)
    for j in range(256):
        a, b = rows[j], rows[(j + 64) % 256]
        if a[0] == 0:
            e = sincos_bound(a, b, h, series, True)
        else:
            rmin = abs(a[0] + a[1]) * mpmath.cos(h) - abs(b[0] + b[1]) * mpmath.sin(h)
            e = sincos_bound(a, b, h, series, False) / (rmin * (1 - mpf(2) ** -10))
        a.append(upward(e * (1 + mpf(2) ** -20), 53))
        worst = max(worst, e)
    out.append("// sin(j pi/128), j = 0 .. 255: a high part of 26 significant bits, the rest,")
    out.append("// the nearest double to it, and the relative error bound of the fast path's")
    out.append("// A cos r + B sin r with A this row's value and B the value of row j + 64")
    out.append("// (sin of the angle takes row j, cos row j + 64); the largest bound 2^%.2f." % log2(worst))
    emit_rows(out, "SINCOS_FAST_TAB", rows)
    return out


def tan_row_bound(c, h, row, relative):
    """Error bound of pmath_trig.cpp's tan_row() for tan(c + d + d1),
    |d| <= h, |d1| <= u h: relative to the smallest |tan| over the row, or
    (row 0, an odd polynomial) to |tan(c + d)| itself."""
    t0h, t1h, t0l, t1l = row[1:5]
    rest = row[5:]
    f = lambda r: mp.tan(c + r)
    coef = [t0h + t0l, t1h + t1l] + rest
    fit = mpf(0)
    for k in range(401):
        r = -h + 2 * h * k / 400
        if relative and k == 200:
            continue
        e = abs(sum(coef[j] * r ** j for j in range(len(coef))) - f(r))
        fit = max(fit, e / abs(f(r)) if relative else e)
    d = V(h)
    q = estrin([t0l, t1l] + rest, d)
    low = V(abs(t1h) * h * mpf(2) ** -26)  # t1h times the split's low part, exact
    slope = V.of(t1h) + V.of(2 * rest[0]) * d
    x1 = V(U * h)
    t = (V(U * (abs(t0h) + abs(t1h) * h)) + low) + (q + x1 * slope)
    # Left out: x1 times a1 lo and the slope's terms from d^2 on, and x1^2.
    rest_slope = sum((k + 2) * abs(v) * h ** (k + 1) for k, v in enumerate(rest) if k >= 1)
    left_out = x1.M * (abs(t1l) + rest_slope + x1.M * 8)
    if relative:
        return fit * mpf("1.05") + (t.E + left_out) / (abs(f(h)) - t.M - t.E)
    rmin = min(abs(f(-h)), abs(f(h)))
    return (fit * mpf("1.05") + t.E + left_out) / (rmin - t.M - t.E)


def tan_tables():
    """tan near m pi/256, m = 0 .. 64, and the reduction by pi/256."""
    out = []
    pio256 = mp.pi / 256
    p0 = nearest(pio256, 23)
    p1 = nearest(pio256 - p0, 23)
    p2 = nearest(pio256 - p0 - p1)
    out.append("// pi/256 in three parts for tan's reduction: 23 bits, 23 bits, 53 bits")
    out.append("// (k * part exact for |k| < 2^30).")
    out.append("constexpr double PIO256_FAST[3] = {%s, %s, %s};" % (hexf(p0), hexf(p1), hexf(p2)))
    out += fast_parts_err("PIO256_FAST_ERR", pio256, [p0, p1, p2])
    out.append("constexpr double INV_PIO256 = %s;" % hexf(nearest(256 / mp.pi)))
    out += short_parts("PIO256_SHORT", pio256, 12)
    # The reduced argument r = x - k pi/256 with |r| <= pi/512, a hair more
    # after the rounding of x 256/pi.
    h = pio256 / 2 * (1 + mpf(2) ** -40)
    rows, worst = [], mpf(0)
    for m in range(65):
        c = m * pio256
        if m == 0:
            co = [mpf(0), mpf(1), mpf(0), mpf(1) / 3, mpf(0), mpf(2) / 15, mpf(0), mpf(17) / 315, mpf(0)]
        else:
            co = cheb_fit(mp.tan, c, h, 8)
        t0h = nearest(co[0])
        t1h = nearest(co[1], 26)
        row = [nearest(c), t0h, t1h, nearest(co[0] - t0h), nearest(co[1] - t1h)] + [nearest(v) for v in co[2:]]
        worst = max(worst, tan_row_bound(c, h, row, m == 0))
        rows.append(row)
    out.append("// tan(m pi/256 + r) for |r| <= pi/512, m = 0 .. 64 (row 0 the odd series).")
    out.append("// Row: m pi/256 (unused), a0 hi, a1 hi (26 bits), then a0 lo, a1 lo,")
    out.append("// a2 .. a8 of the polynomial in r.")
    emit_bound(out, "TAN_TAB_EPS", worst, "relative error bound of a row's value")
    emit_rows(out, "TAN_FAST_TAB", rows)
    return out


def cos_series_bound(coefs, xmax):
    """Absolute error bound of pmath_trig.cpp's cos_series() for |x| <= xmax:
    x^2 = z + z1 exact (Dekker), 1 - z/2 = h + h1 exact (fast_two_sum), and
    t = h1 + (-z1/2 + (z z) Q(z)), Q by estrin(): its roundings, the
    truncation after the last coefficient (largest at xmax), and z1 left
    out of z^2 Q (2 z z1 Q(0) + z1^2 and the rest, below 2^-50 of z^2 Q)."""
    zmax = xmax * xmax
    z = V(zmax)
    t = V(U) + (V(U * zmax / 2) + (z * z) * estrin(coefs, z))
    trunc = abs(1 - zmax / 2 + zmax ** 2 * sum(c * zmax ** k for k, c in enumerate(coefs)) - mp.cos(xmax))
    left_out = 2 * zmax * U * zmax * abs(coefs[0]) * (1 + mpf(2) ** -10)
    return t.E + trunc * mpf("1.05") + left_out


def small_tables():
    """The small-argument fast paths of sin, cos and tan, |x| < 2^-3, tried
    before the reduction: sin x and tan x = x + (x z) P(z), cos x = 1 - z/2
    + z^2 Q(z) with z = x^2 exact. Their bounds hold over the whole range;
    the odd series' is relative to |t|, so its fast results are fewer
    towards 2^-3 (t ~ x z / 3 there), where the reduction's path serves."""
    out = []
    taylor = lambda f, n: mpmath.taylor(f, 0, n)
    tan_poly = [nearest(v) for v in taylor(mp.tan, 17)[3::2]]
    sin_poly = [nearest(v) for v in taylor(mp.sin, 11)[3::2]]
    cos_poly = [nearest(v) for v in taylor(mp.cos, 12)[4::2]]
    xmax = mpf(2) ** -3
    out.append("// Small arguments, |x| < 2^-3: tan x = x + x z P(z), sin x = x + x z P(z),")
    out.append("// cos x = 1 - z/2 + z^2 Q(z), z = x^2; P's and Q's coefficients from z^0 up.")
    for name, poly in (("TAN_POLY", tan_poly), ("SIN_POLY", sin_poly), ("COS_POLY", cos_poly)):
        out.append("constexpr double %s[%d] = {%s};" % (name, len(poly), ", ".join(hexf(v) for v in poly)))
    emit_bound(out, "TAN_POLY_EPS", odd_poly_bound(tan_poly, xmax, mp.tan),
               "error bound of the tan series relative to x z P(z)")
    emit_bound(out, "SIN_POLY_EPS", odd_poly_bound(sin_poly, xmax, mp.sin),
               "error bound of the sin series relative to x z P(z)")
    emit_bound(out, "COS_SERIES_ABS", cos_series_bound(cos_poly, xmax),
               "absolute error bound of the cos series")
    return out

def arc_tables():
    out = list(HEADER)
    out.append("constexpr dd PI_DD = %s;" % dd(mp.pi))
    out.append("constexpr dd PIO2_DD = %s;" % dd(mp.pi / 2))
    out.append("constexpr double PIO4 = %s;" % hexf(nearest(mp.pi / 4)))
    out.append("constexpr double THREE_PIO4 = %s;" % hexf(nearest(3 * mp.pi / 4)))
    out.append("")
    out.append("// atan(k / 64), k = 0 .. 64 (the double-double evaluation).")
    out.append("constexpr dd ATAN_TAB[65] = {")
    for k in range(65):
        out.append("    %s," % dd(mp.atan(mpf(k) / 64)))
    out.append("};")
    out.append("// Taylor coefficients atan u = u + A3 u^3 + ...; the leading ones also as")
    out.append("// double-doubles.")
    coef = {}
    for n in range(3, 18, 2):
        coef["A%d" % n] = mpf((-1) ** ((n - 1) // 2)) / n
    for name, v in coef.items():
        out.append("constexpr double %s = %s;" % (name, hexf(nearest(v))))
    for name in ("A3", "A5", "A7"):
        out.append("constexpr dd %s_DD = %s;" % (name, dd(coef[name])))
    out.append("")

    # Fast paths. Below 2^-5 the odd series; from there rows of intervals
    # that cut each binade in 32, with a polynomial in each: atan's of
    # degree 7; asin's of degree 8, below 0.5 in x's binades, above in
    # intervals of x that cut the binades of y = 1 - x (x's singularity at 1
    # is y = 0). a1hi keeps so few bits
    # that its product with d is exact: d has at most 46 significant bits,
    # and above 0.5, where x is a multiple of 2^-53, d has at most 45.
    # A point row serves a single argument (d = 0).
    # The series' low-part term x1 (1 + D z), relative to the value: its
    # roundings (a few u |x1|), the derivative's terms from z^2 on (below
    # z^2 |x1| <= 2^-20 X1_ULPS u x) and x1^2.
    slack = 4 * X1_ULPS * U * (U + mpf(2) ** -20)
    atan_poly = [mpf((-1) ** (k + 1)) / (2 * k + 3) for k in range(6)]
    asin_poly = [mpmath.binomial(2 * k + 2, k + 1) / (4 ** (k + 1) * (2 * k + 3)) for k in range(5)]
    out.append("// Fast paths: atan q = q + q z P(z) and asin x = x + x z P(z), z = x^2,")
    out.append("// below 2^-5; P's coefficients from z^0 up.")
    out.append("constexpr double ATAN_POLY[%d] = {%s};" % (len(atan_poly), ", ".join(hexf(nearest(v)) for v in atan_poly)))
    out.append("constexpr double ASIN_POLY[%d] = {%s};" % (len(asin_poly), ", ".join(hexf(nearest(v)) for v in asin_poly)))
    pa = [nearest(v) for v in atan_poly]
    ps = [nearest(v) for v in asin_poly]
    emit_bound(out, "ATAN_POLY_EPS", odd_poly_bound(pa, mpf(2) ** -5, mp.atan),
               "error bound of the atan series relative to x z P(z)")
    emit_bound(out, "ASIN_POLY_EPS", odd_poly_bound(ps, mpf(2) ** -5, mp.asin),
               "error bound of the asin series relative to x z P(z)")
    emit_bound(out, "SERIES_SLACK", slack, "and relative to the value, for a double-double argument")
    # atan's arguments below 2^-3 (its own, and atan2's quotients) try a
    # longer series first (a shorter chain than a row's); its bound,
    # relative to x z P(z), leaves more of the arguments near 2^-3
    # uncertain, and those take the rows.
    wide = [nearest(mpf((-1) ** (k + 1)) / (2 * k + 3)) for k in range(9)]
    out.append("// atan q = q + q z P(z) for |q| < 2^-3, tried before the rows.")
    out.append("constexpr double ATAN_WIDE_POLY[%d] = {%s};" % (len(wide), ", ".join(hexf(v) for v in wide)))
    emit_bound(out, "ATAN_WIDE_EPS", odd_poly_bound(wide, mpf(2) ** -3, mp.atan),
               "error bound of that series relative to x z P(z)")
    # Its low-part term x1 (1 - z) as the series slack above, with z^2 up to
    # 2^-12 in place of 2^-20, and the rounding of t + x1 (1 - z), below
    # u |t| <= u x z / 3 (|P(z)| <= 1/3).
    wide_slack = 4 * X1_ULPS * U * (U + mpf(2) ** -12) + U * mpf(2) ** -6 / 3 * (1 + mpf(2) ** -10)
    emit_bound(out, "ATAN_WIDE_SLACK", wide_slack,
               "and relative to the value, for a double-double argument")
    out.append("")
    rows, worst, atan_tmax = fit_table(mp.atan, binades(-5, 0, 32, 7) + binades(0, 1, 32, 7)[:1], 7)
    out.append("// atan on [2^-5, 1]: 32 intervals to a binade (the last row holds 1).")
    out.append("// Row: centre c, a0 hi, a1 hi, then a0 lo, a1 lo, a2 .. a7 of the polynomial")
    out.append("// in x - c.")
    emit_bound(out, "ATAN_TAB_EPS", worst, "relative error bound of a row's value")
    emit_rows(out, "ATAN_FAST_TAB", rows)
    out.append("")
    point = [(mpf("0.5"), mpf(2) ** -20, 7)]
    rows, worst, _ = fit_table(mp.asin, binades(-5, -1, 32, 7) + point, 8)
    # The square root of the upper range stays below 0.125: rows up to 0.25.
    _, _, asin_tmax = fit_table(mp.asin, binades(-5, -3, 32, 7), 8)
    # Above 0.5 the intervals are those of 32 to a binade of y = 1 - x (x's
    # singularity at 1 is y = 0), as intervals of x; a cell of 2^-12 of
    # [0.5, 0.984375) names the interval that holds it (ASIN_UPPER_ROW).
    upper = [(1 - c, h, b) for c, h, b in reversed(binades(-6, -1, 32, 8))]
    urows, uworst, _ = fit_table(mp.asin, upper, 8)
    cells = []
    for m in range(1984):
        a = mpf("0.5") + mpf(m) / 4096
        k = [i for i, (c, h, _) in enumerate(upper) if c - h <= a and a + mpf(1) / 4096 <= c + h]
        assert len(k) == 1, m
        cells.append(k[0])
    out.append("// asin x on [2^-5, 0.5] (rows 0 .. 128; the last holds 0.5), then on (0.5,")
    out.append("// 0.984375) (rows 129 .. 288, finer towards 1).")
    out.append("// Row: centre c, a0 hi, a1 hi, then a0 lo, a1 lo, a2 .. a8 of the polynomial")
    out.append("// in x - c.")
    emit_bound(out, "ASIN_TAB_EPS", max(worst, uworst), "relative error bound of a row's value")
    emit_rows(out, "ASIN_FAST_TAB", rows + urows)
    out.append("// The row above 0.5, less 129, of x in [0.5 + m 2^-12, 0.5 + (m + 1) 2^-12).")
    out.append("constexpr uint8_t ASIN_UPPER_ROW[1984] = {")
    for i in range(0, 1984, 24):
        out.append("    %s," % ", ".join(str(v) for v in cells[i:i + 24]))
    out.append("};")
    out.append("")
    # K + s v (K = pi/2 or pi, s = +-1, v = atan(q) <= pi/4 = hi + t): the
    # sum of the low parts (at most u + u pi + |t|) is rounded twice, and K's
    # own double-double error is below 2^-106 K; bounded relative to K.
    turn = lambda tmax: (2 * U * (U + U * mp.pi + tmax) + mpf(2) ** -106 * mp.pi) / (mp.pi / 2)
    emit_bound(out, "ATAN_TURN_EPS", turn(atan_tmax), "error of K + s atan(q) beyond atan's, relative to K")
    # The same after ATAN_WIDE_POLY, whose |t| reaches x z / 3 (2^-10.58)
    # and x1's 3 u x beside it.
    wide_tmax = (mpf(2) ** -9 / 3 + 3 * U * mpf(2) ** -3) * (1 + mpf(2) ** -10)
    emit_bound(out, "ATAN_WIDE_TURN_EPS", turn(wide_tmax), "and after the longer series")
    # pi/2 - 2 v for asin's upper range (v = asin(s) = hi + t, s < 0.125): the
    # same, absolute, with |2 t| <= 2 max |t| of the rows of x.
    outer = 2 * U * (U + 2 * asin_tmax) + mpf(2) ** -107
    emit_bound(out, "ASIN_OUTER_ABS", outer, "error of pi/2 - 2 asin(s) beyond asin's, absolute")
    return out


def write(name, lines):
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "src", "ZELTracking", "SRC", "support", name)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", os.path.normpath(path))


if __name__ == "__main__":
    write("pmath_trig_tables.inc", trig_tables())
    write("pmath_arc_tables.inc", arc_tables())
