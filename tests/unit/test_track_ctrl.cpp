// Tracking control: the life of a followed object (positioning, waiting,
// following), the speed history and its averaging, the dead zone, the zoom
// rules, the refusals and their trace lines. Expected angles come from the
// pinhole conversion called here; the rest is worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/unpoison.h"
#include "geometry/cam_conv.h"
#include "geometry/fisheye.h"
#include "support/common.h"
#include "support/messages.h"
#include "geometry/ptz_angle.h"
#include "tracking/track_ctrl.h"
#include "support/types.h"

using namespace zelt;

namespace {

const std::string kNullLine = "the zoom_list pointer is null! please check!\n";
const std::string kNdLines =
    "2---tt_state is TTS_ND-------------------\ncam_action is PTZ_CTRL_STOP---\n";

std::string bad_choice(int32_t s, int32_t n) {
  return "tmp_sr is " + std::to_string(s) + "\ntar_num is " + std::to_string(n) + "\n";
}

class TrackCtrl : public ::testing::Test {
 protected:
  static constexpr int kMaxObj = 4;

  void SetUp() override { make(1920, 1080, 960, 540, {10, 20, 40, 60, 80, 120}); }

  // A fresh cc_chan block (off a 16-byte boundary) for these picture sizes.
  void make(int32_t mw, int32_t mh, int32_t tw, int32_t th, std::vector<int32_t> zoom,
            bool null_table = false) {
    zoom_ = std::move(zoom);
    // A new buffer each time: the old one may carry red zones.
    mem_ = std::vector<unsigned char>(size_t(CC_CHAN_SIZE) + 16, 0xA5);
    chan_ = mem_.data() + 7;
    cc_chan_par par{};
    par.mimg_width = mw;
    par.mimg_height = mh;
    par.timg_width = tw;
    par.timg_height = th;
    par.himg_width = 1920;
    par.himg_height = 1080;
    par.zoom_list = null_table ? nullptr : zoom_.data();
    par.zoom_list_size = static_cast<int32_t>(zoom_.size());
    cc_chan_init(chan_, par);
    st_ = align_block<cc_state>(chan_);
    prm_ = cc_prm{};
    prm_.mat = &cam_;
    prm_.mat_size = sizeof(cam_);
    prm_.id = ids_;
    prm_.rects = rects_;
    for (int i = 0; i < kMaxObj; ++i) {
      xp_[i] = xs_[i];
      yp_[i] = ys_[i];
    }
    prm_.trk_xs = xp_;
    prm_.trk_ys = yp_;
    prm_.trk_lens = lens_;
    prm_.tar_num = 1;
    prm_.tar_sr = 0;
  }

  // Object i moving steadily by (vx, vy) pixels per frame, now at (x0, y0),
  // with a w x h rectangle around it; ten trajectory points.
  void object(int i, int32_t id, int32_t x0, int32_t y0, int32_t vx, int32_t vy, int32_t w = 100,
              int32_t h = 100) {
    ids_[i] = id;
    rects_[i][0] = x0 - w / 2;
    rects_[i][1] = y0 - h / 2;
    rects_[i][2] = x0 - w / 2 + w;
    rects_[i][3] = y0 - h / 2 + h;
    lens_[i] = 10;
    for (int k = 0; k < 30; ++k) {
      xs_[i][k] = x0 - k * vx;
      ys_[i][k] = y0 - k * vy;
    }
  }

  cc_rlt frame() {
    cc_rlt r;
    std::memset(&r, 0x5A, sizeof(r));
    testing::internal::CaptureStdout();
    EXPECT_EQ(cc_process(chan_, &prm_, &r), 1);
    out_ = testing::internal::GetCapturedStdout();
    return r;
  }

  pt32 angles(int64_t x, int64_t y) const {
    const pt32 pos{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    pt32 a{};
    cio_pos2agl(&cam_, &pos, &a, nullptr, 0);
    return a;
  }

  // Puts the state into "following object id" with the given histories.
  void following(int32_t id, bool first, const std::vector<int32_t> &hx,
                 const std::vector<int32_t> &hy = {}) {
    st_->pre_trk_id = id;
    st_->trk_id = id;
    st_->tt_state = TTS_TK;
    st_->bIsChangeObject = 0;
    st_->sign_pending = first ? 1 : 0;
    for (int k = 0; k < CC_SPD_HIST_LEN; ++k) {
      st_->spd_hist_x[k] = k < int(hx.size()) ? hx[k] : 0;
      st_->spd_hist_y[k] = k < int(hy.size()) ? hy[k] : 0;
    }
  }

  cio_prm cam_{12000, 12000, 960, 540, 1800, 300};
  std::vector<unsigned char> mem_;
  void *chan_ = nullptr;
  cc_state *st_ = nullptr;
  std::vector<int32_t> zoom_;
  cc_prm prm_{};
  int32_t ids_[kMaxObj] = {};
  int32_t rects_[kMaxObj][4] = {};
  int32_t xs_[kMaxObj][30] = {};
  int32_t ys_[kMaxObj][30] = {};
  int32_t *xp_[kMaxObj] = {};
  int32_t *yp_[kMaxObj] = {};
  int32_t lens_[kMaxObj] = {};
  std::string out_;
};

TEST_F(TrackCtrl, NullArgumentsAreRefusedUntouched) {
  cc_rlt r;
  std::memset(&r, 0x5A, sizeof(r));
  const cc_rlt before = r;
  // The state record and its histories (the block's gaps are red zones in
  // the sanitizer builds and may not be read).
  const cc_state st = *st_;
  const std::vector<int32_t> hx(st_->spd_hist_x, st_->spd_hist_x + CC_SPD_HIST_LEN);
  object(0, 7, 400, 270, 2, 0);
  EXPECT_EQ(cc_process(nullptr, &prm_, &r), -1);
  EXPECT_EQ(cc_process(chan_, nullptr, &r), -1);
  EXPECT_EQ(cc_process(chan_, &prm_, nullptr), -1);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof(r)), 0);
  EXPECT_EQ(std::memcmp(&st, st_, sizeof(st)), 0);
  EXPECT_TRUE(hx == std::vector<int32_t>(st_->spd_hist_x, st_->spd_hist_x + CC_SPD_HIST_LEN));
}

TEST_F(TrackCtrl, LifeOfAnObject) {
  // Object 7 at (400, 270) of the 960 x 540 tracking picture, +2 pixels per
  // frame in x; the master picture is twice as large.
  // In Q10 master pixels (x2 of the tracking picture) its speed is
  // 2 x 1024 x 2 = 4096 and its position, advanced by the speed rounded to
  // whole pixels, (400 + 2) x 1024 x 2 = 823296; in y 0 and 552960.
  object(0, 7, 400, 270, 2, 0);

  // Frame 1: positioning on the point 13 frames ahead:
  // (13 x 4096 + 823296) / 1024 = 856, 552960 / 1024 = 540.
  cc_rlt r = frame();
  EXPECT_EQ(out_, "");
  EXPECT_EQ(r.cam_action, PTZ_CTRL_POSITION);
  EXPECT_EQ(st_->tt_state, TTS_IP);
  EXPECT_EQ(st_->pre_trk_id, 7);
  EXPECT_EQ(st_->trk_id, 7);
  EXPECT_EQ(st_->ip_pos_x, 856);
  EXPECT_EQ(st_->ip_pos_y, 540);
  const pt32 ip = angles(856, 540);
  EXPECT_EQ(r.hcam_ax, ip.x);
  EXPECT_EQ(r.hcam_ay, ip.y);
  EXPECT_EQ(r.sign, 0);
  EXPECT_EQ(r.hcam_vx, 0);
  EXPECT_EQ(r.hcam_vy, 0);
  EXPECT_EQ(r.unused_7, 0);
  EXPECT_EQ(r.unused_8, 0);
  EXPECT_EQ(r.unused_12, 0);
  EXPECT_EQ(r.object_wd, 100);
  EXPECT_EQ(r.object_ht, 100);
  // 960 / 100 = 9, 540 / 100 = 5: 50, between 40 and 60: 40 stands first.
  EXPECT_EQ(r.hcam_zoom_mul, 40);
  // Words the control does not write keep what they held.
  EXPECT_EQ(r.unused_0, 0x5A5A5A5A);
  EXPECT_EQ(r.unused_14_22[8], 0x5A5A5A5A);

  // Frames 2 to 6: waiting; the fifth of them switches to following.
  for (int k = 1; k <= 5; ++k) {
    r = frame();
    EXPECT_EQ(r.cam_action, PTZ_CTRL_KEEP) << k;
    EXPECT_EQ(r.hcam_ax, 0) << k;
    EXPECT_EQ(r.hcam_ay, 0) << k;
    EXPECT_EQ(r.hcam_vx, 0) << k;
    EXPECT_EQ(r.hcam_vy, 0) << k;
    EXPECT_EQ(r.hcam_zoom_mul, -1) << k;
    EXPECT_EQ(r.sign, 0) << k;
    EXPECT_EQ(st_->tt_state, k < 5 ? TTS_IP : TTS_TK) << k;
    EXPECT_EQ(st_->ip_count, k < 5 ? k : 0) << k;
  }

  // Frame 7: first following frame, aimed at the positioning point, the
  // history refilled with this frame's speeds. Far point
  // ((823296 + 10 x 4096 + 3) / 1024, (552960 + 3) / 1024) = (844, 540) at
  // pan 1736, tilt 298; near point (804, 540) at 1714, 297: raw speeds
  // 10 x (1714 - 1736) = -220 and 10 x (298 - 297) = 10 (in the dead zone).
  const pt32 v7{-220, 10};
  r = frame();
  EXPECT_EQ(out_, "");
  EXPECT_EQ(r.cam_action, PTZ_CTRL_FOLLOW);
  EXPECT_EQ(r.sign, 1);
  EXPECT_EQ(r.hcam_ax, ip.x);
  EXPECT_EQ(r.hcam_ay, ip.y);
  EXPECT_EQ(r.hcam_vx, v7.x);
  EXPECT_EQ(r.hcam_vy, std::abs(v7.y) <= 20 ? 0 : v7.y);
  EXPECT_EQ(r.hcam_zoom_mul, 40);  // 100 x 100 in 960 x 540, as above
  for (int k = 0; k < 10; ++k) EXPECT_EQ(st_->spd_hist_x[k], v7.x) << k;
  for (int k = 10; k < 30; ++k) EXPECT_EQ(st_->spd_hist_x[k], 0) << k;

  // Frame 8: the object moved on; aim two frames ahead, history shifted.
  // Speed (4096, -2048); position (442 x 2048, 250 x 2048) = (905216,
  // 512000), the y speed of -1 pixel rounding to 0 (toward zero). Far point
  // (924, 480) at pan 1780, tilt 271; near point (884, 500) at 1758, 280:
  // raw speeds -220 and -90. Aim ((905216 + 2 x 4096) / 1024,
  // (512000 - 2 x 2048) / 1024) = (892, 496).
  object(0, 7, 440, 250, 2, -1, 60, 40);
  const pt32 v8{-220, -90};
  r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_FOLLOW);
  EXPECT_EQ(r.sign, 0);
  const pt32 aim = angles(892, 496);
  EXPECT_EQ(r.hcam_ax, aim.x);
  EXPECT_EQ(r.hcam_ay, aim.y);
  EXPECT_EQ(st_->spd_hist_x[0], v8.x);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(st_->spd_hist_x[k], v7.x) << k;
  EXPECT_EQ(st_->spd_hist_x[11], 0);
  EXPECT_EQ(st_->spd_hist_y[0], v8.y);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(st_->spd_hist_y[k], v7.y) << k;
  // |-220| is between 150 and 300: five entries, all -220.
  EXPECT_EQ(r.hcam_vx, -220);
  // 960 / 60 = 16, 540 / 40 = 13: 130, nearest 120, capped to 80.
  EXPECT_EQ(r.hcam_zoom_mul, 80);
  EXPECT_EQ(r.object_wd, 60);
  EXPECT_EQ(r.object_ht, 40);

  // A new identifier while following restarts the positioning.
  object(0, 8, 440, 250, 0, 0);
  r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_POSITION);
  EXPECT_EQ(st_->tt_state, TTS_IP);
  EXPECT_EQ(st_->pre_trk_id, 8);
  for (int k = 0; k < 30; ++k) EXPECT_EQ(st_->spd_hist_x[k], 0) << k;
}

TEST_F(TrackCtrl, AveragingLengthFollowsTheRawSpeed) {
  // Same picture for tracking and master. A steady object on row 540 at x0,
  // v pixels a frame: near point x0 + v, far point x0 + 11 v; the raw pan
  // speeds of these positions sit on the borders of the averaging lengths
  // (pans of far and near point in the comments).
  make(1920, 1080, 1920, 1080, {10, 20, 40, 80});
  struct {
    int32_t raw, n, x0, v;
  } const borders[] = {
      {-140, 7, 409, 3},   // 442: 1535, 412: 1521
      {-150, 5, 518, 3},   // 551: 1585, 521: 1570
      {-290, 5, 489, 6},   // 555: 1587, 495: 1558
      {-300, 10, 555, 6},  // 621: 1619, 561: 1589
  };
  for (const auto &b : borders) {
    object(0, 7, b.x0, 540, b.v, 0);
    // History after the shift: raw, raw - 10, raw - 20, ...: the mean of n
    // entries is raw - 5 (n - 1); the halves never differ by a factor two.
    std::vector<int32_t> h;
    for (int k = 1; k < 30; ++k) h.push_back(b.raw - 10 * k);
    following(7, false, h);
    const cc_rlt r = frame();
    EXPECT_EQ(r.cam_action, PTZ_CTRL_FOLLOW) << b.raw;
    EXPECT_EQ(st_->spd_hist_x[0], b.raw);
    EXPECT_EQ(r.hcam_vx, b.raw - 5 * (b.n - 1)) << b.raw;
  }
}

TEST(SpdChangeTest, HalvesDifferingByMoreThanTwice) {
  struct {
    std::vector<int32_t> a;
    int32_t want;
  } const cases[] = {
      {{100, 100, 100, 100, 100, 40, 40, 40, 40, 40}, 1},
      {{100, 100, 100, 100, 100, 50, 50, 50, 50, 50}, -1},
      {{40, 40, 40, 40, 40, 100, 100, 100, 100, 100}, 1},
      {{50, 50, 50, 50, 50, 100, 100, 100, 100, 100}, -1},
      {{-100, -100, -100, -100, -100, 40, 40, 40, 40, 40}, 1},  // magnitudes
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1},
      {{0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, 1},
      {{14, 0, 0, 0, 0, 1, 1, 1, 1, 1}, -1},  // means truncate: 14 / 5 = 2, not 2.8
      {{7, 3}, 1},
      {{6, 3}, -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(spd_change_test(c.a.data(), static_cast<int32_t>(c.a.size())), c.want);
  // Twice a large mean leaves the int32 range; it is compared exactly.
  const int32_t big[] = {1100000000, 1200000000};
  EXPECT_EQ(spd_change_test(big, 2), -1);
}

TEST_F(TrackCtrl, SuddenChangePushesTheNewestSpeedTwice) {
  // A still object: raw speeds 0, averaged over 7 entries.
  object(0, 7, 480, 270, 0, 0);
  struct {
    int32_t older;  // entries 5 to 9 after the shift
    bool push;
    int32_t want;
  } const cases[] = {
      // 0 + 4 x 125 = 500 / 5 = 100 against 40: pushed, 0 counts twice.
      {40, true, (0 + 0 + 4 * 125 + 40) / 7},
      // 100 against 50: 100 is not above 2 x 50.
      {50, false, (0 + 4 * 125 + 2 * 50) / 7},
  };
  for (const auto &c : cases) {
    following(7, false, {125, 125, 125, 125, c.older, c.older, c.older, c.older, c.older, 9});
    const cc_rlt r = frame();
    EXPECT_EQ(r.hcam_vx, c.want);
    EXPECT_EQ(st_->spd_hist_x[0], 0);
    EXPECT_EQ(st_->spd_hist_x[1], c.push ? 0 : 125);
    EXPECT_EQ(st_->spd_hist_x[c.push ? 11 : 10], 9);
  }
}

TEST_F(TrackCtrl, DeadZoneStopsWithoutLeavingTheFollowing) {
  // A still object: raw speeds 0, seven entries averaged.
  object(0, 7, 480, 270, 0, 0);
  struct {
    std::vector<int32_t> hist;  // entries 1 to 9 after the shift
    int32_t want_vx;
    int32_t action;
  } const cases[] = {
      {{24, 24, 23, 23, 23, 23, 23, 23, 23}, 0, PTZ_CTRL_STOP},           // 140 / 7 = 20
      {{-24, -24, -23, -23, -23, -23, -23, -23, -23}, 0, PTZ_CTRL_STOP},  // -20
      {{25, 25, 25, 24, 24, 24, 24, 24, 24}, 21, PTZ_CTRL_FOLLOW},        // 147 / 7 = 21
      {{-25, -25, -25, -24, -24, -24, -24, -24, -24}, -21, PTZ_CTRL_FOLLOW},
  };
  for (const auto &c : cases) {
    following(7, false, c.hist);
    const cc_rlt r = frame();
    EXPECT_EQ(r.hcam_vx, c.want_vx);
    EXPECT_EQ(r.hcam_vy, 0);
    EXPECT_EQ(r.cam_action, c.action);
    EXPECT_EQ(st_->tt_state, TTS_TK);
    // Aim and zoom are given even when the dome stops.
    EXPECT_EQ(r.hcam_ax, angles(960, 540).x);
    EXPECT_EQ(r.hcam_zoom_mul, 40);
  }
  // After a stop, a moving object is followed again without positioning.
  object(0, 7, 400, 270, 2, 0);
  const cc_rlt r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_FOLLOW);
  EXPECT_EQ(r.sign, 0);
  EXPECT_EQ(st_->tt_state, TTS_TK);
}

TEST_F(TrackCtrl, PanCrossingZeroIsUnwrapped) {
  // Camera axis at pan 0: points left of the principal point have pans just
  // below 3600, points right of it small pans.
  cam_.a0 = 0;
  make(1920, 1080, 1920, 1080, {10, 20, 40, 80});
  // Unwrapped, the speed is small; an object moving right (growing pan
  // here) gets a negative pan speed (the output pan runs the other way).
  struct {
    int32_t x0, v;
    int32_t far_x, near_x;  // the two points, row 540
    int32_t want;
  } const cases[] = {
      // far pan 9, near 3594 -> -6: 10 x (-6 - 9)
      {945, 3, 978, 948, -150},
      // far pan 3591 -> -9, near 7: 10 x (7 + 9)
      {975, -3, 943, 973, 160},
  };
  for (const auto &c : cases) {
    ASSERT_GT(std::abs(angles(c.far_x, 540).x - angles(c.near_x, 540).x), 3000) << c.v;
    object(0, 7, c.x0, 540, c.v, 0);
    following(7, true, {});
    const cc_rlt r = frame();
    EXPECT_EQ(r.cam_action, PTZ_CTRL_FOLLOW);
    EXPECT_EQ(r.sign, 1);
    EXPECT_EQ(r.hcam_vx, c.want) << c.v;
  }
}

TEST_F(TrackCtrl, FarPointRoundsFromThreeBelowAWholePixel) {
  // With a rescale of 1920 / 1000 the far point's Q10 value can end 1 to 3
  // below a whole pixel; the +3 then moves it to the next pixel. The object
  // at x0 = 139, 1 pixel a frame: speed 1024 x 1920 / 1000 = 1966, position
  // 140 x 1024 x 1920 / 1000 = 275251; far point 275251 + 19660 = 294911,
  // one below 288 x 1024, so it lies at 288 (pan 1471), not 287 (1470);
  // near point 268 (1463): raw pan speed 10 x (1463 - 1471) = -80.
  make(1920, 1080, 1000, 540, {10, 20, 40, 80});
  ASSERT_NE(angles(288, 540).x, angles(287, 540).x);
  object(0, 7, 139, 270, 1, 0);
  following(7, true, {});
  const cc_rlt r = frame();
  EXPECT_EQ(r.hcam_vx, -80);
}

TEST_F(TrackCtrl, PositioningZoomFromTheObjectSize) {
  struct {
    int32_t tw, th, w, h;
    std::vector<int32_t> table;
    int32_t want;
  } const cases[] = {
      // 352 / 40 = 8, 288 / 30 = 9: 80.
      {352, 288, 40, 30, {10, 20, 40, 80}, 80},
      {352, 288, 40, 30, {10, 20, 40, 70, 100}, 70},
      // Width 3 counts as 16: 100 / 16 = 6 (not 5 as with 20, not 33).
      {100, 1000, 3, 50, {10, 20, 30, 40, 50, 60, 70, 80}, 60},
      // 352 / 20 = 17, 288 / 20 = 14: 140, nearest 120, capped at 80.
      {352, 288, 20, 20, {10, 20, 40, 120}, 80},
      // An object larger than the picture: 0, nearest entry 10.
      {352, 288, 400, 300, {40, 10, 20}, 10},
  };
  for (const auto &c : cases) {
    make(1920, 1080, c.tw, c.th, c.table);
    object(0, 7, c.tw / 2, c.th / 2, 0, 0, c.w, c.h);
    const cc_rlt r = frame();
    EXPECT_EQ(r.cam_action, PTZ_CTRL_POSITION);
    EXPECT_EQ(r.hcam_zoom_mul, c.want) << c.tw << "x" << c.th << " " << c.w << "x" << c.h;
  }
}

TEST_F(TrackCtrl, ChoiceOutsideTheListForgetsTheObject) {
  object(0, 7, 400, 270, 2, 0);
  following(7, false, {});
  for (int32_t s : {1, -1, 5}) {
    prm_.tar_sr = s;
    const cc_rlt r = frame();
    EXPECT_EQ(r.cam_action, PTZ_CTRL_STOP);
    EXPECT_EQ(out_, bad_choice(s, 1) + kNdLines);
    EXPECT_EQ(st_->pre_trk_id, -1);
    EXPECT_EQ(st_->tt_state, TTS_ND);
    EXPECT_EQ(r.object_wd, 1);
    EXPECT_EQ(r.object_ht, 1);
    EXPECT_EQ(r.hcam_zoom_mul, -1);
  }
  // The same identifier then starts a new positioning.
  prm_.tar_sr = 0;
  const cc_rlt r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_POSITION);
  EXPECT_EQ(out_, "");
}

TEST_F(TrackCtrl, NegativeIdentifierIsRefusedLikeABadChoice) {
  object(0, 2, 300, 200, 0, 0);
  object(1, -3, 400, 270, 2, 0);
  prm_.tar_num = 2;
  prm_.tar_sr = 0;
  frame();
  ASSERT_EQ(st_->pre_trk_id, 2);
  prm_.tar_sr = 1;
  cc_rlt r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_STOP);
  EXPECT_EQ(out_, bad_choice(1, 2) + kNdLines);
  EXPECT_EQ(st_->pre_trk_id, -1);
  EXPECT_EQ(st_->tt_state, TTS_ND);
  EXPECT_EQ(r.object_wd, 1);
  // The earlier object is a new one again.
  prm_.tar_sr = 0;
  r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_POSITION);
  EXPECT_EQ(st_->pre_trk_id, 2);
}

TEST_F(TrackCtrl, EmptyFrameStopsButRemembersTheObject) {
  object(0, 7, 400, 270, 2, 0);
  following(7, false, {});
  prm_.tar_num = 0;
  cc_rlt r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_STOP);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(st_->tt_state, TTS_ND);
  EXPECT_EQ(st_->pre_trk_id, 7);
  EXPECT_EQ(r.hcam_ax, 0);
  EXPECT_EQ(r.object_wd, 1);

  // Object 7 again: still stopped, two lines per frame.
  prm_.tar_num = 1;
  for (int k = 0; k < 2; ++k) {
    r = frame();
    EXPECT_EQ(r.cam_action, PTZ_CTRL_STOP);
    EXPECT_EQ(out_, kNdLines);
    EXPECT_EQ(st_->tt_state, TTS_ND);
    EXPECT_EQ(r.object_wd, 100);  // the estimate still runs
  }
  // Another identifier: positioning.
  object(0, 9, 400, 270, 2, 0);
  r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_POSITION);
  EXPECT_EQ(out_, "");
}

TEST_F(TrackCtrl, NullZoomTableReportsAndGivesNoZoom) {
  make(1920, 1080, 960, 540, {10, 20}, true);
  object(0, 7, 400, 270, 2, 0);
  cc_rlt r = frame();
  EXPECT_EQ(out_, kNullLine + msg::MSG_ZOOM_LIST_EMPTY);
  EXPECT_EQ(r.cam_action, PTZ_CTRL_POSITION);
  EXPECT_EQ(r.hcam_zoom_mul, -1);
  EXPECT_EQ(r.hcam_ax, angles(856, 540).x);
  for (int k = 0; k < 5; ++k) {
    frame();
    EXPECT_EQ(out_, kNullLine);
  }
  r = frame();
  EXPECT_EQ(out_, kNullLine);
  EXPECT_EQ(r.cam_action, PTZ_CTRL_FOLLOW);
  EXPECT_EQ(r.hcam_zoom_mul, -1);
  EXPECT_NE(r.hcam_vx, 0);
}

TEST_F(TrackCtrl, LargeCoordinatesDoNotWrap) {
  // x 1500 at a width of 1920: 1500 x 1024 x 1920 is beyond 2^31.
  make(1920, 1080, 1920, 1080, {10, 20, 40, 80});
  object(0, 7, 1500, 1000, 0, 0);
  cc_rlt r = frame();
  EXPECT_EQ(st_->ip_pos_x, 1500);
  EXPECT_EQ(st_->ip_pos_y, 1000);
  EXPECT_EQ(r.hcam_ax, angles(1500, 1000).x);
  EXPECT_EQ(r.hcam_ay, angles(1500, 1000).y);

  // Absurd coordinates saturate instead of wrapping (and instead of UB).
  object(0, 8, 2000000000, -2000000000, 0, 0, 10, 10);
  r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_POSITION);
  EXPECT_EQ(st_->ip_pos_x, INT32_MAX / 1024);
  EXPECT_EQ(st_->ip_pos_y, INT32_MIN / 1024);
}

TEST_F(TrackCtrl, ObjectWithoutTrajectoryUsesItsRectangleCentre) {
  make(1920, 1080, 1920, 1080, {10, 20, 40, 80});
  object(0, 7, 0, 0, 0, 0);
  rects_[0][0] = 100;
  rects_[0][1] = 200;
  rects_[0][2] = 141;
  rects_[0][3] = 260;
  lens_[0] = 0;
  xp_[0] = nullptr;  // no point may be read
  yp_[0] = nullptr;
  const cc_rlt r = frame();
  EXPECT_EQ(st_->ip_pos_x, 120);
  EXPECT_EQ(st_->ip_pos_y, 230);
  EXPECT_EQ(r.object_wd, 41);
  EXPECT_EQ(r.object_ht, 60);
}

TEST_F(TrackCtrl, ShortCameraRecordIsZeroFilled) {
  // Only fx and fy given: the rest of the record counts as 0.
  object(0, 7, 400, 270, 0, 0);
  prm_.mat_size = 8;
  const cc_rlt r = frame();
  const cio_prm part{12000, 12000, 0, 0, 0, 0};
  const pt32 pos{800, 540};
  pt32 want{};
  cio_pos2agl(&part, &pos, &want, nullptr, 0);
  EXPECT_EQ(r.hcam_ax, want.x);
  EXPECT_EQ(r.hcam_ay, want.y);
  // A longer block: only its first 24 bytes count.
  unsigned char longer[40];
  std::memset(longer, 0x7F, sizeof(longer));
  std::memcpy(longer, &cam_, sizeof(cam_));
  prm_.mat = longer;
  prm_.mat_size = sizeof(longer);
  object(0, 8, 400, 270, 0, 0);
  const cc_rlt r2 = frame();
  EXPECT_EQ(r2.hcam_ax, angles(800, 540).x);
}

}  // namespace

// The same control through the fisheye conversion: positions are fisheye
// pixels (twice the 1024 x 1024 tracking picture), angles those of the lens
// model in the pinhole convention. A point outside the lens circle stops the
// dome and changes no state, so the positioning, or the first following
// frame, is still owed when the point comes back.
class TrackCtrlFisheye : public TrackCtrl {
 protected:
  void SetUp() override {
    make(2048, 2048, 1024, 1024, {10, 20, 40, 60, 80, 120});
    const double mat[9] = {0.5, -0.866, 0, 0.866, 0.5, 0, 0, 0, 1};
    conv_ = cam_conv_fisheye(mat, 1024, 1024, 1000, -4453, -88750, 90000);
    prm_.conv = &conv_;
    prm_.mat = nullptr;  // the record words are not read
    prm_.mat_size = 0;
  }
  pt32 fs_angles(int32_t x, int32_t y) const {
    const pt32 pos{x, y};
    pt32 a{-1, -1};
    EXPECT_EQ(cam_pos2agl(&conv_, &pos, &a), 1);
    return a;
  }
  // The lens model's tilt of a fisheye pixel, before any rounding.
  double fs_tilt(int32_t x, int32_t y) const {
    double ax = 0, ay = 0;
    fs_pos2hagl(x, y, conv_.cx, conv_.cy, conv_.cr, conv_.f1, conv_.f2, conv_.f3, conv_.mat, &ax,
                &ay);
    return ay;
  }
  cam_conv conv_{};
};

TEST_F(TrackCtrlFisheye, PositionsAndFollowsThroughTheLensModel) {
  object(0, 7, 300, 700, 3, -2);  // tracking pixels, moving right and up
  cc_rlt r = frame();
  ASSERT_EQ(r.cam_action, PTZ_CTRL_POSITION);
  EXPECT_EQ(r.outside, 0);
  // 13 frames ahead, in the fisheye picture (x2): speed (6144, -4096),
  // position (303 x 2048, 699 x 2048) = (620544, 1431552) (the y speed of
  // -2 pixels rounds to -1, toward zero); (13 x 6144 + 620544) / 1024 = 684,
  // (1431552 - 13 x 4096) / 1024 = 1346.
  EXPECT_EQ(st_->ip_pos_x, 684);
  EXPECT_EQ(st_->ip_pos_y, 1346);
  const pt32 ip = fs_angles(st_->ip_pos_x, st_->ip_pos_y);
  EXPECT_EQ(r.hcam_ax, ip.x);
  EXPECT_EQ(r.hcam_ay, ip.y);
  for (int k = 0; k < 5; ++k) frame();
  r = frame();
  ASSERT_EQ(r.cam_action, PTZ_CTRL_FOLLOW);
  EXPECT_EQ(r.sign, 1);
  // Far point (666, 1358) at pan 1671, near point (606, 1398) at 1683: raw
  // pan speed 10 x (1683 - 1671) = 120. The tilt speed is the tilt change
  // from the oldest window point (273, 718), fisheye (546, 1436), to the
  // newest (600, 1400), per frame: 100 x (tilt change) / 9, from the tilts
  // before their rounding to whole tenths (the rounded ones give 672).
  EXPECT_EQ(r.hcam_vx, 120);
  EXPECT_EQ(r.hcam_vy, static_cast<int32_t>(100 * (fs_tilt(600, 1400) - fs_tilt(546, 1436)) / 9));
  EXPECT_GT(r.hcam_vy, 20);
}

// An object walking round the lens centre at a constant distance keeps its
// tilt (the matrix turns about the vertical only; the ground-plane model
// of a dome at the fisheye, looking along its axis, likewise): the tilt
// speed is 0. A straight extrapolation of its pixel velocity would leave
// the circle toward the rim and ask for a tilt toward the horizon of -310.
TEST_F(TrackCtrlFisheye, AnObjectCirclingTheLensCentreKeepsItsTilt) {
  gp_model gm{};
  gm.camera = GP_CAMERA_FISHEYE;
  const double h[9] = {0.5, -0.866, 0, 0.866, 0.5, 0, 0, 0, 1};
  std::memcpy(gm.h, h, sizeof h);
  gm.n[2] = 1;  // the ground one unit below, along the lens axis
  const cam_conv ground = cam_conv_ground(gm, 1024, 1024, 1000, -4453, -88750, 90000);
  for (const cam_conv *conv : {static_cast<const cam_conv *>(&conv_), &ground}) {
    make(2048, 2048, 1024, 1024, {10, 20, 40, 60, 80, 120});
    prm_.conv = conv;
    prm_.mat = nullptr;
    prm_.mat_size = 0;
    for (int f = 0; f < 8; ++f) {
      for (int k = 0; k < 30; ++k) {
        const double a = 0.02 * (f - k);  // 8 tracking pixels a frame at radius 400
        xs_[0][k] = static_cast<int32_t>(std::lround(512 + 400 * std::sin(a)));
        ys_[0][k] = static_cast<int32_t>(std::lround(512 + 400 * std::cos(a)));
      }
      ids_[0] = 7;
      lens_[0] = 10;
      rects_[0][0] = xs_[0][0] - 20;
      rects_[0][1] = ys_[0][0] - 40;
      rects_[0][2] = xs_[0][0] + 20;
      rects_[0][3] = ys_[0][0] + 40;
      const cc_rlt r = frame();
      if (f < 6) continue;
      const char *which = conv == &ground ? "ground plane" : "colocated";
      ASSERT_EQ(r.cam_action, PTZ_CTRL_FOLLOW) << which << " frame " << f;
      EXPECT_NE(r.hcam_vx, 0) << which << " frame " << f;
      EXPECT_EQ(r.hcam_vy, 0) << which << " frame " << f;
    }
  }
}

TEST_F(TrackCtrlFisheye, PointOutsideTheCircleStopsAndKeepsWhatIsOwed) {
  // Near the lower rim, moving out: 13 frames ahead lies outside.
  object(0, 7, 512, 985, 0, 4);
  cc_rlt r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_STOP);
  EXPECT_EQ(r.outside, 1);
  EXPECT_EQ(r.hcam_ax, 0);
  EXPECT_EQ(r.hcam_zoom_mul, -1);
  EXPECT_EQ(st_->tt_state, TTS_IP);
  EXPECT_EQ(st_->bIsChangeObject, 1);
  EXPECT_EQ(st_->ip_pos_x, 0);
  // Standing still inside: the positioning it still owed.
  object(0, 7, 512, 985, 0, 0);
  r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_POSITION);
  EXPECT_EQ(r.outside, 0);

  // Following: the near point is inside, the far one (10 frames) is not.
  following(7, true, {55, 55, 55});
  object(0, 7, 512, 990, 0, 4);
  r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_STOP);
  EXPECT_EQ(r.outside, 1);
  EXPECT_EQ(r.sign, 0);
  EXPECT_EQ(r.hcam_vx, 0);
  EXPECT_EQ(r.hcam_vy, 0);
  EXPECT_EQ(st_->sign_pending, 1);
  EXPECT_EQ(st_->tt_state, TTS_TK);
  EXPECT_EQ(st_->spd_hist_x[0], 55);
  EXPECT_EQ(st_->spd_hist_x[3], 0);
  // Back inside: the first following frame, history refilled.
  object(0, 7, 512, 900, 0, 4);
  r = frame();
  EXPECT_EQ(r.cam_action, PTZ_CTRL_FOLLOW);
  EXPECT_EQ(r.sign, 1);
  EXPECT_EQ(st_->spd_hist_y[9], st_->spd_hist_y[0]);
}

namespace {

uintptr_t addr_of(const void *p) {
  return reinterpret_cast<uintptr_t>(p);
}

// The block's size comes from the same walk that carves it, and agrees with
// what the instance reserves for it.
TEST(CcChanLayout, SizesAreTheReservedOnes) {
  EXPECT_EQ(cc_chan_size(), CC_CHAN_SIZE);
  EXPECT_EQ(cc_history_size(), CC_HISTORY_SIZE);
}

// Init carves the parts at their places: the record at the aligned start,
// the target-history block from offset 1520 (its header words written), the
// tracking job's working copy inside it, each trajectory buffer in one of the
// object's own history buffers, and the speed histories after it. Nothing
// leaves the block.
TEST(CcChanLayout, InitCarvesTheWorkingCopyInsideTheHistoryBlock) {
  std::vector<unsigned char> mem(size_t(CC_CHAN_SIZE) + 16, 0xA5);
  void *chan = mem.data() + 5;
  cc_chan_par par{};
  par.timg_width = 352;
  par.timg_height = 288;
  const int32_t list[] = {10};
  par.zoom_list = list;
  par.zoom_list_size = 1;
  cc_chan_init(chan, par);
  // The header words lie in a red zone of the red-zone builds.
  zelt_test::unpoison(mem.data(), mem.size());
  const uintptr_t base = align16(addr_of(chan));
  const auto *st = reinterpret_cast<const cc_state *>(base);
  const uintptr_t hist = base + 1520;
  const uintptr_t hist_end = hist + CC_HISTORY_SIZE;
  const auto *header = reinterpret_cast<const int32_t *>(hist);
  EXPECT_EQ(header[0], CC_HISTORY_SIZE);
  EXPECT_EQ(header[1], 352);
  EXPECT_EQ(header[2], 288);

  const cc_work w = cc_work_of(chan);
  ASSERT_NE(w.rects, nullptr);
  // The arrays lie in the header (after its three words), in this order.
  EXPECT_EQ(addr_of(w.rects), align16(hist + 12));
  EXPECT_EQ(addr_of(w.lens), addr_of(w.rects) + MAX_TRK_OBJECTS * 16);
  EXPECT_EQ(addr_of(w.xs), addr_of(w.lens) + MAX_TRK_OBJECTS * 4);
  EXPECT_EQ(addr_of(w.ys), addr_of(w.xs) + MAX_TRK_OBJECTS * sizeof(int32_t *));
  EXPECT_LE(addr_of(w.ys + MAX_TRK_OBJECTS), hist + 6420);
  // Per object, eight history buffers of 1744 bytes in all from the first
  // boundary after the header; the trajectories take the first two.
  for (int o = 0; o < MAX_TRK_OBJECTS; ++o) {
    const uintptr_t obj = align16(hist + 6420) + uintptr_t(o) * 1744;
    EXPECT_EQ(addr_of(w.xs[o]), obj) << o;
    EXPECT_EQ(addr_of(w.ys[o]), obj + 128) << o;
  }
  EXPECT_LE(addr_of(w.ys[MAX_TRK_OBJECTS - 1] + MAX_TRK_POINTS), hist_end);
  // The two blocks of -1, then the speed histories.
  EXPECT_EQ(addr_of(st->spd_hist_x), hist_end + 512);
  EXPECT_EQ(addr_of(st->spd_hist_y), hist_end + 512 + 128);
  EXPECT_EQ(addr_of(st->spd_hist_y + CC_SPD_HIST_LEN) + 256, base + CC_CHAN_SIZE);
  EXPECT_LE(base + CC_CHAN_SIZE, addr_of(mem.data() + mem.size()));
}

}  // namespace
