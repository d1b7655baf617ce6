// The dome simulator's PTZ service: the node and configuration, GetStatus
// and the three moves, with the quirks (spaces and quirks: domesim.h).
// Every function here runs with the simulator's lock held.
#include <cmath>
#include <functional>

#include "common/geometry.h"
#include "domesim/dome_impl.h"
#include "onvif/auth.h"

namespace zelt_tool {

using namespace onvif;

namespace {

constexpr double kDefaultTimeout = 10, kMinTimeout = 0.1, kMaxTimeout = 60;
constexpr double kMmPerX = 4.7;

SoapReply ok(const std::string &body) {
  return SoapReply{200, envelope("", body)};
}
SoapReply invalid(const std::string &sub, const std::string &reason) {
  return dome_fault(400, "env:Sender", {"ter:InvalidArgVal", sub}, reason);
}

struct Op {
  DomeSim::Impl &d;
  const Envelope &e;
  double t;
  const MotorModel &m() const { return d.motor.model(); }
};

// Pan and tilt (library degrees) of a position vector's PanTilt.
bool read_position(const Op &o, const pugi::xml_node &pt, double *pan, double *tilt, SoapReply *err) {
  const DomeSpaces &s = o.d.spaces;
  std::string space = pt.attribute("space").value();
  if (space.empty()) space = dome_abs_pantilt_space(s);
  const auto x = attr_number(pt, "x"), y = attr_number(pt, "y");
  if (!x || !y) {
    *err = invalid("ter:InvalidPosition", "PanTilt needs x and y");
    return false;
  }
  if (space == kPanTiltPositionDegrees && s.degrees) {
    if (std::fabs(*x) > 180 || *y < -o.m().max_tilt || *y > -o.m().min_tilt) {
      *err = invalid("ter:InvalidPosition", "the position lies outside the degree space's range");
      return false;
    }
    *pan = *x;
    *tilt = -*y;
  } else if (space == kPanTiltPositionGeneric) {
    const double g = s.generic_xy;
    if (std::fabs(*x) > g || std::fabs(*y) > g) {
      *err = invalid("ter:InvalidPosition", "the position lies outside the generic range");
      return false;
    }
    *pan = *x / g * 180;
    *tilt = dome_generic_tilt(s, o.m(), *y);
  } else {
    *err = invalid("ter:SpaceNotSupported", "the node does not support the space " + space);
    return false;
  }
  return true;
}

// The zoom (tenths) of a position vector's Zoom; -1 when it changes nothing.
bool read_zoom(const Op &o, const pugi::xml_node &z, double *zoom, SoapReply *err) {
  const DomeSpaces &s = o.d.spaces;
  std::string space = z.attribute("space").value();
  if (space.empty()) space = dome_abs_zoom_space(s);
  const auto x = attr_number(z, "x");
  if (!x) {
    *err = invalid("ter:InvalidPosition", "Zoom needs x");
    return false;
  }
  const MotorModel &m = o.m();
  if (space == kZoomPositionGeneric) {
    if (*x < 0 || *x > s.zoom_max) {
      *err = invalid("ter:InvalidPosition", "the zoom lies outside the generic range");
      return false;
    }
    *zoom = s.zoom_max > 0 ? m.min_zoom + (m.max_zoom - m.min_zoom) * *x / s.zoom_max : -1;
  } else if (space == kZoomPositionMillimetre && s.millimetre) {
    if (*x < kMmPerX * m.min_zoom / 10 - 1e-9 || *x > kMmPerX * m.max_zoom / 10 + 1e-9) {
      *err = invalid("ter:InvalidPosition", "the focal length lies outside the lens's range");
      return false;
    }
    *zoom = 10 * *x / kMmPerX;
  } else {
    *err = invalid("ter:SpaceNotSupported", "the node does not support the zoom space " + space);
    return false;
  }
  return true;
}

bool check_profile(const Op &o, SoapReply *err) {
  const std::string t = child_text(o.e.body, "ProfileToken");
  if (t == "dome") return true;
  *err = t == "master" ? invalid("ter:NoPTZProfile", "the profile has no PTZ configuration")
                       : invalid("ter:NoProfile", "no such profile");
  return false;
}

SoapReply absolute_move(Op &o) {
  SoapReply err;
  if (!check_profile(o, &err)) return err;
  const pugi::xml_node pos = child(o.e.body, "Position");
  double pan = NAN, tilt = NAN, zoom = -1;
  if (const pugi::xml_node pt = child(pos, "PanTilt"); pt && !read_position(o, pt, &pan, &tilt, &err)) {
    return err;
  }
  if (const pugi::xml_node z = child(pos, "Zoom"); z && !read_zoom(o, z, &zoom, &err)) return err;
  const double speed = attr_number(path(o.e.body, "Speed/PanTilt"), "x").value_or(1);
  o.d.motor.move_to(o.t, pan, tilt, zoom, speed);
  return ok("<tptz:AbsoluteMoveResponse/>");
}

SoapReply continuous_move(Op &o) {
  SoapReply err;
  if (!check_profile(o, &err)) return err;
  const DomeSpaces &s = o.d.spaces;
  const pugi::xml_node vel = child(o.e.body, "Velocity");
  const pugi::xml_node pt = child(vel, "PanTilt"), z = child(vel, "Zoom");
  double vpan = 0, vtilt = 0, vzoom = 0;
  if (pt) {
    std::string space = pt.attribute("space").value();
    if (space.empty()) space = dome_vel_pantilt_space(s);
    const double x = attr_number(pt, "x").value_or(0), y = attr_number(pt, "y").value_or(0);
    double lim, k;
    if (space == kPanTiltVelocityDegrees && s.degrees) {
      lim = s.top_speed, k = 1;
    } else if (space == kPanTiltVelocityGeneric) {
      lim = s.generic_xy, k = s.top_speed / s.generic_xy;
    } else {
      return invalid("ter:SpaceNotSupported", "the node does not support the space " + space);
    }
    if (std::fabs(x) > lim * (1 + 1e-9) || std::fabs(y) > lim * (1 + 1e-9)) {
      return invalid("ter:InvalidVelocity", "the velocity lies outside the space's range");
    }
    vpan = x * k;
    vtilt = -y * k;  // ONVIF tilts up, the library down
  }
  if (z) {
    const double x = attr_number(z, "x").value_or(0);
    if (std::fabs(x) > 1 + 1e-9) return invalid("ter:InvalidVelocity", "zoom velocity beyond 1");
    vzoom = x * o.m().zoom_speed;
  }
  double timeout = kDefaultTimeout;
  if (const pugi::xml_node tn = child(o.e.body, "Timeout")) {
    const auto d = parse_duration(tn.text().get());
    if (!d || *d < kMinTimeout || *d > kMaxTimeout) {
      return invalid("ter:TimeoutNotSupported", "the timeout is not a duration within PT0.1S..PT60S");
    }
    timeout = *d;
  }
  const double until = o.d.opt.quirks.timeout_ignored ? -1 : o.t + timeout;
  o.d.motor.move_with(o.t, vpan, vtilt, vzoom, until);
  return ok("<tptz:ContinuousMoveResponse/>");
}

SoapReply stop(Op &o) {
  SoapReply err;
  if (!check_profile(o, &err)) return err;
  auto flag = [&](const char *n) {
    const std::string v = child_text(o.e.body, n);
    return v.empty() || v == "true" || v == "1";
  };
  if (!o.d.opt.quirks.stop_ignored) o.d.motor.stop(o.t, flag("PanTilt"), flag("Zoom"));
  return ok("<tptz:StopResponse/>");
}

SoapReply status(Op &o) {
  SoapReply err;
  if (!check_profile(o, &err)) return err;
  const MotorState st = o.d.motor.advance(o.t);
  const DomeSpaces &s = o.d.spaces;
  const MotorModel &m = o.m();
  double x, y;
  if (s.degrees) {
    x = wrap180(st.pan), y = -st.tilt;
  } else {
    x = wrap180(st.pan) / 180 * s.generic_xy, y = dome_tilt_generic(s, m, st.tilt);
  }
  const double z = s.millimetre ? kMmPerX * st.zoom / 10
                                : (s.zoom_max > 0 ? (st.zoom - m.min_zoom) / (m.max_zoom - m.min_zoom) * s.zoom_max : 0);
  std::string b = "<tptz:GetStatusResponse><tptz:PTZStatus><tt:Position><tt:PanTilt x=\"" +
                  xml_number(x) + "\" y=\"" + xml_number(y) + "\" space=\"" +
                  dome_abs_pantilt_space(s) + "\"/><tt:Zoom x=\"" + xml_number(z) + "\" space=\"" +
                  dome_abs_zoom_space(s) + "\"/></tt:Position>";
  const DomeQuirks &q = o.d.opt.quirks;
  if (!q.move_status_missing) {
    const bool pt_moving = q.move_status_stuck || std::fabs(st.vpan) > 1e-3 || std::fabs(st.vtilt) > 1e-3;
    const bool z_moving = q.move_status_stuck || std::fabs(st.vzoom) > 1e-3;
    b += std::string("<tt:MoveStatus><tt:PanTilt>") + (pt_moving ? "MOVING" : "IDLE") +
         "</tt:PanTilt><tt:Zoom>" + (z_moving ? "MOVING" : "IDLE") + "</tt:Zoom></tt:MoveStatus>";
  }
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  b += "<tt:UtcTime>" + utc_time_text(now) + "</tt:UtcTime></tptz:PTZStatus></tptz:GetStatusResponse>";
  return ok(b);
}

SoapReply service_capabilities(Op &o) {
  const bool ms = !o.d.opt.quirks.move_status_missing;
  return ok(std::string("<tptz:GetServiceCapabilitiesResponse><tptz:Capabilities EFlip=\"false\" "
                        "Reverse=\"false\" GetCompatibleConfigurations=\"false\" MoveStatus=\"") +
            (ms ? "true" : "false") + "\" StatusPosition=\"true\"/></tptz:GetServiceCapabilitiesResponse>");
}

std::string node(const Op &o) {
  return "<tptz:PTZNode token=\"node0\" FixedHomePosition=\"false\">" +
         dome_node_xml(o.d.spaces, o.m()) + "</tptz:PTZNode>";
}

SoapReply get_nodes(Op &o) {
  return ok("<tptz:GetNodesResponse>" + node(o) + "</tptz:GetNodesResponse>");
}

SoapReply get_node(Op &o) {
  if (child_text(o.e.body, "NodeToken") != "node0") return invalid("ter:NoEntity", "no such node");
  return ok("<tptz:GetNodeResponse>" + node(o) + "</tptz:GetNodeResponse>");
}

SoapReply get_configurations(Op &o) {
  return ok("<tptz:GetConfigurationsResponse>" +
            dome_config_xml("tptz:PTZConfiguration", o.d.spaces) + "</tptz:GetConfigurationsResponse>");
}

SoapReply get_configuration(Op &o) {
  if (child_text(o.e.body, "PTZConfigurationToken") != "ptz0") {
    return invalid("ter:NoConfig", "no such configuration");
  }
  return ok("<tptz:GetConfigurationResponse>" +
            dome_config_xml("tptz:PTZConfiguration", o.d.spaces) + "</tptz:GetConfigurationResponse>");
}

SoapReply configuration_options(Op &o) {
  if (child_text(o.e.body, "ConfigurationToken") != "ptz0") {
    return invalid("ter:NoConfig", "no such configuration");
  }
  std::string spaces = dome_node_xml(o.d.spaces, o.m());
  // The options list the same spaces as the node, without its name and
  // preset lines.
  const size_t a = spaces.find("<tt:SupportedPTZSpaces>"), b = spaces.find("</tt:SupportedPTZSpaces>");
  spaces = spaces.substr(a + 23, b - a - 23);
  return ok("<tptz:GetConfigurationOptionsResponse><tptz:PTZConfigurationOptions><tt:Spaces>" +
            spaces + "</tt:Spaces><tt:PTZTimeout><tt:Min>" + format_duration(kMinTimeout) +
            "</tt:Min><tt:Max>" + format_duration(kMaxTimeout) +
            "</tt:Max></tt:PTZTimeout></tptz:PTZConfigurationOptions>"
            "</tptz:GetConfigurationOptionsResponse>");
}

SoapReply presets(Op &o) {
  SoapReply err;
  if (!check_profile(o, &err)) return err;
  return ok("<tptz:GetPresetsResponse/>");
}

}  // namespace

SoapReply ptz_operation(DomeSim::Impl &d, const std::string &op, const Envelope &e, double t) {
  using Handler = std::function<SoapReply(Op &)>;
  static const std::map<std::string, Handler> table = {
      {"GetServiceCapabilities", service_capabilities},
      {"GetNodes", get_nodes},
      {"GetNode", get_node},
      {"GetConfigurations", get_configurations},
      {"GetConfiguration", get_configuration},
      {"GetConfigurationOptions", configuration_options},
      {"GetPresets", presets},
      {"GetStatus", status},
      {"AbsoluteMove", absolute_move},
      {"ContinuousMove", continuous_move},
      {"Stop", stop},
  };
  Op o{d, e, t};
  const auto h = table.find(op);
  if (h == table.end()) {
    return dome_fault(400, "env:Receiver", {"ter:ActionNotSupported"},
                      op + " is not an operation of this dome's PTZ service");
  }
  return h->second(o);
}

}  // namespace zelt_tool
