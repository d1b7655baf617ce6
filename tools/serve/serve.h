// zelt serve: the calibration workbench, a small local web server with one
// page (tools/serve/web/, embedded at build time) and a JSON API over the
// library's calibration and location jobs.
//
// API (JSON in and out; positions in pixels of the master picture, angles
// in tenths of a degree, zoom in tenths):
//   POST /api/calibrate  {"setup": {...}, "pairs": [{"x","y","pan","tilt"}, ...]}
//   POST /api/locate     {"setup": {...}, "bytes": "hex", "point": [x, y]
//                         | "rect": [l, t, r, b], "dome_zoom": 1, "direction": "forward"}
//   GET  /api/version
// "setup" is the object that `zelt calibrate` writes into its JSON. A bad
// request gets 400 and {"error": "FIELD: what is wrong"} (one line); a
// location that the library refuses gets 422 with the library's message.
//
// Every request works on instances of its own, which live for the request
// only, with the library's trace output switched off: requests share
// nothing, so the server's worker threads may run them at the same time.
#pragma once

#include <string>

#include "common/cli.h"

namespace zelt_tool {

// Largest request body, bytes (100 pairs with a full setup take about 8 KB).
constexpr size_t kServeMaxBody = 64 * 1024;
constexpr int kServeDefaultPort = 8765;

// The answer to one API request, before it goes on the wire.
struct ApiReply {
  int status = 200;
  std::string body;  // JSON
};

// The API's handlers, callable without a socket. `body` is the request body.
ApiReply api_calibrate(const std::string &body);
ApiReply api_locate(const std::string &body);

// The web server. start() binds (port 0: a free port) and serves on threads
// of its own until stop(); returns the port, or -1 with *error set.
class WebServer {
 public:
  WebServer();
  ~WebServer();
  WebServer(const WebServer &) = delete;
  WebServer &operator=(const WebServer &) = delete;

  int start(const std::string &host, int port, std::string *error);
  void stop();

 private:
  struct Impl;
  Impl *impl_;
};

const Command &serve_command();
int run_serve(int argc, char **argv);

}  // namespace zelt_tool
