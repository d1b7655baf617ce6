// Tracking camera control: the per-frame state machine that positions the
// dome on a new object, waits for it, then follows with speeds.
//
// Angles are tenths of a degree in the convention of the pinhole conversion
// (pan 0..3600 growing as the dome's own pan falls, tilt 0 at the horizon);
// the tracking job mirrors the pan afterwards. Positions arrive in pixels of
// the tracking picture and become dome angles through the conversion of the
// master camera's model (cam_conv.h); Q10 values are scaled by 1024. The
// state lives in the instance's cc_chan block.
#pragma once

#include <cstdint>

#include "geometry/cam_conv.h"

namespace zelt {

inline constexpr int32_t CC_CHAN_SIZE = 120840;     // the block Init carves
inline constexpr int32_t CC_STATE_SIZE = 288;       // bytes reserved for cc_state
inline constexpr int32_t CC_HISTORY_SIZE = 118304;  // target-history block
inline constexpr int32_t CC_SPD_HIST_LEN = 30;

// States of tt_state.
inline constexpr int32_t TTS_ND = 1;  // no object followed; dome stopped
inline constexpr int32_t TTS_IP = 2;  // initial positioning and waiting
inline constexpr int32_t TTS_NR = 4;  // initial value
inline constexpr int32_t TTS_TK = 8;  // following with speeds

// The tracking job's working copy of the objects, carved once inside the
// target-history block: per object its rectangle, its trajectory length and
// two buffers of MAX_TRK_POINTS coordinates. cc_chan_init sets the pointers,
// which never change; a frame fills the entries of the objects it hands on.
struct cc_work {
  int32_t (*rects)[4];
  int32_t *lens;
  int32_t **xs;
  int32_t **ys;
};

// The library's own history of the objects, kept by identifier inside the
// target-history block for hosts that pass no history: per slot an
// identifier (-1: free), how many centres it holds and two buffers of
// MAX_TRK_POINTS centres, newest first, in tracking pixels.
struct cc_kept {
  int32_t *ids;
  int32_t *lens;
  int32_t **xs;
  int32_t **ys;
};

struct cc_state {
  int32_t base_mul;
  int32_t mimg_width;
  int32_t mimg_height;
  int32_t timg_width;
  int32_t timg_height;
  int32_t trk_id;  // identifier at the last change of object
  int32_t tt_state;
  int32_t ip_count;          // frames waited since the positioning
  int32_t pre_trk_id;        // followed object; -1: none
  int32_t bIsChangeObject;   // positioning command still to be given
  int32_t sign_pending;      // next following frame is the first
  int32_t ip_frames;         // waiting frames
  const int32_t *zoom_list;  // the host's own table
  int32_t zoom_list_size;
  int32_t ip_pos_x;  // position of the last positioning, pixels
  int32_t ip_pos_y;
  int32_t *spd_hist_x;  // last raw speeds, newest first
  int32_t *spd_hist_y;
  cc_work work;  // the tracking job's working copy of the objects
  cc_kept kept;  // the objects' centres of the last frames, by identifier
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
  int32_t unused_6_11[6];
  const int32_t *zoom_list;
  int32_t unused_13;
  int32_t zoom_list_size;
  int32_t unused_15_16[2];
};

// Parameter record of one call (24 words, filled by the tracking job). Words
// that the control does not read are named unused_N, or after what the job
// passes in them, so that the record keeps its order.
struct cc_prm {
  void *buf;         // 0: scratch lent by the caller (not needed)
  int32_t buf_size;  // 1
  int32_t unused_2;  // 2, 3: carried for the caller
  int32_t unused_3;
  int32_t unused_4_6[3];  // 4 to 6: not filled
  // 7, 8: the dome's fields of view at zoom 1, tenths of a degree (the
  // frame's); the fisheye size zoom measures the object against them.
  int32_t hfov;
  int32_t vfov;
  const void *mat;   // 9: the camera record cio_prm
  int32_t mat_size;  // 10: its byte count, 24
  // 11: the position conversion of the master camera; null: the camera
  // record of words 9 and 10 through the pinhole conversion.
  const cam_conv *conv;
  int32_t unused_12;          // 12: not filled
  int32_t tar_num;            // 13: number of objects
  const int32_t *id;          // 14: tar_num identifiers
  int32_t track_word;         // 15: the host's track_word, not read
  const int32_t (*rects)[4];  // 16: tar_num x {left, top, right, bottom}
  int32_t tar_sr;             // 17: position of the object to follow
  int32_t *const *trk_xs;     // 18: per object, x of its centres, newest first
  int32_t *const *trk_ys;     // 19
  const int32_t *trk_lens;    // 20: per object, trajectory length
  int32_t hcam_cur_ax;        // 21 to 23: the dome's reported position, not read
  int32_t hcam_cur_ay;
  int32_t hcam_cur_mul;
};

// Result record of one call (23 words).
struct cc_rlt {
  int32_t unused_0;  // 0: not written
  // 1: 1 when a position of this frame could not be aimed at (a fisheye
  // point outside the lens circle); the command is then PTZ_CTRL_STOP.
  int32_t outside;
  int32_t cam_action;  // 2: PTZ_CTRL_*
  int32_t hcam_ax;     // 3: pan, tenths (pinhole conversion's convention)
  int32_t hcam_ay;     // 4: tilt, tenths
  int32_t hcam_vx;     // 5: pan speed, thousandths of a degree per frame
  int32_t hcam_vy;     // 6: tilt speed
  int32_t unused_7;    // 7, 8: always 0
  int32_t unused_8;
  int32_t object_wd;      // 9: followed rectangle's width, or 1
  int32_t object_ht;      // 10: its height, or 1
  int32_t hcam_zoom_mul;  // 11: wished zoom, tenths; -1 = none
  int32_t unused_12;      // 12: always 0
  int32_t sign;           // 13: 1 on the first following frame
  int32_t unused_14_22[9];  // 14 to 22: not written
};
static_assert(sizeof(cc_rlt) == 23 * 4, "cc_rlt is 23 words");
static_assert(sizeof(void *) != 4 || sizeof(cc_prm) == 24 * 4, "cc_prm is 24 words");

// Zoom cap of the tracking control, tenths.
inline constexpr int32_t CC_MAX_ZOOM = 80;

// One frame of the state machine. Returns -1 (and writes nothing) when a
// pointer is null, else 1. cc_chan is the block cc_chan_init laid out.
int32_t cc_process(void *cc_chan, const cc_prm *prm, cc_rlt *rlt);

// Keeps the centres of a frame's objects: each identifier's centre goes in
// front of its own, the first time it occurs in the frame (at most
// MAX_TRK_POINTS are kept); an identifier missing from the frame loses its
// centres. num 0 forgets them all. Negative identifiers are not kept.
void cc_keep(void *cc_chan, int32_t num, const int32_t *ids, const int32_t *cx,
             const int32_t *cy);

// The kept centres of an identifier: their count (0: none), *xs and *ys
// pointing at them, newest first.
int32_t cc_kept_of(void *cc_chan, int32_t id, const int32_t **xs, const int32_t **ys);

// Whether the frame's result carries an aim (hcam_ax, hcam_ay toward the
// object): a positioning, a following frame, or a following frame stopped
// in the dead zone; not a waiting frame, nor a stop without an object.
// cc_chan is the block of the cc_process call that gave rlt.
bool cc_result_aims(void *cc_chan, const cc_rlt &rlt);

// 1 when the mean of the newer half of a[0..n) and the mean of the older half
// differ by more than a factor two in magnitude, else -1 (n even, >= 2).
int32_t spd_change_test(const int32_t *a, int32_t n);

// Lays out the cc_chan block (CC_CHAN_SIZE bytes from cc_chan) and sets the
// initial state. Returns the address of the first 400-byte reserved block,
// which the instance lends to the speed smoothing's state record.
void *cc_chan_init(void *cc_chan, const cc_chan_par &par);

// The working copy of the objects in a cc_chan block that cc_chan_init laid
// out.
cc_work cc_work_of(void *cc_chan);

// Sizes of the layout, measured by the walk that also carves it
// (CC_CHAN_SIZE and CC_HISTORY_SIZE are their values).
int32_t cc_chan_size();
int32_t cc_history_size();

}  // namespace zelt
