// Tracking camera control: state machine, positioning, waiting, following.
// Conventions: see track_ctrl.h. Positions become dome angles through the
// master camera's conversion (the pinhole record, or the fisheye lens model
// and its matrix); speeds are ten times the change of the dome angle to the
// object over ten frames (thousandths of a degree per frame), the pan speed
// with the sign of the output pan convention (3600 - pan).
//
// On a fisheye master the tilt speed is the tilt change between the oldest
// and the newest point of the velocity window, converted as they are: the
// picture path of an object walking a straight line curves round the lens
// centre, and a straight extrapolation of the pixel velocity ten frames
// ahead drifts toward the rim, a tilt error toward the horizon that grows
// with the square of the speed (the pan, along the path, is not affected).
//
// A position the conversion cannot aim at (a fisheye point outside the lens
// circle) stops the dome for that frame and changes no state: a positioning
// is given again on the next frame, and a following frame neither consumes
// the first-frame mark nor touches the speed histories.
//
// Integer steps are 32-bit as the control defines them (mul32, div32); the
// rescaled Q10 positions and the points ahead of them are formed in 64 bits
// and saturated, because coordinate x 1024 x picture width leaves the int32
// range for ordinary pictures (from x = 1093 at a width of 1920).
#include "tracking/track_ctrl.h"

#include <cstring>
#include <initializer_list>
#include <limits>

#include "geometry/cam_conv.h"
#include "support/angles.h"
#include "support/common.h"
#include "tracking/speed_smooth.h"
#include "support/trace.h"
#include "support/types.h"
#include "tracking/velocity.h"
#include "tracking/zoom_lookup.h"

namespace zelt {

namespace {

// Per-object buffers of the target-history block, 64 objects.
constexpr int32_t HISTORY_HEADER = 6420;
constexpr size_t HISTORY_OBJ_BLOCKS[] = {120, 120, 480, 120, 120, 120, 120, 496};

constexpr int32_t Q10 = 1024;
constexpr int32_t Q10_HALF = 512;
constexpr int32_t FAR_FRAMES = 10;  // far reference point, frames ahead
constexpr int32_t FAR_BIAS = 3;     // added to the far point before the shift
constexpr int32_t AIM_FRAMES = 2;   // aim of a following frame, frames ahead
constexpr int32_t SPEED_GAIN = 10;  // tenths over ten frames -> thousandths
constexpr int32_t PAN_CROSSING = 3000;
constexpr int32_t TENTHS_TO_THOUSANDTHS = 100;  // a tenth of a degree per frame
constexpr int32_t REFILL_LEN = 10;   // history entries a first frame refills
constexpr int32_t CHANGE_LEN = 10;   // history entries the change test reads
constexpr int32_t SLOW_SPEED = 150;  // below: average SLOW_LEN entries
constexpr int32_t FAST_SPEED = 300;  // from here: average FAST_LEN entries
constexpr int32_t SLOW_LEN = 7;
constexpr int32_t MID_LEN = 5;
constexpr int32_t FAST_LEN = 10;
constexpr int32_t DEAD_ZONE = 20;  // averaged speeds up to this are 0
constexpr int32_t MIN_SIDE = 4;    // positioning: sides below count as
constexpr int32_t SMALL_SIDE = 16;

constexpr char NULL_ZOOM_LIST[] = "the zoom_list pointer is null! please check!\n";
constexpr char BAD_CHOICE[] = "tmp_sr is %d\n";
constexpr char BAD_CHOICE_NUM[] = "tar_num is %d\n";
constexpr char STATE_ND[] = "2---tt_state is TTS_ND-------------------\n";
constexpr char STOP_ND[] = "cam_action is PTZ_CTRL_STOP---\n";

int32_t narrow(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// ((p0 + (v + 512) / 1024) x 1024) x num / den: the newest position advanced
// by the speed in whole pixels, rescaled, in Q10; saturated to int32.
int32_t rescale_q10(int32_t p0, int32_t v, int32_t num, int32_t den) {
  if (den == 0) return 0;
  const int64_t q = (static_cast<int64_t>(p0) + div32(add32(v, Q10_HALF), Q10)) * Q10;
  int64_t prod = 0;
  if (__builtin_mul_overflow(q, static_cast<int64_t>(num), &prod)) {
    // |q x num| >= 2^63 and |den| < 2^31: far outside the int32 range.
    const bool neg = ((q < 0) != (num < 0)) != (den < 0);
    return neg ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  }
  return narrow(prod / den);
}

// The whole-pixel point k frames ahead of a Q10 position with a Q10 speed.
int32_t ahead(int32_t pos_q10, int32_t k, int32_t v_q10, int32_t bias) {
  return narrow((static_cast<int64_t>(pos_q10) + static_cast<int64_t>(k) * v_q10 + bias) / Q10);
}

// False when the conversion cannot aim at the position.
bool to_angles(const cam_conv &cam, int32_t x, int32_t y, pt32 *agl) {
  const pt32 pos{x, y};
  *agl = {0, 0};
  return cam_pos2agl(&cam, &pos, agl) == 1;
}

// Newest first: every entry moves one place toward the end, the last drops.
void push_speed(int32_t *hist, int32_t v) {
  std::memmove(hist + 1, hist, sizeof(int32_t) * (CC_SPD_HIST_LEN - 1));
  hist[0] = v;
}

// Faster objects are averaged over fewer entries, the fastest over more.
int32_t average_len(int32_t v) {
  const int32_t a = abs32(v);
  if (a < SLOW_SPEED) return SLOW_LEN;
  if (a < FAST_SPEED) return MID_LEN;
  return FAST_LEN;
}

int32_t mean_of(const int32_t *a, int32_t n) {
  int32_t sum = 0;
  for (int32_t k = 0; k < n; ++k) sum = add32(sum, a[k]);
  return div32(sum, n);
}

int32_t cap_zoom(int32_t z) {
  return z >= CC_MAX_ZOOM ? CC_MAX_ZOOM : z;
}

// The per-frame motion estimate of the followed object.
struct motion {
  int32_t pre_vx = 0, pre_vy = 0;  // Q10 pixels per frame, rescaled
  int32_t pre_x = 0, pre_y = 0;    // Q10 pixels one frame ahead, rescaled
  int32_t pre_w = 0, pre_h = 0;    // rectangle size, tracking pixels
  // The newest and the oldest point of the velocity window, rescaled whole
  // pixels, and how many frames lie between them (0: a single point).
  pt32 newest{}, oldest{};
  int32_t span = 0;
  // The size the zoom rules measure, tracking pixels: the rectangle's, or on
  // a fisheye master its equivalent (its angular size as a share of the
  // dome's field of view at zoom 1, times the tracking picture); -1: none.
  int32_t zoom_w = 0, zoom_h = 0;
};

motion estimate(const cc_state &st, const cc_prm &prm, int32_t s) {
  motion m;
  const int32_t len = prm.trk_lens[s];
  int32_t cvx = 0, cvy = 0;
  calc_speed(prm.trk_xs[s], prm.trk_ys[s], len, &cvx, &cvy);
  m.pre_vx = div32(mul32(cvx, st.mimg_width), st.timg_width);
  m.pre_vy = div32(mul32(cvy, st.mimg_height), st.timg_height);

  const int32_t *r = prm.rects[s];
  m.pre_w = sub32(r[2], r[0]);
  m.pre_h = sub32(r[3], r[1]);
  m.zoom_w = m.pre_w;
  m.zoom_h = m.pre_h;

  // The tracking job always supplies one point; a bare rectangle falls back
  // to its centre rather than to a point nobody wrote.
  int32_t x0, y0;
  if (len >= 1) {
    x0 = prm.trk_xs[s][0];
    y0 = prm.trk_ys[s][0];
  } else {
    x0 = shr32(add32(r[0], r[2]), 1);
    y0 = shr32(add32(r[1], r[3]), 1);
  }
  m.pre_x = rescale_q10(x0, cvx, st.mimg_width, st.timg_width);
  m.pre_y = rescale_q10(y0, cvy, st.mimg_height, st.timg_height);

  m.span = (len < SPEED_WINDOW ? len : SPEED_WINDOW) - 1;
  if (m.span < 0) m.span = 0;
  const int32_t xo = m.span > 0 ? prm.trk_xs[s][m.span] : x0;
  const int32_t yo = m.span > 0 ? prm.trk_ys[s][m.span] : y0;
  m.newest = {rescale_q10(x0, 0, st.mimg_width, st.timg_width) / Q10,
              rescale_q10(y0, 0, st.mimg_height, st.timg_height) / Q10};
  m.oldest = {rescale_q10(xo, 0, st.mimg_width, st.timg_width) / Q10,
              rescale_q10(yo, 0, st.mimg_height, st.timg_height) / Q10};
  return m;
}

// On a fisheye master the zoom rules measure the object's equivalent size:
// its corners' pan and tilt spans against the dome's fields of view at zoom
// 1, in tracking pixels. A corner outside the lens circle (or no field of
// view) leaves no size: -1.
void fisheye_zoom_size(const cc_state &st, const cc_prm &prm, const cam_conv &cam, int32_t s,
                       motion &m) {
  if (!cam_fisheye_master(&cam)) return;
  const int32_t *r = prm.rects[s];
  const int32_t px[4] = {muldiv32(r[0], st.mimg_width, st.timg_width),
                         muldiv32(r[1], st.mimg_height, st.timg_height),
                         muldiv32(r[2], st.mimg_width, st.timg_width),
                         muldiv32(r[3], st.mimg_height, st.timg_height)};
  int32_t pan_span = 0, tilt_span = 0;
  if (prm.hfov <= 0 || prm.vfov <= 0 || cam_rect_spans(&cam, px, &pan_span, &tilt_span) != 1) {
    m.zoom_w = m.zoom_h = -1;
    return;
  }
  m.zoom_w = muldiv32(pan_span, st.timg_width, prm.hfov);
  m.zoom_h = muldiv32(tilt_span, st.timg_height, prm.vfov);
}

int32_t do_position(cc_state &st, const cam_conv &cam, const motion &m, cc_rlt &rlt) {
  const int32_t h = add32(mul32(2, st.ip_frames), 3);
  const int32_t ip_x = ahead(m.pre_x, h, m.pre_vx, 0);
  const int32_t ip_y = ahead(m.pre_y, h, m.pre_vy, 0);
  pt32 agl;
  if (!to_angles(cam, ip_x, ip_y, &agl)) {
    rlt.outside = 1;
    return PTZ_CTRL_STOP;  // still to be positioned
  }
  st.ip_pos_x = ip_x;
  st.ip_pos_y = ip_y;
  rlt.hcam_ax = agl.x;
  rlt.hcam_ay = agl.y;
  st.ip_count = 0;
  st.bIsChangeObject = 0;

  const int32_t fg_wd = st.timg_width;
  const int32_t fg_ht = st.timg_height;
  if (m.zoom_w < 0) return PTZ_CTRL_POSITION;  // no size: no zoom (-1)
  const int32_t ow = m.zoom_w < MIN_SIDE ? SMALL_SIDE : m.zoom_w;
  const int32_t oh = m.zoom_h < MIN_SIDE ? SMALL_SIDE : m.zoom_h;
  const int32_t enlarge_wd = div32(fg_wd, ow);
  const int32_t enlarge_ht = div32(fg_ht, oh);
  int32_t tmpZoomMul = mul32(enlarge_wd < enlarge_ht ? enlarge_wd : enlarge_ht, st.base_mul);
  tmpZoomMul = zoom_lookup(tmpZoomMul, st.zoom_list, st.zoom_list_size);
  rlt.hcam_zoom_mul = cap_zoom(tmpZoomMul);
  return PTZ_CTRL_POSITION;
}

int32_t do_wait(cc_state &st) {
  st.ip_count = add32(st.ip_count, 1);
  if (st.ip_count == st.ip_frames) {
    st.ip_count = 0;
    st.tt_state = TTS_TK;
    st.sign_pending = 1;
  }
  return PTZ_CTRL_KEEP;
}

// The raw speeds into the histories, and their averages into the result.
void average_speeds(cc_state &st, int32_t vx, int32_t vy, bool first, cc_rlt &rlt) {
  int32_t *hx = st.spd_hist_x;
  int32_t *hy = st.spd_hist_y;
  if (first) {
    // The first frame after a positioning has no history of this object.
    for (int32_t k = 0; k < REFILL_LEN; ++k) {
      hx[k] = vx;
      hy[k] = vy;
    }
  } else {
    push_speed(hx, vx);
    push_speed(hy, vy);
  }

  const int32_t nx = average_len(vx);
  const int32_t ny = average_len(vy);

  // A sudden change of speed: let the newest value weigh twice.
  if (spd_change_test(hx, CHANGE_LEN) == 1) push_speed(hx, vx);
  if (spd_change_test(hy, CHANGE_LEN) == 1) push_speed(hy, vy);

  rlt.hcam_vx = mean_of(hx, nx);
  rlt.hcam_vy = mean_of(hy, ny);
}

// The fisheye tilt speed in thousandths of a degree per frame: the tilt
// change over the velocity window, scaled to one frame, from the tilts
// before their rounding to whole tenths (rounded ones would leave steps of
// 100 / span thousandths, a speed that falls into the dead zone at slow
// rates); `fallback` when a window point cannot be aimed at.
int32_t fisheye_tilt_speed(const cam_conv &cam, const motion &m, int32_t fallback) {
  double newest = 0, oldest = 0;
  if (cam_pos2tilt(&cam, &m.newest, &newest) != 1 || cam_pos2tilt(&cam, &m.oldest, &oldest) != 1)
    return fallback;
  return to_i32(TENTHS_TO_THOUSANDTHS * (newest - oldest) / m.span);
}

int32_t do_follow(cc_state &st, const cam_conv &cam, const motion &m, cc_rlt &rlt) {
  int32_t cmd = PTZ_CTRL_FOLLOW;
  const int32_t sign = st.sign_pending == 1 ? 1 : 0;

  // The far and the near reference point, then the aim; converted together
  // so that the coordinates they share share their trigonometry.
  const pt32 pts[3] = {{ahead(m.pre_x, FAR_FRAMES, m.pre_vx, FAR_BIAS),
                        ahead(m.pre_y, FAR_FRAMES, m.pre_vy, FAR_BIAS)},
                       {ahead(m.pre_x, 0, 0, 0), ahead(m.pre_y, 0, 0, 0)},
                       sign == 1 ? pt32{st.ip_pos_x, st.ip_pos_y}
                                 : pt32{ahead(m.pre_x, AIM_FRAMES, m.pre_vx, 0),
                                        ahead(m.pre_y, AIM_FRAMES, m.pre_vy, 0)}};
  pt32 agl[3];
  const bool usable = cam_pos2agl_many(&cam, pts, 3, agl) == 1;
  if (!usable) {
    rlt.outside = 1;
    return PTZ_CTRL_STOP;
  }
  rlt.sign = sign;
  st.sign_pending = 0;
  pt32 far = agl[0], near = agl[1];
  const pt32 aim = agl[2];

  // Near and far point on both sides of pan 0/3600: unwrap the larger one.
  if (abs32(sub32(far.x, near.x)) > PAN_CROSSING) {
    if (far.x > near.x)
      far.x = sub32(far.x, FULL_TURN);
    else
      near.x = sub32(near.x, FULL_TURN);
  }

  const int32_t vx = mul32(SPEED_GAIN, sub32(near.x, far.x));
  int32_t vy = mul32(SPEED_GAIN, sub32(far.y, near.y));
  if (cam_fisheye_master(&cam) && m.span > 0) vy = fisheye_tilt_speed(cam, m, vy);

  average_speeds(st, vx, vy, rlt.sign == 1, rlt);

  const int32_t nIVSMul =
      m.zoom_w < 0 ? -1
                   : cap_zoom(zoom_by_size(st.base_mul, m.zoom_w, m.zoom_h, st.timg_width,
                                           st.timg_height, st.zoom_list, st.zoom_list_size));
  rlt.hcam_ax = aim.x;
  rlt.hcam_ay = aim.y;
  rlt.hcam_zoom_mul = nIVSMul;

  if (abs32(rlt.hcam_vx) <= DEAD_ZONE) rlt.hcam_vx = 0;
  if (abs32(rlt.hcam_vy) <= DEAD_ZONE) rlt.hcam_vy = 0;
  if (rlt.hcam_vx == 0 && rlt.hcam_vy == 0) cmd = PTZ_CTRL_STOP;  // state stays TTS_TK
  return cmd;
}

// The result fields every frame writes before deciding: no angles, speeds
// or zoom, no estimate.
void clear_result(cc_rlt &rlt) {
  rlt.hcam_zoom_mul = -1;
  rlt.unused_12 = 0;
  rlt.outside = 0;
  rlt.hcam_ax = 0;
  rlt.hcam_ay = 0;
  rlt.hcam_vx = 0;
  rlt.hcam_vy = 0;
  rlt.unused_7 = 0;
  rlt.unused_8 = 0;
  rlt.object_wd = 1;
  rlt.object_ht = 1;
  rlt.sign = 0;
}

// The choice of the followed object (tar_num >= 1): true when tar_sr
// designates one. A new identifier starts its positioning. A negative
// identifier cannot be followed (-1 means "no object"): it is refused like
// a position outside the list.
bool choose_object(cc_state &st, const cc_prm &prm) {
  const int32_t s = prm.tar_sr;
  if (s < 0 || s >= prm.tar_num || prm.id[s] < 0) {
    st.pre_trk_id = -1;
    st.tt_state = TTS_ND;
    trace::out(BAD_CHOICE, s);
    trace::out(BAD_CHOICE_NUM, prm.tar_num);
    return false;
  }
  const int32_t i = prm.id[s];
  if (st.pre_trk_id == -1 || i != st.pre_trk_id) {
    st.pre_trk_id = i;
    st.trk_id = i;
    st.tt_state = TTS_IP;
    st.bIsChangeObject = 1;
    st.ip_count = 0;
    std::memset(st.spd_hist_x, 0, sizeof(int32_t) * CC_SPD_HIST_LEN);
    std::memset(st.spd_hist_y, 0, sizeof(int32_t) * CC_SPD_HIST_LEN);
  }
  return true;
}

// The frame's position conversion: the caller's, or the pinhole conversion
// of the camera record of words 9 and 10, built in `own`.
const cam_conv &conversion(const cc_prm &prm, cam_conv &own) {
  if (prm.conv != nullptr) return *prm.conv;
  // At most the 24 bytes of the record; a shorter one leaves the rest 0.
  cio_prm cio{};
  if (prm.mat != nullptr && prm.mat_size > 0) {
    const size_t n = prm.mat_size < static_cast<int32_t>(sizeof(cio))
                         ? static_cast<size_t>(prm.mat_size)
                         : sizeof(cio);
    std::memcpy(&cio, prm.mat, n);
  }
  own = cam_conv_pinhole(cio);
  return own;
}

}  // namespace

bool cc_result_aims(void *cc_chan, const cc_rlt &rlt) {
  if (cc_chan == nullptr || rlt.outside != 0) return false;
  switch (rlt.cam_action) {
    case PTZ_CTRL_POSITION:
    case PTZ_CTRL_FOLLOW:
      return true;
    case PTZ_CTRL_STOP:  // the dead zone of a following frame keeps its aim
      return align_block<cc_state>(cc_chan)->tt_state == TTS_TK;
    default:
      return false;
  }
}

int32_t spd_change_test(const int32_t *a, int32_t n) {
  const int32_t h = n / 2;
  if (a == nullptr || h <= 0) return -1;
  // Compared in 64 bits: twice a mean can leave the int32 range.
  const int64_t m1 = mean_of(a, h);
  const int64_t m2 = mean_of(a + h, h);
  const int64_t am1 = m1 < 0 ? -m1 : m1;
  const int64_t am2 = m2 < 0 ? -m2 : m2;
  return (am1 > 2 * am2 || am2 > 2 * am1) ? 1 : -1;
}

int32_t cc_process(void *cc_chan, const cc_prm *prm, cc_rlt *rlt) {
  if (cc_chan == nullptr || prm == nullptr || rlt == nullptr) return -1;
  cc_state &st = *align_block<cc_state>(cc_chan);
  if (st.zoom_list == nullptr) trace::out(NULL_ZOOM_LIST);
  clear_result(*rlt);
  if (prm->tar_num <= 0) {
    st.tt_state = TTS_ND;
    rlt->cam_action = PTZ_CTRL_STOP;
    return 1;
  }

  const int32_t s = prm->tar_sr;
  const bool valid = choose_object(st, *prm);
  motion m;
  if (valid && st.trk_id >= 0) {
    m = estimate(st, *prm, s);
    rlt->object_wd = m.pre_w;
    rlt->object_ht = m.pre_h;
  }

  int32_t cmd = PTZ_CTRL_STOP;
  cam_conv own;
  if (valid && st.trk_id >= 0 && prm->conv != nullptr)
    fisheye_zoom_size(st, *prm, *prm->conv, s, m);
  switch (st.tt_state) {
    case TTS_IP:
      cmd = st.bIsChangeObject == 1 ? do_position(st, conversion(*prm, own), m, *rlt) : do_wait(st);
      break;
    case TTS_TK:
      cmd = do_follow(st, conversion(*prm, own), m, *rlt);
      break;
    case TTS_ND:
      trace::out(STATE_ND);
      trace::out(STOP_ND);
      break;
    default:
      break;
  }
  rlt->cam_action = cmd;
  return 1;
}

namespace {

// Blocks of the cc_chan layout besides the record and the history.
constexpr size_t SPARE_BYTES = 24;
constexpr size_t RESERVED_BYTES = 400;   // the first holds the speed smoothing's record
constexpr size_t MINUS_ONE_BYTES = 256;  // 64 int32 of -1
constexpr size_t SPD_HIST_BYTES = CC_SPD_HIST_LEN * sizeof(int32_t);
constexpr size_t TAIL_BYTES = 256;
// The history header's first words: its size and the tracking picture.
constexpr size_t HISTORY_WORDS = 3;
constexpr size_t TRAJ_BYTES = MAX_TRK_POINTS * sizeof(int32_t);
static_assert(HISTORY_OBJ_BLOCKS[0] >= TRAJ_BYTES && HISTORY_OBJ_BLOCKS[1] >= TRAJ_BYTES,
              "an object's first two history buffers hold its trajectory");
// The working copy's arrays after the header words, each with its padding.
static_assert(HISTORY_WORDS * 4 + 4 * (15 + MAX_TRK_OBJECTS * sizeof(int32_t[4])) +
                      4 * (15 + MAX_TRK_OBJECTS * sizeof(int32_t *)) <=
                  size_t(HISTORY_HEADER),
              "the working copy's and the kept history's arrays fit the history header");
// Of an object's buffers, the first two hold its working trajectory, the
// fourth and the fifth its kept centres.
constexpr size_t KEPT_X_BLOCK = 3, KEPT_Y_BLOCK = 4;
static_assert(HISTORY_OBJ_BLOCKS[KEPT_X_BLOCK] >= TRAJ_BYTES &&
                  HISTORY_OBJ_BLOCKS[KEPT_Y_BLOCK] >= TRAJ_BYTES,
              "an object's fourth and fifth history buffers hold its kept centres");

// n bytes at the cursor, part of the layout but never used (poisoned whole
// in the red-zone builds).
void spare_unaligned(Carver &c, size_t n) {
  c.tail(c.cursor() + n);
  c.skip_unaligned(n);
}

// The parts of the target-history block.
struct history_parts {
  int32_t *header;              // HISTORY_WORDS words; the working copy's arrays follow
  cc_work work;                 // its pointer arrays are filled after the walk
  int32_t *x[MAX_TRK_OBJECTS];  // per object: its first two buffers
  int32_t *y[MAX_TRK_OBJECTS];
  cc_kept kept;                 // its pointer arrays are filled after the walk
  int32_t *kx[MAX_TRK_OBJECTS];  // per object: its kept centres
  int32_t *ky[MAX_TRK_OBJECTS];
};

// The target-history block, placed at the cursor (its per-object buffers
// align themselves): a header of HISTORY_HEADER bytes, then per object the
// buffers of HISTORY_OBJ_BLOCKS, then a tail. It is read by no operation,
// except that the header holds the tracking job's working copy of the
// objects, whose trajectories lie in each object's first two buffers.
history_parts lay_out_history(Carver &c) {
  history_parts h{};
  const uintptr_t header_end = c.cursor() + HISTORY_HEADER;
  h.header = c.take_unaligned<int32_t>(HISTORY_WORDS * sizeof(int32_t));
  h.work.rects = c.take<int32_t[4]>(MAX_TRK_OBJECTS * sizeof(int32_t[4]));
  h.work.lens = c.take<int32_t>(MAX_TRK_OBJECTS * sizeof(int32_t));
  h.work.xs = c.take<int32_t *>(MAX_TRK_OBJECTS * sizeof(int32_t *));
  h.work.ys = c.take<int32_t *>(MAX_TRK_OBJECTS * sizeof(int32_t *));
  h.kept.ids = c.take<int32_t>(MAX_TRK_OBJECTS * sizeof(int32_t));
  h.kept.lens = c.take<int32_t>(MAX_TRK_OBJECTS * sizeof(int32_t));
  h.kept.xs = c.take<int32_t *>(MAX_TRK_OBJECTS * sizeof(int32_t *));
  h.kept.ys = c.take<int32_t *>(MAX_TRK_OBJECTS * sizeof(int32_t *));
  spare_unaligned(c, header_end - c.cursor());
  for (int32_t o = 0; o < MAX_TRK_OBJECTS; ++o) {
    h.x[o] = c.take_used<int32_t>(HISTORY_OBJ_BLOCKS[0], TRAJ_BYTES);
    h.y[o] = c.take_used<int32_t>(HISTORY_OBJ_BLOCKS[1], TRAJ_BYTES);
    for (size_t k = 2; k < sizeof HISTORY_OBJ_BLOCKS / sizeof HISTORY_OBJ_BLOCKS[0]; ++k) {
      if (k == KEPT_X_BLOCK)
        h.kx[o] = c.take_used<int32_t>(HISTORY_OBJ_BLOCKS[k], TRAJ_BYTES);
      else if (k == KEPT_Y_BLOCK)
        h.ky[o] = c.take_used<int32_t>(HISTORY_OBJ_BLOCKS[k], TRAJ_BYTES);
      else
        c.spare(HISTORY_OBJ_BLOCKS[k]);
    }
  }
  spare_unaligned(c, TAIL_BYTES);
  return h;
}

// The parts of the cc_chan block.
struct cc_chan_parts {
  cc_state *st;
  void *spd_block;  // the speed smoothing's record, in a reserved block
  history_parts hist;
  int32_t *spd_hist_x;
  int32_t *spd_hist_y;
};

// The one description of the cc_chan layout, in carving order: measured
// from offset 0 it gives CC_CHAN_SIZE, carved from the block it locates the
// parts (and fills the reserved blocks). The unused parts of the record
// blocks and the reserved blocks are red zones in the red-zone builds.
cc_chan_parts lay_out_cc_chan(Carver &c) {
  cc_chan_parts p{};
  p.st = c.take_used<cc_state>(CC_STATE_SIZE, sizeof(cc_state));
  c.spare(SPARE_BYTES);
  p.spd_block = c.take_used(RESERVED_BYTES, sizeof(ccv_state));
  c.take_reserved(RESERVED_BYTES, 0);
  c.take_reserved(RESERVED_BYTES, 0);
  p.hist = lay_out_history(c);
  c.take_reserved(MINUS_ONE_BYTES, 0xFF);
  c.take_reserved(MINUS_ONE_BYTES, 0xFF);
  p.spd_hist_x = c.take<int32_t>(SPD_HIST_BYTES);
  p.spd_hist_y = c.take<int32_t>(SPD_HIST_BYTES);
  spare_unaligned(c, TAIL_BYTES);
  return p;
}

// The values initialisation gives the record.
void init_state(cc_state *st, const cc_chan_par &par) {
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
}

}  // namespace

void *cc_chan_init(void *cc_chan, const cc_chan_par &par) {
  Carver c(cc_chan);
  const cc_chan_parts p = lay_out_cc_chan(c);
  const history_parts &h = p.hist;
  // Of the target-history block only the header is written (its words and
  // the working copy's pointers), so that Init touches no more pages than it
  // needs.
  h.header[0] = CC_HISTORY_SIZE;
  h.header[1] = par.timg_width;
  h.header[2] = par.timg_height;
  for (int32_t o = 0; o < MAX_TRK_OBJECTS; ++o) {
    h.work.xs[o] = h.x[o];
    h.work.ys[o] = h.y[o];
    h.kept.ids[o] = -1;
    h.kept.lens[o] = 0;
    h.kept.xs[o] = h.kx[o];
    h.kept.ys[o] = h.ky[o];
  }
  std::memset(p.spd_hist_x, 0, SPD_HIST_BYTES);
  std::memset(p.spd_hist_y, 0, SPD_HIST_BYTES);
  init_state(p.st, par);
  p.st->spd_hist_x = p.spd_hist_x;
  p.st->spd_hist_y = p.spd_hist_y;
  p.st->work = h.work;
  p.st->kept = h.kept;
  return p.spd_block;
}

namespace {

int32_t kept_slot(const cc_kept &k, int32_t id) {
  for (int32_t o = 0; o < MAX_TRK_OBJECTS; ++o)
    if (k.ids[o] == id) return o;
  return -1;
}

// The centre in front of the slot's own (at most MAX_TRK_POINTS kept).
void push_centre(const cc_kept &k, int32_t slot, int32_t x, int32_t y) {
  std::memmove(k.xs[slot] + 1, k.xs[slot], sizeof(int32_t) * (MAX_TRK_POINTS - 1));
  std::memmove(k.ys[slot] + 1, k.ys[slot], sizeof(int32_t) * (MAX_TRK_POINTS - 1));
  k.xs[slot][0] = x;
  k.ys[slot][0] = y;
  if (k.lens[slot] < MAX_TRK_POINTS) ++k.lens[slot];
}

}  // namespace

void cc_keep(void *cc_chan, int32_t num, const int32_t *ids, const int32_t *cx,
             const int32_t *cy) {
  if (cc_chan == nullptr) return;
  const cc_kept &k = align_block<cc_state>(cc_chan)->kept;
  if (num <= 0 || ids == nullptr || cx == nullptr || cy == nullptr) num = 0;
  if (num > MAX_TRK_OBJECTS) num = MAX_TRK_OBJECTS;
  // Identifiers already kept take their centre; the first occurrence in the
  // frame counts. New ones wait until the slots of those that left the
  // frame are free.
  bool seen[MAX_TRK_OBJECTS] = {};
  bool fresh = false;
  for (int32_t i = 0; i < num; ++i) {
    if (ids[i] < 0) continue;
    const int32_t slot = kept_slot(k, ids[i]);
    if (slot < 0) {
      fresh = true;
    } else if (!seen[slot]) {
      seen[slot] = true;
      push_centre(k, slot, cx[i], cy[i]);
    }
  }
  for (int32_t o = 0; o < MAX_TRK_OBJECTS; ++o) {
    if (seen[o] || k.ids[o] < 0) continue;
    k.ids[o] = -1;
    k.lens[o] = 0;
  }
  if (!fresh) return;
  for (int32_t i = 0, free_slot = 0; i < num; ++i) {
    if (ids[i] < 0) continue;
    const int32_t slot = kept_slot(k, ids[i]);
    if (slot >= 0) continue;  // kept above, or earlier in this pass
    // There is one: a frame holds at most MAX_TRK_OBJECTS identifiers.
    while (free_slot < MAX_TRK_OBJECTS && k.ids[free_slot] >= 0) ++free_slot;
    if (free_slot == MAX_TRK_OBJECTS) return;
    k.ids[free_slot] = ids[i];
    k.lens[free_slot] = 0;
    push_centre(k, free_slot, cx[i], cy[i]);
  }
}

int32_t cc_kept_of(void *cc_chan, int32_t id, const int32_t **xs, const int32_t **ys) {
  if (cc_chan == nullptr || id < 0) return 0;
  const cc_kept &k = align_block<cc_state>(cc_chan)->kept;
  for (int32_t o = 0; o < MAX_TRK_OBJECTS; ++o) {
    if (k.ids[o] != id) continue;
    *xs = k.xs[o];
    *ys = k.ys[o];
    return k.lens[o];
  }
  return 0;
}

cc_work cc_work_of(void *cc_chan) {
  return align_block<cc_state>(cc_chan)->work;
}

// The instance reserves CC_HISTORY_SIZE and CC_CHAN_SIZE; a test checks
// that the layout gives the same.
int32_t cc_history_size() {
  Carver m = Carver::measure();
  lay_out_history(m);
  return static_cast<int32_t>(m.cursor());
}

int32_t cc_chan_size() {
  Carver m = Carver::measure();
  lay_out_cc_chan(m);
  return static_cast<int32_t>(m.cursor());
}

}  // namespace zelt
