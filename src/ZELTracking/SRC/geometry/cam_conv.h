// A position of the calibration picture to dome pan and tilt, for either
// master camera: the ordinary-lens camera record, the fisheye lens model
// with its direction matrix, or the ground-plane model of either. The
// tracking control converts every position through this one interface.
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
//    (pan 0..3600, tilt -900..900);
//  - the ground-plane model aims at a point on the ground, or, once the
//    followed object's size is set (cam_conv_object), at the centre of an
//    upright object whose rectangle is centred on the position; its angles
//    are rounded to the nearest tenth (pan 0..3599, tilt -900..900), and
//    for a fisheye a position outside the lens circle cannot be aimed at.
#pragma once

#include <cstdint>

#include "geometry/ground_plane.h"
#include "geometry/ptz_angle.h"
#include "support/types.h"

namespace zelt {

enum class cam_model : int32_t { pinhole = 0, fisheye = 1, ground = 2 };

struct cam_conv {
  cam_model model;
  cio_prm cio;         // ordinary lens: the 24-byte camera record
  cio_axis axis;       // ordinary lens: the trigonometry of its axis tilt
  double mat[9];       // fisheye: the row-major direction matrix
  int32_t cx, cy, cr;  // fisheye: lens circle, pixels of the fisheye picture
  int32_t f1, f2, f3;  // fisheye: radius-to-tilt polynomial
  gp_model gp;         // ground plane: the model (lens above for a fisheye)
  double vertical[3];  // ground plane: the picture's vertical (gp_vertical)
  double half_w, half_h;  // ground plane: the object's half sides, pixels; 0: a point
};

// The conversion of an ordinary-lens camera record; the trigonometry of
// its axis tilt is taken here, once for every position it converts.
cam_conv cam_conv_pinhole(const cio_prm &cio);

// The conversion of a fisheye lens and its direction matrix.
cam_conv cam_conv_fisheye(const double mat[9], int32_t cx, int32_t cy, int32_t cr, int32_t f1,
                          int32_t f2, int32_t f3);

// The conversion of a ground-plane model; the lens is the instance's (read
// for a fisheye model only). Positions are points on the ground until
// cam_conv_object sets an object's size.
cam_conv cam_conv_ground(const gp_model &m, int32_t cx, int32_t cy, int32_t cr, int32_t f1,
                         int32_t f2, int32_t f3);

// The followed object's half sides (pixels of the positions' picture): from
// then on a position is the centre of that object's rectangle.
void cam_conv_object(cam_conv *conv, double half_w, double half_h);

// Converts pos into agl. Returns 1; 0 when the position cannot be aimed at
// (a fisheye pixel outside the lens circle), agl then untouched; -1 for a
// null argument.
int32_t cam_pos2agl(const cam_conv *conv, const pt32 *pos, pt32 *agl);

// The tilt (tenths) of a position as cam_pos2agl aims at it, before its
// rounding to whole tenths (the ordinary lens gives its whole tenths).
// Returns 1; 0 when the position cannot be aimed at; -1 for a null argument.
int32_t cam_pos2tilt(const cam_conv *conv, const pt32 *pos, double *tilt);

// True for a fisheye master camera, with either calibration model.
bool cam_fisheye_master(const cam_conv *conv);

// The pan and the tilt span (tenths) of a rectangle {left, top, right,
// bottom} of a fisheye master's picture, as the location job's rectangle
// zoom measures them (for the ground-plane model its corners are points on
// the ground). Returns 1; 0 when a corner lies outside the lens circle or
// the master camera has an ordinary lens; -1 for a null argument.
int32_t cam_rect_spans(const cam_conv *conv, const int32_t rect[4], int32_t *pan_span,
                       int32_t *tilt_span);

// Converts n positions into agl[0..n), as cam_pos2agl would one by one (bit
// for bit), sharing the trigonometry of coordinates and positions that
// repeat. Returns 1; 0 at the first position that cannot be aimed at (the
// positions after it are not converted); -1 for a null argument.
int32_t cam_pos2agl_many(const cam_conv *conv, const pt32 *pos, int32_t n, pt32 *agl);

}  // namespace zelt
