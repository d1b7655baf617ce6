// zelt serve's device endpoints against zelt dome-sim, both on free loopback
// ports: the dome connected, jogged, stopped, sent to a place, its status
// and snapshot; the master camera's snapshot from a URL and over ONVIF; a
// jog that the page stops holding ends by itself; every request that breaks
// a rule of the API sends no command to the dome; no answer carries a
// password; a lost dome is said to be lost.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "domesim/domesim.h"
#include "onvif/auth.h"
#include "serve/serve.h"
#include "tools/http_client.h"

using namespace zelt_tool;
using nlohmann::json;
using std::chrono::milliseconds;

namespace {

const onvif::Credentials kUser{"installer", "s3cret-pass"};

void wait_ms(int ms) {
  std::this_thread::sleep_for(milliseconds(ms));
}

// The commands that move or stop the dome, as the simulator counted them.
int dome_commands(DomeSim &d) {
  const CallCounts c = d.calls();
  int n = 0;
  for (const char *op : {"ContinuousMove", "AbsoluteMove", "Stop"}) {
    const auto it = c.find(op);
    n += it == c.end() ? 0 : it->second;
  }
  return n;
}

class ServeDevices : public testing::Test {
 protected:
  void SetUp() override { start({}, {}); }

  void start(const std::string &quirks, ServeOptions o) {
    server_.reset();
    sim_ = std::make_unique<DomeSim>();
    DomeSimOptions d;
    d.user = kUser;
    std::string err;
    ASSERT_TRUE(parse_quirks(quirks, &d.quirks, &err)) << err;
    ASSERT_GT(sim_->start(d, &err), 0) << err;
    server_ = std::make_unique<WebServer>(o);
    port_ = server_->start("127.0.0.1", 0, &err);
    ASSERT_GT(port_, 0) << err;
  }

  std::string headers() const {
    return "X-Zelt-Token: " + server_->token() + "\r\nContent-Type: application/json\r\n";
  }
  struct Answer {
    int status = 0;
    json body;
    std::string text;
  };
  Answer send(const std::string &bytes) {
    zelt_test::HttpConn c(port_);
    c.send(bytes);
    const zelt_test::HttpReply r = c.read(milliseconds(15000));
    Answer a{r.status, json::parse(r.body, nullptr, false), r.body};
    return a;
  }
  Answer post(const std::string &path, const json &body) {
    Answer a = send(zelt_test::request("POST", path, port_, headers(), body.dump()));
    EXPECT_NE(a.status, 0) << path << ": no answer";
    return a;
  }
  json dome_request() const {
    return json{{"url", sim_->device_url()}, {"user", kUser.user}, {"password", kUser.password}};
  }
  void connect() {
    const Answer a = post("/api/dome/connect", dome_request());
    ASSERT_EQ(a.status, 200) << a.text;
  }

  std::unique_ptr<DomeSim> sim_;
  std::unique_ptr<WebServer> server_;
  int port_ = 0;
};

}  // namespace

// Connect, read, jog, stop, go to a place, snapshot: each reaches the
// dome, and the readings are the dome's (tenths, the library's angles).
TEST_F(ServeDevices, TheDomeIsDrivenFromThePage) {
  EXPECT_EQ(post("/api/dome/status", json::object()).body["connected"], false);
  const Answer c = post("/api/dome/connect", dome_request());
  ASSERT_EQ(c.status, 200) << c.text;
  EXPECT_EQ(c.body["dome"]["pan_tilt"], "degrees");
  EXPECT_EQ(c.body["dome"]["snapshot"], true);
  sim_->place(120.0, 25.0, 20);
  Answer s = post("/api/dome/status", json{{"settled", true}});
  EXPECT_EQ(s.body["pan"], 1200);
  EXPECT_EQ(s.body["tilt"], 250);
  EXPECT_EQ(s.body["zoom"], 20);
  EXPECT_EQ(s.body["moving"], false);

  EXPECT_EQ(post("/api/dome/move", json{{"pan_dps", 20}, {"tilt_dps", -10}}).status, 200);
  wait_ms(300);
  const MotorState moving = sim_->state();
  EXPECT_TRUE(moving.moving());
  EXPECT_GT(moving.pan, 120.0);
  EXPECT_LT(moving.tilt, 25.0);  // up: tilt grows downward
  EXPECT_EQ(post("/api/dome/stop", json::object()).status, 200);
  wait_ms(100);
  EXPECT_FALSE(sim_->state().moving());

  EXPECT_EQ(post("/api/dome/goto", json{{"pan", 3000}, {"tilt", 455}, {"zoom", 40}}).status, 200);
  wait_ms(1200);
  const MotorState at = sim_->state();
  EXPECT_NEAR(at.pan, 300.0, 0.01);
  EXPECT_NEAR(at.tilt, 45.5, 0.01);
  EXPECT_NEAR(at.zoom, 40, 0.01);

  EXPECT_EQ(post("/api/dome/move", json{{"zoom", 0.5}}).status, 200);  // zoom in
  wait_ms(300);
  EXPECT_GT(sim_->state().zoom, 45);
  EXPECT_EQ(post("/api/dome/stop", json::object()).status, 200);

  const Answer shot = post("/api/dome/snapshot", json::object());
  ASSERT_EQ(shot.status, 200) << shot.text;
  EXPECT_EQ(shot.body["type"], "image/jpeg");
  const auto jpeg = onvif::base64_decode(shot.body["data"].get<std::string>());
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->substr(0, 3), "\xff\xd8\xff");
}

// The master camera's snapshot: over ONVIF (the simulator's "master"
// profile, which has no PTZ) and from its URL with digest authentication.
TEST_F(ServeDevices, TheMasterSnapshotComesFromTheCamera) {
  json onvif_req = dome_request();
  onvif_req["profile"] = "master";
  const Answer a = post("/api/master/connect", onvif_req);
  ASSERT_EQ(a.status, 200) << a.text;
  EXPECT_EQ(a.body["camera"]["profile"], "master");
  const std::string url = "http://127.0.0.1:" + std::to_string(sim_->port()) +
                          "/onvif/snapshot/master.jpg";
  const Answer b = post("/api/master/connect", json{{"snapshot_url", url}, {"user", kUser.user},
                                                    {"password", kUser.password}});
  ASSERT_EQ(b.status, 200) << b.text;
  EXPECT_EQ(a.body["picture"]["data"], b.body["picture"]["data"]);  // the same still scene
  EXPECT_EQ(post("/api/master/snapshot", json::object()).body["picture"]["data"],
            b.body["picture"]["data"]);
  // Without the password the camera refuses; the answer says so.
  const Answer refused = post("/api/master/connect", json{{"snapshot_url", url}});
  EXPECT_EQ(refused.status, 502);
  EXPECT_NE(refused.body.value("error", "").find("401"), std::string::npos) << refused.text;
}

// A jog whose page goes quiet stops by itself, on a dome that ignores
// ContinuousMove's Timeout too: the server's watchdog sends the Stop.
TEST_F(ServeDevices, AJogThePageNoLongerHoldsStops) {
  start("timeout-ignored", {});
  connect();
  ASSERT_EQ(post("/api/dome/move", json{{"pan_dps", 30}}).status, 200);
  wait_ms(300);
  ASSERT_TRUE(sim_->state().moving());
  const auto t0 = std::chrono::steady_clock::now();
  while (sim_->state().moving() && std::chrono::steady_clock::now() - t0 < milliseconds(3000)) {
    wait_ms(20);
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_FALSE(sim_->state().moving());
  EXPECT_LT(took, 1.5);  // the hold (0.8 s) after the move, and the braking
  EXPECT_GE(sim_->calls()["Stop"], 1);
}

// Every request that breaks a rule of the API, or whose body is wrong, is
// refused before a command goes to the dome.
TEST_F(ServeDevices, RefusedRequestsSendNothingToTheDome) {
  connect();
  const int before = dome_commands(*sim_);
  const std::string token = "X-Zelt-Token: " + server_->token() + "\r\n";
  const std::string type = "Content-Type: application/json\r\n";
  const std::string move = json{{"pan_dps", 10}}.dump();
  const std::string at = "127.0.0.1:" + std::to_string(port_);
  const std::string big = "{\"pan_dps\": 10, \"pad\": \"" + std::string(70000, 'x') + "\"}";
  const std::string chunked = "POST /api/dome/move HTTP/1.1\r\nHost: " + at + "\r\n" + token + type +
                              "Transfer-Encoding: chunked\r\n\r\n10001\r\n";
  struct Row {
    const char *what;
    std::string bytes;
    int status;
  } rows[] = {
      {"no token", zelt_test::request("POST", "/api/dome/move", port_, type, move), 403},
      {"a wrong token", zelt_test::request("POST", "/api/dome/goto", port_, "X-Zelt-Token: 0\r\n" + type, "{\"pan\": 1, \"tilt\": 1}"), 403},
      {"text/plain", zelt_test::request("POST", "/api/dome/move", port_, token + "Content-Type: text/plain\r\n", move), 415},
      {"a form", zelt_test::request("POST", "/api/dome/stop", port_, token + "Content-Type: application/x-www-form-urlencoded\r\n", "{}"), 415},
      {"foreign Host", "POST /api/dome/move HTTP/1.1\r\nHost: evil.example:" + std::to_string(port_) + "\r\n" + token + type + "Content-Length: " + std::to_string(move.size()) + "\r\n\r\n" + move, 421},
      {"GET", zelt_test::request("GET", "/api/dome/move", port_, token), 405},
      {"a body over the limit", zelt_test::request("POST", "/api/dome/move", port_, token + type, big), 400},
      {"chunks over the limit", chunked, 400},
      {"not JSON", zelt_test::request("POST", "/api/dome/move", port_, token + type, "{pan_dps: 10"), 400},
      {"too fast", zelt_test::request("POST", "/api/dome/move", port_, token + type, "{\"pan_dps\": 1000}"), 400},
      {"speed as text", zelt_test::request("POST", "/api/dome/move", port_, token + type, "{\"pan_dps\": \"10\"}"), 400},
      {"tilt past the end", zelt_test::request("POST", "/api/dome/goto", port_, token + type, "{\"pan\": 10, \"tilt\": 1000}"), 400},
      {"pan in degrees with decimals", zelt_test::request("POST", "/api/dome/goto", port_, token + type, "{\"pan\": 10.5, \"tilt\": 10}"), 400},
      {"goto without a tilt", zelt_test::request("POST", "/api/dome/goto", port_, token + type, "{\"pan\": 10}"), 400},
      {"stop with an array", zelt_test::request("POST", "/api/dome/stop", port_, token + type, "[]"), 400},
  };
  for (const Row &r : rows) {
    const Answer a = send(r.bytes);
    EXPECT_EQ(a.status, r.status) << r.what << ": " << a.text;
  }
  EXPECT_EQ(dome_commands(*sim_), before);
  // The page's own request goes through.
  EXPECT_EQ(post("/api/dome/stop", json::object()).status, 200);
  EXPECT_EQ(dome_commands(*sim_), before + 1);
}

// No answer holds a password: not a refusal of the wrong one, not an
// address with a user in it (refused without being repeated), not the
// query of a snapshot URL, not a status.
TEST_F(ServeDevices, NoAnswerHoldsAPassword) {
  json wrong = dome_request();
  wrong["password"] = "wrong-pass-1234";
  const Answer a = post("/api/dome/connect", wrong);
  EXPECT_EQ(a.status, 502);
  EXPECT_NE(a.text.find("not authorised"), std::string::npos) << a.text;
  const std::string with_user = "http://installer:s3cret-pass@127.0.0.1:" + std::to_string(sim_->port()) +
                                "/onvif/device_service";
  const Answer b = post("/api/dome/connect", json{{"url", with_user}});
  EXPECT_EQ(b.status, 400);
  EXPECT_EQ(b.body.value("error", ""), "url: give the user and password in their own fields, not in the address");
  const std::string query = "http://127.0.0.1:" + std::to_string(sim_->port()) +
                            "/snapshot.cgi?user=installer&pwd=s3cret-pass";
  const Answer c = post("/api/master/connect", json{{"snapshot_url", query}});
  EXPECT_EQ(c.status, 502);
  connect();
  const Answer s = post("/api/dome/status", json::object());
  for (const Answer *x : {&a, &b, &c, &s}) {
    EXPECT_EQ(x->text.find("s3cret-pass"), std::string::npos) << x->text;
    EXPECT_EQ(x->text.find("wrong-pass-1234"), std::string::npos) << x->text;
  }
  // A user without a password is refused before anything is sent.
  const Answer d = post("/api/dome/connect", json{{"url", sim_->device_url()}, {"user", "installer"}});
  EXPECT_EQ(d.status, 400);
  EXPECT_EQ(d.body.value("error", ""), "user: the user has no password");
}

// A dome that goes away: the jog's call fails with a clear message, the
// status says the dome is lost, and nothing hangs.
TEST_F(ServeDevices, ALostDomeIsSaidToBeLost) {
  ServeOptions o;
  o.devices.connect_timeout = o.devices.answer_timeout = milliseconds(500);
  start("", o);
  connect();
  sim_->stop();
  const auto t0 = std::chrono::steady_clock::now();
  const Answer m = post("/api/dome/move", json{{"pan_dps", 10}});
  EXPECT_EQ(m.status, 502);
  EXPECT_NE(m.body.value("error", "").find("ContinuousMove: no connection"), std::string::npos) << m.text;
  const Answer s = post("/api/dome/status", json::object());
  EXPECT_EQ(s.body["connected"], true);
  EXPECT_NE(s.body.value("lost", "").find("GetStatus"), std::string::npos) << s.text;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
}
