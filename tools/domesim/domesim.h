// zelt dome-sim: a stateful pan-tilt-zoom dome that speaks ONVIF on a
// loopback port, for trying the follow loop and an installer's tools
// without a dome.
//
// Services at the usual paths: /onvif/device_service (GetSystemDateAndTime,
// which needs no authentication, GetCapabilities, GetServices,
// GetDeviceInformation), /onvif/media_service (GetProfiles, GetProfile,
// GetVideoSources, GetSnapshotUri) and /onvif/ptz_service
// (GetServiceCapabilities, GetNodes, GetNode, GetConfigurations,
// GetConfiguration, GetConfigurationOptions, GetStatus, AbsoluteMove,
// ContinuousMove, Stop, GetPresets). Two profiles: "dome" with the PTZ
// configuration, "master" without (its snapshot is the master camera's
// picture). Snapshots: GET /onvif/snapshot/dome.jpg and master.jpg. The
// dome's true pose, without jitter, for measurements: GET /zelt-sim/state
// (JSON: pan, tilt in degrees, zoom in tenths, the library's conventions).
//
// Spaces (library pan P, tilt T, zoom multiplier m):
//   SphericalPositionSpaceDegrees  x = P wrapped into -180..180, y = -T
//   PositionGenericSpace           x = wrap(P) / 180, y from +1 (T = -5) to
//                                  -1 (T = 90), linear
//   VelocitySpaceDegrees           degrees per second, y positive upward
//   VelocityGenericSpace           x, y times the top speed
//   zoom PositionGenericSpace      0..1, m = 1 + 19 z (focal length linear)
//   zoom PositionSpaceMillimeter   4.7 mm per 1x (4.7..94)
//   zoom VelocityGenericSpace      -1..1 times the zoom speed
// The quirks change this as their names say (see Quirks).
//
// The dome's truth, for tests that play the installer: GET /zelt-sim/markers
// (JSON: each ground marker's number, its place in the master snapshot in
// pixels, and the pan and tilt that centre the dome on it).
//
// Requests are read by the HTTP server of net/ (http_server.h): the head
// and the body are bounded while they arrive, whatever the transfer
// encoding (64 KB of body), a request must arrive whole within 10 s, and a
// slow or idle client holds a socket, never a worker. Every request is then
// checked before anything else: the Host header names the listening
// address, no Origin header (no browser page may drive the dome), a SOAP
// content type on POST. Refusals are SOAP faults. With credentials set,
// every call but GetSystemDateAndTime needs a valid UsernameToken
// (PasswordDigest, created within 5 minutes, nonce not seen before) or HTTP
// digest authentication (MD5 or SHA-256, qop auth); the snapshots and the
// state need digest.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/cli.h"
#include "domesim/motor.h"
#include "onvif/credentials.h"

namespace zelt_tool {

// How the simulated dome differs from a well-behaved one.
struct DomeQuirks {
  bool no_degree_space = false;      // only the generic spaces
  bool move_status_stuck = false;    // MoveStatus always MOVING
  bool move_status_missing = false;  // no MoveStatus (and the capability says so)
  bool timeout_ignored = false;      // ContinuousMove runs until told otherwise
  bool stop_ignored = false;         // Stop does nothing (a zero ContinuousMove works)
  bool odd_ranges = false;           // generic pan/tilt -100..100, zoom 0..0, no mm space
  // Answer jitter: the dome carries out a request (and reads its position)
  // when it arrives, and answers after a delay drawn uniformly from the
  // range. Lag: it also carries it out only then.
  int jitter_min_ms = 0, jitter_max_ms = 0;
  bool lag = false;
};

// "no-degree-space,stop-ignored,jitter=100-800" -> quirks ("lag=100-800":
// the same delay before the dome acts); false with *error.
bool parse_quirks(const std::string &text, DomeQuirks *q, std::string *error);
std::string quirk_names();  // for the help

enum class DomeAuth { any, digest, token };

struct DomeSimOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: a free port
  onvif::Credentials user;  // empty: no authentication
  DomeAuth auth = DomeAuth::any;
  MotorModel motor;
  DomeQuirks quirks;
  bool fisheye_scene = false;  // the demo's fisheye scene (else the pinhole one)
  uint32_t seed = 1;           // of the jitter
};

// Counts of the calls the dome answered, by operation (for tests).
using CallCounts = std::map<std::string, int>;

class DomeSim {
 public:
  DomeSim();
  ~DomeSim();
  DomeSim(const DomeSim &) = delete;
  DomeSim &operator=(const DomeSim &) = delete;

  // Binds and serves on threads of its own until stop(); returns the port,
  // or -1 with *error set.
  int start(const DomeSimOptions &options, std::string *error);
  void stop();
  int port() const;
  // "http://127.0.0.1:PORT/onvif/device_service"
  std::string device_url() const;

  // The motors now (seconds on the dome's clock), and a place for them.
  MotorState state();
  void place(double pan, double tilt, double zoom);
  CallCounts calls();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

const Command &dome_sim_command();
int run_dome_sim(int argc, char **argv);

}  // namespace zelt_tool
