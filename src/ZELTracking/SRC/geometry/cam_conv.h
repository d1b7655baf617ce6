// A position of the calibration picture to dome pan and tilt, for either
// master camera: the ordinary-lens camera record or the fisheye lens model
// with its direction matrix. The tracking control converts every position
// through this one interface.
//
// Conventions:
//  - the position is in pixels of the picture the calibration was made in:
//    the CW x CH calibration picture for the ordinary lens, the fisheye
//    picture itself (the unit of cx, cy, cr) for the fisheye;
//  - angles are tenths of a degree in the convention of the pinhole
//    conversion: the pan is 3600 minus the dome's own pan (so the tracking
//    job's mirror, 3600 - pan, hands the host the dome's pan), the tilt is
//    the dome's (0 at the horizon, growing downward);
//  - the ordinary lens gives exactly what cio_pos2agl gives (pan 0..3600,
//    tilt -20..900); the fisheye gives 3600 - trunc(ax) and trunc(ay) of
//    fs_pos2hagl, the angles the location job returns for the same pixel
//    (pan 0..3600, tilt -900..900).
#pragma once

#include <cstdint>

#include "geometry/ptz_angle.h"
#include "support/types.h"

namespace zelt {

enum class cam_model : int32_t { pinhole = 0, fisheye = 1 };

struct cam_conv {
  cam_model model;
  cio_prm cio;         // ordinary lens: the 24-byte camera record
  cio_axis axis;       // ordinary lens: the trigonometry of its axis tilt
  double mat[9];       // fisheye: the row-major direction matrix
  int32_t cx, cy, cr;  // fisheye: lens circle, pixels of the fisheye picture
  int32_t f1, f2, f3;  // fisheye: radius-to-tilt polynomial
};

// The conversion of an ordinary-lens camera record; the trigonometry of
// its axis tilt is taken here, once for every position it converts.
cam_conv cam_conv_pinhole(const cio_prm &cio);

// The conversion of a fisheye lens and its direction matrix.
cam_conv cam_conv_fisheye(const double mat[9], int32_t cx, int32_t cy, int32_t cr, int32_t f1,
                          int32_t f2, int32_t f3);

// Converts pos into agl. Returns 1; 0 when the position cannot be aimed at
// (a fisheye pixel outside the lens circle), agl then untouched; -1 for a
// null argument.
int32_t cam_pos2agl(const cam_conv *conv, const pt32 *pos, pt32 *agl);

// Converts n positions into agl[0..n), as cam_pos2agl would one by one (bit
// for bit), sharing the trigonometry of coordinates and positions that
// repeat. Returns 1; 0 at the first position that cannot be aimed at (the
// positions after it are not converted); -1 for a null argument.
int32_t cam_pos2agl_many(const cam_conv *conv, const pt32 *pos, int32_t n, pt32 *agl);

}  // namespace zelt
