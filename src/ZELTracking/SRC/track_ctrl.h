// Tracking camera control: the per-frame state machine that positions the
// dome on a new object, waits for it, then follows with speeds.
//
// Angles are tenths of a degree in the convention of the pinhole conversion
// (pan 0..3600, tilt -20..900); the tracking job mirrors the pan afterwards.
// Positions arrive in pixels of the tracking picture; Q10 values are scaled
// by 1024. The state lives in the instance's cc_chan block.
#pragma once

#include <cstdint>

namespace zelt {

inline constexpr int32_t CC_CHAN_SIZE = 120840;   // the block Init carves
inline constexpr int32_t CC_STATE_SIZE = 288;     // bytes reserved for cc_state
inline constexpr int32_t CC_HISTORY_SIZE = 118304;  // target-history block
inline constexpr int32_t CC_SPD_HIST_LEN = 30;

// States of tt_state.
inline constexpr int32_t TTS_ND = 1;  // no object followed; dome stopped
inline constexpr int32_t TTS_IP = 2;  // initial positioning and waiting
inline constexpr int32_t TTS_NR = 4;  // initial value
inline constexpr int32_t TTS_TK = 8;  // following with speeds

struct cc_state {
  int32_t base_mul;
  int32_t mimg_width;
  int32_t mimg_height;
  int32_t timg_width;
  int32_t timg_height;
  int32_t trk_id;           // identifier at the last change of object
  int32_t tt_state;
  int32_t ip_count;         // frames waited since the positioning
  int32_t pre_trk_id;       // followed object; -1: none
  int32_t bIsChangeObject;  // positioning command still to be given
  int32_t sign_pending;     // next following frame is the first
  int32_t ip_frames;        // waiting frames
  const int32_t *zoom_list; // the host's own table
  int32_t zoom_list_size;
  int32_t ip_pos_x;         // position of the last positioning, pixels
  int32_t ip_pos_y;
  int32_t *spd_hist_x;      // last raw speeds, newest first
  int32_t *spd_hist_y;
};
static_assert(sizeof(cc_state) <= CC_STATE_SIZE, "cc_state fits its bytes");

// Parameter record of the initialisation (seventeen words).
struct cc_chan_par {
  int32_t mimg_width;
  int32_t mimg_height;
  int32_t timg_width;
  int32_t timg_height;
  int32_t himg_width;
  int32_t himg_height;
  int32_t unused6[6];
  const int32_t *zoom_list;
  int32_t unused13;
  int32_t zoom_list_size;
  int32_t unused15[2];
};

// Lays out the cc_chan block (CC_CHAN_SIZE bytes from cc_chan) and sets the
// initial state. Returns the address of the first 400-byte reserved block,
// which the instance lends to the speed smoothing's state record.
void *cc_chan_init(void *cc_chan, const cc_chan_par &par);

// Sizes of the layout, computed from its blocks (CC_CHAN_SIZE and
// CC_HISTORY_SIZE are their values).
int32_t cc_chan_size();
int32_t cc_history_size();

}  // namespace zelt
