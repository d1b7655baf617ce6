// zelt serve's API over HTTP: a server on a free loopback port, a client of
// raw requests. Calibration and location answers equal the library's own through
// the C++ wrapper; every bad request gets 400 and a one-line message naming
// the field, and leaves the server answering the next request; requests on
// several threads at once give the same answers as one at a time.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fstream>

#include "cli/commands.h"
#include "common/cli.h"
#include "diagnose/diagnose.h"
#include "tools/http_client.h"
#include "serve/serve.h"
#include "common/setup.h"
#include "sim/sim.h"
#include "cli_run.h"

using namespace zelt_tool;
using nlohmann::json;

namespace {

// A zelt subcommand in process: its exit code, standard error and output.
int run_cli(int (*cmd)(int, char **), std::vector<std::string> args, std::string *err,
            std::string *out = nullptr) {
  zelt_test::CliRun r = zelt_test::run_cli(cmd, std::move(args));
  *err = std::move(r.err);
  if (out != nullptr) *out = std::move(r.out);
  return r.code;
}

// What a test sends and what it expects both come from one Scene. Pairs keep the pixel position
// (px, py) beside the library's own pair.
struct Scene {
  CameraSetup setup;
  std::vector<GeneratedPair> pairs;
};

// The fixed seed gives the same pairs on each call, so separate calls can be compared. The setup
// keeps its defaults, which have to describe the same picture as default_pinhole_scene().
Scene pinhole_scene() {
  Scene s;
  std::mt19937 rng(1);
  s.pairs = pinhole_pairs(default_pinhole_scene(), 5, 4, 0, 0, rng);
  return s;
}

// The picture size and the lens circle are copied from the camera that generates the pairs. If the
// two differed, the fit would be given a lens that did not produce its points.
Scene fisheye_scene() {
  Scene s;
  const FisheyeScene fs = default_fisheye_scene();
  std::mt19937 rng(1);
  s.pairs = fisheye_pairs(fs, 3, 8, 0, 0, rng);
  s.setup.model = zelt::CameraModel::fisheye;
  s.setup.mimg_width = fs.cam.width;
  s.setup.mimg_height = fs.cam.height;
  s.setup.cx = fs.cam.cx, s.setup.cy = fs.cam.cy, s.setup.cr = fs.cam.cr;
  return s;
}

json setup_of(const CameraSetup &s) {
  json j = {{"model", model_name(s.model)},
            {"master_picture", {s.mimg_width, s.mimg_height}},
            {"calibration_picture", {s.calib_width, s.calib_height}}};
  if (s.cali_model == zelt::CaliModel::ground_plane) j["calibration_model"] = "ground-plane";
  if (s.model == zelt::CameraModel::fisheye) {
    j["lens"] = {{"cx", s.cx}, {"cy", s.cy}, {"cr", s.cr}, {"f1", s.f1}, {"f2", s.f2}, {"f3", s.f3}};
  }
  return j;
}

json calibrate_body(const Scene &s) {
  json pairs = json::array();
  for (const GeneratedPair &g : s.pairs) {
    // Positions go out as pixels, so the conversion to 1/8192 units is done by the server and is
    // part of what is tested.
    pairs.push_back({{"x", g.px}, {"y", g.py}, {"pan", g.pair.pan}, {"tilt", g.pair.tilt}});
  }
  return {{"setup", setup_of(s.setup)}, {"pairs", pairs}};
}

// The library's direct answers for a scene.
struct Direct {
  // The instance is kept with the calibration because the test goes on to locate points with both.
  zelt::Calibration cal;
  zelt::Instance inst;
};

Direct direct(const Scene &s) {
  Direct d;
  d.inst = std::move(make_instance(s.setup).value());
  std::vector<zelt::PointPair> pairs;
  for (const GeneratedPair &g : s.pairs) {
    zelt::PointPair p = g.pair;
    // x and y are computed again from the pixels, the only position the server receives. Using the
    // generator's own fractions could give a different rounding and so different result bytes.
    p.x = zelt::to_q8192(g.px, s.setup.mimg_width);
    p.y = zelt::to_q8192(g.py, s.setup.mimg_height);
    pairs.push_back(p);
  }
  zelt::Result<zelt::Calibration> c =
      d.inst.calibrate(pairs, s.setup.mimg_width, s.setup.mimg_height);
  // EXPECT and not ASSERT, because a function that returns a value cannot use googletest's fatal
  // checks. After a failed fit, d.cal stays as constructed.
  EXPECT_TRUE(c.ok()) << c.error().message;
  if (c) d.cal = c.value();
  return d;
}

class Serve : public testing::Test {
 protected:
  void SetUp() override {
    KORAM_TRACK_FS_TRACE quiet{};
    quiet.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
    ASSERT_TRUE(zelt::set_default_trace(quiet).ok());
    restart(ServeOptions());
  }
  void TearDown() override {
    server_.reset();
    zelt::set_default_trace(KORAM_TRACK_FS_TRACE{});
  }
  // A server of its own with these options, on a free port.
  void restart(const ServeOptions &o) {
    server_.reset();
    server_ = std::make_unique<WebServer>(o);
    std::string err;
    port_ = server_->start("127.0.0.1", 0, &err);
    ASSERT_GT(port_, 0) << err;
  }

  struct Answer {
    int status = 0;
    json body;
  };
  // The headers of an API request from the page: its token and JSON.
  std::string api_headers() const {
    return "X-Zelt-Token: " + server_->token() + "\r\nContent-Type: application/json\r\n";
  }
  Answer post(const std::string &path, const std::string &body) {
    zelt_test::HttpConn c(port_);
    c.send(zelt_test::request("POST", path, port_, api_headers(), body));
    const zelt_test::HttpReply r = c.read();
    Answer a;
    if (r.status == 0) {
      ADD_FAILURE() << path << ": no answer";
      return a;
    }
    a.status = r.status;
    a.body = json::parse(r.body, nullptr, false);
    EXPECT_FALSE(a.body.is_discarded()) << "not JSON: " << r.body;
    return a;
  }
  Answer post(const std::string &path, const json &body) { return post(path, body.dump()); }

  std::unique_ptr<WebServer> server_;
  int port_ = 0;
};

}  // namespace

// A scene calibrated with the ground-plane model.
Scene ground_plane(Scene s) {
  s.setup.cali_model = zelt::CaliModel::ground_plane;
  return s;
}

// Both camera models, with both calibration models: the result bytes equal
// the library's, the JSON text is what `zelt calibrate` writes beside them,
// and points and rectangles are located as the library locates them.
TEST_F(Serve, CalibrateAndLocateEqualTheLibrary) {
  for (const Scene &s : {pinhole_scene(), fisheye_scene(), ground_plane(pinhole_scene()),
                         ground_plane(fisheye_scene())}) {
    SCOPED_TRACE(std::string(model_name(s.setup.model)) + " " + cali_model_name(s.setup.cali_model));
    Direct d = direct(s);
    const Answer a = post("/api/calibrate", calibrate_body(s));
    ASSERT_EQ(a.status, 200) << a.body.dump();
    EXPECT_TRUE(a.body["accepted"].get<bool>());
    EXPECT_EQ(a.body["bytes"], to_hex(d.cal.bytes()));
    EXPECT_EQ(a.body["size"], d.cal.size());
    EXPECT_EQ(a.body["calibration_model"], cali_model_name(s.setup.cali_model));
    EXPECT_EQ(a.body.contains("ground_plane"), d.cal.ground_plane());
    ASSERT_EQ(a.body["pairs"].size(), s.pairs.size());
    // The JSON the page exports: that of the command line for the same pairs.
    std::vector<PairPoint> pts;
    for (size_t i = 0; i < s.pairs.size(); ++i) {
      PairPoint p;
      p.line = int(i) + 2;
      p.pair = s.pairs[i].pair;
      p.pair.x = zelt::to_q8192(s.pairs[i].px, s.setup.mimg_width);
      p.pair.y = zelt::to_q8192(s.pairs[i].py, s.setup.mimg_height);
      p.x = p.pair.x * double(s.setup.mimg_width) / 8192.0;
      p.y = p.pair.y * double(s.setup.mimg_height) / 8192.0;
      pts.push_back(p);
    }
    const Diagnosis diag = diagnose(s.setup, pts, &d.cal);
    EXPECT_EQ(a.body["json"], json_text(result_json(s.setup, pts, d.cal, diag)));
    for (size_t i = 0; i < pts.size(); ++i) {
      EXPECT_EQ(a.body["pairs"][i]["pan"].get<double>(), diag.located_pan[i]);
      EXPECT_EQ(a.body["pairs"][i]["suspect"], false);
    }
    EXPECT_GE(a.body["coverage_hull"].size(), 3u);

    const int32_t W = s.setup.mimg_width, H = s.setup.mimg_height;
    const std::vector<std::vector<int32_t>> where = {
        {W / 2, H / 2}, {W / 3, H / 4}, {W / 2 + 100, H / 2 + 50},
        {W / 3, H / 3, W / 3 + 120, H / 3 + 200}, {W / 2 - 40, H / 2 - 40, W / 2 + 40, H / 2 + 60}};
    for (const auto &v : where) {
      json body = {{"setup", setup_of(s.setup)}, {"bytes", a.body["bytes"]}};
      zelt::Rect8192 r;
      r.left = int16_t(zelt::to_q8192(v[0], W));
      r.top = int16_t(zelt::to_q8192(v[1], H));
      if (v.size() == 2) {
        body["point"] = v;
        r.right = r.left, r.bottom = r.top;
      } else {
        body["rect"] = v;
        r.right = int16_t(zelt::to_q8192(v[2], W));
        r.bottom = int16_t(zelt::to_q8192(v[3], H));
      }
      const zelt::Result<zelt::Location> want = d.inst.locate(d.cal, r, W, H);
      ASSERT_TRUE(want.ok());
      const Answer l = post("/api/locate", body);
      ASSERT_EQ(l.status, 200) << l.body.dump();
      EXPECT_EQ(l.body["pan"], want->pan) << body.dump();
      EXPECT_EQ(l.body["tilt"], want->tilt);
      EXPECT_EQ(l.body["zoom"], want->zoom);
    }
  }
}

// A pan mistyped by 15 degrees: rejected, and that pair is the suspect, as
// the command line's diagnosis names it.
TEST_F(Serve, RejectedFitNamesTheSuspectPair) {
  Scene s = pinhole_scene();
  // Pan is in tenths of a degree, so 150 is 15 degrees. The modulo keeps the value in range: 3500
  // would become 50, not 3650, which would be refused as a bad request before any fit.
  s.pairs[6].pair.pan = (s.pairs[6].pair.pan + 150) % 3600;
  const Answer a = post("/api/calibrate", calibrate_body(s));
  // A rejected fit is a proper answer to a well-formed request: status 200 with accepted false and
  // no bytes, not an error status.
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_FALSE(a.body["accepted"].get<bool>());
  EXPECT_FALSE(a.body.contains("bytes"));
  ASSERT_FALSE(a.body["diagnostics"]["suspects"].empty());
  EXPECT_EQ(a.body["diagnostics"]["suspects"][0]["lines"], json::array({8}));
  for (size_t i = 0; i < s.pairs.size(); ++i) {
    EXPECT_EQ(a.body["pairs"][i]["suspect"].get<bool>(), i == 6) << i;
  }
}

// The workbench's verdict is the quality gate's: a fisheye fit with one pan
// typed 90 degrees off is rejected (no result) unless kept anyway; pairs of
// a dome whose pan grows clockwise are told so, and with the setup's
// "pan_direction" give the library's own result, their answers turned.
TEST_F(Serve, TheVerdictCarriesTheGateAndTheDomesAngles) {
  Scene fe = fisheye_scene();
  fe.pairs[2].pair.pan = (fe.pairs[2].pair.pan + 900) % 3600;
  json body = calibrate_body(fe);
  Answer a = post("/api/calibrate", body);
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_FALSE(a.body["accepted"].get<bool>());
  EXPECT_FALSE(a.body.contains("bytes"));
  EXPECT_TRUE(a.body["diagnostics"]["library_accepted"].get<bool>());
  EXPECT_EQ(a.body["diagnostics"]["gate"]["code"], "max-error");
  EXPECT_EQ(a.body["diagnostics"]["suspects"][0]["lines"], json::array({4}));
  body["accept_anyway"] = true;
  a = post("/api/calibrate", body);
  EXPECT_TRUE(a.body["accepted"].get<bool>() && a.body["accepted_anyway"].get<bool>());
  EXPECT_TRUE(a.body.contains("bytes"));
  body["max_error_deg"] = "5";
  EXPECT_EQ(post("/api/calibrate", body).status, 400);

  const Scene lib = pinhole_scene();
  Scene cw = lib;
  for (GeneratedPair &g : cw.pairs) g.pair.pan = (3600 - g.pair.pan) % 3600;
  body = calibrate_body(cw);
  a = post("/api/calibrate", body);
  EXPECT_FALSE(a.body["accepted"].get<bool>());
  EXPECT_NE(a.body["diagnostics"].dump().find("your pans look clockwise: use --pan-direction cw"),
            std::string::npos);
  body["setup"]["pan_direction"] = "cw";
  a = post("/api/calibrate", body);
  const Answer b = post("/api/calibrate", calibrate_body(lib));
  ASSERT_TRUE(a.body["accepted"].get<bool>()) << a.body.dump();
  EXPECT_EQ(a.body["bytes"], b.body["bytes"]);
  const double pan = a.body["pairs"][0]["pan"], lib_pan = b.body["pairs"][0]["pan"];
  EXPECT_DOUBLE_EQ(pan, 3600 - lib_pan);
  json where = {{"setup", body["setup"]}, {"bytes", a.body["bytes"]}, {"point", {960, 972}}};
  const Answer la = post("/api/locate", where);
  where["setup"] = setup_of(lib.setup);
  const Answer lb = post("/api/locate", where);
  EXPECT_EQ(la.body["pan"].get<int>(), (3600 - lb.body["pan"].get<int>()) % 3600);
  EXPECT_EQ(la.body["tilt"], lb.body["tilt"]);
  body["setup"]["tilt_sign"] = "sideways";
  EXPECT_NE(post("/api/calibrate", body).body.dump().find("setup.tilt_sign"), std::string::npos);
}

// Every bad request: 400 and its message, and the next good request is
// answered as before.
TEST_F(Serve, BadRequestsGet400NamingTheField) {
  const Scene s = pinhole_scene();
  const json good = calibrate_body(s);
  auto with = [&](const std::string &ptr, const json &v) {
    json j = good;
    j[json::json_pointer(ptr)] = v;
    return j.dump();
  };
  auto without = [&](const std::string &ptr) {
    json j = good;
    j[json::json_pointer(ptr).parent_pointer()].erase(json::json_pointer(ptr).back());
    return j.dump();
  };
  json many = good;
  for (int i = 0; i < 5; ++i) {
    for (const json &p : good["pairs"]) many["pairs"].push_back(p);
  }
  const std::string bytes = post("/api/calibrate", good).body["bytes"];
  const json loc = {{"setup", good["setup"]}, {"bytes", bytes}, {"point", {100, 100}}};
  auto loc_with = [&](const std::string &ptr, const json &v) {
    json j = loc;
    j[json::json_pointer(ptr)] = v;
    return j.dump();
  };
  json loc_both = loc;
  loc_both["rect"] = {1, 2, 3, 4};
  json loc_none = loc;
  loc_none.erase("point");
  json fisheye_no_lens = good;
  fisheye_no_lens["setup"]["model"] = "fisheye";

  struct Row {
    const char *path;
    std::string body;
    const char *message;
  } rows[] = {
      {"/api/calibrate", "", "body: not valid JSON"},
      {"/api/calibrate", "{\"setup\":", "body: not valid JSON"},
      {"/api/calibrate", "[1,2]", "body: expected a JSON object"},
      {"/api/calibrate", without("/setup"), "setup: missing"},
      {"/api/calibrate", with("/setup", "pinhole"), "setup: expected an object, got a string"},
      {"/api/calibrate", without("/setup/model"), "setup.model: missing"},
      {"/api/calibrate", with("/setup/model", "wide"),
       "setup.model: expected \"pinhole\" or \"fisheye\""},
      {"/api/calibrate", without("/setup/master_picture"), "setup.master_picture: missing"},
      {"/api/calibrate", with("/setup/master_picture", {1920}),
       "setup.master_picture: expected 2 values"},
      {"/api/calibrate", with("/setup/master_picture", {0, 1080}),
       "setup.master_picture[0]: must be in 1..8192"},
      {"/api/calibrate", with("/setup/master_picture", {1920, -5}),
       "setup.master_picture[1]: must be in 1..8192"},
      {"/api/calibrate", with("/setup/master_picture", {1920, 9000}),
       "setup.master_picture[1]: must be in 1..8192"},
      {"/api/calibrate", with("/setup/master_picture", {"1920", 1080}),
       "setup.master_picture[0]: expected an integer, got a string"},
      {"/api/calibrate", with("/setup/master_picture", {1920.5, 1080}),
       "setup.master_picture[0]: expected an integer"},
      {"/api/calibrate", with("/setup/calibration_picture", {1280, 0}),
       "setup.calibration_picture[1]: must be in 1..8192"},
      {"/api/calibrate", fisheye_no_lens.dump(), "setup.lens: missing"},
      {"/api/calibrate", with("/setup/zoom_list", json::array()),
       "setup.zoom_list: expected at least 1"},
      {"/api/calibrate", with("/setup/zoom_list", {10, 0}),
       "setup.zoom_list[1]: must be in 1..10000"},
      {"/api/calibrate", without("/pairs"), "pairs: missing"},
      {"/api/calibrate", with("/pairs", json::array()), "pairs: expected at least 1"},
      {"/api/calibrate", many.dump(), "pairs: more than 100 (the limit)"},
      {"/api/calibrate", with("/pairs/0", 5), "pairs[0]: expected an object, got a number"},
      {"/api/calibrate", without("/pairs/3/tilt"), "pairs[3].tilt: missing"},
      {"/api/calibrate", with("/pairs/2/x", nullptr), "pairs[2].x: expected a number, got null"},
      {"/api/calibrate", with("/pairs/2/x", 1920), "pairs[2].x: must be in 0..1919"},
      {"/api/calibrate", with("/pairs/2/y", -1), "pairs[2].y: must be in 0..1079"},
      {"/api/calibrate", with("/pairs/4/pan", 3601), "pairs[4].pan: must be in 0..3600"},
      {"/api/calibrate", with("/pairs/4/pan", 12.5), "pairs[4].pan: expected an integer"},
      {"/api/calibrate", with("/pairs/4/tilt", true),
       "pairs[4].tilt: expected an integer, got a boolean"},
      {"/api/calibrate", with("/pairs/4/tilt", 1e300), "pairs[4].tilt: must be in -900..900"},
      {"/api/calibrate", std::string(kServeMaxBody + 1, ' '),
       "body: larger than the limit of 65536 bytes"},
      {"/api/locate", without("/setup"), "setup: missing"},
      {"/api/locate", loc_with("/bytes", 12), "bytes: expected the calibration result in hexadecimal"},
      {"/api/locate", loc_with("/bytes", "zz"), "bytes: expected the calibration result in hexadecimal"},
      {"/api/locate", loc_with("/bytes", "0011"),
       "bytes: a calibration result holds 24 (pinhole), 72 (fisheye) or 200 (ground plane) bytes, got "
       "2"},
      {"/api/locate", loc_with("/setup/model", "fisheye"), "setup.lens: missing"},
      {"/api/locate", loc_none.dump(),
       "point: give either \"point\" [x, y] or \"rect\" [l, t, r, b]"},
      {"/api/locate", loc_both.dump(),
       "point: give either \"point\" [x, y] or \"rect\" [l, t, r, b]"},
      {"/api/locate", loc_with("/point", {1, 2, 3}), "point: expected 2 values"},
      {"/api/locate", loc_with("/point", {1920, 2}), "point[0]: must be in 0..1919"},
      {"/api/locate", loc_with("/dome_zoom", 0), "dome_zoom: must be in 1..1000"},
      {"/api/locate", loc_with("/direction", "back"),
       "direction: expected \"forward\" or \"reverse\""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.body.substr(0, 200));
    const Answer a = post(r.path, r.body);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body.value("error", ""), r.message);
    EXPECT_EQ(a.body.value("error", "").find('\n'), std::string::npos);
    // The next good request is answered as ever.
    EXPECT_EQ(post("/api/calibrate", good).body["bytes"], bytes);
  }
  // An inverted rectangle.
  json inv = loc;
  inv.erase("point");
  inv["rect"] = {10, 10, 5, 20};
  const Answer a = post("/api/locate", inv);
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body.value("error", ""),
            "rect: the rectangle is inverted (right < left or bottom < top)");
  // Unknown paths and the page itself, which carries the session token.
  zelt_test::HttpConn c(port_);
  c.send(zelt_test::request("GET", "/", port_));
  zelt_test::HttpReply page = c.read();
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>zelt calibration workbench</title>"), std::string::npos);
  EXPECT_NE(page.body.find("<meta name=\"zelt-session\" content=\"" + server_->token() + "\">"),
            std::string::npos);
  EXPECT_NE(page.headers["content-security-policy"].find("default-src 'self'"),
            std::string::npos);
  c.send(zelt_test::request("GET", "/api/nothing", port_, api_headers()));
  EXPECT_EQ(c.read().status, 404);
}

// A fisheye point outside the lens circle: the library's refusal, 422.
TEST_F(Serve, LocationOutsideTheLensCircleIsRefused) {
  const Scene s = fisheye_scene();
  const Answer cal = post("/api/calibrate", calibrate_body(s));
  ASSERT_EQ(cal.status, 200);
  const Answer a = post("/api/locate", json{{"setup", setup_of(s.setup)},
                                             {"bytes", cal.body["bytes"]},
                                             {"point", {5, 5}}});
  EXPECT_EQ(a.status, 422);
  // The library's reason: the function, the point and the rule.
  const std::string error = a.body.value("error", "");
  EXPECT_EQ(error.rfind("Locate: the centre (", 0), 0u) << error;
  EXPECT_NE(error.find(") lies outside the lens circle ("), std::string::npos) << error;
  EXPECT_NE(error.find("(status -6201)"), std::string::npos) << error;
}

// Eight clients at once, each calibrating and locating both models: every
// answer equals the one a single client gets.
TEST_F(Serve, ConcurrentRequestsGiveTheSameAnswers) {
  const Scene scenes[2] = {pinhole_scene(), fisheye_scene()};
  std::string want_bytes[2];
  json want_loc[2];
  auto loc_body = [&](int k, const std::string &bytes) {
    const CameraSetup &su = scenes[k].setup;
    return json{{"setup", setup_of(su)},
                {"bytes", bytes},
                {"rect", {su.mimg_width / 3, su.mimg_height / 3, su.mimg_width / 2, su.mimg_height / 2}}};
  };
  for (int k = 0; k < 2; ++k) {
    want_bytes[k] = post("/api/calibrate", calibrate_body(scenes[k])).body["bytes"];
    want_loc[k] = post("/api/locate", loc_body(k, want_bytes[k])).body;
  }
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        const int k = (t + i) % 2;
        zelt_test::HttpConn c(port_);
        c.send(zelt_test::request("POST", "/api/calibrate", port_, api_headers(),
                                  calibrate_body(scenes[k]).dump()));
        const zelt_test::HttpReply r = c.read(std::chrono::milliseconds(60000));
        if (json::parse(r.body, nullptr, false).value("bytes", "") != want_bytes[k]) {
          ++mismatches[size_t(t)];
        }
        c.send(zelt_test::request("POST", "/api/locate", port_, api_headers(),
                                  loc_body(k, want_bytes[k]).dump()));
        const zelt_test::HttpReply l = c.read(std::chrono::milliseconds(60000));
        if (json::parse(l.body, nullptr, false) != want_loc[k]) ++mismatches[size_t(t)];
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "client " << t;
}

// --------------------------------------------------------------- defences

using zelt_test::HttpConn;
using zelt_test::HttpReply;
using zelt_test::request;
using std::chrono::milliseconds;

// A chunked body is bounded while it is read: past 64 KiB of chunk sizes
// the request is refused and the connection closed, whatever the client
// still sends (a 1 MiB body of '[' was read whole and parsed before). A
// chunked body within the limit is read as any other.
TEST_F(Serve, ChunkedBodiesAreBoundedWhileRead) {
  const std::string head = "POST /api/calibrate HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(port_) + "\r\n" + api_headers() +
                           "Transfer-Encoding: chunked\r\n\r\n";
  HttpConn c(port_);
  ASSERT_TRUE(c.send(head));
  const std::string chunk(16384, '[');
  for (int i = 0; i < 64 && c.send("4000\r\n" + chunk + "\r\n"); ++i) {
  }
  c.send("0\r\n\r\n");
  const HttpReply r = c.read(milliseconds(5000));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(json::parse(r.body, nullptr, false).value("error", ""),
            "body: larger than the limit of 65536 bytes");
  EXPECT_TRUE(c.closed_within(milliseconds(5000)));

  const Scene s = pinhole_scene();
  const std::string body = calibrate_body(s).dump();
  HttpConn ok(port_);
  std::string chunked;
  for (size_t at = 0; at < body.size(); at += 1000) {
    const std::string part = body.substr(at, 1000);
    char size[16];
    std::snprintf(size, sizeof size, "%zx;ext=1\r\n", part.size());
    chunked += size + part + "\r\n";
  }
  ok.send(head + chunked + "0\r\nX-Trailer: 1\r\n\r\n");
  const HttpReply a = ok.read();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(json::parse(a.body, nullptr, false)["bytes"], post("/api/calibrate", body).body["bytes"]);
}

// Requests a page of another origin can make, or one that reached the
// server under another name: refused before any handler runs, with no
// Access-Control header on any answer.
TEST_F(Serve, ForeignRequestsAreRefused) {
  const std::string body = calibrate_body(pinhole_scene()).dump();
  const std::string token = "X-Zelt-Token: " + server_->token() + "\r\n";
  const std::string json_type = "Content-Type: application/json\r\n";
  const std::string at = "127.0.0.1:" + std::to_string(port_);
  auto raw = [&](const std::string &head, const std::string &b = "") {
    return head + (b.empty() ? "" : "Content-Length: " + std::to_string(b.size()) + "\r\n") +
           "\r\n" + b;
  };
  struct Row {
    const char *what;
    std::string bytes;
    int status;
  } rows[] = {
      {"text/plain POST", request("POST", "/api/calibrate", port_, token + "Content-Type: text/plain\r\n", body), 415},
      {"POST without a type", request("POST", "/api/calibrate", port_, token, body), 415},
      {"form POST", request("POST", "/api/calibrate", port_, token + "Content-Type: application/x-www-form-urlencoded\r\n", body), 415},
      {"no token", request("POST", "/api/calibrate", port_, json_type, body), 403},
      {"a wrong token", request("POST", "/api/calibrate", port_, "X-Zelt-Token: 00\r\n" + json_type, body), 403},
      {"version without the token", request("GET", "/api/version", port_), 403},
      {"foreign Host, page", raw("GET / HTTP/1.1\r\nHost: evil.example.com\r\n"), 421},
      {"foreign Host, API", raw("POST /api/calibrate HTTP/1.1\r\nHost: evil.example.com:" + std::to_string(port_) + "\r\n" + token + json_type, body), 421},
      {"another port", raw("GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n"), 421},
      {"no Host", raw("GET / HTTP/1.1\r\n"), 421},
      {"a preflight", raw("OPTIONS /api/calibrate HTTP/1.1\r\nHost: " + at + "\r\nOrigin: http://evil.example.com\r\nAccess-Control-Request-Method: POST\r\n"), 405},
      {"the page", request("GET", "/", port_), 200},
      {"localhost", raw("GET / HTTP/1.1\r\nHost: LOCALHOST:" + std::to_string(port_) + "\r\n"), 200},
      {"[::1]", raw("GET /api/version HTTP/1.1\r\nHost: [::1]:" + std::to_string(port_) + "\r\n" + token), 200},
      {"the page's own call", request("POST", "/api/calibrate", port_, token + "Content-Type: application/json; charset=utf-8\r\n", body), 200},
  };
  for (const Row &r : rows) {
    HttpConn c(port_);
    c.send(r.bytes);
    HttpReply a = c.read();
    EXPECT_EQ(a.status, r.status) << r.what << ": " << a.body;
    for (const auto &h : a.headers) EXPECT_NE(h.first.rfind("access-control-", 0), 0u) << r.what;
    if (r.status != 200) EXPECT_FALSE(json::parse(a.body, nullptr, false).value("error", "").empty());
  }
}

// 16 clients that send a request head a byte at a time and 64 that
// connect and send nothing hold no worker: a GET beside them is answered
// at once (it waited 5 to 20 seconds and more before, for the pool of one
// worker per core).
TEST_F(Serve, SlowAndIdleClientsDoNotHoldTheServer) {
  std::vector<std::unique_ptr<HttpConn>> held;
  for (int i = 0; i < 64; ++i) held.push_back(std::make_unique<HttpConn>(port_));
  const std::string head = request("GET", "/api/version", port_, api_headers());
  for (int i = 0; i < 16; ++i) held.push_back(std::make_unique<HttpConn>(port_));
  for (size_t b = 0; b < 8; ++b) {
    for (size_t i = 64; i < held.size(); ++i) held[i]->send(head.substr(b, 1));
    std::this_thread::sleep_for(milliseconds(20));
  }
  HttpConn c(port_);
  c.send(head);
  const HttpReply r = c.read(milliseconds(3000));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("library"), std::string::npos);
}

// The time limits close what they bound: a request still incomplete at
// request_time gets 408, a connection idle past idle_time is closed.
TEST_F(Serve, IncompleteAndIdleConnectionsAreClosedInTime) {
  ServeOptions o;
  o.limits.request_time = milliseconds(300);
  o.limits.idle_time = milliseconds(300);
  restart(o);
  HttpConn slow(port_), idle(port_);
  const std::string head = request("GET", "/api/version", port_, api_headers());
  HttpReply r;
  for (size_t b = 0; b < head.size() - 2 && r.status == 0; ++b) {
    slow.send(head.substr(b, 1));
    r = slow.read(milliseconds(60));
  }
  EXPECT_EQ(r.status, 408);
  EXPECT_TRUE(slow.closed_within(milliseconds(3000)));
  EXPECT_TRUE(idle.closed_within(milliseconds(3000)));
  // The server answers as ever.
  HttpConn c(port_);
  c.send(head);
  EXPECT_EQ(c.read(milliseconds(3000)).status, 200);
}

// Requests written at once on one connection are all answered, in order
// (one answer came, then nothing for 5 s).
TEST_F(Serve, PipelinedRequestsAreAnsweredInOrder) {
  const Scene s = pinhole_scene();
  const std::string version = request("GET", "/api/version", port_, api_headers());
  std::string all;
  for (int i = 0; i < 11; ++i) all += version;
  all += request("POST", "/api/calibrate", port_, api_headers(), calibrate_body(s).dump());
  all += request("POST", "/api/locate", port_, api_headers(), "[");
  all += version;
  HttpConn c(port_);
  c.send(all);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(c.read(milliseconds(3000)).status, 200) << i;
  const HttpReply cal = c.read(milliseconds(5000));
  EXPECT_EQ(cal.status, 200);
  EXPECT_TRUE(json::parse(cal.body, nullptr, false)["accepted"].get<bool>());
  EXPECT_EQ(c.read(milliseconds(3000)).status, 400);
  EXPECT_EQ(c.read(milliseconds(3000)).status, 200);
}

// The refits of one request stop at the server's budget, and the answer
// says so (a rejected fit took all its 435 refits before).
TEST_F(Serve, RefitsAreCutShortAtTheBudget) {
  Scene s = pinhole_scene();
  s.pairs[6].pair.pan = (s.pairs[6].pair.pan + 150) % 3600;
  const Answer full = post("/api/calibrate", calibrate_body(s));
  ASSERT_FALSE(full.body["accepted"].get<bool>());
  EXPECT_FALSE(full.body["diagnostics"]["cut_short"].get<bool>());
  ServeOptions o;
  o.budget = milliseconds(0);
  restart(o);
  const Answer cut = post("/api/calibrate", calibrate_body(s));
  ASSERT_EQ(cut.status, 200);
  const json &d = cut.body["diagnostics"];
  EXPECT_TRUE(d["cut_short"].get<bool>());
  EXPECT_TRUE(d["suspects"].empty());
  bool warned = false;
  for (const json &w : d["warnings"]) warned = warned || w["code"] == "cut-short";
  EXPECT_TRUE(warned) << d.dump();
}

// A port in use is refused with a message that says so (two servers shared
// one port, the kernel splitting the connections between them).
TEST_F(Serve, APortInUseIsRefused) {
  WebServer second;
  std::string err;
  EXPECT_EQ(second.start("127.0.0.1", port_, &err), -1);
  EXPECT_NE(err.find("port " + std::to_string(port_) + " of 127.0.0.1 is in use"),
            std::string::npos)
      << err;
  // The first one serves on.
  HttpConn c(port_);
  c.send(request("GET", "/", port_));
  EXPECT_EQ(c.read(milliseconds(3000)).status, 200);
}

// ------------------------------------------------------------ setup rules

// The command line and the workbench refuse the same setup values with the
// same message (the command line took a zoom list of 0 or -10, a 99999-pixel
// calibration picture, a lens coefficient of 1.5, and answered "zoom none").
TEST(SetupRules, TheCommandLineAndTheWorkbenchRefuseTheSameValues) {
  KORAM_TRACK_FS_TRACE quiet{};
  quiet.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
  ASSERT_TRUE(zelt::set_default_trace(quiet).ok());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const json body[2] = {calibrate_body(pinhole_scene()), calibrate_body(fisheye_scene())};
  json result[2];  // the JSON that zelt calibrate writes beside each result
  for (int k = 0; k < 2; ++k) {
    const ApiReply r = api_calibrate(ApiCall{body[k].dump(), deadline});
    ASSERT_EQ(r.status, 200);
    result[k] = json::parse(json::parse(r.body)["json"].get<std::string>());
  }
  struct Row {
    int model;
    const char *member;
    json value;
    std::vector<std::string> option;  // the same through an option, if there is one
    const char *message;
  } rows[] = {
      {0, "/zoom_list", {0}, {"--zoom-list", "0"}, "setup.zoom_list[0]: must be in 1..10000"},
      {0, "/zoom_list", {10, -10}, {"--zoom-list", "10,-10"}, "setup.zoom_list[1]: must be in 1..10000"},
      {0, "/zoom_list", {1000000}, {"--zoom-list", "1000000"}, "setup.zoom_list[0]: must be in 1..10000"},
      {0, "/calibration_picture", {99999, 1}, {"--calib-size", "99999x1"},
       "setup.calibration_picture[0]: must be in 1..8192"},
      {0, "/master_picture", {1920, 9000}, {"--size", "1920x9000"},
       "setup.master_picture[1]: must be in 1..8192"},
      {1, "/lens/f1", 1.5, {}, "setup.lens.f1: expected an integer"},
      {1, "/lens/f2", 20000000, {"--lens", "1024,1024,1000,0,20000000,0"},
       "setup.lens.f2: must be in -10000000..10000000"},
      {1, "/lens/cx", 5000, {"--lens", "5000,1024,1000"}, "setup.lens.cx: must be in 0..2048"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.message);
    json req = body[r.model], file = result[r.model];
    req["setup"][json::json_pointer(r.member)] = r.value;
    file["setup"][json::json_pointer(r.member)] = r.value;
    const ApiReply a = api_calibrate(ApiCall{req.dump(), deadline});
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(json::parse(a.body).value("error", ""), r.message);
    std::ofstream("setup.json") << file.dump();
    std::string err;
    EXPECT_EQ(run_cli(run_locate, {"locate", "setup.json", "--point", "1,1"}, &err), kExitData);
    EXPECT_NE(err.find(std::string("setup.json: ") + r.message + "\n"), std::string::npos) << err;
    if (r.option.empty()) continue;
    std::ofstream("good.json") << result[r.model].dump();
    std::vector<std::string> args = {"locate", "good.json", "--point", "1,1"};
    args.insert(args.end(), r.option.begin(), r.option.end());
    // A lens is checked against the picture of the calibration it is for,
    // once that is read (exit 1); the other options before anything is read.
    EXPECT_EQ(run_cli(run_locate, args, &err), r.model == 1 ? kExitData : kExitUsage);
    EXPECT_NE(err.find(std::string(r.message) + " (option '" + r.option[0] + "')"),
              std::string::npos)
        << err;
  }
  zelt::set_default_trace(KORAM_TRACK_FS_TRACE{});
}

namespace {

int serve(std::vector<std::string> args, std::string *out, std::string *err) {
  args.insert(args.begin(), "serve");
  return run_cli(run_serve, args, err, out);
}

}  // namespace

// Wrong options are usage errors before anything listens.
TEST(ServeCommand, BadOptionsAreRefused) {
  // 65536 is one past the highest port, and 127.0.0.1.1 resembles an address but has five parts. A
  // host name is refused too, as only literal addresses are taken.
  struct Row {
    std::vector<std::string> args;
    const char *message;
  } rows[] = {
      {{"--bind", "example.org"}, "option '--bind': expected an IPv4 or IPv6 address"},
      {{"--bind", "127.0.0.1.1"}, "option '--bind': expected an IPv4 or IPv6 address"},
      {{"--port", "65536"}, "--port"},
      {{"--port", "-1"}, "--port"},
      {{"extra"}, "takes no arguments"},
  };
  for (const Row &r : rows) {
    std::string out, err;
    EXPECT_EQ(serve(r.args, &out, &err), kExitUsage) << r.args[0];
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
    // Standard output stays empty, so the line with the server's address was never printed.
    EXPECT_EQ(out, "");
  }
}

// Another address than the loopback one: served, with a warning; SIGTERM
// stops it.
TEST(ServeCommand, NonLoopbackAddressIsWarnedAbout) {
  // A thread inherits the signal mask of its creator. Left unblocked in any thread, SIGTERM could
  // be delivered there and end the whole test program.
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // Blocked here before the thread below starts, so that only the server's
  // sigwait() takes the signal.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
  std::thread stopper([] {
    // The pause gives the server time to start. The outcome does not hang on it: a blocked signal
    // stays pending, so one sent early still waits for sigwait().
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(getpid(), SIGTERM);
  });
  std::string out, err;
  const int code = serve({"--bind", "0.0.0.0", "--port", "0"}, &out, &err);
  // Joined before the old mask returns, so the signal is not sent once its default action is back
  // in force.
  stopper.join();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // Leaves the same zeroed trace as the fixture's TearDown, so that later tests begin alike.
  zelt::set_default_trace(KORAM_TRACK_FS_TRACE{});
  EXPECT_EQ(code, kExitOk) << err;
  EXPECT_NE(err.find("warning: listening on 0.0.0.0, not on the loopback address"),
            std::string::npos)
      << err;
  // The text stops at the colon because port 0 leaves the actual number to the system.
  EXPECT_NE(out.find("zelt serve: http://0.0.0.0:"), std::string::npos) << out;
}
