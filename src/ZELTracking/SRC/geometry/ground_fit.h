// The ground-plane fit: from point pairs on the ground (a master pixel and
// the dome pan and tilt that centre the dome on the same spot) the model of
// ground_plane.h.
//
// Steps: a direct linear fit of h (the null vector of the pairs' normal
// equations, on the SVD kernel) gives the start; a Gauss-Newton refinement
// on the pairs' angular errors (the tangents of the angles along the pan
// and the tilt, normal equations of the 8 free entries of h, solved on the
// same kernel) the result. For an ordinary lens the focal length is
// estimated from h (the dome hangs level, and the master picture's pixels
// are square); then h is split into the plane and the master camera's
// place seen from the dome.
//
// Conventions: pixels of the fisheye picture, or of the CW x CH calibration
// picture for an ordinary lens; dome angles in tenths of a degree, the
// dome's own pan convention (the one the host reads).
#pragma once

#include <cstdint>

#include "geometry/ground_plane.h"
#include "support/types.h"

namespace zelt {

inline constexpr int32_t GP_MIN_PAIRS = 4;
// Bounds of an accepted fit: the root mean square and the largest of the
// pairs' pointing errors, degrees.
inline constexpr double GP_MAX_RMS_DEG = 0.75;
inline constexpr double GP_MAX_PAIR_DEG = 2.0;

// Statuses besides 1.
inline constexpr int32_t GP_FIT_PLANE = KORAM_TRACK_FS_ERR_CALI_PLANE;
inline constexpr int32_t GP_FIT_RESIDUAL = KORAM_TRACK_FS_ERR_CALI_RESIDUAL;

struct gp_fit_input {
  const pt32 *pos;  // master pixels
  const pt32 *agl;  // dome pan and tilt
  int32_t n;
  int32_t camera;  // GP_CAMERA_*
  gp_lens lens;    // fisheye
  int32_t CW, CH;  // ordinary lens: the calibration picture
  int32_t mimg_width, mimg_height;  // ordinary lens: the master picture it is scaled from
};

// Bytes of scratch gp_fit needs for n pairs in a buffer at any address; -1
// for n outside 0..MAX_CALI_POINTS.
int64_t gp_fit_buf_size(int32_t n);

// Fits the model. Returns 1 (model and figures written); GP_FIT_PLANE when
// the pairs determine no ground plane: fewer than GP_MIN_PAIRS pairs or
// distinct master pixels, pairs (nearly) on one line, an input that gives
// no finite ray, or a fit that puts a pair behind the dome, makes h
// singular or finds no plane in front of the master camera; GP_FIT_RESIDUAL
// when the pointing errors exceed the bounds above (figures written). -1
// for a missing pointer, a count above MAX_CALI_POINTS or a buffer too
// small.
int32_t gp_fit(const gp_fit_input &in, void *buf, int32_t buf_size, gp_model *m, gp_figures *f);

}  // namespace zelt
