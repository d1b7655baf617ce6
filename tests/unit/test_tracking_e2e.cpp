// Tracking end to end through KORAM_TRACK_FS_tracking with a pinhole
// calibration record: the life of one object, the dead zone, empty frames,
// invalid choices, identifier changes, the held zoom and the smoothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/common.h"
#include "common/unpoison.h"
#include "geometry/fisheye.h"
#include "instance/instance.h"
#include "koram_track_fs.h"
#include "geometry/ptz_angle.h"
#include "tracking/speed_smooth.h"
#include "tracking/track_ctrl.h"
#include "motion/motion_cmd.h"

using namespace zelt;

namespace {

class Track : public ::testing::Test {
 protected:
  void SetUp() override { init(); }
  void TearDown() override { zelt_test::unpoison(block_.data(), block_.size()); }
  void init() {
    KORAM_TRACK_FS_INIT_PARAM p{};
    p.mimg_width = 1920;
    p.mimg_height = 1080;
    p.himg_width = 1920;
    p.himg_height = 1080;
    p.timg_width = 352;
    p.timg_height = 288;
    p.zoom_list = zoom_.data();
    p.zoom_list_size = int32_t(zoom_.size());
    zelt_test::unpoison(block_.data(), block_.size());
    block_.assign(size_t(16747800) + 16, 0);
    mem_ = block_.data() + 5;
    testing::internal::CaptureStdout();
    KORAM_TRACK_FS_Init(mem_, &p);
    testing::internal::GetCapturedStdout();
  }
  zelt_mem *m() { return instance_of(mem_); }
  cc_state *cc() { return align_block<cc_state>(m()->cc_chan); }
  void set_config(void (*f)(KORAM_TRACK_FS_CONFIG &)) {
    KORAM_TRACK_FS_CONFIG c{};
    KORAM_TRACK_FS_GetConfig(mem_, &c);
    f(c);
    KORAM_TRACK_FS_SetConfig(mem_, &c);
  }

  // One frame of an object at x (1/1024 units of its left edge) that has
  // moved by `step` per frame for `len` frames.
  KORAM_TRACK_FS_TRACK_OUT frame(int32_t id, int32_t x, int32_t step, int32_t len,
                                 int32_t *status = nullptr) {
    ids_[0] = id;
    rect_[0] = {{int16_t(x), 400}, {int16_t(x + 100), 500}};
    hist_.clear();
    for (int32_t k = 0; k < len; ++k)
      hist_.push_back({{int16_t(x - k * step), 400}, {int16_t(x - k * step + 100), 500}});
    in_.num = num_;
    in_.id = ids_;
    in_.rect = rect_;
    in_.index = index_;
    in_.trk_len = len;
    in_.history = hist_.data();
    return call(status);
  }
  KORAM_TRACK_FS_TRACK_OUT call(int32_t *status = nullptr) {
    KORAM_TRACK_FS_TRACK_OUT out;
    std::memset(&out, 0x5C, sizeof out);
    testing::internal::CaptureStdout();
    const int32_t st = KORAM_TRACK_FS_tracking(mem_, &in_, &out);
    last_text_ = testing::internal::GetCapturedStdout();
    if (status) *status = st;
    return out;
  }

  std::vector<int32_t> zoom_ = {10, 20, 30, 40, 50, 60, 80, 100, 120};
  std::vector<unsigned char> block_;
  unsigned char *mem_ = nullptr;
  int32_t cio_[6] = {12000, 12000, 640, 480, 1800, 300};
  int32_t ids_[4] = {7, 8, 9, 10};
  KORAM_TRACK_FS_RECT rect_[4] = {};
  std::vector<KORAM_TRACK_FS_RECT> hist_;
  int32_t num_ = 1, index_ = 0;
  std::string last_text_;
  KORAM_TRACK_FS_TRACK_IN in_ = [this] {
    KORAM_TRACK_FS_TRACK_IN t{};
    t.mimg_width = 1920;
    t.mimg_height = 1080;
    t.timg_width = 352;
    t.timg_height = 288;
    t.mat = cio_;
    t.mat_size = 24;
    t.hcam_cur_mul = 10;
    t.user_data = 31;
    return t;
  }();
};

TEST_F(Track, LifeOfOneObject) {
  int32_t st = 0;
  KORAM_TRACK_FS_TRACK_OUT f1 = frame(7, 300, 6, 12, &st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(f1.cam_action, KORAM_TRACK_FS_PTZ_CTRL_POSITION);
  EXPECT_EQ(f1.user_data, 31);
  EXPECT_EQ(f1.result7, 0);
  EXPECT_EQ(f1.result12, 0);
  EXPECT_EQ(f1.result18, 0);
  // The positioning aims at the predicted point, pan mirrored for the host.
  const pt32 ip{cc()->ip_pos_x, cc()->ip_pos_y};
  cio_prm cam;
  std::memcpy(&cam, cio_, sizeof cam);
  pt32 a{};
  cio_pos2agl(&cam, &ip, &a, nullptr, 0);
  EXPECT_EQ(f1.hcam_ax, 3600 - a.x);
  EXPECT_EQ(f1.hcam_ay, a.y);
  // Object 100 x 100 units = 34 x 28 pixels of 352 x 288: ratio 10, x 10,
  // nearest 100, capped to 80; the motion command takes it at once.
  EXPECT_EQ(f1.hcam_zoom_mul, 80);

  for (int k = 1; k <= 5; ++k) {
    KORAM_TRACK_FS_TRACK_OUT f = frame(7, 300 + 6 * k, 6, 12);
    EXPECT_EQ(f.cam_action, KORAM_TRACK_FS_PTZ_CTRL_KEEP) << k;
    EXPECT_EQ(f.hcam_ax, 3600);  // angle 0, mirrored
    EXPECT_EQ(f.hcam_ay, 0);
    EXPECT_EQ(f.hcam_vx, 0);
    EXPECT_EQ(f.hcam_zoom_mul, 80);  // held
  }
  EXPECT_EQ(cc()->tt_state, TTS_TK);

  KORAM_TRACK_FS_TRACK_OUT f7 = frame(7, 336, 6, 12);
  EXPECT_EQ(f7.cam_action, KORAM_TRACK_FS_PTZ_CTRL_FOLLOW);
  EXPECT_EQ(f7.hcam_ax, f1.hcam_ax);  // the first following frame aims at the positioning point
  EXPECT_EQ(f7.hcam_ay, f1.hcam_ay);
  EXPECT_LT(f7.hcam_vx, 0);  // moving toward +x: pan speed in the output convention
  // The history was refilled with ten copies of the newest speed.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(cc()->spd_hist_x[k], cc()->spd_hist_x[0]);
  EXPECT_EQ(f7.hcam_vx, cc()->spd_hist_x[0]);

  KORAM_TRACK_FS_TRACK_OUT f8 = frame(7, 342, 6, 12);
  EXPECT_EQ(f8.cam_action, KORAM_TRACK_FS_PTZ_CTRL_FOLLOW);
  EXPECT_NE(f8.hcam_ax, f1.hcam_ax);  // now two frames ahead
}

// The call counter goes on past its largest value at a positive one: 40
// frames across it (a new object after it, so a new positioning) give the
// commands of a fresh instance. A negative counter would make that
// positioning keep the dome's reported zoom (10) instead of the rule's.
TEST_F(Track, CounterPastItsLargestValueKeepsTheZoomRules) {
  auto run = [&](int32_t start) {
    init();
    if (start != 0) m()->frm_num = start;
    std::vector<KORAM_TRACK_FS_TRACK_OUT> outs;
    for (int k = 0; k < 40; ++k) outs.push_back(frame(k < 20 ? 7 : 8, 300 + 6 * k, 6, 12));
    return outs;
  };
  const std::vector<KORAM_TRACK_FS_TRACK_OUT> fresh = run(0);
  const std::vector<KORAM_TRACK_FS_TRACK_OUT> late = run(INT32_MAX - 10);
  EXPECT_EQ(m()->frm_num, FRM_NUM_STEADY + 29);
  ASSERT_EQ(fresh[20].cam_action, KORAM_TRACK_FS_PTZ_CTRL_POSITION);
  EXPECT_EQ(fresh[20].hcam_zoom_mul, 80);
  EXPECT_EQ(fresh[39].cam_action, KORAM_TRACK_FS_PTZ_CTRL_FOLLOW);
  for (size_t k = 0; k < fresh.size(); ++k)
    EXPECT_EQ(std::memcmp(&fresh[k], &late[k], sizeof fresh[k]), 0) << "frame " << k;
}

TEST_F(Track, DeadZoneStopsWhileFollowing) {
  frame(7, 300, 6, 12);
  for (int k = 1; k <= 6; ++k) frame(7, 300 + 6 * k, 6, 12);
  ASSERT_EQ(cc()->tt_state, TTS_TK);
  // A still object: its speeds fall into the dead zone once the history
  // has forgotten the motion.
  KORAM_TRACK_FS_TRACK_OUT f{};
  for (int k = 0; k < 12; ++k) f = frame(7, 336, 0, 12);
  EXPECT_EQ(f.cam_action, KORAM_TRACK_FS_PTZ_CTRL_STOP);
  EXPECT_EQ(f.hcam_vx, 0);
  EXPECT_EQ(cc()->tt_state, TTS_TK);
  // Moving again follows without a new positioning.
  for (int k = 1; k <= 12; ++k) f = frame(7, 336 + 20 * k, 20, 12);
  EXPECT_EQ(f.cam_action, KORAM_TRACK_FS_PTZ_CTRL_FOLLOW);
}

TEST_F(Track, EmptyFrameChangesNothing) {
  frame(7, 300, 6, 12);
  frame(7, 306, 6, 12);
  const int32_t frm = m()->frm_num, waited = cc()->ip_count;
  num_ = 0;
  int32_t st = 1;
  KORAM_TRACK_FS_TRACK_OUT e = frame(7, 312, 6, 12, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(e.cam_action, 0x5C5C5C5C);  // nothing written
  EXPECT_EQ(m()->frm_num, frm);
  EXPECT_EQ(cc()->ip_count, waited);
  num_ = 1;
  EXPECT_EQ(frame(7, 312, 6, 12).cam_action, KORAM_TRACK_FS_PTZ_CTRL_KEEP);
  EXPECT_EQ(cc()->ip_count, waited + 1);
}

TEST_F(Track, InvalidChoiceStopsAndForgets) {
  frame(7, 300, 6, 12);
  index_ = 1;  // == num
  KORAM_TRACK_FS_TRACK_OUT f = frame(7, 306, 6, 12);
  EXPECT_EQ(f.cam_action, KORAM_TRACK_FS_PTZ_CTRL_STOP);
  EXPECT_NE(last_text_.find("tmp_sr is 1\ntar_num is 1\n"), std::string::npos) << last_text_;
  EXPECT_EQ(cc()->pre_trk_id, -1);
  index_ = 0;
  EXPECT_EQ(frame(7, 312, 6, 12).cam_action, KORAM_TRACK_FS_PTZ_CTRL_POSITION);
  // A negative identifier counts as no valid choice.
  KORAM_TRACK_FS_TRACK_OUT n = frame(-3, 318, 6, 12);
  EXPECT_EQ(n.cam_action, KORAM_TRACK_FS_PTZ_CTRL_STOP);
  EXPECT_EQ(cc()->pre_trk_id, -1);
}

TEST_F(Track, NewIdentifierMidFollowRepositions) {
  frame(7, 300, 6, 12);
  for (int k = 1; k <= 7; ++k) frame(7, 300 + 6 * k, 6, 12);
  ASSERT_EQ(cc()->tt_state, TTS_TK);
  EXPECT_EQ(frame(8, 348, 6, 12).cam_action, KORAM_TRACK_FS_PTZ_CTRL_POSITION);
  EXPECT_EQ(frame(8, 354, 6, 12).cam_action, KORAM_TRACK_FS_PTZ_CTRL_KEEP);
}

// Several objects, the second followed: its history counts whatever the
// number of objects, and a host that passes none gets the speeds a host
// passing the object's own rectangles gets, from the centres the library
// kept. An identifier missing from a frame loses its kept centres, and a
// frame without objects loses them all: the host's history then restarts
// with that frame too.
TEST_F(Track, KeptHistoryIsTheHostsOwn) {
  struct frame_in {
    std::vector<int32_t> ids;
    std::vector<KORAM_TRACK_FS_RECT> rects;
  };
  std::vector<frame_in> frames;
  for (int k = 0; k < 48; ++k) {
    frame_in f;
    for (int32_t o = 0; o < 3 && k != 33; ++o) {  // nobody in frame 33
      if (o == 1 && k == 25) continue;  // object 8 leaves for a frame
      const int16_t x = int16_t(100 + 200 * o + (o == 1 ? 7 : 3) * k);
      const int16_t y = int16_t(300 + (o == 1 ? 2 : -1) * k);
      f.ids.push_back(7 + o);
      f.rects.push_back({{x, y}, {int16_t(x + 60), int16_t(y + 110)}});
    }
    frames.push_back(f);
  }
  auto run = [&](bool host_history) {
    init();
    // Each object's rectangles, newest first, as the host's tracker keeps
    // them: dropped when the object is missing from a frame.
    std::map<int32_t, std::vector<KORAM_TRACK_FS_RECT>> own;
    std::vector<KORAM_TRACK_FS_TRACK_OUT> outs;
    for (frame_in &f : frames) {
      for (auto it = own.begin(); it != own.end();)
        it = std::count(f.ids.begin(), f.ids.end(), it->first) ? std::next(it) : own.erase(it);
      for (size_t i = 0; i < f.ids.size(); ++i) {
        std::vector<KORAM_TRACK_FS_RECT> &h = own[f.ids[i]];
        h.insert(h.begin(), f.rects[i]);
        if (h.size() > 30) h.pop_back();
      }
      const int32_t at = 1;  // object 8, or 9 while 8 is away
      in_.num = int32_t(f.ids.size());
      in_.id = f.ids.data();
      in_.rect = f.rects.data();
      in_.index = at;
      std::vector<KORAM_TRACK_FS_RECT> *h = f.ids.empty() ? nullptr : &own[f.ids[at]];
      in_.trk_len = host_history && h ? int32_t(h->size()) : 0;
      in_.history = host_history && h ? h->data() : nullptr;
      int32_t status = 0;
      outs.push_back(call(&status));
      EXPECT_EQ(status, f.ids.empty() ? 0 : 1);
    }
    return outs;
  };
  const auto with = run(true), without = run(false);
  int following = 0;
  for (size_t k = 0; k < with.size(); ++k) {
    EXPECT_EQ(std::memcmp(&with[k], &without[k], sizeof with[k]), 0) << "frame " << k;
    following += with[k].cam_action == KORAM_TRACK_FS_PTZ_CTRL_FOLLOW && with[k].hcam_vx != 0;
  }
  EXPECT_GT(following, 25);
}

TEST_F(Track, ZoomModeOfTheMotionCommand) {
  // Tilt rule: the positioning zoom follows the commanded tilt.
  set_config([](KORAM_TRACK_FS_CONFIG &c) { c.zoom_mode = 4; });
  KORAM_TRACK_FS_TRACK_OUT f = frame(7, 300, 6, 12);
  EXPECT_EQ(f.cam_action, KORAM_TRACK_FS_PTZ_CTRL_POSITION);
  // b0 = 30 degrees, hcam_way 30: the tilt rule gives hcam_wmul (10) near
  // the axis.
  EXPECT_EQ(f.hcam_zoom_mul, 10);
  EXPECT_EQ(frame(7, 306, 6, 12).hcam_zoom_mul, 10);
  // A mode that is neither: the positioning takes hcam_wmul.
  set_config([](KORAM_TRACK_FS_CONFIG &c) {
    c.zoom_mode = 3;
    c.hcam_wmul = 30;
  });
  EXPECT_EQ(frame(9, 306, 6, 12).hcam_zoom_mul, 30);
}

TEST_F(Track, SmoothingReplacesTheSpeeds) {
  frame(7, 300, 6, 12);
  for (int k = 1; k <= 5; ++k) frame(7, 300 + 6 * k, 6, 12);
  in_.spd_smooth = 1;
  in_.hcam_cur_ax = 1700;
  in_.hcam_cur_ay = 250;
  in_.hcam_cur_mul = 10;
  // The smoothing's own result for this frame, from a copy of its state.
  const ccv_state before = *align_block<ccv_state>(m()->spd_state);
  KORAM_TRACK_FS_TRACK_OUT f = frame(7, 336, 6, 12);
  ASSERT_EQ(f.cam_action, KORAM_TRACK_FS_PTZ_CTRL_FOLLOW);
  alignas(16) unsigned char copy[sizeof(ccv_state) + 16];
  std::memcpy(copy, &before, sizeof before);
  ccv_p p{};
  p.himg_width = 1920;
  p.himg_height = 1080;
  p.tar_id = 7;
  p.hcam_cur_ax = 1700;
  p.hcam_cur_ay = 250;
  p.hcam_cur_mul = 10;
  p.tar_ax = f.hcam_ax;
  p.tar_ay = f.hcam_ay;
  float sx = 0, sy = 0;
  ASSERT_EQ(ccv_process(&sx, &sy, &p, copy), 1);
  // Both speeds keep their sign: the smoothing measures its offsets in the
  // output pan convention, the one of the control's own speeds.
  EXPECT_EQ(f.hcam_vx, int32_t(double(sx) * 100.0));
  EXPECT_EQ(f.hcam_vy, int32_t(double(sy) * 100.0));
  EXPECT_NE(f.hcam_vx, 0);
}

// The waiting frames carry no aim (their angles are 0): with the smoothing
// on their speeds stay 0 and the smoothing's record stays as the
// positioning left it, instead of measuring the dome against pan 0, tilt 0.
TEST_F(Track, SmoothingLeavesTheWaitingFramesAlone) {
  in_.spd_smooth = 1;
  in_.hcam_cur_ax = 1700;
  in_.hcam_cur_ay = 250;
  KORAM_TRACK_FS_TRACK_OUT f = frame(7, 300, 6, 12);
  ASSERT_EQ(f.cam_action, KORAM_TRACK_FS_PTZ_CTRL_POSITION);
  EXPECT_NE(f.hcam_vx, 0);  // the smoothing ran: the dome is off the aim
  const ccv_state positioned = *align_block<ccv_state>(m()->spd_state);
  for (int k = 1; k <= 5; ++k) {
    f = frame(7, 300 + 6 * k, 6, 12);
    ASSERT_EQ(f.cam_action, KORAM_TRACK_FS_PTZ_CTRL_KEEP) << k;
    EXPECT_EQ(f.hcam_vx, 0) << k;
    EXPECT_EQ(f.hcam_vy, 0) << k;
  }
  EXPECT_EQ(std::memcmp(&positioned, align_block<ccv_state>(m()->spd_state), sizeof positioned),
            0);
  f = frame(7, 336, 6, 12);
  ASSERT_EQ(f.cam_action, KORAM_TRACK_FS_PTZ_CTRL_FOLLOW);
  EXPECT_EQ(align_block<ccv_state>(m()->spd_state)->run_cnt, positioned.run_cnt + 1);
}

TEST_F(Track, SmoothingWithoutAUsableDomeKeepsTheControlsSpeeds) {
  // The same frames twice; the last one with the smoothing on but a dome
  // zoom of 0 (which it cannot divide by), then with the smoothing off.
  auto run = [&](bool smooth) {
    init();
    in_.spd_smooth = 0;
    frame(7, 300, 6, 12);
    for (int k = 1; k <= 7; ++k) frame(7, 300 + 6 * k, 6, 12);
    in_.spd_smooth = smooth ? 1 : 0;
    in_.hcam_cur_mul = 0;
    KORAM_TRACK_FS_TRACK_OUT f = frame(7, 348, 6, 12);
    in_.hcam_cur_mul = 10;
    return f;
  };
  const KORAM_TRACK_FS_TRACK_OUT on = run(true), off = run(false);
  ASSERT_EQ(off.cam_action, KORAM_TRACK_FS_PTZ_CTRL_FOLLOW);
  EXPECT_NE(off.hcam_vx, 0);
  EXPECT_EQ(std::memcmp(&on, &off, sizeof on), 0);
}

// A fisheye instance tracks through its lens model and the host's matrix:
// the objects stay in the tracking picture and the control's rescale puts
// them in fisheye pixels, where the positioning aims as the lens model says.
// A point outside the lens circle stops the dome, keeps the positioning
// pending and leaves the speed smoothing's record alone.
TEST_F(Track, FisheyeInstanceFollowsThroughTheLensModel) {
  set_config([](KORAM_TRACK_FS_CONFIG &c) {
    c.mcam_type = 4;
    c.cx = 4096;  // 960 pixels
    c.cy = 4096;  // 540
    c.cr = 4096;  // 540, of the height
    c.hfov = 1800;
  });
  const double mat[9] = {0.9, -0.1, 0.05, 0.1, 0.95, 0, -0.05, 0, 1};
  in_.mat = mat;
  in_.mat_size = 72;
  int32_t st = 0;
  const int32_t frm = m()->frm_num;
  KORAM_TRACK_FS_TRACK_OUT f1 = frame(7, 300, 6, 12, &st);
  ASSERT_EQ(st, 1);
  EXPECT_EQ(m()->frm_num, frm + 1);
  EXPECT_EQ(f1.cam_action, KORAM_TRACK_FS_PTZ_CTRL_POSITION);
  // Predicted 13 frames ahead of the newest centre (unit 350 of 1024, about
  // 2 tracking pixels a frame), in pixels of the 1920-wide fisheye picture,
  // not of the 1280-wide calibration picture; the speed estimate works on
  // whole tracking pixels, hence the margin.
  EXPECT_NEAR(cc()->ip_pos_x, (350.0 + 13 * 6.0) / 1024 * 1920, 30);
  double ax = 0, ay = 0;
  fs_pos2hagl(cc()->ip_pos_x, cc()->ip_pos_y, 960, 540, 540, m()->f1, m()->f2, m()->f3, mat, &ax,
              &ay);
  EXPECT_EQ(f1.hcam_ax, to_i32(ax));
  EXPECT_EQ(f1.hcam_ay, to_i32(ay));
  // The size rule on the object's equivalent size: its corners' spans
  // against the dome's field of view at zoom 1 (set to 180.0 degrees below,
  // so that the rule leaves its floor; the vertical one is 1012). The
  // rectangle (300, 400)-(400, 500) of 1024 is (103, 112)-(137, 140) in the
  // 352 x 288 tracking picture, (561, 420)-(747, 525) fisheye pixels.
  double cax[4], cay[4];
  fs_rect_corners(561, 420, 747, 525, 960, 540, 540, m()->f1, m()->f2, m()->f3, mat, cax, cay);
  int32_t pan_span = 0, tilt_span = 0;
  corner_spans(cax, cay, &pan_span, &tilt_span);
  const int32_t eq_w = pan_span * 352 / 1800, eq_h = tilt_span * 288 / 1012;
  EXPECT_EQ(f1.hcam_zoom_mul, 10 * std::min(352 / eq_w, 288 / eq_h));
  EXPECT_GT(f1.hcam_zoom_mul, 10);
  for (int k = 1; k <= 5; ++k)
    EXPECT_EQ(frame(7, 300 + 6 * k, 6, 12).cam_action, KORAM_TRACK_FS_PTZ_CTRL_KEEP);
  KORAM_TRACK_FS_TRACK_OUT f7 = frame(7, 336, 6, 12);
  EXPECT_EQ(f7.cam_action, KORAM_TRACK_FS_PTZ_CTRL_FOLLOW);
  EXPECT_EQ(f7.hcam_ax, f1.hcam_ax);
  EXPECT_NE(f7.hcam_vx, 0);

  // A new object in the picture's corner, outside the circle.
  in_.spd_smooth = 1;
  in_.hcam_cur_ax = 1700;
  in_.hcam_cur_ay = 250;
  unsigned char smooth_before[sizeof(ccv_state)];
  std::memcpy(smooth_before, align_block<ccv_state>(m()->spd_state), sizeof smooth_before);
  for (int k = 0; k < 2; ++k) {
    KORAM_TRACK_FS_TRACK_OUT o = frame(8, 0, 0, 12, &st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(o.cam_action, KORAM_TRACK_FS_PTZ_CTRL_STOP);
    EXPECT_EQ(o.hcam_vx, 0);
    EXPECT_EQ(o.hcam_vy, 0);
    EXPECT_EQ(cc()->tt_state, TTS_IP);
    EXPECT_EQ(cc()->bIsChangeObject, 1);
  }
  EXPECT_EQ(
      std::memcmp(smooth_before, align_block<ccv_state>(m()->spd_state), sizeof smooth_before), 0);
  // Back inside the circle: the positioning it still owed.
  EXPECT_EQ(frame(8, 400, 0, 12).cam_action, KORAM_TRACK_FS_PTZ_CTRL_POSITION);
}

TEST_F(Track, ShortHistoryIsReproducible) {
  // Only what the host gave is read: two fresh instances, one with a dirty
  // workspace, agree frame by frame.
  std::vector<KORAM_TRACK_FS_TRACK_OUT> a, b;
  for (int k = 0; k < 9; ++k) a.push_back(frame(7, 300 + 5 * k, 5, std::min(k + 1, 3)));
  init();
  zelt_test::unpoison(m()->buf_global, 1 << 20);
  std::memset(m()->buf_global, 0x7F, 1 << 20);
  for (int k = 0; k < 9; ++k) b.push_back(frame(7, 300 + 5 * k, 5, std::min(k + 1, 3)));
  for (int k = 0; k < 9; ++k) EXPECT_EQ(std::memcmp(&a[k], &b[k], sizeof a[k]), 0) << k;
  // The first frame already knows the object's speed: the positioning
  // predicts ahead of the newest point.
  EXPECT_NE(cc()->ip_pos_x, 0);
}

TEST_F(Track, HistoryCentresHalveTowardMinusInfinity) {
  // A tracking picture of 1024 x 1024: one unit is one pixel. ul.x + lr.x =
  // -3 halves to -2 (an arithmetic shift), not to -1.
  in_.timg_width = 1024;
  in_.timg_height = 1024;
  ids_[0] = 7;
  rect_[0] = {{-3, 400}, {0, 500}};
  hist_ = {{{-3, 400}, {0, 500}}, {{-3, 400}, {0, 500}}, {{-3, 400}, {0, 500}}};
  in_.num = 1;
  in_.id = ids_;
  in_.rect = rect_;
  in_.index = 0;
  in_.trk_len = 3;
  in_.history = hist_.data();
  int32_t st = 0;
  call(&st);
  ASSERT_EQ(st, 1);
  // The job's working copy, after its conversion into the calibration
  // picture: -2 -> trunc(-2 x 1.875) = -3 -> -3 x 1280 / 1920 = -2 ->
  // trunc(-2 / 1.875) = -1 (a centre of -1 would come back as 0).
  const zelt::cc_work w = zelt::cc_work_of(m()->cc_chan);
  EXPECT_EQ(w.lens[0], 3);
  EXPECT_EQ(w.xs[0][0], -1);
  EXPECT_EQ(w.xs[0][2], -1);
}

}  // namespace
