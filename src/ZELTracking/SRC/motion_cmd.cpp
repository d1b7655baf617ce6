// Motion command: the held zoom of the tracking frames and the tilt rule.
// Conventions: see motion_cmd.h.
#include "motion_cmd.h"

#include "common.h"

namespace zelt {

void mc_chan_init(void *mc_chan) {
  auto *st = align_block<mc_state>(mc_chan);
  st->hold_cnt = 0;
  st->hold_mul = -1;
}

}  // namespace zelt
