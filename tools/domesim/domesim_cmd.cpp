// The zelt dome-sim command: options, then the simulator until SIGINT or
// SIGTERM (or --duration).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include "domesim/domesim.h"

namespace zelt_tool {

namespace {

const Command kDomeSim{
    "dome-sim",
    "[OPTIONS]",
    "A pan-tilt-zoom dome that speaks ONVIF, for trying zelt follow.",
    "Serves the ONVIF device, media and PTZ services of a simulated dome at\n"
    "/onvif/device_service, /onvif/media_service and /onvif/ptz_service, with a\n"
    "motor model (top speed, acceleration, travel limits, the ContinuousMove\n"
    "timeout), GetStatus with position and MoveStatus, and JPEG snapshots of the\n"
    "demo's scene with numbered ground markers: what the master camera sees\n"
    "(profile 'master') and what the dome sees now (profile 'dome'). The first\n"
    "line of output is the device service's address.\n\n"
    "With credentials (ZELT_ONVIF_USER and ZELT_ONVIF_PASSWORD, or --credentials\n"
    "FILE of two lines, user and password) every call but GetSystemDateAndTime\n"
    "needs a WS-UsernameToken or HTTP digest authentication; without them the\n"
    "dome answers anyone. It listens on the loopback address unless --bind names\n"
    "another.",
    {
        {"port", 'p', "N", "port to listen on (default 8080; 0: any free one)"},
        {"bind", 0, "ADDR", "address to listen on (default 127.0.0.1)"},
        {"credentials", 0, "FILE", "the user and password of the dome (else the environment)"},
        {"auth", 0, "MODE", "what authentication is accepted: any (default), digest, token"},
        {"quirks", 0, "LIST", "comma-separated: " + quirk_names()},
        {"scene", 0, "NAME", "the demo's scene for the snapshots: pinhole (default) or fisheye"},
        {"top-speed", 0, "DPS", "pan and tilt top speed, degrees per second (default 240)"},
        {"accel", 0, "DPS2", "pan and tilt acceleration, degrees per second squared (default 2000)"},
        {"zoom-speed", 0, "X", "zoom speed, 1x steps per second (default 5)"},
        {"seed", 0, "N", "seed of the answer jitter (default 1)"},
        {"duration", 0, "S", "stop after this many seconds (default: run until interrupted)"},
        {"help", 'h', "", "show this help and exit"},
    }};

std::atomic<bool> g_stop{false};
extern "C" void on_signal(int) {
  g_stop = true;
}

bool dome_options(const Args &a, DomeSimOptions *o, double *duration, std::string *err) {
  long long port = 8080, seed = 1;
  double top = o->motor.top_speed_dps, accel = o->motor.accel_dps2, zoom = o->motor.zoom_speed / 10;
  if ((a.has("port") && !parse_int("port", a.get("port"), 0, 65535, &port, err)) ||
      (a.has("seed") && !parse_int("seed", a.get("seed"), 0, 4294967295LL, &seed, err)) ||
      (a.has("top-speed") && !parse_double("top-speed", a.get("top-speed"), 1, 1000, &top, err)) ||
      (a.has("accel") && !parse_double("accel", a.get("accel"), 1, 100000, &accel, err)) ||
      (a.has("zoom-speed") && !parse_double("zoom-speed", a.get("zoom-speed"), 0.1, 100, &zoom, err)) ||
      (a.has("duration") && !parse_double("duration", a.get("duration"), 0.1, 1e7, duration, err)) ||
      (a.has("quirks") && !parse_quirks(a.get("quirks"), &o->quirks, err))) {
    return false;
  }
  o->port = int(port);
  o->seed = uint32_t(seed);
  o->motor.top_speed_dps = top;
  o->motor.accel_dps2 = accel;
  o->motor.zoom_speed = zoom * 10;
  o->host = a.get("bind", "127.0.0.1");
  const std::string scene = a.get("scene", "pinhole"), auth = a.get("auth", "any");
  if (scene != "pinhole" && scene != "fisheye") {
    *err = "option '--scene': expected pinhole or fisheye, got '" + scene + "'";
    return false;
  }
  o->fisheye_scene = scene == "fisheye";
  if (auth != "any" && auth != "digest" && auth != "token") {
    *err = "option '--auth': expected any, digest or token, got '" + auth + "'";
    return false;
  }
  o->auth = auth == "digest" ? DomeAuth::digest : auth == "token" ? DomeAuth::token : DomeAuth::any;
  return true;
}

}  // namespace

const Command &dome_sim_command() {
  return kDomeSim;
}

int run_dome_sim(int argc, char **argv) {
  Args a;
  int code;
  if (!parse_command(kDomeSim, argc, argv, &a, &code)) return code;
  if (!a.positional().empty()) return usage_error(kDomeSim, "unexpected argument '" + a.positional()[0] + "'");
  DomeSimOptions o;
  double duration = 0;
  std::string err, warning;
  if (!dome_options(a, &o, &duration, &err)) return usage_error(kDomeSim, err);
  if (!onvif::load_credentials(a.get("credentials"), &o.user, &err, &warning)) {
    return data_error(kDomeSim, err);
  }
  if (!warning.empty()) std::fprintf(stderr, "zelt dome-sim: warning: %s\n", warning.c_str());
  DomeSim sim;
  if (sim.start(o, &err) < 0) return data_error(kDomeSim, err);
  std::printf("%s\n", sim.device_url().c_str());
  std::fflush(stdout);
  if (o.user.empty()) std::fprintf(stderr, "zelt dome-sim: no credentials: the dome answers anyone\n");
  if (o.host != "127.0.0.1" && o.host != "::1" && o.host != "localhost") {
    std::fprintf(stderr,
                 "zelt dome-sim: warning: listening on %s, not on the loopback address: anyone "
                 "who can reach it can move the dome%s\n",
                 o.host.c_str(), o.user.empty() ? "" : " once they know the credentials");
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  const auto start = std::chrono::steady_clock::now();
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (duration > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(duration)) break;
  }
  sim.stop();
  return kExitOk;
}

}  // namespace zelt_tool
