// The quality gate and the dome's angle conventions through zelt calibrate,
// zelt locate and zelt track, run in process on the demo scenes' pairs (in
// pixels, angles in tenths): the fits the library accepts but the pairs
// cannot carry are rejected with their reason and status 3, a suspect is
// named only when the fit without it passes the gate, --accept-anyway keeps
// a fit, and a dome whose pan grows clockwise (or whose tilt grows upward)
// is told which option to give and then gives the same result bytes and
// the same answers, turned into its own angles.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "common/cli.h"
#include "common/convention.h"
#include "common/setup.h"
#include "sim/sim.h"
#include "cli_run.h"

using namespace zelt_tool;

namespace {

using zelt_test::CliRun;
constexpr auto run = zelt_test::run_cli;

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A CSV row "x,y,pan,tilt" in pixels, as the demo writes its pairs.
using Row = std::vector<int32_t>;

void write_pairs(const std::string &path, const std::vector<Row> &rows) {
  std::ofstream f(path);
  f << "x,y,pan,tilt\n";
  for (const Row &r : rows) f << r[0] << "," << r[1] << "," << r[2] << "," << r[3] << "\n";
}

std::vector<Row> rows_of(const std::vector<GeneratedPair> &g) {
  std::vector<Row> v;
  for (const GeneratedPair &p : g) v.push_back({p.px, p.py, p.pair.pan, p.pair.tilt});
  return v;
}

std::vector<Row> pinhole_rows() {
  std::mt19937 rng(1);
  return rows_of(pinhole_pairs(default_pinhole_scene(), 5, 4, 0, 0, rng));
}

std::vector<Row> fisheye_rows() {
  std::mt19937 rng(1);
  return rows_of(fisheye_pairs(default_fisheye_scene(), 3, 8, 0, 0, rng));
}

const std::vector<std::string> kFisheye = {"--model", "fisheye", "--size", "2048x2048",
                                           "--lens", "1024,1024,1000"};

// The rows as a dome of the convention would report them.
std::vector<Row> turned(std::vector<Row> rows, const DomeConvention &c) {
  for (Row &r : rows) r[2] = c.pan_turn(r[2]), r[3] = c.tilt_turn(r[3]);
  return rows;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

}  // namespace

// Each case: the pairs, the options, the status and what standard error
// says (and must not say).
TEST(ToolGate, FitsThePairsCannotCarryAreRejectedWithTheirReason) {
  const std::vector<Row> ph = pinhole_rows(), fe = fisheye_rows();
  // Three pairs on the picture's top row, the middle three of five, which
  // the library accepts (its fit then aims (960, 972) at a tilt of 89.7
  // degrees, 43.1 true); with the row's first pair the library rejects
  // them, and without that pair they are the three again.
  const std::vector<Row> line3 = {ph[1], ph[2], ph[3]}, line4 = {ph[0], ph[1], ph[2], ph[3]};
  std::vector<Row> off90 = fe;  // one pan typed 90 degrees off
  off90[2][2] = (off90[2][2] + 900) % 3600;
  const DomeConvention cw{PanDirection::cw, TiltSign::down}, up{PanDirection::ccw, TiltSign::up};
  struct Case {
    std::string name;
    std::vector<Row> rows;
    std::vector<std::string> options;
    int code;
    std::string says, never;
  } cases[] = {
      {"one", {ph[1]}, {}, kExitRejected, "rejected (1 pairs): 1 point pair: the pinhole fit needs at least 3", "wrote"},
      {"one", {ph[1]}, {"--accept-anyway"}, kExitOk, "kept with --accept-anyway", "rejected"},
      {"line3", line3, {}, kExitRejected, "the points lie on one line", "suspect"},
      {"line4", line4, {}, kExitRejected, "the points lie on one line", "suspect"},
      {"off90", off90, kFisheye, kExitRejected,
       "the pair on line 4 lies 28.43 degrees from the fit, above 5.00 (--max-error)\n"
       "  suspect: off90.csv:4: without line 4", "suspect: off90.csv:2"},
      {"off90", off90, with(kFisheye, {"--max-error", "30"}), kExitOk, "this pair lies 28.43", "rejected"},
      {"off90", off90, with(kFisheye, {"--accept-anyway"}), kExitOk, "kept with --accept-anyway", "rejected"},
      // Honest pairs pass the default bound; the gate adds nothing to say.
      {"clean", ph, {}, kExitOk, "", "warning"},
      {"cleanfe", fe, kFisheye, kExitOk, "", "rejected"},
      // A dome whose pan grows clockwise: the ordinary lens's fit is
      // rejected, the fisheye's matrix takes the mirror in; both are told.
      {"cw", turned(ph, cw), {}, kExitRejected, "your pans look clockwise: use --pan-direction cw", "ground-plane"},
      {"cw", turned(ph, cw), {"--pan-direction", "cw"}, kExitOk, "", "warning"},
      {"cwfe", turned(fe, cw), kFisheye, kExitOk, "mirrors directions (determinant -1.00): your pans look clockwise: use --pan-direction cw", "rejected"},
      {"cwfe", turned(fe, cw), with(kFisheye, {"--pan-direction", "cw"}), kExitOk, "", "mirrors"},
      {"up", turned(ph, up), {}, kExitRejected, "your tilts grow upward: use --tilt-sign up", "--pan-direction cw"},
      {"up", turned(ph, up), {"--tilt-sign", "up"}, kExitOk, "", "warning"},
      {"one", {ph[1]}, {"--max-error", "0"}, kExitUsage, "option '--max-error'", "rejected"},
      {"one", {ph[1]}, {"--pan-direction", "left"}, kExitUsage, "expected ccw or cw", "rejected"},
  };
  for (const Case &c : cases) {
    write_pairs(c.name + ".csv", c.rows);
    const CliRun r = run(run_calibrate, with({"calibrate", c.name + ".csv", "-o", c.name + ".bin"}, c.options));
    const std::string what = c.name + " " + testing::PrintToString(c.options) + ": " + r.err;
    EXPECT_EQ(r.code, c.code) << what;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << what;
    EXPECT_EQ(r.err.find(c.never), std::string::npos) << what;
  }
}

// The mirrored pairs with their convention give the result bytes of the
// library's own, and every answer turned into the dome's angles: located
// points, tracking commands and their speeds.
TEST(ToolGate, TheDomesConventionGivesTheSameResultTurned) {
  const std::vector<Row> ph = pinhole_rows();
  const DomeConvention both{PanDirection::cw, TiltSign::up};
  write_pairs("lib.csv", ph);
  write_pairs("dome.csv", turned(ph, both));
  ASSERT_EQ(run(run_calibrate, {"calibrate", "lib.csv", "-o", "lib.bin"}).code, kExitOk);
  const CliRun c = run(run_calibrate, {"calibrate", "dome.csv", "-o", "dome.bin", "--pan-direction",
                                    "cw", "--tilt-sign", "up"});
  ASSERT_EQ(c.code, kExitOk) << c.err;
  EXPECT_EQ(slurp("lib.bin"), slurp("dome.bin"));
  EXPECT_NE(slurp("dome.json").find("\"pan_direction\": \"cw\""), std::string::npos);
  for (const char *point : {"960,972", "100,100", "1800,500"}) {
    const CliRun a = run(run_locate, {"locate", "lib.bin", "--point", point, "--json"});
    const CliRun b = run(run_locate, {"locate", "dome.bin", "--point", point, "--json"});
    ASSERT_EQ(a.code, kExitOk) << a.err;
    ASSERT_EQ(b.code, kExitOk) << b.err;
    const nlohmann::json ja = nlohmann::json::parse(a.out), jb = nlohmann::json::parse(b.out);
    EXPECT_EQ(jb["pan"].get<int>(), both.pan_turn(ja["pan"].get<int>())) << point;
    EXPECT_EQ(jb["tilt"].get<int>(), -ja["tilt"].get<int>()) << point;
  }
  // A target walking right and down, the dome read at one place.
  std::ostringstream lib, dome;
  lib << "frame,id,left,top,right,bottom,dome_pan,dome_tilt,dome_zoom\n";
  dome << "frame,id,left,top,right,bottom,dome_pan,dome_tilt,dome_zoom\n";
  for (int f = 0; f < 12; ++f) {
    const int l = 300 + 12 * f, t = 400 + 5 * f;
    lib << f << ",1," << l << "," << t << "," << l + 40 << "," << t + 90 << ",100,300,10\n";
    dome << f << ",1," << l << "," << t << "," << l + 40 << "," << t + 90 << ","
         << both.pan_turn(100) << "," << -300 << ",10\n";
  }
  std::ofstream("lib-frames.csv") << lib.str();
  std::ofstream("dome-frames.csv") << dome.str();
  const CliRun ta = run(run_track, {"track", "lib.bin", "lib-frames.csv", "--smoothing"});
  const CliRun tb = run(run_track, {"track", "dome.bin", "dome-frames.csv", "--smoothing"});
  ASSERT_EQ(ta.code, kExitOk) << ta.err;
  ASSERT_EQ(tb.code, kExitOk) << tb.err;
  // Rows "frame,status,action,pan,tilt,vx,vy,zoom": the dome's turned.
  auto fields = [](const std::string &line) {
    std::vector<std::string> v;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ',');) v.push_back(f);
    return v;
  };
  std::istringstream ia(ta.out), ib(tb.out);
  std::string la, lb;
  std::getline(ia, la), std::getline(ib, lb);  // the headers
  int moving = 0, rows = 0;
  while (std::getline(ia, la) && std::getline(ib, lb)) {
    std::vector<std::string> a = fields(la), b = fields(lb);
    ASSERT_EQ(a.size(), 8u) << la;
    a[3] = std::to_string(both.pan_turn(std::stoi(a[3])));
    for (size_t k : {4, 5, 6}) a[k] = std::to_string(-std::stoi(a[k]));
    EXPECT_EQ(b, a) << lb;
    moving += a[5] != "0" ? 1 : 0;
    ++rows;
  }
  EXPECT_EQ(rows, 12);
  EXPECT_GT(moving, 0);  // the speeds were there to turn
}

// Both turns are their own inverse over every pan the library gives.
TEST(ToolGate, TheConventionsTurnAndTurnBack) {
  const DomeConvention cw{PanDirection::cw, TiltSign::up};
  for (int32_t p = 0; p < 3600; ++p) {
    ASSERT_EQ(cw.pan_turn(cw.pan_turn(p)), p);
    ASSERT_GE(cw.pan_turn(p), 0);
    ASSERT_LT(cw.pan_turn(p), 3600);
  }
  EXPECT_EQ(cw.pan_turn(3600), 0);  // the library's 3600 is 0
  EXPECT_EQ(cw.pan_turn(900), 2700);
  EXPECT_EQ(cw.tilt_turn(-20), 20);
  EXPECT_DOUBLE_EQ(cw.pan_turn(3291.5), 308.5);
  const DomeConvention lib;
  EXPECT_EQ(lib.pan_turn(1234), 1234);
  EXPECT_EQ(lib.tilt_turn(-20), -20);
}

// The demo writes its files for a dome of either convention: its pairs,
// calibrated with that convention, give the demo's own result bytes, and
// its frames replayed give its commands (both models' files, each camera).
TEST(ToolGate, TheDemoWritesForTheDomesConvention) {
  CliRun r = run(run_demo, {"demo", "-q", "-o", "cwdemo", "--duration", "2", "--pan-direction",
                            "cw", "--tilt-sign", "up"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  for (const std::string cam : {"pinhole", "fisheye"}) {
    const std::string stem = "cwdemo/calibration-" + cam;
    EXPECT_NE(slurp(stem + ".json").find("\"tilt_sign\": \"up\""), std::string::npos);
    std::vector<std::string> args = {"calibrate", "cwdemo/pairs-" + cam + ".csv", "-o",
                                     cam + "-cw.bin", "--pan-direction", "cw", "--tilt-sign", "up"};
    if (cam == "fisheye") args = with(args, kFisheye);
    r = run(run_calibrate, args);
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(slurp(cam + "-cw.bin"), slurp(stem + ".bin")) << cam;
    r = run(run_track, {"track", stem + ".bin", "cwdemo/frames-" + cam + ".csv"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.out, slurp("cwdemo/commands-" + cam + "-smoothing-off.csv")) << cam;
  }
}

namespace {

std::vector<zelt::PointPair> q8192(const std::vector<Row> &rows, int32_t w, int32_t h) {
  std::vector<zelt::PointPair> v;
  for (const Row &r : rows) {
    zelt::PointPair p;
    p.x = zelt::to_q8192(r[0], w), p.y = zelt::to_q8192(r[1], h), p.pan = r[2], p.tilt = r[3];
    v.push_back(p);
  }
  return v;
}

}  // namespace

// The C++ wrapper's conventions turn every record there and back, and its
// quality gate refuses what zelt calibrate's refuses, with the same words;
// a fit it passes has the plain calibration's bytes.
TEST(WrapperGate, ConventionsTurnBackAndTheGateRefusesWhatTheToolDoes) {
  const zelt::DomeConvention dome{zelt::PanDirection::cw, zelt::TiltSign::up};
  const zelt::PointPair p{100, 200, 3599, 450};
  const zelt::PointPair q = dome.to_library(dome.to_library(p));
  EXPECT_EQ(std::vector<int32_t>({q.x, q.y, q.pan, q.tilt}), std::vector<int32_t>({100, 200, 3599, 450}));
  EXPECT_EQ(dome.to_library(p).pan, 1);
  const zelt::DomeReading r = dome.to_library(zelt::DomeReading{0, -20, 30});
  EXPECT_EQ(std::vector<int32_t>({r.pan, r.tilt, r.zoom}), std::vector<int32_t>({0, 20, 30}));
  const zelt::Location l = dome.from_library(zelt::Location{3600, 900, 40});
  EXPECT_EQ(std::vector<int32_t>({l.pan, l.tilt, l.zoom}), std::vector<int32_t>({0, -900, 40}));
  zelt::TrackCommand c;
  c.pan = 900, c.tilt = 300, c.vx = 120, c.vy = -40, c.zoom = 20;
  const zelt::TrackCommand d = dome.from_library(c);
  EXPECT_EQ(std::vector<int32_t>({d.pan, d.tilt, d.vx, d.vy, d.zoom}),
            std::vector<int32_t>({2700, -300, -120, 40, 20}));

  zelt::Instance ph = std::move(zelt::Instance::create(zelt::InitParams{}).value());
  const std::vector<Row> rows = pinhole_rows();
  const std::vector<zelt::PointPair> all = q8192(rows, 1920, 1080);
  const zelt::QualityGate gate;
  zelt::Result<zelt::Calibration> one = ph.calibrate({all[1]}, 1920, 1080, gate);
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error().code, zelt::Errc::gate_rejected);
  EXPECT_EQ(one.error().message, "1 point pair: the pinhole fit needs at least 3 to be determined");
  EXPECT_TRUE(ph.calibrate({all[1]}, 1920, 1080).ok());  // the library's own acceptance
  const zelt::Result<zelt::Calibration> line = ph.calibrate({all[1], all[2], all[3]}, 1920, 1080, gate);
  EXPECT_EQ(line.error().message.rfind("the points lie on one line", 0), 0u) << line.error().message;
  const zelt::Result<zelt::Calibration> plain = ph.calibrate(all, 1920, 1080);
  const zelt::Result<zelt::Calibration> gated =
      ph.calibrate(dome.to_library(q8192(turned(rows, {zelt::PanDirection::cw, zelt::TiltSign::up}),
                                         1920, 1080)),
                   1920, 1080, gate);
  ASSERT_TRUE(plain.ok() && gated.ok()) << gated.error().message;
  EXPECT_EQ(plain->bytes(), gated->bytes());
  // A fisheye's fit, which the library never rejects, with one pan 90
  // degrees off.
  CameraSetup fs;
  fs.model = zelt::CameraModel::fisheye;
  fs.mimg_width = fs.mimg_height = 2048;
  fs.cx = fs.cy = 1024, fs.cr = 1000;
  zelt::Instance fe = std::move(make_instance(fs).value());
  std::vector<Row> off = fisheye_rows();
  off[2][2] = (off[2][2] + 900) % 3600;
  const zelt::Result<zelt::Calibration> f = fe.calibrate(q8192(off, 2048, 2048), 2048, 2048, gate);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().message, "pair 2 lies 28.43 degrees from the fit, above 5.00");
  const zelt::Result<zelt::GateVerdict> v = ph.check(plain.value(), all, 1920, 1080);
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->passed);
  EXPECT_NEAR(v->worst_deg, 0.222, 0.001);  // zelt calibrate's "max 0.222"
}
