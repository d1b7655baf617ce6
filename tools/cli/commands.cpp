// zelt calibrate, zelt locate and zelt track: the library's three jobs on the
// user's own data (CSV in, result bytes + JSON or CSV out).
#include "cli/commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

#include "common/csv.h"
#include "common/files.h"
#include "common/geometry.h"
#include "common/json.h"
#include "common/parallel.h"
#include "common/setup.h"
#include "common/svg.h"
#include "diagnose/diagnose.h"
#include "sim/sim.h"

namespace zelt_tool {

namespace {

std::string fmt_deg(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

std::vector<OptSpec> setup_options() {
  return {
      {"model", 0, "MODEL",
       "master camera: pinhole (default) or fisheye; calibration model: colocated "
       "(default, the dome at the master camera) or ground-plane (the dome anywhere "
       "beside it, the points on one ground); one or both, comma-separated "
       "(fisheye,ground-plane)"},
      {"size", 0, "WxH", "master picture size in pixels (default 1920x1080)"},
      {"lens", 0, "CX,CY,CR[,F1,F2,F3]",
       "fisheye lens circle (pixels) and polynomial (default " +
           std::to_string(KORAM_TRACK_FS_DEFAULT_LENS_F1) + "," +
           std::to_string(KORAM_TRACK_FS_DEFAULT_LENS_F2) + "," +
           std::to_string(KORAM_TRACK_FS_DEFAULT_LENS_F3) + ")"},
      {"calib-size", 0, "WxH",
       "the library's calibration picture (default " + std::to_string(KORAM_TRACK_FS_DEFAULT_CW) +
           "x" + std::to_string(KORAM_TRACK_FS_DEFAULT_CH) + ")"},
      {"dome-size", 0, "WxH", "dome picture size (default 1920x1080)"},
      {"tracking-size", 0, "WxH", "picture of the tracked objects (default 960x540)"},
      {"zoom-list", 0, "LIST", "zoom multipliers of the dome in tenths, comma-separated"},
      {"dome-hfov", 0, "DEG",
       "the dome's horizontal field of view at zoom 1, degrees (default: the library's "
       "6.0; set your dome's, e.g. 54.1: the fisheye zooms are proportional to it)"},
      {"trace", 0, "DIR", "keep the library's standard output and trace files in DIR"},
  };
}

// The dome's angle convention, for the commands whose angles are the
// dome's own (zelt follow maps ONVIF's instead).
std::vector<OptSpec> convention_options() {
  return {
      {"pan-direction", 0, "DIR",
       "which way the dome's pan grows seen from above: ccw (default, the library's) or cw"},
      {"tilt-sign", 0, "SIGN",
       "which way the dome's tilt grows: down (default, the library's) or up"},
  };
}

Command with_setup(Command c, std::vector<OptSpec> own, bool conventions = true) {
  if (conventions) {
    for (OptSpec &o : convention_options()) own.push_back(o);
  }
  for (OptSpec &o : setup_options()) own.push_back(o);
  own.push_back({"help", 'h', "", "show this help and exit"});
  c.options = own;
  return c;
}

// The rules of every setup (common/setup.h) over the setup as the options
// left it; a value that breaks one is named as the setup's JSON names it,
// with the option that gave it.
bool check_setup_values(const Args &a, const CameraSetup &s, std::string *error) {
  BadField bad;
  if (check_setup(s, "setup", &bad)) return true;
  static const std::pair<const char *, const char *> kOptionOf[] = {
      {"setup.master_picture", "size"},     {"setup.calibration_picture", "calib-size"},
      {"setup.dome_picture", "dome-size"},  {"setup.tracking_picture", "tracking-size"},
      {"setup.zoom_list", "zoom-list"},     {"setup.lens", "lens"},
      {"setup.dome_hfov", "dome-hfov"}};
  *error = bad.text();
  for (const auto &o : kOptionOf) {
    if (bad.field.rfind(o.first, 0) == 0 && a.has(o.second)) {
      *error += std::string(" (option '--") + o.second + "')";
    }
  }
  return false;
}

// The words of --model: a master camera, a calibration model, or one of
// each. *camera says whether the camera was among them.
bool apply_model_option(const Args &a, CameraSetup *s, bool *camera, std::string *error) {
  *camera = false;
  if (!a.has("model")) return true;
  const std::string m = a.get("model");
  bool cali = false;
  std::istringstream in(m);
  for (std::string w; std::getline(in, w, ',');) {
    zelt::CaliModel cm;
    if ((w == "pinhole" || w == "fisheye") && !*camera) {
      s->model = w == "fisheye" ? zelt::CameraModel::fisheye : zelt::CameraModel::pinhole;
      *camera = true;
    } else if (parse_cali_model(w, &cm) && !cali) {
      s->cali_model = cm;
      cali = true;
    } else {
      *error =
          "option '--model': expected pinhole or fisheye, colocated or ground-plane, or "
          "one of each comma-separated, got '" +
          m + "'";
      return false;
    }
  }
  return true;
}

// --pan-direction and --tilt-sign over the setup's convention.
bool apply_convention_options(const Args &a, CameraSetup *s, std::string *error) {
  if (a.has("pan-direction") && !parse_pan_direction(a.get("pan-direction"), &s->convention.pan)) {
    *error = "option '--pan-direction': expected ccw or cw (seen from above), got '" +
             a.get("pan-direction") + "'";
    return false;
  }
  if (a.has("tilt-sign") && !parse_tilt_sign(a.get("tilt-sign"), &s->convention.tilt)) {
    *error = "option '--tilt-sign': expected down or up, got '" + a.get("tilt-sign") + "'";
    return false;
  }
  return true;
}

// Options override what the setup already holds. `complete` says the setup
// is final, so a fisheye camera must have its lens circle by now.
bool apply_setup_options(const Args &a, CameraSetup *s, std::string *error,
                         bool complete = true) {
  bool camera;
  if (!apply_model_option(a, s, &camera, error)) return false;
  struct SizeOpt {
    const char *name;
    int32_t *w, *h;
  } sizes[] = {{"size", &s->mimg_width, &s->mimg_height},
               {"calib-size", &s->calib_width, &s->calib_height},
               {"dome-size", &s->himg_width, &s->himg_height},
               {"tracking-size", &s->timg_width, &s->timg_height}};
  for (const SizeOpt &o : sizes) {
    if (!a.has(o.name)) continue;
    int w, h;
    if (!parse_size(o.name, a.get(o.name), &w, &h, error)) return false;
    *o.w = w;
    *o.h = h;
  }
  if (a.has("lens")) {
    std::vector<long long> v;
    if (!parse_int_list("lens", a.get("lens"), 3, 6, &v, error)) return false;
    if (v.size() != 3 && v.size() != 6) {
      *error = "option '--lens': give CX,CY,CR or CX,CY,CR,F1,F2,F3";
      return false;
    }
    if (v[2] <= 0) {
      *error = "option '--lens': the radius CR must be positive";
      return false;
    }
    s->cx = int32_t(v[0]), s->cy = int32_t(v[1]), s->cr = int32_t(v[2]);
    if (v.size() == 6) s->f1 = int32_t(v[3]), s->f2 = int32_t(v[4]), s->f3 = int32_t(v[5]);
  }
  if (a.has("zoom-list")) {
    std::vector<long long> v;
    if (!parse_int_list("zoom-list", a.get("zoom-list"), 1, 64, &v, error)) return false;
    s->zoom_list.assign(v.begin(), v.end());
  }
  if (a.has("dome-hfov")) {
    double deg = 0;
    if (!parse_double("dome-hfov", a.get("dome-hfov"), 0.1, kMaxDomeHfov / 10.0, &deg, error)) {
      return false;
    }
    s->dome_hfov = static_cast<int32_t>(std::lround(deg * 10));
  }
  if (complete && s->model == zelt::CameraModel::fisheye && s->cr <= 0) {
    *error = "a fisheye master camera needs its lens circle: --lens CX,CY,CR";
    return false;
  }
  return check_setup_values(a, *s, error);
}

// The setup options are checked before anything is read, so that a bad value
// is a usage error (exit 2) like every other bad option.
bool check_setup_options(const Args &a, std::string *error) {
  CameraSetup probe;
  return apply_setup_options(a, &probe, error, false);
}

std::string json_path_for(const std::string &bin) {
  const size_t dot = bin.find_last_of('.');
  const size_t slash = bin.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    return bin.substr(0, dot) + ".json";
  }
  return bin + ".json";
}

// The result bytes stored in hex in a calibration JSON.
bool hex_bytes(const std::string &name, const Json &j, std::string *bytes, std::string *error) {
  const auto h = j.is_object() ? j.find("bytes") : j.end();
  if (h == j.end() || !h->is_string() || h->get_ref<const std::string &>().size() % 2) {
    *error = name + ": no \"bytes\" string with the result in hex";
    return false;
  }
  if (!from_hex(h->get<std::string>(), bytes)) {
    *error = name + ": \"bytes\" is not hexadecimal";
    return false;
  }
  return true;
}

// A result file: read up to the largest result size, and of one of them.
bool read_result_file(const std::string &path, const std::string &name, std::string *bytes,
                      std::string *error) {
  const size_t n = std::size(kResultSizes);
  size_t largest = 0;
  bool valid = false;
  std::string sizes;  // "24 (pinhole) or 72 (fisheye)", "a, b or c"
  for (size_t i = 0; i < n; ++i) {
    largest = std::max(largest, kResultSizes[i].bytes);
    sizes += std::string(i == 0 ? "" : i + 1 < n ? ", " : " or ") +
             std::to_string(kResultSizes[i].bytes) + " (" + kResultSizes[i].kind + ")";
  }
  if (!read_bounded(path, name, largest, "a calibration result", bytes, error)) return false;
  for (const ResultSize &r : kResultSizes) valid = valid || r.bytes == bytes->size();
  if (!valid) {
    *error = name + ": a calibration result holds " + sizes + " bytes, got " +
             std::to_string(bytes->size());
  }
  return valid;
}

// The JSON beside a result (or the result's JSON itself) and the setup it
// describes. *have is false when there is no such file (an error only when
// the JSON was named itself).
bool read_result_json(const std::string &jpath, const std::string &jname, bool named, Json *j,
                      bool *have, CameraSetup *setup, std::string *error) {
  std::error_code ec;
  *have = named || std::filesystem::exists(jpath, ec);
  if (!*have) return true;
  std::string text, jerr;
  if (!read_bounded(jpath, jname, kMaxJsonBytes, "a calibration JSON", &text, error)) return false;
  if (!parse_json(text, j, &jerr)) {
    *error = jname + ": " + jerr;
    return false;
  }
  BadField bad;
  const auto s = j->is_object() ? j->find("setup") : j->end();
  if (s != j->end() && !read_setup(*s, "setup", false, setup, &bad)) {
    *error = jname + ": " + bad.text();
    return false;
  }
  return true;
}

// The result's bytes: from the JSON named itself, or from the result file,
// which must hold the bytes that the JSON beside it records.
bool result_bytes(const std::string &name, const std::string &path, const std::string &jname,
                  bool is_json, bool have_json, const Json &j, std::string *bytes,
                  std::string *error) {
  if (is_json) return hex_bytes(name, j, bytes, error);
  if (!read_result_file(path, name, bytes, error)) return false;
  std::string recorded;
  if (!have_json) return true;
  if (!hex_bytes(jname, j, &recorded, error)) return false;
  if (recorded != *bytes) {
    *error = name + ": its bytes differ from those " + jname +
             " records: one of the two is damaged, or they belong to different calibrations";
    return false;
  }
  return true;
}

// The stored calibration result and the setup described beside it. `name`
// is the path as the user typed it (for messages), `path` its absolute form.
bool load_calibration(const std::string &name, const std::string &path, const Args &a,
                      CameraSetup *setup, zelt::Calibration *cal, std::string *error) {
  const bool is_json = path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0;
  const std::string jpath = is_json ? path : json_path_for(path);
  const std::string jname = is_json ? name : json_path_for(name);
  Json j;
  bool have_json = false;
  if (!read_result_json(jpath, jname, is_json, &j, &have_json, setup, error)) return false;
  if (!have_json && !a.has("size")) {
    // Without the setup the picture size would be a guess, and every answer
    // would point elsewhere than the calibration meant.
    *error = name + ": there is no " + jname +
             " beside it with the camera setup; give the setup on the command line "
             "(at least --size WxH, the master picture size of the calibration)";
    return false;
  }
  std::string bytes;
  if (!result_bytes(name, path, jname, is_json, have_json, j, &bytes, error)) return false;
  zelt::Result<zelt::Calibration> c = zelt::Calibration::from_bytes(bytes.data(), bytes.size());
  if (!c) {
    *error = name + ": " + c.error().message;
    return false;
  }
  *cal = c.value();
  const zelt::CameraModel stored = cal->model();
  CameraSetup probe;
  bool camera_given = false;
  if (!apply_model_option(a, &probe, &camera_given, error)) return false;
  if (!have_json && !camera_given) setup->model = stored;
  if (!apply_setup_options(a, setup, error, false)) return false;
  setup->cali_model = cal->cali_model();  // the result tells its own
  if (setup->model != stored) {
    *error = name + ": the result belongs to a " + model_name(stored) +
             " master camera, the setup says " + model_name(setup->model);
    return false;
  }
  if (stored == zelt::CameraModel::fisheye && setup->cr <= 0) {
    *error = name + ": the fisheye lens circle is unknown (no JSON beside it): give --lens";
    return false;
  }
  return true;
}

// Captures the library's output (kept in the --trace folder when given) and
// creates the instance for the setup.
bool start_library(const Args &a, const CameraSetup &setup, LibraryOutput *lib,
                   zelt::Instance *inst, std::string *error) {
  const std::string trace = a.get("trace");
  if (!lib->begin(trace.empty() ? "" : absolute_path(trace), error, trace)) return false;
  zelt::Result<zelt::Instance> made = make_instance(setup);
  if (!made) {
    *error = made.error().message;
    return false;
  }
  *inst = std::move(made.value());
  return true;
}

bool parse_units(const Args &a, const char *fraction, PosUnits def, PosUnits *u,
                 std::string *error) {
  *u = def;
  if (!a.has("units")) return true;
  const std::string v = a.get("units");
  if (v == "pixels" || v == "px") {
    *u = PosUnits::pixels;
  } else if (v == fraction) {
    *u = PosUnits::fraction;
  } else {
    *error = std::string("option '--units': expected pixels or ") + fraction + ", got '" + v + "'";
    return false;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------------ calibrate

const Command &calibrate_command() {
  static const Command c = with_setup(
      {"calibrate",
       "[OPTIONS] PAIRS.csv",
       "Calibrate a master camera and a dome from point pairs.",
       "PAIRS.csv has a header line and the columns x, y (a point of the master\n"
       "picture), pan, tilt (the dome angles that centre the dome on it, tenths of\n"
       "a degree, as the dome reports them). Writes the calibration result bytes\n"
       "(24 for a pinhole, 72 for a fisheye master camera, 200 for either with\n"
       "--model ground-plane) and, beside them, a\n"
       "readable JSON with the setup, the fitted values, how well the pairs are\n"
       "located back and the diagnostics below.\n"
       "Diagnostics: a rejected fit exits with status 3 and names the suspect\n"
       "pairs (refitted without each pair, and without each two pairs when there\n"
       "are at most " +
           std::to_string(kMaxPairsForPairRemoval) +
           "), with each one's distance from the fit of the others.\n"
           "Warnings (on standard error, with the line numbers) for a pair far from an\n"
           "accepted fit, fewer than " +
           std::to_string(kMinPairs) +
           " pairs (8 for the ground-plane model), identical or nearly\n"
           "coincident pairs, points that cover a small part of the picture, errors of\n"
           "the colocated model that grow toward the point below the camera (the dome\n"
           "hangs away from it: the ground-plane model is suggested), and errors of the\n"
           "ground-plane model that show a ground of more than one plane.\n"
           "Quality gate: a fit the library accepts is rejected all the same (status 3)\n"
           "when the pairs cannot determine it (fewer than 3, 4 for the ground-plane\n"
           "model; all on one line; covering less than " +
           std::to_string(int(kGateMinCoverage * 100)) +
           "% of the picture) or when a pair lies\n"
           "more than --max-error degrees from it; a suspect is named only when the\n"
           "fit without it passes the gate. --accept-anyway keeps such a fit.\n"
           "A rejected fit is refitted with the pans mirrored and the tilts flipped:\n"
           "a convention that fits is named with its option (\"your pans look\n"
           "clockwise: use --pan-direction cw\").\n"
           "Exit status: 0 written, 1 bad data, 2 bad usage, 3 rejected.",
       {}},
      {
          {"output", 'o', "FILE", "where to write the result bytes (default calibration.bin)"},
          {"units", 0, "UNITS", "x and y in pixels (default) or 8192 (1/8192 of the picture)"},
          {"plot", 0, "FILE.svg",
           "draw the pairs, each one's error and the covered region over the picture"},
          {"jobs", 'j', "N",
           "refit a rejected fit on N threads (default: one per core; the same output for any N)"},
          {"max-error", 0, "DEG",
           "the quality gate's bound on the worst pair's error, degrees (default " +
               fmt_deg(kDefaultMaxErrorDeg) + ")"},
          {"accept-anyway", 0, "", "keep a fit that the quality gate rejects (exit 0)"},
      });
  return c;
}

namespace {

void print_warnings(const Command &cmd, const std::string &file, const Diagnosis &d) {
  for (const Warning &w : d.warnings) {
    const std::string at = w.lines.empty() ? file : file + ":" + std::to_string(w.lines[0]);
    std::fprintf(stderr, "zelt %s: warning: %s: %s\n", cmd.name.c_str(), at.c_str(),
                 w.message.c_str());
  }
}

// The pairs with their lines and master-picture pixels, for the diagnosis.
std::vector<PairPoint> pair_points(const CsvTable &t, const std::vector<zelt::PointPair> &pairs,
                                   const CameraSetup &setup) {
  std::vector<PairPoint> pts;
  for (size_t i = 0; i < pairs.size(); ++i) {
    PairPoint p;
    p.line = t.rows[i].line;
    p.pair = pairs[i];
    p.x = pairs[i].x * double(setup.mimg_width) / 8192.0;
    p.y = pairs[i].y * double(setup.mimg_height) / 8192.0;
    pts.push_back(p);
  }
  return pts;
}

// The library's own reason for a refused fit, when it gives one.
void print_library_reason(const std::string &reason) {
  if (!reason.empty()) std::fprintf(stderr, "  the library: %s\n", reason.c_str());
}

// A rejected fit: why (the library, or the gate's reason), then the
// suspects, each with its distance from the fit of the others, or why there
// is none.
void print_rejected(const Command &cmd, const std::string &in_name, size_t pairs,
                    const Diagnosis &d, const std::string &reason) {
  std::fprintf(stderr, "zelt %s: %s: the calibration fit was rejected (%zu pairs)%s%s\n",
               cmd.name.c_str(), in_name.c_str(), pairs, d.gate.passed ? "" : ": ",
               d.gate.passed ? "" : d.gate.message.c_str());
  print_library_reason(reason);
  for (const Suspect &s : d.suspects) {
    std::string what;
    for (size_t k = 0; k < s.lines.size(); ++k) {
      char b[96];
      std::snprintf(b, sizeof b, "%sline %d (%.2f degrees from the others' fit)",
                    k ? " and " : "", s.lines[k], s.error_deg[k]);
      what += b;
    }
    std::fprintf(stderr, "  suspect: %s:%d: without %s the fit is accepted\n", in_name.c_str(),
                 s.lines[0], what.c_str());
  }
  const bool positions = !d.gate.passed && d.gate.code != "max-error";
  if (d.suspects.empty() && !positions) {
    std::fprintf(stderr,
                 "  no removal of %s gives an accepted fit: the pairs do not fit one "
                 "camera; check the setup (picture size, model) and the angles' "
                 "convention (--pan-direction, --tilt-sign)\n",
                 d.pairs_of_pairs_tried ? "one or two pairs" : "one pair");
  }
  if (d.accepted && !d.gate.passed) {
    std::fprintf(stderr,
                 "  --accept-anyway keeps this fit; --max-error DEG sets the gate's "
                 "bound on the worst pair (default %.1f)\n",
                 kDefaultMaxErrorDeg);
  }
}

// A ground-plane fit refused for its pairs' geometry, and the library's reason.
void print_no_plane(const Command &cmd, const std::string &in_name, size_t pairs,
                    const std::string &reason) {
  std::fprintf(stderr,
               "zelt %s: %s: the %zu pairs determine no ground plane: the ground-plane model "
               "needs at least 4 pairs at different points, not all (nor three of four) on "
               "one line, spread over the ground where targets walk\n",
               cmd.name.c_str(), in_name.c_str(), pairs);
  print_library_reason(reason);
}

// An accepted fit: the fitted values and how well the pairs are located back.
void print_accepted(FILE *out, const CameraSetup &setup, const zelt::Calibration &cal,
                    size_t pairs, const Diagnosis &d) {
  std::fprintf(out, "calibrated a %s master camera from %zu point pairs (%s model)\n",
               model_name(setup.model), pairs, cali_model_name(cal.cali_model()));
  if (cal.ground_plane()) {
    const KORAM_TRACK_FS_GROUND_RESULT g = cal.ground();
    const double *t = g.dome_to_master;
    std::fprintf(out, "  pointing errors of the fit: %.3f rms, %.3f max degrees\n", g.rms_deg,
                 g.max_deg);
    std::fprintf(out, "  the master camera %.2f times its height above the ground from the dome\n",
                 std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]));
    if (g.fx > 0) std::fprintf(out, "  focal length fx %.1f, fy %.1f\n", g.fx, g.fy);
    if (g.flags & KORAM_TRACK_FS_GROUND_LEVEL)
      std::fprintf(out, "  the dome hangs too near the camera to show the plane: taken level\n");
    if (g.flags & KORAM_TRACK_FS_GROUND_FOCAL_ASSUMED)
      std::fprintf(out, "  the pairs do not show the focal length: a 60-degree field of view\n");
  } else if (cal.model() == zelt::CameraModel::pinhole) {
    const zelt::PinholeParams p = cal.pinhole();
    std::fprintf(out, "  fx %d  fy %d  u0 %d  v0 %d  a0 %d  b0 %d\n", p.fx, p.fy, p.u0, p.v0, p.a0,
                 p.b0);
  } else {
    const auto m = cal.matrix();
    for (size_t r = 0; r < 3; ++r) {
      std::fprintf(out, "  [% .6f % .6f % .6f]\n", m[r * 3], m[r * 3 + 1], m[r * 3 + 2]);
    }
  }
  std::fprintf(out, "  pairs located back: median %.3f, max %.3f degrees off (line %d)\n",
               d.median_deg, d.max_deg, d.worst_line);
}

}  // namespace

namespace {

// What zelt calibrate is asked, from its options.
struct CalibrateRequest {
  CameraSetup setup;
  PosUnits units = PosUnits::pixels;
  long long jobs = 1;
  GateSettings gate;
  bool accept_anyway = false;
};

bool calibrate_request(const Args &a, CalibrateRequest *q, std::string *err) {
  q->jobs = default_jobs();
  q->accept_anyway = a.has("accept-anyway");
  return apply_setup_options(a, &q->setup, err) && apply_convention_options(a, &q->setup, err) &&
         parse_units(a, "8192", PosUnits::pixels, &q->units, err) &&
         (!a.has("jobs") || parse_int("jobs", a.get("jobs"), 1, 1024, &q->jobs, err)) &&
         (!a.has("max-error") ||
          parse_double("max-error", a.get("max-error"), 0.01, 180, &q->gate.max_error_deg, err));
}

// The pairs of the CSV, in the library's convention.
bool calibration_pairs(const CalibrateRequest &q, const std::string &in_name,
                       std::vector<PairPoint> *pts, std::string *err) {
  CsvTable t;
  std::vector<zelt::PointPair> pairs;
  const CameraSetup &s = q.setup;
  if (!read_csv(absolute_path(in_name), in_name, &t, err) ||
      !read_pairs(t, in_name, q.units, s.mimg_width, s.mimg_height, &pairs, err)) {
    return false;
  }
  for (zelt::PointPair &p : pairs) p = s.convention.to_library(p);
  *pts = pair_points(t, pairs, s);
  return true;
}

}  // namespace

namespace {

// The files zelt calibrate writes: as typed for every message, absolute to
// open (the library's output folder becomes the current directory
// meanwhile).
struct CalibrateFiles {
  std::string bin, json, plot;
  std::string bin_path, json_path, plot_path;
};

CalibrateFiles calibrate_files(const Args &a) {
  CalibrateFiles f;
  f.bin = a.get("output", "calibration.bin");
  f.json = json_path_for(f.bin);
  f.plot = a.get("plot");
  f.bin_path = absolute_path(f.bin), f.json_path = absolute_path(f.json);
  f.plot_path = absolute_path(f.plot);
  return f;
}

// The verdict on a diagnosed fit: rejected (status 3), or kept and written.
int calibrate_verdict(const Command &cmd, const CalibrateRequest &q, const std::string &in_name,
                      const CalibrateFiles &f, FILE *out, const std::vector<PairPoint> &pts,
                      const zelt::Calibration *cal, bool no_plane, const Diagnosis &d,
                      const std::string &reason) {
  print_warnings(cmd, in_name, d);
  const bool kept = cal != nullptr && !d.gate.passed && q.accept_anyway;
  if (no_plane || (!d.passed() && !kept)) {
    if (no_plane) {
      print_no_plane(cmd, in_name, pts.size(), reason);
    } else {
      print_rejected(cmd, in_name, pts.size(), d, reason);
    }
    if (!f.plot.empty()) std::fprintf(out, "wrote %s\n", f.plot.c_str());
    return kExitRejected;
  }
  if (kept) {
    std::fprintf(stderr,
                 "zelt %s: warning: %s: kept with --accept-anyway, though the quality "
                 "gate rejects it: %s\n",
                 cmd.name.c_str(), in_name.c_str(), d.gate.message.c_str());
  }
  if (!write_calibration(f.bin_path, f.json_path, *cal, result_json(q.setup, pts, *cal, d))) {
    return data_error(cmd, "cannot write " + f.bin + " and " + f.json + " (neither was written)");
  }
  print_accepted(out, q.setup, *cal, pts.size(), d);
  std::fprintf(out, "wrote %s (%d bytes) and %s\n", f.bin.c_str(), cal->size(), f.json.c_str());
  if (!f.plot.empty()) std::fprintf(out, "wrote %s\n", f.plot.c_str());
  return kExitOk;
}

}  // namespace

int run_calibrate(int argc, char **argv) {
  const Command &cmd = calibrate_command();
  Args a;
  int code;
  if (!parse_command(cmd, argc, argv, &a, &code)) return code;
  std::string err;
  if (a.positional().size() != 1) return usage_error(cmd, "expected one PAIRS.csv file");
  CalibrateRequest q;
  if (!calibrate_request(a, &q, &err)) return usage_error(cmd, err);
  const CameraSetup &setup = q.setup;
  const std::string in_name = a.positional()[0];
  const CalibrateFiles f = calibrate_files(a);
  std::vector<PairPoint> pts;
  if (!calibration_pairs(q, in_name, &pts, &err)) return data_error(cmd, err);
  std::vector<zelt::PointPair> pairs;
  for (const PairPoint &p : pts) pairs.push_back(p.pair);

  LibraryOutput lib;
  zelt::Instance inst;
  if (!start_library(a, setup, &lib, &inst, &err)) return data_error(cmd, err);
  zelt::Result<zelt::Calibration> cal = inst.calibrate(pairs, setup.mimg_width, setup.mimg_height);
  const bool no_plane = !cal && cal.error().code == zelt::Errc::plane_refused;
  const bool rejected = !cal && (cal.error().code == zelt::Errc::calibration_rejected ||
                                 cal.error().code == zelt::Errc::residual_rejected || no_plane);
  if (!cal && !rejected) {
    return data_error(cmd, cal.error().message + " (" + std::to_string(pairs.size()) + " pairs)");
  }
  const zelt::Calibration *c = cal ? &cal.value() : nullptr;
  const Diagnosis d = diagnose(setup, pts, c, std::nullopt, unsigned(q.jobs), q.gate);
  if (!f.plot.empty() &&
      !write_text(f.plot_path, diagnosis_svg(setup, pts, d, "Calibration pairs of " + in_name))) {
    return data_error(cmd, "cannot write " + f.plot);
  }
  const std::string reason = cal ? std::string() : cal.error().reason_text;
  return calibrate_verdict(cmd, q, in_name, f, lib.out(), pts, c, no_plane, d, reason);
}

// ------------------------------------------------------------------ locate

const Command &locate_command() {
  static const Command c = with_setup(
      {"locate",
       "[OPTIONS] CALIBRATION (--point X,Y | --rect L,T,R,B)",
       "Turn a point or a rectangle of the master picture into dome pan, tilt, zoom.",
       "CALIBRATION is a result written by 'zelt calibrate' (the .bin, with its .json\n"
       "beside it for the setup, or the .json alone; the setup options override\n"
       "it). Prints the pan and tilt in degrees and tenths, and the zoom multiplier;\n"
       "the angles in the dome's convention (--pan-direction, --tilt-sign, stored\n"
       "with the calibration).",
       {}},
      {
          {"point", 0, "X,Y", "the point to locate"},
          {"rect", 0, "L,T,R,B", "the rectangle to locate (and frame with the zoom)"},
          {"units", 0, "UNITS", "positions in pixels (default) or 8192 (1/8192 of the picture)"},
          {"dome-zoom", 0, "Z", "the dome's present zoom, whole units (default 1)"},
          {"direction", 0, "DIR", "rectangle zoom rule: forward (default) or reverse"},
          {"json", 0, "", "print the answer as JSON"},
      });
  return c;
}

namespace {

// What zelt locate is asked: a point (as a rectangle of no size) or a
// rectangle, and the rectangle zoom rule's inputs.
struct LocateRequest {
  PosUnits units = PosUnits::pixels;
  std::vector<long long> ltrb;
  long long dome_zoom = 1;
  std::string direction = "forward";
};

bool locate_request(const Args &a, LocateRequest *q, std::string *error) {
  if (a.has("point") == a.has("rect")) {
    *error = "give either --point or --rect";
    return false;
  }
  std::vector<long long> &v = q->ltrb;
  if (!parse_units(a, "8192", PosUnits::pixels, &q->units, error) ||
      (a.has("point") ? !parse_int_list("point", a.get("point"), 2, 2, &v, error)
                      : !parse_int_list("rect", a.get("rect"), 4, 4, &v, error))) {
    return false;
  }
  if (v.size() == 2) v = {v[0], v[1], v[0], v[1]};
  if (a.has("dome-zoom") &&
      !parse_int("dome-zoom", a.get("dome-zoom"), 1, 1000, &q->dome_zoom, error)) {
    return false;
  }
  q->direction = a.get("direction", "forward");
  if (q->direction != "forward" && q->direction != "reverse") {
    *error = "option '--direction': expected forward or reverse, got '" + q->direction + "'";
    return false;
  }
  if (v[2] < v[0] || v[3] < v[1]) {
    *error = "option '--rect': the rectangle is inverted (R < L or B < T)";
    return false;
  }
  return true;
}

// The request's rectangle in 1/8192 units of the setup's master picture.
bool request_rect(const LocateRequest &q, const CameraSetup &setup, zelt::Rect8192 *r,
                  std::string *error) {
  int16_t c[4];
  for (size_t i = 0; i < 4; ++i) {
    const int32_t size = i % 2 == 0 ? setup.mimg_width : setup.mimg_height;
    const bool px = q.units == PosUnits::pixels;
    const long long lim = px ? size - 1 : 8192;
    if (q.ltrb[i] < 0 || q.ltrb[i] > lim) {
      *error = "position " + std::to_string(q.ltrb[i]) + " is outside 0.." + std::to_string(lim) +
               (px ? " pixels" : " (1/8192 units)");
      return false;
    }
    c[i] = static_cast<int16_t>(px ? zelt::to_q8192(int32_t(q.ltrb[i]), size) : q.ltrb[i]);
  }
  r->left = c[0], r->top = c[1], r->right = c[2], r->bottom = c[3];
  return true;
}

void print_location(FILE *out, const zelt::Location &l, bool json) {
  if (json) {
    const Json j = {{"pan", l.pan},
                    {"tilt", l.tilt},
                    {"zoom", l.zoom},
                    {"units", "tenths of a degree; zoom in tenths (10 = 1x)"}};
    std::fputs(json_text(j).c_str(), out);
    return;
  }
  std::fprintf(out, "pan   %7.1f degrees  (%d)\n", l.pan / 10.0, l.pan);
  std::fprintf(out, "tilt  %7.1f degrees  (%d)\n", l.tilt / 10.0, l.tilt);
  if (l.zoom > 0) {
    std::fprintf(out, "zoom  %7.1fx         (%d)\n", l.zoom / 10.0, l.zoom);
  } else {
    std::fprintf(out, "zoom  none            (%d)\n", l.zoom);
  }
}

}  // namespace

int run_locate(int argc, char **argv) {
  const Command &cmd = locate_command();
  Args a;
  int code;
  if (!parse_command(cmd, argc, argv, &a, &code)) return code;
  std::string err;
  if (a.positional().size() != 1) return usage_error(cmd, "expected one CALIBRATION file");
  LocateRequest q;
  CameraSetup setup;
  if (!locate_request(a, &q, &err) || !check_setup_options(a, &err) ||
      !apply_convention_options(a, &setup, &err)) {
    return usage_error(cmd, err);
  }
  zelt::Calibration cal;
  const std::string name = a.positional()[0];
  if (!load_calibration(name, absolute_path(name), a, &setup, &cal, &err) ||
      !apply_convention_options(a, &setup, &err)) {
    return data_error(cmd, err);
  }
  zelt::Rect8192 r;
  if (!request_rect(q, setup, &r, &err)) return usage_error(cmd, err);

  LibraryOutput lib;
  zelt::Instance inst;
  if (!start_library(a, setup, &lib, &inst, &err)) return data_error(cmd, err);
  zelt::LocateOptions lo;
  lo.dome_zoom = int32_t(q.dome_zoom);
  lo.direction = q.direction == "forward" ? 1 : 2;
  zelt::Result<zelt::Location> l = inst.locate(cal, r, setup.mimg_width, setup.mimg_height, lo);
  if (!l) return data_error(cmd, l.error().message);
  print_location(lib.out(), setup.convention.from_library(l.value()), a.has("json"));
  return kExitOk;
}

// ------------------------------------------------------------------ track

const Command &track_command() {
  static const Command c = with_setup(
      {"track",
       "[OPTIONS] CALIBRATION FRAMES.csv",
       "Replay recorded frames through the tracking job; write each frame's command.",
       "FRAMES.csv has a header line and one row per object and frame with the\n"
       "columns frame, id, left, top, right, bottom, and optionally followed (1 on\n"
       "the object to follow; a lone object is followed without it), dome_pan,\n"
       "dome_tilt, dome_zoom (the dome's reading in tenths). A row with an empty id\n"
       "is a frame without objects; a frame with several objects needs the\n"
       "followed column. The followed object's history is built from the rows:\n"
       "its rectangles of this and the earlier frames, newest (this frame's)\n"
       "first, at most " +
           std::to_string(kHistoryCap) +
           "; the library takes the newest as where the object is\n"
           "now. The setup (either camera model) comes from the JSON beside the\n"
           "calibration, and the setup options override it.\n"
           "The output CSV has the columns frame, status, action, pan, tilt, vx, vy,\n"
           "zoom: angles in tenths, speeds in thousandths of a degree per frame, both\n"
           "in the dome's convention (--pan-direction, --tilt-sign, stored with the\n"
           "calibration), as the dome readings are read.",
       {}},
      {
          {"output", 'o', "FILE", "where to write the commands (default: standard output)"},
          {"units", 0, "UNITS",
           "rectangles in 1024 (1/1024 of the picture, default) or pixels of the tracking picture"},
          {"smoothing", 0, "", "switch the speed smoothing on (uses the dome readings)"},
      });
  return c;
}

namespace {

// The recorded frames through the tracking job, a command row each. Every
// object's history is built from the rows: its rectangles of this and the
// earlier frames, newest first, at most kHistoryCap; the followed object's
// goes to the library. A refused frame: false, with *error "LINE: frame N:
// why".
bool replay(zelt::Instance &inst, const zelt::Calibration &cal, const DomeConvention &conv,
            const std::vector<RecordedFrame> &frames, bool smoothing, CommandCsv *csv,
            std::string *error) {
  std::map<int32_t, std::deque<KORAM_TRACK_FS_RECT>> hist;
  for (const RecordedFrame &f : frames) {
    std::map<int32_t, std::deque<KORAM_TRACK_FS_RECT>> next;
    for (const zelt::TrackObject &o : f.objects) {
      std::deque<KORAM_TRACK_FS_RECT> &h = next[o.id];
      if (const auto it = hist.find(o.id); it != hist.end()) h = it->second;
      h.push_front(o.rect);
      if (h.size() > kHistoryCap) h.pop_back();
    }
    hist.swap(next);
    zelt::TrackFrame tf;
    tf.objects = f.objects;
    tf.followed = f.followed;
    tf.dome = conv.to_library(f.dome);
    tf.smoothing = smoothing;
    if (f.followed >= 0 && size_t(f.followed) < f.objects.size()) {
      const auto &h = hist[f.objects[size_t(f.followed)].id];
      tf.history.assign(h.begin(), h.end());
    }
    zelt::Result<zelt::TrackCommand> c = inst.track(cal, tf);
    if (!c) {
      *error = std::to_string(f.line) + ": frame " + std::to_string(f.frame) + ": " +
               c.error().message;
      return false;
    }
    csv->add(f.frame, c->status, conv.from_library(c.value()));
  }
  return true;
}

}  // namespace

int run_track(int argc, char **argv) {
  const Command &cmd = track_command();
  Args a;
  int code;
  if (!parse_command(cmd, argc, argv, &a, &code)) return code;
  std::string err;
  if (a.positional().size() != 2) {
    return usage_error(cmd, "expected a CALIBRATION file and a FRAMES.csv file");
  }
  PosUnits units;
  if (!parse_units(a, "1024", PosUnits::fraction, &units, &err)) return usage_error(cmd, err);
  CameraSetup setup;
  if (!check_setup_options(a, &err) || !apply_convention_options(a, &setup, &err)) {
    return usage_error(cmd, err);
  }
  zelt::Calibration cal;
  const std::string cal_name = a.positional()[0], frames_name = a.positional()[1];
  if (!load_calibration(cal_name, absolute_path(cal_name), a, &setup, &cal, &err) ||
      !apply_convention_options(a, &setup, &err)) {
    return data_error(cmd, err);
  }
  CsvTable t;
  std::vector<RecordedFrame> frames;
  if (!read_csv(absolute_path(frames_name), frames_name, &t, &err) ||
      !read_frames(t, frames_name, units, setup.timg_width, setup.timg_height, &frames,
                   &err)) {
    return data_error(cmd, err);
  }
  const std::string out_name = a.get("output", "-");
  const std::string out_path = absolute_path(out_name);

  LibraryOutput lib;
  zelt::Instance inst;
  if (!start_library(a, setup, &lib, &inst, &err)) return data_error(cmd, err);

  CommandCsv csv;
  if (!replay(inst, cal, setup.convention, frames, a.has("smoothing"), &csv, &err)) {
    return data_error(cmd, frames_name + ":" + err);
  }
  if (out_path == "-") {
    std::fputs(csv.text().c_str(), lib.out());
  } else {
    if (!write_text(out_path, csv.text())) return data_error(cmd, "cannot write " + out_name);
    std::fprintf(lib.out(), "wrote %zu commands to %s\n", frames.size(), out_name.c_str());
  }
  return kExitOk;
}

Command with_setup_options(Command c, std::vector<OptSpec> own) {
  return with_setup(std::move(c), std::move(own), false);
}

bool load_track_setup(const Args &a, const std::string &name, CameraSetup *setup,
                      zelt::Calibration *cal, LibraryOutput *lib, zelt::Instance *inst,
                      std::string *error) {
  return check_setup_options(a, error) &&
         load_calibration(name, absolute_path(name), a, setup, cal, error) &&
         start_library(a, *setup, lib, inst, error);
}

}  // namespace zelt_tool
