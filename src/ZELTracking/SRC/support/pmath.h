// The library's own transcendental functions.
//
// Every target computes these with the same sequence of IEEE double
// additions, multiplications, divisions and square roots, so that a result
// does not depend on the platform's math library: a calibration made on one
// machine locates the same on every other. Results are correctly rounded
// (round to nearest) for |x| < 2^23 in sin, cos and tan and for all
// arguments of atan, atan2 and asin, except where the exact value lies within
// about 2^-100 of a rounding midpoint; the error never exceeds 1 ulp there.
// Beyond 2^23 sin, cos and tan stay deterministic but lose accuracy (no
// angle the library forms comes near that).
//
// Each takes a fast path in double arithmetic (argument reduction, a row of
// a table picked by the argument, a short polynomial whose leading terms add
// without error; below 2^-3 first a series without either; pmath_trig.cpp,
// pmath_arc.cpp) with a bound on its error,
// and falls back to a double-double evaluation when the fast result is too
// close to a rounding boundary to be certain (about one call in a thousand
// over the ranges the library forms; more often next to a multiple of pi/2
// in tan). The tables and the bounds come from scripts/gen_pmath_tables.py.
//
// The sources must be compiled without contraction of multiply-adds
// (-ffp-contract=off) and, on 32-bit x86, with SSE2 arithmetic: the error-free
// transformations (pmath_dd.h) rely on every operation being rounded to
// double.
#pragma once

namespace zelt::pm {

double sin(double x);
double cos(double x);
double tan(double x);
// Both at once, bit for bit the results of sin and cos, sharing the work.
void sincos(double x, double* s, double* c);
double atan(double x);
double atan2(double y, double x);
double asin(double x);

// The fast path alone, for measurements: true and the result in *y when it
// is certain of the rounding (or the argument is a special case needing no
// evaluation), false where the function would fall back.
bool sin_fast(double x, double* y);
bool cos_fast(double x, double* y);
bool tan_fast(double x, double* y);
bool atan_fast(double x, double* y);
bool atan2_fast(double y, double x, double* r);
bool asin_fast(double x, double* y);

}  // namespace zelt::pm
