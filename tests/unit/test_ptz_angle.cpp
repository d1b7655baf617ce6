// Pinhole pixel -> dome angle conversion: worked examples on a 1920 x 1080
// record with 1200-pixel focal lengths, the pan wrap, the tilt clamp and
// inputs that make the arithmetic degenerate.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "support/common.h"
#include "geometry/ptz_angle.h"

namespace {

using zelt::cio_prm;
using zelt::pt32;

// Checks the conversion of a pixel to pan and tilt in tenths of a degree, both through the camera
// record and through the core function that takes plain numbers. Most tests go through this
// helper, which expects success and starts the answer at -99999, so an output that was never
// written cannot pass for a real angle. The pan wrap is also tested alone, since every pan result
// depends on it.
pt32 convert(const cio_prm &prm, int32_t x, int32_t y) {
  pt32 pos{x, y};
  pt32 agl{-99999, -99999};
  EXPECT_EQ(zelt::cio_pos2agl(&prm, &pos, &agl, nullptr, 0), 1);
  return agl;
}

struct Case {
  const char *what;
  cio_prm prm;
  pt32 pos;
  pt32 want;
};

// The right-edge case by hand: the ray is 960 / 1200 = 0.8 to the side at tilt 30 degrees, so pan
// = atan(0.8 / cos 30) = 42.7 degrees and tilt = asin(0.5 / sqrt(1.64)) = 22.9. In the flip case
// 85 + 24.2 = 109.2 degrees passes straight down, so the tilt becomes 70.7 and the pan turns by
// 1800.
TEST(PtzAngle, WorkedExamples) {
  const Case cases[] = {
      {"principal point", {12000, 12000, 960, 540, 0, 300}, {960, 540}, {0, 300}},
      {"principal point, a0 1800", {12000, 12000, 960, 540, 1800, 300}, {960, 540}, {1800, 300}},
      {"right edge changes tilt too", {12000, 12000, 960, 540, 0, 300}, {1920, 540}, {427, 229}},
      {"top-left: -362.5 truncates to -362", {12000, 12000, 960, 540, 0, 300}, {0, 0}, {3238, 46}},
      {"truncation, not rounding", {12000, 12000, 960, 540, 3595, 0}, {959, 540}, {3594, 0}},
      {"tilt clamped at -20", {12000, 12000, 960, 540, 0, 0}, {960, 0}, {0, -20}},
      {"ray beyond straight down flips pan",
       {12000, 12000, 960, 540, 0, 850},
       {960, 1080},
       {1800, 707}},
      {"pan of exactly 3600 kept", {12000, 12000, 960, 540, 3600, 300}, {960, 540}, {3600, 300}},
  };
  for (const Case &c : cases) {
    pt32 got = convert(c.prm, c.pos.x, c.pos.y);
    EXPECT_EQ(got.x, c.want.x) << c.what;
    EXPECT_EQ(got.y, c.want.y) << c.what;
  }
}

TEST(PtzAngle, CoreMatchesRecordForm) {
  // All six values differ, so swapped arguments would show; the core takes the angles first and
  // the focal lengths after the centre, unlike the record.
  const cio_prm prm{11000, 9000, 700, 400, 1234, 150};
  int32_t ax = 0, ay = 0;
  EXPECT_EQ(
      zelt::cio_pos2agl_core(prm.a0, prm.b0, prm.u0, prm.v0, prm.fx, prm.fy, 100, 900, &ax, &ay),
      1);
  pt32 got = convert(prm, 100, 900);
  EXPECT_EQ(got.x, ax);
  EXPECT_EQ(got.y, ay);
}

// Both 0 and 3600 are valid results: positive whole turns end at 3600, negative ones at 0.
TEST(PtzAngle, PanWrapKeepsOneTurn) {
  struct {
    int32_t in, out;
  } cases[] = {{0, 0},       {-1, 3599}, {-3600, 0},   {-3601, 3599}, {3600, 3600}, {3601, 1},
               {7200, 3600}, {7201, 1},  {1800, 1800}, {-7200, 0},    {3599, 3599}, {-3599, 1}};
  for (auto c : cases) EXPECT_EQ(zelt::cio_wrap_pan(c.in), c.out) << c.in;
  // The huge ends are checked against the loop arithmetic directly.
  int64_t v = INT32_MIN;
  while (v < 0) v += 3600;
  while (v > 3600) v -= 3600;
  // The remainder of 2147483648 by 3600 is 848, so v is 3600 - 848 = 2752.
  EXPECT_EQ(zelt::cio_wrap_pan(INT32_MIN), v);
  v = INT32_MAX;
  while (v > 3600) v -= 3600;
  EXPECT_EQ(zelt::cio_wrap_pan(INT32_MAX), v);
}

TEST(PtzAngle, CameraAxisPanIsWrappedFromAnySign) {
  // A fitted axis may come out negative near the seam; the pans produced
  // are wrapped into 0..3600.
  const cio_prm neg{12000, 12000, 960, 540, -50, 300};
  EXPECT_EQ(convert(neg, 960, 540).x, 3550);
  const cio_prm big{12000, 12000, 960, 540, 3600 * 50 + 20, 300};
  EXPECT_EQ(convert(big, 960, 540).x, 20);
}

TEST(PtzAngle, DegenerateInputsStayInRange) {
  // 0/0 gives NaN angles: both come out 0 (NaN truncates to 0).
  const cio_prm zero_f{0, 0, 960, 540, 1200, 300};
  pt32 got = convert(zero_f, 960, 540);
  EXPECT_EQ(got.x, 0);
  EXPECT_EQ(got.y, 0);

  const int32_t extremes[] = {INT32_MIN, -1000000, -1, 0, 1, 1000000, INT32_MAX};
  for (int32_t a : extremes)
    for (int32_t f : extremes)
      for (int32_t p : extremes) {
        // Negating INT32_MIN with a plain minus would overflow, hence neg32.
        const cio_prm prm{f, f, a, zelt::neg32(a), a, a};
        pt32 r = convert(prm, p, zelt::neg32(p));
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.x, 3600);
        EXPECT_GE(r.y, -20);
        EXPECT_LE(r.y, 900);
      }
}

TEST(PtzAngle, NullArgumentsRefused) {
  const cio_prm prm{12000, 12000, 960, 540, 0, 300};
  pt32 pos{1, 2};
  pt32 agl{7, 8};
  EXPECT_EQ(zelt::cio_pos2agl(nullptr, &pos, &agl, nullptr, 0), -1);
  EXPECT_EQ(zelt::cio_pos2agl(&prm, nullptr, &agl, nullptr, 0), -1);
  EXPECT_EQ(zelt::cio_pos2agl(&prm, &pos, nullptr, nullptr, 0), -1);
  // A refused call must leave the caller's output as it was.
  EXPECT_EQ(agl.x, 7);
  EXPECT_EQ(agl.y, 8);
}

}  // namespace
