// The dome simulator's ONVIF operations: device, media and PTZ services
// (what each answers and the spaces: domesim.h).
#include <cmath>
#include <functional>

#include "domesim/dome_impl.h"
#include "onvif/auth.h"

namespace zelt_tool {

using namespace onvif;

namespace {

constexpr const char *kProfile = "dome";
constexpr const char *kMasterProfile = "master";
constexpr const char *kConfig = "ptz0";
constexpr const char *kNode = "node0";
constexpr double kMmPerX = 4.7;  // focal length at 1x
constexpr double kDefaultTimeout = 10;
constexpr double kMinTimeout = 0.1, kMaxTimeout = 60;

struct Ctx {
  DomeSim::Impl &d;
  const Envelope &e;
  const std::string &base;
  double t;
};

SoapReply ok(const std::string &body) {
  return SoapReply{200, envelope("", body)};
}
SoapReply invalid(const std::string &sub, const std::string &reason) {
  return dome_fault(400, "env:Sender", {"ter:InvalidArgVal", sub}, reason);
}

std::string range_xml(const char *axis, double lo, double hi) {
  return std::string("<tt:") + axis + "><tt:Min>" + xml_number(lo) + "</tt:Min><tt:Max>" +
         xml_number(hi) + "</tt:Max></tt:" + axis + ">";
}
std::string space_xml(const char *element, const char *uri, double xlo, double xhi, bool has_y,
                      double ylo = 0, double yhi = 0) {
  std::string s = std::string("<tt:") + element + "><tt:URI>" + uri + "</tt:URI>" +
                  range_xml("XRange", xlo, xhi);
  if (has_y) s += range_xml("YRange", ylo, yhi);
  return s + "</tt:" + element + ">";
}

// ---------------------------------------------------------------- device

SoapReply system_date_and_time(Ctx &c) {
  const int64_t t = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string u = utc_time_text(t);  // 2024-05-01T12:00:00Z
  auto num = [&](size_t at, size_t n) { return std::to_string(std::stoi(u.substr(at, n))); };
  (void)c;
  return ok("<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>NTP"
            "</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>"
            "UTC0</tt:TZ></tt:TimeZone><tt:UTCDateTime><tt:Time><tt:Hour>" + num(11, 2) +
            "</tt:Hour><tt:Minute>" + num(14, 2) + "</tt:Minute><tt:Second>" + num(17, 2) +
            "</tt:Second></tt:Time><tt:Date><tt:Year>" + num(0, 4) + "</tt:Year><tt:Month>" +
            num(5, 2) + "</tt:Month><tt:Day>" + num(8, 2) +
            "</tt:Day></tt:Date></tt:UTCDateTime></tds:SystemDateAndTime>"
            "</tds:GetSystemDateAndTimeResponse>");
}

SoapReply capabilities(Ctx &c) {
  return ok("<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>" + c.base +
            "/onvif/device_service</tt:XAddr></tt:Device><tt:Media><tt:XAddr>" + c.base +
            "/onvif/media_service</tt:XAddr><tt:StreamingCapabilities><tt:RTPMulticast>false"
            "</tt:RTPMulticast><tt:RTP_TCP>false</tt:RTP_TCP><tt:RTP_RTSP_TCP>false"
            "</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media><tt:PTZ><tt:XAddr>" +
            c.base + "/onvif/ptz_service</tt:XAddr></tt:PTZ></tds:Capabilities>"
            "</tds:GetCapabilitiesResponse>");
}

SoapReply services(Ctx &c) {
  auto one = [&](const char *ns, const char *p) {
    return std::string("<tds:Service><tds:Namespace>") + ns + "</tds:Namespace><tds:XAddr>" +
           c.base + p + "</tds:XAddr><tds:Version><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor>"
           "</tds:Version></tds:Service>";
  };
  return ok("<tds:GetServicesResponse>" + one(kNsDevice, "/onvif/device_service") +
            one(kNsMedia, "/onvif/media_service") + one(kNsPtz, "/onvif/ptz_service") +
            "</tds:GetServicesResponse>");
}

SoapReply device_information(Ctx &) {
  return ok("<tds:GetDeviceInformationResponse><tds:Manufacturer>ZELTracking</tds:Manufacturer>"
            "<tds:Model>dome-sim</tds:Model><tds:FirmwareVersion>1</tds:FirmwareVersion>"
            "<tds:SerialNumber>0</tds:SerialNumber><tds:HardwareId>sim</tds:HardwareId>"
            "</tds:GetDeviceInformationResponse>");
}

// ---------------------------------------------------------------- media

std::string profile_xml(const DomeSpaces &s, const char *token, bool ptz) {
  const std::string src = std::string("vs_") + token;
  return std::string("<trt:Profiles token=\"") + token + "\" fixed=\"true\"><tt:Name>" + token +
         "</tt:Name><tt:VideoSourceConfiguration token=\"vsc_" + token + "\"><tt:Name>vsc_" +
         token + "</tt:Name><tt:UseCount>1</tt:UseCount><tt:SourceToken>" + src +
         "</tt:SourceToken><tt:Bounds x=\"0\" y=\"0\" width=\"1920\" height=\"1080\"/>"
         "</tt:VideoSourceConfiguration><tt:VideoEncoderConfiguration token=\"vec_" + token +
         "\"><tt:Name>vec_" + token + "</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>JPEG"
         "</tt:Encoding><tt:Resolution><tt:Width>1920</tt:Width><tt:Height>1080</tt:Height>"
         "</tt:Resolution><tt:Quality>5</tt:Quality></tt:VideoEncoderConfiguration>" +
         (ptz ? dome_config_xml("tt:PTZConfiguration", s) : std::string()) + "</trt:Profiles>";
}

std::string profile_token(const Ctx &c) {
  return child_text(c.e.body, "ProfileToken");
}

SoapReply profiles(Ctx &c) {
  return ok("<trt:GetProfilesResponse>" + profile_xml(c.d.spaces, kProfile, true) +
            profile_xml(c.d.spaces, kMasterProfile, false) + "</trt:GetProfilesResponse>");
}

SoapReply profile(Ctx &c) {
  const std::string t = profile_token(c);
  if (t != kProfile && t != kMasterProfile) return invalid("ter:NoProfile", "no such profile");
  std::string p = profile_xml(c.d.spaces, t == kProfile ? kProfile : kMasterProfile, t == kProfile);
  // GetProfile answers with a Profile element of the same content.
  p.replace(0, 13, "<trt:Profile");
  p.replace(p.size() - 15, 15, "</trt:Profile>");
  return ok("<trt:GetProfileResponse>" + p + "</trt:GetProfileResponse>");
}

SoapReply video_sources(Ctx &) {
  std::string v;
  for (const char *t : {kProfile, kMasterProfile}) {
    v += std::string("<trt:VideoSources token=\"vs_") + t + "\"><tt:Framerate>25</tt:Framerate>"
         "<tt:Resolution><tt:Width>1920</tt:Width><tt:Height>1080</tt:Height></tt:Resolution>"
         "</trt:VideoSources>";
  }
  return ok("<trt:GetVideoSourcesResponse>" + v + "</trt:GetVideoSourcesResponse>");
}

SoapReply snapshot_uri(Ctx &c) {
  const std::string t = profile_token(c);
  if (t != kProfile && t != kMasterProfile) return invalid("ter:NoProfile", "no such profile");
  return ok("<trt:GetSnapshotUriResponse><trt:MediaUri><tt:Uri>" + c.base + "/onvif/snapshot/" +
            (t == kProfile ? "dome" : "master") + ".jpg</tt:Uri><tt:InvalidAfterConnect>false"
            "</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false</tt:InvalidAfterReboot>"
            "<tt:Timeout>PT0S</tt:Timeout></trt:MediaUri></trt:GetSnapshotUriResponse>");
}

}  // namespace

// ---------------------------------------------------------------- spaces (also for ptz_ops.cpp)

const char *dome_abs_pantilt_space(const DomeSpaces &s) {
  return s.degrees ? kPanTiltPositionDegrees : kPanTiltPositionGeneric;
}
const char *dome_vel_pantilt_space(const DomeSpaces &s) {
  return s.degrees ? kPanTiltVelocityDegrees : kPanTiltVelocityGeneric;
}
const char *dome_abs_zoom_space(const DomeSpaces &s) {
  return s.millimetre ? kZoomPositionMillimetre : kZoomPositionGeneric;
}


// Library tilt of a generic y, and back (+g: -5 degrees, -g: 90).
double dome_generic_tilt(const DomeSpaces &s, const MotorModel &m, double y) {
  const double g = s.generic_xy;
  return m.min_tilt + (g - y) / (2 * g) * (m.max_tilt - m.min_tilt);
}
double dome_tilt_generic(const DomeSpaces &s, const MotorModel &m, double tilt) {
  const double g = s.generic_xy;
  return g - (tilt - m.min_tilt) / (m.max_tilt - m.min_tilt) * 2 * g;
}

std::string dome_node_xml(const DomeSpaces &s, const MotorModel &m) {
  const double g = s.generic_xy, top = s.top_speed;
  std::string sp;
  sp += space_xml("AbsolutePanTiltPositionSpace", kPanTiltPositionGeneric, -g, g, true, -g, g);
  if (s.degrees) {
    sp += space_xml("AbsolutePanTiltPositionSpace", kPanTiltPositionDegrees, -180, 180, true,
                    -m.max_tilt, -m.min_tilt);
  }
  sp += space_xml("AbsoluteZoomPositionSpace", kZoomPositionGeneric, 0, s.zoom_max, false);
  if (s.millimetre) {
    sp += space_xml("AbsoluteZoomPositionSpace", kZoomPositionMillimetre, kMmPerX,
                    kMmPerX * m.max_zoom / 10, false);
  }
  sp += space_xml("ContinuousPanTiltVelocitySpace", kPanTiltVelocityGeneric, -g, g, true, -g, g);
  if (s.degrees) {
    sp += space_xml("ContinuousPanTiltVelocitySpace", kPanTiltVelocityDegrees, -top, top, true,
                    -top, top);
  }
  sp += space_xml("ContinuousZoomVelocitySpace", kZoomVelocityGeneric, -1, 1, false);
  sp += space_xml("PanTiltSpeedSpace", kPanTiltSpeedGeneric, 0, 1, false);
  sp += space_xml("ZoomSpeedSpace", kZoomSpeedGeneric, 0, 1, false);
  return std::string("<tt:Name>dome</tt:Name><tt:SupportedPTZSpaces>") + sp +
         "</tt:SupportedPTZSpaces><tt:MaximumNumberOfPresets>0</tt:MaximumNumberOfPresets>"
         "<tt:HomeSupported>false</tt:HomeSupported>";
}

std::string dome_config_xml(const char *element, const DomeSpaces &s) {
  return std::string("<") + element + " token=\"" + kConfig + "\"><tt:Name>" + kConfig +
         "</tt:Name><tt:UseCount>1</tt:UseCount><tt:NodeToken>" + kNode +
         "</tt:NodeToken><tt:DefaultAbsolutePantTiltPositionSpace>" + dome_abs_pantilt_space(s) +
         "</tt:DefaultAbsolutePantTiltPositionSpace><tt:DefaultAbsoluteZoomPositionSpace>" +
         dome_abs_zoom_space(s) +
         "</tt:DefaultAbsoluteZoomPositionSpace><tt:DefaultContinuousPanTiltVelocitySpace>" +
         dome_vel_pantilt_space(s) +
         "</tt:DefaultContinuousPanTiltVelocitySpace><tt:DefaultContinuousZoomVelocitySpace>" +
         kZoomVelocityGeneric + "</tt:DefaultContinuousZoomVelocitySpace><tt:DefaultPTZSpeed>"
         "<tt:PanTilt x=\"1\" y=\"1\" space=\"" + kPanTiltSpeedGeneric + "\"/><tt:Zoom x=\"1\" "
         "space=\"" + kZoomSpeedGeneric + "\"/></tt:DefaultPTZSpeed><tt:DefaultPTZTimeout>" +
         format_duration(kDefaultTimeout) + "</tt:DefaultPTZTimeout></" + element + ">";
}



SoapReply dome_fault(int status, const std::string &code, const std::vector<std::string> &subcodes,
                     const std::string &reason) {
  return SoapReply{status, fault_envelope(code, subcodes, reason)};
}

SoapReply dome_operation(DomeSim::Impl &d, const std::string &service, const Envelope &e,
                         const std::string &base) {
  const std::string op = local_name(e.body);
  std::lock_guard<std::mutex> lock(d.mu);
  Ctx c{d, e, base, d.now()};
  ++d.counts[op];
  using Handler = std::function<SoapReply(Ctx &)>;
  static const std::map<std::string, std::map<std::string, Handler>> table = {
      {"device",
       {{"GetSystemDateAndTime", system_date_and_time},
        {"GetCapabilities", capabilities},
        {"GetServices", services},
        {"GetDeviceInformation", device_information}}},
      {"media",
       {{"GetProfiles", profiles},
        {"GetProfile", profile},
        {"GetVideoSources", video_sources},
        {"GetSnapshotUri", snapshot_uri}}},
  };
  if (service == "ptz") return ptz_operation(d, op, e, c.t);
  const auto s = table.find(service);
  if (s != table.end()) {
    const auto h = s->second.find(op);
    if (h != s->second.end()) return h->second(c);
  }
  return dome_fault(400, "env:Receiver", {"ter:ActionNotSupported"},
                    op + " is not an operation of this dome's " + service + " service");
}

}  // namespace zelt_tool
