// Speed smoothing of the tracking frames: the state record behind the
// instance's spd_state pointer, and the smoothing itself.
//
// Pans here are in the output convention of the tracking job (3600 minus the
// pan of the pinhole conversion), for the target and for the dome alike.
// Angles are tenths of a degree; Q10 degrees are degrees scaled by 1024.
// The speeds produced are single-precision floats within -120 .. 120.
#pragma once

#include <cstdint>

namespace zelt {

struct ccv_state {
  int32_t cur_mul;    // hcam_cur_mul of this call
  int32_t last_mul;   // cur_mul of the previous call
  int32_t cur_ax;     // dome pan of this call, tenths
  int32_t cur_ay;     // dome tilt of this call, tenths
  int32_t lens_type;  // dome lens constants; never changed by the smoothing
  int32_t run_cnt;    // calls since the last change of object
  int32_t tar_id;     // the object the state belongs to; -1: none yet
  float last_dx;      // offsets of the previous call, tenths
  float last_dy;
  double acc_x;  // accumulated parts of the speeds
  double acc_y;
};

// Parameter record of one call (ten words, filled by the tracking job).
struct ccv_p {
  int32_t himg_width;  // 0, 1: dome picture, pixels
  int32_t himg_height;
  int32_t unused_2;  // 2, 3: not used
  int32_t unused_3;
  int32_t tar_id;       // 4: followed object; -1 = none
  int32_t hcam_cur_ax;  // 5, 6: dome's reported pan and tilt, tenths
  int32_t hcam_cur_ay;
  int32_t hcam_cur_mul;  // 7: dome's reported zoom, tenths
  int32_t tar_ax;        // 8, 9: direction toward the target, tenths
  int32_t tar_ay;
};
static_assert(sizeof(ccv_p) == 10 * 4, "ccv_p is ten words");

// Prepares the record at the 16-aligned address of block: tar_id -1,
// lens_type 0, everything else 0.
void ccv_state_init(void *block);

// One frame: the pan and tilt speeds toward the target. Returns 1 when it
// wrote both speeds, 0 when it did not (no object, a dome zoom or picture
// size that is not positive); state and outputs are then unchanged.
int32_t ccv_process(float *cur_speed_x, float *cur_speed_y, const ccv_p *p, void *spd_state);

// ---- steps of ccv_process, exposed for the unit tests

// Bounds that scale with the zoom: accumulated part (A), its growth in one
// call (B), proportional part (L).
struct ccv_limits {
  int32_t A;
  int32_t B;
  int32_t L;
};
ccv_limits ccv_limits_of(int32_t cur_mul);

// Proportional part of an offset d (tenths) with half field m: a soft dead
// band, then linear, times 0.35 and bounded by lim. *s receives the offset
// limited to m, with the sign of d.
float ccv_prop(float d, float m, int32_t lim, float *s);

// The accumulated part after one call: the stage driven by the change dd of
// the offset, the stage driven by the offset d itself (s: the limited offset
// of ccv_prop), then the bound A. r is the field ratio of the axis; tilt
// selects the tilt axis's gain where the two axes differ.
double ccv_acc(double acc, float dd, float d, float s, int32_t r, int32_t A, int32_t B, bool tilt);

}  // namespace zelt
