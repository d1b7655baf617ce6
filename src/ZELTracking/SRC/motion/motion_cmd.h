// Zoom holding of the motion command and the tilt zoom rule.
//
// Zoom multipliers are tenths (10 = 1x), angles tenths of a degree unless a
// name says whole degrees. The held zoom lives in mc_state at the 16-aligned
// start of the instance's mc_chan block and carries from frame to frame: it
// is refreshed by the zoom mode on a positioning command (and on a
// following command once frm_num is above 5) and otherwise carried over;
// while nothing positive is held, the tracking control's proposal passes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelt {

inline constexpr int32_t MC_CHAN_SIZE = 264;

struct mc_state {
  int32_t hold_cnt;  // counter started by a following command
  int32_t hold_mul;  // held zoom; 0 or less: none
};
static_assert(sizeof(mc_state) <= MC_CHAN_SIZE, "mc_state fits its block");

// A following command refreshes the held zoom only once frm_num is above
// FOLLOW_FRM_MIN; a positioning command once it is above 0. From
// FRM_NUM_STEADY on, every rule that reads the counter acts as it does for
// the rest of an instance's life, which is where the dispatcher takes the
// counter on after its largest value.
inline constexpr int32_t FOLLOW_FRM_MIN = 5;
inline constexpr int32_t FRM_NUM_STEADY = FOLLOW_FRM_MIN + 1;

// Prepares mc_state in a freshly carved mc_chan block: {0, -1}.
void mc_chan_init(void *mc_chan);

// Per-frame values of the command record that the rule reads.
struct mc_mcp {
  int32_t base_mul;       // 27: instance setting, not read
  int32_t hcam_mp;        // 28: instance setting, not read
  int32_t frm_num;        // 29: the instance's call counter before this call
  int32_t cam_action;     // 30: the tracking control's command code
  int32_t hcam_zoom_mul;  // 31: the zoom that the tracking control proposes
  int32_t hcam_ay;        // 32: commanded dome tilt
};

// The command record, 33 words; the comments give the word numbers.
struct mc_pp {
  int32_t func_module;       // 0: FUNC_TRACK selects the tracking rule
  const void *mat;           // 1: stored calibration result, not read
  int32_t zoom_mode;         // 2: ZM_IVS or ZM_ADF (the rule's sign-zoom)
  const int32_t *zoom_list;  // 3
  int32_t zoom_list_size;    // 4
  int32_t hcam_wmul;         // 5: zoom of the tilt rule at the reference tilt
  int32_t hcam_aux;          // 6: instance setting, not read
  int32_t hcam_way;          // 7: reference tilt of the tilt rule
  int32_t unused_8_21[14];  // not filled
  int32_t hcam_ax;       // 22: commanded dome pan, not read
  int32_t hcam_ay;       // 23: commanded dome tilt, not read (mcp has it)
  int32_t hcam_cur_mul;  // 24: the dome's zoom as reported; seeds the held zoom
  int32_t hcam_cur_ax;   // 25: not read
  int32_t hcam_cur_ay;   // 26: not read
  mc_mcp mcp;            // 27 to 32
};

// The command result: the zoom for the dome.
struct mc_pr {
  int32_t hcam_zoom_mul;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(mc_pp) == 33 * 4, "mc_pp is 33 words");
static_assert(offsetof(mc_pp, hcam_cur_mul) == 24 * 4, "mc_pp word 24");
static_assert(offsetof(mc_pp, mcp) == 27 * 4, "mc_pp words 27 to 32");
#endif

// The tilt rule: wmul at the reference tilt way (whole degrees), growing as
// the tilt (whole degrees) flattens, in proportion to sin(way) / sin(tilt);
// the nearest list entry within 1024 of it, or -1 (also for a null list or
// count <= 0). frame is not used.
int32_t zoom_by_tilt(int32_t wmul, int32_t way, int32_t tilt, const int32_t *list, int32_t count,
                     int32_t frame);

// The tracking rule: updates the held zoom in st and returns the zoom. The
// arguments are the record's words 3 and 4, 5 to 7, 24, 27 to 32 and 2.
int32_t mc_track_zoom(mc_state *st, const int32_t *zoom_list, int32_t zoom_list_size,
                      int32_t hcam_wmul, int32_t hcam_aux, int32_t hcam_way, int32_t seed,
                      const mc_mcp *mcp, int32_t sign_zoom);

// One frame of the motion command on the instance's mc_chan block: fills pr
// and returns 1; -1 (nothing changed) for a func_module other than
// FUNC_TRACK or a missing argument.
int32_t mc_process(void *mc_chan, const mc_pp *pp, mc_pr *pr);

}  // namespace zelt
