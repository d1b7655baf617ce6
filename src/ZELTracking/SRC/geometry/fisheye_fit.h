// Least-squares fit of the fisheye direction matrix: the 3x3 matrix mat
// that maps the unit vector of a lens-frame angle pair to the unit vector of
// the dome's angle pair, dome = mat * lens, over all calibration points.
//
// Conventions: angle pairs are integers in tenths of a degree ({pan, tilt},
// lens pans already offset into 0..3600, tilts 0..900); the unit vector of
// {p, t} is (cos t cos p, cos t sin p, sin t) with pi taken as PI_F; mat is
// row-major. The matrix is the unconstrained least-squares solution (the
// minimum-norm one when the points span fewer than three directions), not
// forced to be a rotation.
#pragma once

#include <cstdint>

#include "support/types.h"

namespace zelt {

// Largest point count fs_cali_mat_buf_size answers for.
inline constexpr int32_t FS_SIZED_POINTS = 65535;

// Bytes of scratch that fs_cali_mat needs for n points in a buffer at any
// address: the three blocks of the solve and 38 per-point arrays, each with
// 16 bytes for its alignment. -1 for n outside 0..FS_SIZED_POINTS.
int64_t fs_cali_mat_buf_size(int32_t n);

// Fits mat (nine doubles) to n point pairs; writes 72 to *mat_size and
// returns 1. CW and CH are accepted and not used. Returns -1 without
// writing anything for n outside 1..MAX_CALI_POINTS, a missing pointer or a
// buf_size too small for the layout.
int32_t fs_cali_mat(const pt32 *fagl, const pt32 *hagl, int32_t n, int32_t CW, int32_t CH,
                    double *mat, int32_t *mat_size, void *buf, int32_t buf_size);

}  // namespace zelt
