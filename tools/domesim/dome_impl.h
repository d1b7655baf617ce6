// The dome simulator's insides, shared by its server (domesim.cpp), its
// ONVIF operations (services.cpp) and its authentication (dome_auth.cpp).
// Everything in Impl below `mu` is guarded by it.
#pragma once

#include <chrono>
#include <deque>
#include <random>
#include <set>
#include <thread>

#include "domesim/domesim.h"
#include "net/host_check.h"
#include "net/http_server.h"
#include "onvif/soap.h"
#include "sim/sim.h"

namespace zelt_tool {

// The spaces of this dome, as the quirks shape them.
struct DomeSpaces {
  bool degrees = true;   // the degree spaces are offered
  bool millimetre = true;
  double generic_xy = 1;  // generic pan/tilt ranges are -generic_xy..generic_xy
  double zoom_max = 1;    // generic zoom range 0..zoom_max (0: the empty range)
  double top_speed = 240;
};

struct DomeSim::Impl {
  DomeSimOptions opt;
  DomeSpaces spaces;
  std::unique_ptr<HttpServer> server;
  std::unique_ptr<HostCheck> hosts;  // made once the port is known
  int port = -1;
  PinholeScene pinhole = default_pinhole_scene();
  FisheyeScene fisheye = default_fisheye_scene();
  const std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();

  std::mutex mu;
  Motor motor;
  CallCounts counts;
  std::mt19937 rng;
  // Digest nonces we handed out: their birth and the highest nc seen.
  struct Nonce {
    double born;
    uint32_t nc;
  };
  std::map<std::string, Nonce> nonces;
  // UsernameToken nonces seen within the freshness window, oldest first.
  std::deque<std::pair<double, std::string>> token_order;
  std::set<std::string> token_seen;

  double now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const DomeGeometry &dome() const { return opt.fisheye_scene ? fisheye.dome : pinhole.dome; }
};

// An answer of the dome: HTTP status and SOAP text.
struct SoapReply {
  int status = 200;
  std::string body;
};

// One ONVIF operation of a service ("device", "media", "ptz"); `base` is the
// dome's "http://host:port" for the addresses it hands out. Takes the lock.
SoapReply dome_operation(DomeSim::Impl &d, const std::string &service, const onvif::Envelope &e,
                         const std::string &base);
SoapReply dome_fault(int status, const std::string &code, const std::vector<std::string> &subcodes,
                     const std::string &reason);

// The dome's spaces (services.cpp): the configuration's default spaces,
// the node's and the configuration's XML, the generic tilt mapping.
const char *dome_abs_pantilt_space(const DomeSpaces &s);
const char *dome_vel_pantilt_space(const DomeSpaces &s);
const char *dome_abs_zoom_space(const DomeSpaces &s);
std::string dome_node_xml(const DomeSpaces &s, const MotorModel &m);
std::string dome_config_xml(const char *element, const DomeSpaces &s);
double dome_generic_tilt(const DomeSpaces &s, const MotorModel &m, double y);
double dome_tilt_generic(const DomeSpaces &s, const MotorModel &m, double tilt);

// The PTZ service's operations (ptz_ops.cpp), with the lock held; t is the
// dome's clock.
SoapReply ptz_operation(DomeSim::Impl &d, const std::string &op, const onvif::Envelope &e, double t);

// Authentication of a request (dome_auth.cpp). Returns true when the
// request may go on; otherwise fills *res with the refusal. `env` is null
// for a GET.
bool dome_authorised(DomeSim::Impl &d, const HttpRequest &req, const onvif::Envelope *env,
                     HttpAnswer *res);

}  // namespace zelt_tool
