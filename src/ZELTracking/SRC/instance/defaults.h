// The values Init gives an instance's configurable fields; SetConfig changes
// them later. Self-contained (<cstdint> only), so that a host program that
// wants the same starting point can include it too.
#pragma once

#include <cstdint>

namespace zelt {

// Fisheye lens polynomial. A pixel at the normalised radius t (its distance
// from the circle centre over the circle radius, at most 1) has the lens tilt
// (DEFAULT_LENS_F1 t^2 + DEFAULT_LENS_F2 t + DEFAULT_LENS_F3) / 100 tenths of
// a degree: 900 (straight down) at the centre, -32 at the rim.
inline constexpr int32_t DEFAULT_LENS_F1 = -4453;
inline constexpr int32_t DEFAULT_LENS_F2 = -88750;
inline constexpr int32_t DEFAULT_LENS_F3 = 90000;

}  // namespace zelt
