// Scenes, generated calibration pairs, the target's path and the closed-loop
// tracking simulation (conventions in geometry.h and sim.h).
#include "sim/sim.h"

#include "common/setup.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace zelt_tool {

PinholeScene default_pinhole_scene() {
  PinholeScene s;
  s.cam.pos = {0, 0, 6};
  s.cam.heading = 90;  // looking north
  s.cam.pitch = 30;
  s.cam.width = 1920;
  s.cam.height = 1080;
  s.cam.hfov = 60;
  // The dome hangs on the same pole 0.3 m below the camera. Its pan 0 looks
  // 5 degrees right of the camera's axis, so the calibration pans straddle
  // the 0/360 seam.
  s.dome.pos = {0, 0, 5.7};
  s.dome.heading = 85;
  return s;
}

FisheyeScene default_fisheye_scene() {
  FisheyeScene s;
  s.cam.pos = {0, 0, 4};
  s.cam.heading = 0;
  // The dome sits on the ceiling 0.15 m beside the fisheye camera.
  s.dome.pos = {0.15, 0, 3.95};
  s.dome.heading = 30;
  return s;
}

namespace {

int32_t tenths(double deg) {
  return static_cast<int32_t>(std::lround(deg * 10.0));
}

int32_t pan_tenths(double deg) {
  int32_t p = tenths(wrap360(deg));
  return p >= 3600 ? p - 3600 : p;
}

GeneratedPair make_pair(const DomeGeometry &dome, Vec3 ground, double px, double py, int32_t w,
                        int32_t h, double pixel_noise, double angle_noise, std::mt19937 &rng) {
  std::normal_distribution<double> n01(0.0, 1.0);
  GeneratedPair g;
  g.ground = ground;
  g.px = static_cast<int32_t>(std::lround(px + pixel_noise * n01(rng)));
  g.py = static_cast<int32_t>(std::lround(py + pixel_noise * n01(rng)));
  double pan, tilt;
  dome.aim(ground, &pan, &tilt);
  g.pair.x = zelt::to_q8192(g.px, w);
  g.pair.y = zelt::to_q8192(g.py, h);
  g.pair.pan = pan_tenths(pan + angle_noise * n01(rng));
  g.pair.tilt = tenths(tilt + angle_noise * n01(rng));
  return g;
}

}  // namespace

std::vector<GeneratedPair> pinhole_pairs(const PinholeScene &s, int cols, int rows,
                                         double pixel_noise, double angle_noise,
                                         std::mt19937 &rng) {
  std::vector<GeneratedPair> out;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // A grid over the picture with fractional positions, so that the
      // rounding of the pixels matters.
      const double px = s.cam.width * (0.08 + 0.84 * c / std::max(1, cols - 1)) + 0.37;
      const double py = s.cam.height * (0.1 + 0.8 * r / std::max(1, rows - 1)) - 0.29;
      Vec3 g;
      if (!s.ground.hit(s.cam.pos, s.cam.ray(px, py), &g)) continue;
      out.push_back(
          make_pair(s.dome, g, px, py, s.cam.width, s.cam.height, pixel_noise, angle_noise, rng));
    }
  }
  return out;
}

std::vector<GeneratedPair> fisheye_pairs(const FisheyeScene &s, int rings, int per_ring,
                                         double pixel_noise, double angle_noise,
                                         std::mt19937 &rng) {
  std::vector<GeneratedPair> out;
  for (int k = 0; k < rings; ++k) {
    const double t = 0.25 + 0.55 * (rings > 1 ? double(k) / (rings - 1) : 0.5);
    for (int j = 0; j < per_ring; ++j) {
      const double a = 2 * kPi * (j + 0.5 * (k % 2)) / per_ring;
      const double px = s.cam.cx + t * s.cam.cr * std::sin(a);
      const double py = s.cam.cy + t * s.cam.cr * std::cos(a);
      Vec3 g;
      if (!s.ground.hit(s.cam.pos, s.cam.ray(px, py), &g)) continue;
      out.push_back(
          make_pair(s.dome, g, px, py, s.cam.width, s.cam.height, pixel_noise, angle_noise, rng));
    }
  }
  return out;
}

// ------------------------------------------------------------------ path

TargetPath::TargetPath(Vec3 start, std::vector<Leg> legs) {
  // Corner points of the walk, then the corners rounded with a quadratic
  // curve where a leg asks for it.
  struct Pt {
    Vec3 p;
    double speed;
    double pause;
  };
  std::vector<Pt> pts;
  pts.push_back({start, 0, 0});
  Vec3 cur = start;
  for (size_t i = 0; i < legs.size(); ++i) {
    const Leg &l = legs[i];
    if (l.speed <= 0) {
      pts.push_back({cur, 0, l.pause});
      continue;
    }
    Vec3 end = l.to;
    const Leg *next = i + 1 < legs.size() ? &legs[i + 1] : nullptr;
    if (l.turn_radius > 0 && next != nullptr && next->speed > 0) {
      const Vec3 u1 = unit(end - cur), u2 = unit(next->to - end);
      const double c = std::clamp(dot(u1, u2), -1.0, 1.0);
      const double theta = std::acos(c);
      double d = l.turn_radius * std::tan(theta / 2);
      d = std::min({d, 0.45 * norm(end - cur), 0.45 * norm(next->to - end)});
      const Vec3 a = end - d * u1, b = end + d * u2;
      pts.push_back({a, l.speed, 0});
      for (int k = 1; k <= 10; ++k) {
        const double s = k / 10.0;
        const Vec3 q = ((1 - s) * (1 - s)) * a + (2 * s * (1 - s)) * end + (s * s) * b;
        pts.push_back({q, l.speed, 0});
      }
      cur = b;
      continue;
    }
    pts.push_back({end, l.speed, 0});
    cur = end;
  }
  double t = 0;
  for (size_t i = 1; i < pts.size(); ++i) {
    const Pt &a = pts[i - 1], &b = pts[i];
    double dt = b.speed > 0 ? norm(b.p - a.p) / b.speed : b.pause;
    if (dt <= 0) continue;
    pieces_.push_back({a.p, b.p, t, t + dt});
    t += dt;
  }
  total_ = t;
  if (pieces_.empty()) pieces_.push_back({start, start, 0, 0});
}

Vec3 TargetPath::at(double t) const {
  for (const Piece &p : pieces_) {
    if (t <= p.t1) {
      const double s = p.t1 > p.t0 ? std::clamp((t - p.t0) / (p.t1 - p.t0), 0.0, 1.0) : 1.0;
      return p.a + s * (p.b - p.a);
    }
  }
  return pieces_.back().b;
}

TargetPath TargetPath::demo_path() {
  return TargetPath({-3, 9, 0}, {
                                    {{4, 9, 0}, 1.4, 0, 2},     // east
                                    {{4, 16, 0}, 1.4, 0, 2},    // turns north
                                    {{-1, 20, 0}, 1.4, 0, 0},   // north-west
                                    {{}, 0, 3, 0},              // stops
                                    {{-16, 20, 0}, 1.8, 0, 0},  // leaves on the left
                                    {{}, 0, 1, 0},
                                    {{-14, 14, 0}, 1.5, 0, 0},  // out of the picture
                                    {{6, 12, 0}, 3.0, 0, 3},    // comes back running
                                    {{2, 6, 0}, 2.0, 0, 0},     // towards the camera
                                    {{}, 0, 2, 0},
                                });
}

TargetPath TargetPath::short_path() {
  return TargetPath({-2, 10, 0}, {
                                     {{3, 10, 0}, 1.4, 0, 2},
                                     {{3, 15, 0}, 1.4, 0, 0},
                                     {{}, 0, 2, 0},
                                 });
}

// ------------------------------------------------------------------ loop

namespace {

struct SimDome {
  enum class Mode { idle, go, follow } mode = Mode::idle;
  double pan = 0, tilt = 0, zoom = 10;
  double goal_pan = 0, goal_tilt = 0, goal_zoom = 10;
  double vx = 0, vy = 0;  // degrees per frame

  static double step_toward(double cur, double goal, double max_step) {
    const double d = goal - cur;
    return std::fabs(d) <= max_step ? goal : cur + (d > 0 ? max_step : -max_step);
  }

  void command(const zelt::TrackCommand &c) {
    switch (c.action) {
      case zelt::Action::position:
        mode = Mode::go;
        goal_pan = c.pan / 10.0;
        goal_tilt = c.tilt / 10.0;
        if (c.zoom > 0) goal_zoom = c.zoom;
        break;
      case zelt::Action::follow:
        mode = Mode::follow;
        vx = c.vx / 1000.0;
        vy = c.vy / 1000.0;
        if (c.zoom > 0) goal_zoom = c.zoom;
        break;
      case zelt::Action::stop:
        mode = Mode::idle;
        break;
      case zelt::Action::none:
        // No objects: the library issues no command; the host stops the
        // dome, as the tracking control itself decides for an empty frame.
        mode = Mode::idle;
        break;
      case zelt::Action::keep:
        break;
    }
  }

  void advance(const DomeModel &m) {
    const double s = m.slew_deg_per_frame;
    if (mode == Mode::go) {
      const double dp = wrap180(goal_pan - pan);
      pan = wrap360(pan + std::clamp(dp, -s, s));
      tilt = step_toward(tilt, goal_tilt, s);
    } else if (mode == Mode::follow) {
      pan = wrap360(pan + std::clamp(vx, -s, s));
      tilt += std::clamp(vy, -s, s);
    }
    tilt = std::clamp(tilt, m.min_tilt, m.max_tilt);
    zoom = step_toward(zoom, goal_zoom, m.zoom_per_frame);
  }

  zelt::DomeReading reading() const {
    zelt::DomeReading r;
    r.pan = pan_tenths(pan);
    r.tilt = tenths(tilt);
    r.zoom = static_cast<int32_t>(std::lround(zoom));
    return r;
  }
};

// What the loop needs of each master camera: where it sees the target's
// outline, whether a pixel lies in its picture, where its axis meets the
// ground.
std::vector<Vec3> outline(const PinholeCamera &cam, Vec3 g, const SimOptions &opt) {
  const double az = deg2rad(cam.heading);
  const Vec3 half = (opt.target_width / 2) * Vec3{std::sin(az), -std::cos(az), 0};
  const Vec3 up{0, 0, opt.target_height};
  return {g - half, g + half, g + up - half, g + up + half};
}
std::vector<Vec3> outline(const FisheyeCamera &, Vec3 g, const SimOptions &opt) {
  const double h = opt.target_width / 2;
  std::vector<Vec3> v;
  for (double z : {0.0, opt.target_height})
    for (double dx : {-h, h})
      for (double dy : {-h, h}) v.push_back(g + Vec3{dx, dy, z});
  return v;
}
bool in_picture(const PinholeCamera &cam, double px, double py) {
  return px >= 0 && py >= 0 && px < cam.width && py < cam.height;
}
bool in_picture(const FisheyeCamera &cam, double px, double py) {
  return px >= 0 && py >= 0 && px < cam.width && py < cam.height &&
         std::hypot(px - cam.cx, py - cam.cy) <= cam.cr;
}
bool home_point(const PinholeScene &s, Vec3 *home) {
  return s.ground.hit(s.cam.pos, s.cam.ray(s.cam.width / 2.0, s.cam.height / 2.0), home);
}
bool home_point(const FisheyeScene &s, Vec3 *home) {
  *home = s.home;
  home->z = s.ground.height(home->x, home->y);
  return true;
}

// The target's rectangle in the master picture, clipped to it; false when
// the master camera does not see the target's centre.
template <class Cam>
bool target_rect(const Cam &cam, Vec3 g, const SimOptions &opt, std::mt19937 &rng, double box[4]) {
  const Vec3 centre = g + Vec3{0, 0, opt.target_height / 2};
  double cx, cy;
  if (!cam.project(centre, &cx, &cy)) return false;
  if (!in_picture(cam, cx, cy)) return false;
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  for (const Vec3 &c : outline(cam, g, opt)) {
    double px, py;
    if (!cam.project(c, &px, &py)) return false;
    x0 = std::min(x0, px), x1 = std::max(x1, px);
    y0 = std::min(y0, py), y1 = std::max(y1, py);
  }
  if (opt.rect_noise_px > 0) {
    std::normal_distribution<double> n(0.0, opt.rect_noise_px);
    x0 += n(rng), x1 += n(rng), y0 += n(rng), y1 += n(rng);
  }
  box[0] = std::clamp(x0, 0.0, cam.width - 1.0);
  box[1] = std::clamp(y0, 0.0, cam.height - 1.0);
  box[2] = std::clamp(x1, 0.0, cam.width - 1.0);
  box[3] = std::clamp(y1, 0.0, cam.height - 1.0);
  return true;
}

// The library waits this many frames after a positioning before it follows.
constexpr int kPositionWait = 5;

// The dome at the start: at the scene's home (or the options' start angles),
// at the options' zoom.
template <class Scene>
SimDome start_dome(const Scene &scene, const SimOptions &opt) {
  SimDome dome;
  double start_pan = opt.start_pan, start_tilt = opt.start_tilt;
  Vec3 home;
  if (opt.start_at_home && home_point(scene, &home)) {
    scene.dome.aim(home, &start_pan, &start_tilt);
  }
  dome.pan = dome.goal_pan = start_pan;
  dome.tilt = dome.goal_tilt = start_tilt;
  dome.zoom = dome.goal_zoom = opt.start_zoom;
  return dome;
}

// Frame k's ground truth: where the target is (standing at g) and how the
// dome stands to it.
template <class Scene>
SimFrame observe(const Scene &scene, const SimDome &dome, Vec3 g, const SimOptions &opt, int k) {
  const double fps = opt.fps;
  const Vec3 centre = g + Vec3{0, 0, opt.target_height / 2};
  SimFrame f;
  f.frame = k;
  f.time = k / fps;
  scene.dome.aim(centre, &f.target_pan, &f.target_tilt);
  f.dome_pan = dome.pan;
  f.dome_tilt = dome.tilt;
  f.dome_zoom = dome.zoom;
  f.hfov_deg = scene.dome.hfov_deg(dome.zoom);
  f.centring_deg =
      angle_between(scene.dome.direction(dome.pan, dome.tilt), centre - scene.dome.pos);
  f.in_view = scene.dome.in_view(dome.pan, dome.tilt, dome.zoom, centre);
  double u0, v0, u1, v1;
  const bool feet = scene.dome.project(dome.pan, dome.tilt, dome.zoom, g, &u0, &v0);
  const bool head = scene.dome.project(dome.pan, dome.tilt, dome.zoom,
                                       g + Vec3{0, 0, opt.target_height}, &u1, &v1);
  f.height_share = feet && head ? std::fabs(v0 - v1) / scene.dome.himg_height : NAN;
  return f;
}

// A box of master pixels as the host reports it, in 1/1024 of the picture.
KORAM_TRACK_FS_RECT to_rect(int32_t width, int32_t height, const double box[4]) {
  KORAM_TRACK_FS_RECT r{};
  r.ul.x = zelt::to_q1024(box[0], width);
  r.ul.y = zelt::to_q1024(box[1], height);
  r.lr.x = zelt::to_q1024(box[2], width);
  r.lr.y = zelt::to_q1024(box[3], height);
  return r;
}

// What the host's analytics reports of the target: one object while the
// master camera sees it, a new identifier each time it comes back, and its
// history of rectangles newest first.
class TargetTrack {
 public:
  template <class Cam>
  void see(const Cam &cam, const double box[4], SimFrame *f, zelt::TrackFrame *tf) {
    if (!was_visible_) {
      ++id_;
      history_.clear();
    }
    const KORAM_TRACK_FS_RECT r = to_rect(cam.width, cam.height, box);
    history_.push_front(r);
    if (history_.size() > kHistoryCap) history_.pop_back();
    f->rect = r;
    f->id = id_;
    tf->objects.push_back({id_, r});
    tf->followed = 0;
    tf->history.assign(history_.begin(), history_.end());
  }
  void seen(bool visible) { was_visible_ = visible; }

 private:
  std::deque<KORAM_TRACK_FS_RECT> history_;
  int32_t id_ = 0;
  bool was_visible_ = false;
};

// The walkers of SimOptions::crowd. Walker j goes back and forth between
// x = -14 and x = 10 m along y = 7 + 2.5 j m, at 1 + 0.2 j m/s, starting
// 3 j seconds into its walk; its identifiers are 1000 + 100 j + its visits.
class Crowd {
 public:
  Crowd(int n, uint32_t seed) {
    for (int j = 0; j < n; ++j) walkers_.push_back({std::mt19937(seed * 7919u + 1u + unsigned(j))});
  }
  // The walkers the master camera sees at time t go into tf and f, and the
  // frame's objects are listed from left to right. Without the target the
  // host follows nobody (index -1).
  template <class Cam>
  void report(const Cam &cam, double t, const Ground &ground, const SimOptions &opt,
              zelt::TrackFrame *tf, SimFrame *f) {
    for (size_t j = 0; j < walkers_.size(); ++j) {
      Walker &w = walkers_[j];
      const double span = 24, s = std::fmod((t + 3.0 * j) * (1.0 + 0.2 * j), 2 * span);
      Vec3 g{-14 + (s < span ? s : 2 * span - s), 7 + 2.5 * j, 0};
      g.z = ground.height(g.x, g.y);
      double box[4];
      const bool seen = target_rect(cam, g, opt, w.rng, box);
      if (seen && !w.was_visible) ++w.visits;
      w.was_visible = seen;
      if (!seen) continue;
      f->others.push_back({int32_t(1000 + 100 * j) + w.visits, to_rect(cam.width, cam.height, box)});
    }
    if (f->others.empty()) return;
    const int32_t followed = tf->objects.empty() ? -1 : tf->objects[0].id;
    tf->objects.insert(tf->objects.end(), f->others.begin(), f->others.end());
    std::stable_sort(tf->objects.begin(), tf->objects.end(),
                     [](const zelt::TrackObject &a, const zelt::TrackObject &b) {
                       return a.rect.ul.x < b.rect.ul.x;
                     });
    tf->followed = -1;
    for (size_t i = 0; i < tf->objects.size(); ++i)
      if (tf->objects[i].id == followed) tf->followed = int32_t(i);
  }

 private:
  struct Walker {
    std::mt19937 rng;
    int32_t visits = 0;
    bool was_visible = false;
  };
  std::vector<Walker> walkers_;
};

// Of the FOLLOW frames with the target within reach: how often the speed
// turns the dome toward it, per axis.
void count_toward(SimResult *res) {
  size_t pan_ok = 0, tilt_ok = 0;
  for (const SimFrame &f : res->frames) {
    if (f.cmd.action != zelt::Action::follow) continue;
    const double dp = wrap180(f.target_pan - f.dome_pan), dt = f.target_tilt - f.dome_tilt;
    if (std::fabs(dp) > 0.5 && std::fabs(dp) < 45 && f.cmd.vx != 0) {
      ++res->pan_samples;
      pan_ok += (dp > 0) == (f.cmd.vx > 0);
    }
    if (std::fabs(dt) > 0.5 && std::fabs(dt) < 45 && f.cmd.vy != 0) {
      ++res->tilt_samples;
      tilt_ok += (dt > 0) == (f.cmd.vy > 0);
    }
  }
  if (res->pan_samples) res->pan_toward = double(pan_ok) / double(res->pan_samples);
  if (res->tilt_samples) res->tilt_toward = double(tilt_ok) / double(res->tilt_samples);
}

// Of the following frames with the target's true rate beyond the dead zone:
// how often the commanded speed has the rate's sign, per axis.
void count_rate_signs(SimResult *res) {
  constexpr double kDeadZone = 20;  // the library's, thousandths of a degree per frame
  size_t pan_ok = 0, tilt_ok = 0;
  int32_t following = -1;  // the identifier followed, -1: none
  for (size_t k = 0; k + 1 < res->frames.size(); ++k) {
    const SimFrame &f = res->frames[k], &g = res->frames[k + 1];
    if (f.cmd.action == zelt::Action::follow) following = f.id;
    if (f.cmd.action != zelt::Action::follow && f.cmd.action != zelt::Action::stop) following = -1;
    if (following < 0 || f.id != following || !g.visible || g.id != f.id) continue;
    const double pan_rate = wrap180(g.target_pan - f.target_pan) * 1000;
    const double tilt_rate = (g.target_tilt - f.target_tilt) * 1000;
    if (std::fabs(pan_rate) > kDeadZone) {
      ++res->pan_rate_samples;
      pan_ok += f.cmd.vx != 0 && (pan_rate > 0) == (f.cmd.vx > 0);
    }
    if (std::fabs(tilt_rate) > kDeadZone) {
      ++res->tilt_rate_samples;
      tilt_ok += f.cmd.vy != 0 && (tilt_rate > 0) == (f.cmd.vy > 0);
    }
  }
  if (res->pan_rate_samples) res->pan_with_rate = double(pan_ok) / double(res->pan_rate_samples);
  if (res->tilt_rate_samples) {
    res->tilt_with_rate = double(tilt_ok) / double(res->tilt_rate_samples);
  }
}

// The settled frames' figures: how many, how many on target, the centring
// error, the target's height share and the runs of frames with the target
// lost.
void count_settled(SimResult *res) {
  std::vector<double> cent, height;
  size_t in_range = 0;
  int loss_start = -1;
  for (const SimFrame &f : res->frames) {
    if (f.visible) ++res->visible;
    const bool lost = f.settled && !f.in_view;
    if (f.settled) {
      ++res->settled;
      if (f.in_view) ++res->in_view;
      cent.push_back(f.centring_deg);
      if (!std::isnan(f.height_share)) height.push_back(f.height_share);
      in_range += f.height_share >= kHeightShareLow && f.height_share <= kHeightShareHigh;
    }
    if (lost && loss_start < 0) loss_start = f.frame;
    if (!lost && loss_start >= 0) {
      res->losses.push_back({loss_start, f.frame - 1});
      loss_start = -1;
    }
  }
  if (loss_start >= 0) res->losses.push_back({loss_start, res->frames.back().frame});
  res->centring = percentiles(cent);
  res->height = percentiles(height);
  if (res->settled) res->height_in_range = double(in_range) / double(res->settled);
}

template <class Scene>
SimResult simulate(zelt::Instance &inst, const zelt::Calibration &cal, const Scene &scene,
                   const TargetPath &path, const SimOptions &opt) {
  SimResult res;
  std::mt19937 rng(opt.seed);
  const double duration = opt.duration > 0 ? opt.duration : path.duration();
  const int frames = std::max(1, static_cast<int>(std::lround(duration * opt.fps)));
  SimDome dome = start_dome(scene, opt);
  TargetTrack target;
  Crowd crowd(opt.crowd, opt.seed);
  int first_position = -1;
  int position_window_end = -1;  // last frame of the newest positioning window
  res.frames.reserve(size_t(frames));

  for (int k = 0; k < frames; ++k) {
    if (opt.progress && (k % 50 == 0 || k + 1 == frames)) opt.progress(k + 1, frames);
    Vec3 g = path.at(k / opt.fps);
    g.z = scene.ground.height(g.x, g.y);
    zelt::DomeReading reading;
    if (opt.external != nullptr &&
        !opt.external->observe(k, &dome.pan, &dome.tilt, &dome.zoom, &reading)) {
      res.error = "the dome stopped answering at frame " + std::to_string(k);
      break;
    }
    SimFrame f = observe(scene, dome, g, opt, k);
    double box[4] = {0, 0, 0, 0};
    f.visible = target_rect(scene.cam, g, opt, rng, box);
    zelt::TrackFrame tf;
    tf.dome = opt.external != nullptr ? reading : dome.reading();
    tf.smoothing = opt.smoothing;
    if (f.visible) target.see(scene.cam, box, &f, &tf);
    target.seen(f.visible);
    if (opt.no_history) tf.history.clear();
    crowd.report(scene.cam, f.time, scene.ground, opt, &tf, &f);

    zelt::Result<zelt::TrackCommand> c = inst.track(cal, tf);
    if (!c) {
      if (res.error.empty()) res.error = "frame " + std::to_string(k) + ": " + c.error().message;
      f.status = static_cast<int32_t>(c.error().code);
    } else {
      f.cmd = c.value();
      f.status = f.cmd.status;
    }
    if (f.cmd.action == zelt::Action::position) {
      if (first_position < 0) first_position = k;
      position_window_end = k + kPositionWait;
    }
    f.settled = f.visible && first_position >= 0 && k > position_window_end;
    if (opt.external != nullptr) {
      opt.external->command(k, f.cmd);
    } else {
      dome.command(f.cmd);
      dome.advance(opt.dome);
    }
    res.frames.push_back(f);
  }
  count_toward(&res);
  count_rate_signs(&res);
  count_settled(&res);
  return res;
}

}  // namespace

SimResult simulate_tracking(zelt::Instance &inst, const zelt::Calibration &cal,
                            const PinholeScene &scene, const TargetPath &path,
                            const SimOptions &opt) {
  return simulate(inst, cal, scene, path, opt);
}

SimResult simulate_tracking(zelt::Instance &inst, const zelt::Calibration &cal,
                            const FisheyeScene &scene, const TargetPath &path,
                            const SimOptions &opt) {
  return simulate(inst, cal, scene, path, opt);
}

}  // namespace zelt_tool
