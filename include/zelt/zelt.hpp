// zelt.hpp - C++ wrapper over the ZELTracking C interface (koram_track_fs.h).
//
// zelt::Instance owns one instance block: it asks the library for the size,
// allocates the block, initialises it and frees it again. Calls return
// zelt::Result<T>, which holds either a value or a zelt::Error (the library's
// status code, the library's reason for a refusal and a readable message);
// nothing here throws.
//
// Quiet by default: the wrapper's instances print no trace lines and write no
// trace files unless the host asks, with set_default_trace() (before the
// instances are created: Init's lines go to the process default) or an
// instance's set_trace(). The first of Instance::create and
// set_default_trace() sets the library's process default to no lines and no
// files; a host that sets the process default itself does so through
// set_default_trace(), not the C call, or the first create undoes it.
//
// Units are those of the C interface: angles in tenths of a degree (pan
// 0..3600 growing counterclockwise seen from above, tilt 0 at the horizon,
// 900 straight down; DomeConvention turns a dome that counts otherwise),
// zoom multipliers in tenths (10 = 1x), calibration points and located
// rectangles in 1/8192 of the master picture, tracked rectangles in 1/1024.
// to_q8192() and to_q1024() turn pixels into those units so that the
// library's truncating conversion gives the same pixel back.
//
// The C interface stays the contract; this header adds no behaviour of its
// own beyond ownership, copying of the calibration bytes, typed records,
// the dome's angle convention (DomeConvention) and a quality gate over the
// library's acceptance (QualityGate, Instance::check, and calibrate with a
// gate); the library's results are the same bytes with or without them.
// It needs C++17.
#ifndef ZELT_ZELT_HPP
#define ZELT_ZELT_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "koram_track_fs.h"

namespace zelt {

// Status codes of the C interface, plus the wrapper's own refusals (below -9000).
enum class Errc : int32_t {
  invalid_argument = -1,
  calibration_rejected = KORAM_TRACK_FS_ERR_CALI,
  outside_lens_circle = KORAM_TRACK_FS_ERR_LOCATE,
  no_instance = -9001,    // a moved-from or failed instance
  out_of_memory = -9002,  // the instance block could not be allocated
  bad_result = -9003,     // calibration bytes of the wrong size
  gate_rejected = -9004,  // a fit the quality gate rejects (Instance::calibrate with a gate)
  // The ground-plane fit's refusals.
  plane_refused = KORAM_TRACK_FS_ERR_CALI_PLANE,
  residual_rejected = KORAM_TRACK_FS_ERR_CALI_RESIDUAL,
};

// A refusal. For a status of the library, reason and reason_text are what
// KORAM_TRACK_FS_LastError gave for it (KORAM_TRACK_FS_REASON_*, and a short
// English text naming the function, the field and the rule) and message is
// that text with the status, "Locate: count 150 is above 100 (status -1)";
// for the wrapper's own refusals reason is KORAM_TRACK_FS_REASON_NONE.
struct Error {
  Errc code = Errc::invalid_argument;
  std::string message;
  int32_t reason = KORAM_TRACK_FS_REASON_NONE;
  std::string reason_text;
};

// A value or an error. Check ok() (or the bool conversion) before value().
template <class T>
class Result {
 public:
  Result(T value) : ok_(true), value_(std::move(value)) {}       // NOLINT: implicit by design
  Result(Error error) : ok_(false), error_(std::move(error)) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const T &value() const & { return value_; }
  T &value() & { return value_; }
  T &&value() && { return std::move(value_); }
  const T *operator->() const { return &value_; }
  T *operator->() { return &value_; }
  const Error &error() const { return error_; }

 private:
  bool ok_;
  T value_{};
  Error error_{};
};

// Result of a call that yields nothing but success or an error.
struct Done {};
using Status = Result<Done>;

inline Error make_error(Errc code, std::string message) {
  return Error{code, std::move(message), KORAM_TRACK_FS_REASON_NONE, {}};
}

// The error of a library call on `mem` (an instance, or null for a call
// naming none) that returned `status`: its reason as the library gives it,
// `what` ("the location input") only when the library gives none.
inline Error library_error(const void *mem, int32_t status, const std::string &what) {
  char text[KORAM_TRACK_FS_REASON_TEXT_MAX] = {};
  const int32_t reason = KORAM_TRACK_FS_LastError(mem, text, int32_t(sizeof text));
  const std::string why = reason != KORAM_TRACK_FS_REASON_NONE ? text : what;
  return Error{static_cast<Errc>(status), why + " (status " + std::to_string(status) + ")", reason,
               reason != KORAM_TRACK_FS_REASON_NONE ? text : ""};
}

// ---------------------------------------------------------------- units

// Pixel -> 1/8192 of the picture size: the smallest value whose truncating
// conversion back, value x size / 8192, gives the pixel again (size <= 8192).
inline int32_t to_q8192(int32_t px, int32_t size) {
  if (size <= 0) return 0;
  const int64_t num = int64_t{px} * 8192;
  int64_t q = num / size;
  // Truncation toward zero on the way back: round away from zero here.
  if (num > 0 && q * size < num) ++q;
  if (num < 0 && q * size > num) --q;
  return static_cast<int32_t>(q);
}

// The library's own conversion back to pixels (32-bit product, truncation).
inline int32_t from_q8192(int32_t v, int32_t size) {
  return static_cast<int32_t>((int64_t{v} * size) / 8192);
}

// Pixel -> 1/1024 of the picture size, nearest value.
inline int16_t to_q1024(double px, int32_t size) {
  if (size <= 0) return 0;
  double q = px * 1024.0 / size;
  q = q < 0 ? q - 0.5 : q + 0.5;
  if (q > 32767) q = 32767;
  if (q < -32768) q = -32768;
  return static_cast<int16_t>(q);
}

// ---------------------------------------------------------------- version

// The version of the library actually loaded, MAJOR x 10000 + MINOR x 100 +
// PATCH (KORAM_TRACK_FS_VERSION is the header's own).
inline int32_t library_version() {
  return KORAM_TRACK_FS_Version();
}

// "MAJOR.MINOR.PATCH" of such a number.
inline std::string version_string(int32_t v) {
  return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." +
         std::to_string(v % 100);
}

// ---------------------------------------------------------------- records

enum class CameraModel { pinhole, fisheye };

// What Cali fits (KORAM_TRACK_FS_SetCaliModel).
enum class CaliModel : int32_t {
  colocated = KORAM_TRACK_FS_CALI_COLOCATED,
  ground_plane = KORAM_TRACK_FS_CALI_GROUND_PLANE,
};

// What Init needs. The zoom list is copied and kept alive by the instance.
struct InitParams {
  int32_t mimg_width = 1920;  // master picture, pixels
  int32_t mimg_height = 1080;
  int32_t himg_width = 1920;  // dome picture, pixels
  int32_t himg_height = 1080;
  int32_t timg_width = 960;  // picture in which tracked objects are given (the tool's)
  int32_t timg_height = 540;
  std::vector<int32_t> zoom_list{10, 20, 30, 40, 50, 60, 80, 100, 120, 150, 200};
};

// A picture's size, pixels.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
};

// A fisheye lens circle in pixels of the master picture: its centre and radius.
struct LensCircle {
  int32_t cx = 0;
  int32_t cy = 0;
  int32_t radius = 0;
};

// A camera setup in the host's own terms, which Instance::create(Setup) turns
// into Init's record and the configuration: the model (and for a fisheye the
// lens circle in pixels, the wrapper converting it into the library's 1/8192
// units), the pictures, the zoom list, what calibrations fit. The tracking
// picture is 960 x 540 unless set in `init`, as for the zelt tool.
struct Setup {
  CameraModel model = CameraModel::pinhole;
  InitParams init;  // the pictures and the zoom list
  LensCircle lens;  // fisheye only
  // The fisheye lens polynomial (the library's defaults).
  int32_t f1 = KORAM_TRACK_FS_DEFAULT_LENS_F1;
  int32_t f2 = KORAM_TRACK_FS_DEFAULT_LENS_F2;
  int32_t f3 = KORAM_TRACK_FS_DEFAULT_LENS_F3;
  CaliModel cali_model = CaliModel::colocated;
  // The dome's horizontal field of view at zoom 1, tenths of a degree; 0
  // keeps the library's Init value.
  int32_t dome_hfov = 0;

  // An ordinary-lens master camera of this picture, a dome of that one.
  static Setup pinhole(Picture master, Picture dome = {1920, 1080}) {
    Setup s;
    s.init.mimg_width = master.width;
    s.init.mimg_height = master.height;
    s.init.himg_width = dome.width;
    s.init.himg_height = dome.height;
    return s;
  }

  // A fisheye master camera of this picture with its lens circle (pixels).
  static Setup fisheye(Picture master, LensCircle lens, Picture dome = {1920, 1080}) {
    Setup s = pinhole(master, dome);
    s.model = CameraModel::fisheye;
    s.lens = lens;
    return s;
  }
};

// One calibration pair: a master-picture point (1/8192 units) and the dome
// pan and tilt (tenths) that centre the dome on the same spot.
struct PointPair {
  int32_t x = 0;
  int32_t y = 0;
  int32_t pan = 0;
  int32_t tilt = 0;
};

// The pinhole camera record of a calibration result.
struct PinholeParams {
  int32_t fx = 0, fy = 0;  // focal lengths, tenths of a pixel
  int32_t u0 = 0, v0 = 0;  // principal point, pixels of the calibration picture
  int32_t a0 = 0, b0 = 0;  // camera axis pan and tilt, tenths (fit convention)
};

// Whether a calibration result of this many bytes can exist: 24 (pinhole),
// 72 (fisheye) or 200 (ground plane, either camera).
inline bool valid_result_size(size_t size) {
  return size == KORAM_TRACK_FS_MAT_SIZE_PINHOLE || size == KORAM_TRACK_FS_MAT_SIZE_FISHEYE ||
         size == KORAM_TRACK_FS_MAT_SIZE_GROUND;
}

// A calibration result, kept as the bytes a host stores (24, 72 or 200
// bytes, little-endian).
class Calibration {
 public:
  Calibration() = default;

  static Result<Calibration> from_bytes(const void *data, size_t size) {
    if (data == nullptr || !valid_result_size(size)) {
      return make_error(Errc::bad_result,
                        "a calibration result holds 24 (pinhole), 72 (fisheye) or 200 "
                        "(ground plane) bytes, got " +
                            std::to_string(size));
    }
    Calibration c;
    const auto *p = static_cast<const unsigned char *>(data);
    c.bytes_.assign(p, p + size);
    return c;
  }

  const std::vector<unsigned char> &bytes() const { return bytes_; }
  const void *data() const { return bytes_.data(); }
  int32_t size() const { return static_cast<int32_t>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  // The master camera the result was made for.
  CameraModel model() const {
    if (ground_plane()) return ground().camera == KORAM_TRACK_FS_MCAM_FISHEYE
                                   ? CameraModel::fisheye
                                   : CameraModel::pinhole;
    return bytes_.size() == KORAM_TRACK_FS_MAT_SIZE_FISHEYE ? CameraModel::fisheye
                                                            : CameraModel::pinhole;
  }
  // The model the result belongs to (told apart by its size, as the library
  // tells it).
  CaliModel cali_model() const {
    return ground_plane() ? CaliModel::ground_plane : CaliModel::colocated;
  }
  bool ground_plane() const { return bytes_.size() == KORAM_TRACK_FS_MAT_SIZE_GROUND; }

  // The record of a ground-plane result (zeros otherwise). The bytes are
  // little-endian, as on every target the library is built for.
  KORAM_TRACK_FS_GROUND_RESULT ground() const {
    KORAM_TRACK_FS_GROUND_RESULT g{};
    if (ground_plane()) std::memcpy(&g, bytes_.data(), sizeof g);
    return g;
  }

  // The six integers of a pinhole result (zeros for a fisheye result).
  PinholeParams pinhole() const {
    PinholeParams p;
    if (bytes_.size() != KORAM_TRACK_FS_MAT_SIZE_PINHOLE) return p;
    int32_t v[6];
    for (int i = 0; i < 6; ++i) v[i] = read_le32(&bytes_[size_t(i) * 4]);
    p.fx = v[0], p.fy = v[1], p.u0 = v[2], p.v0 = v[3], p.a0 = v[4], p.b0 = v[5];
    return p;
  }

  // The row-major 3x3 direction matrix of a fisheye result (zeros otherwise).
  std::array<double, 9> matrix() const {
    std::array<double, 9> m{};
    if (bytes_.size() != KORAM_TRACK_FS_MAT_SIZE_FISHEYE) return m;
    for (size_t i = 0; i < 9; ++i) {
      uint64_t u = 0;
      for (size_t b = 0; b < 8; ++b) u |= uint64_t{bytes_[i * 8 + b]} << (8 * b);
      std::memcpy(&m[i], &u, sizeof u);
    }
    return m;
  }

 private:
  static int32_t read_le32(const unsigned char *p) {
    const uint32_t u =
        uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }
  std::vector<unsigned char> bytes_;
};

// The answer of a location call.
struct Location {
  int32_t pan = 0;   // tenths, the library's convention (DomeConvention)
  int32_t tilt = 0;  // tenths
  int32_t zoom = 0;  // tenths; -1 when no zoom was decided
};

// A rectangle of the master picture in 1/8192 units; a point has zero size.
struct Rect8192 {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  static Rect8192 point(int16_t x, int16_t y) { return Rect8192{x, y, x, y}; }
};

// What the host tells the location job besides the rectangle.
struct LocateOptions {
  int32_t dome_zoom = 1;  // the dome's present zoom, whole units (rectangle zoom rule)
  int32_t direction = 1;  // rectangle zoom rule: 1 forward, 2 reverse
  // Calibration pairs for the interpolation the library falls back to after
  // a rejected pinhole calibration; may stay empty otherwise.
  std::vector<PointPair> pairs;
};

enum class Action : int32_t {
  none = 0,  // the library issued no command (no objects this frame)
  stop = KORAM_TRACK_FS_PTZ_CTRL_STOP,
  follow = KORAM_TRACK_FS_PTZ_CTRL_FOLLOW,
  position = KORAM_TRACK_FS_PTZ_CTRL_POSITION,
  keep = KORAM_TRACK_FS_PTZ_CTRL_KEEP,
};

inline const char *action_name(Action a) {
  switch (a) {
    case Action::none:
      return "NONE";
    case Action::stop:
      return "STOP";
    case Action::follow:
      return "FOLLOW";
    case Action::position:
      return "POSITION";
    case Action::keep:
      return "KEEP";
  }
  return "UNKNOWN";
}

struct TrackObject {
  int32_t id = 0;
  KORAM_TRACK_FS_RECT rect{};  // 1/1024 units
};

// The dome's state as the host reads it.
struct DomeReading {
  int32_t pan = 0;    // tenths, the library's convention (DomeConvention)
  int32_t tilt = 0;   // tenths
  int32_t zoom = 10;  // tenths
};

struct TrackFrame {
  std::vector<TrackObject> objects;
  int32_t followed = 0;  // index into objects of the object to follow
  // The followed object's recent rectangles, newest first: entry 0 is its
  // rectangle in this frame (the library takes it as where the object is
  // now), then those of the frames before; at most 30 are used, whatever
  // the number of objects. Empty: the library uses the rectangles of the
  // followed identifier it saw in the earlier frames (forgotten once the
  // identifier is missing from a frame).
  std::vector<KORAM_TRACK_FS_RECT> history;
  DomeReading dome;
  bool smoothing = false;  // speed smoothing from the dome's reading
};

// The command of one frame.
struct TrackCommand {
  Action action = Action::none;
  int32_t pan = 0, tilt = 0;  // tenths (POSITION: where to go; FOLLOW: the aim)
  int32_t vx = 0, vy = 0;     // thousandths of a degree per frame (FOLLOW)
  int32_t zoom = -1;          // tenths; -1 none
  int32_t status = 0;         // the tracking call's return value (1 or 0)
};

// ---------------------------------------------------------------- conventions

// The library's angles: the dome's pan 0..3600 tenths, growing
// counterclockwise seen from above, its tilt 0 at the horizon and growing
// downward (docs/conventions.svg). A dome that counts otherwise has its
// angles turned on the way in (pairs, readings) and the answers turned back
// (locations, commands and their speeds); each turn is its own inverse: the
// pan p -> (3600 - p) mod 3600, the tilt t -> -t.
enum class PanDirection { ccw, cw };  // seen from above; ccw is the library's
enum class TiltSign { down, up };     // the way the tilt grows; down is the library's

struct DomeConvention {
  PanDirection pan = PanDirection::ccw;
  TiltSign tilt = TiltSign::down;

  bool is_library() const { return pan == PanDirection::ccw && tilt == TiltSign::down; }
  int32_t pan_turn(int32_t p) const {
    if (pan == PanDirection::ccw) return p;
    const int32_t m = (3600 - p) % 3600;
    return m < 0 ? m + 3600 : m;
  }
  double pan_turn(double p) const {
    if (pan == PanDirection::ccw || p != p) return p;  // NaN stays
    const double m = std::fmod(3600 - p, 3600.0);
    return m < 0 ? m + 3600 : m;
  }
  int32_t tilt_turn(int32_t t) const { return tilt == TiltSign::up ? -t : t; }
  double tilt_turn(double t) const { return tilt == TiltSign::up ? -t : t; }

  PointPair to_library(PointPair p) const { return turned(p); }
  DomeReading to_library(DomeReading d) const { return turned(d); }
  std::vector<PointPair> to_library(std::vector<PointPair> v) const {
    for (PointPair &p : v) p = turned(p);
    return v;
  }
  Location from_library(Location l) const { return turned(l); }
  // The aim turns like any angle; a speed only changes its sign.
  TrackCommand from_library(TrackCommand c) const {
    c = turned(c);
    if (pan == PanDirection::cw) c.vx = -c.vx;
    if (tilt == TiltSign::up) c.vy = -c.vy;
    return c;
  }

 private:
  template <class T>
  T turned(T v) const {
    v.pan = pan_turn(v.pan);
    v.tilt = tilt_turn(v.tilt);
    return v;
  }
};

// ---------------------------------------------------------------- quality gate

// What a host may ask of a fit beyond the library's acceptance (the library
// accepts one pair, pairs on one line, and every fisheye fit): enough pairs
// to determine the fit, points off one line and over a share of the
// picture, and every pair located back near its own angles.
struct QualityGate {
  double max_error_deg = 5.0;  // the worst pair's distance from the fit, degrees
  double min_coverage = 0.05;  // the points' hull over the picture's area
  double line_share = 0.01;    // the thinnest strip holding them over the picture's diagonal
};

struct GateVerdict {
  bool passed = true;
  std::string code;      // few-pairs, collinear, coverage, max-error
  std::string message;   // one line
  double worst_deg = 0;  // the worst pair's distance from the fit (Instance::check)
  size_t worst = 0;      // its index in the pairs
};

namespace detail {

struct Px {
  double x, y;
};

inline double cross(Px o, Px a, Px b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Convex hull, counterclockwise in picture coordinates (Andrew's chain).
inline std::vector<Px> hull(std::vector<Px> p) {
  std::sort(p.begin(), p.end(), [](Px a, Px b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (p.size() < 3) return p;
  std::vector<Px> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  h.resize(k - 1);
  return h;
}

// The width of the thinnest strip that holds the hull (0 below three
// corners): over its edges, the least of the farthest corner's distance.
inline double strip_width(const std::vector<Px> &h) {
  if (h.size() < 3) return 0;
  double best = -1;
  for (size_t i = 0; i < h.size(); ++i) {
    const Px a = h[i], b = h[(i + 1) % h.size()];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len == 0) continue;
    double far = 0;
    for (Px p : h) far = std::max(far, std::fabs(cross(a, b, p)) / len);
    best = best < 0 ? far : std::min(best, far);
  }
  return best < 0 ? 0 : best;
}

inline double area(const std::vector<Px> &h) {
  double a = 0;
  for (size_t i = 0; h.size() >= 3 && i < h.size(); ++i) {
    const Px p = h[i], q = h[(i + 1) % h.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return std::fabs(a) / 2;
}

inline std::string fixed(double v, int decimals) {
  char b[48];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

inline GateVerdict gate_fail(const char *code, std::string message) {
  GateVerdict v;
  v.passed = false;
  v.code = code;
  v.message = std::move(message);
  return v;
}

}  // namespace detail

// The pairs' positions (1/8192 of a picture of width x height pixels)
// against the gate's rules on what a fit of the model can determine: at
// least 3 pairs (4 for the ground-plane model), not within one strip
// narrower than line_share of the diagonal, a hull of min_coverage of the
// picture. A subset of pairs that fail never passes.
inline GateVerdict gate_positions(const std::vector<PointPair> &pairs, int32_t width,
                                  int32_t height, CameraModel camera, CaliModel model,
                                  const QualityGate &g = {}) {
  const bool ground = model == CaliModel::ground_plane;
  const size_t need = ground ? 4 : 3;
  const size_t n = pairs.size();
  if (n < need) {
    const char *fit = ground ? "ground-plane model"
                      : camera == CameraModel::fisheye ? "direction matrix" : "pinhole fit";
    return detail::gate_fail("few-pairs", std::to_string(n) + " point pair" + (n == 1 ? "" : "s") +
                                              ": the " + fit + " needs at least " +
                                              std::to_string(need) + " to be determined");
  }
  std::vector<detail::Px> px;
  for (const PointPair &p : pairs) px.push_back({p.x * double(width) / 8192.0, p.y * double(height) / 8192.0});
  const std::vector<detail::Px> h = detail::hull(px);
  const double width_px = detail::strip_width(h);
  if (width_px < g.line_share * std::hypot(double(width), double(height))) {
    return detail::gate_fail("collinear", "the points lie on one line (all within a strip " +
                                              detail::fixed(width_px, 1) +
                                              " pixels wide): such pairs do not determine the fit "
                                              "off that line; add pairs above and below it");
  }
  const double cover = detail::area(h) / (double(width) * double(height));
  if (cover < g.min_coverage) {
    return detail::gate_fail("coverage", "the points cover " + detail::fixed(cover * 100, 1) +
                                             "% of the picture, below the " +
                                             detail::fixed(g.min_coverage * 100, 0) +
                                             "% that determines a fit; spread them over the picture");
  }
  return {};
}

// Degrees between the dome's axes at two pan/tilt pairs (tenths).
inline double axis_angle_deg(double pan_a, double tilt_a, double pan_b, double tilt_b) {
  const double r = 3.14159265358979323846 / 1800;
  auto dir = [r](double p, double t, double v[3]) {
    v[0] = std::cos(t * r) * std::cos(p * r), v[1] = std::cos(t * r) * std::sin(p * r);
    v[2] = -std::sin(t * r);
  };
  double a[3], b[3];
  dir(pan_a, tilt_a, a), dir(pan_b, tilt_b, b);
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  return std::atan2(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]),
                    a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) * 1800 / 3.14159265358979323846 / 10;
}

namespace detail {

// The wrapper's quiet default: the process default set to no lines and no
// files, once per process, before the host's first create or
// set_default_trace (a function-local static: once, also across threads).
inline void quiet_default_once() {
  static const bool done = [] {
    KORAM_TRACK_FS_TRACE t{};
    t.encoding = KORAM_TRACK_FS_TRACE_UTF8;
    t.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
    return KORAM_TRACK_FS_SetTrace(nullptr, &t) == 1;
  }();
  (void)done;
}

}  // namespace detail

// The process default of the trace output: what Init gives every instance it
// lays out, and what serves the calls without an instance. The library's own
// (standard output, trace files in the working directory) is
// KORAM_TRACK_FS_TRACE{}.
inline Status set_default_trace(const KORAM_TRACK_FS_TRACE &t) {
  detail::quiet_default_once();
  const int32_t st = KORAM_TRACK_FS_SetTrace(nullptr, &t);
  if (st != 1) return library_error(nullptr, st, "SetTrace refused the trace settings");
  return Done{};
}

// ---------------------------------------------------------------- instance

class Instance {
 public:
  Instance() = default;
  Instance(Instance &&o) noexcept { swap(o); }
  Instance &operator=(Instance &&o) noexcept {
    if (this != &o) {
      Instance tmp(std::move(o));
      swap(tmp);
    }
    return *this;
  }
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;
  ~Instance() = default;  // the owners free the block and the zoom table

  // Sizes, allocates and initialises a fresh instance.
  static Result<Instance> create(const InitParams &p) {
    if (p.zoom_list.empty()) {
      return make_error(Errc::invalid_argument, "the zoom list is empty");
    }
    Instance inst;
    inst.zoom_.reset(new (std::nothrow) int32_t[p.zoom_list.size()]);
    if (!inst.zoom_) return make_error(Errc::out_of_memory, "no memory for the zoom list");
    std::memcpy(inst.zoom_.get(), p.zoom_list.data(), p.zoom_list.size() * sizeof(int32_t));
    KORAM_TRACK_FS_INIT_PARAM ip{};
    ip.mimg_width = p.mimg_width;
    ip.mimg_height = p.mimg_height;
    ip.himg_width = p.himg_width;
    ip.himg_height = p.himg_height;
    ip.timg_width = p.timg_width;
    ip.timg_height = p.timg_height;
    ip.zoom_list = inst.zoom_.get();
    ip.zoom_list_size = static_cast<int32_t>(p.zoom_list.size());
    detail::quiet_default_once();
    const int32_t size = KORAM_TRACK_FS_CalMemSize(&ip);
    if (size <= 0) return library_error(nullptr, size, "the library refused the init parameters");
    inst.block_.reset(new (std::nothrow) unsigned char[size_t(size)]);
    if (!inst.block_) {
      return make_error(Errc::out_of_memory,
                        "no memory for the instance block (" + std::to_string(size) + " bytes)");
    }
    inst.size_ = size;
    const int32_t used = KORAM_TRACK_FS_Init(inst.block_.get(), &ip);
    if (used <= 0) {
      return library_error(inst.block_.get(), used,
                           "the library refused to initialise the instance");
    }
    if (used > size) {
      return make_error(Errc::invalid_argument, "Init used more than CalMemSize gave");
    }
    inst.params_ = p;
    return Result<Instance>(std::move(inst));
  }

  // An instance of a typed setup: created from its pictures and zoom list,
  // then configured (camera model, lens circle and polynomial, the dome's
  // field of view) and given its calibration model.
  static Result<Instance> create(const Setup &s) {
    Result<Instance> inst = create(s.init);
    if (!inst) return inst;
    const Picture master{s.init.mimg_width, s.init.mimg_height};
    const Status st = inst->update_config([&](KORAM_TRACK_FS_CONFIG &c) {
      c.dw_manual = 1;  // keep the calibration picture
      c.mcam_type = s.model == CameraModel::fisheye ? KORAM_TRACK_FS_MCAM_FISHEYE : 0;
      if (s.model == CameraModel::fisheye) {
        c.cx = to_q8192(s.lens.cx, master.width);
        c.cy = to_q8192(s.lens.cy, master.height);
        c.cr = to_q8192(s.lens.radius, master.height);
        c.f1 = s.f1;
        c.f2 = s.f2;
        c.f3 = s.f3;
      }
      if (s.dome_hfov > 0) c.hfov = s.dome_hfov;
    });
    if (!st) return st.error();
    const Status model = inst->set_cali_model(s.cali_model);
    if (!model) return model.error();
    return inst;
  }

  bool valid() const { return block_ != nullptr; }
  void *mem() const { return block_.get(); }
  int32_t block_size() const { return size_; }
  const InitParams &params() const { return params_; }

  // The settings as GetConfig reports them (lens centre and radius in pixels).
  Result<KORAM_TRACK_FS_CONFIG> config() const {
    if (!valid()) return no_instance();
    KORAM_TRACK_FS_CONFIG c{};
    const int32_t st = KORAM_TRACK_FS_GetConfig(block_.get(), &c);
    if (st != 1) return library_error(block_.get(), st, "GetConfig failed");
    return c;
  }

  // SetConfig with a whole record (lens centre and radius in 1/8192 units).
  Status set_config(const KORAM_TRACK_FS_CONFIG &c) {
    if (!valid()) return no_instance();
    const int32_t st = KORAM_TRACK_FS_SetConfig(block_.get(), &c);
    if (st != 1) return library_error(block_.get(), st, "SetConfig failed");
    return Done{};
  }

  // Where this instance's trace lines and files go (KORAM_TRACK_FS_SetTrace).
  Status set_trace(const KORAM_TRACK_FS_TRACE &t) {
    if (!valid()) return no_instance();
    const int32_t st = KORAM_TRACK_FS_SetTrace(block_.get(), &t);
    if (st != 1) return library_error(block_.get(), st, "SetTrace refused the trace settings");
    return Done{};
  }

  // Reads the settings, hands them to f in the units SetConfig takes (the
  // lens centre and radius turned back from pixels into 1/8192 units, so an
  // untouched record changes nothing), and stores what f leaves.
  template <class F>
  Status update_config(F &&f) {
    Result<KORAM_TRACK_FS_CONFIG> c = config();
    if (!c) return c.error();
    KORAM_TRACK_FS_CONFIG v = c.value();
    v.cx = to_q8192(v.cx, v.mimg_width);
    v.cy = to_q8192(v.cy, v.mimg_height);
    v.cr = to_q8192(v.cr, v.mimg_height);
    f(v);
    return set_config(v);
  }

  // The model the instance's later calibrations fit.
  Status set_cali_model(CaliModel model) {
    if (!valid()) return no_instance();
    const int32_t st = KORAM_TRACK_FS_SetCaliModel(block_.get(), static_cast<int32_t>(model));
    if (st != 1) return library_error(block_.get(), st, "SetCaliModel refused the model");
    return Done{};
  }

  // Calibration from point pairs given in 1/8192 of a picture of the given size.
  Result<Calibration> calibrate(const std::vector<PointPair> &pairs, int32_t picture_width,
                                int32_t picture_height) {
    if (!valid()) return no_instance();
    if (pairs.empty()) return make_error(Errc::invalid_argument, "no point pairs");
    const size_t n = pairs.size();
    std::vector<int32_t> x(n), y(n), ax(n), ay(n);
    for (size_t i = 0; i < n; ++i) {
      x[i] = pairs[i].x, y[i] = pairs[i].y, ax[i] = pairs[i].pan, ay[i] = pairs[i].tilt;
    }
    KORAM_TRACK_FS_CALI_IN in{};
    in.count = static_cast<int32_t>(n);
    in.mcam_px = x.data();
    in.mcam_py = y.data();
    in.hcam_ax = ax.data();
    in.hcam_ay = ay.data();
    in.mimg_width = picture_width;
    in.mimg_height = picture_height;
    KORAM_TRACK_FS_CALI_OUT out{};
    const int32_t st = KORAM_TRACK_FS_Cali(block_.get(), &in, &out);
    // -6101, -6102, -6103 and -1 (Errc's values) with the library's reason.
    if (st != 1) return library_error(block_.get(), st, "the library refused the calibration");
    // The result lies inside the instance until the next call: copy it now.
    return Calibration::from_bytes(out.mat, out.mat_size < 0 ? 0 : size_t(out.mat_size));
  }

  // Location of a point or rectangle given in 1/8192 of a picture of the given size.
  Result<Location> locate(const Calibration &cal, Rect8192 r, int32_t picture_width,
                          int32_t picture_height, const LocateOptions &opt = {}) {
    if (!valid()) return no_instance();
    if (cal.empty()) return make_error(Errc::bad_result, "no calibration result");
    const size_t n = opt.pairs.size();
    std::vector<int32_t> x(n), y(n), ax(n), ay(n);
    for (size_t i = 0; i < n; ++i) {
      x[i] = opt.pairs[i].x, y[i] = opt.pairs[i].y;
      ax[i] = opt.pairs[i].pan, ay[i] = opt.pairs[i].tilt;
    }
    KORAM_TRACK_FS_LOCATE_IN in{};
    in.mat = cal.data();
    in.mat_size = cal.size();
    in.count = static_cast<int32_t>(n);
    in.mcam_px = n ? x.data() : nullptr;
    in.mcam_py = n ? y.data() : nullptr;
    in.hcam_ax = n ? ax.data() : nullptr;
    in.hcam_ay = n ? ay.data() : nullptr;
    in.left = r.left;
    in.top = r.top;
    in.right = r.right;
    in.bottom = r.bottom;
    in.mimg_width = picture_width;
    in.mimg_height = picture_height;
    in.PTZ_mul = opt.dome_zoom;
    in.direc_mul = opt.direction;
    KORAM_TRACK_FS_LOCATE_OUT out{};
    const int32_t st = KORAM_TRACK_FS_Locate(block_.get(), &in, &out);
    // -6201 (outside the lens circle) and -1, with the library's reason.
    if (st != 1) return library_error(block_.get(), st, "the library refused the location input");
    return Location{out.hcam_ax, out.hcam_ay, out.hcam_zoom_mul};
  }

  // One video frame of tracking. Rectangles are in 1/1024 of the tracking
  // picture; an empty object list gives Action::none (the library's 0).
  Result<TrackCommand> track(const Calibration &cal, const TrackFrame &f) {
    if (!valid()) return no_instance();
    const size_t n = f.objects.size();
    std::vector<int32_t> ids(n);
    std::vector<KORAM_TRACK_FS_RECT> rects(n);
    for (size_t i = 0; i < n; ++i) ids[i] = f.objects[i].id, rects[i] = f.objects[i].rect;
    KORAM_TRACK_FS_RECT dummy{};
    KORAM_TRACK_FS_TRACK_IN in{};
    in.mimg_width = params_.mimg_width;
    in.mimg_height = params_.mimg_height;
    in.timg_width = params_.timg_width;
    in.timg_height = params_.timg_height;
    in.mat = cal.empty() ? nullptr : cal.data();
    in.mat_size = cal.size();
    in.num = static_cast<int32_t>(n);
    in.id = n ? ids.data() : nullptr;
    in.rect = n ? rects.data() : &dummy;  // read for the trace even without objects
    in.index = f.followed;
    std::vector<KORAM_TRACK_FS_RECT> hist(f.history);
    in.trk_len = static_cast<int32_t>(hist.size());
    in.history = hist.empty() ? nullptr : hist.data();
    in.hcam_cur_ax = f.dome.pan;
    in.hcam_cur_ay = f.dome.tilt;
    in.hcam_cur_mul = f.dome.zoom;
    in.spd_smooth = f.smoothing ? 1 : 0;
    KORAM_TRACK_FS_TRACK_OUT out{};
    const int32_t st = KORAM_TRACK_FS_tracking(block_.get(), &in, &out);
    TrackCommand c;
    c.status = st;
    if (st == 0) return c;
    if (st != 1) return library_error(block_.get(), st, "the library refused the tracking frame");
    c.action = static_cast<Action>(out.cam_action);
    c.pan = out.hcam_ax;
    c.tilt = out.hcam_ay;
    c.vx = out.hcam_vx;
    c.vy = out.hcam_vy;
    c.zoom = out.hcam_zoom_mul;
    return c;
  }

  // The quality gate on a fit of `pairs` (as they were given to calibrate,
  // in the library's convention): their positions (gate_positions), then
  // each pair located back within max_error_deg of its own angles (a pair
  // outside a fisheye's lens circle is left out). An error only when the
  // library refuses a location otherwise.
  Result<GateVerdict> check(const Calibration &cal, const std::vector<PointPair> &pairs,
                            int32_t picture_width, int32_t picture_height,
                            const QualityGate &gate = {}) {
    GateVerdict v = gate_positions(pairs, picture_width, picture_height, cal.model(),
                                   cal.cali_model(), gate);
    if (!v.passed) return v;
    for (size_t i = 0; i < pairs.size(); ++i) {
      const Rect8192 at = Rect8192::point(int16_t(pairs[i].x), int16_t(pairs[i].y));
      Result<Location> l = locate(cal, at, picture_width, picture_height);
      if (!l && l.error().code == Errc::outside_lens_circle) continue;
      if (!l) return l.error();
      const double e = axis_angle_deg(l->pan, l->tilt, pairs[i].pan, pairs[i].tilt);
      if (e > v.worst_deg) v.worst_deg = e, v.worst = i;
    }
    if (!(v.worst_deg > gate.max_error_deg)) return v;
    GateVerdict f = detail::gate_fail("max-error", "pair " + std::to_string(v.worst) + " lies " +
                                                       detail::fixed(v.worst_deg, 2) +
                                                       " degrees from the fit, above " +
                                                       detail::fixed(gate.max_error_deg, 2));
    f.worst_deg = v.worst_deg, f.worst = v.worst;
    return f;
  }

  // Calibration held to the quality gate as well as the library's own
  // acceptance: a fit the gate rejects is refused with Errc::gate_rejected
  // and the gate's message (the plain calibrate keeps it).
  Result<Calibration> calibrate(const std::vector<PointPair> &pairs, int32_t picture_width,
                                int32_t picture_height, const QualityGate &gate) {
    Result<Calibration> c = calibrate(pairs, picture_width, picture_height);
    if (!c) return c;
    Result<GateVerdict> v = check(c.value(), pairs, picture_width, picture_height, gate);
    if (!v) return v.error();
    if (!v->passed) return make_error(Errc::gate_rejected, v->message);
    return c;
  }

 private:
  static Error no_instance() { return make_error(Errc::no_instance, "no instance (moved from?)"); }
  void swap(Instance &o) noexcept {
    std::swap(block_, o.block_);
    std::swap(zoom_, o.zoom_);
    std::swap(size_, o.size_);
    std::swap(params_, o.params_);
  }

  // The library keeps the address of the zoom table for the life of the
  // instance, so the table lives here, beside the block, and moves with it.
  std::unique_ptr<unsigned char[]> block_;
  std::unique_ptr<int32_t[]> zoom_;
  int32_t size_ = 0;
  InitParams params_{};
};

}  // namespace zelt

#endif  // ZELT_ZELT_HPP
