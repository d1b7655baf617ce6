// zelt dome-sim: the server, its request checks and routes, and the command
// (what it serves: domesim.h).
#include "domesim/domesim.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <thread>

#include "common/json.h"
#include "domesim/dome_impl.h"
#include "domesim/render.h"

namespace zelt_tool {

using namespace onvif;

namespace {

constexpr size_t kMaxBody = 64 * 1024;
constexpr const char *kSoapType = "application/soap+xml; charset=utf-8";
// Enough workers for a client's sessions while slow answers (the jitter
// quirk) keep them.
constexpr int kWorkers = 48;
// The snapshots' sizes: of the master camera's picture, of the dome's.
constexpr double kMasterScale = 0.5, kDomeScale = 1.0 / 3;

struct QuirkName {
  const char *name;
  bool DomeQuirks::*flag;
  const char *help;
};
const QuirkName kQuirks[] = {
    {"no-degree-space", &DomeQuirks::no_degree_space, "only the generic spaces"},
    {"move-status-stuck", &DomeQuirks::move_status_stuck, "MoveStatus always MOVING"},
    {"move-status-missing", &DomeQuirks::move_status_missing, "no MoveStatus"},
    {"timeout-ignored", &DomeQuirks::timeout_ignored, "ContinuousMove ignores its Timeout"},
    {"stop-ignored", &DomeQuirks::stop_ignored, "Stop does nothing"},
    {"odd-ranges", &DomeQuirks::odd_ranges, "generic pan/tilt -100..100, zoom 0..0"},
};

// Every answer of the dome: SOAP, or what a GET asked for.
HttpAnswer answer_of(int status, std::string body, const char *type) {
  HttpAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.headers = {{"Content-Type", type}, {"Cache-Control", "no-store"}};
  return a;
}

HttpAnswer soap_answer(const SoapReply &r) {
  return answer_of(r.status, r.body, kSoapType);
}

SoapReply envelope_error(const std::string &why) {
  return dome_fault(400, "env:Sender", {"ter:WellFormed"}, why);
}

// What the server says by itself (a request it cannot read, a busy dome),
// as a SOAP fault like every other refusal of the dome.
HttpAnswer refusal(int status, const std::string &message, bool close) {
  HttpAnswer a = soap_answer(dome_fault(status, status >= 500 ? "env:Receiver" : "env:Sender",
                                        {"ter:WellFormed"}, message));
  a.close = close;
  return a;
}

void jitter(DomeSim::Impl &d) {
  const DomeQuirks &q = d.opt.quirks;
  if (q.jitter_max_ms <= 0) return;
  int ms;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    ms = std::uniform_int_distribution<int>(q.jitter_min_ms, q.jitter_max_ms)(d.rng);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The media type of a Content-Type value, lower case, without parameters.
std::string media_type(const std::string *v) {
  if (v == nullptr) return "";
  std::string t = v->substr(0, v->find(';'));
  for (char &c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
  t.erase(t.find_last_not_of(" \t") + 1);
  return t;
}

HttpAnswer soap_route(DomeSim::Impl &d, const std::string &service, const HttpRequest &req) {
  const std::string type = media_type(req.header("content-type"));
  if (type != "application/soap+xml" && type != "text/xml") {
    return refusal(415, "SOAP only (Content-Type: application/soap+xml)", false);
  }
  Envelope e;
  std::string why;
  if (!parse_envelope(req.body, &e, &why)) return soap_answer(envelope_error(why));
  if (d.opt.quirks.lag) jitter(d);
  const bool pre_auth = service == "device" && std::string(local_name(e.body)) == "GetSystemDateAndTime";
  HttpAnswer a;
  if (pre_auth || dome_authorised(d, req, &e, &a)) {
    a = soap_answer(dome_operation(d, service, e, "http://" + *req.header("host")));
  }
  if (!d.opt.quirks.lag) jitter(d);
  return a;
}

HttpAnswer snapshot_route(DomeSim::Impl &d, bool dome_view, const HttpRequest &req) {
  HttpAnswer a;
  if (!dome_authorised(d, req, nullptr, &a)) return a;
  MotorState st;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    st = d.motor.advance(d.now());
  }
  Picture p;
  if (dome_view) {
    p = render_dome(d.dome(), st.pan, st.tilt, st.zoom, kDomeScale);
  } else if (d.opt.fisheye_scene) {
    p = render_master(d.fisheye.cam, kMasterScale);
  } else {
    p = render_master(d.pinhole.cam, kMasterScale);
  }
  const std::string jpeg = encode_jpeg(p);
  if (jpeg.empty()) return refusal(500, "the JPEG encoder failed", false);
  return answer_of(200, jpeg, "image/jpeg");
}

HttpAnswer state_route(DomeSim::Impl &d, const HttpRequest &req) {
  HttpAnswer a;
  if (!dome_authorised(d, req, nullptr, &a)) return a;
  std::lock_guard<std::mutex> lock(d.mu);
  const double t = d.now();
  const MotorState st = d.motor.advance(t);
  const Json j = {{"time", t}, {"pan", st.pan}, {"tilt", st.tilt}, {"zoom", st.zoom},
                  {"moving", st.moving()}};
  return answer_of(200, j.dump(), "application/json");
}

// The scene's ground markers, for tests that play the installer: where
// each one is in the master snapshot (its pixels, fractional) and the pan
// and tilt (degrees) that centre the dome on it.
Json markers_json(const DomeSim::Impl &d) {
  Json list = Json::array();
  for (const GroundMarker &m : ground_markers()) {
    double x = 0, y = 0, pan, tilt;
    const bool ahead = d.opt.fisheye_scene ? d.fisheye.cam.project(m.at, &x, &y)
                                           : d.pinhole.cam.project(m.at, &x, &y);
    const double w = d.opt.fisheye_scene ? d.fisheye.cam.width : d.pinhole.cam.width;
    const double h = d.opt.fisheye_scene ? d.fisheye.cam.height : d.pinhole.cam.height;
    const bool seen = ahead && x >= 0 && x < w && y >= 0 && y < h;
    d.dome().aim(m.at, &pan, &tilt);
    list.push_back({{"number", m.number},
                    {"master", {x * kMasterScale, y * kMasterScale}},
                    {"in_master", seen},
                    {"pan", pan},
                    {"tilt", tilt}});
  }
  return list;
}

HttpAnswer markers_route(DomeSim::Impl &d, const HttpRequest &req) {
  HttpAnswer a;
  if (!dome_authorised(d, req, nullptr, &a)) return a;
  return answer_of(200, markers_json(d).dump(), "application/json");
}

// Checks every request, then hands it to its route.
HttpAnswer route(DomeSim::Impl &d, const HttpRequest &req) {
  const std::string *host = req.header("host");
  if (host == nullptr || !d.hosts->allows(*host)) {
    return refusal(400, "the Host header does not name this dome", false);
  }
  if (req.header("origin") != nullptr) {  // a browser page: never
    return refusal(403, "no cross-origin requests", false);
  }
  const bool post = req.method == "POST", get = req.method == "GET";
  for (const char *s : {"device", "media", "ptz"}) {
    if (req.path != "/onvif/" + std::string(s) + "_service") continue;
    return post ? soap_route(d, s, req) : refusal(405, "POST only", false);
  }
  using Get = HttpAnswer (*)(DomeSim::Impl &, const HttpRequest &);
  const std::pair<const char *, Get> gets[] = {
      {"/onvif/snapshot/dome.jpg", [](DomeSim::Impl &i, const HttpRequest &r) { return snapshot_route(i, true, r); }},
      {"/onvif/snapshot/master.jpg", [](DomeSim::Impl &i, const HttpRequest &r) { return snapshot_route(i, false, r); }},
      {"/zelt-sim/state", state_route},
      {"/zelt-sim/markers", markers_route}};
  for (const auto &[path, fn] : gets) {
    if (req.path == path) return get ? fn(d, req) : refusal(405, "GET only", false);
  }
  return refusal(404, "no such service: " + req.path, false);
}

}  // namespace

bool parse_quirks(const std::string &text, DomeQuirks *q, std::string *error) {
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (item.empty()) continue;
    const bool lag = item.rfind("lag=", 0) == 0;
    if (lag || item.rfind("jitter=", 0) == 0) {
      int lo, hi;
      char extra;
      if (std::sscanf(item.c_str() + (lag ? 4 : 7), "%d-%d%c", &lo, &hi, &extra) != 2 || lo < 0 ||
          hi < lo || hi > 10000) {
        *error = "quirk '" + item + "': expected " + (lag ? "lag" : "jitter") +
                 "=MIN-MAX in milliseconds (at most 10000)";
        return false;
      }
      q->jitter_min_ms = lo, q->jitter_max_ms = hi, q->lag = lag;
      continue;
    }
    bool found = false;
    for (const QuirkName &n : kQuirks) {
      if (item == n.name) q->*n.flag = found = true;
    }
    if (!found) {
      *error = "unknown quirk '" + item + "' (known: " + quirk_names() + ")";
      return false;
    }
  }
  return true;
}

std::string quirk_names() {
  std::string s;
  for (const QuirkName &n : kQuirks) s += std::string(s.empty() ? "" : ", ") + n.name;
  return s + ", jitter=MIN-MAX (answers late), lag=MIN-MAX (acts late)";
}

DomeSim::DomeSim() : impl_(std::make_unique<Impl>()) {}
DomeSim::~DomeSim() {
  stop();
}

int DomeSim::start(const DomeSimOptions &options, std::string *error) {
  Impl &d = *impl_;
  d.opt = options;
  const DomeQuirks &q = options.quirks;
  d.spaces.degrees = !q.no_degree_space;
  d.spaces.millimetre = !q.odd_ranges;
  d.spaces.generic_xy = q.odd_ranges ? 100 : 1;
  d.spaces.zoom_max = q.odd_ranges ? 0 : 1;
  d.spaces.top_speed = options.motor.top_speed_dps;
  d.rng.seed(options.seed);
  d.motor.set_model(options.motor);
  // At rest at the scene's home, as the demo's dome starts.
  double pan, tilt;
  Vec3 home = d.fisheye.home;
  if (!options.fisheye_scene) hit_ground(d.pinhole.cam.pos, d.pinhole.cam.ray(d.pinhole.cam.width / 2.0, d.pinhole.cam.height / 2.0), &home);
  d.dome().aim(home, &pan, &tilt);
  d.motor.place(d.now(), pan, tilt, 10);
  ServerLimits limits;
  limits.http.body_bytes = kMaxBody;
  limits.workers = kWorkers;
  d.server = std::make_unique<HttpServer>([&d](const HttpRequest &r) { return route(d, r); },
                                          limits, refusal);
  const int port = d.server->listen(options.host, options.port, error);
  if (port < 0) {
    d.server.reset();
    return -1;
  }
  d.port = port;
  d.hosts = std::make_unique<HostCheck>(options.host, port);
  d.server->serve();
  return port;
}

void DomeSim::stop() {
  if (impl_ && impl_->server) {
    impl_->server->stop();
    impl_->server.reset();
  }
}

int DomeSim::port() const {
  return impl_->port;
}

std::string DomeSim::device_url() const {
  const std::string h = impl_->opt.host.find(':') != std::string::npos ? "[" + impl_->opt.host + "]" : impl_->opt.host;
  return "http://" + h + ":" + std::to_string(impl_->port) + "/onvif/device_service";
}

MotorState DomeSim::state() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->motor.advance(impl_->now());
}

void DomeSim::place(double pan, double tilt, double zoom) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->motor.place(impl_->now(), pan, tilt, zoom);
}

CallCounts DomeSim::calls() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->counts;
}

}  // namespace zelt_tool
