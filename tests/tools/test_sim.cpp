// The demonstration's scene geometry and the closed-loop simulator: the
// forward models invert, the library's calibration and location reproduce
// the ground truth, and short tracking runs with both cameras, the speed
// smoothing off and on, keep the target in the dome's picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>

#include "common/setup.h"
#include "sim/sim.h"

using namespace zelt_tool;

TEST(ToolGeometry, ProjectionsAndRaysInvert) {
  const PinholeScene ps = default_pinhole_scene();
  const FisheyeScene fs = default_fisheye_scene();
  for (double px : {10.0, 700.5, 1910.0}) {
    for (double py : {15.0, 540.0, 1070.0}) {
      Vec3 g;
      ASSERT_TRUE(hit_ground(ps.cam.pos, ps.cam.ray(px, py), &g));
      double u, v;
      ASSERT_TRUE(ps.cam.project(g, &u, &v));
      EXPECT_NEAR(u, px, 1e-6);
      EXPECT_NEAR(v, py, 1e-6);
    }
  }
  for (double t : {0.1, 0.5, 0.85}) {
    for (double a : {0.0, 1.0, 2.5, -2.0}) {
      const double px = fs.cam.cx + t * fs.cam.cr * std::sin(a);
      const double py = fs.cam.cy + t * fs.cam.cr * std::cos(a);
      Vec3 g;
      ASSERT_TRUE(hit_ground(fs.cam.pos, fs.cam.ray(px, py), &g));
      double u, v;
      ASSERT_TRUE(fs.cam.project(g, &u, &v));
      EXPECT_NEAR(u, px, 1e-6);
      EXPECT_NEAR(v, py, 1e-6);
    }
  }
  // The dome's angles and directions invert, its axis lands in the middle of
  // its picture, and its pan grows counterclockwise seen from above.
  DomeGeometry d;
  d.heading = 85;
  double pan, tilt;
  d.angles(d.direction(350, 20), &pan, &tilt);
  EXPECT_NEAR(pan, 350, 1e-9);
  EXPECT_NEAR(tilt, 20, 1e-9);
  double u, v;
  ASSERT_TRUE(d.project(10, 30, 40, d.pos + d.direction(10, 30), &u, &v));
  EXPECT_NEAR(u, 0, 1e-9);
  EXPECT_NEAR(v, 0, 1e-9);
  EXPECT_NEAR(d.direction(5, 0).x, std::cos(deg2rad(90)), 1e-12);  // pan 5 looks north
  EXPECT_NEAR(d.hfov_deg(10), 2 * rad2deg(std::atan(48.0 / 94.0)), 1e-9);
}

// Pairs from the scene, calibrated and located through the library, point the
// dome where the ground truth says: the pinhole model (dome below the camera)
// within a third of a degree, the fisheye matrix within a degree at the median.
TEST(ToolGeometry, LibraryRoundTripMatchesTheGroundTruth) {
  std::mt19937 rng(1);
  const PinholeScene ps = default_pinhole_scene();
  CameraSetup setup;
  zelt::Result<zelt::Instance> inst = make_instance(setup);
  ASSERT_TRUE(inst.ok());
  std::vector<zelt::PointPair> pairs;
  for (const GeneratedPair &g : pinhole_pairs(ps, 5, 4, 0, 0, rng)) pairs.push_back(g.pair);
  zelt::Result<zelt::Calibration> cal = inst->calibrate(pairs, 1920, 1080);
  ASSERT_TRUE(cal.ok()) << cal.error().message;
  std::vector<double> errs;
  for (int py = 60; py < 1080; py += 120) {
    for (int px = 60; px < 1920; px += 120) {
      Vec3 g;
      ASSERT_TRUE(hit_ground(ps.cam.pos, ps.cam.ray(px, py), &g));
      zelt::Result<zelt::Location> l =
          inst->locate(cal.value(),
                       zelt::Rect8192::point(int16_t(zelt::to_q8192(px, 1920)),
                                             int16_t(zelt::to_q8192(py, 1080))),
                       1920, 1080);
      ASSERT_TRUE(l.ok());
      errs.push_back(
          angle_between(ps.dome.direction(l->pan / 10.0, l->tilt / 10.0), g - ps.dome.pos));
    }
  }
  EXPECT_LT(percentiles(errs).max, 0.35);

  const FisheyeScene fs = default_fisheye_scene();
  CameraSetup fsu;
  fsu.model = zelt::CameraModel::fisheye;
  fsu.mimg_width = fsu.mimg_height = 2048;
  fsu.cx = fsu.cy = 1024;
  fsu.cr = 1000;
  zelt::Result<zelt::Instance> fi = make_instance(fsu);
  ASSERT_TRUE(fi.ok());
  pairs.clear();
  for (const GeneratedPair &g : fisheye_pairs(fs, 3, 8, 0, 0, rng)) pairs.push_back(g.pair);
  zelt::Result<zelt::Calibration> fcal = fi->calibrate(pairs, 2048, 2048);
  ASSERT_TRUE(fcal.ok()) << fcal.error().message;
  errs.clear();
  for (const zelt::PointPair &p : pairs) {
    zelt::Result<zelt::Location> l =
        fi->locate(fcal.value(), zelt::Rect8192::point(int16_t(p.x), int16_t(p.y)), 2048, 2048);
    ASSERT_TRUE(l.ok());
    errs.push_back(angle_between(fs.dome.direction(l->pan / 10.0, l->tilt / 10.0),
                                 fs.dome.direction(p.pan / 10.0, p.tilt / 10.0)));
  }
  EXPECT_LT(percentiles(errs).median, 1.0);
}

// The terrains: a ray meets each where its height says, the steps' riser
// included; pairs lie on the ground and the target walks on it.
TEST(ToolGeometry, TerrainsAreMetWhereTheyLie) {
  const Vec3 from{0, 0, 4};
  for (Terrain t : {Terrain::flat, Terrain::slope, Terrain::steps}) {
    const Ground g{t};
    for (double y : {3.0, 8.0, 11.9, 12.1, 16.0, 25.0}) {
      const Vec3 at{1.5, y, g.height(1.5, y)};
      Vec3 hit;
      ASSERT_TRUE(g.hit(from, at - from, &hit)) << terrain_name(t) << " " << y;
      EXPECT_LT(norm(hit - at), 1e-9) << terrain_name(t) << " " << y;
    }
  }
  EXPECT_NEAR(Ground{Terrain::slope}.height(0, 20), 10 * std::tan(deg2rad(kSlopeDeg)), 1e-12);
  // Looking north over the step from low down: the riser stops the ray.
  Vec3 hit;
  ASSERT_TRUE(Ground{Terrain::steps}.hit({0, 0, 0.2}, {0, 1, 0}, &hit));
  EXPECT_NEAR(hit.y, kStepY, 1e-12);
  EXPECT_FALSE(Ground{Terrain::flat}.hit(from, {0, 1, 0.1}, &hit));  // the sky

  PinholeScene scene = default_pinhole_scene();
  scene.ground.terrain = Terrain::steps;
  std::mt19937 rng(1);
  for (const GeneratedPair &p : pinhole_pairs(scene, 5, 4, 0, 0, rng)) {
    EXPECT_NEAR(p.ground.z, scene.ground.height(p.ground.x, p.ground.y), 1e-9);
  }
  bool upper = false;
  for (const GeneratedPair &p : pinhole_pairs(scene, 5, 4, 0, 0, rng)) upper |= p.ground.z > 0;
  EXPECT_TRUE(upper);  // the pairs reach the upper level
}

TEST(ToolSim, PathMovesStopsAndTurns) {
  const TargetPath p = TargetPath::short_path();
  EXPECT_GT(p.duration(), 8.0);
  const Vec3 a = p.at(0), b = p.at(1);
  EXPECT_NEAR(norm(b - a), 1.4, 1e-6);  // walking speed on the first leg
  EXPECT_NEAR(norm(p.at(p.duration()) - p.at(p.duration() - 1.5)), 0, 1e-9);  // stands
  EXPECT_GT(p.at(p.duration()).y, 14.9);                                      // turned north
  EXPECT_LT(norm(p.at(1e6) - Vec3{3, 15, 0}), 1e-9);
}

// A short closed-loop run with the control's own speeds: after the first
// positioning the dome must keep the target in its picture on most frames.
TEST(ToolSim, ShortRunKeepsTheTargetInView) {
  const PinholeScene scene = default_pinhole_scene();
  CameraSetup setup;
  zelt::Result<zelt::Instance> cal_inst = make_instance(setup);
  ASSERT_TRUE(cal_inst.ok());
  std::mt19937 rng(1);
  std::vector<zelt::PointPair> pairs;
  for (const GeneratedPair &g : pinhole_pairs(scene, 5, 4, 0, 0, rng)) pairs.push_back(g.pair);
  zelt::Result<zelt::Calibration> cal = cal_inst->calibrate(pairs, 1920, 1080);
  ASSERT_TRUE(cal.ok()) << cal.error().message;

  zelt::Result<zelt::Instance> inst = make_instance(setup);
  ASSERT_TRUE(inst.ok());
  SimOptions o;
  o.seed = 7;
  o.rect_noise_px = 1;
  const SimResult r =
      simulate_tracking(inst.value(), cal.value(), scene, TargetPath::short_path(), o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_GT(r.frames.size(), 200u);
  EXPECT_EQ(r.frames[0].cmd.action, zelt::Action::position);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(r.frames[size_t(k)].cmd.action, zelt::Action::keep);
  EXPECT_EQ(r.frames[6].cmd.action, zelt::Action::follow);
  EXPECT_GT(r.settled, 180u);
  EXPECT_GE(r.in_view_fraction(), 0.9);
  EXPECT_LT(r.centring.median, 3.0);

  // The run is reproducible from its seed.
  zelt::Result<zelt::Instance> again = make_instance(setup);
  const SimResult r2 =
      simulate_tracking(again.value(), cal.value(), scene, TargetPath::short_path(), o);
  ASSERT_EQ(r2.frames.size(), r.frames.size());
  for (size_t i = 0; i < r.frames.size(); ++i) {
    ASSERT_EQ(r2.frames[i].cmd.vx, r.frames[i].cmd.vx) << i;
    ASSERT_EQ(r2.frames[i].dome_pan, r.frames[i].dome_pan) << i;
  }
}

// The closed loop for both demo cameras, smoothing off and on, on the short
// path, the dome's field of view set to the scene's (54.1 degrees at zoom
// 1): the dome keeps the target in its picture and centred. A sign or
// convention error in either model, or in either speed source, drives the
// dome away and fails here. The same with exact rectangles; and with the
// smoothing off the tilt speed must carry the sign of the target's true
// tilt rate (a reversed sign, or the straight extrapolation in the fisheye
// picture, fails), and the fisheye's size zoom must stay below its cap.
struct LoopCase {
  bool fisheye, smoothing;
  // The ground-plane model, with the dome 2 m east, 1 m north and 0.5 m
  // below the master camera (which the colocated model cannot follow).
  bool ground_plane = false;
  double noise = 1;  // rectangle jitter, master pixels
  int crowd = 0;     // walkers beside the target
  bool no_history = false;
};

void PrintTo(const LoopCase &c, std::ostream *os) {
  *os << (c.fisheye ? "fisheye" : "pinhole") << (c.smoothing ? ", smoothing on" : "")
      << (c.ground_plane ? ", ground plane" : "") << ", jitter " << c.noise;
}

// One closed-loop run of a case on a path (error set when it cannot run).
SimResult run_loop(const LoopCase &lc, const TargetPath &path) {
  PinholeScene ps = default_pinhole_scene();
  FisheyeScene fs = default_fisheye_scene();
  CameraSetup setup;
  if (lc.ground_plane) {
    setup.cali_model = zelt::CaliModel::ground_plane;
    ps.dome.pos = ps.cam.pos + Vec3{2, 1, -0.5};
    fs.dome.pos = fs.cam.pos + Vec3{2, 1, -0.5};
  }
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
  zelt::Result<zelt::Calibration> cal = cal_inst ? cal_inst->calibrate(pairs, setup.mimg_width,
                                                                        setup.mimg_height)
                                                 : zelt::Result<zelt::Calibration>(cal_inst.error());
  zelt::Result<zelt::Instance> inst = make_instance(setup);
  if (!cal || !inst ||
      !inst->update_config([](KORAM_TRACK_FS_CONFIG &c) { c.hfov = 541; }).ok()) {
    failed.error = !cal ? cal.error().message : "no tracking instance";
    return failed;
  }
  SimOptions o;
  o.seed = 1;
  o.rect_noise_px = lc.noise;
  o.smoothing = lc.smoothing;
  o.crowd = lc.crowd;
  o.no_history = lc.no_history;
  return lc.fisheye ? simulate_tracking(inst.value(), cal.value(), fs, path, o)
                    : simulate_tracking(inst.value(), cal.value(), ps, path, o);
}

// The counted frames with the dome at the size zoom's cap (8x).
size_t frames_at_cap(const SimResult &r) {
  size_t n = 0;
  for (const SimFrame &f : r.frames) n += f.settled && f.dome_zoom >= 80;
  return n;
}

class ClosedLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(ClosedLoop, KeepsTheTargetCentred) {
  const LoopCase lc = GetParam();
  const SimResult r = run_loop(lc, TargetPath::short_path());
  ASSERT_TRUE(r.error.empty()) << r.error;
  const double tilt_share = r.tilt_with_rate;
  const size_t at_cap = frames_at_cap(r);
  EXPECT_GT(r.settled, 180u);
  EXPECT_GE(r.in_view_fraction(), 0.99);
  EXPECT_LE(r.centring.median, 1.0);
  EXPECT_LE(r.centring.p90, 2.5);
  // The speeds turn the dome toward the target.
  EXPECT_GT(r.pan_toward, 0.8);
  if (!lc.smoothing) EXPECT_GE(tilt_share, 0.85);
  if (lc.fisheye) EXPECT_LE(at_cap, r.settled / 10);
  std::printf("%s%s, smoothing %s, jitter %.0f px: on target %.1f%%, centring median %.2f, "
              "p90 %.2f, max %.2f; tilt sign %.1f%%, zoom at the cap %zu of %zu\n",
              lc.fisheye ? "fisheye" : "pinhole", lc.ground_plane ? " ground plane" : "",
              lc.smoothing ? "on" : "off", lc.noise, 100 * r.in_view_fraction(),
              r.centring.median, r.centring.p90, r.centring.max, 100 * tilt_share, at_cap,
              r.settled);
}

INSTANTIATE_TEST_SUITE_P(
    BothCameras, ClosedLoop,
    testing::Values(LoopCase{false, false}, LoopCase{false, true}, LoopCase{true, false},
                    LoopCase{true, true}, LoopCase{false, true, true}, LoopCase{true, true, true},
                    LoopCase{false, false, false, 0}, LoopCase{false, true, false, 0},
                    LoopCase{true, false, false, 0}, LoopCase{true, true, false, 0},
                    LoopCase{false, false, true, 0}, LoopCase{false, true, true, 0},
                    LoopCase{true, false, true, 0}, LoopCase{true, true, true, 0}),
    [](const testing::TestParamInfo<LoopCase> &i) {
      return std::string(i.param.fisheye ? "Fisheye" : "Pinhole") +
             (i.param.smoothing ? "SmoothingOn" : "SmoothingOff") +
             (i.param.ground_plane ? "GroundPlane" : "") + (i.param.noise > 0 ? "" : "Exact");
    });

// The demonstration's whole walk (the turns, the run toward the camera, the
// target crossing the fisheye picture), exact rectangles, smoothing off,
// both calibration models: the tilt speed keeps the sign of the target's
// tilt rate (the straight extrapolation in the fisheye picture gives two
// thirds of the signs here, a reversed sign almost none), and the fisheye's
// size zoom is at its cap only while the target is far (a quarter of the
// walk at most; the zoom that compared the object with the fisheye picture
// stayed at the cap throughout).
TEST(ClosedLoopWalk, TiltSpeedAndZoomFollowTheTarget) {
  for (bool fisheye : {false, true}) {
    for (bool ground : {false, true}) {
      const SimResult r = run_loop({fisheye, false, ground, 0}, TargetPath::demo_path());
      ASSERT_TRUE(r.error.empty()) << r.error;
      const double share = r.tilt_with_rate;
      const size_t at_cap = frames_at_cap(r);
      std::printf("demo walk, %s%s: tilt sign %.1f%%, zoom at the cap %zu of %zu\n",
                  fisheye ? "fisheye" : "pinhole", ground ? " ground plane" : "", 100 * share,
                  at_cap, r.settled);
      EXPECT_GE(share, 0.88) << fisheye << " " << ground;
      if (fisheye) EXPECT_LE(at_cap, r.settled / 4) << ground;
    }
  }
}

// Walkers beside the target, and a host that passes no history, change
// nothing of what the dome is told about the target: the library follows
// it by its identifier, from its own history or from the one it keeps.
TEST(ToolSim, CrowdAndNoHistoryLeaveTheTargetsCommands) {
  for (bool fisheye : {false, true}) {
    const SimResult plain = run_loop({fisheye, false, false, 1}, TargetPath::short_path());
    ASSERT_TRUE(plain.error.empty()) << plain.error;
    for (const auto &[crowd, no_history] : {std::pair{4, false}, {0, true}, {4, true}}) {
      const SimResult r =
          run_loop({fisheye, false, false, 1, crowd, no_history}, TargetPath::short_path());
      ASSERT_TRUE(r.error.empty()) << r.error;
      ASSERT_EQ(r.frames.size(), plain.frames.size());
      size_t with_others = 0;
      for (size_t k = 0; k < r.frames.size(); ++k) {
        const zelt::TrackCommand &a = r.frames[k].cmd, &b = plain.frames[k].cmd;
        ASSERT_TRUE(a.action == b.action && a.pan == b.pan && a.tilt == b.tilt && a.vx == b.vx &&
                    a.vy == b.vy && a.zoom == b.zoom)
            << fisheye << " crowd " << crowd << " no history " << no_history << " frame " << k;
        with_others += !r.frames[k].others.empty();
      }
      if (crowd > 0) EXPECT_GT(with_others, r.frames.size() / 2) << fisheye;
    }
  }
}
