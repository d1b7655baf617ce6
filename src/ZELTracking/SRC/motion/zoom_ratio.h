// Zoom ratio from the size of a target: the forward rule zooms in until the
// target fills a share of the picture, the reverse rule zooms out in
// proportion to how small the target is. Both pick the answer from the
// zoom list.
//
// Conventions: zoom multipliers in tenths (10 = 1x); target and picture
// sizes in one unit (pixels); portion is a Q10 share of the picture
// (1024 = all of it). A result of -1 means that no list entry lies within
// the search bound (1024 for the forward rule, 1248 for mul_ivs_direc).
#pragma once

#include <cstdint>

namespace zelt {

// Forward rule.
int32_t mul_ivs_forward(int32_t cam_mul, int32_t tar_width, int32_t tar_height, int32_t img_width,
                        int32_t img_height, int32_t portion, const int32_t *list, int32_t count);

// mul_direc 1: forward rule (traced), 2: reverse rule; anything else -1.
int32_t mul_ivs_direc(int32_t mul_direc, int32_t cam_mul, int32_t tar_width, int32_t tar_height,
                      int32_t img_width, int32_t img_height, int32_t portion, const int32_t *list,
                      int32_t count);

}  // namespace zelt
