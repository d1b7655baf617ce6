// The zelt follow command: its options, the dome's mapping, the input, and
// the summary (the loop itself: tools/follow/).
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/commands.h"
#include "common/csv.h"
#include "common/json.h"
#include "common/stats.h"
#include "common/svg.h"
#include "follow/follow.h"

namespace zelt_tool {

namespace {

extern "C" void on_follow_signal(int) {
  g_follow_interrupted = true;
}

const Command &follow_cmd() {
  static const Command c = with_setup_options(
      {"follow",
       "[OPTIONS] --dome URL (CALIBRATION [FRAMES.csv|-] | --scene pinhole|fisheye)",
       "Follow tracked objects with a dome over ONVIF.",
       "Each frame's tracked objects go through the library's tracking frame, its\n"
       "command goes to the dome (POSITION: AbsoluteMove; FOLLOW: ContinuousMove with a\n"
       "short timeout, re-sent every frame; STOP: Stop, with a zero ContinuousMove if\n"
       "the dome ignores it; KEEP: nothing), and the dome's GetStatus comes back as the\n"
       "next frame's reading. Frames: the demo's frames CSV, played at the frame rate,\n"
       "or JSON lines on standard input ('-', the default), taken as they come:\n"
       "{\"frame\": N, \"objects\": [{\"id\": I, \"rect\": [l, t, r, b], \"followed\": true}]}\n"
       "(rectangles in 1/1024 of the tracking picture). With --scene the demo's scene\n"
       "is the input and the figures of zelt demo (on target, centring) are printed.\n"
       "The dome is stopped at the end of the input, on Ctrl-C, and when it is lost.\n\n"
       "Credentials come from ZELT_ONVIF_USER and ZELT_ONVIF_PASSWORD or from\n"
       "--credentials FILE (two lines: user, password), never from the command line.\n"
       "A dome without the degree spaces needs --generic-map and --top-speed; zoom\n"
       "goes through the millimetre space, else through --zoom-table.",
       {}},
      {
           {"dome", 0, "URL", "the dome's device service, http://HOST:PORT/onvif/device_service"},
           {"credentials", 0, "FILE", "the dome's user and password (else the environment)"},
           {"auth", 0, "MODE", "auto (default: UsernameToken, and digest when asked), digest, token, none"},
           {"profile", 0, "TOKEN", "the media profile (default: the first with PTZ)"},
           {"fps", 0, "N", "frame rate of the input (default 25)"},
           {"smoothing", 0, "", "speed smoothing from the dome's reading"},
           {"move-timeout", 0, "S", "ContinuousMove's Timeout, seconds (default 1)"},
           {"call-timeout", 0, "MS", "time limit of each connection and each answer (default 2000)"},
           {"log", 0, "FILE", "per-command CSV log (frame, command, call, answer time, result); - for stderr"},
           {"pan-sign", 0, "S", "degree space: 1 (default) or -1, ONVIF pan against the library's"},
           {"pan-zero", 0, "DEG", "degree space: the library pan at ONVIF pan 0 (default 0)"},
           {"tilt-sign", 0, "S", "degree space: -1 (default: ONVIF tilts upward) or 1"},
           {"tilt-zero", 0, "DEG", "degree space: ONVIF tilt at library tilt 0 (default 0)"},
           {"generic-map", 0, "P0,P1,T0,T1", "generic space: library pan at x min and max, tilt at y min and max"},
           {"top-speed", 0, "DPS", "generic velocity: pan and tilt speed at the range's end"},
           {"zoom-table", 0, "V:Z,...", "generic zoom: value and zoom (tenths) pairs, by value"},
           {"generic", 0, "", "use the generic spaces even where degree spaces are offered"},
           {"sessions", 0, "S,P", "connections for commands and for GetStatus (default 3,3)"},
           {"no-predict", 0, "", "hand the library the newest reading as it is, not carried forward"},
           {"scene", 0, "NAME", "the demo's scene as input: pinhole or fisheye"},
           {"duration", 0, "S", "--scene: seconds of the walk (default: all of it)"},
           {"short", 0, "", "--scene: the short walk of the tests"},
           {"seed", 0, "N", "--scene: random seed of the rectangle jitter (default 1)"},
           {"summary", 0, "FILE", "write the figures as JSON"},
           {"frames", 0, "FILE", "--scene: write each frame (target, dome, command) as CSV"},
      });
  return c;
}

bool parse_map(const Args &a, onvif::DomeMap *m, std::string *err) {
  long long ps = 1, ts = -1;
  if ((a.has("pan-sign") && !parse_int("pan-sign", a.get("pan-sign"), -1, 1, &ps, err)) ||
      (a.has("tilt-sign") && !parse_int("tilt-sign", a.get("tilt-sign"), -1, 1, &ts, err)) ||
      (a.has("pan-zero") && !parse_double("pan-zero", a.get("pan-zero"), -360, 360, &m->pan_zero, err)) ||
      (a.has("tilt-zero") && !parse_double("tilt-zero", a.get("tilt-zero"), -180, 180, &m->tilt_zero, err)) ||
      (a.has("top-speed") && !parse_double("top-speed", a.get("top-speed"), 0.1, 10000, &m->top_speed_dps, err))) {
    return false;
  }
  if (ps == 0 || ts == 0) {
    *err = "the signs are 1 or -1";
    return false;
  }
  m->pan_sign = int(ps), m->tilt_sign = int(ts);
  m->force_generic = a.has("generic");
  if (a.has("generic-map")) {
    std::vector<double> v;
    std::istringstream in(a.get("generic-map"));
    for (std::string cell; std::getline(in, cell, ',');) {
      double d;
      if (!parse_double("generic-map", cell, -720, 720, &d, err)) return false;
      v.push_back(d);
    }
    if (v.size() != 4 || v[0] == v[1] || v[2] == v[3]) {
      *err = "option '--generic-map': expected P0,P1,T0,T1 with P0 != P1 and T0 != T1";
      return false;
    }
    m->have_generic = true;
    m->pan_at_min = v[0], m->pan_at_max = v[1], m->tilt_at_min = v[2], m->tilt_at_max = v[3];
  }
  if (a.has("zoom-table")) {
    std::istringstream in(a.get("zoom-table"));
    for (std::string cell; std::getline(in, cell, ',');) {
      const size_t colon = cell.find(':');
      double v, z;
      if (colon == std::string::npos || !parse_double("zoom-table", cell.substr(0, colon), -1e6, 1e6, &v, err) ||
          !parse_double("zoom-table", cell.substr(colon + 1), 1, 10000, &z, err)) {
        if (err->empty()) *err = "option '--zoom-table': expected VALUE:ZOOM pairs";
        return false;
      }
      if (!m->zoom_table.empty() && v <= m->zoom_table.back().first) {
        *err = "option '--zoom-table': the values must grow";
        return false;
      }
      m->zoom_table.emplace_back(v, z);
    }
  }
  return true;
}

bool link_options(const Args &a, LinkOptions *lo, std::string *err) {
  if (!a.has("dome")) {
    *err = "--dome URL is needed";
    return false;
  }
  lo->client.url = a.get("dome");
  const std::string auth = a.get("auth", "auto");
  if (auth != "auto" && auth != "digest" && auth != "token" && auth != "none") {
    *err = "option '--auth': expected auto, digest, token or none";
    return false;
  }
  lo->client.auth = auth == "digest" ? onvif::AuthMode::digest
                    : auth == "token" ? onvif::AuthMode::token
                    : auth == "none"  ? onvif::AuthMode::none
                                      : onvif::AuthMode::automatic;
  lo->client.profile = a.get("profile");
  long long ms = 2000;
  if ((a.has("fps") && !parse_double("fps", a.get("fps"), 1, 120, &lo->fps, err)) ||
      (a.has("move-timeout") && !parse_double("move-timeout", a.get("move-timeout"), 0.1, 60, &lo->move_timeout_s, err)) ||
      (a.has("call-timeout") && !parse_int("call-timeout", a.get("call-timeout"), 50, 60000, &ms, err)) ||
      !parse_map(a, &lo->map, err)) {
    return false;
  }
  lo->client.connect_timeout = lo->client.answer_timeout = std::chrono::milliseconds(ms);
  lo->predict = !a.has("no-predict");
  if (a.has("sessions")) {
    std::vector<long long> v;
    if (!parse_int_list("sessions", a.get("sessions"), 2, 2, &v, err)) return false;
    if (v[0] < 1 || v[1] < 1 || v[0] > 16 || v[1] > 16) {
      *err = "option '--sessions': each count is 1 to 16";
      return false;
    }
    lo->senders = int(v[0]), lo->pollers = int(v[1]);
  }
  return true;
}

Json link_json(const LinkStats &s) {
  const Percentiles a = percentiles(s.answer_ms), st = percentiles(s.status_ms);
  return {{"calls", s.calls},
          {"failed_calls", s.failures},
          {"superseded", s.superseded},
          {"answer_ms_median", a.median},
          {"answer_ms_p90", a.p90},
          {"answer_ms_max", a.max},
          {"status_polls", s.status_polls},
          {"status_failures", s.status_failures},
          {"status_ms_median", st.median},
          {"zero_move_stops", s.zero_move_stops}};
}

std::string link_text(const LinkStats &s) {
  const Percentiles a = percentiles(s.answer_ms);
  char b[400];
  std::snprintf(b, sizeof b,
                "  dome calls %d (%d failed, %d commands superseded before they went out), answer "
                "time median %.1f ms, p90 %.1f, max %.1f\n  GetStatus polls %d (%d failed); stops "
                "that needed a zero ContinuousMove: %d\n",
                s.calls, s.failures, s.superseded, a.median, a.p90, a.max, s.status_polls,
                s.status_failures, s.zero_move_stops);
  return b;
}

void print_plan(FILE *out, DomeLink &link) {
  const onvif::DomeInfo &i = link.info();
  std::fprintf(out, "dome: %s %s, profile %s, node %s\n", i.manufacturer.c_str(), i.model.c_str(),
               i.profile_token.c_str(), i.node.token.c_str());
  for (const std::string &n : link.plan().notes) std::fprintf(out, "  note: %s\n", n.c_str());
}

int scene_run(const Command &cmd, const Args &a, const LinkOptions &lo) {
  SceneRunOptions o;
  const std::string scene = a.get("scene");
  if (scene != "pinhole" && scene != "fisheye") return usage_error(cmd, "option '--scene': expected pinhole or fisheye");
  o.fisheye = scene == "fisheye";
  o.smoothing = a.has("smoothing");
  o.short_path = a.has("short");
  long long seed = 1;
  std::string err;
  if ((a.has("duration") && !parse_double("duration", a.get("duration"), 0.1, 3600, &o.duration, &err)) ||
      (a.has("seed") && !parse_int("seed", a.get("seed"), 0, 4294967295LL, &seed, &err))) {
    return usage_error(cmd, err);
  }
  o.seed = uint32_t(seed);
  std::string host, path;
  int port;
  if (onvif::split_url(lo.client.url, &host, &port, &path)) {
    o.state_url = lo.client.url.substr(0, lo.client.url.size() - path.size()) + "/zelt-sim/state";
  }
  // The library's output folder becomes the current one: paths first.
  const std::string frames_path = absolute_path(a.get("frames")), summary_path = absolute_path(a.get("summary"));
  LibraryOutput lib;
  if (!lib.begin(a.has("trace") ? absolute_path(a.get("trace")) : "", &err, a.get("trace"))) return data_error(cmd, err);
  const SceneRunResult r = follow_scene(o, lo);
  if (!r.error.empty() && r.sim.frames.empty()) return data_error(cmd, r.error);
  const SimResult &s = r.sim;
  std::fprintf(lib.out(),
               "%s camera, smoothing %s: %zu frames, %zu counted, on target %.1f%%, centring "
               "median %.2f, p90 %.2f, max %.2f degrees\n%s",
               scene.c_str(), o.smoothing ? "on" : "off", s.frames.size(), s.settled,
               100 * s.in_view_fraction(), s.centring.median, s.centring.p90, s.centring.max,
               link_text(r.link).c_str());
  if (!r.error.empty()) std::fprintf(lib.out(), "  stopped: %s\n", r.error.c_str());
  if (a.has("frames")) {
    std::ostringstream f;
    f << "frame,visible,counted,target_pan,target_tilt,dome_pan,dome_tilt,dome_zoom,centring,in_view,action,vx,vy,zoom\n";
    for (const SimFrame &x : s.frames) {
      f << x.frame << "," << x.visible << "," << x.settled << "," << x.target_pan << "," << x.target_tilt << ","
        << x.dome_pan << "," << x.dome_tilt << "," << x.dome_zoom << "," << x.centring_deg << "," << x.in_view << ","
        << zelt::action_name(x.cmd.action) << "," << x.cmd.vx << "," << x.cmd.vy << "," << x.cmd.zoom << "\n";
    }
    if (!write_text(frames_path, f.str())) return data_error(cmd, "cannot write " + a.get("frames"));
  }
  if (a.has("summary")) {
    const Json j = {{"scene", scene}, {"smoothing", o.smoothing}, {"frames", s.frames.size()},
                    {"counted", s.settled}, {"on_target_fraction", s.in_view_fraction()},
                    {"centring_median_deg", s.centring.median}, {"centring_p90_deg", s.centring.p90},
                    {"centring_max_deg", s.centring.max}, {"start_error_deg", r.start_error_deg},
                    {"stopped", r.error}, {"link", link_json(r.link)}};
    if (!write_text(summary_path, json_text(j))) return data_error(cmd, "cannot write " + a.get("summary"));
  }
  return r.error.empty() ? kExitOk : kExitData;
}

int frames_run(const Command &cmd, const Args &a, const LinkOptions &lo) {
  const std::string cal_name = a.positional()[0];
  const std::string frames_name = a.positional().size() > 1 ? a.positional()[1] : "-";
  CameraSetup setup;
  zelt::Calibration cal;
  LibraryOutput lib;
  zelt::Instance inst;
  std::string err;
  if (!load_track_setup(a, cal_name, &setup, &cal, &lib, &inst, &err)) return data_error(cmd, err);
  std::vector<RecordedFrame> recorded;
  if (frames_name != "-") {
    CsvTable t;
    if (!read_csv(absolute_path(frames_name), frames_name, &t, &err) ||
        !read_frames(t, frames_name, PosUnits::fraction, setup.timg_width, setup.timg_height, &recorded, &err)) {
      return data_error(cmd, err);
    }
  }
  DomeLink link;
  if (!link.open(lo, &err)) return data_error(cmd, lo.client.url + ": " + err);
  print_plan(lib.out(), link);
  size_t at = 0;
  JsonFrames json(std::cin);
  const auto next = [&](RecordedFrame *f, std::string *e) {
    if (frames_name == "-") return json.next(f, e);
    e->clear();
    if (at >= recorded.size()) return false;
    *f = recorded[at++];
    return true;
  };
  FollowFigures fig;
  const bool ok = follow_frames(inst, cal, next, frames_name != "-", a.has("smoothing"), link, lo.fps, &fig, &err);
  std::string why;
  const bool stopped = link.close(&why);
  fig.link = link.stats();
  std::fprintf(lib.out(), "%lld frames%s\n%s", static_cast<long long>(fig.frames),
               fig.stop_reason.empty() ? "" : (", stopped: " + fig.stop_reason).c_str(), link_text(fig.link).c_str());
  if (!ok) return data_error(cmd, (frames_name == "-" ? std::string("standard input") : frames_name) + ": " + err);
  if (!stopped) return data_error(cmd, why);
  return fig.stop_reason.empty() || fig.stop_reason == "interrupted" ? kExitOk : kExitData;
}

}  // namespace

const Command &follow_command() {
  return follow_cmd();
}

int run_follow(int argc, char **argv) {
  const Command &cmd = follow_cmd();
  Args a;
  int code;
  if (!parse_command(cmd, argc, argv, &a, &code)) return code;
  const bool scene = a.has("scene");
  if (scene ? !a.positional().empty() : (a.positional().empty() || a.positional().size() > 2)) {
    return usage_error(cmd, scene ? "--scene takes no CALIBRATION or FRAMES"
                                  : "expected CALIBRATION [FRAMES.csv|-], or --scene");
  }
  LinkOptions lo;
  std::string err, warning;
  if (!link_options(a, &lo, &err)) return usage_error(cmd, err);
  // The credentials are read once the options are known to be right.
  if (!onvif::load_credentials(a.get("credentials"), &lo.client.credentials, &err, &warning)) {
    return data_error(cmd, err);
  }
  if (!warning.empty()) std::fprintf(stderr, "zelt follow: warning: %s\n", warning.c_str());
  FILE *log = nullptr;
  if (a.has("log")) {
    log = a.get("log") == "-" ? stderr : std::fopen(absolute_path(a.get("log")).c_str(), "w");
    if (log == nullptr) return data_error(cmd, "cannot write " + a.get("log"));
  }
  lo.log = log;
  std::signal(SIGINT, on_follow_signal);
  std::signal(SIGTERM, on_follow_signal);
  const int rc = scene ? scene_run(cmd, a, lo) : frames_run(cmd, a, lo);
  if (log != nullptr && log != stderr) std::fclose(log);
  return rc;
}

}  // namespace zelt_tool
