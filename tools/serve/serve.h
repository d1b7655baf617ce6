// zelt serve: the calibration workbench, a small local web server with one
// page (tools/serve/web/, embedded at build time) and a JSON API over the
// library's calibration and location jobs.
//
// API (JSON in and out; positions in pixels of the master picture, angles
// in tenths of a degree, zoom in tenths):
//   POST /api/calibrate  {"setup": {...}, "pairs": [{"x","y","pan","tilt"}, ...],
//                         "max_error_deg": 5.0, "accept_anyway": false}
//   POST /api/locate     {"setup": {...}, "bytes": "hex", "point": [x, y]
//                         | "rect": [l, t, r, b], "dome_zoom": 1, "direction": "forward"}
//   GET  /api/version   {"library": "1.2.3", "devices": true}
// and, where the ONVIF parts are built ("devices": true), the endpoints of
// the master camera and the dome (devices.h).
// "setup" is the object that `zelt calibrate` writes into its JSON; its
// "pan_direction" and "tilt_sign" say how the pairs' and the answers'
// angles are counted (the ONVIF dome endpoints keep the library's). The
// calibrate reply's "accepted" is the quality gate's verdict as zelt
// calibrate gives it (diagnostics.gate says why not). A bad
// request gets 400 and {"error": "FIELD: what is wrong"} (one line); a
// location that the library refuses gets 422 with the library's message.
// Every API request carries the session token that the page received
// (X-Zelt-Token), and a POST Content-Type: application/json; routes.h has
// the rules every endpoint follows, http_server.h the server's limits.
//
// Every request works on instances of its own, which live for the request
// only, with the library's trace output switched off: requests share
// nothing, so the server's worker threads may run them at the same time.
#pragma once

#include <chrono>
#include <string>

#include "common/cli.h"
#include "net/http_server.h"
#include "serve/routes.h"
#if ZELT_HAVE_ONVIF
#include "serve/devices.h"
#endif

namespace zelt_tool {

// Largest request body, bytes (100 pairs with a full setup take about 8 KB).
constexpr size_t kServeMaxBody = 64 * 1024;
constexpr int kServeDefaultPort = 8765;
// The time one API request may take for the refits of a rejected
// calibration; past it the diagnosis says it was cut short.
constexpr std::chrono::milliseconds kServeRefitBudget{2000};

// The API's handlers, callable without a socket.
ApiReply api_calibrate(const ApiCall &call);
ApiReply api_locate(const ApiCall &call);

struct ServeOptions {
  ServeOptions() { limits.http.body_bytes = kServeMaxBody; }
  ServerLimits limits;
  std::chrono::milliseconds budget = kServeRefitBudget;
#if ZELT_HAVE_ONVIF
  DeviceOptions devices;  // the master camera and the dome (devices.h)
#endif
};

// The web server. start() binds (port 0: a free port) and serves on threads
// of its own until stop(); returns the port, or -1 with *error set.
class WebServer {
 public:
  explicit WebServer(ServeOptions options = ServeOptions());
  ~WebServer();
  WebServer(const WebServer &) = delete;
  WebServer &operator=(const WebServer &) = delete;

  int start(const std::string &host, int port, std::string *error);
  void stop();
  // This server's session token (for clients in the same process).
  const std::string &token() const;

 private:
  struct Impl;
  Impl *impl_;
};

const Command &serve_command();
int run_serve(int argc, char **argv);

}  // namespace zelt_tool
