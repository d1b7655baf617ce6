// Zoom holding of the motion command and the tilt zoom rule.
//
// Zoom multipliers are tenths (10 = 1x), angles tenths of a degree unless a
// name says whole degrees. The held zoom lives in mc_state at the 16-aligned
// start of the instance's mc_chan block and carries from frame to frame.
#pragma once

#include <cstdint>

namespace zelt {

inline constexpr int32_t MC_CHAN_SIZE = 264;

struct mc_state {
  int32_t hold_cnt;  // counter started by a following command
  int32_t hold_mul;  // held zoom; 0 or less: none
};
static_assert(sizeof(mc_state) <= MC_CHAN_SIZE, "mc_state fits its block");

// Prepares mc_state in a freshly carved mc_chan block: {0, -1}.
void mc_chan_init(void *mc_chan);

}  // namespace zelt
