// The ONVIF client against zelt dome-sim on a free loopback port: the probe,
// both authentications and their refusals, faults with the dome's codes,
// the motor model and each quirk, time limits, snapshots, the request
// checks; and the helpers (digest against RFC 7616's examples, durations,
// URLs, the mapping of angles into spaces).
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "domesim/domesim.h"
#include "onvif/auth.h"
#include "tools/http_client.h"
#include "onvif/client.h"
#include "onvif/mapping.h"

using namespace zelt_tool;
using namespace zelt_tool::onvif;
using Clock = std::chrono::steady_clock;

namespace {

const Credentials kUser{"installer", "s3cret pass"};

// A simulator on a free loopback port, stopped at the end of the test.
struct Dome {
  DomeSim sim;
  explicit Dome(DomeSimOptions o = {}, bool with_user = true) {
    if (with_user) o.user = kUser;
    std::string err;
    EXPECT_GT(sim.start(o, &err), 0) << err;
  }
  ClientOptions client(AuthMode mode = AuthMode::automatic, Credentials c = kUser) const {
    ClientOptions co;
    co.url = sim.device_url();
    co.credentials = c;
    co.auth = mode;
    co.connect_timeout = co.answer_timeout = std::chrono::milliseconds(2000);
    return co;
  }
};

DomeSimOptions with_quirks(const std::string &q) {
  DomeSimOptions o;
  std::string err;
  EXPECT_TRUE(parse_quirks(q, &o.quirks, &err)) << err;
  return o;
}

Client connect_ok(const ClientOptions &o) {
  Result<Client> c = Client::connect(o);
  EXPECT_TRUE(c.ok()) << c.error.text();
  return std::move(*c.value);
}

// Degrees of pan and tilt from a status in the degree space.
void degrees(const PtzStatus &s, double *pan, double *tilt) {
  ASSERT_TRUE(s.pan && s.tilt);
  *pan = std::fmod(*s.pan + 360.0, 360.0);
  *tilt = -*s.tilt;
}

void wait_s(double s) {
  std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

}  // namespace

// ---------------------------------------------------------------- helpers

TEST(OnvifAuth, DigestMatchesRfc7616Examples) {
  // RFC 7616 section 3.9.1: the same request with MD5 and with SHA-256.
  DigestChallenge c;
  c.realm = "http-auth@example.org";
  c.nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
  c.opaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";
  const std::string cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
  const std::pair<const char *, const char *> cases[] = {
      {"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"}};
  for (const auto &[alg, want] : cases) {
    c.algorithm = alg;
    const std::string h =
        digest_authorization(c, "Mufasa", "Circle of Life", "GET", "/dir/index.html", 1, cnonce);
    EXPECT_NE(h.find(std::string("response=\"") + want + "\""), std::string::npos) << alg << ": " << h;
    const auto f = parse_digest_header(h);
    ASSERT_TRUE(f);
    EXPECT_TRUE(digest_matches(*f, "Circle of Life", "GET")) << alg;
    EXPECT_FALSE(digest_matches(*f, "Circle of life", "GET")) << alg;
    EXPECT_FALSE(digest_matches(*f, "Circle of Life", "POST")) << alg;
  }
  const auto ch = parse_challenge("Digest realm=\"r\", qop=\"auth,auth-int\", nonce=\"n\", stale=TRUE");
  ASSERT_TRUE(ch);
  EXPECT_TRUE(ch->qop_auth && ch->stale);
  EXPECT_EQ(ch->algorithm, "MD5");
  EXPECT_FALSE(parse_challenge("Basic realm=\"r\""));
  EXPECT_FALSE(parse_challenge("Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess"));
}

TEST(OnvifSoap, DurationsUrlsAndBase64) {
  const std::pair<const char *, double> good[] = {
      {"PT1S", 1}, {"PT0.5S", 0.5}, {"PT1M2.5S", 62.5}, {"P1DT1H", 90000}, {" PT10S ", 10}};
  for (const auto &[text, s] : good) EXPECT_DOUBLE_EQ(parse_duration(text).value_or(-1), s) << text;
  for (const char *bad : {"", "1S", "PT", "PT-1S", "P1Y", "PT1X", "PTS", "PT1S2"}) {
    EXPECT_FALSE(parse_duration(bad)) << bad;
  }
  EXPECT_EQ(format_duration(1.5), "PT1.5S");
  EXPECT_EQ(format_duration(2), "PT2S");
  EXPECT_EQ(format_duration(0.25), "PT0.25S");

  std::string host, path;
  int port;
  ASSERT_TRUE(split_url("http://127.0.0.1:8080/onvif/device_service", &host, &port, &path));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 8080);
  EXPECT_EQ(path, "/onvif/device_service");
  ASSERT_TRUE(split_url("http://[::1]/x", &host, &port, &path));
  EXPECT_EQ(host, "::1");
  EXPECT_EQ(port, 80);
  for (const char *bad : {"https://h/x", "http://:80/", "http://h:0/", "http://h:99999/", "http://u@h/",
                          "ftp://h/", "http://h:8x/"}) {
    EXPECT_FALSE(split_url(bad, &host, &port, &path)) << bad;
  }
  for (const std::string &s : std::vector<std::string>{"", "a", "ab", "abc", std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(base64_decode(base64_encode(s)).value_or("?"), s);
  }
  EXPECT_FALSE(base64_decode("abc"));
  EXPECT_EQ(xml_escape("<a b=\"1\" & 'c'>\x01"), "&lt;a b=&quot;1&quot; &amp; &apos;c&apos;&gt; ");
}

TEST(OnvifMapping, AnglesThroughDegreeAndGenericSpaces) {
  DomeInfo info;
  info.node.absolute_pantilt = {{kPanTiltPositionGeneric, {-1, 1}, {-1, 1}},
                                {kPanTiltPositionDegrees, {-180, 180}, {-90, 5}}};
  info.node.continuous_pantilt = {{kPanTiltVelocityGeneric, {-1, 1}, {-1, 1}},
                                  {kPanTiltVelocityDegrees, {-240, 240}, {-240, 240}}};
  info.node.absolute_zoom = {{kZoomPositionGeneric, {0, 1}, {}}};
  info.node.continuous_zoom = {{kZoomVelocityGeneric, {-1, 1}, {}}};
  DomeMap map;
  map.zoom_table = {{0, 10}, {0.5, 50}, {1, 200}};
  Plan plan;
  std::string why;
  ASSERT_TRUE(make_plan(info, map, &plan, &why)) << why;
  EXPECT_EQ(plan.position, Plan::Axis::degrees);
  EXPECT_EQ(plan.zoom, Plan::Zoom::table);
  // pan, tilt (library degrees) -> ONVIF x, y in the degree space.
  const double cases[][4] = {{0, 0, 0, 0}, {90, 30, 90, -30}, {270, 10, -90, -10}, {359.5, 90, -0.5, -90}};
  for (const auto &c : cases) {
    double x, y, p, t;
    degrees_to_position(plan, map, c[0], c[1], &x, &y);
    EXPECT_NEAR(x, c[2], 1e-9);
    EXPECT_NEAR(y, c[3], 1e-9);
    position_to_degrees(plan, map, x, y, &p, &t);
    EXPECT_NEAR(p, c[0], 1e-9);
    EXPECT_NEAR(t, c[1], 1e-9);
  }
  EXPECT_NEAR(tenths_to_zoom(plan, map, 30), 0.25, 1e-12);
  EXPECT_NEAR(zoom_to_tenths(plan, map, 0.75), 125, 1e-12);
  // Degree velocity: pan as is, tilt upward.
  const Vector v = velocity_vector(plan, map, 12, 6, 0.5);
  EXPECT_DOUBLE_EQ(*v.pan, 12);
  EXPECT_DOUBLE_EQ(*v.tilt, -6);
  EXPECT_DOUBLE_EQ(*v.zoom, 0.5);

  // Without the degree spaces: refused without a measured mapping, linear with it.
  info.node.absolute_pantilt.pop_back();
  info.node.continuous_pantilt.pop_back();
  EXPECT_FALSE(make_plan(info, map, &plan, &why));
  EXPECT_NE(why.find("no degree space"), std::string::npos) << why;
  map.have_generic = true;
  map.pan_at_min = -180, map.pan_at_max = 180, map.tilt_at_min = 90, map.tilt_at_max = -5;
  EXPECT_FALSE(make_plan(info, map, &plan, &why));  // and no top speed
  map.top_speed_dps = 240;
  ASSERT_TRUE(make_plan(info, map, &plan, &why)) << why;
  double x, y, p, t;
  degrees_to_position(plan, map, 270, 42.5, &x, &y);
  EXPECT_NEAR(x, -0.5, 1e-12);
  EXPECT_NEAR(y, 0, 1e-12);
  position_to_degrees(plan, map, x, y, &p, &t);
  EXPECT_NEAR(p, 270, 1e-9);
  EXPECT_NEAR(t, 42.5, 1e-9);
  const Vector g = velocity_vector(plan, map, 120, 24, 0);
  EXPECT_DOUBLE_EQ(*g.pan, 0.5);
  EXPECT_DOUBLE_EQ(*g.tilt, -0.1);  // tilt grows toward y min
}

// ---------------------------------------------------------------- against the simulator

TEST(OnvifClient, ProbesTheDome) {
  Dome d;
  Client c = connect_ok(d.client());
  const DomeInfo &i = c.info();
  EXPECT_EQ(i.profile_token, "dome");
  EXPECT_EQ(i.ptz_config_token, "ptz0");
  EXPECT_EQ(i.node.token, "node0");
  EXPECT_TRUE(i.status_position);
  EXPECT_TRUE(i.move_status);
  EXPECT_EQ(i.default_absolute_pantilt, kPanTiltPositionDegrees);
  EXPECT_DOUBLE_EQ(i.timeout_range.min, 0.1);
  EXPECT_DOUBLE_EQ(i.timeout_range.max, 60);
  const Space *deg = NodeInfo::find(i.node.absolute_pantilt, kPanTiltPositionDegrees);
  ASSERT_NE(deg, nullptr);
  EXPECT_DOUBLE_EQ(deg->x.min, -180);
  EXPECT_DOUBLE_EQ(deg->y.max, 5);
  EXPECT_NE(NodeInfo::find(i.node.absolute_zoom, kZoomPositionMillimetre), nullptr);
  EXPECT_LT(std::fabs(i.clock_offset_s), 2);
  EXPECT_EQ(i.manufacturer, "ZELTracking");
}

TEST(OnvifClient, EachAuthenticationAndItsRefusal) {
  for (DomeAuth accepts : {DomeAuth::any, DomeAuth::digest, DomeAuth::token}) {
    DomeSimOptions o;
    o.auth = accepts;
    Dome d(o);
    for (AuthMode mode : {AuthMode::automatic, AuthMode::digest, AuthMode::token}) {
      const bool should = mode == AuthMode::automatic ||
                          (mode == AuthMode::digest) == (accepts != DomeAuth::token) ||
                          accepts == DomeAuth::any;
      Result<Client> c = Client::connect(d.client(mode));
      EXPECT_EQ(c.ok(), should) << int(accepts) << "/" << int(mode) << ": " << c.error.text();
      Result<Client> wrong = Client::connect(d.client(mode, {kUser.user, "not it"}));
      ASSERT_FALSE(wrong.ok());
      EXPECT_EQ(wrong.error.kind, Error::Kind::auth) << wrong.error.text();
      EXPECT_EQ(wrong.error.message.find("not it"), std::string::npos);
    }
  }
  // No credentials: the clock answers, nothing else does.
  Dome d;
  Result<Client> none = Client::connect(d.client(AuthMode::none, {}));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error.kind, Error::Kind::auth);
  EXPECT_EQ(d.sim.calls()["GetSystemDateAndTime"], 1);
}

TEST(OnvifClient, ReplayedUsernameTokenIsRefused) {
  Dome d;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string nonce = random_bytes(16);
  httplib::Client h("127.0.0.1", d.sim.port());
  auto post = [&](int64_t created) {
    const std::string body = envelope(username_token_header(kUser.user, kUser.password, nonce, utc_time_text(created)),
                                      "<tds:GetDeviceInformation/>");
    return h.Post("/onvif/device_service", body, "application/soap+xml");
  };
  auto first = post(now);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  auto again = post(now);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);
  EXPECT_NE(again->body.find("NotAuthorized"), std::string::npos);
  auto stale = post(now - 3600);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 400);
}

TEST(OnvifClient, FaultsCarryTheDomesCodes) {
  Dome d;
  Client c = connect_ok(d.client());
  Vector far;
  far.pan = 400, far.tilt = 0;
  far.pantilt_space = kPanTiltPositionDegrees;
  Status s = c.absolute_move(far);
  EXPECT_EQ(s.error.kind, Error::Kind::fault);
  EXPECT_EQ(s.error.code, "ter:InvalidArgVal/ter:InvalidPosition");
  far.pan = 0, far.pantilt_space = "http://example.invalid/space";
  EXPECT_EQ(c.absolute_move(far).error.code, "ter:InvalidArgVal/ter:SpaceNotSupported");
  Vector v;
  v.pan = 0, v.tilt = 0;
  EXPECT_EQ(c.continuous_move(v, 3600).error.code, "ter:InvalidArgVal/ter:TimeoutNotSupported");
  auto unknown = c.call(c.info().ptz_url, std::string(kNsPtz) + "/GotoHomePosition",
                        "<tptz:GotoHomePosition><tptz:ProfileToken>dome</tptz:ProfileToken></tptz:GotoHomePosition>");
  EXPECT_EQ(unknown.error.code, "ter:ActionNotSupported");
  DomeInfo other = c.info();
  other.profile_token = "master";
  Client m(d.client(), other);
  EXPECT_EQ(m.stop().error.code, "ter:InvalidArgVal/ter:NoPTZProfile");
  other.profile_token = "nope";
  Client n(d.client(), other);
  EXPECT_EQ(n.get_status().error.code, "ter:InvalidArgVal/ter:NoProfile");
}

TEST(OnvifClient, MovesAndStatus) {
  Dome d;
  Client c = connect_ok(d.client());
  Vector to;
  to.pan = 30, to.tilt = -20, to.zoom = 4.7 * 3;
  ASSERT_TRUE(c.absolute_move(to).ok());
  Result<PtzStatus> s = c.get_status();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->move_pantilt, "MOVING");
  wait_s(1.0);
  s = c.get_status();
  double pan, tilt;
  degrees(*s, &pan, &tilt);
  EXPECT_NEAR(pan, 30, 0.01);
  EXPECT_NEAR(tilt, 20, 0.01);
  EXPECT_NEAR(*s->zoom, 4.7 * 3, 1e-3);
  EXPECT_EQ(s->move_pantilt, "IDLE");
  EXPECT_EQ(s->pantilt_space, kPanTiltPositionDegrees);
  // A ContinuousMove stops by itself at its Timeout.
  Vector v;
  v.pan = 20, v.tilt = 0;
  ASSERT_TRUE(c.continuous_move(v, 0.3).ok());
  wait_s(0.6);
  const MotorState a = d.sim.state();
  EXPECT_FALSE(a.moving());
  EXPECT_NEAR(a.pan, 36, 0.2);  // 0.3 s at 20 degrees per second, plus the ramps
  // Stop ends one without a timeout.
  ASSERT_TRUE(c.continuous_move(v, 0).ok());
  wait_s(0.2);
  EXPECT_TRUE(d.sim.state().moving());
  ASSERT_TRUE(c.stop().ok());
  wait_s(0.1);
  EXPECT_FALSE(d.sim.state().moving());
}

TEST(OnvifClient, Quirks) {
  {
    Dome d(with_quirks("timeout-ignored,stop-ignored"));
    Client c = connect_ok(d.client());
    Vector v;
    v.pan = 20, v.tilt = 0;
    ASSERT_TRUE(c.continuous_move(v, 0.2).ok());
    wait_s(0.4);
    EXPECT_TRUE(d.sim.state().moving());  // the timeout did nothing
    ASSERT_TRUE(c.stop().ok());
    wait_s(0.1);
    EXPECT_TRUE(d.sim.state().moving());  // nor did Stop
    v.pan = 0;
    ASSERT_TRUE(c.continuous_move(v, 1).ok());  // a zero move does
    wait_s(0.1);
    EXPECT_FALSE(d.sim.state().moving());
  }
  {
    Dome d(with_quirks("move-status-stuck"));
    Client c = connect_ok(d.client());
    EXPECT_EQ(c.get_status()->move_pantilt, "MOVING");
  }
  {
    Dome d(with_quirks("move-status-missing"));
    Client c = connect_ok(d.client());
    EXPECT_FALSE(c.info().move_status);
    EXPECT_EQ(c.get_status()->move_pantilt, "");
  }
  {
    Dome d(with_quirks("odd-ranges,no-degree-space"));
    Client c = connect_ok(d.client());
    EXPECT_EQ(NodeInfo::find(c.info().node.absolute_pantilt, kPanTiltPositionDegrees), nullptr);
    const Space *g = NodeInfo::find(c.info().node.absolute_pantilt, kPanTiltPositionGeneric);
    ASSERT_NE(g, nullptr);
    EXPECT_DOUBLE_EQ(g->x.max, 100);
    const Space *z = NodeInfo::find(c.info().node.absolute_zoom, kZoomPositionGeneric);
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(z->x.empty());
    EXPECT_EQ(NodeInfo::find(c.info().node.absolute_zoom, kZoomPositionMillimetre), nullptr);
    Vector to;
    to.pan = 50, to.tilt = 100;  // pan 90, tilt -5 (straight out, as high as it goes)
    ASSERT_TRUE(c.absolute_move(to).ok());
    wait_s(1.0);
    EXPECT_NEAR(d.sim.state().pan, 90, 0.01);
    EXPECT_NEAR(d.sim.state().tilt, -5, 0.01);
  }
  std::string err;
  DomeQuirks q;
  EXPECT_FALSE(parse_quirks("stop-ignored,frobnicate", &q, &err));
  EXPECT_FALSE(parse_quirks("jitter=800-100", &q, &err));
}

TEST(OnvifClient, TimeLimitsAndLostDomes) {
  Dome d(with_quirks("jitter=400-500"));
  ClientOptions o = d.client();
  Client c = connect_ok(o);
  EXPECT_GE(c.last_call().answer_ms, 400);
  o.answer_timeout = std::chrono::milliseconds(150);
  o.retries = 1;
  Client quick(o, c.info());
  const auto t0 = Clock::now();
  Result<PtzStatus> s = quick.get_status();
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_EQ(s.error.kind, Error::Kind::timeout) << s.error.text();
  EXPECT_EQ(quick.last_call().tries, 2);
  EXPECT_LT(took, 1.5);
  // A dome that is gone: a connection error within the connect limit.
  ClientOptions gone = o;
  const int port = d.sim.port();
  d.sim.stop();
  gone.url = "http://127.0.0.1:" + std::to_string(port) + "/onvif/device_service";
  const auto t1 = Clock::now();
  Result<Client> r = Client::connect(gone);
  EXPECT_EQ(r.error.kind, Error::Kind::connect) << r.error.text();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t1).count(), 5);
}

TEST(OnvifClient, SnapshotsShowTheScene) {
  Dome d;
  Client c = connect_ok(d.client());
  Result<std::string> uri = c.get_snapshot_uri();
  ASSERT_TRUE(uri.ok()) << uri.error.text();
  EXPECT_NE(uri->find("/onvif/snapshot/dome.jpg"), std::string::npos);
  Result<std::string> a = c.fetch(*uri, 4 << 20);
  ASSERT_TRUE(a.ok()) << a.error.text();
  ASSERT_GT(a->size(), 1000u);
  EXPECT_EQ(a->substr(0, 3), "\xff\xd8\xff");
  d.sim.place(200, 30, 10);  // elsewhere: another picture
  Result<std::string> b = c.fetch(*uri, 4 << 20);
  ASSERT_TRUE(b.ok());
  EXPECT_NE(*a, *b);
  // Without credentials the snapshot is refused.
  Client anon(d.client(AuthMode::none, {}), c.info());
  EXPECT_EQ(anon.fetch(*uri, 4 << 20).error.kind, Error::Kind::auth);
  EXPECT_EQ(c.fetch(*uri, 100).error.kind, Error::Kind::answer);  // longer than asked for
}

TEST(OnvifClient, RequestChecksOfTheServer) {
  Dome d(DomeSimOptions{}, false);
  httplib::Client h("127.0.0.1", d.sim.port());
  const std::string body = envelope("", "<tds:GetDeviceInformation/>");
  auto ok = h.Post("/onvif/device_service", body, "application/soap+xml");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  auto wrong_type = h.Post("/onvif/device_service", body, "application/json");
  ASSERT_TRUE(wrong_type);
  EXPECT_EQ(wrong_type->status, 415);
  auto origin = h.Post("/onvif/device_service", {{"Origin", "http://example.com"}}, body, "application/soap+xml");
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->status, 403);
  auto host = h.Post("/onvif/device_service", {{"Host", "evil.example:80"}}, body, "application/soap+xml");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->status, 400);
  auto big = h.Post("/onvif/device_service", std::string(100 * 1024, ' '), "application/soap+xml");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 400);
  EXPECT_NE(big->body.find("Fault"), std::string::npos);
  auto junk = h.Post("/onvif/ptz_service", "<not-soap/>", "application/soap+xml");
  ASSERT_TRUE(junk);
  EXPECT_EQ(junk->status, 400);
  EXPECT_NE(junk->body.find("Fault"), std::string::npos);
}

// A chunked body is bounded while it arrives: once the chunk sizes pass
// 64 KB the request is refused and the connection closed, before the data
// of the chunk that passes the limit is sent (the simulator read a chunked
// body whole before it looked at its size). Nothing reaches the dome.
TEST(DomeSimServer, ChunkedBodiesAreBoundedWhileRead) {
  Dome d(DomeSimOptions{}, false);
  const std::string head = "POST /onvif/ptz_service HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(d.sim.port()) +
                           "\r\nContent-Type: application/soap+xml\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n";
  zelt_test::HttpConn c(d.sim.port());
  ASSERT_TRUE(c.send(head + "8000\r\n" + std::string(0x8000, ' ') + "\r\n"));
  ASSERT_TRUE(c.send("8001\r\n"));  // 64 KB + 1 announced: refused now
  const zelt_test::HttpReply r = c.read(std::chrono::milliseconds(5000));
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("larger than the limit of 65536 bytes"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("Fault"), std::string::npos);
  EXPECT_TRUE(c.closed_within(std::chrono::milliseconds(5000)));
  // A chunked request within the limit is read as any other.
  const std::string body = envelope("", "<tptz:GetStatus><tptz:ProfileToken>dome"
                                        "</tptz:ProfileToken></tptz:GetStatus>");
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", body.size());
  zelt_test::HttpConn ok(d.sim.port());
  ok.send(head + size + body + "\r\n0\r\n\r\n");
  EXPECT_EQ(ok.read().status, 200);
  EXPECT_EQ(d.sim.calls().size(), 1u);  // only the GetStatus
}

// 64 clients that send a request a byte at a time, more than the
// simulator has workers, hold none: a client beside them probes the dome
// and moves it at once (each held a worker of the 48 before, for up to 5 s
// of silence).
TEST(DomeSimServer, SlowClientsDoNotHoldTheDome) {
  Dome d;
  const std::string head = "POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(d.sim.port()) + "\r\n";
  std::vector<std::unique_ptr<zelt_test::HttpConn>> slow;
  for (int i = 0; i < 64; ++i) slow.push_back(std::make_unique<zelt_test::HttpConn>(d.sim.port()));
  for (size_t b = 0; b < 6; ++b) {
    for (auto &c : slow) c->send(head.substr(b, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto t0 = Clock::now();
  Result<Client> c = Client::connect(d.client());
  ASSERT_TRUE(c.ok()) << c.error.text();
  Vector to;
  to.pan = 10.0, to.tilt = -20.0;
  EXPECT_TRUE(c.value->absolute_move(to).ok());
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 2.0);
  for (auto &s : slow) s->send(head.substr(6, 1));  // still held open, still unanswered
}

// A second simulator on a port in use is refused (both listened before,
// sharing the connections between them).
TEST(DomeSimServer, APortInUseIsRefused) {
  Dome d;
  DomeSimOptions o;
  o.port = d.sim.port();
  DomeSim second;
  std::string err;
  EXPECT_EQ(second.start(o, &err), -1);
  EXPECT_NE(err.find("is in use"), std::string::npos) << err;
}
