// Rounding to single precision that holds on every target.
//
// Where floats live in x87 registers (32-bit x86 without SSE math) the
// compiler may keep a float variable at 80-bit precision, so a step meant
// in single precision would silently be computed wider and
// truncate differently. f32() forces the rounding there with a store to
// memory; elsewhere it is a plain conversion.
//
// Products and quotients of two floats are exact or correctly rounded when
// formed in double first, so f32(double(a) * b) and f32(double(a) / b) are
// the single-precision results on every target.
#pragma once

namespace zelt {

inline float f32(double v) {
#if defined(__i386__) && !defined(__SSE_MATH__)
  volatile float f = static_cast<float>(v);
  return f;
#else
  return static_cast<float>(v);
#endif
}

}  // namespace zelt
