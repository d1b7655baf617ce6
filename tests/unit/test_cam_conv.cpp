// The position-to-angle conversion over both camera models: the ordinary
// lens is exactly the pinhole conversion, the fisheye is the location job's
// truncated lens-model angles with the pan in the pinhole convention, and a
// pixel outside the lens circle gives no angles.
#include <gtest/gtest.h>

#include <cstdint>

#include "geometry/cam_conv.h"
#include "support/common.h"
#include "geometry/fisheye.h"
#include "geometry/ptz_angle.h"

using namespace zelt;

namespace {

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

cam_conv identity_lens(int32_t cr = 1000) {
  return cam_conv_fisheye(kIdentity, 1024, 1024, cr, 0, -90000, 90000);
}

TEST(CamConv, OrdinaryLensIsThePinholeConversion) {
  const cio_prm cio{10945, 15158, 640, 544, -50, 311};
  const cam_conv c = cam_conv_pinhole(cio);
  for (int32_t y = -100; y <= 1100; y += 37) {
    for (int32_t x = -200; x <= 1500; x += 41) {
      const pt32 pos{x, y};
      pt32 a{}, b{};
      ASSERT_EQ(cam_pos2agl(&c, &pos, &a), 1);
      cio_pos2agl(&cio, &pos, &b, nullptr, 0);
      ASSERT_EQ(a.x, b.x) << x << "," << y;
      ASSERT_EQ(a.y, b.y) << x << "," << y;
    }
  }
}

TEST(CamConv, FisheyeGivesTheLensModelInThePinholeConvention) {
  // With the identity matrix and the linear lens: below the centre the dome
  // pan is 1800 (mirrored: 1800), above it 0.913 (truncated to 0, mirrored:
  // 3600); half way out the tilt is 45 degrees.
  const cam_conv c = identity_lens();
  struct Row {
    int32_t x, y, pan, tilt;
  } rows[] = {{1024, 1524, 1800, 450}, {1024, 524, 3600, 450}, {1024, 1024, 3600 - 1800, 900}};
  for (const Row &r : rows) {
    const pt32 pos{r.x, r.y};
    pt32 a{};
    ASSERT_EQ(cam_pos2agl(&c, &pos, &a), 1);
    EXPECT_EQ(a.x, r.pan) << r.x << "," << r.y;
    EXPECT_EQ(a.y, r.tilt) << r.x << "," << r.y;
  }
  // Any matrix: 3600 minus the truncated dome pan, the truncated tilt.
  const double m[9] = {0.5, -0.866, 0.01, 0.866, 0.5, 0.02, -0.01, 0.03, 0.999};
  const cam_conv d = cam_conv_fisheye(m, 1024, 1024, 1000, -4453, -88750, 90000);
  for (int32_t y = 100; y < 2000; y += 97) {
    for (int32_t x = 100; x < 2000; x += 89) {
      const pt32 pos{x, y};
      pt32 a{};
      if (fs_pos_outside(x, y, 1024, 1024, 1000) == 1) continue;
      double ax = 0, ay = 0;
      fs_pos2hagl(x, y, 1024, 1024, 1000, -4453, -88750, 90000, m, &ax, &ay);
      ASSERT_EQ(cam_pos2agl(&d, &pos, &a), 1);
      EXPECT_EQ(a.x, 3600 - to_i32(ax));
      EXPECT_EQ(a.y, to_i32(ay));
      EXPECT_GE(a.x, 0);
      EXPECT_LE(a.x, 3600);
    }
  }
}

TEST(CamConv, FisheyeOutsideTheCircleGivesNoAngles) {
  const cam_conv c = identity_lens();
  struct Row {
    int32_t x, y, result;
  } rows[] = {{1024, 2024, 1}, {1024, 2025, 0},     {24, 1024, 1},
              {23, 1024, 0},   {-50000, -50000, 0}, {2000000000, 1024, 0}};
  for (const Row &r : rows) {
    const pt32 pos{r.x, r.y};
    pt32 a{-7, -7};
    EXPECT_EQ(cam_pos2agl(&c, &pos, &a), r.result) << r.x << "," << r.y;
    if (r.result == 0) {
      EXPECT_EQ(a.x, -7);  // untouched
      EXPECT_EQ(a.y, -7);
    }
  }
  // A lens circle of radius 0 (an unconfigured instance): only its centre.
  const cam_conv z = identity_lens(0);
  pt32 a{};
  const pt32 centre{1024, 1024}, next{1025, 1024};
  EXPECT_EQ(cam_pos2agl(&z, &centre, &a), 1);
  EXPECT_EQ(cam_pos2agl(&z, &next, &a), 0);
}

TEST(CamConv, NullArgumentsAreRefused) {
  const cam_conv c = identity_lens();
  const pt32 pos{1024, 1024};
  pt32 a{};
  EXPECT_EQ(cam_pos2agl(nullptr, &pos, &a), -1);
  EXPECT_EQ(cam_pos2agl(&c, nullptr, &a), -1);
  EXPECT_EQ(cam_pos2agl(&c, &pos, nullptr), -1);
}

}  // namespace

namespace {

// Several positions at once give, bit for bit, what each gives alone,
// whichever coordinates they share (the shared trigonometry is taken once).
TEST(CamConvMany, SharedCoordinatesGiveTheSingleResults) {
  const cio_prm cio{10945, 15158, 640, 544, -50, 311};
  const cam_conv pin = cam_conv_pinhole(cio);
  const cam_conv fs = identity_lens();
  // Every position lies inside the lens circle (centre 1024, 1024, radius
  // 1000).
  const pt32 sets[][3] = {
      {{700, 800}, {900, 1000}, {1100, 1200}},   // nothing shared
      {{700, 800}, {700, 1000}, {700, 1200}},    // one x
      {{700, 800}, {900, 800}, {1100, 800}},     // one y
      {{1300, 900}, {1300, 900}, {1300, 900}},   // one position
      {{700, 800}, {900, 1000}, {700, 1000}},    // x of the first, y of the second
      {{400, 1500}, {1500, 1500}, {400, 1500}},  // the first again
  };
  for (const cam_conv *c : {&pin, &fs}) {
    for (const auto &pos : sets) {
      pt32 many[3];
      ASSERT_EQ(cam_pos2agl_many(c, pos, 3, many), 1);
      for (int k = 0; k < 3; ++k) {
        pt32 one{};
        ASSERT_EQ(cam_pos2agl(c, &pos[k], &one), 1);
        EXPECT_EQ(many[k].x, one.x) << pos[k].x << "," << pos[k].y;
        EXPECT_EQ(many[k].y, one.y) << pos[k].x << "," << pos[k].y;
      }
    }
  }
  // Beyond the positions that share, each is converted alone.
  pt32 pos[CIO_SHARED_MAX + 2], many[CIO_SHARED_MAX + 2];
  for (int k = 0; k < CIO_SHARED_MAX + 2; ++k) pos[k] = {100 + 3 * (k % 2), 200};
  cam_pos2agl_many(&pin, pos, CIO_SHARED_MAX + 2, many);
  for (int k = 0; k < CIO_SHARED_MAX + 2; ++k) {
    pt32 one{};
    cam_pos2agl(&pin, &pos[k], &one);
    EXPECT_EQ(many[k].x, one.x) << k;
    EXPECT_EQ(many[k].y, one.y) << k;
  }
}

// A fisheye position outside the lens circle ends the conversion: 0, and
// what follows it is left as it was.
TEST(CamConvMany, OutsideTheCircleStops) {
  const cam_conv c = identity_lens();
  const pt32 pos[3] = {{1024, 1524}, {1024, 2100}, {1024, 524}};
  pt32 agl[3] = {{-7, -7}, {-7, -7}, {-7, -7}};
  EXPECT_EQ(cam_pos2agl_many(&c, pos, 3, agl), 0);
  EXPECT_EQ(agl[0].x, 1800);
  EXPECT_EQ(agl[2].x, -7);
  EXPECT_EQ(agl[2].y, -7);
  EXPECT_EQ(cam_pos2agl_many(nullptr, pos, 3, agl), -1);
}

}  // namespace
