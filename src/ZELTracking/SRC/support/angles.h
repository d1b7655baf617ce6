// Angle units and the constants of angle arithmetic, one name each.
//
// Angles cross the library in tenths of a degree (FULL_TURN = 3600); a few
// formulas work in whole degrees (the *_DEG names). The turns are integers:
// mixed with a double they widen exactly, so a formula in double reads the
// same with them as with a double literal. TENTHS is a double because it
// divides integers into degrees.
#pragma once

#include <cstdint>

namespace zelt {

// Three approximations of pi are in use in the colocated models, and pi
// itself in the ground-plane model; each formula names its own.
inline constexpr double PI_3 = 3.14;               // pan of the fisheye model
inline constexpr double PI_7 = 3.1415926;          // angle conversions
inline constexpr double PI_F = 3.141592502593994;  // pi rounded to float
inline constexpr double PI_D = 3.141592653589793;  // pi rounded to double

// Tenths of a degree.
inline constexpr int32_t FULL_TURN = 3600;
inline constexpr int32_t HALF_TURN = 1800;
inline constexpr int32_t RIGHT_ANGLE = 900;  // tilt straight down

// Whole degrees.
inline constexpr int32_t HALF_TURN_DEG = 180;
inline constexpr int32_t RIGHT_ANGLE_DEG = 90;

// Tenths in a degree.
inline constexpr double TENTHS = 10.0;

// Degrees to radians and back with the float-rounded pi.
inline double rad_f(double deg) {
  return PI_F * deg / HALF_TURN_DEG;
}
inline double deg_f(double rad) {
  return rad * HALF_TURN_DEG / PI_F;
}

}  // namespace zelt
