// Speed smoothing and prediction of the tracking frames.
// Conventions: see speed_smooth.h.
//
// The offset between the target direction and the dome's reported direction
// is measured against the dome's present field of view (the angles of its
// picture corner through the pinhole conversion) and becomes a proportional
// part plus an accumulated part. Single-precision steps are explicit float
// variables; the float constants 0.3, 0.15 and 0.0008 are used widened to
// double, and every product of a float with a double is formed in double.
#include "tracking/speed_smooth.h"

#include <cmath>
#include <cstring>

#include "support/angles.h"
#include "support/common.h"
#include "geometry/ptz_angle.h"
#include "support/types.h"

namespace zelt {

namespace {

constexpr double K_03 = static_cast<double>(0.3f);
constexpr double K_015 = static_cast<double>(0.15f);
constexpr double K_PROP = 0.35;
constexpr double K_ACC = static_cast<double>(0.0008f);
constexpr float K_OUT_MAX = 120.0f;

constexpr int32_t Q10_FULL_TURN = 2 * HALF_TURN_DEG * 1024;  // 368640: 360 degrees in Q10
constexpr int32_t Q10_HALF_TURN = HALF_TURN_DEG * 1024;
constexpr int32_t RATIO_SPLIT = 500;  // field ratio where the gains change

// Dome lens constants of the field-of-view model: the focal lengths are the
// picture's width x k x zoom / dw and height x k x zoom / dh.
struct lens {
  int32_t k;
  int32_t dw;
  int32_t dh;
};
struct lens_row {
  int32_t type;
  lens constants;
};
constexpr lens_row LENS_TABLE[] = {{1, {47, 48, 28}}, {2, {47, 48, 28}}, {3, {100, 60, 34}}};
constexpr lens LENS_OTHER = {47, 48, 27};

lens lens_of(int32_t type) {
  for (const lens_row &row : LENS_TABLE)
    if (row.type == type) return row.constants;
  return LENS_OTHER;
}

// Limits, divided by the zoom: of the accumulated part, of its growth in one
// call, of the proportional part.
constexpr int32_t ACC_LIMIT = 100000;
constexpr int32_t GROWTH_LIMIT = 50000;
constexpr double PROP_LIMIT = 800.0;

// A gain from the field ratio r: r x n / 1024 (a 32-bit product), clamped to
// lo .. hi. "Back": the offset moves against the accumulated part; "on": it
// does not. "Near" and "far": the field ratio below or above RATIO_SPLIT.
struct gain_rule {
  int32_t n, lo, hi;
};
// Stage 1, from the change of the offset; its step is (gain + bias) x change.
constexpr gain_rule STAGE1_BACK_FAR = {1600, 100, 1000};  // and a large accumulated part
constexpr gain_rule STAGE1_BACK = {400, 50, 250};
constexpr gain_rule STAGE1_ON_NEAR = {200, 50, 100};
constexpr gain_rule STAGE1_ON_FAR_PAN = {500, 100, 400};
constexpr gain_rule STAGE1_ON_FAR_TILT = {400, 50, 400};
constexpr int32_t STAGE1_BACK_BIAS = 100;
constexpr int32_t STAGE1_ON_BIAS = 50;
// Stage 2, from the offset itself.
constexpr gain_rule STAGE2_BACK = {100, 30, 80};
constexpr gain_rule STAGE2_ON_NEAR = {20, 2, 15};
constexpr gain_rule STAGE2_ON_FAR = {50, 20, 35};

int32_t clampi(int32_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

int32_t gain(int32_t r, const gain_rule &g) {
  return clampi(div32(mul32(r, g.n), 1024), g.lo, g.hi);
}

// Tenths to Q10 degrees: a 32-bit shift by 10, then / 10.
int32_t q10(int32_t tenths) {
  return div32(mul32(tenths, 1024), 10);
}

// A Q10 difference in tenths, single precision.
float tenths(int32_t q10_diff) {
  return static_cast<float>(static_cast<double>(q10_diff) * 10.0 / 1024.0);
}

float wrap_half(float v) {
  // The turn is taken off in double, then rounded once to float.
  if (v > HALF_TURN) v = static_cast<float>(static_cast<double>(v) - FULL_TURN);
  if (v < -HALF_TURN) v = static_cast<float>(static_cast<double>(v) + FULL_TURN);
  return v;
}

// How many times the corner's offset the target's offset holds; a corner at
// the axis's own angle (a degenerate lens model) gives 0.
int32_t field_ratio(int32_t t, int32_t c, int32_t e) {
  const int32_t den = sub32(e, c);
  if (den == 0) return 0;
  return div32(abs32(sub32(t, c)), den);
}

}  // namespace

void ccv_state_init(void *block) {
  auto *st = align_block<ccv_state>(block);
  std::memset(st, 0, sizeof(*st));
  st->tar_id = -1;
  st->lens_type = 0;
}

ccv_limits ccv_limits_of(int32_t cur_mul) {
  if (cur_mul <= 0) return {0, 0, 0};
  return {div32(ACC_LIMIT, cur_mul), div32(GROWTH_LIMIT, cur_mul), to_i32(PROP_LIMIT / cur_mul)};
}

float ccv_prop(float d, float m, int32_t lim, float *s) {
  const float ad = std::fabs(d);
  const float a = ad < m ? ad : m;
  const float sx = d < 0.0 ? -a : a;
  float p;
  if (a < K_03 * m)
    p = static_cast<float>(K_015 * a);
  else
    p = static_cast<float>(K_03 * m * K_015 + (a - K_03 * m) * 1.0);
  if (d < 0.0) p = -p;
  p = static_cast<float>(p * K_PROP);
  const double bound = lim;
  if (p < -bound)
    p = static_cast<float>(-bound);
  else if (p > bound)
    p = static_cast<float>(bound);
  if (s != nullptr) *s = sx;
  return p;
}

double ccv_acc(double acc, float dd, float d, float s, int32_t r, int32_t A, int32_t B, bool tilt) {
  // Stage 1, from the change of the offset. Against the accumulated part it
  // pulls harder and may cancel it, never flip it.
  if (dd * acc < 0.0) {
    const int32_t g = (r > RATIO_SPLIT && std::fabs(acc) > div32(A, 2)) ? gain(r, STAGE1_BACK_FAR)
                                                                        : gain(r, STAGE1_BACK);
    const float old = static_cast<float>(acc);
    const float step = static_cast<float>(add32(g, STAGE1_BACK_BIAS)) * dd;
    acc += step;
    if (old * acc < 0.0) acc = 0.0;
  } else {
    int32_t g;
    if (r < RATIO_SPLIT)
      g = gain(r, STAGE1_ON_NEAR);
    else
      g = gain(r, tilt ? STAGE1_ON_FAR_TILT : STAGE1_ON_FAR_PAN);
    const float step = static_cast<float>(add32(g, STAGE1_ON_BIAS)) * dd;
    acc += step;
  }

  // Stage 2, from the offset itself; its growth per call is bounded by B
  // from the whole part of the previous value.
  if (d * acc < 0.0) {
    const int32_t g = gain(r, STAGE2_BACK);
    const float old = static_cast<float>(acc);
    const float step = static_cast<float>(g) * d;
    acc += step;
    if (old * acc < 0.0) acc = 0.0;
  } else {
    const int32_t g = gain(r, r < RATIO_SPLIT ? STAGE2_ON_NEAR : STAGE2_ON_FAR);
    const float step = static_cast<float>(g) * s;
    const int32_t base = to_i32(acc);
    acc = acc + step;
    const int32_t grow = to_i32(acc - base);
    if (grow > B)
      acc = static_cast<double>(base) + B;
    else if (grow < -B)
      acc = static_cast<double>(base) - B;
  }

  if (acc > A)
    acc = A;
  else if (acc < -A)
    acc = -A;
  return acc;
}

namespace {

// The dome's present field of view as a pinhole camera on its own axis.
// False for a focal length that truncates to 0 (a picture a pixel wide),
// which has no field.
bool dome_camera(const ccv_p &p, int32_t lens_type, cio_prm &cam) {
  const int32_t W = p.himg_width;
  const int32_t H = p.himg_height;
  const lens ln = lens_of(lens_type);
  cam.fx = div32(mul32(mul32(W, ln.k), p.hcam_cur_mul), ln.dw);
  cam.fy = div32(mul32(mul32(H, ln.k), p.hcam_cur_mul), ln.dh);
  cam.u0 = W / 2;
  cam.v0 = H / 2;
  cam.a0 = sub32(FULL_TURN, p.hcam_cur_ax);
  cam.b0 = p.hcam_cur_ay;
  return cam.fx != 0 && cam.fy != 0;
}

// A new target starts the smoothing afresh; the dome's reported position
// and zoom are kept for this frame.
void follow_target(ccv_state &st, const ccv_p &p) {
  if (p.tar_id != st.tar_id) {
    st.run_cnt = 0;
    st.last_dx = 0.0f;
    st.last_dy = 0.0f;
    st.acc_x = 0.0;
    st.acc_y = 0.0;
    st.tar_id = p.tar_id;
  }
  st.cur_ax = p.hcam_cur_ax;
  st.cur_ay = p.hcam_cur_ay;
  st.cur_mul = p.hcam_cur_mul;
}

// Where the target lies against the dome's axis and its field: the field
// ratios, the offsets in tenths (pan wrapped into a half turn) and the
// smaller offset of the picture corner.
struct offsets {
  int32_t rx, ry;
  float dx, dy;
  float m;
};

offsets measure_offsets(const ccv_p &p, const ccv_state &st, const cio_prm &cam) {
  const pt32 corner{p.himg_width, p.himg_height};
  pt32 agl_max_img{0, 0};
  cio_pos2agl(&cam, &corner, &agl_max_img, nullptr, 0);

  const int32_t T_x = q10(p.tar_ax);
  const int32_t T_y = q10(p.tar_ay);
  const int32_t C_x = q10(st.cur_ax);
  const int32_t C_y = q10(st.cur_ay);
  const int32_t E_x = sub32(Q10_FULL_TURN, q10(agl_max_img.x));
  const int32_t E_y = q10(agl_max_img.y);

  offsets o{};
  o.rx = field_ratio(T_x, C_x, E_x);
  o.ry = field_ratio(T_y, C_y, E_y);
  if (o.rx > Q10_HALF_TURN) o.rx = sub32(Q10_FULL_TURN, o.rx);
  o.dx = wrap_half(tenths(sub32(T_x, C_x)));
  o.dy = tenths(sub32(T_y, C_y));
  const float ox = wrap_half(tenths(sub32(C_x, E_x)));
  const float oy = tenths(sub32(C_y, E_y));
  o.m = std::fabs(ox) < std::fabs(oy) ? std::fabs(ox) : std::fabs(oy);
  return o;
}

// A speed from its proportional and accumulated parts, within the output
// limit.
float out_speed(float prop, double acc) {
  float v = static_cast<float>(prop + K_ACC * acc);
  if (v < -K_OUT_MAX) v = -K_OUT_MAX;
  if (v > K_OUT_MAX) v = K_OUT_MAX;
  return v;
}

}  // namespace

int32_t ccv_process(float *cur_speed_x, float *cur_speed_y, const ccv_p *p, void *spd_state) {
  if (cur_speed_x == nullptr || cur_speed_y == nullptr || p == nullptr || spd_state == nullptr)
    return 0;
  if (p->tar_id == -1) return 0;
  // The field of view and the limits divide by these.
  const int32_t cur_mul = p->hcam_cur_mul;
  if (cur_mul <= 0 || p->himg_width <= 0 || p->himg_height <= 0) return 0;

  ccv_state &st = *align_block<ccv_state>(spd_state);
  cio_prm cam;
  if (!dome_camera(*p, st.lens_type, cam)) return 0;
  follow_target(st, *p);
  const offsets o = measure_offsets(*p, st, cam);

  if (st.run_cnt == 0) {
    st.last_dx = o.dx;
    st.last_dy = o.dy;
    st.last_mul = cur_mul;
  }

  const ccv_limits lim = ccv_limits_of(cur_mul);

  const float ddx = o.dx - st.last_dx;
  const float ddy = o.dy - st.last_dy;

  // A zoom change rescales an accumulated part that the offset now opposes.
  if (ddx * st.acc_x < 0.0)
    st.acc_x = static_cast<double>(st.last_mul) * st.acc_x / static_cast<double>(cur_mul);
  if (ddy * st.acc_y < 0.0)
    st.acc_y = static_cast<double>(st.last_mul) * st.acc_y / static_cast<double>(cur_mul);

  float sx = 0.0f, sy = 0.0f;
  const float px = ccv_prop(o.dx, o.m, lim.L, &sx);
  const float py = ccv_prop(o.dy, o.m, lim.L, &sy);

  st.acc_x = ccv_acc(st.acc_x, ddx, o.dx, sx, o.rx, lim.A, lim.B, false);
  st.acc_y = ccv_acc(st.acc_y, ddy, o.dy, sy, o.ry, lim.A, lim.B, true);

  *cur_speed_x = out_speed(px, st.acc_x);
  *cur_speed_y = out_speed(py, st.acc_y);

  st.last_dx = o.dx;
  st.last_dy = o.dy;
  st.last_mul = cur_mul;
  st.run_cnt = add32(st.run_cnt, 1);
  return 1;
}

}  // namespace zelt
