// Pinhole conversion from a pixel of the calibration picture to dome angles.
//
// The master camera is modelled as a pinhole camera whose optical axis is
// the dome direction (pan a0, tilt b0) of the fitted camera record. Pixels:
// x to the right, y downward. Angles: tenths of a degree; pan delivered in
// 0..3600 (3600 itself is kept), tilt 0 at the horizon growing downward,
// delivered in -20..900.
#pragma once

#include <cstdint>

#include "support/types.h"

namespace zelt {

// Limits of the delivered tilt, tenths of a degree.
inline constexpr int32_t CIO_TILT_MIN = -20;
inline constexpr int32_t CIO_TILT_MAX = 900;

// Reads the camera record and converts pos into agl. buf and buf_size are
// accepted for the callers' convenience and ignored. Returns 1; null prm,
// pos or agl is refused with -1 and nothing written.
int32_t cio_pos2agl(const cio_prm *prm, const pt32 *pos, pt32 *agl, void *buf, int32_t buf_size);

// The conversion itself: camera axis (a0, b0) in tenths of a degree,
// principal point (u0, v0) in pixels, focal lengths fx, fy in tenths of a
// pixel, pixel (x, y). Writes pan and tilt to *ax and *ay; returns 1.
// fx and fy must not be 0 (the fitted records never have that); a zero or
// any other input that makes the arithmetic meaningless yields 0 for the
// affected angle rather than undefined behaviour.
int32_t cio_pos2agl_core(int32_t a0, int32_t b0, int32_t u0, int32_t v0, int32_t fx, int32_t fy,
                         int32_t x, int32_t y, int32_t *ax, int32_t *ay);

// Sine and cosine of a camera record's axis tilt b0 (tenths of a degree),
// the trigonometry every conversion with that record shares.
struct cio_axis {
  double sb;
  double cb;
};
cio_axis cio_axis_of(int32_t b0);

// cio_pos2agl_core with the axis tilt's sine and cosine taken beforehand
// (cio_axis_of(b0)): the same results, bit for bit.
int32_t cio_pos2agl_axis(int32_t a0, const cio_axis &axis, int32_t u0, int32_t v0, int32_t fx,
                         int32_t fy, int32_t x, int32_t y, int32_t *ax, int32_t *ay);

// Converts n positions with one camera record and its axis trigonometry,
// as cio_pos2agl_axis would one by one (bit for bit): a position that shares
// its x with an earlier one shares the trigonometry of x, likewise for y,
// and a position met before takes its angles. Sharing spans the first
// CIO_SHARED_MAX positions.
inline constexpr int32_t CIO_SHARED_MAX = 4;
void cio_pos2agl_many(const cio_prm &prm, const cio_axis &axis, const pt32 *pos, int32_t n,
                      pt32 *agl);

// Pan wrap: add a turn while below 0, then take a turn off while above a
// turn; exactly one turn is left as it is. Bounded for any int32.
int32_t cio_wrap_pan(int32_t ax);

}  // namespace zelt
