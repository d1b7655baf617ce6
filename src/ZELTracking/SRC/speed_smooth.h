// Speed smoothing of the tracking frames: the state record behind the
// instance's spd_state pointer.
//
// Pans here are in the output convention of the tracking job (3600 minus the
// pan of the pinhole conversion), for the target and for the dome alike.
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
  double acc_x;       // accumulated parts of the speeds
  double acc_y;
};

// Prepares the record at the 16-aligned address of block: tar_id -1,
// lens_type 0, everything else 0.
void ccv_state_init(void *block);

}  // namespace zelt
