// Calibration diagnostics through zelt calibrate: the mis-typed pair among
// many is named, thin inputs are warned about, the report and the plot
// carry the same findings, and refits on several threads change nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/cli.h"
#include "common/parallel.h"
#include "cli/commands.h"
#include "diagnose/diagnose.h"
#include "common/setup.h"
#include "sim/sim.h"
#include "cli_run.h"

using namespace zelt_tool;
namespace fs = std::filesystem;

namespace {

using zelt_test::CliRun;

CliRun calibrate(std::vector<std::string> args) {
  args.insert(args.begin(), "calibrate");
  return zelt_test::run_cli(run_calibrate, std::move(args));
}

std::vector<zelt::PointPair> demo_pairs() {
  std::mt19937 rng(1);
  std::vector<zelt::PointPair> v;
  for (const GeneratedPair &g : pinhole_pairs(default_pinhole_scene(), 5, 4, 0, 0, rng)) {
    v.push_back(g.pair);
  }
  return v;
}

// Pairs in 1/8192 units; the header is line 1, pair i is on line i + 2.
void write_pairs(const std::string &path, const std::vector<zelt::PointPair> &v) {
  std::ofstream f(path);
  f << "x,y,pan,tilt\n";
  for (const zelt::PointPair &p : v) f << p.x << "," << p.y << "," << p.pan << "," << p.tilt << "\n";
}

std::string slurp(const std::string &path) {
  std::ifstream f(path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

// One pan typed 15 degrees off among 20 pairs: the fit is rejected, exit 3,
// and the suspect named is that pair's line, far from the others' fit.
TEST(ToolDiagnose, MistypedPairAmongTwentyIsNamed) {
  std::vector<zelt::PointPair> v = demo_pairs();
  ASSERT_EQ(v.size(), 20u);
  v[7].pan = (v[7].pan + 150) % 3600;  // line 9
  write_pairs("typo.csv", v);
  const CliRun r = calibrate({"typo.csv", "--units", "8192", "-o", "typo.bin", "--plot",
                              "typo.svg"});
  EXPECT_EQ(r.code, kExitRejected) << r.err;
  EXPECT_NE(r.err.find("the calibration fit was rejected (20 pairs)\n  the library: Cali: the "
                       "ordinary-lens fit is rejected: its summed residuals, 530 pixels, "
                       "exceed 100\n"),
            std::string::npos)
      << r.err;
  const size_t at = r.err.find("suspect: typo.csv:9: without line 9 (");
  ASSERT_NE(at, std::string::npos) << r.err;
  // The first suspect is the mistyped pair, about 15 degrees of pan away.
  EXPECT_EQ(r.err.find("suspect:"), at) << r.err;
  const double deg = std::stod(r.err.substr(at + std::string("suspect: typo.csv:9: without line 9 (").size()));
  EXPECT_GT(deg, 8.0);
  EXPECT_LT(deg, 20.0);
  EXPECT_FALSE(fs::exists("typo.bin"));  // nothing to store
  const std::string svg = slurp("typo.svg");
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_NE(svg.find("rejected"), std::string::npos);
  EXPECT_NE(svg.find("#e74c3c\">line 9"), std::string::npos);  // drawn as the suspect
}

TEST(ToolDiagnose, ThinInputsAreWarned) {
  const std::vector<zelt::PointPair> v = demo_pairs();
  struct Case {
    std::string name;
    std::vector<zelt::PointPair> pairs;
    std::string code, expected;
  } cases[] = {
      // One pair is accepted by the library, and points nowhere reliable.
      {"one", {v[7]}, "few-pairs", "one.csv: only 1 point pair: the pinhole fit has 6 unknowns"},
      // The 5x4 grid's top-left 2x2 block: one quarter of the picture.
      {"bunched", {v[0], v[1], v[5], v[6]}, "coverage", "no point in the top-right, bottom-left, bottom-right quarters"},
      {"twice", {v[0], v[1], v[5], v[12], v[18], v[12]}, "identical",
       "twice.csv:5: lines 5 and 7 are the same pair"},
  };
  for (const Case &c : cases) {
    write_pairs(c.name + ".csv", c.pairs);
    // The quality gate rejects the lone pair; kept anyway, it is warned about.
    const CliRun r =
        calibrate({c.name + ".csv", "--units", "8192", "-o", c.name + ".bin", "--accept-anyway"});
    ASSERT_EQ(r.code, kExitOk) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("zelt calibrate: warning: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << ": " << r.err;
    // The JSON report carries the same finding.
    const std::string j = slurp(c.name + ".json");
    EXPECT_NE(j.find("\"code\": \"" + c.code + "\""), std::string::npos) << j;
  }
}

// An accepted fit with one pair far above the others: warned with its line,
// and every pair's distance is in the report.
TEST(ToolDiagnose, FarPairOfAnAcceptedFitIsWarned) {
  std::vector<zelt::PointPair> v = demo_pairs();
  v[12].tilt += 12;  // line 14: 1.2 degrees, within what the fit accepts
  write_pairs("far.csv", v);
  const CliRun r = calibrate({"far.csv", "--units", "8192", "-o", "far.bin"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.err.find("warning: far.csv:14: this pair lies "), std::string::npos) << r.err;
  const std::string j = slurp("far.json");
  EXPECT_NE(j.find("\"worst_line\": 14"), std::string::npos) << j;
  EXPECT_NE(j.find("\"diagnostics\""), std::string::npos);
  EXPECT_NE(j.find("\"fraction\""), std::string::npos);
}

// The demo's clean pairs: no warning at all, and the worst pair reported.
TEST(ToolDiagnose, CleanPairsGiveNoWarning) {
  write_pairs("clean.csv", demo_pairs());
  const CliRun r = calibrate({"clean.csv", "--units", "8192", "-o", "clean.bin", "--plot", "c.svg"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("degrees off (line "), std::string::npos) << r.out;
  EXPECT_NE(slurp("c.svg").find("marker-end"), std::string::npos);  // the error arrows
}

// Two pans typed off among twelve pairs: no single removal helps, so every
// pair of pairs is refitted; on one thread or several, the report, the
// warnings and the plot are the same bytes, naming both lines.
TEST(ToolDiagnose, RefitsOnSeveralThreadsGiveTheSameReport) {
  std::mt19937 rng(3);
  std::vector<zelt::PointPair> v;
  for (const GeneratedPair &g : pinhole_pairs(default_pinhole_scene(), 4, 3, 0, 0, rng)) {
    v.push_back(g.pair);
  }
  ASSERT_EQ(v.size(), 12u);
  v[3].pan = (v[3].pan + 150) % 3600;          // line 5
  v[9].pan = (v[9].pan + 3600 - 120) % 3600;   // line 11
  write_pairs("two.csv", v);
  std::vector<CliRun> runs;
  std::vector<std::string> plots;
  for (const char *jobs : {"1", "4"}) {
    const std::string plot = std::string("two-") + jobs + ".svg";
    runs.push_back(calibrate({"two.csv", "--units", "8192", "-o", "two.bin", "--plot", plot,
                              "--jobs", jobs}));
    plots.push_back(slurp(plot));
  }
  EXPECT_EQ(runs[0].code, kExitRejected) << runs[0].err;
  EXPECT_NE(runs[0].err.find("suspect: two.csv:5: without line 5 ("), std::string::npos)
      << runs[0].err;
  EXPECT_NE(runs[0].err.find(") and line 11 ("), std::string::npos) << runs[0].err;
  EXPECT_EQ(runs[1].code, runs[0].code);
  EXPECT_EQ(runs[1].err, runs[0].err);
  EXPECT_EQ(plots[1], plots[0]);
  // The plot's name is the one difference of the standard output.
  EXPECT_EQ(runs[0].out, "wrote two-1.svg\n");
  EXPECT_EQ(runs[1].out, "wrote two-4.svg\n");
}

// The ordered map keeps the items' order whatever the threads do, gives
// each thread its own worker, and hands an item's exception to the caller.
TEST(ToolDiagnose, OrderedMapKeepsTheOrderAndPassesExceptionsOn) {
  for (unsigned jobs : {0u, 1u, 3u, 64u}) {
    std::atomic<int> workers{0};
    const std::vector<size_t> out = ordered_map(
        200, jobs, [&] { return ++workers; },
        [](int &, size_t i) {
          std::this_thread::sleep_for(std::chrono::microseconds(i % 7));
          return i * i;
        });
    ASSERT_EQ(out.size(), 200u);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i * i) << jobs;
    EXPECT_LE(workers.load(), int(std::max(1u, std::min(jobs, 200u)))) << jobs;
  }
  EXPECT_THROW(ordered_map(50, 4, [] { return 0; },
                           [](int &, size_t i) -> int {
                             if (i == 17) throw std::runtime_error("item 17");
                             return int(i);
                           }),
               std::runtime_error);
  EXPECT_TRUE(ordered_map(0, 8, [] { return 0; }, [](int &, size_t i) { return i; }).empty());
}

namespace {

// The scene's pairs with the dome `offset` metres from the master camera,
// over the scene's ground of `terrain`.
std::vector<zelt::PointPair> scene_pairs(bool fisheye, Vec3 offset,
                                         Terrain terrain = Terrain::flat) {
  std::mt19937 rng(1);
  std::vector<GeneratedPair> g;
  if (fisheye) {
    FisheyeScene s = default_fisheye_scene();
    s.dome.pos = s.cam.pos + offset;
    s.ground.terrain = terrain;
    g = fisheye_pairs(s, 3, 8, 0, 0, rng);
  } else {
    PinholeScene s = default_pinhole_scene();
    s.dome.pos = s.cam.pos + offset;
    s.ground.terrain = terrain;
    g = pinhole_pairs(s, 5, 4, 0, 0, rng);
  }
  std::vector<zelt::PointPair> v;
  for (const GeneratedPair &p : g) v.push_back(p.pair);
  return v;
}

std::vector<std::string> fisheye_setup() {
  return {"--model", "fisheye", "--size", "2048x2048", "--lens", "1024,1024,1000"};
}

}  // namespace

// A dome hanging 1 m beside the master camera: the colocated fit's errors
// grow toward the point below the camera (accepted for the fisheye,
// rejected for the ordinary lens), and the ground-plane model is suggested
// with the dome's distance; a colocated dome gets no such suggestion.
TEST(ToolDiagnose, ADomeOffsetSuggestsTheGroundPlaneModel) {
  for (bool fisheye : {true, false}) {
    write_pairs("off.csv", scene_pairs(fisheye, {1, 0, 0}));
    std::vector<std::string> args = {"off.csv", "--units", "8192", "-o", "off.bin"};
    if (fisheye)
      args.insert(args.end(),
                  {"--model", "fisheye", "--size", "2048x2048", "--lens", "1024,1024,1000"});
    // The fisheye's fit is 11 degrees off at worst: the quality gate
    // rejects it, and keeps it when asked to.
    std::vector<std::string> anyway = args;
    anyway.push_back("--accept-anyway");
    CliRun r = calibrate(anyway);
    EXPECT_EQ(r.code, fisheye ? kExitOk : kExitRejected) << r.err;
    EXPECT_EQ(calibrate(args).code, kExitRejected);
    const std::string tail = "calibrate with --model ground-plane";
    EXPECT_NE(r.err.find(tail), std::string::npos) << r.err;
    // The distance: 1 m over the camera's 4 m (fisheye) or 6 m (ordinary
    // lens), the ordinary lens's dome 0.3 m below it besides.
    EXPECT_NE(r.err.find(fisheye ? "about 0.25 times" : "about 0.17 times"), std::string::npos)
        << r.err;
    if (fisheye) {
      EXPECT_NE(r.err.find("the errors grow toward the point below the camera"), std::string::npos)
          << r.err;
      EXPECT_NE(slurp("off.json").find("\"ground_plane_refit\""), std::string::npos);
    }
    // With that model the pairs calibrate, without the suggestion.
    args.push_back("--model");
    args.push_back(fisheye ? "fisheye,ground-plane" : "ground-plane");
    if (fisheye) args.erase(args.begin() + 5, args.begin() + 7);  // the first --model
    r = calibrate(args);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.err.find(tail), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("(ground-plane model)"), std::string::npos) << r.out;
    EXPECT_NE(slurp("off.json").find("\"calibration_model\": \"ground-plane\""), std::string::npos);
    // A dome at the camera: nothing to suggest.
    write_pairs("at.csv", scene_pairs(fisheye, {0, 0, 0}));
    args[0] = "at.csv";
    args.erase(args.end() - 2, args.end());
    if (fisheye) args.insert(args.end(), {"--model", "fisheye"});
    r = calibrate(args);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.err.find("dome hangs away"), std::string::npos) << r.err;
  }
}

// The ground-plane model on a ground of two levels 0.3 m apart (the dome
// (2, 1, -0.5) m away): the residuals show it and the diagnostics say so;
// on one plane, a tilted one too, they do not.
TEST(ToolDiagnose, AGroundOfTwoLevelsIsWarned) {
  struct Case {
    bool fisheye;
    Terrain terrain;
    const char *expected;  // empty: no warning
  } cases[] = {{false, Terrain::steps, "the ground is not one plane"},
               {true, Terrain::steps, "lies off the plane of the others"},
               {false, Terrain::slope, ""},
               {true, Terrain::slope, ""},
               {false, Terrain::flat, ""}};
  for (const Case &c : cases) {
    write_pairs("lv.csv", scene_pairs(c.fisheye, {2, 1, -0.5}, c.terrain));
    std::vector<std::string> args = {"lv.csv", "--units", "8192", "-o", "lv.bin", "--model"};
    if (c.fisheye) {
      args.insert(args.end(),
                  {"fisheye,ground-plane", "--size", "2048x2048", "--lens", "1024,1024,1000"});
    } else {
      args.push_back("ground-plane");
    }
    const CliRun r = calibrate(args);
    ASSERT_EQ(r.code, kExitOk) << r.err;
    if (*c.expected) {
      EXPECT_NE(r.err.find(c.expected), std::string::npos) << terrain_name(c.terrain) << r.err;
    } else {
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << terrain_name(c.terrain) << r.err;
    }
  }
}

// The ground-plane model's own thin inputs: fewer than 8 pairs, and pairs
// that determine no plane (exit 3, the reason given).
TEST(ToolDiagnose, TheGroundPlaneModelsThinInputs) {
  const std::vector<zelt::PointPair> v = scene_pairs(false, {1, 0, 0});
  write_pairs("five.csv", {v[0], v[4], v[7], v[15], v[19]});
  CliRun r =
      calibrate({"five.csv", "--units", "8192", "-o", "five.bin", "--model", "ground-plane"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.err.find("only 5 point pairs: the ground-plane model has 8 unknowns"),
            std::string::npos)
      << r.err;
  write_pairs("row.csv", {v[0], v[1], v[2], v[3], v[4]});  // one row of the grid: one line
  r = calibrate({"row.csv", "--units", "8192", "-o", "row.bin", "--model", "ground-plane"});
  EXPECT_EQ(r.code, kExitRejected) << r.err;
  EXPECT_NE(r.err.find("the 5 pairs determine no ground plane"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\n  the library: Cali: the pairs determine no ground plane: the points "
                       "lie on or near one line, or too few lie off it\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists("row.bin"));
}
