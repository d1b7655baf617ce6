// Motion command: the held zoom of the tracking frames and the tilt rule.
// Conventions: see motion_cmd.h.
//
// The tilt rule works in fixed point with pi taken as 3217 / 1024: the
// complement 90 - angle becomes radians in Q20 (32-bit products), the
// radians and their cosines are single precision, and their ratio a Q10
// integer.
#include "motion/motion_cmd.h"

#include <cmath>

#include "support/angles.h"
#include "support/common.h"
#include "support/pmath.h"
#include "support/fp32.h"
#include "support/zoom_table.h"

namespace zelt {

namespace {

inline constexpr int32_t TILT_MIN = 1;  // whole degrees
inline constexpr int32_t TILT_MAX = 88;
inline constexpr int32_t PI_Q10 = 3217;
inline constexpr int32_t Q10 = 1024;
inline constexpr double Q10_D = 1024.0;
inline constexpr int32_t ZOOM_MIN = 10;
inline constexpr int32_t ZOOM_MAX = 200;
inline constexpr int32_t SEARCH_BOUND = 1024;
inline constexpr int32_t HOLD_CNT_MAX = 15;

int32_t clamp_deg(int32_t a) {
  if (a > TILT_MAX) a = TILT_MAX;
  if (a < TILT_MIN) a = TILT_MIN;
  return a;
}

// Complement 90 - angle in radians, Q20.
int32_t complement_q20(int32_t deg) {
  return mul32(mul32(RIGHT_ANGLE_DEG - deg, PI_Q10), Q10) / HALF_TURN_DEG;
}

}  // namespace

void mc_chan_init(void *mc_chan) {
  auto *st = align_block<mc_state>(mc_chan);
  st->hold_cnt = 0;
  st->hold_mul = -1;
}

int32_t zoom_by_tilt(int32_t wmul, int32_t way, int32_t tilt, const int32_t *list, int32_t count,
                     int32_t frame) {
  (void)frame;
  if (list == nullptr || count <= 0) return -1;
  tilt = clamp_deg(tilt);
  way = clamp_deg(way);

  const int32_t i_t = complement_q20(tilt);
  const int32_t i_w = complement_q20(way);
  const float r_t = f32(i_t / Q10_D / Q10_D);
  const float r_w = f32(i_w / Q10_D / Q10_D);
  const float c_w = f32(pm::cos(static_cast<double>(r_w)));
  const float c_t = f32(pm::cos(static_cast<double>(r_t)));
  // cos of the complement is the sine of the tilt: k = sin(way) / sin(tilt)
  // in Q10. Both tilts are clamped to 1..88 degrees, so c_t is positive.
  const int32_t k = to_i32(c_w * Q10_D / c_t);

  int32_t z = mul32(wmul, k) / Q10;
  if (z > ZOOM_MAX) z = ZOOM_MAX;
  if (z < ZOOM_MIN) z = ZOOM_MIN;

  return nearest_entry(z, list, count, SEARCH_BOUND);
}

int32_t mc_track_zoom(mc_state *st, const int32_t *zoom_list, int32_t zoom_list_size,
                      int32_t hcam_wmul, int32_t hcam_aux, int32_t hcam_way, int32_t seed,
                      const mc_mcp *mcp, int32_t sign_zoom) {
  (void)hcam_aux;
  const int32_t tilt = mcp->hcam_ay / 10;
  auto mode_rule = [&]() -> int32_t {
    if (sign_zoom == ZM_IVS) return mcp->hcam_zoom_mul;
    if (sign_zoom == ZM_ADF)
      return zoom_by_tilt(hcam_wmul, hcam_way / 10, tilt, zoom_list, zoom_list_size, mcp->frm_num);
    return hcam_wmul;
  };

  if (mcp->cam_action == PTZ_CTRL_POSITION) {
    st->hold_mul = seed;
    if (mcp->frm_num > 0) st->hold_mul = mode_rule();
    st->hold_cnt = 0;
  }
  if (mcp->cam_action == PTZ_CTRL_FOLLOW) {
    if (mcp->frm_num > FOLLOW_FRM_MIN) st->hold_mul = mode_rule();
    st->hold_cnt = 1;
  }
  if (st->hold_cnt > 0) {
    if (st->hold_cnt < HOLD_CNT_MAX)
      ++st->hold_cnt;
    else
      st->hold_cnt = 0;
  }
  return st->hold_mul > 0 ? st->hold_mul : mcp->hcam_zoom_mul;
}

int32_t mc_process(void *mc_chan, const mc_pp *pp, mc_pr *pr) {
  if (mc_chan == nullptr || pp == nullptr || pr == nullptr) return -1;
  if (pp->func_module != FUNC_TRACK) return -1;
  auto *st = align_block<mc_state>(mc_chan);
  const int32_t z =
      mc_track_zoom(st, pp->zoom_list, pp->zoom_list_size, pp->hcam_wmul, pp->hcam_aux,
                    pp->hcam_way, pp->hcam_cur_mul, &pp->mcp, pp->zoom_mode);
  st->hold_mul = z;
  pr->hcam_zoom_mul = z;
  return 1;
}

}  // namespace zelt
