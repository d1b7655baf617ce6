// The workbench's connection to a dome over ONVIF: its three sessions
// (commands, GetStatus, snapshots, so that a slow snapshot never holds up
// a Stop), the jog's ContinuousMove and its end, and the readings in the
// library's units (pan and tilt in tenths of a degree, the dome's own
// angles; zoom in tenths).
//
// A ContinuousMove never outlives the page that asked for it: it carries
// the dome's Timeout (move_timeout_s, within the range the dome takes), the
// page repeats its move while a key or button is held, and end_stale_move()
// (the server's watchdog, every few tens of milliseconds) stops the dome
// when no move came for `hold`: a page closed, frozen or cut off, a dome
// that ignores its Timeout. A move whose call fails is followed by a Stop
// where the dome still answers, and the connection says it is lost (with
// the client's message) until a command or reading goes through again.
//
// Every member function may be called from any thread; the sessions have a
// lock each.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "onvif/client.h"
#include "onvif/mapping.h"

namespace zelt_tool {

struct DomeLinkOptions {
  onvif::ClientOptions client;
  onvif::DomeMap map;
  std::chrono::milliseconds hold{800};  // a jog lasts this long past the page's last move
  double move_timeout_s = 1.0;          // ContinuousMove's Timeout
};

// A reading of the dome (tenths).
struct DomeReading {
  int32_t pan = 0, tilt = 0, zoom = 0;
  bool moving = false;  // MoveStatus says so, a jog runs, or (settled reads) it moved meanwhile
  bool stale = false;   // the reading before: another GetStatus was under way
};

// A snapshot: its bytes and media type.
struct Snapshot {
  std::string bytes;
  const char *type = "image/jpeg";
};

// What a device call gives: nothing, or why not (an ONVIF client's error,
// as one line without credentials).
struct DeviceError {
  int status = 0;  // 0: none; else the HTTP status for the page (502: the device failed)
  std::string message;
  explicit operator bool() const { return status != 0; }
};

class DomeConnection {
 public:
  // Probes the dome and chooses its spaces; null with *err when it cannot
  // be driven.
  static std::shared_ptr<DomeConnection> open(const DomeLinkOptions &options, DeviceError *err);
  ~DomeConnection();  // stops a jog still running

  const onvif::DomeInfo &info() const { return info_; }
  const onvif::Plan &plan() const { return plan_; }
  // The dome's snapshot URI ("" when GetSnapshotUri failed).
  const std::string &snapshot_uri() const { return snapshot_uri_; }

  // Jog: degrees per second in the library's directions (pan growing,
  // tilt growing downward) and a zoom velocity in -1..1. All zero: stop.
  DeviceError move(double pan_dps, double tilt_dps, double zoom);
  DeviceError stop();
  // AbsoluteMove to a pan, tilt (tenths) and a zoom (tenths; 0: unchanged).
  DeviceError go_to(int32_t pan, int32_t tilt, int32_t zoom);
  // GetStatus; `settled`: two readings a moment apart, moving when they
  // differ (the page's pair is taken only from a dome at rest).
  DeviceError read(bool settled, DomeReading *out);
  DeviceError snapshot(Snapshot *out);
  // Stops a jog the page no longer holds; the watchdog's call.
  void end_stale_move(std::chrono::steady_clock::time_point now);
  // Why the last command or reading failed ("" when it went through).
  std::string lost();

 private:
  DomeConnection() = default;
  DeviceError failed(const onvif::Error &e, const char *what);  // cmd_mu held
  DeviceError stop_locked();

  DomeLinkOptions opt_;
  onvif::DomeInfo info_;
  onvif::Plan plan_;
  std::string snapshot_uri_;

  std::mutex cmd_mu_;  // the command session and the jog's state
  std::unique_ptr<onvif::Client> cmd_;
  bool jogging_ = false;
  std::chrono::steady_clock::time_point hold_until_, sent_at_;
  onvif::Vector sent_;
  std::string lost_;

  std::mutex status_mu_;  // the GetStatus session
  std::unique_ptr<onvif::Client> status_;
  std::optional<DomeReading> last_;

  std::mutex snap_mu_;  // the snapshot session
  std::unique_ptr<onvif::Client> snap_;
};

// A picture's media type from its first bytes (JPEG, PNG), or null.
const char *picture_type(const std::string &bytes);

// The message of a device's error with the secrets of its connection taken
// out: the password, and the query of its address (snapshot URLs of some
// cameras carry the user and password there).
std::string redact(std::string message, const onvif::ClientOptions &o);

}  // namespace zelt_tool
