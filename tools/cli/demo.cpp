// zelt demo: the library on built-in scenes, end to end.
//
// For a pinhole and a fisheye master camera, each with a dome beside it:
// point pairs generated from the scene's ground truth are calibrated through
// the library, a grid of master pixels is located and compared with the true
// dome direction, and a target is followed in closed loop with a simulated
// dome, once with the speed smoothing off and once on. Prints a summary and
// writes SVG plots and the generated data into the output folder.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "cli/commands.h"
#include "common/csv.h"
#include "common/json.h"
#include "common/setup.h"
#include "sim/sim.h"
#include "common/svg.h"

namespace zelt_tool {

namespace fs = std::filesystem;

namespace {

struct DemoOptions {
  std::string out_dir = "zelt-demo";    // absolute (the library's output folder is the cwd)
  std::string out_shown = "zelt-demo";  // as the user typed it, for messages
  std::string trace_shown;              // --trace as typed; empty: none
  uint32_t seed = 1;
  double pixel_noise = 0, angle_noise = 0, rect_noise = 1.0;
  double duration = 0;
  bool progress = true;
  bool colocated = false;
  bool have_offset = false;
  Vec3 offset;
  Terrain terrain = Terrain::flat;
  // The calibration models, each calibrated and tracked with.
  std::vector<zelt::CaliModel> models = {zelt::CaliModel::colocated};
  // The dome field of view the instances are given, tenths of a degree;
  // 0: the simulated dome's own.
  int32_t dome_hfov = 0;
  int32_t zoom_mode = 2;  // the library's: 2 the size rule, 4 the tilt rule
  int crowd = 0;          // walkers beside the target
  bool no_history = false;
  // How the files count the dome's angles (the simulated dome counts in the
  // library's convention; its pairs, readings and commands are written as
  // a dome of this convention reports and takes them).
  DomeConvention convention;
};

// "" for the colocated model, "-ground-plane" for the other: what the
// model adds to a run's label and file names.
std::string model_suffix(zelt::CaliModel m) {
  return m == zelt::CaliModel::ground_plane ? "-ground-plane" : "";
}

struct PointingRun {
  std::string model;       // the run's name: the camera, "-ground-plane" for that model
  std::string camera;      // pinhole or fisheye
  std::string cali_model;  // colocated or ground-plane
  size_t pairs = 0;
  bool calibrated = false;
  std::string fit;       // one line describing the fitted result
  std::string error;     // why calibration failed
  Percentiles back;      // pairs located back against their own angles
  Percentiles pointing;  // grid against the ground truth
  size_t failed = 0;     // grid points the library did not locate
};

std::string fmt(const char *f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

double axis_error_tenths(const DomeGeometry &d, const zelt::Location &l, Vec3 truth_dir) {
  return angle_between(d.direction(l.pan / 10.0, l.tilt / 10.0), truth_dir);
}

void write_pairs_csv(const std::string &path, const std::vector<GeneratedPair> &pairs,
                     const DomeConvention &conv) {
  std::ofstream f(path);
  f << "# point pairs of the demo scene: master pixel, dome pan and tilt (tenths)\n";
  f << "x,y,pan,tilt\n";
  for (const GeneratedPair &g : pairs) {
    f << g.px << "," << g.py << "," << conv.pan_turn(g.pair.pan) << ","
      << conv.tilt_turn(g.pair.tilt) << "\n";
  }
}

std::string fit_line(const zelt::Calibration &c) {
  std::ostringstream o;
  if (c.ground_plane()) {
    const KORAM_TRACK_FS_GROUND_RESULT g = c.ground();
    o << "ground plane, pairs off by " << fmt("%.3f", g.rms_deg) << " rms, "
      << fmt("%.3f", g.max_deg) << " max; master camera seen from the dome "
      << fmt("%.3f", g.dome_to_master[0]) << " " << fmt("%.3f", g.dome_to_master[1]) << " "
      << fmt("%.3f", g.dome_to_master[2]) << " (its heights)";
    if (g.fx > 0) o << "; fx " << fmt("%.1f", g.fx) << " fy " << fmt("%.1f", g.fy);
  } else if (c.model() == zelt::CameraModel::pinhole) {
    const zelt::PinholeParams p = c.pinhole();
    o << "fx " << p.fx << " fy " << p.fy << " u0 " << p.u0 << " v0 " << p.v0 << " a0 " << p.a0
      << " b0 " << p.b0;
  } else {
    const auto m = c.matrix();
    o << "matrix";
    for (double v : m) o << " " << fmt("%.3f", v);
  }
  return o.str();
}

// ------------------------------------------------------------------ pointing

// What a camera model changes in the common pointing run.
struct GridSpec {
  int cell = 40;  // one located pixel per cell x cell square of the master picture
  // Squares whose centre it refuses are left out of the plot; empty: none.
  std::function<bool(int px, int py)> in_picture;
  // Ground points it refuses stay grey in the plot; empty: none.
  std::function<bool(Vec3 ground)> ground_ok;
  std::string note;                                   // appended to the plot's subtitle
  double circle_cx = 0, circle_cy = 0, circle_r = 0;  // lens circle drawn on the plot
};

// A camera of the demo: its setup and scene, and once calibrated its result
// and pointing figures.
template <class Scene>
struct DemoCamera {
  CameraSetup setup;
  Scene scene;
  zelt::Calibration cal;
  PointingRun run;
};

// The dome at its master camera (--colocated) or this far from it
// (--dome-offset), over the terrain of --terrain; the instances told the
// simulated dome's field of view at zoom 1, or --dome-hfov's.
template <class Scene>
void place_dome(const DemoOptions &opt, Scene *scene, CameraSetup *setup) {
  if (opt.colocated) scene->dome.pos = scene->cam.pos;
  if (opt.have_offset) scene->dome.pos = scene->cam.pos + opt.offset;
  scene->ground.terrain = opt.terrain;
  setup->convention = opt.convention;
  setup->dome_hfov = opt.dome_hfov > 0 ? opt.dome_hfov
                                       : static_cast<int32_t>(std::lround(
                                             scene->dome.hfov_deg(10) * 10));
}

DemoCamera<PinholeScene> pinhole_camera(const DemoOptions &opt) {
  DemoCamera<PinholeScene> c;
  c.scene = default_pinhole_scene();
  place_dome(opt, &c.scene, &c.setup);
  c.setup.mimg_width = c.scene.cam.width;
  c.setup.mimg_height = c.scene.cam.height;
  c.setup.calib_width = c.scene.calib_width;
  c.setup.calib_height = c.scene.calib_height;
  return c;
}

// Its tracking picture is half the fisheye picture, so that a tracking pixel
// is exactly two fisheye pixels.
DemoCamera<FisheyeScene> fisheye_camera(const DemoOptions &opt) {
  DemoCamera<FisheyeScene> c;
  c.scene = default_fisheye_scene();
  place_dome(opt, &c.scene, &c.setup);
  const FisheyeCamera &cam = c.scene.cam;
  c.setup.model = zelt::CameraModel::fisheye;
  c.setup.mimg_width = cam.width;
  c.setup.mimg_height = cam.height;
  c.setup.timg_width = cam.width / 2;
  c.setup.timg_height = cam.height / 2;
  c.setup.cx = cam.cx, c.setup.cy = cam.cy, c.setup.cr = cam.cr;
  c.setup.f1 = cam.f1, c.setup.f2 = cam.f2, c.setup.f3 = cam.f3;
  return c;
}

// The pairs located back, each against its own dome angles.
template <class Scene>
Percentiles locate_back(zelt::Instance &inst, const DemoCamera<Scene> &c,
                        const std::vector<GeneratedPair> &pairs) {
  std::vector<double> back;
  for (const GeneratedPair &g : pairs) {
    zelt::Result<zelt::Location> l =
        inst.locate(c.cal, zelt::Rect8192::point(int16_t(g.pair.x), int16_t(g.pair.y)),
                    c.setup.mimg_width, c.setup.mimg_height);
    if (l) {
      back.push_back(axis_error_tenths(
          c.scene.dome, l.value(), c.scene.dome.direction(g.pair.pan / 10.0, g.pair.tilt / 10.0)));
    }
  }
  return percentiles(back);
}

// A grid of master pixels located and compared with the true direction from
// the dome to the ground under each: a heat-map cell per grid square, and
// the errors of those located in *errs.
template <class Scene>
std::vector<HeatCell> locate_grid(zelt::Instance &inst, const DemoCamera<Scene> &c,
                                  const GridSpec &grid, std::vector<double> *errs,
                                  size_t *failed) {
  const Scene &scene = c.scene;
  const int cell = grid.cell;
  std::vector<HeatCell> cells;
  for (int y = 0; y < scene.cam.height; y += cell) {
    for (int x = 0; x < scene.cam.width; x += cell) {
      const int px = x + cell / 2, py = y + cell / 2;
      if (grid.in_picture && !grid.in_picture(px, py)) continue;
      HeatCell hc{double(x), double(y), double(x + cell), double(y + cell), NAN};
      Vec3 g;
      if (scene.ground.hit(scene.cam.pos, scene.cam.ray(px, py), &g) &&
          (!grid.ground_ok || grid.ground_ok(g))) {
        const zelt::Rect8192 r =
            zelt::Rect8192::point(int16_t(zelt::to_q8192(px, c.setup.mimg_width)),
                                  int16_t(zelt::to_q8192(py, c.setup.mimg_height)));
        zelt::Result<zelt::Location> l =
            inst.locate(c.cal, r, c.setup.mimg_width, c.setup.mimg_height);
        if (l) {
          hc.value = axis_error_tenths(scene.dome, l.value(), g - scene.dome.pos);
          errs->push_back(hc.value);
        } else {
          ++*failed;
        }
      }
      cells.push_back(hc);
    }
  }
  return cells;
}

void pointing_plot(const std::string &path, const PointingRun &run, int width, int height,
                   const std::vector<HeatCell> &cells, const std::vector<GeneratedPair> &pairs,
                   const GridSpec &grid) {
  std::vector<Marker> marks;
  for (const GeneratedPair &g : pairs) marks.push_back({double(g.px), double(g.py)});
  const double vmax = std::max(0.1, std::ceil(run.pointing.max * 10) / 10);
  write_text(path,
             heatmap_svg("Pointing error, " + run.model + " master camera",
                         "angle between the dome axis the library gives for a pixel and the true "
                         "direction to the ground under it\nmedian " +
                             fmt("%.2f", run.pointing.median) + ", p90 " +
                             fmt("%.2f", run.pointing.p90) + ", max " +
                             fmt("%.2f", run.pointing.max) + " degrees over " +
                             std::to_string(run.pointing.count) + " points" + grid.note,
                         width, height, cells, marks, vmax, "degrees", grid.circle_cx,
                         grid.circle_cy, grid.circle_r));
}

// The run both camera models share: the pairs are written out and calibrated
// through the library, located back against their own dome angles, and a grid
// of master pixels is located against the ground truth. The result stays in
// the camera for the tracking runs.
template <class Scene>
void calibrate_and_locate(const DemoOptions &opt, const std::string &model,
                          const std::vector<GeneratedPair> &pairs, const GridSpec &grid,
                          DemoCamera<Scene> *c) {
  PointingRun &run = c->run;
  run.model = model;
  run.cali_model = cali_model_name(c->setup.cali_model);
  run.pairs = pairs.size();
  zelt::Result<zelt::Instance> inst = make_instance(c->setup);
  if (!inst) {
    run.error = inst.error().message;
    return;
  }
  std::vector<zelt::PointPair> pp;
  for (const GeneratedPair &g : pairs) pp.push_back(g.pair);
  zelt::Result<zelt::Calibration> cal =
      inst->calibrate(pp, c->setup.mimg_width, c->setup.mimg_height);
  if (!cal) {
    run.error = cal.error().message;
    return;
  }
  c->cal = cal.value();
  run.calibrated = true;
  run.fit = fit_line(c->cal);
  const std::string stem = opt.out_dir + "/calibration-" + model;
  write_calibration(stem + ".bin", stem + ".json", c->cal,
                    calibration_json(c->setup, c->cal, pairs.size()));
  run.back = locate_back(inst.value(), *c, pairs);
  std::vector<double> errs;
  const std::vector<HeatCell> cells = locate_grid(inst.value(), *c, grid, &errs, &run.failed);
  run.pointing = percentiles(errs);
  pointing_plot(opt.out_dir + "/pointing-" + model + ".svg", run, c->scene.cam.width,
                c->scene.cam.height, cells, pairs, grid);
}

// The camera's pairs, written out once, calibrated with each model of the
// options: one camera of the demo per model.
template <class Scene>
std::vector<DemoCamera<Scene>> calibrate_models(const DemoOptions &opt,
                                                const DemoCamera<Scene> &base,
                                                const std::string &camera,
                                                const std::vector<GeneratedPair> &pairs,
                                                const GridSpec &grid) {
  write_pairs_csv(opt.out_dir + "/pairs-" + camera + ".csv", pairs, opt.convention);
  std::vector<DemoCamera<Scene>> out;
  for (zelt::CaliModel m : opt.models) {
    DemoCamera<Scene> c = base;
    c.setup.cali_model = m;
    c.run.camera = camera;
    calibrate_and_locate(opt, camera + model_suffix(m), pairs, grid, &c);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<DemoCamera<PinholeScene>> pointing(const DemoOptions &opt,
                                               const DemoCamera<PinholeScene> &c,
                                               std::mt19937 &rng) {
  const std::vector<GeneratedPair> pairs =
      pinhole_pairs(c.scene, 5, 4, opt.pixel_noise, opt.angle_noise, rng);
  GridSpec grid;
  grid.cell = 40;
  return calibrate_models(opt, c, "pinhole", pairs, grid);
}

std::vector<DemoCamera<FisheyeScene>> pointing(const DemoOptions &opt,
                                               const DemoCamera<FisheyeScene> &c,
                                               std::mt19937 &rng) {
  const FisheyeScene &scene = c.scene;
  const std::vector<GeneratedPair> pairs =
      fisheye_pairs(scene, 3, 8, opt.pixel_noise, opt.angle_noise, rng);
  GridSpec grid;
  grid.cell = 64;
  grid.in_picture = [&scene](int px, int py) {
    return std::hypot(px - scene.cam.cx, py - scene.cam.cy) <= scene.cam.cr;
  };
  // Rays near the rim run almost level: keep the ground within 40 m.
  grid.ground_ok = [&scene](Vec3 g) { return norm(g - scene.cam.pos) < 40; };
  grid.note = " (grey: ground farther than 40 m)";
  grid.circle_cx = scene.cam.cx, grid.circle_cy = scene.cam.cy, grid.circle_r = scene.cam.cr;
  return calibrate_models(opt, c, "fisheye", pairs, grid);
}

// ------------------------------------------------------------------ tracking

void write_frames_csv(const std::string &path, const SimResult &r, bool crowd,
                      const DomeConvention &conv) {
  // The frames as a host records them: the input of 'zelt track' (with the
  // walkers beside the target, the followed column marks the target).
  std::ofstream f(path);
  f << "# demo tracking run: rectangles in 1/1024 of the picture, dome readings in tenths\n";
  f << "frame,id,left,top,right,bottom," << (crowd ? "followed," : "")
    << "dome_pan,dome_tilt,dome_zoom\n";
  for (const SimFrame &s : r.frames) {
    const int32_t pan =
        conv.pan_turn(static_cast<int32_t>(std::lround(wrap360(s.dome_pan) * 10)) % 3600);
    const int32_t tilt = conv.tilt_turn(static_cast<int32_t>(std::lround(s.dome_tilt * 10)));
    const int32_t zoom = static_cast<int32_t>(std::lround(s.dome_zoom));
    auto row = [&](const zelt::TrackObject &o, bool followed) {
      f << s.frame << "," << o.id << "," << o.rect.ul.x << "," << o.rect.ul.y << ","
        << o.rect.lr.x << "," << o.rect.lr.y << "," << (crowd ? (followed ? "1," : "0,") : "")
        << pan << "," << tilt << "," << zoom << "\n";
    };
    if (s.visible) row({s.id, s.rect}, true);
    for (const zelt::TrackObject &o : s.others) row(o, false);
    if (!s.visible && s.others.empty()) {
      f << s.frame << ",,,,,," << (crowd ? "," : "") << pan << "," << tilt << "," << zoom << "\n";
    }
  }
}

void write_commands_csv(const std::string &path, const SimResult &r, const DomeConvention &conv) {
  CommandCsv csv;
  for (const SimFrame &f : r.frames) csv.add(f.frame, f.status, conv.from_library(f.cmd));
  write_text(path, csv.text());
}

std::string loss_text(const SimResult &r, double fps, size_t max_runs) {
  if (r.losses.empty()) return "none";
  std::ostringstream o;
  for (size_t i = 0; i < r.losses.size() && i < max_runs; ++i) {
    o << (i ? ", " : "") << r.losses[i].first << "-" << r.losses[i].last << " ("
      << fmt("%.1f", r.losses[i].first / fps) << " s)";
  }
  if (r.losses.size() > max_runs) o << " and " << r.losses.size() - max_runs << " more";
  return o.str();
}

// Stretches of the time axis with the target outside the master picture, and
// counted frames with it outside the dome picture.
std::vector<Band> loss_bands(const SimResult &r, const SimOptions &o) {
  std::vector<Band> bands;
  auto add_runs = [&](auto pred, const std::string &colour) {
    int start = -1;
    for (size_t i = 0; i <= r.frames.size(); ++i) {
      const bool on = i < r.frames.size() && pred(r.frames[i]);
      if (on && start < 0) start = int(i);
      if (!on && start >= 0) {
        bands.push_back({r.frames[size_t(start)].time, r.frames[i - 1].time + 1 / o.fps, colour});
        start = -1;
      }
    }
  };
  add_runs([](const SimFrame &f) { return !f.visible; }, "#e6e6e6");
  add_runs([](const SimFrame &f) { return f.settled && !f.in_view; }, "#f7c9c9");
  return bands;
}

// The command of every frame as a strip of colours.
Panel command_strip(const SimResult &r, const SimOptions &o) {
  static const struct {
    zelt::Action action;
    const char *colour, *name;
  } kCommands[] = {{zelt::Action::position, "#9467bd", "POSITION"},
                   {zelt::Action::keep, "#ff7f0e", "KEEP"},
                   {zelt::Action::follow, "#2ca02c", "FOLLOW"},
                   {zelt::Action::stop, "#d62728", "STOP"},
                   {zelt::Action::none, "#cccccc", "none (no object)"}};
  Panel p;
  p.ylabel = "command";
  p.strip = true;
  for (const auto &c : kCommands) p.strip_legend.push_back({c.colour, c.name, true});
  for (size_t i = 0; i < r.frames.size();) {
    size_t j = i;
    while (j < r.frames.size() && r.frames[j].cmd.action == r.frames[i].cmd.action) ++j;
    for (const auto &c : kCommands) {
      if (c.action == r.frames[i].cmd.action) {
        p.bands.push_back({r.frames[i].time, r.frames[j - 1].time + 1 / o.fps, c.colour});
      }
    }
    i = j;
  }
  return p;
}

// The dome's zoom and the target's height in the dome picture, with the
// band of heights a user wants to see.
Panel zoom_panel(const SimResult &r, const std::vector<Band> &bands) {
  Series zoom{"dome zoom", "#1f77b4"}, share{"target height / picture height", "#222222"};
  Series low{"10 % and 60 %", "#999999"}, high{"", "#999999"};
  share.right = low.right = high.right = low.dashed = high.dashed = true;
  for (const SimFrame &f : r.frames) {
    zoom.x.push_back(f.time), zoom.y.push_back(f.dome_zoom / 10);
    share.x.push_back(f.time), share.y.push_back(f.visible ? f.height_share : NAN);
  }
  const double t0 = r.frames.empty() ? 0 : r.frames.front().time;
  const double t1 = r.frames.empty() ? 1 : r.frames.back().time;
  low.x = high.x = {t0, t1};
  low.y = {kHeightShareLow, kHeightShareLow};
  high.y = {kHeightShareHigh, kHeightShareHigh};
  Panel p{"zoom, x", {zoom, share, low, high}, bands};
  p.ymin = 0;
  p.ylabel_right = "share of the picture";
  p.ymin_right = 0;
  return p;
}

void tracking_plot(const std::string &path, const std::string &label, const SimResult &r,
                   const SimOptions &o) {
  Series tp{"target", "#222222"}, dp{"dome", "#1f77b4"};
  Series tt{"target", "#222222"}, dt{"dome", "#1f77b4"};
  Series ce{"centring error", "#d62728"}, hf{"half the dome's horizontal field of view", "#999999"};
  hf.dashed = true;
  double prev_t = NAN, prev_d = NAN;
  for (const SimFrame &f : r.frames) {
    const double t = f.time;
    const double a = wrap180(f.target_pan), b = wrap180(f.dome_pan);
    // Break a line where the pan wraps round.
    tp.x.push_back(t), tp.y.push_back(std::fabs(a - prev_t) > 180 ? NAN : a);
    dp.x.push_back(t), dp.y.push_back(std::fabs(b - prev_d) > 180 ? NAN : b);
    prev_t = a, prev_d = b;
    tt.x.push_back(t), tt.y.push_back(f.target_tilt);
    dt.x.push_back(t), dt.y.push_back(f.dome_tilt);
    ce.x.push_back(t), ce.y.push_back(f.centring_deg);
    hf.x.push_back(t), hf.y.push_back(f.hfov_deg / 2);
  }
  const std::vector<Band> bands = loss_bands(r, o);
  Panel p3{"degrees", {ce, hf}, bands};
  p3.ymin = 0;
  const std::string sub =
      "target in the dome picture on " + fmt("%.1f", 100 * r.in_view_fraction()) +
      "% of the counted frames\ncentring error median " + fmt("%.2f", r.centring.median) +
      ", p90 " + fmt("%.2f", r.centring.p90) + ", max " + fmt("%.2f", r.centring.max) +
      " degrees\ntarget height in the dome picture median " + fmt("%.2f", r.height.median) +
      " of the picture height, between 10 % and 60 % in " + fmt("%.1f", 100 * r.height_in_range) +
      "% of the counted frames";
  write_text(path, panels_svg("Closed-loop tracking, " + label, sub, "time, seconds",
                              {{"pan, degrees", {tp, dp}, bands},
                               {"tilt, degrees", {tt, dt}, bands},
                               p3,
                               zoom_panel(r, bands),
                               command_strip(r, o)},
                              {{"#e6e6e6", "target outside the master picture", true},
                               {"#f7c9c9", "target outside the dome picture (counted frame)",
                                true}}));
}

const Command kDemo{
    "demo",
    "[OPTIONS]",
    "Run the library on built-in scenes and show what it does.",
    "For a pinhole and a fisheye master camera, each with a dome beside it: point\n"
    "pairs from the scene's ground truth (pixels rounded, optional noise) are\n"
    "calibrated (with each --model), a grid of points is located and compared\n"
    "with the true dome direction, and with each camera and model a walking\n"
    "target is followed in closed loop by a simulated dome, with the speed\n"
    "smoothing off and on, the library told the dome's field of view. Prints a\n"
    "summary (per run: on target, centring, the target's height in the dome\n"
    "picture, the speeds' signs against its motion) and writes SVG plots, the\n"
    "generated pairs and frames (inputs for\n"
    "'zelt calibrate' and 'zelt track') and the calibration results into the\n"
    "output folder. The same seed gives the same figures.",
    {
        {"output", 'o', "DIR", "output folder (default zelt-demo)"},
        {"seed", 0, "N", "random seed (default 1)"},
        {"pixel-noise", 0, "PX", "Gaussian noise on the pairs' pixels, pixels (default 0)"},
        {"angle-noise", 0, "DEG", "Gaussian noise on the pairs' dome angles, degrees (default 0)"},
        {"rect-noise", 0, "PX", "jitter of the tracked rectangle's corners, pixels (default 1)"},
        {"duration", 0, "S", "length of the tracking run in seconds (default: the whole path)"},
        {"colocated", 0, "", "put each dome at its master camera's position (no parallax)"},
        {"dome-offset", 0, "DX,DY,DZ",
         "put each dome this far from its master camera, metres (east, north, up)"},
        {"model", 0, "MODEL",
         "calibration model: colocated (default, the dome at the master camera), "
         "ground-plane (the dome anywhere beside it), or both side by side"},
        {"terrain", 0, "TERRAIN",
         "the ground: flat (default), slope (tilted by 5 degrees) or steps (two levels "
         "0.3 m apart)"},
        {"dome-hfov", 0, "DEG",
         "the dome's field of view at zoom 1 the library is told, degrees (default: the "
         "simulated dome's, 54.1)"},
        {"zoom-mode", 0, "MODE",
         "the library's zoom rule: 2 (default) the object's size, 4 the tilt rule (1x at "
         "30 degrees down, the library's own values)"},
        {"crowd", 0, "N", "N other people crossing the scene beside the target (default 0)"},
        {"no-history", 0, "",
         "the host passes no history: the library keeps the followed object's own"},
        {"pan-direction", 0, "DIR",
         "write the pairs, readings and commands for a dome whose pan grows ccw (default, "
         "the library's) or cw seen from above"},
        {"tilt-sign", 0, "SIGN", "the same for its tilt: growing down (default) or up"},
        {"quiet", 'q', "", "no progress line"},
        {"trace", 0, "DIR", "keep the library's standard output and trace files in DIR"},
        {"help", 'h', "", "show this help and exit"},
    }};

}  // namespace

const Command &demo_command() {
  return kDemo;
}

namespace {

// The options of the tracking runs: the dome field of view the instances
// are told, the zoom rule, the walkers, the history.
bool tracking_options(const Args &a, DemoOptions *opt, std::string *error) {
  double hfov = 0;
  long long crowd = 0, zoom_mode = 2;
  if ((a.has("dome-hfov") &&
       !parse_double("dome-hfov", a.get("dome-hfov"), 0.1, kMaxDomeHfov / 10.0, &hfov, error)) ||
      (a.has("crowd") && !parse_int("crowd", a.get("crowd"), 0, 32, &crowd, error)) ||
      (a.has("zoom-mode") && !parse_int("zoom-mode", a.get("zoom-mode"), 2, 4, &zoom_mode, error))) {
    return false;
  }
  if (zoom_mode == 3) {
    *error = "option '--zoom-mode': expected 2 or 4, got 3";
    return false;
  }
  opt->dome_hfov = static_cast<int32_t>(std::lround(hfov * 10));
  opt->crowd = static_cast<int>(crowd);
  opt->zoom_mode = static_cast<int32_t>(zoom_mode);
  opt->no_history = a.has("no-history");
  if (a.has("pan-direction") && !parse_pan_direction(a.get("pan-direction"), &opt->convention.pan)) {
    *error = "option '--pan-direction': expected ccw or cw, got '" + a.get("pan-direction") + "'";
    return false;
  }
  if (a.has("tilt-sign") && !parse_tilt_sign(a.get("tilt-sign"), &opt->convention.tilt)) {
    *error = "option '--tilt-sign': expected down or up, got '" + a.get("tilt-sign") + "'";
    return false;
  }
  return true;
}

// The demo's option values (the folders as typed and in absolute form).
bool demo_options(const Args &a, DemoOptions *opt, std::string *error) {
  if (!a.positional().empty()) {
    *error = "unexpected argument '" + a.positional()[0] + "'";
    return false;
  }
  long long seed = 1;
  if ((a.has("seed") && !parse_int("seed", a.get("seed"), 0, 4294967295LL, &seed, error)) ||
      (a.has("pixel-noise") &&
       !parse_double("pixel-noise", a.get("pixel-noise"), 0, 100, &opt->pixel_noise, error)) ||
      (a.has("angle-noise") &&
       !parse_double("angle-noise", a.get("angle-noise"), 0, 10, &opt->angle_noise, error)) ||
      (a.has("rect-noise") &&
       !parse_double("rect-noise", a.get("rect-noise"), 0, 100, &opt->rect_noise, error)) ||
      (a.has("duration") &&
       !parse_double("duration", a.get("duration"), 0.1, 3600, &opt->duration, error))) {
    return false;
  }
  opt->seed = static_cast<uint32_t>(seed);
  opt->progress = !a.has("quiet");
  opt->colocated = a.has("colocated");
  if (a.has("dome-offset")) {
    std::vector<double> v;
    std::istringstream in(a.get("dome-offset"));
    for (std::string cell; std::getline(in, cell, ',');) {
      double d;
      if (!parse_double("dome-offset", cell, -100, 100, &d, error)) return false;
      v.push_back(d);
    }
    if (v.size() != 3) {
      *error = "option '--dome-offset': expected DX,DY,DZ";
      return false;
    }
    opt->have_offset = true;
    opt->offset = {v[0], v[1], v[2]};
  }
  if (a.has("model")) {
    const std::string m = a.get("model");
    zelt::CaliModel one;
    if (m == "both") {
      opt->models = {zelt::CaliModel::colocated, zelt::CaliModel::ground_plane};
    } else if (parse_cali_model(m, &one)) {
      opt->models = {one};
    } else {
      *error = "option '--model': expected colocated, ground-plane or both, got '" + m + "'";
      return false;
    }
  }
  if (!tracking_options(a, opt, error)) return false;
  if (a.has("terrain") && !parse_terrain(a.get("terrain"), &opt->terrain)) {
    *error = "option '--terrain': expected flat, slope or steps, got '" + a.get("terrain") + "'";
    return false;
  }
  opt->out_shown = a.get("output", "zelt-demo");
  opt->out_dir = absolute_path(opt->out_shown);
  opt->trace_shown = a.get("trace");
  return true;
}

// One closed-loop run: a camera, the smoothing off or on.
struct TrackRun {
  std::string camera;      // the camera run's name (with its model's suffix)
  std::string cali_model;  // colocated or ground-plane
  bool smoothing = false;
  bool run = false;  // false: the camera's calibration failed
  SimOptions so;
  SimResult sim;
};

// "pinhole-smoothing-on": how a run's files are named.
std::string run_name(const TrackRun &t) {
  return t.camera + (t.smoothing ? "-smoothing-on" : "-smoothing-off");
}

// Follows the path with the camera's calibration and writes the run's plot,
// its commands and (smoothing off) the recorded frames. The first refusal of
// the library goes to *track_error.
template <class Scene>
TrackRun track_run(const DemoOptions &opt, const DemoCamera<Scene> &c, bool smoothing,
                   const TargetPath &path, Progress &progress, std::string *track_error) {
  TrackRun t;
  t.camera = c.run.model;
  t.cali_model = c.run.cali_model;
  t.smoothing = smoothing;
  if (!c.run.calibrated) return t;
  t.so.smoothing = smoothing;
  t.so.seed = opt.seed;
  t.so.duration = opt.duration;
  t.so.rect_noise_px = opt.rect_noise;
  t.so.crowd = opt.crowd;
  t.so.no_history = opt.no_history;
  const std::string label =
      t.camera + (smoothing ? ": tracking, smoothing on" : ": tracking, smoothing off");
  t.so.progress = [&progress, label](int k, int n) { progress.update(label, k, n); };
  zelt::Result<zelt::Instance> inst = make_instance(c.setup);
  zelt::Status zoom = inst ? inst->update_config([&](KORAM_TRACK_FS_CONFIG &k) {
    k.zoom_mode = opt.zoom_mode;
  })
                           : zelt::Status(inst.error());
  if (!zoom) {
    if (track_error->empty()) *track_error = zoom.error().message;
    return t;
  }
  t.sim = simulate_tracking(inst.value(), c.cal, c.scene, path, t.so);
  t.run = true;
  if (!t.sim.error.empty() && track_error->empty()) *track_error = t.sim.error;
  tracking_plot(opt.out_dir + "/tracking-" + run_name(t) + ".svg",
                c.run.camera + " camera" +
                    (c.setup.cali_model == zelt::CaliModel::ground_plane ? ", ground plane"
                                                                          : "") +
                    (smoothing ? ", smoothing on (dome reading fed back)"
                               : ", smoothing off (the control's speeds alone)"),
                t.sim, t.so);
  write_commands_csv(opt.out_dir + "/commands-" + run_name(t) + ".csv", t.sim, opt.convention);
  if (!smoothing) {
    write_frames_csv(opt.out_dir + "/frames-" + t.camera + ".csv", t.sim, opt.crowd > 0,
                     opt.convention);
  }
  return t;
}

void pointing_summary(std::ostringstream &s, const std::vector<const PointingRun *> &cams) {
  s << "Calibration and location (pointing error against the ground truth, degrees)\n";
  s << "  camera   model         pairs  fit       pairs back (median/max)  grid points  median  "
       "   p90     max\n";
  for (const PointingRun *r : cams) {
    char line[256];
    if (r->calibrated) {
      std::snprintf(line, sizeof line,
                    "  %-7s  %-12s  %5zu  accepted  %6.3f / %-6.3f          %11zu  %6.3f  %6.3f  "
                    "%6.3f\n",
                    r->camera.c_str(), r->cali_model.c_str(), r->pairs, r->back.median, r->back.max,
                    r->pointing.count, r->pointing.median, r->pointing.p90, r->pointing.max);
    } else {
      std::snprintf(line, sizeof line, "  %-7s  %-12s  %5zu  FAILED: %s\n", r->camera.c_str(),
                    r->cali_model.c_str(), r->pairs, r->error.c_str());
    }
    s << line;
  }
  for (const PointingRun *r : cams) {
    if (r->calibrated) s << "  " << r->model << " result: " << r->fit << "\n";
    if (r->failed) s << "  " << r->model << ": " << r->failed << " grid points not located\n";
  }
}

// One row of the tracking table.
std::string tracking_row(const TrackRun &t) {
  char line[256];
  const std::string cam = t.camera.substr(0, t.camera.find('-'));
  if (!t.run) {
    std::snprintf(line, sizeof line, "  %-7s  %-12s  %-9s  not run: the calibration failed\n",
                  cam.c_str(), t.cali_model.c_str(), t.smoothing ? "on" : "off");
    return line;
  }
  const SimResult &r = t.sim;
  std::snprintf(line, sizeof line,
                "  %-7s  %-12s  %-9s  %7zu  %8.1f%%  %6.2f  %6.2f  %6.2f  %6.2f  %8.1f%%\n",
                cam.c_str(), t.cali_model.c_str(), t.smoothing ? "on" : "off", r.settled,
                100 * r.in_view_fraction(), r.centring.median, r.centring.p90, r.centring.max,
                r.height.median, 100 * r.height_in_range);
  return line;
}

void tracking_summary(std::ostringstream &s, const DemoOptions &opt, const TargetPath &path,
                      const std::vector<TrackRun> &runs, const std::string &track_error) {
  s << "\nClosed-loop tracking (" << fmt("%.1f", path.duration()) << " s path at "
    << SimOptions{}.fps << " frames/s";
  if (opt.crowd > 0) s << ", " << opt.crowd << " other people crossing the scene";
  if (opt.no_history) s << ", the host passes no history";
  if (opt.zoom_mode == 4) s << ", zoom by the tilt rule";
  s << ")\n";
  s << "                                                        centring (deg)          target height\n";
  s << "  camera   model         smoothing  counted  on target  median     p90     max  median  in 10-60%\n";
  for (const TrackRun &t : runs) s << tracking_row(t);
  for (const TrackRun &t : runs) {
    if (!t.run) continue;
    const SimResult &r = t.sim;
    s << "  " << t.camera << ", smoothing " << (t.smoothing ? "on" : "off")
      << ": target outside the dome picture "
      << (r.losses.empty() ? "in no counted frame" : "in frames " + loss_text(r, t.so.fps, 4))
      << "\n    following frames with the speed in the sign of the target's motion (beyond the "
         "dead zone):\n      pan "
      << fmt("%.1f", 100 * r.pan_with_rate) << "%, tilt " << fmt("%.1f", 100 * r.tilt_with_rate)
      << "%; with the speed turning the dome toward the target: pan "
      << fmt("%.0f", 100 * r.pan_toward) << "%, tilt " << fmt("%.0f", 100 * r.tilt_toward)
      << "%\n";
  }
  s << "  counted frames: the master camera sees the target, from the end of the first\n"
       "  positioning on, without the frames of a positioning and its five waiting frames;\n"
       "  target height: feet to head in the dome picture, as a share of its height\n";
  if (!track_error.empty()) s << "  the library refused a frame: " << track_error << "\n";
}

// The files the demo wrote, wrapped at 76 columns.
void files_summary(std::ostringstream &s, const DemoOptions &opt,
                   const std::vector<const PointingRun *> &cams,
                   const std::vector<TrackRun> &runs) {
  s << "\nWrote to " << opt.out_shown << ":\n";
  std::vector<std::string> files;
  for (const PointingRun *r : cams) files.push_back("pointing-" + r->model + ".svg");
  for (const TrackRun &t : runs) files.push_back("tracking-" + run_name(t) + ".svg");
  files.push_back("pairs-pinhole.csv");
  files.push_back("pairs-fisheye.csv");
  for (const PointingRun *r : cams) {
    files.push_back("calibration-" + r->model + ".bin");
    files.push_back("calibration-" + r->model + ".json");
  }
  for (const PointingRun *r : cams) files.push_back("frames-" + r->model + ".csv");
  for (const TrackRun &t : runs) files.push_back("commands-" + run_name(t) + ".csv");
  std::string line = " ";
  for (const std::string &f : files) {
    if (!fs::exists(opt.out_dir + "/" + f)) continue;
    if (line.size() + f.size() > 76) {
      s << line << "\n";
      line = " ";
    }
    line += " " + f;
  }
  s << line << "  summary.txt  summary.json\n";
}

Json summary_json(const DemoOptions &opt, const std::vector<const PointingRun *> &cams,
                  const std::vector<TrackRun> &runs) {
  Json j = {{"seed", opt.seed}};
  j["terrain"] = terrain_name(opt.terrain);
  j["crowd"] = opt.crowd;
  j["no_history"] = opt.no_history;
  j["zoom_mode"] = opt.zoom_mode;
  for (const PointingRun *r : cams) {
    j[r->model] = {{"camera", r->camera},
                   {"calibration_model", r->cali_model},
                   {"pairs", r->pairs},
                   {"calibrated", r->calibrated},
                   {"pointing_median_deg", r->pointing.median},
                   {"pointing_p90_deg", r->pointing.p90},
                   {"pointing_max_deg", r->pointing.max}};
  }
  for (const TrackRun &t : runs) {
    if (!t.run) continue;
    const SimResult &r = t.sim;
    Json lost = Json::array();
    for (const SimResult::Loss &x : r.losses) lost.push_back({x.first, x.last});
    j["tracking_" + t.camera + (t.smoothing ? "_smoothing_on" : "_smoothing_off")] = {
        {"calibration_model", t.cali_model},
        {"frames", r.frames.size()},
        {"counted", r.settled},
        {"on_target_fraction", r.in_view_fraction()},
        {"centring_median_deg", r.centring.median},
        {"centring_p90_deg", r.centring.p90},
        {"centring_max_deg", r.centring.max},
        {"target_height_median", r.height.median},
        {"target_height_in_range_fraction", r.height_in_range},
        {"pan_speed_with_rate_fraction", r.pan_with_rate},
        {"tilt_speed_with_rate_fraction", r.tilt_with_rate},
        {"lost_frames", lost}};
  }
  return j;
}

}  // namespace

int run_demo(int argc, char **argv) {
  Args a;
  int code;
  if (!parse_command(kDemo, argc, argv, &a, &code)) return code;
  DemoOptions opt;
  std::string err;
  if (!demo_options(a, &opt, &err)) return usage_error(kDemo, err);
  std::error_code ec;
  fs::create_directories(opt.out_dir, ec);
  if (!fs::is_directory(opt.out_dir)) {
    return data_error(kDemo, "cannot create the output folder " + opt.out_shown);
  }
  LibraryOutput lib;
  if (!lib.begin(opt.trace_shown.empty() ? "" : absolute_path(opt.trace_shown), &err,
                 opt.trace_shown)) {
    return data_error(kDemo, err);
  }
  Progress progress(opt.progress);
  std::mt19937 rng(opt.seed);

  progress.update("pinhole: calibration and location grid", 0, 1);
  const std::vector<DemoCamera<PinholeScene>> pinholes = pointing(opt, pinhole_camera(opt), rng);
  progress.update("fisheye: calibration and location grid", 0, 1);
  const std::vector<DemoCamera<FisheyeScene>> fisheyes = pointing(opt, fisheye_camera(opt), rng);

  // Closed-loop tracking: each camera and model, smoothing off and on.
  const TargetPath path = TargetPath::demo_path();
  std::vector<TrackRun> runs;
  std::string track_error;
  for (const auto &c : pinholes)
    for (bool on : {false, true})
      runs.push_back(track_run(opt, c, on, path, progress, &track_error));
  for (const auto &c : fisheyes)
    for (bool on : {false, true})
      runs.push_back(track_run(opt, c, on, path, progress, &track_error));
  progress.done();

  std::vector<const PointingRun *> cams;
  bool calibrated = true;
  for (const auto &c : pinholes)
    cams.push_back(&c.run), calibrated = calibrated && c.run.calibrated;
  for (const auto &c : fisheyes)
    cams.push_back(&c.run), calibrated = calibrated && c.run.calibrated;
  std::ostringstream s;
  s << "ZELTracking demo (" << (opt.colocated ? "domes at the master cameras, " : "") << "seed "
    << opt.seed << ", pixel noise " << opt.pixel_noise << " px, angle noise " << opt.angle_noise
    << " deg, rectangle jitter " << opt.rect_noise << " px"
    << (opt.terrain == Terrain::flat ? "" : std::string(", terrain ") + terrain_name(opt.terrain))
    << ")\n\n";
  pointing_summary(s, cams);
  tracking_summary(s, opt, path, runs, track_error);
  files_summary(s, opt, cams, runs);
  std::fputs(s.str().c_str(), lib.out());
  write_text(opt.out_dir + "/summary.txt", s.str());
  write_text(opt.out_dir + "/summary.json", json_text(summary_json(opt, cams, runs)));
  return calibrated && track_error.empty() ? kExitOk : kExitData;
}

}  // namespace zelt_tool
