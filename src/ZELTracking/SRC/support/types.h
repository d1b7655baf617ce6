// Small records shared across the groups: integer point and angle pairs and
// the pinhole camera record that the calibration returns to the host.
//
// Angles are tenths of a degree; pans 0..3600 after wrapping (3600 itself is
// kept), tilts grow downward (900 = straight down).
#pragma once

#include <cstdint>

namespace zelt {

// A position {x, y} in pixels, or an angle pair {x = pan, y = tilt}.
struct pt32 {
  int32_t x;
  int32_t y;
};

// Pinhole camera record, the 24-byte calibration result of a non-fisheye
// master camera (little-endian int32 at offsets 0, 4, .., 20).
struct cio_prm {
  int32_t fx;  // focal length x, tenths of a pixel
  int32_t fy;  // focal length y, tenths of a pixel
  int32_t u0;  // principal point x, pixels of the CW x CH picture
  int32_t v0;  // principal point y
  int32_t a0;  // pan of the camera axis, tenths (fit convention)
  int32_t b0;  // tilt of the camera axis, tenths
};
static_assert(sizeof(cio_prm) == 24, "cio_prm is the 24-byte calibration result");

}  // namespace zelt
