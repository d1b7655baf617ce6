// Speed smoothing and prediction of the tracking frames.
// Conventions: see speed_smooth.h.
#include "speed_smooth.h"

#include <cstring>

#include "common.h"

namespace zelt {

void ccv_state_init(void *block) {
  auto *st = align_block<ccv_state>(block);
  std::memset(st, 0, sizeof(*st));
  st->tar_id = -1;
  st->lens_type = 0;
}

}  // namespace zelt
