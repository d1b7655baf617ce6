// The devices the workbench drives for its page: the dome over ONVIF
// (dome.h) and the master camera, whose snapshot the page takes as its
// picture (from a snapshot URL, or from an ONVIF camera's GetSnapshotUri).
//
// They belong to the server, not to a page: every page of this server (a
// reloaded one too) sees the same connections, and the user names and
// passwords stay in this process. A connect request carries them once, or
// names none and the server's own are used (--credentials, or
// ZELT_ONVIF_USER and ZELT_ONVIF_PASSWORD); no answer, error message or log
// line holds them, and an address with a user in it
// ("http://user:pass@host/") is refused without being repeated.
//
// Endpoints (POST, JSON, under the rules of routes.h; angles in tenths of a
// degree, the dome's own, as the library takes them; zoom in tenths):
//   /api/dome/connect    {"url", "user", "password", "profile", "map": {...}}
//   /api/dome/disconnect {}
//   /api/dome/status     {"settled": true|false}
//                        -> {"connected", "pan", "tilt", "zoom", "moving", "lost"}
//   /api/dome/move       {"pan_dps", "tilt_dps", "zoom"}: ContinuousMove
//   /api/dome/stop       {}
//   /api/dome/goto       {"pan", "tilt", "zoom"}: AbsoluteMove
//   /api/dome/snapshot   {} -> {"type": "image/jpeg", "data": base64}
//   /api/master/connect  {"snapshot_url"} or {"url", "profile"}, "user", "password"
//   /api/master/snapshot {} -> {"type", "data"}
// A request is read and checked whole before any call goes to a device: a
// bad one gets 400 and nothing is sent. A device that fails answers 502
// with the client's message; a dome that cannot be driven 422.
#pragma once

#include <memory>

#include "onvif/credentials.h"
#include "serve/routes.h"

namespace zelt_tool {

struct DeviceOptions {
  onvif::Credentials credentials;  // for a connect request that names no user
  std::chrono::milliseconds connect_timeout{1500}, answer_timeout{2500};  // of every call
  std::chrono::milliseconds hold{800};  // a jog lasts this long past the page's last move
  std::chrono::milliseconds watch{50};  // how often the watchdog looks
};

class Devices {
 public:
  explicit Devices(DeviceOptions options = DeviceOptions());
  ~Devices();  // stops the dome's jog, ends the watchdog
  Devices(const Devices &) = delete;
  Devices &operator=(const Devices &) = delete;

  void add_routes(Routes &routes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelt_tool
