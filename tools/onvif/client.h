// An ONVIF PTZ client: SOAP envelopes built and read with pugixml (soap.h)
// over cpp-httplib's HTTP client, HTTP digest and WS-UsernameToken
// authentication (auth.h).
//
// Client::connect() probes the dome the way ONVIF asks a client to:
// GetSystemDateAndTime (without authentication: the dome's clock, for the
// UsernameToken's creation time), GetCapabilities (the media and PTZ
// service addresses), the PTZ service's capabilities (whether GetStatus
// gives a position and a MoveStatus), GetProfiles (the first profile with a
// PTZ configuration, or the one asked for), the PTZ configuration and its
// options (default spaces, ContinuousMove timeout range) and the node (the
// spaces it supports and their ranges). The moves and GetStatus then go to
// the PTZ service with that profile.
//
// Every call has a time limit (connection and whole answer); a lost
// connection is retried `retries` times with a fresh one, a fault never.
// Answers are read up to `max_answer_bytes`. Errors say what failed: the
// dome's own fault code and reason when it answered with a fault.
//
// A Client is not safe for use from two threads at once; a second session
// on the same dome (a status poller beside the command sender, say) is a
// second Client made from the first one's DomeInfo, without a new probe.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "onvif/credentials.h"
#include "onvif/soap.h"

namespace zelt_tool::onvif {

// What went wrong with a call.
struct Error {
  enum class Kind {
    none,
    usage,    // a bad URL or argument, before anything was sent
    connect,  // no connection (refused, unreachable, the connect time limit)
    timeout,  // connected, but no whole answer within the time limit
    http,     // an HTTP status other than 200 without a SOAP fault
    auth,     // the dome refused the credentials
    fault,    // the dome answered with a SOAP fault: `code` holds its subcodes
    answer,   // an answer that is not what ONVIF says it is
  };
  Kind kind = Kind::none;
  int http_status = 0;
  std::string code;     // the fault's subcodes, "ter:InvalidArgVal/ter:NoProfile"
  std::string message;  // one line, no credentials
  explicit operator bool() const { return kind != Kind::none; }
  std::string text() const;  // "ContinuousMove: fault ter:InvalidArgVal: ..."
};
const char *kind_name(Error::Kind k);

template <class T>
struct Result {
  std::optional<T> value;
  Error error;
  bool ok() const { return !error; }
  explicit operator bool() const { return ok(); }
  const T &operator*() const { return *value; }
  const T *operator->() const { return &*value; }
};
struct Done {};
using Status = Result<Done>;

// A range of one axis of a space.
struct Range {
  double min = 0, max = 0;
  bool empty() const { return !(max > min); }
};
// A space the node supports: its URI and ranges (y only for pan/tilt).
struct Space {
  std::string uri;
  Range x, y;
};

// The PTZ node behind the profile.
struct NodeInfo {
  std::string token, name;
  std::vector<Space> absolute_pantilt, absolute_zoom;
  std::vector<Space> continuous_pantilt, continuous_zoom;
  std::vector<Space> speed_pantilt, speed_zoom;
  // The space of a list with this URI, or null.
  static const Space *find(const std::vector<Space> &list, const char *uri);
};

// What the probe found out.
struct DomeInfo {
  std::string device_url, media_url, ptz_url;  // service addresses
  std::string manufacturer, model, firmware;
  std::string profile_token, ptz_config_token;
  NodeInfo node;
  // The configuration's default spaces (used by the dome for a vector that
  // names no space, and in its GetStatus answers).
  std::string default_absolute_pantilt, default_absolute_zoom;
  std::string default_continuous_pantilt, default_continuous_zoom;
  double default_timeout_s = 0;  // 0: the configuration names none
  Range timeout_range;           // ContinuousMove timeouts the dome takes (seconds); empty: unknown
  // From the PTZ service's capabilities: GetStatus gives the position and
  // the move status (false also when the dome does not say).
  bool status_position = false, move_status = false;
  double clock_offset_s = 0;  // the dome's clock minus ours
};

// A position, velocity or speed: pan and tilt and zoom, each optional, each
// in a space (empty: the configuration's default).
struct Vector {
  std::optional<double> pan, tilt, zoom;
  std::string pantilt_space, zoom_space;
};

// A GetStatus answer.
struct PtzStatus {
  std::optional<double> pan, tilt, zoom;  // the position, when the dome gives it
  std::string pantilt_space, zoom_space;  // its spaces (empty when the dome names none)
  std::string move_pantilt, move_zoom;    // "IDLE", "MOVING", "UNKNOWN"; empty when missing
  std::string error;                      // the dome's error text, when it gives one
  std::string utc_time;
};

enum class AuthMode {
  automatic,  // a UsernameToken in every request, digest when the dome asks for it
  digest,     // HTTP digest only
  token,      // WS-UsernameToken only
  none,
};

struct ClientOptions {
  std::string url;  // the device service, "http://127.0.0.1:8080/onvif/device_service"
  Credentials credentials;
  AuthMode auth = AuthMode::automatic;
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds answer_timeout{3000};  // the whole answer, after connecting
  int retries = 1;                                  // further tries after a lost connection
  size_t max_answer_bytes = size_t(1) << 20;
  std::string profile;  // profile token; empty: the first with a PTZ configuration
  // false: a camera without pan and tilt (a master camera). The probe then
  // asks for the clock, the media service and the profile (the one asked
  // for, else the first), and only get_snapshot_uri and fetch are of use.
  bool ptz = true;
};

// What the last call took: time from sending to the whole answer, tries.
struct CallStats {
  double answer_ms = 0;
  int tries = 0;
};

class Client {
 public:
  // Probes the dome (see above); the result is a connected client.
  static Result<Client> connect(const ClientOptions &options);
  // Another session on an already probed dome.
  Client(const ClientOptions &options, const DomeInfo &info);
  Client(Client &&) noexcept;
  Client &operator=(Client &&) noexcept;
  ~Client();

  const DomeInfo &info() const;
  const CallStats &last_call() const;

  // Moves to a position (only the components given); `speed` may be null.
  Status absolute_move(const Vector &position, const Vector *speed = nullptr);
  // Moves with a velocity; timeout_s > 0 sends a Timeout (the dome stops by
  // itself after it), 0 sends none.
  Status continuous_move(const Vector &velocity, double timeout_s);
  Status stop(bool pantilt = true, bool zoom = true);
  Result<PtzStatus> get_status();
  Result<std::string> get_snapshot_uri();
  // GET of a URI on the dome (a snapshot), with the same authentication and
  // time limits; at most max_bytes of body.
  Result<std::string> fetch(const std::string &uri, size_t max_bytes);

  // One SOAP request to a service address: `body` is the operation's
  // element; the answer's envelope comes back. Public for tools that need
  // an operation the methods above lack.
  struct Answer {
    Envelope envelope;
  };
  Result<std::shared_ptr<Answer>> call(const std::string &service_url, const std::string &action,
                                       const std::string &body);

 private:
  Client();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Status probe();
};

// Splits "http://host:port/path" into its parts; false for another scheme,
// an empty host or a bad port. (No https: domes on a local network answer
// plain HTTP; a tunnel is for the installation to set up.)
bool split_url(const std::string &url, std::string *host, int *port, std::string *path);

}  // namespace zelt_tool::onvif
