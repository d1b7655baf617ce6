// Fisheye lens model: pixel to lens angles, lens angles to dome angles, the
// lens circle, the rectangle zoom, the zoom-list pick, the rescale and the
// tracked-object conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "geometry/fisheye.h"

using namespace zelt;

namespace {

// A lens with its centre at (1024, 1024), radius 1000 and a linear
// radius-to-tilt law (900 at the centre, 0 on the rim).
struct Lens {
  int32_t cx = 1024, cy = 1024, cr = 1000, f1 = 0, f2 = -90000, f3 = 90000;
};
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct AglCase {
  int32_t x, y;
  double pan, tilt;
};

TEST(FisheyeAngles, PixelToLensAngles) {
  const Lens l;
  const AglCase cases[] = {
      {1024, 1024, 0, 900},        // centre
      {1024, 1524, 0, 450},        // straight below: pan 0
      {1524, 1024, 900.456, 450},  // pan grows toward +x, pi taken as 3.14
      {524, 1024, -900.456, 450}, {1024, 524, 1800.913, 450},  // straight above: past 1800
      {1024, 2524, 0, 0},                                      // outside: t clamped to 1
  };
  for (const auto &c : cases) {
    double pan = -1, tilt = -1;
    fs_pos2agl(c.x, c.y, l.cx, l.cy, l.cr, l.f1, l.f2, l.f3, &pan, &tilt);
    EXPECT_NEAR(pan, c.pan, 1e-3) << c.x << "," << c.y;
    EXPECT_NEAR(tilt, c.tilt, 1e-9) << c.x << "," << c.y;
  }
}

TEST(FisheyeAngles, QuadraticLawAndTiltClampOfTheDomeConversion) {
  Lens l;
  l.f1 = -4453;
  l.f2 = -88750;
  double pan, tilt;
  fs_pos2agl(1024, 2024, l.cx, l.cy, l.cr, l.f1, l.f2, l.f3, &pan, &tilt);
  EXPECT_NEAR(tilt, -32.03, 1e-9);  // the lens model itself does not clamp
  double ax, ay;
  fs_agl2hagl(pan, tilt, kIdentity, &ax, &ay);
  EXPECT_NEAR(ay, 0, 1e-9);  // ... the dome conversion raises it to 0
  fs_pos2agl(1024, 1524, l.cx, l.cy, l.cr, l.f1, l.f2, l.f3, &pan, &tilt);
  EXPECT_NEAR(tilt, 445.1175, 1e-9);
}

TEST(FisheyeAngles, PixelToDomeAnglesWithIdentityMatrix) {
  const Lens l;
  struct Case {
    int32_t x, y;
    double ax, ay;
  } const cases[] = {
      {1024, 1524, 1800, 450},
      {1024, 524, 0.913, 450},      // 1800.913 + 1800 passes 3600 and wraps
      {1524, 1024, 2700.456, 450},  // negative atan2, one turn added
      {524, 1024, 899.544, 450},
  };
  for (const auto &c : cases) {
    double ax = -1, ay = -1;
    fs_pos2hagl(c.x, c.y, l.cx, l.cy, l.cr, l.f1, l.f2, l.f3, kIdentity, &ax, &ay);
    EXPECT_NEAR(ax, c.ax, 1e-3) << c.x << "," << c.y;
    EXPECT_NEAR(ay, c.ay, 1e-4) << c.x << "," << c.y;
  }
}

TEST(FisheyeAngles, MatrixRotatesAndArcsineIsGuarded) {
  // A half turn about the vertical axis: dome pan = lens-frame pan + 1800.
  const double half_turn[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
  double ax, ay;
  fs_agl2hagl(300, 200, half_turn, &ax, &ay);  // p = 2100 -> dome pan 300
  EXPECT_NEAR(ax, 300, 1e-3);                  // pi is 3.1415926 here
  EXPECT_NEAR(ay, 200, 1e-6);

  // A matrix that stretches Z past 1 (or below -1): asin(+-0.999).
  const double guard_deg10 = 874.37;
  const double up[9] = {1, 0, 0, 0, 1, 0, 0, 0, 2};
  fs_agl2hagl(0, 900, up, &ax, &ay);
  EXPECT_NEAR(ay, guard_deg10, 0.01);
  const double down[9] = {1, 0, 0, 0, 1, 0, 0, 0, -2};
  fs_agl2hagl(0, 900, down, &ax, &ay);
  EXPECT_NEAR(ay, -guard_deg10, 0.01);
}

// What a stored matrix must be to be read: finite, and of a size between
// the bounds (root-sum-square of the nine entries); rotations, reflections
// and rank-deficient fits are all direction matrices.
TEST(FisheyeMatrix, ReadRefusesWhatCannotBeADirectionMatrix) {
  const double inf = std::numeric_limits<double>::infinity();
  const double lo = FS_MAT_NORM_MIN, hi = FS_MAT_NORM_MAX;
  struct Case {
    const char *name;
    double m[9];
    bool ok;
  } cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {"reflection", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {"rank one (the fit of one pair)", {0, 0, 0, 0, 0, 0, 0, 0, 1}, true},
      {"1/100 of the identity", {0.01, 0, 0, 0, 0.01, 0, 0, 0, 0.01}, true},
      {"at the lower bound", {lo, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"at the upper bound", {0, 0, 0, 0, hi, 0, 0, 0, 0}, true},
      {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"just below the lower bound", {lo * 0.999, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"1/1000 of the identity", {1e-3, 0, 0, 0, 1e-3, 0, 0, 0, 1e-3}, false},
      {"just above the upper bound", {0, 0, 0, 0, hi * 1.001, 0, 0, 0, 0}, false},
      {"entries of 1e308", {1e308, -1e308, 1e308, 0, 0, 0, 0, 0, 0}, false},
      {"an infinite entry", {1, 0, 0, 0, inf, 0, 0, 0, 1}, false},
      {"a NaN entry", {1, 0, 0, 0, 1, 0, 0, 0, std::nan("")}, false},
  };
  for (const Case &c : cases) {
    unsigned char stored[1 + sizeof c.m];  // at an odd address
    std::memcpy(stored + 1, c.m, sizeof c.m);
    double got[9];
    EXPECT_EQ(fs_mat_read(stored + 1, got), c.ok) << c.name;
    EXPECT_EQ(std::memcmp(got, c.m, sizeof got), 0) << c.name;
  }
}

TEST(FisheyeCircle, InsideOnTheRimOutside) {
  const Lens l;
  EXPECT_EQ(fs_pos_outside(1024, 1024, l.cx, l.cy, l.cr), 0);
  EXPECT_EQ(fs_pos_outside(1024, 2024, l.cx, l.cy, l.cr), 0);  // on the circle
  EXPECT_EQ(fs_pos_outside(1024, 2025, l.cx, l.cy, l.cr), 1);
  EXPECT_EQ(fs_pos_outside(24, 1024, l.cx, l.cy, l.cr), 0);
  EXPECT_EQ(fs_pos_outside(23, 1024, l.cx, l.cy, l.cr), 1);
  // 65536^2 is 2^32: a 32-bit squared distance would wrap to 0 and call
  // this far-off pixel the centre.
  EXPECT_EQ(fs_pos_outside(1024 + 65536, 1024, l.cx, l.cy, l.cr), 1);
  double pan, tilt;
  fs_pos2agl(1024 + 65536, 1024, l.cx, l.cy, l.cr, l.f1, l.f2, l.f3, &pan, &tilt);
  EXPECT_NEAR(tilt, 0, 1e-9);
  // Extreme coordinates: differences beyond 32 bits stay exact.
  const int32_t big = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(fs_pos_outside(big, big, -big, -big, l.cr), 1);
}

TEST(FisheyeCircle, ZeroAndNegativeRadius) {
  const Lens l;
  double pan = -1, tilt = -1;
  // cr 0: only the centre is inside; no 0/0 anywhere.
  EXPECT_EQ(fs_pos_outside(1024, 1024, l.cx, l.cy, 0), 0);
  EXPECT_EQ(fs_pos_outside(1025, 1024, l.cx, l.cy, 0), 1);
  fs_pos2agl(1024, 1024, l.cx, l.cy, 0, l.f1, l.f2, l.f3, &pan, &tilt);
  EXPECT_EQ(pan, 0);
  EXPECT_EQ(tilt, 900);
  fs_pos2agl(1025, 1024, l.cx, l.cy, 0, l.f1, l.f2, l.f3, &pan, &tilt);
  EXPECT_EQ(tilt, 0);  // r / 0 is infinite, clamped to the rim
  double ax, ay;
  fs_pos2hagl(1024, 1024, l.cx, l.cy, 0, l.f1, l.f2, l.f3, kIdentity, &ax, &ay);
  EXPECT_FALSE(std::isnan(ax));
  EXPECT_FALSE(std::isnan(ay));
  // Negative cr: t is negative, never above 1, so no pixel is outside.
  EXPECT_EQ(fs_pos_outside(5000, 5000, l.cx, l.cy, -1000), 0);
  fs_pos2agl(1024, 1524, l.cx, l.cy, -1000, l.f1, l.f2, l.f3, &pan, &tilt);
  EXPECT_NEAR(tilt, 1350, 1e-9);
}

TEST(FisheyeRectZoom, FieldOfViewOfTheRectangle) {
  const Lens l;
  // Pan span 150, tilt span 89: zx 400, zy 378, result 37.
  auto z =
      fs_rect_zoom(1400, 1000, 1500, 1100, l.cx, l.cy, l.cr, l.f1, l.f2, l.f3, kIdentity, 600, 337);
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(*z, 37);
  // Wider field of view in pan only: the tilt span decides (33700/89).
  z = fs_rect_zoom(1400, 1000, 1500, 1100, l.cx, l.cy, l.cr, l.f1, l.f2, l.f3, kIdentity, 6000,
                   337);
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(*z, 37);
  z = fs_rect_zoom(1400, 1000, 1500, 1100, l.cx, l.cy, l.cr, l.f1, l.f2, l.f3, kIdentity, 300,
                   3370);
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(*z, 20);  // 30000 / 150 = 200
}

TEST(FisheyeRectZoom, PanSpanAcrossTheSeamTakesTheShortWay) {
  const Lens l;
  // A rectangle straddling the line above the centre: dome pans near 0 and
  // near 3600 are a few tenths apart, not almost a full turn.
  auto z =
      fs_rect_zoom(1000, 500, 1048, 520, l.cx, l.cy, l.cr, l.f1, l.f2, l.f3, kIdentity, 600, 3370);
  ASSERT_TRUE(z.has_value());
  // Corner pans about 25.3, 3574.7, 26.4 and 3573.6: the largest
  // difference 3549 becomes 51; tilt span 17. 60000 / 51 = 1176 -> 117
  // (without the wrap the span would be 3549 and the zoom 1).
  EXPECT_EQ(*z, 117);
}

TEST(FisheyeRectZoom, ZeroSpans) {
  const Lens l;
  // A vertical segment below the centre: every corner has dome pan 1800,
  // tilts 831.6 and 566.1 (span 265): the tilt alone decides, 33700/265.
  auto z =
      fs_rect_zoom(1024, 1100, 1024, 1395, l.cx, l.cy, l.cr, l.f1, l.f2, l.f3, kIdentity, 600, 337);
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(*z, 12);
  // A horizontal segment symmetric about the centre line: equal tilts,
  // pans 2250.2 and 1349.8 (span 900): the pan alone decides, 60000/900.
  z = fs_rect_zoom(924, 1124, 1124, 1124, l.cx, l.cy, l.cr, l.f1, l.f2, l.f3, kIdentity, 600, 337);
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(*z, 6);
  // A point: no span in either direction, no answer.
  z = fs_rect_zoom(1200, 1200, 1200, 1200, l.cx, l.cy, l.cr, l.f1, l.f2, l.f3, kIdentity, 600, 337);
  EXPECT_FALSE(z.has_value());
}

TEST(ZoomNearest, PicksTheFirstNearestAndRaisesToTen) {
  const int32_t l4[] = {10, 20, 30, 40};
  const int32_t l5[] = {5};
  const int32_t l12[] = {12, 4};
  const int32_t lbig[] = {std::numeric_limits<int32_t>::max(), 20};
  struct Case {
    int32_t value;
    const int32_t *list;
    int32_t count;
    int32_t want;
  } const cases[] = {
      {37, l4, 4, 40},
      {35, l4, 4, 30},  // tie: the first wins
      {3, l5, 1, 10},
      {3, l12, 2, 10},  // 4 is nearest, raised to 10
      {1000, l4, 4, 40},
      {std::numeric_limits<int32_t>::min(), lbig, 2, 20},  // distances do not wrap
      {37, nullptr, 4, -1},
      {37, l4, 0, -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(zoom_nearest(c.value, c.list, c.count), c.want) << c.value << " n " << c.count;
}

TEST(ImgScalePos, RescalesWithTruncation) {
  int32_t x = -1, y = -1;
  EXPECT_EQ(img_scale_pos(1919, 1079, 1080, 1920, &x, &y, 576, 704, 9, 9, 9, 9), 1);
  EXPECT_EQ(x, 703);
  EXPECT_EQ(y, 575);
  img_scale_pos(-1919, -1079, 1080, 1920, &x, &y, 576, 704, 0, 0, 0, 0);
  EXPECT_EQ(x, -703);  // toward zero
  EXPECT_EQ(y, -575);
  // The product is 32-bit: 100000 * 100000 wraps to 1410065408.
  img_scale_pos(100000, 1, 1, 1, &x, &y, 1, 100000, 0, 0, 0, 0);
  EXPECT_EQ(x, 1410065408);
  // A zero source size (refused upstream) does not trap.
  img_scale_pos(10, 10, 0, 0, &x, &y, 576, 704, 0, 0, 0, 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// Objects given in a tracking picture, converted through a 1920 x 1080
// fisheye picture into a 704 x 576 calibration picture.
class TrkConvert : public ::testing::Test {
 protected:
  trk_geom geom_{1920, 1080, 704, 576, 1024, 500, 0, 0, 0};
  int32_t rects_[3][4] = {};
  int32_t x0_[4] = {}, y0_[4] = {};
  int32_t *xs_[3] = {x0_, nullptr, nullptr};
  int32_t *ys_[3] = {y0_, nullptr, nullptr};
  int32_t lens_[3] = {0, 0, 0};
  trk_obj_set set_{rects_, xs_, ys_, lens_, 0};
};

TEST_F(TrkConvert, ExactScaleFactors) {
  // 480 x 270 -> 1920 x 1080: sx = sy = 4.
  const trk_img_info info{1, 480, 270};
  const int32_t r0[4] = {100, 50, 140, 90}, r1[4] = {-30, -10, -11, 1};
  std::copy(r0, r0 + 4, rects_[0]);
  std::copy(r1, r1 + 4, rects_[1]);
  x0_[0] = 10, y0_[0] = 5, x0_[1] = 479, y0_[1] = 269;
  lens_[0] = 2;  // object 1 has no trajectory (null buffers, length 0)
  set_.num = 2;
  EXPECT_EQ(trk_obj_convert(&geom_, &info, &set_), 1);
  // x 10 -> 40 -> 40*704/1920 = 14 -> 14/4 = 3.5 -> 3; y 5 -> 20 -> 10 -> 2.
  EXPECT_EQ(x0_[0], 3);
  EXPECT_EQ(y0_[0], 2);
  // 479 -> 1916 -> 702 -> 175; 269 -> 1076 -> 573 -> 143.
  EXPECT_EQ(x0_[1], 175);
  EXPECT_EQ(y0_[1], 143);
  // Centre (480, 280) -> (176, 149) -> (44, 37.25); halves 20 and 20.
  EXPECT_EQ(rects_[0][0], 24);
  EXPECT_EQ(rects_[0][1], 17);
  EXPECT_EQ(rects_[0][2], 64);
  EXPECT_EQ(rects_[0][3], 57);
  // Negative centre (-82, -18) -> (-30, -9) -> (-7.5, -2.25); halves 9 and
  // 5; every step truncates toward zero.
  EXPECT_EQ(rects_[1][0], -16);
  EXPECT_EQ(rects_[1][1], -7);
  EXPECT_EQ(rects_[1][2], 1);
  EXPECT_EQ(rects_[1][3], 2);
}

TEST_F(TrkConvert, SinglePrecisionScaleFactors) {
  // 352 x 288: sx = 1920/352 held as the float 5.4545455 (slightly above
  // 60/11), sy = 3.75.
  const trk_img_info info{1, 352, 288};
  const int32_t r0[4] = {10, 20, 30, 40};
  std::copy(r0, r0 + 4, rects_[0]);
  x0_[0] = 351, y0_[0] = 287;
  x0_[1] = 330, y0_[1] = 100;
  lens_[0] = 2;
  set_.num = 1;
  trk_obj_convert(&geom_, &info, &set_);
  // 351 -> 1914 -> 701 -> 128.5; 287 -> 1076 -> 573 -> 152.8.
  EXPECT_EQ(x0_[0], 128);
  EXPECT_EQ(y0_[0], 152);
  // 330 -> 1800 -> 660; 660 / 5.4545455 is 120.99999 in double but rounds
  // to 121 in single precision.
  EXPECT_EQ(x0_[1], 121);
  EXPECT_EQ(y0_[1], 53);  // 100 -> 375 -> 200 -> 53.3
  // Centre (109, 112) -> (39, 59) -> (7.15, 15.73); halves 10 and 10.
  EXPECT_EQ(rects_[0][0], -2);
  EXPECT_EQ(rects_[0][1], 5);
  EXPECT_EQ(rects_[0][2], 17);
  EXPECT_EQ(rects_[0][3], 25);
}

TEST_F(TrkConvert, ZeroSizesDoNotTrap) {
  // A zero tracking picture (refused upstream): infinite factors, points
  // collapse to 0, rectangles keep their size around 0.
  const int32_t r0[4] = {10, 20, 30, 60};
  std::copy(r0, r0 + 4, rects_[0]);
  x0_[0] = 10, y0_[0] = 0;
  lens_[0] = 1;
  set_.num = 1;
  const trk_img_info zero{1, 0, 0};
  EXPECT_EQ(trk_obj_convert(&geom_, &zero, &set_), 1);
  EXPECT_EQ(x0_[0], 0);
  EXPECT_EQ(y0_[0], 0);
  EXPECT_EQ(rects_[0][0], -10);
  EXPECT_EQ(rects_[0][1], -20);
  EXPECT_EQ(rects_[0][2], 10);
  EXPECT_EQ(rects_[0][3], 20);
  // A zero fisheye picture as well: 0/0 factors, and the rescale's
  // divisor is 0.
  trk_geom g0 = geom_;
  g0.mimg_width = g0.mimg_height = 0;
  x0_[0] = 10;
  EXPECT_EQ(trk_obj_convert(&g0, &zero, &set_), 1);
  EXPECT_EQ(x0_[0], 0);
  EXPECT_EQ(trk_obj_convert(nullptr, &zero, &set_), -1);
}

}  // namespace
