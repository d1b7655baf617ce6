// The demo's scene followed by a network dome: the demo's calibration and
// walk, the closed loop of sim/sim.h with the dome outside it, the figures
// against the dome's true pose (what it is: follow.h).
#include <chrono>
#include <cmath>
#include <thread>

#include "common/json.h"
#include "common/setup.h"
#include "follow/follow.h"

namespace zelt_tool {

namespace {

using Clock = std::chrono::steady_clock;

// The demo's camera setups (tools/cli/demo.cpp makes the same).
// The demo's setups, the library told the simulated dome's field of view.
int32_t dome_hfov(const DomeGeometry &d) {
  return static_cast<int32_t>(std::lround(d.hfov_deg(10) * 10));
}
CameraSetup scene_setup(const PinholeScene &s) {
  CameraSetup c;
  c.dome_hfov = dome_hfov(s.dome);
  c.mimg_width = s.cam.width;
  c.mimg_height = s.cam.height;
  c.calib_width = s.calib_width;
  c.calib_height = s.calib_height;
  return c;
}
CameraSetup scene_setup(const FisheyeScene &s) {
  CameraSetup c;
  c.model = zelt::CameraModel::fisheye;
  c.dome_hfov = dome_hfov(s.dome);
  c.mimg_width = s.cam.width;
  c.mimg_height = s.cam.height;
  c.timg_width = s.cam.width / 2;
  c.timg_height = s.cam.height / 2;
  c.cx = s.cam.cx, c.cy = s.cam.cy, c.cr = s.cam.cr;
  c.f1 = s.cam.f1, c.f2 = s.cam.f2, c.f3 = s.cam.f3;
  return c;
}
std::vector<GeneratedPair> scene_pairs(const PinholeScene &s, std::mt19937 &rng) {
  return pinhole_pairs(s, 5, 4, 0, 0, rng);
}
std::vector<GeneratedPair> scene_pairs(const FisheyeScene &s, std::mt19937 &rng) {
  return fisheye_pairs(s, 3, 8, 0, 0, rng);
}
bool home(const PinholeScene &s, Vec3 *h) {
  return hit_ground(s.cam.pos, s.cam.ray(s.cam.width / 2.0, s.cam.height / 2.0), h);
}
bool home(const FisheyeScene &s, Vec3 *h) {
  *h = s.home;
  return true;
}

// The dome's true pose: the simulator's state, or else its reading.
class Truth {
 public:
  Truth(const SceneRunOptions &o, const LinkOptions &lo, DomeLink &link) : link_(link) {
    if (!o.state_url.empty()) {
      client_.emplace(lo.client, link.info());
      url_ = o.state_url;
    }
  }
  bool pose(double *pan, double *tilt, double *zoom) {
    if (client_) {
      onvif::Result<std::string> r = client_->fetch(url_, 4096);
      Json j;
      std::string err;
      if (!r || !parse_json(*r, &j, &err) || !j.is_object() || !j["pan"].is_number()) return false;
      *pan = j["pan"].get<double>(), *tilt = j["tilt"].get<double>(), *zoom = j["zoom"].get<double>();
      return true;
    }
    zelt::DomeReading d;
    if (!link_.reading(&d)) return false;
    *pan = d.pan / 10.0, *tilt = d.tilt / 10.0, *zoom = d.zoom;
    return true;
  }

 private:
  DomeLink &link_;
  std::optional<onvif::Client> client_;
  std::string url_;
};

// Sends the dome to the start pose and waits (at most 10 s) until it is
// there; returns how far it still is, degrees.
double go_to_start(DomeLink &link, Truth &truth, double pan, double tilt) {
  zelt::TrackCommand c;
  c.action = zelt::Action::position;
  c.pan = static_cast<int32_t>(std::lround(pan * 10)) % 3600;
  c.tilt = static_cast<int32_t>(std::lround(tilt * 10));
  c.zoom = 10;
  link.command(-1, c);
  link.wait_idle(10);
  double err = 1e9;
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < until && !g_follow_interrupted) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double p, t, z;
    if (!truth.pose(&p, &t, &z)) continue;
    double dp = std::fabs(std::fmod(p - c.pan / 10.0 + 540.0, 360.0) - 180.0);
    err = dp + std::fabs(t - c.tilt / 10.0) + std::fabs(z - 10) / 10;
    if (err < 0.15) break;
  }
  // Wait for a reading taken after the arrival, so the first frame sees it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return err;
}

template <class Scene>
SceneRunResult run(const Scene &scene, const SceneRunOptions &o, const LinkOptions &lo) {
  SceneRunResult res;
  const CameraSetup setup = scene_setup(scene);
  std::mt19937 rng(o.seed);
  std::vector<zelt::PointPair> pp;
  for (const GeneratedPair &g : scene_pairs(scene, rng)) pp.push_back(g.pair);
  zelt::Result<zelt::Instance> calib = make_instance(setup);
  zelt::Result<zelt::Calibration> cal =
      calib ? calib->calibrate(pp, setup.mimg_width, setup.mimg_height)
            : zelt::Result<zelt::Calibration>(calib.error());
  zelt::Result<zelt::Instance> inst = make_instance(setup);
  if (!cal || !inst) {
    res.error = "the scene's calibration failed: " + (cal ? inst.error() : cal.error()).message;
    return res;
  }
  DomeLink link;
  if (!link.open(lo, &res.error)) return res;
  Truth truth(o, lo, link);
  Vec3 h;
  double pan = 0, tilt = 20;
  if (home(scene, &h)) scene.dome.aim(h, &pan, &tilt);
  res.start_error_deg = go_to_start(link, truth, pan, tilt);
  const auto t0 = Clock::now();
  ExternalDome ext;
  ext.observe = [&](int k, double *p, double *t, double *z, zelt::DomeReading *r) {
    std::this_thread::sleep_until(t0 + std::chrono::duration<double>(k / lo.fps));
    std::string why;
    if (g_follow_interrupted || link.failed(&why)) return false;
    if (!truth.pose(p, t, z)) return false;
    if (!link.reading(r)) *r = zelt::DomeReading{int32_t(std::lround(*p * 10)) % 3600, int32_t(std::lround(*t * 10)), int32_t(std::lround(*z))};
    return true;
  };
  ext.command = [&](int k, const zelt::TrackCommand &c) { link.command(k, c); };
  SimOptions so;
  so.fps = lo.fps;
  so.smoothing = o.smoothing;
  so.seed = o.seed;
  so.rect_noise_px = o.rect_noise;
  so.duration = o.duration;
  so.external = &ext;
  const TargetPath path = o.short_path ? TargetPath::short_path() : TargetPath::demo_path();
  res.sim = simulate_tracking(inst.value(), cal.value(), scene, path, so);
  std::string why;
  if (link.failed(&why)) res.error = why;
  if (res.error.empty() && !res.sim.error.empty()) res.error = res.sim.error;
  std::string close_why;
  if (!link.close(&close_why) && res.error.empty()) res.error = close_why;
  res.link = link.stats();
  return res;
}

}  // namespace

SceneRunResult follow_scene(const SceneRunOptions &o, const LinkOptions &lo) {
  if (o.fisheye) return run(default_fisheye_scene(), o, lo);
  return run(default_pinhole_scene(), o, lo);
}

}  // namespace zelt_tool
