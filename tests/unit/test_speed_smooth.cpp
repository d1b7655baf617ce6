// Speed smoothing: the zoom-scaled limits, the proportional part, the two
// stages of the accumulated part, and whole calls on a state record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/common.h"
#include "geometry/ptz_angle.h"
#include "tracking/speed_smooth.h"
#include "support/types.h"

using namespace zelt;

namespace {

TEST(SpeedSmoothSteps, LimitsScaleWithTheZoom) {
  struct {
    int32_t mul, A, B, L;
  } const cases[] = {{10, 10000, 5000, 80},
                     {30, 3333, 1666, 26},
                     {20, 5000, 2500, 40},
                     {1, 100000, 50000, 800},
                     {7, 14285, 7142, 114}};
  for (const auto &c : cases) {
    const ccv_limits l = ccv_limits_of(c.mul);
    EXPECT_EQ(l.A, c.A) << c.mul;
    EXPECT_EQ(l.B, c.B) << c.mul;
    EXPECT_EQ(l.L, c.L) << c.mul;
  }
}

TEST(SpeedSmoothSteps, ProportionalPartWithSoftDeadBand) {
  // Half field m = 300 tenths: the dead band ends at 0.3 m = 90.
  struct {
    float d;
    int32_t lim;
    double want;
    float s;
  } const cases[] = {
      {50.0f, 80, 50 * 0.15 * 0.35, 50.0f},
      {-50.0f, 80, -50 * 0.15 * 0.35, -50.0f},
      {89.0f, 80, 89 * 0.15 * 0.35, 89.0f},
      {91.0f, 80, (90 * 0.15 + 1) * 0.35, 91.0f},
      {200.0f, 80, (90 * 0.15 + 110) * 0.35, 200.0f},
      {-200.0f, 80, -(90 * 0.15 + 110) * 0.35, -200.0f},
      {400.0f, 80, (90 * 0.15 + 210) * 0.35, 300.0f},  // limited to m first
      {-400.0f, 80, -(90 * 0.15 + 210) * 0.35, -300.0f},
      {400.0f, 40, 40.0, 300.0f},  // zoom 20: bounded by L = 40
      {-400.0f, 40, -40.0, -300.0f},
      {0.0f, 80, 0.0, 0.0f},
  };
  for (const auto &c : cases) {
    float s = 12345.0f;
    const float p = ccv_prop(c.d, 300.0f, c.lim, &s);
    EXPECT_NEAR(p, c.want, 2e-5) << c.d;
    EXPECT_EQ(s, c.s) << c.d;
  }
  // The bound is exact, not approximate.
  EXPECT_EQ(ccv_prop(400.0f, 300.0f, 40, nullptr), 40.0f);
}

TEST(SpeedSmoothSteps, AccumulatedPartStages) {
  struct {
    const char *what;
    double acc;
    float dd, d, s;
    int32_t r;
    bool tilt;
    double want;
  } const cases[] = {
      // Stage 1 against the part at its lowest gain (150 x change) flips the
      // sign, so the part restarts at 0; stage 2 then adds 2 x s.
      {"sign reset", 100, -5, 10, 10, 0, false, 20},
      {"sign reset, offset the other way", 100, -5, -10, -10, 0, false, -20},
      {"change against, no flip", 1000, -5, 0, 0, 0, false, 250},
      // Strong gain only when the ratio exceeds 500 and |acc| > A / 2.
      {"strong gain", 6000, -1, 0, 0, 1024, false, 6000 - 1100},
      {"half of A is not above it", 5000, -1, 0, 0, 1024, false, 5000 - 350},
      {"ratio 500 is not above it", 6000, -1, 0, 0, 500, false, 6000 - (195 + 100)},
      // Change along the part: the axes differ from ratio 500 on.
      {"along, pan, ratio 600", 0, 1, 0, 0, 600, false, 292 + 50},
      {"along, tilt, ratio 600", 0, 1, 0, 0, 600, true, 234 + 50},
      {"along, ratio 499", 0, 1, 0, 0, 499, false, 97 + 50},
      {"along, tilt, ratio 499", 0, 1, 0, 0, 499, true, 97 + 50},
      {"along, lowest gain", 0, 2, 0, 0, -40, false, 200},
      // Stage 2 against the part: 30 x offset at the lowest gain, no flip.
      {"offset against", 1000, 0, -10, -10, 0, false, 700},
      {"offset against flips to 0", 100, 0, -10, -10, 0, false, 0},
      {"offset against, highest gain", 1000, 0, -10, -10, 1024, false, 200},
      // Stage 2 along: g x limited offset.
      {"offset along, ratio 400", 0, 0, 10, 10, 400, false, 70},
      {"offset along, limited offset", 0, 0, 500, 300, 0, false, 600},
      // Growth bounded by B from the whole part of the old value.
      {"growth limit", 1000.7, 0, 200, 200, 1024, false, 6000},
      {"growth limit, negative", -1000.7, 0, -200, -200, 1024, false, -6000},
      // The total bound A.
      {"bound above", 9990, 0, 10, 10, 0, false, 10000},
      {"bound below", -9990, 0, -10, -10, 0, false, -10000},
  };
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(ccv_acc(c.acc, c.dd, c.d, c.s, c.r, 10000, 5000, c.tilt), c.want) << c.what;
}

// Whole calls on a state record placed off a 16-byte boundary.
class SpeedSmooth : public ::testing::Test {
 protected:
  void SetUp() override {
    block_.assign(sizeof(ccv_state) + 64, 0xEE);
    raw_ = block_.data() + 5;
    ccv_state_init(raw_);
    st_ = align_block<ccv_state>(raw_);
    p_ = ccv_p{};
    p_.himg_width = 1920;
    p_.himg_height = 1080;
    p_.tar_id = 7;
    p_.hcam_cur_ax = 1000;
    p_.hcam_cur_ay = 0;
    p_.hcam_cur_mul = 10;
    p_.tar_ax = 1000;
    p_.tar_ay = 0;
  }
  int32_t call() { return ccv_process(&vx_, &vy_, &p_, raw_); }
  // A state as if the object had been followed for a few calls.
  void running(float last_dx, double acc_x, int32_t last_mul) {
    st_->tar_id = p_.tar_id;
    st_->run_cnt = 3;
    st_->last_dx = last_dx;
    st_->last_dy = 0.0f;
    st_->last_mul = last_mul;
    st_->acc_x = acc_x;
    st_->acc_y = 0.0;
  }

  std::vector<unsigned char> block_;
  unsigned char *raw_ = nullptr;
  ccv_state *st_ = nullptr;
  ccv_p p_{};
  float vx_ = 1.5f, vy_ = -2.5f;
};

TEST_F(SpeedSmooth, RecordAtTheAlignedAddress) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(st_) % 16, 0u);
  EXPECT_EQ(st_->tar_id, -1);
  EXPECT_EQ(st_->lens_type, 0);
  EXPECT_EQ(st_->acc_x, 0.0);
}

TEST_F(SpeedSmooth, NothingChangesWithoutAnObjectOrWithAnUnusableDome) {
  running(3.0f, 250.0, 10);
  const std::vector<unsigned char> before(block_);
  auto unchanged = [&](const char *what) {
    EXPECT_EQ(call(), 0) << what;
    EXPECT_EQ(vx_, 1.5f) << what;
    EXPECT_EQ(vy_, -2.5f) << what;
    EXPECT_TRUE(before == block_) << what;
  };
  p_.tar_id = -1;
  unchanged("no object");
  p_.tar_id = 9;  // would also reset the state
  p_.hcam_cur_mul = 0;
  unchanged("zoom 0");
  p_.hcam_cur_mul = -10;
  unchanged("negative zoom");
  p_.hcam_cur_mul = 10;
  p_.himg_width = 0;
  unchanged("picture width 0");
  p_.himg_width = 1920;
  p_.himg_height = -1;
  unchanged("negative picture height");
  p_.himg_height = 1080;
  EXPECT_EQ(call(), 1);
}

TEST_F(SpeedSmooth, FirstCallOnTheAxisStartsTheRecord) {
  running(40.0f, 900.0, 30);  // another object's leftovers
  st_->tar_id = 3;
  testing::internal::CaptureStdout();
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(vx_, 0.0f);
  EXPECT_EQ(vy_, 0.0f);
  EXPECT_EQ(st_->tar_id, 7);
  EXPECT_EQ(st_->run_cnt, 1);
  EXPECT_EQ(st_->acc_x, 0.0);
  EXPECT_EQ(st_->acc_y, 0.0);
  EXPECT_EQ(st_->last_mul, 10);
  EXPECT_EQ(st_->cur_mul, 10);
  EXPECT_EQ(st_->cur_ax, 1000);
  EXPECT_EQ(st_->cur_ay, 0);
}

TEST_F(SpeedSmooth, PanOffsetAcrossZeroIsShort) {
  // Target at 3590, dome at 20: the offset is -30 tenths, not 3570.
  p_.hcam_cur_ax = 20;
  p_.tar_ax = 3590;
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(st_->last_dx, -30.0f);
  EXPECT_EQ(st_->last_dy, 0.0f);
  // First call: no change; stage 2 along the (zero) part at its lowest gain.
  EXPECT_EQ(st_->acc_x, -60.0);
  // Inside the dead band (the half field is well above 100 tenths).
  const double want = -30 * static_cast<double>(0.15f) * 0.35 + static_cast<double>(0.0008f) * -60;
  EXPECT_NEAR(vx_, want, 1e-5);
  EXPECT_EQ(vy_, 0.0f);
}

TEST_F(SpeedSmooth, ZoomChangeRescalesAnOpposedPart) {
  // Offset 10 tenths, one less than before: a change against acc_x = 1000.
  p_.hcam_cur_ax = 100;
  p_.tar_ax = 110;
  p_.hcam_cur_mul = 20;
  running(11.0f, 1000.0, 10);
  EXPECT_EQ(call(), 1);
  // 1000 x 10 / 20 = 500, then 150 x (-1), then 2 x 10.
  EXPECT_EQ(st_->acc_x, 500.0 - 150.0 + 20.0);
  EXPECT_EQ(st_->last_mul, 20);
  EXPECT_EQ(st_->run_cnt, 4);

  // Same zoom: no rescale.
  SetUp();
  p_.hcam_cur_ax = 100;
  p_.tar_ax = 110;
  running(11.0f, 1000.0, 10);
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(st_->acc_x, 1000.0 - 150.0 + 20.0);

  // A change along the part leaves it unscaled even when the zoom changes.
  SetUp();
  p_.hcam_cur_ax = 100;
  p_.tar_ax = 110;
  p_.hcam_cur_mul = 20;
  running(9.0f, 1000.0, 10);
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(st_->acc_x, 1000.0 + 100.0 + 20.0);
}

TEST_F(SpeedSmooth, OutputsAreBoundedTo120) {
  // Zoom 1: L = 800, A = 100000; 0.0008 x 99000 alone is 79.2.
  p_.hcam_cur_mul = 1;
  p_.tar_ax = 1400;
  running(400.0f, 99000.0, 1);
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(vx_, 120.0f);
  EXPECT_EQ(vy_, 0.0f);

  SetUp();
  p_.hcam_cur_mul = 1;
  p_.tar_ax = 600;
  running(-400.0f, -99000.0, 1);
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(vx_, -120.0f);
}

TEST_F(SpeedSmooth, DegenerateFieldOfViewGivesFiniteSpeeds) {
  // At zoom 10000 the picture corner lies within a tenth of a degree of the
  // axis: the corner's angles equal the dome's, the field ratios would
  // divide by zero and the half field is 0.
  p_.hcam_cur_mul = 10000;
  p_.hcam_cur_ax = 1000;
  p_.tar_ax = 1010;
  p_.tar_ay = 10;
  EXPECT_EQ(call(), 1);
  EXPECT_TRUE(std::isfinite(vx_));
  EXPECT_TRUE(std::isfinite(vy_));
  EXPECT_EQ(vx_, 0.0f);
  EXPECT_EQ(vy_, 0.0f);
  EXPECT_EQ(st_->acc_x, 0.0);
}

TEST_F(SpeedSmooth, TargetManyFieldsAwayRaisesTheGain) {
  // At zoom 1000 the dome picture spans about a tenth of a degree, so a tilt
  // offset of 30 degrees holds the corner's offset some hundred times: the
  // stage-2 gain leaves its lower bound (ry x 20 / 1024 above 2).
  p_.hcam_cur_mul = 1000;
  p_.hcam_cur_ay = 300;
  p_.tar_ay = 600;
  EXPECT_EQ(call(), 1);

  // Worked by hand: the dome's field is the camera record {1880000,
  // 1880000, 960, 540, 2600, 300}, whose picture corner (1920, 1080) lies at
  // pan 2603, tilt 301. In Q10 degrees the dome's tilt is 30720, the
  // corner's 30822, the target's 61440: ry = 30720 / 102 = 301, stage-2
  // gain 301 x 20 / 1024 = 5. Half field: the tilt offset to the corner
  // (30720 - 30822) x 10 / 1024 = -0.99609375 is smaller than the pan one
  // (102400 - (368640 - 266547)) x 10 / 1024 = 2.998046875, so m =
  // 0.99609375 and the accumulated part 5 m = 4.98046875.
  EXPECT_NEAR(st_->acc_y, 4.98046875, 1e-4);
  EXPECT_EQ(st_->acc_x, 0.0);
  // L = trunc(800 / 1000) = 0: no proportional part.
  EXPECT_NEAR(vy_, 0.0008 * 4.98046875, 1e-6);
  EXPECT_EQ(vx_, 0.0f);
}

TEST_F(SpeedSmooth, LensTypeSelectsTheFieldOfView) {
  // The half field m comes from the dome picture's corner seen through the
  // lens constants (k, dw, dh); m decides where the dead band ends and how
  // far the offset is limited. Worked by hand for a 1920 x 1080 dome
  // picture at zoom 10, dome at pan 1000, tilt 0, target 300 to the side:
  // the corner's pan and tilt through the camera record {1920 k 10 / dw,
  // 1080 k 10 / dh, 960, 540, 2600, 0}; m is the smaller of the offsets to
  // it (the pan offset is 270 for the 47-lenses, 166 for lens 3), and the
  // offset of 300, limited to m, is past the dead band: the proportional
  // part (0.3 m 0.15 + 0.7 m) 0.35 and the first accumulated part 2 m.
  struct {
    int32_t type;
    double m, vx;
  } const lenses[] = {
      {0, 142.998046875, 37.5155376},  // (47, 48, 27): corner tilt 143
      {1, 147.998046875, 38.8272876},  // (47, 48, 28): 148
      {2, 147.998046875, 38.8272876},
      {3, 91.9921875, 24.1341504},  // (100, 60, 34): 92
      {9, 142.998046875, 37.5155376},
  };
  for (const auto &l : lenses) {
    SetUp();
    st_->lens_type = l.type;
    p_.tar_ax = 1300;
    EXPECT_EQ(call(), 1) << l.type;
    EXPECT_EQ(st_->lens_type, l.type);
    EXPECT_NEAR(st_->acc_x, 2 * l.m, 1e-3) << l.type;
    EXPECT_NEAR(vx_, l.vx, 1e-3) << l.type;
  }
}

}  // namespace
