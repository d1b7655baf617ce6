// Zoom ratio from the size of a target. Conventions: see zoom_ratio.h.
//
// The forward product is 32-bit and its division by 1024 an arithmetic
// shift (toward minus infinity); the reverse rule holds portion / 1024 in
// single precision and forms the zoom in double. Distances to the list
// entries are exact (not 32-bit), so no entry far off can wrap into range.
#include "motion/zoom_ratio.h"

#include <algorithm>

#include "support/common.h"
#include "support/fp32.h"
#include "support/trace.h"
#include "support/zoom_table.h"

namespace zelt {

namespace {

inline constexpr int32_t BOUND_FORWARD = 1024;
inline constexpr int32_t BOUND_DIREC = 1248;
inline constexpr int32_t Q10_SHIFT = 10;
inline constexpr double Q10_ONE = 1024.0;

// Picture-to-target ratios after cutting the target to the picture and
// raising empty sizes to 1.
void ratios(int32_t tar_width, int32_t tar_height, int32_t img_width, int32_t img_height,
            int32_t *rw, int32_t *rh) {
  if (tar_width > img_width) tar_width = img_width;
  if (tar_height > img_height) tar_height = img_height;
  if (tar_width <= 0) tar_width = 1;
  if (tar_height <= 0) tar_height = 1;
  *rw = div32(img_width, tar_width);
  *rh = div32(img_height, tar_height);
}

int32_t forward_cmul(int32_t port, int32_t cam_mul, int32_t portion) {
  return shr32(mul32(mul32(port, cam_mul), portion), Q10_SHIFT);
}

int32_t reverse_cmul(int32_t port, int32_t cam_mul, int32_t portion) {
  const float rate1 = f32(portion * 1.0 / Q10_ONE);
  // A port or portion of 0 (outside the callers' preconditions) makes an
  // infinite factor; to_i32 saturates it.
  return to_i32(cam_mul * (1.0 / port) * (1.0 / rate1));
}

}  // namespace

int32_t mul_ivs_forward(int32_t cam_mul, int32_t tar_width, int32_t tar_height, int32_t img_width,
                        int32_t img_height, int32_t portion, const int32_t *list, int32_t count) {
  int32_t rw, rh;
  ratios(tar_width, tar_height, img_width, img_height, &rw, &rh);
  const int32_t cam_cmul = forward_cmul(std::min(rw, rh), cam_mul, portion);
  return nearest_entry(cam_cmul, list, count, BOUND_FORWARD);
}

int32_t mul_ivs_direc(int32_t mul_direc, int32_t cam_mul, int32_t tar_width, int32_t tar_height,
                      int32_t img_width, int32_t img_height, int32_t portion, const int32_t *list,
                      int32_t count) {
  if (mul_direc != 1 && mul_direc != 2) return -1;
  int32_t rw, rh;
  ratios(tar_width, tar_height, img_width, img_height, &rw, &rh);
  int32_t cam_cmul;
  if (mul_direc == 1) {
    trace::out(" mul_direc is %d\n", mul_direc);
    trace::out(" portion is %d\n", portion);
    cam_cmul = forward_cmul(std::min(rw, rh), cam_mul, portion);
  } else {
    cam_cmul = reverse_cmul(std::max(rw, rh), cam_mul, portion);
  }
  return nearest_entry(cam_cmul, list, count, BOUND_DIREC);
}

}  // namespace zelt
