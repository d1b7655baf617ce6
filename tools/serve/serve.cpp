// zelt serve (see serve.h): request validation, the API handlers, and the
// routes of the page and the API on the HTTP server.
#include "serve/serve.h"

#include <arpa/inet.h>
#include <csignal>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "diagnose/diagnose.h"
#include "common/json.h"
#include "common/setup.h"
#include "serve/web_assets.h"
#include "zelt/zelt.hpp"

namespace zelt_tool {

namespace {

// The tool's JSON (members in the order they are set).
using json = Json;

constexpr size_t kMaxPairs = 100;  // what the library takes

ApiReply reply(int status, const json &j) {
  return ApiReply{status, j.dump()};
}

ApiReply error_reply(int status, const std::string &message) {
  return reply(status, json{{"error", message}});
}

// The body as a JSON object.
bool parse_body(const std::string &body, json *out, BadField *bad) {
  *out = json::parse(body, nullptr, false);
  if (out->is_discarded()) {
    *bad = {"body", "not valid JSON"};
    return false;
  }
  if (!out->is_object()) {
    *bad = {"body", "expected a JSON object"};
    return false;
  }
  return true;
}

// The "setup" member, in the form `zelt calibrate` writes it, with the
// rules of every setup (common/setup.h).
bool read_request_setup(JsonFields &r, BadField *bad, const json &body, CameraSetup *s) {
  const json *sj = r.member(body, "", "setup", true);
  return sj != nullptr && read_setup(*sj, "setup", true, s, bad);
}

// The pairs, with the rules of the CSV that `zelt calibrate` reads: pixels
// (rounded), pan 0..3600 and tilt -900..900 in whole tenths. Each pair gets
// the line it has in the CSV that the page exports (a header, then one line
// per pair), so that the diagnosis names the same lines as the command line.
bool read_pairs(JsonFields &r, const json &body, const CameraSetup &s, std::vector<PairPoint> *pts) {
  const json *pj = r.member(body, "", "pairs", true);
  if (pj == nullptr || !r.array(*pj, "pairs", 1, kMaxPairs)) return false;
  for (size_t i = 0; i < pj->size(); ++i) {
    const std::string p = "pairs[" + std::to_string(i) + "]";
    const json &e = (*pj)[i];
    if (!r.object(e, p)) return false;
    const json *x = r.member(e, p, "x", true), *y = r.member(e, p, "y", true);
    const json *pan = r.member(e, p, "pan", true), *tilt = r.member(e, p, "tilt", true);
    double fx, fy;
    PairPoint pt;
    if (x == nullptr || y == nullptr || pan == nullptr || tilt == nullptr ||
        !r.number(*x, p + ".x", 0, s.mimg_width - 1, &fx) ||
        !r.number(*y, p + ".y", 0, s.mimg_height - 1, &fy) ||
        !r.integer(*pan, p + ".pan", 0, 3600, &pt.pair.pan) ||
        !r.integer(*tilt, p + ".tilt", -900, 900, &pt.pair.tilt)) {
      return false;
    }
    pt.line = int(i) + 2;
    pt.pair = s.convention.to_library(pt.pair);
    pt.pair.x = zelt::to_q8192(static_cast<int32_t>(std::lround(fx)), s.mimg_width);
    pt.pair.y = zelt::to_q8192(static_cast<int32_t>(std::lround(fy)), s.mimg_height);
    pt.x = pt.pair.x * double(s.mimg_width) / 8192.0;
    pt.y = pt.pair.y * double(s.mimg_height) / 8192.0;
    pts->push_back(pt);
  }
  return true;
}

// The quality gate's optional "max_error_deg" (its bound on the worst pair)
// and "accept_anyway" (keep a fit that only the gate rejects).
bool read_gate(JsonFields &r, const json &body, GateSettings *g, bool *accept_anyway) {
  const json *m = r.member(body, "", "max_error_deg", false);
  if (m != nullptr && !r.number(*m, "max_error_deg", 0.01, 180, &g->max_error_deg)) return false;
  const json *a = r.member(body, "", "accept_anyway", false);
  if (a != nullptr && !a->is_boolean()) return r.fail("accept_anyway", "expected true or false");
  *accept_anyway = a != nullptr && a->get<bool>();
  return true;
}

// The verdict: "accepted" when the library accepts the fit and the quality
// gate passes it, or keeps it when asked to ("accepted_anyway"); the result
// comes with an accepted fit only. Angles in the setup's convention.
json calibrate_reply(const CameraSetup &s, const std::vector<PairPoint> &pts,
                     const zelt::Calibration *cal, const Diagnosis &d, bool accept_anyway) {
  json j;
  const bool kept = cal != nullptr && !d.gate.passed && accept_anyway;
  if (!d.passed() && !kept) cal = nullptr;
  j["accepted"] = cal != nullptr;
  j["accepted_anyway"] = kept;
  j["model"] = model_name(s.model);
  j["calibration_model"] = cali_model_name(s.cali_model);
  // Per pair, in the order given: where the fit locates it, how far that is
  // from its own angles, and whether it is suspect (named by the refits of a
  // rejected fit, or far from an accepted one).
  const std::vector<int> suspect_lines = suspect_pair_lines(d);
  json pairs = json::array();
  for (size_t i = 0; i < pts.size(); ++i) {
    json p;
    p["line"] = pts[i].line;
    const bool located = i < d.error_deg.size() && !std::isnan(d.error_deg[i]);
    p["pan"] = located ? json(s.convention.pan_turn(d.located_pan[i])) : json();
    p["tilt"] = located ? json(s.convention.tilt_turn(d.located_tilt[i])) : json();
    p["error_deg"] = located ? json(std::round(d.error_deg[i] * 1000) / 1000) : json();
    p["suspect"] = std::find(suspect_lines.begin(), suspect_lines.end(), pts[i].line) !=
                   suspect_lines.end();
    pairs.push_back(p);
  }
  j["pairs"] = pairs;
  j["diagnostics"] = diagnosis_json(d);
  json hull = json::array();
  for (const auto &c : d.coverage.hull) hull.push_back({c.first, c.second});
  j["coverage_hull"] = hull;
  if (cal != nullptr) {
    j["size"] = cal->size();
    j["bytes"] = to_hex(cal->bytes());
    j["median_deg"] = std::round(d.median_deg * 1000) / 1000;
    j["max_deg"] = std::round(d.max_deg * 1000) / 1000;
    // The JSON that `zelt calibrate` writes beside the result, as text.
    j["json"] = json_text(result_json(s, pts, *cal, d));
    if (cal->ground_plane()) {
      const KORAM_TRACK_FS_GROUND_RESULT g = cal->ground();
      const double *t = g.dome_to_master;
      j["ground_plane"] = {{"rms_deg", g.rms_deg},
                           {"max_deg", g.max_deg},
                           {"offset_heights", std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2])},
                           {"plane_taken_level", (g.flags & KORAM_TRACK_FS_GROUND_LEVEL) != 0},
                           {"focal_assumed", (g.flags & KORAM_TRACK_FS_GROUND_FOCAL_ASSUMED) != 0}};
    } else if (cal->model() == zelt::CameraModel::pinhole) {
      const zelt::PinholeParams p = cal->pinhole();
      j["pinhole"] = {{"fx", p.fx}, {"fy", p.fy}, {"u0", p.u0},
                      {"v0", p.v0}, {"a0", p.a0}, {"b0", p.b0}};
    } else {
      j["matrix"] = cal->matrix();
    }
  }
  return j;
}

}  // namespace

ApiReply api_calibrate(const ApiCall &call) {
  const std::string &body = call.body;
  BadField bad;
  JsonFields r(&bad);
  json req;
  CameraSetup s;
  std::vector<PairPoint> pts;
  GateSettings gate;
  bool accept_anyway = false;
  if (!parse_body(body, &req, &bad) || !read_request_setup(r, &bad, req, &s) ||
      !read_pairs(r, req, s, &pts) || !read_gate(r, req, &gate, &accept_anyway)) {
    return error_reply(400, bad.text());
  }
  zelt::Result<zelt::Instance> inst = make_instance(s);
  if (!inst) return error_reply(422, "setup: " + inst.error().message);
  std::vector<zelt::PointPair> pairs;
  for (const PairPoint &p : pts) pairs.push_back(p.pair);
  zelt::Result<zelt::Calibration> cal = inst->calibrate(pairs, s.mimg_width, s.mimg_height);
  // Rejected fits, and ground-plane fits refused for their pairs' geometry,
  // come back with their diagnosis.
  const zelt::Errc why = cal ? zelt::Errc::invalid_argument : cal.error().code;
  const bool rejected = !cal && (why == zelt::Errc::calibration_rejected ||
                                 why == zelt::Errc::residual_rejected ||
                                 why == zelt::Errc::plane_refused);
  if (!cal && !rejected) return error_reply(422, "pairs: " + cal.error().message);
  const Diagnosis d = diagnose(s, pts, cal ? &cal.value() : nullptr, call.deadline, 1, gate);
  return reply(200, calibrate_reply(s, pts, cal ? &cal.value() : nullptr, d, accept_anyway));
}

// A locate request's "bytes": a calibration result of the setup's camera
// model. Empty when it is one, else the 400 message.
std::string read_result(JsonFields &r, const BadField &bad, const json &req, const CameraSetup &s,
                        zelt::Calibration *cal) {
  const json *bj = r.member(req, "", "bytes", true);
  if (bj == nullptr) return bad.text();
  std::string bytes;
  if (!bj->is_string() || !from_hex(bj->get<std::string>(), &bytes)) {
    return "bytes: expected the calibration result in hexadecimal";
  }
  zelt::Result<zelt::Calibration> c = zelt::Calibration::from_bytes(bytes.data(), bytes.size());
  if (!c) return "bytes: " + c.error().message;
  if (c->model() != s.model) {
    return std::string("bytes: the result belongs to a ") + model_name(c->model()) +
           " master camera, the setup says " + model_name(s.model);
  }
  *cal = c.value();
  return {};
}

// A locate request's "point" [x, y] or "rect" [l, t, r, b], in master-picture
// pixels, as the library's rectangle (a point is a rectangle of no size).
// Empty when valid, else the 400 message.
std::string read_target(JsonFields &r, const BadField &bad, const json &req, const CameraSetup &s,
                        zelt::Rect8192 *rect) {
  const json *pt = r.member(req, "", "point", false);
  const json *rc = r.member(req, "", "rect", false);
  if ((pt == nullptr) == (rc == nullptr)) {
    return "point: give either \"point\" [x, y] or \"rect\" [l, t, r, b]";
  }
  const std::string key = pt != nullptr ? "point" : "rect";
  const json &v = pt != nullptr ? *pt : *rc;
  const size_t n = pt != nullptr ? 2 : 4;
  int32_t c[4];
  if (!r.array(v, key, n, n)) return bad.text();
  for (size_t i = 0; i < n; ++i) {
    const int32_t size = i % 2 == 0 ? s.mimg_width : s.mimg_height;
    if (!r.integer(v[i], key + "[" + std::to_string(i) + "]", 0, size - 1, &c[i])) {
      return bad.text();
    }
  }
  if (n == 2) c[2] = c[0], c[3] = c[1];
  if (c[2] < c[0] || c[3] < c[1]) {
    return "rect: the rectangle is inverted (right < left or bottom < top)";
  }
  rect->left = int16_t(zelt::to_q8192(c[0], s.mimg_width));
  rect->top = int16_t(zelt::to_q8192(c[1], s.mimg_height));
  rect->right = int16_t(zelt::to_q8192(c[2], s.mimg_width));
  rect->bottom = int16_t(zelt::to_q8192(c[3], s.mimg_height));
  return {};
}

// A locate request's optional "dome_zoom" and "direction". Empty when valid,
// else the 400 message.
std::string read_locate_options(JsonFields &r, const BadField &bad, const json &req,
                                zelt::LocateOptions *lo) {
  if (const json *z = r.member(req, "", "dome_zoom", false)) {
    if (!r.integer(*z, "dome_zoom", 1, 1000, &lo->dome_zoom)) return bad.text();
  }
  if (const json *dj = r.member(req, "", "direction", false)) {
    if (!dj->is_string() || (*dj != "forward" && *dj != "reverse")) {
      return "direction: expected \"forward\" or \"reverse\"";
    }
    lo->direction = *dj == "forward" ? 1 : 2;
  }
  return {};
}

ApiReply api_locate(const ApiCall &call) {
  const std::string &body = call.body;
  BadField bad;
  JsonFields r(&bad);
  json req;
  CameraSetup s;
  if (!parse_body(body, &req, &bad) || !read_request_setup(r, &bad, req, &s)) {
    return error_reply(400, bad.text());
  }
  zelt::Calibration cal;
  zelt::Rect8192 rect;
  zelt::LocateOptions lo;
  std::string err = read_result(r, bad, req, s, &cal);
  if (err.empty()) err = read_target(r, bad, req, s, &rect);
  if (err.empty()) err = read_locate_options(r, bad, req, &lo);
  if (!err.empty()) return error_reply(400, err);
  zelt::Result<zelt::Instance> inst = make_instance(s);
  if (!inst) return error_reply(422, "setup: " + inst.error().message);
  zelt::Result<zelt::Location> l = inst->locate(cal, rect, s.mimg_width, s.mimg_height, lo);
  if (!l) return error_reply(422, l.error().message);
  const zelt::Location at = s.convention.from_library(l.value());
  return reply(200, json{{"pan", at.pan}, {"tilt", at.tilt}, {"zoom", at.zoom}});
}

// ------------------------------------------------------------------ server

namespace {

#if ZELT_HAVE_ONVIF
constexpr bool kHaveDevices = true;
#else
constexpr bool kHaveDevices = false;
#endif
// Workers beside the cores: the device endpoints wait for the devices'
// answers (each call within its time limits) rather than compute.
constexpr int kMinWorkers = 8;

ServeOptions with_workers(ServeOptions o) {
  if (o.limits.workers <= 0) {
    o.limits.workers = std::max(kMinWorkers, int(std::thread::hardware_concurrency()) - 1);
  }
  return o;
}

ApiReply api_version(const ApiCall &) {
  return reply(200, json{{"library", zelt::version_string(zelt::library_version())},
                         {"devices", kHaveDevices}});
}

// The page's files, the page itself with the session token in its meta tag.
void add_pages(Routes &routes, const std::string &token) {
  for (size_t i = 0; i < kWebAssetCount; ++i) {
    const WebAsset &a = kWebAssets[i];
    std::string content(reinterpret_cast<const char *>(a.data), a.size);
    const std::string mark = "@ZELT_SESSION@";
    if (const size_t at = content.find(mark); at != std::string::npos) {
      content.replace(at, mark.size(), token);
    }
    routes.page(a.path, a.type, std::move(content));
  }
}

}  // namespace

struct WebServer::Impl {
  explicit Impl(ServeOptions o)
      : options(with_workers(std::move(o))), token(make_session_token()),
        http([this](const HttpRequest &r) { return routes->answer(r); }, options.limits) {}
  ServeOptions options;
  std::string token;
#if ZELT_HAVE_ONVIF
  Devices devices{options.devices};
#endif
  std::unique_ptr<Routes> routes;  // made once the port is known
  HttpServer http;
};

WebServer::WebServer(ServeOptions options) : impl_(new Impl(std::move(options))) {}

WebServer::~WebServer() {
  stop();
  delete impl_;
}

const std::string &WebServer::token() const {
  return impl_->token;
}

int WebServer::start(const std::string &host, int port, std::string *error) {
  if (impl_->token.empty()) {
    *error = "cannot make a session token: the system has no random source";
    return -1;
  }
  const int bound = impl_->http.listen(host, port, error);
  if (bound < 0) return -1;
  auto routes = std::make_unique<Routes>(impl_->token, HostCheck(host, bound),
                                         impl_->options.budget);
  add_pages(*routes, impl_->token);
  routes->api("POST", "/api/calibrate", api_calibrate);
  routes->api("POST", "/api/locate", api_locate);
  routes->api("GET", "/api/version", api_version);
#if ZELT_HAVE_ONVIF
  impl_->devices.add_routes(*routes);
#endif
  impl_->routes = std::move(routes);
  impl_->http.serve();
  return bound;
}

void WebServer::stop() {
  impl_->http.stop();
}

// ------------------------------------------------------------------ command

const Command &serve_command() {
  static const Command c{
      "serve",
      "[OPTIONS]",
      "Serve the calibration workbench: a page to point the dome, click the pairs and check the fit.",
      "Serves one page and its JSON API on http://ADDR:PORT/ until interrupted\n"
      "(Ctrl-C). On the page, connect the master camera (a snapshot URL or an ONVIF\n"
      "camera; a picture file does as well) and the dome (ONVIF), drive the dome onto\n"
      "a spot on the ground with the arrow keys, click the spot in the master picture\n"
      "(the pair takes the dome's own pan and tilt), calibrate, then click the picture\n"
      "to send the dome there. The work is kept in the browser and survives a reload;\n"
      "it saves as a project file. The pairs export as the CSV that 'zelt calibrate'\n"
      "reads, the result as the .bin and .json that 'zelt locate' and 'zelt track' read.\n"
      "The devices' user names and passwords stay in this process: typed once on the\n"
      "page, or from --credentials FILE (two lines, user and password) or\n"
      "ZELT_ONVIF_USER and ZELT_ONVIF_PASSWORD, used when the page gives none.\n"
      "The server listens on the loopback address only, unless --bind names\n"
      "another: it has no login, so anyone who reaches the address can open the\n"
      "page and use it (and drive the dome). The API answers only requests that\n"
      "carry the page's session token and name this server in their Host header,\n"
      "so other web pages in the browser cannot use it. A port in use is refused.",
      {
          {"port", 'p', "N",
           "port to listen on (default " + std::to_string(kServeDefaultPort) + "; 0: any free one)"},
          {"bind", 0, "ADDR", "address to listen on (default 127.0.0.1)"},
          {"credentials", 0, "FILE", "the devices' user and password, for a page that gives none (else the environment)"},
          {"help", 'h', "", "show this help and exit"},
      }};
  return c;
}

namespace {

bool is_loopback(const std::string &addr) {
  in_addr a4;
  in6_addr a6;
  if (inet_pton(AF_INET, addr.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, addr.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
  return false;
}

}  // namespace

int run_serve(int argc, char **argv) {
  const Command &cmd = serve_command();
  Args a;
  int code;
  if (!parse_command(cmd, argc, argv, &a, &code)) return code;
  std::string err;
  if (!a.positional().empty()) return usage_error(cmd, "takes no arguments");
  long long port = kServeDefaultPort;
  if (a.has("port") && !parse_int("port", a.get("port"), 0, 65535, &port, &err)) {
    return usage_error(cmd, err);
  }
  std::string host = a.get("bind", "127.0.0.1");
  if (host == "localhost") host = "127.0.0.1";
  if (!is_ip_address(host)) {
    return usage_error(cmd, "option '--bind': expected an IPv4 or IPv6 address, got '" + host + "'");
  }
  if (!is_loopback(host)) {
    std::fprintf(stderr,
                 "zelt serve: warning: listening on %s, not on the loopback address: anyone "
                 "who can reach it can use this server (it has no login)\n",
                 host.c_str());
  }
  ServeOptions options;
#if ZELT_HAVE_ONVIF
  std::string warning;
  if (!onvif::load_credentials(a.get("credentials"), &options.devices.credentials, &err, &warning)) {
    return data_error(cmd, err);
  }
  if (!warning.empty()) std::fprintf(stderr, "zelt serve: warning: %s\n", warning.c_str());
#else
  if (a.has("credentials")) {
    return usage_error(cmd, "this build has no device support (the ONVIF parts are not built)");
  }
#endif
  // Requests share nothing in the library as long as it keeps no trace
  // files or lines: several instances may then compute at once.
  KORAM_TRACK_FS_TRACE quiet{};
  quiet.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
  if (!zelt::set_default_trace(quiet)) {
    return data_error(cmd, "the library refused to switch its trace output off");
  }
  // Ctrl-C and SIGTERM are taken by sigwait() below; the server's threads
  // inherit the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  WebServer server(options);
  const int bound = server.start(host, int(port), &err);
  if (bound < 0) return data_error(cmd, err);
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  std::printf("zelt serve: http://%s:%d/ (Ctrl-C to stop)\n", shown.c_str(), bound);
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop_signals, &sig);
  server.stop();
  std::printf("zelt serve: stopped\n");
  return kExitOk;
}

}  // namespace zelt_tool
