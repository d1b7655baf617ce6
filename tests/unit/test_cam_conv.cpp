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
