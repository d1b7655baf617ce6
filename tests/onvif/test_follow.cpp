// zelt follow against zelt dome-sim on loopback: the link's stop with its
// fallback, a dome left moving by an ignored timeout, a lost dome, the JSON
// lines input, and the short walk of the demo's scene in closed loop (the
// default dome for both cameras, answer jitter, and a quirk), with the
// in-process simulator's figures beside them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "common/setup.h"
#include "domesim/domesim.h"
#include "follow/follow.h"

using namespace zelt_tool;
using Clock = std::chrono::steady_clock;

namespace {

struct Dome {
  DomeSim sim;
  explicit Dome(const std::string &quirks = "", bool fisheye = false) {
    DomeSimOptions o;
    o.user = {"op", "pw"};
    o.fisheye_scene = fisheye;
    std::string err;
    EXPECT_TRUE(parse_quirks(quirks, &o.quirks, &err)) << err;
    EXPECT_GT(sim.start(o, &err), 0) << err;
  }
  LinkOptions link() const {
    LinkOptions lo;
    lo.client.url = sim.device_url();
    lo.client.credentials = {"op", "pw"};
    lo.client.connect_timeout = lo.client.answer_timeout = std::chrono::milliseconds(1500);
    return lo;
  }
};

zelt::TrackCommand follow_cmd(int32_t vx, int32_t vy) {
  zelt::TrackCommand c;
  c.action = zelt::Action::follow;
  c.vx = vx, c.vy = vy, c.zoom = 10;
  return c;
}

void wait_s(double s) {
  std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

}  // namespace

TEST(FollowLink, StopsADomeThatIgnoresStop) {
  Dome d("stop-ignored");
  DomeLink link;
  std::string err;
  ASSERT_TRUE(link.open(d.link(), &err)) << err;
  link.command(0, follow_cmd(400, 0));  // 10 degrees per second
  wait_s(0.3);
  ASSERT_TRUE(d.sim.state().moving());
  zelt::TrackCommand stop;
  stop.action = zelt::Action::stop;
  link.command(1, stop);
  // The link sees the dome still moving and sends a zero ContinuousMove.
  const auto until = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < until && d.sim.state().moving()) wait_s(0.05);
  EXPECT_FALSE(d.sim.state().moving());
  EXPECT_EQ(link.stats().zero_move_stops, 1);
  EXPECT_TRUE(link.close(&err)) << err;
}

TEST(FollowLink, CloseStopsADomeThatIgnoresItsTimeout) {
  Dome d("timeout-ignored");
  DomeLink link;
  std::string err;
  ASSERT_TRUE(link.open(d.link(), &err)) << err;
  link.command(0, follow_cmd(-400, 0));
  wait_s(1.5);  // past the 1 s timeout it sent
  EXPECT_TRUE(d.sim.state().moving());
  EXPECT_TRUE(link.close(&err)) << err;
  EXPECT_FALSE(d.sim.state().moving());
  EXPECT_GE(d.sim.calls()["Stop"], 1);
}

TEST(FollowLink, ALostDomeEndsTheRun) {
  Dome d;
  DomeLink link;
  std::string err;
  ASSERT_TRUE(link.open(d.link(), &err)) << err;
  link.command(0, follow_cmd(400, 0));
  wait_s(0.2);
  d.sim.stop();
  const auto t0 = Clock::now();
  std::string why;
  while (!link.failed(&why) && Clock::now() - t0 < std::chrono::seconds(10)) {
    link.command(1, follow_cmd(400, 0));
    wait_s(0.04);
  }
  EXPECT_NE(why.find("lost the dome"), std::string::npos) << why;
  EXPECT_FALSE(link.close(&err));  // the Stop cannot reach it
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 10);
}

TEST(FollowLink, RefusesADomeItCannotDrive) {
  Dome d("no-degree-space");
  DomeLink link;
  std::string err;
  EXPECT_FALSE(link.open(d.link(), &err));
  EXPECT_NE(err.find("no degree space"), std::string::npos) << err;
  LinkOptions lo = d.link();
  lo.client.credentials.password = "wrong";
  EXPECT_FALSE(link.open(lo, &err));
  EXPECT_NE(err.find("not authorised"), std::string::npos) << err;
}

TEST(FollowInput, JsonLines) {
  std::istringstream in(
      "{\"frame\": 1, \"objects\": [{\"id\": 3, \"rect\": [10, 20, 30, 40]}]}\n"
      "\n"
      "{\"frame\": 2, \"id\": 3, \"rect\": [11, 21, 31, 41]}\n"
      "{\"frame\": 2, \"id\": 4, \"rect\": [50, 60, 70, 80], \"followed\": true}\n"
      "{\"frame\": 3}\n"
      "{\"frame\": 4, \"id\": 5, \"rect\": [1, 2, 3, 4]}\n");
  JsonFrames f(in);
  RecordedFrame r;
  std::string err;
  ASSERT_TRUE(f.next(&r, &err)) << err;
  EXPECT_EQ(r.frame, 1);
  ASSERT_EQ(r.objects.size(), 1u);
  EXPECT_EQ(r.followed, 0);  // a lone object
  EXPECT_EQ(r.objects[0].rect.lr.y, 40);
  ASSERT_TRUE(f.next(&r, &err)) << err;
  EXPECT_EQ(r.frame, 2);
  ASSERT_EQ(r.objects.size(), 2u);
  EXPECT_EQ(r.followed, 1);
  ASSERT_TRUE(f.next(&r, &err)) << err;
  EXPECT_EQ(r.frame, 3);
  EXPECT_TRUE(r.objects.empty());
  ASSERT_TRUE(f.next(&r, &err)) << err;
  EXPECT_EQ(r.frame, 4);
  EXPECT_EQ(r.followed, 0);
  EXPECT_FALSE(f.next(&r, &err));
  EXPECT_TRUE(err.empty()) << err;

  for (const char *bad : {"{\"frame\": \"x\"}", "[1]", "{\"frame\": 1, \"id\": 2, \"rect\": [1, 2, 3]}",
                          "{\"frame\": 1, \"id\": 2, \"rect\": [1, 2, 3, 99999]}", "{\"frame\": 1, \"objects\": 3}",
                          "not json"}) {
    std::istringstream b(std::string(bad) + "\n");
    JsonFrames g(b);
    EXPECT_FALSE(g.next(&r, &err)) << bad;
    EXPECT_EQ(err.rfind("line 1: ", 0), 0u) << bad << ": " << err;
  }
  std::istringstream huge("{\"frame\": 1, \"pad\": \"" + std::string(70000, 'x') + "\"}\n");
  JsonFrames h(huge);
  EXPECT_FALSE(h.next(&r, &err));
  EXPECT_EQ(err, "line 1: longer than 64 KB");
}

// The short walk through the network dome, smoothing on: the goals of the
// full walk (on target >= 99 %, centring median <= 1 degree, within 0.2 of
// the in-process simulator; >= 95 % with answer jitter), on a walk of 9 s.
namespace {

SimResult in_process(bool fisheye) {
  SceneRunOptions o;
  o.fisheye = fisheye;
  // The same scene and calibration as follow_scene, the simulator's own dome.
  const CameraSetup s = [&] {
    CameraSetup c;
    c.dome_hfov = 541;  // the simulated dome's 54.1 degrees at zoom 1
    if (fisheye) {
      const FisheyeScene f = default_fisheye_scene();
      c.model = zelt::CameraModel::fisheye;
      c.mimg_width = f.cam.width, c.mimg_height = f.cam.height;
      c.timg_width = f.cam.width / 2, c.timg_height = f.cam.height / 2;
      c.cx = f.cam.cx, c.cy = f.cam.cy, c.cr = f.cam.cr;
    }
    return c;
  }();
  std::mt19937 rng(1);
  std::vector<zelt::PointPair> pp;
  const auto pairs = fisheye ? fisheye_pairs(default_fisheye_scene(), 3, 8, 0, 0, rng)
                             : pinhole_pairs(default_pinhole_scene(), 5, 4, 0, 0, rng);
  for (const GeneratedPair &g : pairs) pp.push_back(g.pair);
  zelt::Result<zelt::Instance> a = make_instance(s), b = make_instance(s);
  zelt::Result<zelt::Calibration> cal = a->calibrate(pp, s.mimg_width, s.mimg_height);
  EXPECT_TRUE(cal.ok());
  SimOptions so;
  so.smoothing = true;
  so.rect_noise_px = 1.0;
  return fisheye ? simulate_tracking(b.value(), cal.value(), default_fisheye_scene(), TargetPath::short_path(), so)
                 : simulate_tracking(b.value(), cal.value(), default_pinhole_scene(), TargetPath::short_path(), so);
}

SceneRunResult through_dome(const std::string &quirks, bool fisheye) {
  Dome d(quirks, fisheye);
  SceneRunOptions o;
  o.fisheye = fisheye;
  o.short_path = true;
  o.state_url = "http://127.0.0.1:" + std::to_string(d.sim.port()) + "/zelt-sim/state";
  SceneRunResult r = follow_scene(o, d.link());
  EXPECT_FALSE(d.sim.state().moving());  // stopped at the end
  return r;
}

}  // namespace

class FollowScene : public ::testing::TestWithParam<bool> {};

TEST_P(FollowScene, MatchesTheInProcessLoop) {
  const bool fisheye = GetParam();
  const SimResult want = in_process(fisheye);
  const SceneRunResult got = through_dome("", fisheye);
  ASSERT_TRUE(got.error.empty()) << got.error;
  ASSERT_EQ(got.sim.frames.size(), want.frames.size());
  EXPECT_GE(got.sim.in_view_fraction(), 0.99);
  EXPECT_LE(got.sim.centring.median, 1.0);
  EXPECT_NEAR(got.sim.centring.median, want.centring.median, 0.2);
  EXPECT_EQ(got.link.failures, 0);
}

INSTANTIATE_TEST_SUITE_P(BothCameras, FollowScene, ::testing::Values(false, true),
                         [](const auto &p) { return p.param ? "fisheye" : "pinhole"; });

TEST(FollowSceneQuirks, AnswerJitter) {
  const SceneRunResult got = through_dome("jitter=100-800", false);
  ASSERT_TRUE(got.error.empty()) << got.error;
  EXPECT_GE(got.sim.in_view_fraction(), 0.95);
  EXPECT_GE(percentiles(got.link.answer_ms).median, 100);
}

TEST(FollowSceneQuirks, StopIgnoredAndNoDegreeSpace) {
  Dome d("stop-ignored,no-degree-space,odd-ranges");
  SceneRunOptions o;
  o.short_path = true;
  o.state_url = "http://127.0.0.1:" + std::to_string(d.sim.port()) + "/zelt-sim/state";
  LinkOptions lo = d.link();
  lo.map.have_generic = true;
  lo.map.pan_at_min = -180, lo.map.pan_at_max = 180, lo.map.tilt_at_min = 90, lo.map.tilt_at_max = -5;
  lo.map.top_speed_dps = 240;
  const SceneRunResult got = follow_scene(o, lo);
  ASSERT_TRUE(got.error.empty()) << got.error;
  EXPECT_GE(got.sim.in_view_fraction(), 0.99);
  EXPECT_FALSE(d.sim.state().moving());
}
