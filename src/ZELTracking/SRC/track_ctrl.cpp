// Tracking camera control: state machine, positioning, waiting, following.
// Conventions: see track_ctrl.h.
#include "track_ctrl.h"

#include <cstring>
#include <initializer_list>

#include "common.h"

namespace zelt {

namespace {

// Per-object buffers of the target-history block, 64 objects.
constexpr int32_t kHistoryHeader = 6420;
constexpr int32_t kHistoryObjBlocks[] = {120, 120, 480, 120, 120, 120, 120, 496};

}  // namespace

void *cc_chan_init(void *cc_chan, const cc_chan_par &par) {
  Carver c(cc_chan);
  auto *st = c.take<cc_state>(CC_STATE_SIZE);
  c.take(24);
  void *spd_block = c.take(400);
  std::memset(c.take(400), 0, 400);
  std::memset(c.take(400), 0, 400);

  // The target-history block is read by no operation: only its header (its
  // size and the tracking picture) is written, so that Init touches no more
  // pages than it needs. It carves its own per-object buffers from an
  // aligned start.
  auto *hist = c.take_unaligned<int32_t>(CC_HISTORY_SIZE);
  hist[0] = CC_HISTORY_SIZE;
  hist[1] = par.timg_width;
  hist[2] = par.timg_height;

  for (int k = 0; k < 2; ++k) {
    auto *ids = c.take<int32_t>(256);
    for (int i = 0; i < 64; ++i) ids[i] = -1;
  }
  auto *hx = c.take<int32_t>(120);
  auto *hy = c.take<int32_t>(120);
  std::memset(hx, 0, 120);
  std::memset(hy, 0, 120);

  std::memset(st, 0, sizeof(*st));
  st->base_mul = 10;
  st->mimg_width = par.mimg_width;
  st->mimg_height = par.mimg_height;
  st->timg_width = par.timg_width;
  st->timg_height = par.timg_height;
  st->trk_id = -1;
  st->tt_state = TTS_NR;
  st->ip_count = 0;
  st->pre_trk_id = -1;
  st->bIsChangeObject = 1;
  st->sign_pending = 1;
  st->ip_frames = 5;
  st->zoom_list = par.zoom_list;
  st->zoom_list_size = par.zoom_list_size;
  st->ip_pos_x = 0;
  st->ip_pos_y = 0;
  st->spd_hist_x = hx;
  st->spd_hist_y = hy;
  return spd_block;
}

// Size of the target-history block as its own layout gives it; the instance
// reserves CC_HISTORY_SIZE and a test checks the two agree.
int32_t cc_history_size() {
  Carver c(uintptr_t{0});
  c.skip_unaligned(kHistoryHeader);
  for (int o = 0; o < 64; ++o)
    for (int32_t n : kHistoryObjBlocks) c.skip(n);
  return static_cast<int32_t>(c.cursor()) + 256;
}

// Size of the cc_chan block as the size calculation states it.
int32_t cc_chan_size() {
  Carver c(uintptr_t{0});
  for (int32_t n : {CC_STATE_SIZE, 24, 400, 400, 400, 256, 256, 120, 120}) c.skip(n);
  return static_cast<int32_t>(c.cursor()) + cc_history_size() + 256;
}

}  // namespace zelt
