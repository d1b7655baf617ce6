// zelt dome-sim: the server, its request checks and routes, and the command
// (what it serves: domesim.h).
#include "domesim/domesim.h"

#include <csignal>
#include <cstdio>
#include <sstream>

#include "common/json.h"
#include "domesim/dome_impl.h"
#include "domesim/render.h"

namespace zelt_tool {

using namespace onvif;

namespace {

constexpr size_t kMaxBody = 64 * 1024;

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

bool loopback(const std::string &h) {
  return h == "localhost" || h == "::1" || h.rfind("127.", 0) == 0;
}

// The Host header names the listening address (a loopback server answers
// to every loopback name), with its port.
bool host_ok(const DomeSim::Impl &d, const std::string &host) {
  const std::string port = ":" + std::to_string(d.port);
  if (host.size() <= port.size() || host.compare(host.size() - port.size(), port.size(), port) != 0) {
    return false;
  }
  std::string name = host.substr(0, host.size() - port.size());
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  const std::string &bound = d.opt.host;
  if (bound == "0.0.0.0" || bound == "::") return true;
  return name == bound || (loopback(bound) && loopback(name));
}

SoapReply envelope_error(const std::string &why) {
  return dome_fault(400, "env:Sender", {"ter:WellFormed"}, why);
}

void reply(httplib::Response &res, const SoapReply &r) {
  res.status = r.status;
  res.set_content(r.body, "application/soap+xml; charset=utf-8");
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

void soap_route(DomeSim::Impl &d, const std::string &service, const httplib::Request &req,
                httplib::Response &res) {
  const std::string type = req.get_header_value("Content-Type");
  if (type.rfind("application/soap+xml", 0) != 0 && type.rfind("text/xml", 0) != 0) {
    res.status = 415;
    res.set_content("SOAP only (application/soap+xml)\n", "text/plain");
    return;
  }
  Envelope e;
  std::string why;
  if (!parse_envelope(req.body, &e, &why)) return reply(res, envelope_error(why));
  if (d.opt.quirks.lag) jitter(d);
  const bool pre_auth = service == "device" && std::string(local_name(e.body)) == "GetSystemDateAndTime";
  if (pre_auth || dome_authorised(d, req, &e, &res)) {
    reply(res, dome_operation(d, service, e, "http://" + req.get_header_value("Host")));
  }
  if (!d.opt.quirks.lag) jitter(d);
}

void snapshot_route(DomeSim::Impl &d, bool dome_view, const httplib::Request &req,
                    httplib::Response &res) {
  if (!dome_authorised(d, req, nullptr, &res)) return;
  MotorState st;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    st = d.motor.advance(d.now());
  }
  Picture p;
  if (dome_view) {
    p = render_dome(d.dome(), st.pan, st.tilt, st.zoom, 1.0 / 3);
  } else if (d.opt.fisheye_scene) {
    p = render_master(d.fisheye.cam, 0.5);
  } else {
    p = render_master(d.pinhole.cam, 0.5);
  }
  const std::string jpeg = encode_jpeg(p);
  if (jpeg.empty()) {
    res.status = 500;
    res.set_content("the JPEG encoder failed\n", "text/plain");
    return;
  }
  res.set_content(jpeg, "image/jpeg");
}

void state_route(DomeSim::Impl &d, const httplib::Request &req, httplib::Response &res) {
  if (!dome_authorised(d, req, nullptr, &res)) return;
  std::lock_guard<std::mutex> lock(d.mu);
  const double t = d.now();
  const MotorState st = d.motor.advance(t);
  const Json j = {{"time", t}, {"pan", st.pan}, {"tilt", st.tilt}, {"zoom", st.zoom},
                  {"moving", st.moving()}};
  res.set_content(j.dump(), "application/json");
}

void routes(DomeSim::Impl &d) {
  httplib::Server &svr = d.svr;
  svr.set_payload_max_length(kMaxBody);
  svr.set_read_timeout(5);
  svr.set_write_timeout(5);
  svr.set_keep_alive_timeout(5);
  svr.set_tcp_nodelay(true);  // an answer's headers and body are separate writes
  // Enough workers for a client's sessions while slow answers keep them.
  svr.new_task_queue = [] { return new httplib::ThreadPool(48); };
  svr.set_pre_routing_handler([&d](const httplib::Request &req, httplib::Response &res) {
    if (!host_ok(d, req.get_header_value("Host"))) {
      res.status = 400;
      res.set_content("the Host header does not name this dome\n", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin")) {  // a browser page: never
      res.status = 403;
      res.set_content("no cross-origin requests\n", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  for (const char *s : {"device", "media", "ptz"}) {
    const std::string service = s;
    svr.Post("/onvif/" + service + "_service", [&d, service](const httplib::Request &q, httplib::Response &r) {
      soap_route(d, service, q, r);
    });
  }
  svr.Get("/onvif/snapshot/dome.jpg",
          [&d](const httplib::Request &q, httplib::Response &r) { snapshot_route(d, true, q, r); });
  svr.Get("/onvif/snapshot/master.jpg",
          [&d](const httplib::Request &q, httplib::Response &r) { snapshot_route(d, false, q, r); });
  svr.Get("/zelt-sim/state", [&d](const httplib::Request &q, httplib::Response &r) { state_route(d, q, r); });
  svr.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
    res.status = 500;
    res.set_content("internal error\n", "text/plain");
  });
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
  routes(d);
  int port = options.port;
  if (port == 0) {
    port = d.svr.bind_to_any_port(options.host);
  } else if (!d.svr.bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port <= 0) {
    *error = "cannot listen on " + options.host + ":" + std::to_string(options.port);
    return -1;
  }
  d.port = port;
  d.thread = std::thread([&d] { d.svr.listen_after_bind(); });
  return port;
}

void DomeSim::stop() {
  if (impl_ && impl_->thread.joinable()) {
    impl_->svr.stop();
    impl_->thread.join();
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
