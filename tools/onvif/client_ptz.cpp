// The client's probe of a dome and its PTZ operations (conventions in
// client.h; the transport is in client.cpp).
#include <cmath>

#include "onvif/auth.h"
#include "onvif/client.h"

namespace zelt_tool::onvif {

namespace {

const std::string kDeviceAction = std::string(kNsDevice) + "/";
const std::string kMediaAction = std::string(kNsMedia) + "/";
const std::string kPtzAction = std::string(kNsPtz) + "/";

Error answer_error(const std::string &what) {
  Error e;
  e.kind = Error::Kind::answer;
  e.message = what;
  return e;
}

Space read_space(const pugi::xml_node &n) {
  Space s;
  s.uri = child_text(n, "URI");
  for (auto [axis, range] : {std::pair{"XRange", &s.x}, std::pair{"YRange", &s.y}}) {
    const pugi::xml_node r = child(n, axis);
    range->min = text_number(r, "Min").value_or(0);
    range->max = text_number(r, "Max").value_or(0);
  }
  return s;
}

NodeInfo read_node(const pugi::xml_node &node) {
  NodeInfo n;
  n.token = node.attribute("token").value();
  n.name = child_text(node, "Name");
  const pugi::xml_node sp = child(node, "SupportedPTZSpaces");
  const std::pair<const char *, std::vector<Space> *> lists[] = {
      {"AbsolutePanTiltPositionSpace", &n.absolute_pantilt},
      {"AbsoluteZoomPositionSpace", &n.absolute_zoom},
      {"ContinuousPanTiltVelocitySpace", &n.continuous_pantilt},
      {"ContinuousZoomVelocitySpace", &n.continuous_zoom},
      {"PanTiltSpeedSpace", &n.speed_pantilt},
      {"ZoomSpeedSpace", &n.speed_zoom}};
  for (const auto &[name, list] : lists) {
    for (const pugi::xml_node &s : children(sp, name)) list->push_back(read_space(s));
  }
  return n;
}

bool flag(const pugi::xml_node &n, const char *attr) {
  const std::string v = n.attribute(attr).value();
  return v == "true" || v == "1";
}

std::string vector_xml(const char *element, const Vector &v) {
  std::string x = std::string("<tptz:") + element + ">";
  if (v.pan && v.tilt) {
    x += "<tt:PanTilt x=\"" + xml_number(*v.pan) + "\" y=\"" + xml_number(*v.tilt) + "\"";
    if (!v.pantilt_space.empty()) x += " space=\"" + xml_escape(v.pantilt_space) + "\"";
    x += "/>";
  }
  if (v.zoom) {
    x += "<tt:Zoom x=\"" + xml_number(*v.zoom) + "\"";
    if (!v.zoom_space.empty()) x += " space=\"" + xml_escape(v.zoom_space) + "\"";
    x += "/>";
  }
  return x + "</tptz:" + element + ">";
}

// The dome's clock from a GetSystemDateAndTime answer, as a Unix time.
std::optional<int64_t> dome_clock(const pugi::xml_node &answer) {
  const pugi::xml_node utc = path(answer, "SystemDateAndTime/UTCDateTime");
  const pugi::xml_node d = child(utc, "Date"), t = child(utc, "Time");
  const auto y = text_number(d, "Year"), mo = text_number(d, "Month"), da = text_number(d, "Day");
  const auto h = text_number(t, "Hour"), mi = text_number(t, "Minute"), s = text_number(t, "Second");
  if (!y || !mo || !da || !h || !mi || !s) return std::nullopt;
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02dZ", int(*y), int(*mo), int(*da), int(*h),
                int(*mi), int(*s));
  return parse_utc_time(b);
}

}  // namespace

// The dome's clock (before anything that needs authentication), its
// services, and the PTZ service's capabilities.
Status probe_device(Client &c, bool ptz, DomeInfo *info) {
  Status st;
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  auto t = c.call(info->device_url, kDeviceAction + "GetSystemDateAndTime",
                  "<tds:GetSystemDateAndTime/>");
  if (t) {
    if (const auto clock = dome_clock(t.value->get()->envelope.body)) {
      info->clock_offset_s = double(*clock - now());
    }
  } else if (t.error.kind != Error::Kind::fault && t.error.kind != Error::Kind::auth) {
    st.error = t.error;
    return st;
  }
  auto caps = c.call(info->device_url, kDeviceAction + "GetCapabilities",
                     "<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>");
  if (!caps) {
    st.error = caps.error;
    return st;
  }
  const pugi::xml_node cap = child(caps.value->get()->envelope.body, "Capabilities");
  info->media_url = child_text(child(cap, "Media"), "XAddr");
  info->ptz_url = child_text(child(cap, "PTZ"), "XAddr");
  if (info->media_url.empty() || (ptz && info->ptz_url.empty())) {
    st.error = answer_error(std::string("the device lists no ") +
                            (info->media_url.empty() ? "media" : "PTZ") + " service");
    return st;
  }
  auto info_ans = c.call(info->device_url, kDeviceAction + "GetDeviceInformation",
                         "<tds:GetDeviceInformation/>");
  if (info_ans) {
    const pugi::xml_node d = info_ans.value->get()->envelope.body;
    info->manufacturer = child_text(d, "Manufacturer");
    info->model = child_text(d, "Model");
    info->firmware = child_text(d, "FirmwareVersion");
  }
  if (!ptz) return st;
  auto pcaps = c.call(info->ptz_url, kPtzAction + "GetServiceCapabilities",
                      "<tptz:GetServiceCapabilities/>");
  if (pcaps) {
    const pugi::xml_node cp = child(pcaps.value->get()->envelope.body, "Capabilities");
    info->status_position = flag(cp, "StatusPosition");
    info->move_status = flag(cp, "MoveStatus");
  }
  return st;
}

// The profile with its PTZ configuration, the configuration's options and
// the node.
Status probe_profile(Client &c, const std::string &wanted, bool ptz, DomeInfo *info) {
  Status st;
  auto prof = c.call(info->media_url, kMediaAction + "GetProfiles", "<trt:GetProfiles/>");
  if (!prof) {
    st.error = prof.error;
    return st;
  }
  pugi::xml_node cfg;
  for (const pugi::xml_node &p : children(prof.value->get()->envelope.body, "Profiles")) {
    const std::string token = p.attribute("token").value();
    const pugi::xml_node conf = child(p, "PTZConfiguration");
    if ((wanted.empty() && (conf || !ptz)) || (!wanted.empty() && token == wanted)) {
      info->profile_token = token;
      cfg = conf;
      break;
    }
  }
  if (!ptz) {
    if (info->profile_token.empty()) {
      st.error = answer_error(wanted.empty() ? "the camera has no media profile"
                                             : "no profile " + wanted);
    }
    return st;
  }
  if (info->profile_token.empty() || !cfg) {
    st.error = answer_error(wanted.empty() ? "no media profile has a PTZ configuration"
                                           : "no profile " + wanted + " with a PTZ configuration");
    return st;
  }
  info->ptz_config_token = cfg.attribute("token").value();
  info->default_absolute_pantilt = child_text(cfg, "DefaultAbsolutePantTiltPositionSpace");
  info->default_absolute_zoom = child_text(cfg, "DefaultAbsoluteZoomPositionSpace");
  info->default_continuous_pantilt = child_text(cfg, "DefaultContinuousPanTiltVelocitySpace");
  info->default_continuous_zoom = child_text(cfg, "DefaultContinuousZoomVelocitySpace");
  info->default_timeout_s = parse_duration(child_text(cfg, "DefaultPTZTimeout")).value_or(0);
  const std::string node_token = child_text(cfg, "NodeToken");
  auto opts = c.call(info->ptz_url, kPtzAction + "GetConfigurationOptions",
                     "<tptz:GetConfigurationOptions><tptz:ConfigurationToken>" +
                         xml_escape(info->ptz_config_token) +
                         "</tptz:ConfigurationToken></tptz:GetConfigurationOptions>");
  if (opts) {
    const pugi::xml_node t = path(opts.value->get()->envelope.body, "PTZConfigurationOptions/PTZTimeout");
    info->timeout_range.min = parse_duration(child_text(t, "Min")).value_or(0);
    info->timeout_range.max = parse_duration(child_text(t, "Max")).value_or(0);
  }
  auto node = c.call(info->ptz_url, kPtzAction + "GetNode",
                     "<tptz:GetNode><tptz:NodeToken>" + xml_escape(node_token) +
                         "</tptz:NodeToken></tptz:GetNode>");
  if (!node) {
    st.error = node.error;
    return st;
  }
  info->node = read_node(child(node.value->get()->envelope.body, "PTZNode"));
  return st;
}

// ---------------------------------------------------------------- PTZ

namespace {

std::string profile_element(const DomeInfo &info) {
  return "<tptz:ProfileToken>" + xml_escape(info.profile_token) + "</tptz:ProfileToken>";
}

Status done(const Result<std::shared_ptr<Client::Answer>> &a) {
  Status s;
  s.error = a.error;
  if (a) s.value = Done{};
  return s;
}

}  // namespace

Status Client::absolute_move(const Vector &position, const Vector *speed) {
  std::string body = "<tptz:AbsoluteMove>" + profile_element(info()) + vector_xml("Position", position);
  if (speed != nullptr) body += vector_xml("Speed", *speed);
  body += "</tptz:AbsoluteMove>";
  return done(call(info().ptz_url, kPtzAction + "AbsoluteMove", body));
}

Status Client::continuous_move(const Vector &velocity, double timeout_s) {
  std::string body =
      "<tptz:ContinuousMove>" + profile_element(info()) + vector_xml("Velocity", velocity);
  if (timeout_s > 0) body += "<tptz:Timeout>" + format_duration(timeout_s) + "</tptz:Timeout>";
  body += "</tptz:ContinuousMove>";
  return done(call(info().ptz_url, kPtzAction + "ContinuousMove", body));
}

Status Client::stop(bool pantilt, bool zoom) {
  const std::string body = "<tptz:Stop>" + profile_element(info()) + "<tptz:PanTilt>" +
                           (pantilt ? "true" : "false") + "</tptz:PanTilt><tptz:Zoom>" +
                           (zoom ? "true" : "false") + "</tptz:Zoom></tptz:Stop>";
  return done(call(info().ptz_url, kPtzAction + "Stop", body));
}

Result<PtzStatus> Client::get_status() {
  Result<PtzStatus> r;
  auto a = call(info().ptz_url, kPtzAction + "GetStatus",
                "<tptz:GetStatus>" + profile_element(info()) + "</tptz:GetStatus>");
  if (!a) {
    r.error = a.error;
    return r;
  }
  const pugi::xml_node st = child(a.value->get()->envelope.body, "PTZStatus");
  if (!st) {
    r.error = answer_error("GetStatus: the answer holds no PTZStatus");
    return r;
  }
  PtzStatus s;
  const pugi::xml_node pt = path(st, "Position/PanTilt"), z = path(st, "Position/Zoom");
  s.pan = attr_number(pt, "x");
  s.tilt = attr_number(pt, "y");
  s.pantilt_space = pt.attribute("space").value();
  s.zoom = attr_number(z, "x");
  s.zoom_space = z.attribute("space").value();
  const pugi::xml_node ms = child(st, "MoveStatus");
  s.move_pantilt = child_text(ms, "PanTilt");
  s.move_zoom = child_text(ms, "Zoom");
  s.error = child_text(st, "Error");
  s.utc_time = child_text(st, "UtcTime");
  r.value = s;
  return r;
}

Result<std::string> Client::get_snapshot_uri() {
  Result<std::string> r;
  auto a = call(info().media_url, kMediaAction + "GetSnapshotUri",
                "<trt:GetSnapshotUri><trt:ProfileToken>" + xml_escape(info().profile_token) +
                    "</trt:ProfileToken></trt:GetSnapshotUri>");
  if (!a) {
    r.error = a.error;
    return r;
  }
  const std::string uri = child_text(child(a.value->get()->envelope.body, "MediaUri"), "Uri");
  if (uri.empty()) {
    r.error = answer_error("GetSnapshotUri: the answer holds no Uri");
    return r;
  }
  r.value = uri;
  return r;
}

}  // namespace zelt_tool::onvif
