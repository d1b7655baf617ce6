// The tracking closed loop beyond the short runs of test_sim.cpp: exact
// rectangles, both calibration models, the fisheye instance with its dome's
// field of view, and the demonstration's whole walk. With the smoothing off
// the tilt speed must carry the sign of the target's true tilt rate (a
// reversed sign, or the straight extrapolation in the fisheye picture,
// fails), and the fisheye size zoom must stay below its cap (it measures
// the object against the dome's own field of view, 54.1 degrees at zoom 1
// in these scenes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/setup.h"
#include "sim/sim.h"

using namespace zelt_tool;

namespace {

struct LoopCase {
  bool fisheye, smoothing;
  zelt::CaliModel model;
};

// Of the following frames where the target's true tilt rate as the dome
// sees it is beyond the dead zone (20 thousandths of a degree per frame):
// the share whose commanded tilt speed has its sign.
double tilt_sign_share(const SimResult &r) {
  size_t n = 0, ok = 0;
  bool following = false;
  for (size_t k = 0; k + 1 < r.frames.size(); ++k) {
    const SimFrame &f = r.frames[k], &g = r.frames[k + 1];
    if (f.cmd.action == zelt::Action::follow) following = true;
    if (f.cmd.action != zelt::Action::follow && f.cmd.action != zelt::Action::stop)
      following = false;
    if (!following || !f.visible || !g.visible || f.id != g.id) continue;
    const double rate = (g.target_tilt - f.target_tilt) * 1000;
    if (std::fabs(rate) <= 20) continue;
    ++n;
    ok += f.cmd.vy != 0 && (rate > 0) == (f.cmd.vy > 0);
  }
  return n ? double(ok) / double(n) : 0;
}

// One closed-loop run of a case on a path, exact rectangles, the dome's
// field of view set.
SimResult run_loop(const LoopCase &lc, const TargetPath &path) {
  const PinholeScene ps = default_pinhole_scene();
  const FisheyeScene fs = default_fisheye_scene();
  CameraSetup setup;
  if (lc.fisheye) {
    setup.model = zelt::CameraModel::fisheye;
    setup.mimg_width = setup.mimg_height = 2048;
    setup.timg_width = setup.timg_height = 1024;
    setup.cx = fs.cam.cx, setup.cy = fs.cam.cy, setup.cr = fs.cam.cr;
  }
  std::mt19937 rng(1);
  std::vector<zelt::PointPair> pairs;
  for (const GeneratedPair &g :
       lc.fisheye ? fisheye_pairs(fs, 3, 8, 0, 0, rng) : pinhole_pairs(ps, 5, 4, 0, 0, rng))
    pairs.push_back(g.pair);
  SimResult failed;
  zelt::Result<zelt::Instance> cal_inst = make_instance(setup);
  if (!cal_inst.ok() || !cal_inst->set_cali_model(lc.model).ok()) {
    failed.error = "no calibration instance";
    return failed;
  }
  zelt::Result<zelt::Calibration> cal =
      cal_inst->calibrate(pairs, setup.mimg_width, setup.mimg_height);
  zelt::Result<zelt::Instance> inst = make_instance(setup);
  if (!cal.ok() || !inst.ok() ||
      !inst->update_config([](KORAM_TRACK_FS_CONFIG &c) { c.hfov = 541; }).ok()) {
    failed.error = cal.ok() ? "no tracking instance" : cal.error().message;
    return failed;
  }
  SimOptions o;
  o.seed = 1;
  o.smoothing = lc.smoothing;
  return lc.fisheye ? simulate_tracking(inst.value(), cal.value(), fs, path, o)
                    : simulate_tracking(inst.value(), cal.value(), ps, path, o);
}

// The settled frames with the dome at the size zoom's cap (8x).
size_t frames_at_cap(const SimResult &r) {
  size_t n = 0;
  for (const SimFrame &f : r.frames) n += f.settled && f.dome_zoom >= 80;
  return n;
}

const char *model_name(zelt::CaliModel m) {
  return m == zelt::CaliModel::colocated ? "colocated" : "ground plane";
}

class ExactLoop : public testing::TestWithParam<LoopCase> {};

// The short path with exact rectangles: on target, centred, the tilt speed
// with the target's tilt rate, the fisheye zoom off its cap.
TEST_P(ExactLoop, FollowsTheTarget) {
  const LoopCase lc = GetParam();
  const SimResult r = run_loop(lc, TargetPath::short_path());
  ASSERT_TRUE(r.error.empty()) << r.error;
  const size_t at_cap = frames_at_cap(r);
  const double tilt_share = tilt_sign_share(r);
  std::printf("%s, %s, smoothing %s: on target %.1f%%, centring median %.2f, p90 %.2f, "
              "max %.2f; tilt sign %.1f%%, zoom at the cap %zu of %zu\n",
              lc.fisheye ? "fisheye" : "pinhole", model_name(lc.model),
              lc.smoothing ? "on" : "off", 100 * r.in_view_fraction(), r.centring.median,
              r.centring.p90, r.centring.max, 100 * tilt_share, at_cap, r.settled);
  EXPECT_GT(r.settled, 180u);
  EXPECT_GE(r.in_view_fraction(), 0.99);
  EXPECT_LE(r.centring.median, 1.0);
  EXPECT_LE(r.centring.p90, 2.5);
  EXPECT_GT(r.pan_toward, 0.8);
  if (!lc.smoothing) EXPECT_GE(tilt_share, 0.85);
  if (lc.fisheye) EXPECT_LE(at_cap, r.settled / 10);
}

constexpr zelt::CaliModel kColocated = zelt::CaliModel::colocated;
constexpr zelt::CaliModel kGround = zelt::CaliModel::ground_plane;

INSTANTIATE_TEST_SUITE_P(
    BothModels, ExactLoop,
    testing::Values(LoopCase{false, false, kColocated}, LoopCase{false, true, kColocated},
                    LoopCase{true, false, kColocated}, LoopCase{true, true, kColocated},
                    LoopCase{false, false, kGround}, LoopCase{false, true, kGround},
                    LoopCase{true, false, kGround}, LoopCase{true, true, kGround}),
    [](const testing::TestParamInfo<LoopCase> &i) {
      return std::string(i.param.fisheye ? "Fisheye" : "Pinhole") +
             (i.param.smoothing ? "SmoothingOn" : "SmoothingOff") +
             (i.param.model == kColocated ? "Colocated" : "GroundPlane");
    });

// The demonstration's whole walk (the turns, the run toward the camera, the
// target crossing the fisheye picture), exact rectangles, smoothing off:
// the tilt speed keeps the sign of the target's tilt rate (the straight
// extrapolation in the fisheye picture, or a reversed sign, falls far
// short), and the fisheye's size zoom stays off its cap.
TEST(ClosedLoopWalk, TiltSpeedAndZoomFollowTheTarget) {
  for (bool fisheye : {false, true}) {
    for (zelt::CaliModel model : {zelt::CaliModel::colocated, zelt::CaliModel::ground_plane}) {
      const SimResult r = run_loop({fisheye, false, model}, TargetPath::demo_path());
      ASSERT_TRUE(r.error.empty()) << r.error;
      const double share = tilt_sign_share(r);
      const size_t at_cap = frames_at_cap(r);
      std::printf("demo walk, %s, %s: tilt sign %.1f%%, zoom at the cap %zu of %zu\n",
                  fisheye ? "fisheye" : "pinhole", model_name(model), 100 * share, at_cap,
                  r.settled);
      EXPECT_GE(share, 0.88) << fisheye << " " << model_name(model);
      if (fisheye) EXPECT_LE(at_cap, r.settled / 10) << model_name(model);
    }
  }
}

}  // namespace
