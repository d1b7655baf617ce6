// The zelt subcommands, run in process: exit codes and messages on bad
// input, and a short demo whose generated pairs and frames go back through
// zelt calibrate, zelt locate and zelt track.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "common/files.h"
#include "common/setup.h"
#include "common/svg.h"
#include "sim/sim.h"
#include "cli_run.h"

using namespace zelt_tool;
namespace fs = std::filesystem;

namespace {

using zelt_test::CliRun;
constexpr auto run = zelt_test::run_cli;

void write(const std::string &path, const std::string &text) {
  std::ofstream(path) << text;
}

std::string slurp(const std::string &path) {
  std::ifstream f(path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(ToolCli, UsageErrorsExitWithTwoAndSayWhy) {
  struct Case {
    int (*cmd)(int, char **);
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {run_calibrate, {"calibrate"}, "expected one PAIRS.csv file"},
      {run_calibrate, {"calibrate", "--bogus", "p.csv"}, "unknown option '--bogus'"},
      {run_calibrate, {"calibrate", "p.csv", "--units", "inches"}, "expected pixels or 8192"},
      {run_calibrate, {"calibrate", "p.csv", "--model", "fisheye"}, "needs its lens circle"},
      {run_calibrate, {"calibrate", "p.csv", "--size", "19x"}, "'' is not a whole number"},
      {run_locate, {"locate", "c.bin"}, "give either --point or --rect"},
      {run_locate, {"locate", "c.bin", "--point", "1,2,3"}, "expected 2 comma-separated"},
      {run_track, {"track", "c.bin"}, "expected a CALIBRATION file and a FRAMES.csv"},
      {run_demo, {"demo", "--seed", "x"}, "'x' is not a whole number"},
      {run_demo, {"demo", "extra"}, "unexpected argument 'extra'"},
      // --model: a camera, a calibration model, or one of each.
      {run_calibrate, {"calibrate", "p.csv", "--model", "ground"}, "colocated or ground-plane"},
      {run_calibrate, {"calibrate", "p.csv", "--model", "pinhole,fisheye"}, "one of each"},
      {run_calibrate, {"calibrate", "p.csv", "--model", "ground-plane,colocated"}, "one of each"},
      {run_demo, {"demo", "--model", "fisheye"}, "expected colocated, ground-plane or both"},
      {run_demo, {"demo", "--terrain", "hill"}, "expected flat, slope or steps"},
      // The dome's field of view, in degrees; the demo's tracking options.
      {run_locate, {"locate", "c.bin", "--point", "1,2", "--dome-hfov", "0"}, "outside 0.1..360"},
      {run_track, {"track", "c.bin", "f.csv", "--dome-hfov", "wide"}, "'wide' is not a number"},
      {run_demo, {"demo", "--dome-hfov", "400"}, "outside 0.1..360"},
      {run_demo, {"demo", "--zoom-mode", "3"}, "expected 2 or 4"},
      {run_demo, {"demo", "--crowd", "-1"}, "outside 0..32"},
  };
  for (const Case &c : cases) {
    const CliRun r = run(c.cmd, c.args);
    EXPECT_EQ(r.code, kExitUsage) << c.args[1];
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << "got: " << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos);
  }
}

TEST(ToolCli, BadFilesExitWithOneAndNameTheLine) {
  write("bad-pairs.csv", "x,y,pan,tilt\n10,20,30,40\n10,20,30\n");
  CliRun r = run(run_calibrate, {"calibrate", "bad-pairs.csv", "-o", "out.bin"});
  EXPECT_EQ(r.code, kExitData);
  EXPECT_NE(r.err.find("bad-pairs.csv:3: expected 4 cells"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists("out.bin"));

  r = run(run_calibrate, {"calibrate", "missing.csv"});
  EXPECT_EQ(r.code, kExitData);
  EXPECT_NE(r.err.find("cannot open the file"), std::string::npos) << r.err;

  write("short.bin", "0123456789");
  r = run(run_locate, {"locate", "short.bin", "--point", "1,1", "--size", "1920x1080"});
  EXPECT_EQ(r.code, kExitData);
  EXPECT_NE(r.err.find("72 (fisheye) or 200 (ground plane) bytes, got 10"), std::string::npos) << r.err;

  write("broken.json", "{\"setup\": {\"model\": \"pinhole\",}");
  r = run(run_locate, {"locate", "broken.json", "--point", "1,1"});
  EXPECT_EQ(r.code, kExitData);
  EXPECT_NE(r.err.find("broken.json: line 1:"), std::string::npos) << r.err;
}

TEST(ToolCli, HelpIsOnStandardOutputAndExitsWithZero) {
  for (int (*cmd)(int, char **) : {run_demo, run_calibrate, run_locate, run_track}) {
    const CliRun r = run(cmd, {"x", "--help"});
    const std::string &out = r.out;
    EXPECT_EQ(r.code, kExitOk);
    EXPECT_EQ(out.rfind("Usage: zelt ", 0), 0u) << out;
    EXPECT_NE(out.find("-h, --help"), std::string::npos);
  }
}

// The demo's own data, replayed: its pairs calibrate to the same bytes, and
// its recorded frames through zelt track give the commands it simulated.
TEST(ToolCli, ShortDemoAndItsDataThroughTheSubcommands) {
  CliRun r = run(run_demo, {"demo", "-q", "-o", "demo", "--duration", "4", "--seed", "5"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  for (const char *f :
       {"pointing-pinhole.svg", "pointing-fisheye.svg", "tracking-pinhole-smoothing-off.svg",
        "tracking-pinhole-smoothing-on.svg", "tracking-fisheye-smoothing-off.svg",
        "tracking-fisheye-smoothing-on.svg", "summary.txt", "frames-pinhole.csv",
        "frames-fisheye.csv"}) {
    EXPECT_TRUE(fs::exists(std::string("demo/") + f)) << f;
  }
  EXPECT_EQ(slurp("demo/pointing-pinhole.svg").rfind("<svg ", 0), 0u);
  EXPECT_NE(slurp("demo/summary.txt").find("Closed-loop tracking"), std::string::npos);
  EXPECT_NE(slurp("demo/summary.txt").find("Wrote to demo:"), std::string::npos);  // as typed

  r = run(run_calibrate, {"calibrate", "demo/pairs-pinhole.csv", "-o", "mine.bin"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(slurp("mine.bin"), slurp("demo/calibration-pinhole.bin"));
  EXPECT_NE(slurp("mine.json").find("\"located_back\""), std::string::npos);

  r = run(run_track, {"track", "mine.bin", "demo/frames-pinhole.csv", "-o", "cmds.csv"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(slurp("cmds.csv"), slurp("demo/commands-pinhole-smoothing-off.csv"));

  r = run(run_locate, {"locate", "mine.json", "--point", "960,540", "--json"});
  const std::string &out = r.out;
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(out.find("\"tilt\""), std::string::npos) << out;

  // The fisheye run replays the same way.
  r = run(run_calibrate, {"calibrate", "demo/pairs-fisheye.csv", "--model", "fisheye", "--size",
                          "2048x2048", "--lens", "1024,1024,1000", "-o", "fs.bin"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(slurp("fs.bin"), slurp("demo/calibration-fisheye.bin"));
  r = run(run_track, {"track", "demo/calibration-fisheye.bin", "demo/frames-fisheye.csv", "-o",
                      "fs-cmds.csv"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(slurp("fs-cmds.csv"), slurp("demo/commands-fisheye-smoothing-off.csv"));
}

// The dome's field of view: the calibration's JSON keeps it, Locate and
// tracking on a fisheye instance zoom in proportion to it, and an option
// overrides what the JSON says. The demo tells its instances its simulated
// dome's own (54.1 degrees).
TEST(ToolCli, TheDomeFieldOfViewTravelsWithTheSetup) {
  CliRun r = run(run_demo, {"demo", "-q", "-o", "fov", "--duration", "2"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(slurp("fov/calibration-fisheye.json").find("\"dome_hfov\": 541"), std::string::npos);
  const std::vector<std::string> common = {"--model",       "fisheye", "--size", "2048x2048",
                                           "--lens",        "1024,1024,1000"};
  std::vector<std::string> cal = {"calibrate", "fov/pairs-fisheye.csv", "-o", "fs.bin"};
  cal.insert(cal.end(), common.begin(), common.end());
  cal.insert(cal.end(), {"--dome-hfov", "54.1"});
  r = run(run_calibrate, cal);
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(slurp("fs.json").find("\"dome_hfov\": 541"), std::string::npos);
  auto zoom = [](const std::vector<std::string> &extra) {
    // Half way out from the lens centre, 45 degrees down.
    std::vector<std::string> args = {"locate", "fs.json", "--rect", "1500,1000,1540,1100", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const CliRun l = run(run_locate, args);
    const std::string &out = l.out;
    EXPECT_EQ(l.code, kExitOk) << l.err;
    const size_t at = out.find("\"zoom\"");
    return at == std::string::npos ? -1 : std::stoi(out.substr(out.find(':', at) + 1));
  };
  const int set = zoom({}), narrow = zoom({"--dome-hfov", "6"});
  EXPECT_EQ(set, 40);
  EXPECT_EQ(narrow, 10);  // 6 degrees: the floor
  r = run(run_track, {"track", "fov/calibration-fisheye.bin", "fov/frames-fisheye.csv", "-o",
                      "fov.csv"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(slurp("fov.csv"), slurp("fov/commands-fisheye-smoothing-off.csv"));
}

// Walkers beside the target, a host without a history and the tilt rule:
// the summary says so and gives the new figures; the frames with walkers
// replay through 'zelt track' into the same commands, the followed object
// marked; the plots have their zoom panel and command strip.
TEST(ToolCli, DemoWithACrowdAndItsPlots) {
  CliRun r = run(run_demo, {"demo", "-q", "-o", "crowd", "--duration", "6", "--crowd", "3",
                            "--no-history", "--zoom-mode", "4"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const std::string summary = slurp("crowd/summary.txt");
  for (const char *text : {"3 other people crossing the scene", "the host passes no history",
                           "zoom by the tilt rule", "in 10-60%", "in the sign of the target's motion"}) {
    EXPECT_NE(summary.find(text), std::string::npos) << text << "\n" << summary;
  }
  EXPECT_NE(slurp("crowd/frames-pinhole.csv").find(",followed,"), std::string::npos);
  r = run(run_track, {"track", "crowd/calibration-pinhole.bin", "crowd/frames-pinhole.csv", "-o",
                      "crowd.csv"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const std::string replayed = slurp("crowd.csv");
  EXPECT_NE(replayed, slurp("crowd/commands-pinhole-smoothing-off.csv"))
      << "the replay zooms by the size rule, the demo by the tilt rule";
  const std::string svg = slurp("crowd/tracking-fisheye-smoothing-off.svg");
  EXPECT_NE(svg.find(">command<"), std::string::npos);
  EXPECT_NE(svg.find("target height / picture height"), std::string::npos);
  EXPECT_EQ(svg.find(">-0<"), std::string::npos);
}

// The plots' axes: a value axis takes in every value (a limit set below one
// gives way), a tick at 0 reads "0" whatever rounding left, and a legend
// stands above its panel, outside the lines.
TEST(ToolCli, PlotAxesHoldTheirLines) {
  Series s{"tilt", "#222222"};
  for (int k = 0; k <= 100; ++k) s.x.push_back(k * 0.4), s.y.push_back(-0.6 + 0.266 * k);
  Panel p{"tilt, degrees", {s}, {}};
  p.ymax = 10;  // below the data's 26
  const std::string svg = panels_svg("t", "sub", "time", {p});
  EXPECT_EQ(svg.find(">-0<"), std::string::npos);
  EXPECT_NE(svg.find(">0<"), std::string::npos);
  EXPECT_NE(svg.find(">25<"), std::string::npos);  // a tick above the data's top
  // The legend's line sample lies above the panel's frame.
  const size_t frame = svg.find("fill=\"none\" stroke=\"#888\"");
  const size_t legend = svg.find("stroke-width=\"2.5\"");
  ASSERT_NE(frame, std::string::npos);
  ASSERT_NE(legend, std::string::npos);
  auto attr = [&](size_t at, const char *name) {
    const size_t b = svg.rfind('<', at);
    const size_t v = svg.find(std::string(name) + "=\"", b) + std::strlen(name) + 2;
    return std::stod(svg.substr(v));
  };
  EXPECT_LT(attr(legend, "y1"), attr(frame, "y"));
}

// Both calibration models side by side: each has its rows and its files,
// and the ground-plane ones replay through the subcommands as the
// colocated ones do.
TEST(ToolCli, DemoWithBothModelsAndTheirData) {
  CliRun r = run(run_demo, {"demo", "-q", "-o", "both", "--duration", "3", "--model", "both",
                            "--terrain", "slope"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const std::string summary = slurp("both/summary.txt");
  EXPECT_NE(summary.find("terrain slope"), std::string::npos);
  for (const char *row : {"  pinhole  colocated ", "  pinhole  ground-plane ",
                          "  fisheye  colocated ", "  fisheye  ground-plane "}) {
    EXPECT_NE(summary.find(row), std::string::npos) << row << "\n" << summary;
  }
  for (const char *f : {"pointing-pinhole-ground-plane.svg", "calibration-fisheye-ground-plane.bin",
                        "tracking-fisheye-ground-plane-smoothing-on.svg", "pairs-fisheye.csv",
                        "calibration-pinhole.bin"}) {
    EXPECT_TRUE(fs::exists(std::string("both/") + f)) << f;
  }
  r = run(run_calibrate,
          {"calibrate", "both/pairs-pinhole.csv", "--model", "ground-plane", "-o", "gp.bin"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(slurp("gp.bin"), slurp("both/calibration-pinhole-ground-plane.bin"));
  EXPECT_EQ(slurp("gp.bin").size(), size_t(KORAM_TRACK_FS_MAT_SIZE_GROUND));
  r = run(run_track, {"track", "gp.bin", "both/frames-pinhole-ground-plane.csv", "-o", "gp.csv"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(slurp("gp.csv"), slurp("both/commands-pinhole-ground-plane-smoothing-off.csv"));
}

// Several objects per frame: the marked one is followed (its position in the
// frame is the index the library gets), an unmarked frame follows nobody and
// stops the dome, a frame without objects gets no command.
TEST(ToolCli, TrackFollowsTheMarkedObjectAmongSeveral) {
  // A result without its JSON: the setup on the command line (the rest is
  // the default, the demo's pinhole one).
  zelt::Result<zelt::Instance> inst = make_instance(CameraSetup{});
  ASSERT_TRUE(inst.ok());
  std::mt19937 rng(1);
  std::vector<zelt::PointPair> pairs;
  for (const GeneratedPair &g : pinhole_pairs(default_pinhole_scene(), 5, 4, 0, 0, rng)) {
    pairs.push_back(g.pair);
  }
  zelt::Result<zelt::Calibration> cal = inst->calibrate(pairs, 1920, 1080);
  ASSERT_TRUE(cal.ok());
  std::ofstream("cam.bin", std::ios::binary)
      .write(reinterpret_cast<const char *>(cal->bytes().data()), cal->size());
  std::ostringstream csv;
  csv << "frame,id,left,top,right,bottom,followed,dome_pan,dome_tilt,dome_zoom\n";
  for (int k = 0; k < 12; ++k) {
    csv << k << ",4,100,400,140,560,0,50,280,10\n";
    csv << k << ",9," << 600 + 3 * k << ",420," << 640 + 3 * k << ",580,1,50,280,10\n";
  }
  csv << "12,4,100,400,140,560,0,50,280,10\n12,9,640,420,680,580,0,50,280,10\n";
  csv << "13,,,,,,,50,280,10\n";
  write("several.csv", csv.str());
  CliRun r = run(run_track,
                 {"track", "cam.bin", "several.csv", "-o", "out.csv", "--size", "1920x1080"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  std::istringstream out(slurp("out.csv"));
  std::vector<std::string> rows;
  for (std::string line; std::getline(out, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[1].rfind("0,1,POSITION,", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("1,1,KEEP,", 0), 0u) << rows[2];
  // Following from frame 6 on, with the marked object's history: it moves
  // right, so the dome pans toward smaller pans (a negative pan speed) and
  // does not tilt.
  for (int k = 6; k < 12; ++k) {
    const std::string &row = rows[size_t(k) + 1];
    ASSERT_EQ(row.rfind(std::to_string(k) + ",1,FOLLOW,", 0), 0u) << row;
    std::istringstream cells(row);
    std::vector<std::string> c;
    for (std::string v; std::getline(cells, v, ',');) c.push_back(v);
    ASSERT_EQ(c.size(), 8u) << row;
    EXPECT_LT(std::stoi(c[5]), 0) << row;
    EXPECT_EQ(c[6], "0") << row;
  }
  // Frame 12 marks no object: nobody is followed.
  EXPECT_EQ(rows[13].rfind("12,1,STOP,", 0), 0u) << rows[13];
  EXPECT_EQ(rows[14].rfind("13,0,NONE,", 0), 0u) << rows[14];
  // The positioning aims right of the picture centre, where object 9 is,
  // not left of it where object 4 stands: pans right of the axis are smaller.
  const int pan = std::stoi(rows[1].substr(std::string("0,1,POSITION,").size()));
  EXPECT_TRUE(pan > 3000 || pan < 50) << pan;  // right of the axis (pan 50)
}

// Inputs that used to give a plausible answer, or an answer to another
// question, are refused with a message that says what the input is.
TEST(ToolCli, NoSilentlyWrongAnswers) {
  fs::create_directory("a-folder.csv");
  write("hex.csv", "x,y,pan,tilt\n0x10,20,30,40\n");
  {
    std::ofstream f("nul.csv", std::ios::binary);
    const char text[] = "x,y,pan,tilt\n14\0""0,20,30,40\n";
    f.write(text, sizeof text - 1);
  }
  write("cr.csv", "x,y,pan,tilt\r10,20,30,40\r");
  write("semi.csv", "x;y;pan;tilt\n10;20;30;40\n");
  write("tab.csv", "x\ty\tpan\ttilt\n10\t20\t30\t40\n");
  write("two.csv", "frame,id,left,top,right,bottom\n0,1,0,0,10,10\n0,2,20,20,30,30\n");
  write("cam.bin", std::string(24, '\0'));
  write("one.csv", "x,y,pan,tilt\n10,20,30,40\n");
  struct Case {
    int (*cmd)(int, char **);
    std::vector<std::string> args;
    int code;
    std::string expected;
  } cases[] = {
      {run_calibrate, {"calibrate", "a-folder.csv"}, kExitData, "a-folder.csv: is a folder"},
      {run_calibrate, {"calibrate", "hex.csv"}, kExitData,
       "hex.csv:2: column 'x': '0x10' is not a decimal number"},
      {run_calibrate, {"calibrate", "nul.csv"}, kExitData,
       "nul.csv:2: column 'x': '14\\00' is not a decimal number"},
      {run_calibrate, {"calibrate", "cr.csv"}, kExitData,
       "cr.csv:1: the line ends with a carriage return alone"},
      {run_calibrate, {"calibrate", "semi.csv"}, kExitData,
       "semi.csv:1: the line is separated by semicolons (';')"},
      {run_calibrate, {"calibrate", "tab.csv"}, kExitData, "tab.csv:1: the line is separated by tabs"},
      {run_locate, {"locate", "cam.bin", "--point", "1,1"}, kExitData,
       "cam.bin: there is no cam.json beside it"},
      {run_track, {"track", "cam.bin", "two.csv", "--size", "1920x1080"}, kExitData,
       "two.csv:2: frame 0 has 2 objects, and the file has no 'followed' column"},
      {run_locate, {"locate", "cam.bin", "--rect", "50,10,40,20", "--size", "1920x1080"}, kExitUsage,
       "option '--rect': the rectangle is inverted"},
      {run_locate, {"locate", "cam.bin", "--point", "1,1", "--lens", "1,2"}, kExitUsage,
       "option '--lens': expected 3 to 6"},
      {run_track, {"track", "cam.bin", "two.csv", "--zoom-list", "1,x"}, kExitUsage,
       "option '--zoom-list': 'x' is not a whole number"},
      {run_locate, {"locate", "cam.bin", "--point", "1,1", "--dome-zoom", "0x2"}, kExitUsage,
       "option '--dome-zoom': '0x2' is not a whole number"},
      {run_calibrate, {"calibrate", "missing.csv"}, kExitData, "missing.csv: cannot open"},
      {run_calibrate, {"calibrate", "one.csv", "--trace", "cam.bin/x"}, kExitData,
       "cannot create the trace folder 'cam.bin/x'"},
  };
  const std::string here = fs::current_path().string();
  for (const Case &c : cases) {
    const CliRun r = run(c.cmd, c.args);
    EXPECT_EQ(r.code, c.code) << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << "got: " << r.err;
    // Paths as typed, never made absolute.
    EXPECT_EQ(r.err.find(here), std::string::npos) << r.err;
  }
}

namespace {

// A pinhole and a fisheye result, as zelt calibrate writes them (NAME.bin
// and NAME.json).
void calibrate_both(const std::string &pinhole, const std::string &fisheye) {
  std::mt19937 rng(3);
  std::ostringstream p, f;
  p << "x,y,pan,tilt\n";
  for (const GeneratedPair &g : pinhole_pairs(default_pinhole_scene(), 5, 4, 0, 0, rng)) {
    p << g.px << "," << g.py << "," << g.pair.pan << "," << g.pair.tilt << "\n";
  }
  const FisheyeScene fs = default_fisheye_scene();
  f << "x,y,pan,tilt\n";
  for (const GeneratedPair &g : fisheye_pairs(fs, 3, 8, 0, 0, rng)) {
    f << g.px << "," << g.py << "," << g.pair.pan << "," << g.pair.tilt << "\n";
  }
  write("p.csv", p.str());
  write("f.csv", f.str());
  const std::string size = std::to_string(fs.cam.width) + "x" + std::to_string(fs.cam.height);
  const std::string lens = std::to_string(fs.cam.cx) + "," + std::to_string(fs.cam.cy) + "," +
                           std::to_string(fs.cam.cr);
  ASSERT_EQ(run(run_calibrate, {"calibrate", "p.csv", "-o", pinhole + ".bin"}).code, kExitOk);
  ASSERT_EQ(run(run_calibrate, {"calibrate", "f.csv", "--model", "fisheye", "--size", size,
                                "--lens", lens, "-o", fisheye + ".bin"})
                .code,
            kExitOk);
}

CliRun locate(const std::string &file) {
  return run(run_locate, {"locate", file, "--point", "960,500"});
}

}  // namespace

// A result whose bytes differ from those its JSON records is refused: each
// byte of a pinhole and of a fisheye result changed in turn (of 80 such
// mutants of the demo's results, 40 gave another answer with exit 0). A
// result of no valid size is refused, and 72 zero bytes with a JSON that
// records them are refused by the library (they aimed at pan 0, tilt 0).
TEST(ToolCli, DamagedResultsAreRefused) {
  calibrate_both("pin", "fish");
  for (const std::string name : {"pin", "fish"}) {
    const std::string bytes = slurp(name + ".bin");
    ASSERT_EQ(locate(name + ".bin").code, kExitOk);
    fs::copy_file(name + ".json", "m.json", fs::copy_options::overwrite_existing);
    for (size_t i = 0; i < bytes.size(); ++i) {
      std::string m = bytes;
      m[i] = char(m[i] ^ 0x10);
      write("m.bin", m);
      const CliRun r = locate("m.bin");
      EXPECT_EQ(r.code, kExitData) << name << " byte " << i;
      EXPECT_NE(r.err.find("m.bin: its bytes differ from those m.json records"), std::string::npos)
          << r.err;
    }
  }
  write("short.bin", slurp("fish.bin").substr(0, 71));
  fs::copy_file("fish.json", "short.json");
  CliRun r = locate("short.bin");
  EXPECT_EQ(r.code, kExitData);
  EXPECT_NE(r.err.find("short.bin: a calibration result holds 24 (pinhole), 72 (fisheye) or 200 "
                       "(ground plane) bytes, got 71"),
            std::string::npos)
      << r.err;
  std::string zero_json = slurp("fish.json");
  const size_t at = zero_json.find("\"bytes\": \"") + 10;
  zero_json.replace(at, 144, std::string(144, '0'));
  write("zero.json", zero_json);
  write("zero.bin", std::string(72, '\0'));
  r = locate("zero.bin");
  EXPECT_EQ(r.code, kExitData);
  // The library's reason, naming the rule the matrix breaks.
  EXPECT_NE(r.err.find("zelt locate: Locate: the fisheye matrix's root-sum-square 0.000000 is "
                       "below 1/256 (a rotation's is 1.73) (status -1)"),
            std::string::npos)
      << r.err;
  write("nobytes.bin", slurp("pin.bin"));
  write("nobytes.json", "{\"setup\": {\"model\": \"pinhole\"}}");
  EXPECT_NE(locate("nobytes.bin").err.find("nobytes.json: no \"bytes\" string"), std::string::npos);
}

// Every input is read with a bound: an endless file (it took 2.7 GB in 4 s,
// then aborted), a CSV of too many lines, an oversized JSON beside a result.
TEST(ToolCli, EndlessAndOversizedInputsAreRefused) {
  calibrate_both("pin", "fish");
  std::string many = "x,y,pan,tilt\n";
  for (size_t i = 0; i < kMaxCsvLines; ++i) many += "#\n";
  write("many.csv", many);
  write("big.bin", slurp("pin.bin"));
  write("big.json", std::string(kMaxJsonBytes + 1, ' '));
  struct Case {
    int (*cmd)(int, char **);
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {run_calibrate, {"calibrate", "/dev/zero"},
       "/dev/zero: larger than 33554432 bytes (the limit for a CSV file)"},
      {run_track, {"track", "pin.bin", "/dev/zero"},
       "/dev/zero: larger than 33554432 bytes (the limit for a CSV file)"},
      {run_locate, {"locate", "/dev/zero", "--size", "1920x1080", "--point", "960,500"},
       "/dev/zero: larger than 200 bytes (the limit for a calibration result)"},
      {run_calibrate, {"calibrate", "many.csv"},
       "many.csv:500001: more than 500000 lines (the limit for a CSV file)"},
      {run_locate, {"locate", "big.bin", "--point", "1,1"},
       "big.json: larger than 1048576 bytes (the limit for a calibration JSON)"},
  };
  for (const Case &c : cases) {
    const CliRun r = run(c.cmd, c.args);
    EXPECT_EQ(r.code, kExitData) << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << "got: " << r.err;
  }
}

// -o into a place where the JSON cannot be written: neither file stays.
TEST(ToolCli, CalibrateWritesBothOutputsOrNeither) {
  zelt::Result<zelt::Instance> inst = make_instance(CameraSetup{});
  ASSERT_TRUE(inst.ok());
  std::mt19937 rng(1);
  std::ostringstream csv;
  csv << "x,y,pan,tilt\n";
  for (const GeneratedPair &g : pinhole_pairs(default_pinhole_scene(), 5, 4, 0, 0, rng)) {
    csv << g.pair.x << "," << g.pair.y << "," << g.pair.pan << "," << g.pair.tilt << "\n";
  }
  write("pairs.csv", csv.str());
  fs::create_directory("res.json");  // the JSON's name is taken by a folder
  CliRun r = run(run_calibrate, {"calibrate", "pairs.csv", "--units", "8192", "-o", "res.bin"});
  EXPECT_EQ(r.code, kExitData);
  EXPECT_NE(r.err.find("cannot write res.bin and res.json (neither was written)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists("res.bin"));
  EXPECT_FALSE(fs::exists("res.bin.tmp"));
  EXPECT_FALSE(fs::exists("res.json.tmp"));
  r = run(run_calibrate, {"calibrate", "pairs.csv", "--units", "8192", "-o", "ok.bin"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(fs::exists("ok.bin") && fs::exists("ok.json"));
}

// The option parser: what each command line gives, and the wording of every
// kind of usage error (the option named by its long form).
TEST(ToolCli, OptionParsingAndItsMessages) {
  const Command c{"x",
                  "[OPTIONS] ARGS",
                  "",
                  "",
                  {{"output", 'o', "FILE", ""},
                   {"quiet", 'q', "", ""},
                   {"offset", 0, "DX,DY", ""},
                   {"tag", 0, "T", "", true}}};
  struct Case {
    std::vector<std::string> args;
    std::string error;       // empty: parses
    std::string output;      // --output's value when it parses
    size_t positional = 0;   // arguments
  } cases[] = {
      {{"x", "a", "-o", "f", "b"}, "", "f", 2},
      {{"x", "-ofile"}, "", "file", 0},
      {{"x", "--output=f"}, "", "f", 0},
      {{"x", "--output="}, "", "", 0},  // the empty value, not the next word
      {{"x", "--output=", "a"}, "", "", 1},
      {{"x", "--output", "--quiet"}, "", "--quiet", 0},  // a value may look like an option
      {{"x", "--offset", "-1,2"}, "", "", 0},            // a negative number is a value
      {{"x", "--", "-q", "--output=x"}, "", "", 2},
      {{"x", "-", "-q"}, "", "", 1},
      {{"x", "--tag", "a", "--tag", "b"}, "", "", 0},
      {{"x", "--bogus"}, "unknown option '--bogus'"},
      {{"x", "-z"}, "unknown option '-z'"},
      {{"x", "a", "--output"}, "option '--output' needs a value (FILE)"},
      {{"x", "-o"}, "option '--output' needs a value (FILE)"},
      {{"x", "--quiet=1"}, "option '--quiet' takes no value"},
      {{"x", "--quiet="}, "option '--quiet' takes no value"},
      {{"x", "-o", "a", "--output", "b"}, "option '--output' is given twice"},
      {{"x", "-q", "--quiet"}, "option '--quiet' is given twice"},
  };
  for (Case &k : cases) {
    std::vector<char *> argv;
    for (std::string &s : k.args) argv.push_back(s.data());
    Args a;
    std::string err;
    const bool ok = a.parse(c, int(argv.size()), argv.data(), 1, &err);
    const std::string line = testing::PrintToString(k.args);
    EXPECT_EQ(ok, k.error.empty()) << line << ": " << err;
    EXPECT_EQ(err, k.error) << line;
    if (!ok) continue;
    EXPECT_EQ(a.get("output"), k.output) << line;
    EXPECT_EQ(a.positional().size(), k.positional) << line;
  }
  std::vector<std::string> words = {"x", "--tag", "a", "--tag", "b", "-q", "--offset", "-1,2"};
  std::vector<char *> argv;
  for (std::string &s : words) argv.push_back(s.data());
  Args a;
  std::string err;
  ASSERT_TRUE(a.parse(c, int(argv.size()), argv.data(), 1, &err)) << err;
  EXPECT_EQ(a.all("tag"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(a.has("quiet"));
  EXPECT_EQ(a.get("offset"), "-1,2");
  EXPECT_FALSE(a.has("output"));
}
