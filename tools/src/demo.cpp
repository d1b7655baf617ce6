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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <utility>

#include "commands.h"
#include "json.h"
#include "setup.h"
#include "sim.h"
#include "svg.h"

namespace zelt_tool {

namespace fs = std::filesystem;

namespace {

struct DemoOptions {
  std::string out_dir = "zelt-demo";    // absolute (the library's output folder is the cwd)
  std::string out_shown = "zelt-demo";  // as the user typed it, for messages
  uint32_t seed = 1;
  double pixel_noise = 0, angle_noise = 0, rect_noise = 1.0;
  double duration = 0;
  bool progress = true;
  bool colocated = false;
  bool have_offset = false;
  Vec3 offset;
};

// Figures of one camera's calibration and location grid. calibrate_and_locate fills them in
// stages: after a failure calibrated stays false, error holds the reason and the figures keep
// their defaults, so readers check calibrated first.
struct PointingRun {
  std::string model;
  size_t pairs = 0;
  bool calibrated = false;
  std::string fit;       // one line describing the fitted result
  std::string error;     // why calibration failed
  Percentiles back;      // pairs located back against their own angles
  Percentiles pointing;  // grid against the ground truth
  size_t failed = 0;     // grid points the library did not locate
};

// Formats one number through a printf pattern, which must hold exactly one conversion for a
// double. The result is cut at 63 characters.
std::string fmt(const char *f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// Angle between the dome axis at a located pan and tilt and a true direction. The tenths are the
// unit of the location, so pan 1234 goes in as 123.4 degrees; the plots and tables label the
// result as degrees. Comparing directions instead of the two angles avoids a false error of almost
// a full turn between pan 3599 and pan 0, and does not overrate pan differences when the dome
// points steeply.
double axis_error_tenths(const DomeGeometry &d, const zelt::Location &l, Vec3 truth_dir) {
  return angle_between(d.direction(l.pan / 10.0, l.tilt / 10.0), truth_dir);
}

// Writes the pairs under the column names read_pairs expects. The positions are the master pixels
// px and py, not the 1/8192 fractions that locate_back uses, so the file has to be read with pixel
// units.
void write_pairs_csv(const std::string &path, const std::vector<GeneratedPair> &pairs) {
  std::ofstream f(path);
  f << "# point pairs of the demo scene: master pixel, dome pan and tilt (tenths)\n";
  f << "x,y,pan,tilt\n";
  for (const GeneratedPair &g : pairs) {
    f << g.px << "," << g.py << "," << g.pair.pan << "," << g.pair.tilt << "\n";
  }
}

void write_calibration(const std::string &stem, const CameraSetup &s, const zelt::Calibration &c,
                       size_t pairs) {
  std::ofstream b(stem + ".bin", std::ios::binary);
  b.write(reinterpret_cast<const char *>(c.bytes().data()), std::streamsize(c.size()));
  std::ofstream j(stem + ".json");
  j << json_text(calibration_json(s, c, pairs));
}

// The fitted result on one line for the summary: the named pinhole parameters, or for the other
// model the matrix values with three decimals each. It needs a successful calibration.
std::string fit_line(const zelt::Calibration &c) {
  std::ostringstream o;
  if (c.model() == zelt::CameraModel::pinhole) {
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
  // It follows the word "points" directly, so it brings its own leading space.
  std::string note;                                   // appended to the plot's subtitle
  double circle_cx = 0, circle_cy = 0, circle_r = 0;  // lens circle drawn on the plot
};

// The run both camera models share: the pairs are written out and calibrated
// through the library, located back against their own dome angles, and a grid
// of master pixels is located and compared with the true direction from the
// dome to the ground under each. On success the instance and the result are
// handed back for whatever the caller runs on them next.
template <class Scene>
PointingRun calibrate_and_locate(const DemoOptions &opt, const CameraSetup &setup,
                                 const Scene &scene, const std::string &model,
                                 const std::vector<GeneratedPair> &pairs, const GridSpec &grid,
                                 zelt::Instance *inst_out, zelt::Calibration *cal_out) {
  PointingRun run;
  run.model = model;
  run.pairs = pairs.size();
  write_pairs_csv(opt.out_dir + "/pairs-" + model + ".csv", pairs);
  zelt::Result<zelt::Instance> inst = make_instance(setup);
  if (!inst) {
    run.error = inst.error().message;
    return run;
  }
  std::vector<zelt::PointPair> pp;
  for (const GeneratedPair &g : pairs) pp.push_back(g.pair);
  zelt::Result<zelt::Calibration> cal = inst->calibrate(pp, setup.mimg_width, setup.mimg_height);
  if (!cal) {
    run.error = cal.error().message;
    return run;
  }
  run.calibrated = true;
  run.fit = fit_line(cal.value());
  write_calibration(opt.out_dir + "/calibration-" + model, setup, cal.value(), pairs.size());

  std::vector<double> back;
  for (const GeneratedPair &g : pairs) {
    zelt::Result<zelt::Location> l =
        inst->locate(cal.value(), zelt::Rect8192::point(int16_t(g.pair.x), int16_t(g.pair.y)),
                     setup.mimg_width, setup.mimg_height);
    if (l) {
      back.push_back(axis_error_tenths(
          scene.dome, l.value(), scene.dome.direction(g.pair.pan / 10.0, g.pair.tilt / 10.0)));
    }
  }
  run.back = percentiles(back);

  const int cell = grid.cell;
  std::vector<HeatCell> cells;
  std::vector<double> errs;
  for (int y = 0; y < scene.cam.height; y += cell) {
    for (int x = 0; x < scene.cam.width; x += cell) {
      const int px = x + cell / 2, py = y + cell / 2;
      if (grid.in_picture && !grid.in_picture(px, py)) continue;
      HeatCell hc{double(x), double(y), double(x + cell), double(y + cell), NAN};
      Vec3 g;
      if (hit_ground(scene.cam.pos, scene.cam.ray(px, py), &g) &&
          (!grid.ground_ok || grid.ground_ok(g))) {
        const zelt::Rect8192 r =
            zelt::Rect8192::point(int16_t(zelt::to_q8192(px, setup.mimg_width)),
                                  int16_t(zelt::to_q8192(py, setup.mimg_height)));
        zelt::Result<zelt::Location> l =
            inst->locate(cal.value(), r, setup.mimg_width, setup.mimg_height);
        if (l) {
          hc.value = axis_error_tenths(scene.dome, l.value(), g - scene.dome.pos);
          errs.push_back(hc.value);
        } else {
          ++run.failed;
        }
      }
      cells.push_back(hc);
    }
  }
  run.pointing = percentiles(errs);
  std::vector<Marker> marks;
  for (const GeneratedPair &g : pairs) marks.push_back({double(g.px), double(g.py)});
  const double vmax = std::max(0.1, std::ceil(run.pointing.max * 10) / 10);
  write_text(
      opt.out_dir + "/pointing-" + model + ".svg",
      heatmap_svg("Pointing error, " + model + " master camera",
                  "angle between the dome axis the library gives for a pixel and the true "
                  "direction to the ground under it\nmedian " +
                      fmt("%.2f", run.pointing.median) + ", p90 " + fmt("%.2f", run.pointing.p90) +
                      ", max " + fmt("%.2f", run.pointing.max) + " degrees over " +
                      std::to_string(run.pointing.count) + " points" + grid.note,
                  scene.cam.width, scene.cam.height, cells, marks, vmax, "degrees", grid.circle_cx,
                  grid.circle_cy, grid.circle_r));
  *inst_out = std::move(inst.value());
  *cal_out = cal.value();
  return run;
}

PointingRun pointing(const DemoOptions &opt, const CameraSetup &setup, const PinholeScene &scene,
                     zelt::Calibration *cal_out, std::mt19937 &rng) {
  const std::vector<GeneratedPair> pairs =
      pinhole_pairs(scene, 5, 4, opt.pixel_noise, opt.angle_noise, rng);
  GridSpec grid;
  grid.cell = 40;
  zelt::Instance inst;
  return calibrate_and_locate(opt, setup, scene, "pinhole", pairs, grid, &inst, cal_out);
}

PointingRun pointing(const DemoOptions &opt, const CameraSetup &setup, const FisheyeScene &scene,
                     zelt::Calibration *cal_out, std::mt19937 &rng) {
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
  zelt::Instance inst;
  return calibrate_and_locate(opt, setup, scene, "fisheye", pairs, grid, &inst, cal_out);
}

// ------------------------------------------------------------------ tracking

void write_frames_csv(const std::string &path, const SimResult &r) {
  // The frames as a host records them: the input of 'zelt track'.
  std::ofstream f(path);
  f << "# demo tracking run: rectangles in 1/1024 of the picture, dome readings in tenths\n";
  // There is no followed column: each frame has at most one object, and read_frames follows a lone
  // object by itself.
  f << "frame,id,left,top,right,bottom,dome_pan,dome_tilt,dome_zoom\n";
  for (const SimFrame &s : r.frames) {
    // The remainder catches angles that round up to a full turn: 359.97 degrees gives 3599.7,
    // rounds to 3600 and is written as 0.
    const int32_t pan = static_cast<int32_t>(std::lround(wrap360(s.dome_pan) * 10)) % 3600;
    const int32_t tilt = static_cast<int32_t>(std::lround(s.dome_tilt * 10));
    // Unlike the angles, the zoom is only rounded and not multiplied, as it is carried in tenths
    // already.
    const int32_t zoom = static_cast<int32_t>(std::lround(s.dome_zoom));
    if (s.visible) {
      f << s.frame << "," << s.id << "," << s.rect.ul.x << "," << s.rect.ul.y << "," << s.rect.lr.x
        << "," << s.rect.lr.y << "," << pan << "," << tilt << "," << zoom << "\n";
    } else {
      // The id and the four rectangle cells stay empty, which read_frames takes as a frame without
      // objects. The dome reading is written all the same, since the dome has a position in these
      // frames too.
      f << s.frame << ",,,,,," << pan << "," << tilt << "," << zoom << "\n";
    }
  }
}

void write_commands_csv(const std::string &path, const SimResult &r) {
  std::ofstream f(path);
  f << "frame,status,action,pan,tilt,vx,vy,zoom\n";
  for (const SimFrame &s : r.frames) {
    f << s.frame << "," << s.status << "," << zelt::action_name(s.cmd.action) << "," << s.cmd.pan
      << "," << s.cmd.tilt << "," << s.cmd.vx << "," << s.cmd.vy << "," << s.cmd.zoom << "\n";
  }
}

// Lists the runs of lost frames with the time of each run's first frame. At 25 frames per second a
// loss from frame 50 to 60 reads "50-60 (2.0 s)". Beyond max_runs only the number left is given:
// six losses with a limit of four end in "and 2 more".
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

// Plots pan, tilt and centring error over time in three panels that share the same background
// bands. The bands mark where the target was outside the master picture or, in a counted frame,
// outside the dome picture.
void tracking_plot(const std::string &path, const std::string &label, const SimResult &r,
                   const SimOptions &o) {
  Series tp{"target", "#222222"}, dp{"dome", "#1f77b4"};
  Series tt{"target", "#222222"}, dt{"dome", "#1f77b4"};
  Series ce{"centring error", "#d62728"}, hf{"half the dome's horizontal field of view", "#999999"};
  hf.dashed = true;
  // NAN makes the first comparison false, so the first sample is never mistaken for a wrap.
  double prev_t = NAN, prev_d = NAN;
  for (const SimFrame &f : r.frames) {
    const double t = f.time;
    const double a = wrap180(f.target_pan), b = wrap180(f.dome_pan);
    // Break a line where the pan wraps round.
    tp.x.push_back(t), tp.y.push_back(std::fabs(a - prev_t) > 180 ? NAN : a);
    // A step from 179 to -179 differs by 358, so that sample becomes NAN and the line is
    // interrupted instead of crossing the whole panel.
    dp.x.push_back(t), dp.y.push_back(std::fabs(b - prev_d) > 180 ? NAN : b);
    // The real angles are kept, not the NAN that was plotted, so the line resumes with the next
    // sample.
    prev_t = a, prev_d = b;
    tt.x.push_back(t), tt.y.push_back(f.target_tilt);
    dt.x.push_back(t), dt.y.push_back(f.dome_tilt);
    ce.x.push_back(t), ce.y.push_back(f.centring_deg);
    hf.x.push_back(t), hf.y.push_back(f.hfov_deg / 2);
  }
  std::vector<Band> bands;
  // Turns each unbroken run of frames that satisfy pred into one band. A band ends one frame
  // period after its last frame, so a single frame still gets a visible width.
  auto add_runs = [&](auto pred, const std::string &colour) {
    int start = -1;
    // The loop goes one step past the last frame. There on is false without pred being called,
    // which closes a band still open at the end.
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
  Panel p1{"pan, degrees", {tp, dp}, bands};
  Panel p2{"tilt, degrees", {tt, dt}, bands};
  Panel p3{"degrees", {ce, hf}, bands};
  p3.ymin = 0;
  double cmax = 0;
  for (const SimFrame &f : r.frames) {
    // Frames that are not counted are left out, so a large error while the dome is still
    // positioning does not squash the rest of the curve.
    if (f.settled) cmax = std::max(cmax, f.centring_deg);
  }
  // The axis ends 10% above the largest counted error, but not below 22 and not above 45 degrees:
  // 5 gives 22, 30 gives 33 and 50 gives 45.
  p3.ymax = std::min(45.0, std::max(cmax, 40.0 / 2) * 1.1);
  const std::string sub =
      "target in the dome picture on " + fmt("%.1f", 100 * r.in_view_fraction()) +
      "% of the counted frames\ncentring error median " + fmt("%.2f", r.centring.median) +
      ", p90 " + fmt("%.2f", r.centring.p90) + ", max " + fmt("%.2f", r.centring.max) + " degrees";
  write_text(path,
             panels_svg("Closed-loop tracking, " + label, sub, "time, seconds", {p1, p2, p3},
                        {{"#e6e6e6", "target outside the master picture", true},
                         {"#f7c9c9", "target outside the dome picture (counted frame)", true}}));
}

// The command's help text and option table, given to parse_command and to the error messages. The
// long names must match the strings that demo_options asks for. The defaults named here are only
// text: the values themselves are in DemoOptions and demo_options, so change both together.
const Command kDemo{
    "demo",
    "[OPTIONS]",
    "Run the library on built-in scenes and show what it does.",
    "For a pinhole and a fisheye master camera, each with a dome beside it: point\n"
    "pairs from the scene's ground truth (pixels rounded, optional noise) are\n"
    "calibrated, a grid of points is located and compared with the true dome\n"
    "direction, and with each camera a walking target is followed in closed loop\n"
    "by a simulated dome, with the speed smoothing off and on. Prints a\n"
    "summary and writes SVG plots, the generated pairs and frames (inputs for\n"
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
        {"quiet", 'q', "", "no progress line"},
        {"trace", 0, "DIR", "keep the library's standard output and trace files in DIR"},
        {"help", 'h', "", "show this help and exit"},
    }};

}  // namespace

// kDemo is local to this source file, so other code reaches the description through this
// reference.
const Command &demo_command() {
  return kDemo;
}

int run_demo(int argc, char **argv) {
  Args a;
  std::string err;
  if (!a.parse(kDemo, argc, argv, 1, &err)) {
    std::fprintf(stderr, "zelt demo: %s\nTry 'zelt demo --help'.\n", err.c_str());
    return kExitUsage;
  }
  if (a.has("help")) {
    std::fputs(help_text(kDemo).c_str(), stdout);
    return kExitOk;
  }
  if (!a.positional().empty()) {
    std::fprintf(stderr, "zelt demo: unexpected argument '%s'\nTry 'zelt demo --help'.\n",
                 a.positional()[0].c_str());
    return kExitUsage;
  }
  DemoOptions opt;
  long long seed = 1;
  if ((a.has("seed") && !parse_int("seed", a.get("seed"), 0, 4294967295LL, &seed, &err)) ||
      (a.has("pixel-noise") &&
       !parse_double("pixel-noise", a.get("pixel-noise"), 0, 100, &opt.pixel_noise, &err)) ||
      (a.has("angle-noise") &&
       !parse_double("angle-noise", a.get("angle-noise"), 0, 10, &opt.angle_noise, &err)) ||
      (a.has("rect-noise") &&
       !parse_double("rect-noise", a.get("rect-noise"), 0, 100, &opt.rect_noise, &err)) ||
      (a.has("duration") &&
       !parse_double("duration", a.get("duration"), 0.1, 3600, &opt.duration, &err))) {
    std::fprintf(stderr, "zelt demo: %s\nTry 'zelt demo --help'.\n", err.c_str());
    return kExitUsage;
  }
  opt.seed = static_cast<uint32_t>(seed);
  opt.progress = !a.has("quiet");
  opt.colocated = a.has("colocated");
  if (a.has("dome-offset")) {
    std::vector<double> v;
    std::istringstream in(a.get("dome-offset"));
    std::string cell;
    while (std::getline(in, cell, ',')) {
      double d;
      if (!parse_double("dome-offset", cell, -100, 100, &d, &err)) break;
      v.push_back(d);
    }
    if (!err.empty() || v.size() != 3) {
      std::fprintf(stderr, "zelt demo: %s\nTry 'zelt demo --help'.\n",
                   err.empty() ? "option '--dome-offset': expected DX,DY,DZ" : err.c_str());
      return kExitUsage;
    }
    opt.have_offset = true;
    opt.offset = {v[0], v[1], v[2]};
  }
  opt.out_shown = a.get("output", "zelt-demo");
  opt.out_dir = absolute_path(opt.out_shown);
  std::error_code ec;
  fs::create_directories(opt.out_dir, ec);
  if (!fs::is_directory(opt.out_dir)) {
    std::fprintf(stderr, "zelt demo: cannot create the output folder %s\n",
                 a.get("output", "zelt-demo").c_str());
    return kExitData;
  }

  LibraryOutput lib;
  if (!lib.begin(a.has("trace") ? absolute_path(a.get("trace")) : "", &err, a.get("trace"))) {
    std::fprintf(stderr, "zelt demo: %s\n", err.c_str());
    return kExitData;
  }
  FILE *out = lib.out();
  Progress progress(opt.progress);
  std::mt19937 rng(opt.seed);

  // Pinhole pair.
  CameraSetup ps;
  PinholeScene pscene = default_pinhole_scene();
  if (opt.colocated) pscene.dome.pos = pscene.cam.pos;
  if (opt.have_offset) pscene.dome.pos = pscene.cam.pos + opt.offset;
  ps.mimg_width = pscene.cam.width;
  ps.mimg_height = pscene.cam.height;
  ps.calib_width = pscene.calib_width;
  ps.calib_height = pscene.calib_height;
  progress.update("pinhole: calibration and location grid", 0, 1);
  zelt::Calibration pcal;
  const PointingRun prun = pointing(opt, ps, pscene, &pcal, rng);

  // Fisheye pair. Its tracking picture is half the fisheye picture, so that
  // a tracking pixel is exactly two fisheye pixels.
  CameraSetup fsu;
  FisheyeScene fscene = default_fisheye_scene();
  if (opt.colocated) fscene.dome.pos = fscene.cam.pos;
  if (opt.have_offset) fscene.dome.pos = fscene.cam.pos + opt.offset;
  fsu.model = zelt::CameraModel::fisheye;
  fsu.mimg_width = fscene.cam.width;
  fsu.mimg_height = fscene.cam.height;
  fsu.timg_width = fscene.cam.width / 2;
  fsu.timg_height = fscene.cam.height / 2;
  fsu.cx = fscene.cam.cx, fsu.cy = fscene.cam.cy, fsu.cr = fscene.cam.cr;
  fsu.f1 = fscene.cam.f1, fsu.f2 = fscene.cam.f2, fsu.f3 = fscene.cam.f3;
  progress.update("fisheye: calibration and location grid", 0, 1);
  zelt::Calibration fcal;
  const PointingRun frun = pointing(opt, fsu, fscene, &fcal, rng);

  // Closed-loop tracking: each camera, smoothing off and on.
  const TargetPath path = TargetPath::demo_path();
  struct TrackRun {
    std::string camera;
    bool smoothing = false;
    bool run = false;
    SimOptions so;
    SimResult sim;
  };
  std::vector<TrackRun> runs;
  std::string track_error;
  for (const PointingRun *pr : {&prun, &frun}) {
    const bool fisheye = pr == &frun;
    const CameraSetup &setup = fisheye ? fsu : ps;
    for (int on = 0; on < 2; ++on) {
      TrackRun t;
      t.camera = pr->model;
      t.smoothing = on == 1;
      if (pr->calibrated) {
        t.so.smoothing = t.smoothing;
        t.so.seed = opt.seed;
        t.so.duration = opt.duration;
        t.so.rect_noise_px = opt.rect_noise;
        const std::string label =
            t.camera + (on ? ": tracking, smoothing on" : ": tracking, smoothing off");
        t.so.progress = [&progress, label](int k, int n) { progress.update(label, k, n); };
        zelt::Result<zelt::Instance> inst = make_instance(setup);
        if (!inst) {
          if (track_error.empty()) track_error = inst.error().message;
          runs.push_back(std::move(t));
          continue;
        }
        t.sim = fisheye ? simulate_tracking(inst.value(), fcal, fscene, path, t.so)
                        : simulate_tracking(inst.value(), pcal, pscene, path, t.so);
        t.run = true;
        if (!t.sim.error.empty() && track_error.empty()) track_error = t.sim.error;
        const std::string name = t.camera + (on ? "-smoothing-on" : "-smoothing-off");
        tracking_plot(opt.out_dir + "/tracking-" + name + ".svg",
                      t.camera + " camera, " +
                          (on ? "speed smoothing on (dome reading fed back)"
                              : "speed smoothing off (the control's speeds alone)"),
                      t.sim, t.so);
        write_commands_csv(opt.out_dir + "/commands-" + name + ".csv", t.sim);
        if (!on) write_frames_csv(opt.out_dir + "/frames-" + t.camera + ".csv", t.sim);
      }
      runs.push_back(std::move(t));
    }
  }
  progress.done();

  // Summary.
  std::ostringstream s;
  s << "ZELTracking demo (" << (opt.colocated ? "domes at the master cameras, " : "") << "seed "
    << opt.seed << ", pixel noise " << opt.pixel_noise << " px, angle noise " << opt.angle_noise
    << " deg, rectangle jitter " << opt.rect_noise << " px)\n\n";
  s << "Calibration and location (pointing error against the ground truth, degrees)\n";
  s << "  camera    pairs  fit       pairs back (median/max)  grid points  median     p90     "
       "max\n";
  for (const PointingRun *r : {&prun, &frun}) {
    char line[256];
    if (r->calibrated) {
      std::snprintf(line, sizeof line,
                    "  %-8s  %5zu  accepted  %6.3f / %-6.3f          %11zu  %6.3f  %6.3f  %6.3f\n",
                    r->model.c_str(), r->pairs, r->back.median, r->back.max, r->pointing.count,
                    r->pointing.median, r->pointing.p90, r->pointing.max);
    } else {
      std::snprintf(line, sizeof line, "  %-8s  %5zu  FAILED: %s\n", r->model.c_str(), r->pairs,
                    r->error.c_str());
    }
    s << line;
  }
  for (const PointingRun *r : {&prun, &frun}) {
    if (r->calibrated) s << "  " << r->model << " result: " << r->fit << "\n";
    if (r->failed) s << "  " << r->model << ": " << r->failed << " grid points not located\n";
  }
  s << "\nClosed-loop tracking (" << fmt("%.1f", path.duration()) << " s path at "
    << SimOptions{}.fps << " frames/s)\n";
  s << "  camera   smoothing  frames  counted  on target   centring error (deg): median     p90  "
       "   max\n";
  for (const TrackRun &t : runs) {
    char line[256];
    if (!t.run) {
      std::snprintf(line, sizeof line, "  %-7s  %-9s  not run: the calibration failed\n",
                    t.camera.c_str(), t.smoothing ? "on" : "off");
    } else {
      const SimResult &r = t.sim;
      std::snprintf(line, sizeof line,
                    "  %-7s  %-9s  %6zu  %7zu  %8.1f%%                         %6.2f  %6.2f  "
                    "%6.2f\n",
                    t.camera.c_str(), t.smoothing ? "on" : "off", r.frames.size(), r.settled,
                    100 * r.in_view_fraction(), r.centring.median, r.centring.p90, r.centring.max);
    }
    s << line;
  }
  for (const TrackRun &t : runs) {
    if (!t.run) continue;
    const SimResult &r = t.sim;
    s << "  " << t.camera << ", smoothing " << (t.smoothing ? "on" : "off")
      << ": target outside the dome picture "
      << (r.losses.empty() ? "in no counted frame" : "in frames " + loss_text(r, t.so.fps, 4))
      << "\n    the speed turns the dome toward the target in " << fmt("%.0f", 100 * r.pan_toward)
      << "% of following frames in pan, " << fmt("%.0f", 100 * r.tilt_toward) << "% in tilt\n";
  }
  s << "  counted frames: the master camera sees the target, from the end of the first\n"
       "  positioning on, without the frames of a positioning and its five waiting frames\n";
  if (!track_error.empty()) s << "  the library refused a frame: " << track_error << "\n";
  s << "\nWrote to " << opt.out_shown << ":\n";
  std::string line = " ";
  std::vector<std::string> files = {"pointing-pinhole.svg", "pointing-fisheye.svg"};
  for (const TrackRun &t : runs) {
    files.push_back("tracking-" + t.camera + (t.smoothing ? "-smoothing-on" : "-smoothing-off") +
                    ".svg");
  }
  for (const char *f : {"pairs-pinhole.csv", "pairs-fisheye.csv", "calibration-pinhole.bin",
                        "calibration-pinhole.json", "calibration-fisheye.bin",
                        "calibration-fisheye.json", "frames-pinhole.csv", "frames-fisheye.csv"}) {
    files.push_back(f);
  }
  for (const TrackRun &t : runs) {
    files.push_back("commands-" + t.camera + (t.smoothing ? "-smoothing-on" : "-smoothing-off") +
                    ".csv");
  }
  for (const std::string &f : files) {
    if (!fs::exists(opt.out_dir + "/" + f)) continue;
    if (line.size() + f.size() > 76) {
      s << line << "\n";
      line = " ";
    }
    line += " " + f;
  }
  s << line << "  summary.txt  summary.json\n";
  std::fputs(s.str().c_str(), out);
  write_text(opt.out_dir + "/summary.txt", s.str());

  Json j = {{"seed", opt.seed}};
  for (const PointingRun *r : {&prun, &frun}) {
    j[r->model] = {{"pairs", r->pairs},
                   {"calibrated", r->calibrated},
                   {"pointing_median_deg", r->pointing.median},
                   {"pointing_p90_deg", r->pointing.p90},
                   {"pointing_max_deg", r->pointing.max}};
  }
  for (const TrackRun &tr : runs) {
    if (!tr.run) continue;
    const SimResult &r = tr.sim;
    Json l = Json::array();
    for (const SimResult::Loss &x : r.losses) l.push_back({x.first, x.last});
    j["tracking_" + tr.camera + (tr.smoothing ? "_smoothing_on" : "_smoothing_off")] = {
        {"frames", r.frames.size()},
        {"counted", r.settled},
        {"on_target_fraction", r.in_view_fraction()},
        {"centring_median_deg", r.centring.median},
        {"centring_p90_deg", r.centring.p90},
        {"centring_max_deg", r.centring.max},
        {"lost_frames", l}};
  }
  write_text(opt.out_dir + "/summary.json", json_text(j));
  return prun.calibrated && frun.calibrated && track_error.empty() ? kExitOk : kExitData;
}

}  // namespace zelt_tool
