// The ground-plane calibration through the interface: the choice of model,
// the record Cali returns and its refusals, the colocated readers' refusal
// of the record (on every target), and Locate and tracking with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "api/scene_host.h"
#include "koram_track_fs.h"
#include "unit/ground_scene.h"

using namespace zelt_test;

namespace {

std::vector<unsigned char> bytes_of(const KORAM_TRACK_FS_CALI_OUT &out) {
  const auto *p = static_cast<const unsigned char *>(out.mat);
  return std::vector<unsigned char>(p, p + out.mat_size);
}

// A ground-plane result of the scene, as the host keeps it.
std::vector<unsigned char> ground_result(SceneHost &h, const Scene &s) {
  EXPECT_EQ(KORAM_TRACK_FS_SetCaliModel(h.mem(), KORAM_TRACK_FS_CALI_GROUND_PLANE), 1);
  KORAM_TRACK_FS_CALI_OUT out{};
  EXPECT_EQ(h.cali(scene_pairs(s), &out), 1);
  return out.mat ? bytes_of(out) : std::vector<unsigned char>{};
}

// The angle between a dome pan and tilt (tenths, its own pan) and the
// scene's true direction from the dome to p.
double error_deg(const Scene &s, int32_t pan, int32_t tilt, V3 p) {
  return angle(s.dome_dir(pan / 10.0, tilt / 10.0), p - s.dome);
}

TEST(GroundApi, SetCaliModelTakesTheTwoModelsOnAnInstance) {
  Instance inst;
  EXPECT_EQ(KORAM_TRACK_FS_SetCaliModel(inst.mem(), KORAM_TRACK_FS_CALI_GROUND_PLANE), 1);
  EXPECT_EQ(KORAM_TRACK_FS_SetCaliModel(inst.mem(), KORAM_TRACK_FS_CALI_COLOCATED), 1);
  for (int32_t bad : {-1, 2}) {
    const std::string out =
        captured([&] { EXPECT_EQ(KORAM_TRACK_FS_SetCaliModel(inst.mem(), bad), -1); });
    EXPECT_EQ(out, "\n------------cali model param is error !\n");
  }
  unsigned char not_an_instance[64] = {};
  EXPECT_EQ(KORAM_TRACK_FS_SetCaliModel(nullptr, KORAM_TRACK_FS_CALI_COLOCATED), -1);
  EXPECT_EQ(KORAM_TRACK_FS_SetCaliModel(not_an_instance, KORAM_TRACK_FS_CALI_COLOCATED), -1);
}

TEST(GroundApi, CaliReturnsTheRecordAndInitForgetsTheChoice) {
  for (bool fisheye : {true, false}) {
    const Scene s = fisheye ? Scene::fisheye_at({1, 0, 0}) : Scene::pinhole_at({1, 0, 0});
    SceneHost h(s);
    KORAM_TRACK_FS_SetCaliModel(h.mem(), KORAM_TRACK_FS_CALI_GROUND_PLANE);
    KORAM_TRACK_FS_CALI_OUT out{};
    std::string trace = captured([&] { EXPECT_EQ(h.cali(scene_pairs(s), &out), 1); });
    ASSERT_EQ(out.mat_size, KORAM_TRACK_FS_MAT_SIZE_GROUND);
    EXPECT_EQ(out.user_data, 77);
    KORAM_TRACK_FS_GROUND_RESULT g;
    std::memcpy(&g, out.mat, sizeof g);
    EXPECT_EQ(std::string(g.tag, 4), "ZGPL");
    EXPECT_EQ(g.version, 1);
    EXPECT_EQ(g.camera, fisheye ? KORAM_TRACK_FS_MCAM_FISHEYE : 0);
    EXPECT_EQ(g.pairs, 24);
    EXPECT_LT(g.max_deg, 0.1);
    EXPECT_TRUE(has(trace, fisheye ? "ground plane cali: camera 4, pairs 24\n"
                                   : "ground plane cali: camera 0, pairs 24\n"));
    EXPECT_TRUE(has(trace, ", status 1\n"));
    // Every pair's point is located back at its own angles.
    const std::vector<unsigned char> rec = bytes_of(out);
    for (const ScenePair &p : scene_pairs(s)) {
      double x, y;
      s.master_pixel(p.pos, &x, &y);
      KORAM_TRACK_FS_LOCATE_OUT lo{};
      ASSERT_EQ(h.locate(rec.data(), int32_t(rec.size()), x, y, &lo), 1);
      EXPECT_LT(error_deg(s, lo.hcam_ax, lo.hcam_ay, p.ground), 0.12) << fisheye;
    }
    // Init goes back to the colocated model.
    std::vector<int32_t> zoom{10, 20};
    KORAM_TRACK_FS_INIT_PARAM ip{};
    ip.mimg_width = h.width();
    ip.mimg_height = h.height();
    ip.zoom_list = zoom.data();
    ip.zoom_list_size = 2;
    KORAM_TRACK_FS_Init(h.mem(), &ip);
    KORAM_TRACK_FS_CONFIG c{};
    KORAM_TRACK_FS_GetConfig(h.mem(), &c);
    c.mcam_type = fisheye ? KORAM_TRACK_FS_MCAM_FISHEYE : 0;
    KORAM_TRACK_FS_SetConfig(h.mem(), &c);
    trace = captured([&] { h.cali(scene_pairs(s), &out); });
    EXPECT_NE(out.mat_size, KORAM_TRACK_FS_MAT_SIZE_GROUND);
  }
}

TEST(GroundApi, RefusalsReportNoResultAndLeaveTheFallbackAlone) {
  const Scene s = Scene::pinhole_at({1, 0, 0});
  SceneHost h(s);
  KORAM_TRACK_FS_CALI_OUT out{};
  // The colocated fit rejects a dome 1 m away: the instance interpolates
  // from then on (a location without pairs is refused).
  captured([&] { EXPECT_EQ(h.cali(scene_pairs(s), &out), KORAM_TRACK_FS_ERR_CALI); });
  auto falls_back = [&] {
    const int32_t cio[6] = {12000, 12000, 640, 480, 1800, 300};
    KORAM_TRACK_FS_LOCATE_OUT lo{};
    int32_t st = 0;
    captured([&] { st = h.locate(cio, 24, 960, 540, &lo); });
    return st == -1;
  };
  EXPECT_TRUE(falls_back());

  KORAM_TRACK_FS_SetCaliModel(h.mem(), KORAM_TRACK_FS_CALI_GROUND_PLANE);
  std::vector<ScenePair> three = scene_pairs(s);
  three.resize(3);
  std::vector<ScenePair> swapped = scene_pairs(s, 12);
  std::swap(swapped[2].agl, swapped[7].agl);
  struct Case {
    const std::vector<ScenePair> &pairs;
    int32_t status;
  } cases[] = {{three, KORAM_TRACK_FS_ERR_CALI_PLANE}, {swapped, KORAM_TRACK_FS_ERR_CALI_RESIDUAL}};
  for (const Case &c : cases) {
    out.mat = &out;
    out.mat_size = 9;
    const std::string trace = captured([&] { EXPECT_EQ(h.cali(c.pairs, &out), c.status); });
    EXPECT_EQ(out.mat, nullptr);
    EXPECT_EQ(out.mat_size, 0);
    EXPECT_EQ(out.user_data, -5);
    EXPECT_TRUE(has(trace, ", status " + std::to_string(c.status) + "\n")) << trace;
    EXPECT_TRUE(falls_back());
  }
  // An accepted ground-plane fit does not end it either: it belongs to the
  // colocated ordinary-lens model.
  captured([&] { EXPECT_EQ(h.cali(scene_pairs(s), &out), 1); });
  EXPECT_TRUE(falls_back());
}

// The record's first 8 bytes are a quiet NaN with a zero low word: the
// colocated fisheye reader finds a NaN first entry, the ordinary lens's a
// focal length of 0, on every target.
TEST(GroundApi, TheColocatedReadersRefuseTheRecord) {
  for (bool fisheye : {true, false}) {
    const Scene s = fisheye ? Scene::fisheye_at({1, 0, 0}) : Scene::pinhole_at({1, 0, 0});
    SceneHost h(s);
    std::vector<unsigned char> rec;
    captured([&] { rec = ground_result(h, s); });
    ASSERT_EQ(rec.size(), size_t(KORAM_TRACK_FS_MAT_SIZE_GROUND));
    const int32_t colocated_size = fisheye ? 72 : 24;
    KORAM_TRACK_FS_LOCATE_OUT lo{};
    std::string trace =
        captured([&] { EXPECT_EQ(h.locate(rec.data(), colocated_size, 900, 900, &lo), -1); });
    EXPECT_TRUE(has(trace, fisheye ? "the fisheye mat param is error !\n"
                                   : "the cali param is error !\n"))
        << trace;
    const double box[4] = {900, 900, 960, 1000};
    KORAM_TRACK_FS_TRACK_OUT to{};
    captured([&] { EXPECT_EQ(h.track(rec.data(), colocated_size, box, &to), -1); });
  }
}

TEST(GroundApi, LocateAndTrackingTellTheRecordByItsSize) {
  for (bool fisheye : {true, false}) {
    const Scene s = fisheye ? Scene::fisheye_at({1, 0, 0}) : Scene::pinhole_at({1, 0, 0});
    SceneHost h(s);
    std::vector<unsigned char> good;
    captured([&] { good = ground_result(h, s); });
    ASSERT_EQ(good.size(), size_t(KORAM_TRACK_FS_MAT_SIZE_GROUND));
    // The other camera's record, made on an instance of that camera.
    const Scene s2 = fisheye ? Scene::pinhole_at({1, 0, 0}) : Scene::fisheye_at({1, 0, 0});
    SceneHost h2(s2);
    std::vector<unsigned char> other;
    captured([&] { other = ground_result(h2, s2); });
    std::vector<unsigned char> tag = good, nan = good;
    tag[10] = 'x';
    const double q = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(nan.data() + 120, &q, 8);
    // A colocated fisheye matrix handed with the record's size.
    std::vector<unsigned char> matrix(200, 0);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(matrix.data(), identity, sizeof identity);
    struct Case {
      const std::vector<unsigned char> &rec;
      const char *line;
    } cases[] = {{tag, "the ground plane result tag is error !\n"},
                 {matrix, "the ground plane result tag is error !\n"},
                 {other, "the ground plane result camera is error !\n"},
                 {nan, "the ground plane result param is error !\n"}};
    for (const Case &c : cases) {
      KORAM_TRACK_FS_LOCATE_OUT lo{};
      std::string trace = captured([&] { EXPECT_EQ(h.locate(c.rec.data(), 200, 900, 900, &lo), -1); });
      EXPECT_TRUE(has(trace, c.line)) << fisheye << " " << c.line;
      const double box[4] = {900, 900, 960, 1000};
      KORAM_TRACK_FS_TRACK_OUT to{};
      trace = captured([&] { EXPECT_EQ(h.track(c.rec.data(), 200, box, &to), -1); });
      EXPECT_TRUE(has(trace, c.line)) << fisheye << " " << c.line;
    }
    KORAM_TRACK_FS_LOCATE_OUT lo{};
    captured([&] { EXPECT_EQ(h.locate(good.data(), 200, 900, 900, &lo), 1); });
  }
}

// An object standing still: the positioning aims at its centre (not its
// feet), then the control waits five frames and follows, as with the
// colocated models.
TEST(GroundApi, TrackingAimsAtTheCentreOfTheObject) {
  for (bool fisheye : {true, false}) {
    const Scene s = fisheye ? Scene::fisheye_at({2, 1, -0.5}) : Scene::pinhole_at({2, 1, -0.5});
    SceneHost h(s);
    std::vector<unsigned char> rec;
    captured([&] { rec = ground_result(h, s); });
    ASSERT_FALSE(rec.empty());
    const V3 feet{-1.5, 11, 0}, centre{-1.5, 11, 0.85};
    double cx, cy, hw, hh;
    ASSERT_TRUE(object_rect(s, feet, &cx, &cy, &hw, &hh));
    const double k = fisheye ? 1 : double(s.width) / s.cw, kv = fisheye ? 1 : double(s.height) / s.ch;
    const double box[4] = {(cx - hw) * k, (cy - hh) * kv, (cx + hw) * k, (cy + hh) * kv};
    std::vector<int32_t> actions;
    KORAM_TRACK_FS_TRACK_OUT first{};
    for (int f = 0; f < 8; ++f) {
      KORAM_TRACK_FS_TRACK_OUT to{};
      captured([&] { EXPECT_EQ(h.track(rec.data(), int32_t(rec.size()), box, &to), 1); });
      actions.push_back(to.cam_action);
      if (f == 0) first = to;
    }
    EXPECT_EQ(actions, (std::vector<int32_t>{8, 11, 11, 11, 11, 11, 2, 2})) << fisheye;
    const double to_centre = error_deg(s, first.hcam_ax, first.hcam_ay, centre);
    EXPECT_LT(to_centre, fisheye ? 1.0 : 0.3) << fisheye;
    EXPECT_LT(to_centre, error_deg(s, first.hcam_ax, first.hcam_ay, feet) / 4) << fisheye;
  }
}

}  // namespace
