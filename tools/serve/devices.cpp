// The workbench's devices and their endpoints (see devices.h): requests
// read and checked, then the dome (dome.h) or the master camera called.
#include "serve/devices.h"

#include <condition_variable>
#include <functional>
#include <thread>

#include "common/json.h"
#include "onvif/auth.h"
#include "serve/dome.h"

namespace zelt_tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxText = 2048;  // an address, a user name, a password, a profile token
constexpr double kMaxJogDps = 360;
constexpr size_t kMasterBytes = 12 << 20;

ApiReply reply(int status, const Json &j) {
  return ApiReply{status, j.dump()};
}
ApiReply error_reply(int status, const std::string &message) {
  return reply(status, Json{{"error", message}});
}
ApiReply error_reply(const DeviceError &e) {
  return error_reply(e.status, e.message);
}
ApiReply ok_reply() {
  return reply(200, Json{{"ok", true}});
}

// The body as an object; false with *bad.
bool body_object(const std::string &body, Json *out, BadField *bad) {
  *out = Json::parse(body, nullptr, false);
  if (out->is_discarded()) *bad = {"body", "not valid JSON"};
  else if (!out->is_object()) *bad = {"body", "expected a JSON object"};
  else return true;
  return false;
}

bool text(JsonFields &r, const Json &o, const char *key, bool required, std::string *out) {
  const Json *v = r.member(o, "", key, required);
  if (v == nullptr) return !required;
  if (!v->is_string()) return r.fail(key, "expected a string, got " + JsonFields::type_of(*v));
  *out = v->get<std::string>();
  return out->size() <= kMaxText || r.fail(key, "longer than " + std::to_string(kMaxText) + " characters");
}

bool optional_number(JsonFields &r, const Json &o, const std::string &path, const char *key,
                     double lo, double hi, double *out) {
  const Json *v = r.member(o, path, key, false);
  return v == nullptr || r.number(*v, (path.empty() ? "" : path + ".") + key, lo, hi, out);
}

// An http:// address of a device; the user and password go in their own
// fields. Messages never repeat the address (it may hold a secret).
bool address(JsonFields &r, const char *key, const std::string &url) {
  std::string host, path;
  int port;
  const size_t start = url.rfind("http://", 0) == 0 ? 7 : 0;
  const std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
  if (authority.find('@') != std::string::npos) {
    return r.fail(key, "give the user and password in their own fields, not in the address");
  }
  if (!onvif::split_url(url, &host, &port, &path)) {
    return r.fail(key, "expected an address http://HOST[:PORT]/PATH");
  }
  return true;
}

// "user" and "password", or the server's own when the request names none.
bool credentials(JsonFields &r, const Json &o, const onvif::Credentials &fallback,
                 onvif::Credentials *c) {
  if (!text(r, o, "user", false, &c->user) || !text(r, o, "password", false, &c->password)) {
    return false;
  }
  if (c->empty() && c->password.empty()) *c = fallback;
  std::string why;
  return onvif::check_credentials(*c, "user", &why) ||
         r.fail("user", why.substr(why.find(": ") + 2));
}

bool sign(JsonFields &r, const Json &m, const char *key, int *out) {
  const Json *v = r.member(m, "map", key, false);
  int32_t s = *out;
  if (v != nullptr && (!r.integer(*v, std::string("map.") + key, -1, 1, &s) || s == 0)) {
    return r.fail(std::string("map.") + key, "expected 1 or -1");
  }
  *out = int(s);
  return true;
}

// The mapping of a dome's spaces ("map", as zelt follow's options give it).
bool dome_map(JsonFields &r, const Json &m, onvif::DomeMap *map) {
  if (!r.object(m, "map") || !sign(r, m, "pan_sign", &map->pan_sign) ||
      !sign(r, m, "tilt_sign", &map->tilt_sign) ||
      !optional_number(r, m, "map", "pan_zero", -360, 360, &map->pan_zero) ||
      !optional_number(r, m, "map", "tilt_zero", -180, 180, &map->tilt_zero) ||
      !optional_number(r, m, "map", "top_speed", 0.1, 10000, &map->top_speed_dps)) {
    return false;
  }
  if (const Json *g = r.member(m, "map", "generic_map", false)) {
    double v[4];
    if (!r.array(*g, "map.generic_map", 4, 4)) return false;
    for (size_t i = 0; i < 4; ++i) {
      if (!r.number((*g)[i], "map.generic_map[" + std::to_string(i) + "]", -720, 720, &v[i])) return false;
    }
    if (v[0] == v[1] || v[2] == v[3]) return r.fail("map.generic_map", "the ends of a range must differ");
    map->have_generic = true;
    map->pan_at_min = v[0], map->pan_at_max = v[1], map->tilt_at_min = v[2], map->tilt_at_max = v[3];
  }
  if (const Json *t = r.member(m, "map", "zoom_table", false)) {
    if (!r.array(*t, "map.zoom_table", 1, 64)) return false;
    for (size_t i = 0; i < t->size(); ++i) {
      const std::string p = "map.zoom_table[" + std::to_string(i) + "]";
      double v, z;
      if (!r.array((*t)[i], p, 2, 2) || !r.number((*t)[i][0], p + "[0]", -1e6, 1e6, &v) ||
          !r.number((*t)[i][1], p + "[1]", 1, 10000, &z)) {
        return false;
      }
      if (!map->zoom_table.empty() && v <= map->zoom_table.back().first) return r.fail(p, "the values must grow");
      map->zoom_table.emplace_back(v, z);
    }
  }
  if (const Json *g = r.member(m, "map", "generic", false)) {
    if (!g->is_boolean()) return r.fail("map.generic", "expected true or false");
    map->force_generic = g->get<bool>();
  }
  return true;
}

Json picture_json(const Snapshot &s) {
  return Json{{"type", s.type}, {"bytes", s.bytes.size()}, {"data", onvif::base64_encode(s.bytes)}};
}

const char *position_space(const onvif::Plan &p) {
  return p.position == onvif::Plan::Axis::degrees ? "degrees" : "generic";
}
const char *zoom_space(const onvif::Plan &p) {
  switch (p.zoom) {
    case onvif::Plan::Zoom::millimetre: return "millimetre";
    case onvif::Plan::Zoom::table: return "table";
    case onvif::Plan::Zoom::none: break;
  }
  return "none";
}

// The master camera: a snapshot URL, and the client that fetches it.
struct MasterCamera {
  onvif::ClientOptions options;
  std::string uri;
  Json about;
  std::mutex mu;  // the client
  std::unique_ptr<onvif::Client> client;

  DeviceError take(Snapshot *out) {
    std::lock_guard<std::mutex> lock(mu);
    onvif::Result<std::string> b = client->fetch(uri, kMasterBytes);
    if (!b) return DeviceError{502, redact("master snapshot: " + b.error.text(), options)};
    out->type = picture_type(*b);
    if (out->type == nullptr) return DeviceError{502, "master snapshot: not a JPEG or PNG picture"};
    out->bytes = std::move(*b.value);
    return {};
  }
};

}  // namespace

struct Devices::Impl {
  explicit Impl(DeviceOptions o) : opt(std::move(o)) {
    watchdog = std::thread([this] { watch(); });
  }
  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mu);
      quit = true;
    }
    cv.notify_all();
    watchdog.join();
  }

  DeviceOptions opt;
  std::mutex mu;  // the members below
  std::shared_ptr<DomeConnection> dome;
  std::shared_ptr<MasterCamera> master;
  bool quit = false;
  std::condition_variable cv;
  std::thread watchdog;

  void watch() {
    std::unique_lock<std::mutex> lock(mu);
    while (!cv.wait_for(lock, opt.watch, [this] { return quit; })) {
      std::shared_ptr<DomeConnection> d = dome;
      lock.unlock();
      if (d) d->end_stale_move(Clock::now());
      lock.lock();
    }
  }
  std::shared_ptr<DomeConnection> current() {
    std::lock_guard<std::mutex> lock(mu);
    return dome;
  }
  // A command to the dome connected now: 409 without one, 502 when it
  // fails, else {"ok": true}.
  ApiReply on_dome(const std::function<DeviceError(DomeConnection &)> &command) {
    std::shared_ptr<DomeConnection> d = current();
    if (!d) return error_reply(409, "dome: not connected");
    const DeviceError e = command(*d);
    return e ? error_reply(e) : ok_reply();
  }
  onvif::ClientOptions client_options() const {
    onvif::ClientOptions c;
    c.connect_timeout = opt.connect_timeout;
    c.answer_timeout = opt.answer_timeout;
    return c;
  }

  ApiReply connect_dome(const ApiCall &call);
  ApiReply disconnect_dome(const ApiCall &call);
  ApiReply status(const ApiCall &call);
  ApiReply move(const ApiCall &call);
  ApiReply stop(const ApiCall &call);
  ApiReply go_to(const ApiCall &call);
  ApiReply dome_snapshot(const ApiCall &call);
  ApiReply connect_master(const ApiCall &call);
  ApiReply master_snapshot(const ApiCall &call);
};

namespace {

// The dome's request: its address, profile, credentials and mapping.
bool dome_request(const Json &b, const onvif::Credentials &fallback, JsonFields &r,
                  DomeLinkOptions *o) {
  if (!text(r, b, "url", true, &o->client.url) || !address(r, "url", o->client.url) ||
      !text(r, b, "profile", false, &o->client.profile) ||
      !credentials(r, b, fallback, &o->client.credentials)) {
    return false;
  }
  const Json *m = r.member(b, "", "map", false);
  return m == nullptr || dome_map(r, *m, &o->map);
}

Json dome_json(const DomeConnection &d) {
  const onvif::DomeInfo &i = d.info();
  return Json{{"manufacturer", i.manufacturer}, {"model", i.model}, {"firmware", i.firmware},
              {"profile", i.profile_token},     {"pan_tilt", position_space(d.plan())},
              {"zoom", zoom_space(d.plan())},   {"notes", d.plan().notes},
              {"snapshot", !d.snapshot_uri().empty()}};
}

}  // namespace

ApiReply Devices::Impl::connect_dome(const ApiCall &call) {
  Json b;
  BadField bad;
  JsonFields r(&bad);
  DomeLinkOptions o;
  o.client = client_options();
  o.hold = opt.hold;
  if (!body_object(call.body, &b, &bad) || !dome_request(b, opt.credentials, r, &o)) {
    return error_reply(400, bad.text());
  }
  std::shared_ptr<DomeConnection> old;
  {
    std::lock_guard<std::mutex> lock(mu);
    old.swap(dome);
  }
  old.reset();  // the old dome's jog is stopped here (unless a request still holds it)
  DeviceError err;
  std::shared_ptr<DomeConnection> d = DomeConnection::open(o, &err);
  if (!d) return error_reply(err);
  {
    std::lock_guard<std::mutex> lock(mu);
    dome = d;
  }
  return reply(200, Json{{"connected", true}, {"dome", dome_json(*d)}});
}

ApiReply Devices::Impl::disconnect_dome(const ApiCall &call) {
  Json b;
  BadField bad;
  if (!body_object(call.body, &b, &bad)) return error_reply(400, bad.text());
  std::shared_ptr<DomeConnection> old;
  {
    std::lock_guard<std::mutex> lock(mu);
    old.swap(dome);
  }
  if (old) old->stop();
  return reply(200, Json{{"connected", false}});
}

ApiReply Devices::Impl::status(const ApiCall &call) {
  Json b;
  BadField bad;
  JsonFields r(&bad);
  if (!body_object(call.body, &b, &bad)) return error_reply(400, bad.text());
  const Json *s = r.member(b, "", "settled", false);
  if (s != nullptr && !s->is_boolean()) return error_reply(400, "settled: expected true or false");
  std::shared_ptr<DomeConnection> d = current();
  if (!d) return reply(200, Json{{"connected", false}});
  DomeReading now;
  const DeviceError e = d->read(s != nullptr && s->get<bool>(), &now);
  Json j{{"connected", true}, {"dome", dome_json(*d)}};
  if (e) {
    j["lost"] = e.message;
    return reply(200, j);
  }
  j["pan"] = now.pan, j["tilt"] = now.tilt, j["zoom"] = now.zoom;
  j["moving"] = now.moving, j["stale"] = now.stale;
  j["lost"] = d->lost();
  return reply(200, j);
}

ApiReply Devices::Impl::move(const ApiCall &call) {
  Json b;
  BadField bad;
  JsonFields r(&bad);
  double pan = 0, tilt = 0, zoom = 0;
  if (!body_object(call.body, &b, &bad) ||
      !optional_number(r, b, "", "pan_dps", -kMaxJogDps, kMaxJogDps, &pan) ||
      !optional_number(r, b, "", "tilt_dps", -kMaxJogDps, kMaxJogDps, &tilt) ||
      !optional_number(r, b, "", "zoom", -1, 1, &zoom)) {
    return error_reply(400, bad.text());
  }
  return on_dome([&](DomeConnection &d) { return d.move(pan, tilt, zoom); });
}

ApiReply Devices::Impl::stop(const ApiCall &call) {
  Json b;
  BadField bad;
  if (!body_object(call.body, &b, &bad)) return error_reply(400, bad.text());
  return on_dome([&](DomeConnection &d) { return d.stop(); });
}

ApiReply Devices::Impl::go_to(const ApiCall &call) {
  Json b;
  BadField bad;
  JsonFields r(&bad);
  int32_t pan = 0, tilt = 0, zoom = 0;
  const auto need = [&](const char *key, int64_t lo, int64_t hi, bool required, int32_t *out) {
    const Json *v = r.member(b, "", key, required);
    return v == nullptr ? !required : r.integer(*v, key, lo, hi, out);
  };
  if (!body_object(call.body, &b, &bad) || !need("pan", 0, 3600, true, &pan) ||
      !need("tilt", -900, 900, true, &tilt) || !need("zoom", 0, 10000, false, &zoom)) {
    return error_reply(400, bad.text());
  }
  return on_dome([&](DomeConnection &d) { return d.go_to(pan, tilt, zoom); });
}

ApiReply Devices::Impl::dome_snapshot(const ApiCall &call) {
  Json b;
  BadField bad;
  if (!body_object(call.body, &b, &bad)) return error_reply(400, bad.text());
  std::shared_ptr<DomeConnection> d = current();
  if (!d) return error_reply(409, "dome: not connected");
  Snapshot s;
  const DeviceError e = d->snapshot(&s);
  return e ? error_reply(e) : reply(200, picture_json(s));
}

namespace {

// The master camera of a request: a snapshot URL, or an ONVIF camera's
// GetSnapshotUri (its profile, else the first). 400 or 502 in *err.
std::shared_ptr<MasterCamera> open_master(const Json &b, const onvif::ClientOptions &base,
                                          const onvif::Credentials &fallback, DeviceError *err) {
  BadField bad;
  JsonFields r(&bad);
  auto m = std::make_shared<MasterCamera>();
  m->options = base;
  std::string snapshot_url, device_url;
  const bool given = b.contains("snapshot_url");
  if (!(given ? text(r, b, "snapshot_url", true, &snapshot_url) && address(r, "snapshot_url", snapshot_url)
              : text(r, b, "url", true, &device_url) && address(r, "url", device_url) &&
                    text(r, b, "profile", false, &m->options.profile)) ||
      !credentials(r, b, fallback, &m->options.credentials)) {
    *err = DeviceError{400, bad.text()};
    return nullptr;
  }
  m->options.url = given ? snapshot_url : device_url;
  if (given) {
    onvif::DomeInfo at;
    at.device_url = snapshot_url;
    m->client = std::make_unique<onvif::Client>(m->options, at);
    m->uri = snapshot_url;
    m->about = Json{{"source", "snapshot URL"}};
    return m;
  }
  m->options.ptz = false;
  onvif::Result<onvif::Client> c = onvif::Client::connect(m->options);
  onvif::Result<std::string> uri;
  if (c) uri = c.value->get_snapshot_uri();
  const onvif::Error &e = !c ? c.error : uri.error;
  if (e) {
    *err = DeviceError{502, redact("master camera: " + e.text(), m->options)};
    return nullptr;
  }
  const onvif::DomeInfo &i = c->info();
  m->about = Json{{"source", "ONVIF"}, {"manufacturer", i.manufacturer}, {"model", i.model},
                  {"profile", i.profile_token}};
  m->uri = *uri;
  m->client = std::make_unique<onvif::Client>(std::move(*c.value));
  return m;
}

}  // namespace

ApiReply Devices::Impl::connect_master(const ApiCall &call) {
  Json b;
  BadField bad;
  if (!body_object(call.body, &b, &bad)) return error_reply(400, bad.text());
  DeviceError err;
  std::shared_ptr<MasterCamera> m = open_master(b, client_options(), opt.credentials, &err);
  if (!m) return error_reply(err);
  Snapshot s;
  if (const DeviceError e = m->take(&s)) return error_reply(e);
  {
    std::lock_guard<std::mutex> lock(mu);
    master = m;
  }
  return reply(200, Json{{"connected", true}, {"camera", m->about}, {"picture", picture_json(s)}});
}

ApiReply Devices::Impl::master_snapshot(const ApiCall &call) {
  Json b;
  BadField bad;
  if (!body_object(call.body, &b, &bad)) return error_reply(400, bad.text());
  std::shared_ptr<MasterCamera> m;
  {
    std::lock_guard<std::mutex> lock(mu);
    m = master;
  }
  if (!m) return error_reply(409, "master camera: not connected");
  Snapshot s;
  const DeviceError e = m->take(&s);
  return e ? error_reply(e) : reply(200, Json{{"picture", picture_json(s)}});
}

Devices::Devices(DeviceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Devices::~Devices() = default;

void Devices::add_routes(Routes &routes) {
  Impl *i = impl_.get();
  const auto bind = [i](ApiReply (Impl::*fn)(const ApiCall &)) {
    return [i, fn](const ApiCall &c) { return (i->*fn)(c); };
  };
  routes.api("POST", "/api/dome/connect", bind(&Impl::connect_dome));
  routes.api("POST", "/api/dome/disconnect", bind(&Impl::disconnect_dome));
  routes.api("POST", "/api/dome/status", bind(&Impl::status));
  routes.api("POST", "/api/dome/move", bind(&Impl::move));
  routes.api("POST", "/api/dome/stop", bind(&Impl::stop));
  routes.api("POST", "/api/dome/goto", bind(&Impl::go_to));
  routes.api("POST", "/api/dome/snapshot", bind(&Impl::dome_snapshot));
  routes.api("POST", "/api/master/connect", bind(&Impl::connect_master));
  routes.api("POST", "/api/master/snapshot", bind(&Impl::master_snapshot));
}

}  // namespace zelt_tool
