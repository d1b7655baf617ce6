// The ground-plane record and conversions: the record's bytes and what a
// reader refuses, the directions beyond the plane's horizon, the rounding
// of the angles, and the tracking control's conversion of the model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "geometry/cam_conv.h"
#include "geometry/ground_plane.h"
#include "geometry/vec3.h"
#include "ground_fit_scene.h"

using namespace zelt;
using namespace zelt_test;

namespace {

gp_model scene_model(bool fisheye) {
  const Scene s = fisheye ? Scene::fisheye_at({1, 0.5, -0.2}) : Scene::pinhole_at({1, 0.5, -0.2});
  const SceneFit r = fit_pairs(s, scene_pairs(s));
  EXPECT_EQ(r.status, 1);
  return r.m;
}

std::vector<unsigned char> record_of(const gp_model &m) {
  std::vector<unsigned char> rec(GP_RESULT_SIZE);
  gp_write(rec.data(), m, gp_figures{24, GP_FLAG_LEVEL, 0.03, 0.07});
  return rec;
}

TEST(GroundRecord, RoundTripsThroughItsDocumentedBytes) {
  const gp_model m = scene_model(false);
  const std::vector<unsigned char> rec = record_of(m);
  // A quiet NaN, low word zero: the colocated readers' first double and
  // first focal length.
  double first;
  std::memcpy(&first, rec.data(), 8);
  EXPECT_TRUE(std::isnan(first));
  int32_t fx;
  std::memcpy(&fx, rec.data(), 4);
  EXPECT_EQ(fx, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(rec.data() + 8), 4), "ZGPL");
  int32_t words[4];
  std::memcpy(words, rec.data() + 12, sizeof words);
  EXPECT_EQ(words[0], 1);   // version
  EXPECT_EQ(words[1], 0);   // ordinary lens
  EXPECT_EQ(words[2], 24);  // pairs
  EXPECT_EQ(words[3], GP_FLAG_LEVEL);
  double h0;
  std::memcpy(&h0, rec.data() + 48, 8);
  EXPECT_EQ(h0, m.h[0]);

  gp_model back{};
  const char *why = nullptr;
  ASSERT_TRUE(gp_read(rec.data(), GP_RESULT_SIZE, &back, &why));
  EXPECT_EQ(std::memcmp(back.h, m.h, sizeof m.h), 0);
  EXPECT_EQ(std::memcmp(back.n, m.n, sizeof m.n), 0);
  EXPECT_EQ(std::memcmp(back.t, m.t, sizeof m.t), 0);
  EXPECT_EQ(back.fx, m.fx);
  EXPECT_EQ(back.v0, m.v0);
  EXPECT_EQ(back.camera, GP_CAMERA_PINHOLE);
}

TEST(GroundRecord, RefusesWhatItCannotUse) {
  const std::vector<unsigned char> good = record_of(scene_model(false));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    size_t at;  // byte to overwrite
    std::vector<unsigned char> bytes;
    const char *line;
  };
  auto dbl = [](double v) {
    std::vector<unsigned char> b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
  };
  auto i32 = [](int32_t v) {
    std::vector<unsigned char> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  const char *tag = "the ground plane result tag is error !\n";
  const char *param = "the ground plane result param is error !\n";
  const Case cases[] = {{"marker", 0, {1}, tag},
                        {"marker's high word", 7, {0x7F ^ 1}, tag},
                        {"tag", 9, {'X'}, tag},
                        {"version", 12, i32(2), tag},
                        {"camera", 16, i32(1), param},
                        {"a NaN in h", 48 + 5 * 8, dbl(nan), param},
                        {"an infinite normal", 120, dbl(inf), param},
                        {"an infinite figure", 32, dbl(-inf), param},
                        {"no focal length", 168, dbl(0), param},
                        {"a negative focal length", 176, dbl(-1000), param}};
  for (const Case &c : cases) {
    std::vector<unsigned char> rec = good;
    std::memcpy(rec.data() + c.at, c.bytes.data(), c.bytes.size());
    gp_model m{};
    const char *why = nullptr;
    EXPECT_FALSE(gp_read(rec.data(), GP_RESULT_SIZE, &m, &why)) << c.what;
    EXPECT_STREQ(why, c.line) << c.what;
  }
  for (int32_t size : {0, 24, 72, 199, 201}) {
    gp_model m{};
    const char *why = nullptr;
    EXPECT_FALSE(gp_read(good.data(), size, &m, &why)) << size;
    EXPECT_STREQ(why, "the ground plane result size is error !\n");
  }
  // A fisheye record has no focal length to check.
  std::vector<unsigned char> fisheye = record_of(scene_model(true));
  gp_model m{};
  const char *why = nullptr;
  EXPECT_TRUE(gp_read(fisheye.data(), GP_RESULT_SIZE, &m, &why));
  EXPECT_EQ(m.camera, GP_CAMERA_FISHEYE);
}

TEST(GroundConversion, LooksFarAwayBeyondTheHorizon) {
  // The ordinary lens looks 30 degrees down; its picture's upper rows see
  // the sky. Across the horizon the direction runs on without a jump, and
  // far above it the dome looks along the master camera's ray (R r).
  const gp_model m = scene_model(false);
  const gp_lens lens{};
  double prev[3] = {};
  bool have = false;
  for (double y = 300; y >= -600; y -= 0.25) {
    double d[3];
    gp_ground_dir(m, lens, 640, y, d);
    unit3(d);
    if (have) EXPECT_LT(angle(V3{d[0], d[1], d[2]}, V3{prev[0], prev[1], prev[2]}), 0.05) << y;
    std::memcpy(prev, d, sizeof d);
    have = true;
  }
  double r[3];
  gp_ray(m, lens, 640, -600, r);
  double rr[3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rr[i] += (m.h[3 * i + j] - m.t[i] * m.n[j]) * r[j];
  EXPECT_LT(angle(V3{prev[0], prev[1], prev[2]}, V3{rr[0], rr[1], rr[2]}), 1e-9);
}

TEST(GroundConversion, RoundsAnglesToTheNearestTenth) {
  struct Row {
    double d[3];
    int32_t pan, tilt;
  } rows[] = {{{1, 0, 0}, 0, 0},
              {{1, -0.0006, 0}, 0, 0},     // pan -0.34 tenths: 0, not 3600
              {{1, -0.0012, 0}, 3599, 0},  // -0.69
              {{0, 1, 0}, 900, 0},
              {{0, 0, 1}, 0, 900},
              {{1, 0, -1}, 0, -450},
              {{1, 0, 0.00262}, 0, 2}};  // 1.50 tenths
  for (const Row &r : rows) {
    int32_t pan, tilt;
    gp_angles(r.d, &pan, &tilt);
    EXPECT_EQ(pan, r.pan) << r.d[0] << "," << r.d[1] << "," << r.d[2];
    EXPECT_EQ(tilt, r.tilt) << r.d[0] << "," << r.d[1] << "," << r.d[2];
  }
}

TEST(GroundConversion, IsTheTrackingControlsConversion) {
  for (bool fisheye : {true, false}) {
    const gp_model m = scene_model(fisheye);
    const gp_lens lens{1024, 1024, 1000, -4453, -88750, 90000};
    cam_conv c = cam_conv_ground(m, lens.cx, lens.cy, lens.cr, lens.f1, lens.f2, lens.f3);
    double vertical[3];
    gp_vertical(m, lens, vertical);
    for (double hw : {0.0, 30.0}) {
      cam_conv_object(&c, hw, 2 * hw);
      for (const pt32 pos : {pt32{700, 500}, pt32{1300, 900}, pt32{400, 800}}) {
        pt32 a{-1, -1};
        ASSERT_EQ(cam_pos2agl(&c, &pos, &a), 1);
        double d[3];
        gp_object_dir(m, lens, vertical, pos.x, pos.y, hw, 2 * hw, d);
        int32_t pan, tilt;
        gp_angles(d, &pan, &tilt);
        EXPECT_EQ(a.x, pan) << fisheye << " " << hw;
        EXPECT_EQ(a.y, tilt) << fisheye << " " << hw;
      }
    }
    // A fisheye pixel outside the lens circle gives no aim.
    const pt32 out{1024, 2030};
    pt32 a{-7, -7};
    EXPECT_EQ(cam_pos2agl(&c, &out, &a), fisheye ? 0 : 1);
    if (fisheye) EXPECT_EQ(a.x, -7);
  }
}

}  // namespace
