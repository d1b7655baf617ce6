// Calibration diagnostics (see diagnose.h).
#include "diagnose/diagnose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>

#include "common/geometry.h"
#include "common/parallel.h"
#include "common/stats.h"
#include "common/svg.h"

namespace zelt_tool {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Two points closer than this share of the picture diagonal are "nearly
// coincident": they add one equation twice and pull the fit toward them.
constexpr double kCoincidentShare = 0.01;
// A pair of an accepted fit is "far" when it lies this many times the median
// from the fit, and at least kFarFloorDeg. (A clean fisheye set reaches about
// four times its median near the point below the camera, where the lens and
// the dome see the ground from different places.)
constexpr double kFarFactor = 5.0;
constexpr double kFarFloorDeg = 1.0;
// The ground-plane model leaves only the clicking errors on pairs of one
// plane: its floor is lower.
constexpr double kGroundFarFloorDeg = 0.3;
// Points whose hull covers less than this share of the picture give a fit
// that cannot be trusted away from them.
constexpr double kMinCoverage = 0.25;
// Suspects named at most.
constexpr size_t kMaxSuspects = 5;
// The dome-offset shape: at least this many pairs, errors of the colocated
// fit that rise toward the point below the camera (rank correlation with the
// pairs' nearness above kOffsetCorrelation), a ground-plane fit of the same
// pairs at most kOffsetGain times their median error, and a dome at least
// kMinOffsetHeights of the camera's height away.
constexpr size_t kOffsetPairs = 6;
constexpr double kOffsetCorrelation = 0.5;
constexpr double kOffsetGain = 0.5;
constexpr double kOffsetFloorDeg = 0.2;
constexpr double kMinOffsetHeights = 0.02;
// A ground of more than one plane: a ground-plane fit whose near and far
// halves fit far better apart (see uneven_ground), with errors that reach
// kUnevenFloorDeg.
constexpr size_t kSplitPairs = 12;
constexpr double kSplitF = 4.0;
constexpr double kUnevenFloorDeg = 0.2;

bool ground_model(const CameraSetup &s) {
  return s.cali_model == zelt::CaliModel::ground_plane;
}

std::string fmt(const char *f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// Angle between the dome axes at two pan/tilt pairs (tenths), degrees.
double axis_error(double pan_a, double tilt_a, double pan_b, double tilt_b) {
  DomeGeometry d;
  return angle_between(d.direction(pan_a / 10.0, tilt_a / 10.0),
                       d.direction(pan_b / 10.0, tilt_b / 10.0));
}

class Refitter {
 public:
  // `quiet`: the instance prints no trace lines and writes no trace files
  // (refits on several threads would interleave them).
  explicit Refitter(const CameraSetup &s, bool quiet = false) : setup_(s) {
    zelt::Result<zelt::Instance> m = make_instance(s);
    if (m) inst_ = std::move(m.value());
    if (quiet && inst_.valid()) {
      KORAM_TRACK_FS_TRACE off{};
      off.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
      (void)inst_.set_trace(off);
    }
  }
  bool ok() const { return inst_.valid(); }

  std::optional<zelt::Calibration> fit(const std::vector<PairPoint> &pts,
                                       const std::vector<size_t> &without) {
    std::vector<zelt::PointPair> pairs;
    for (size_t i = 0; i < pts.size(); ++i) {
      if (std::find(without.begin(), without.end(), i) == without.end()) {
        pairs.push_back(pts[i].pair);
      }
    }
    if (pairs.empty()) return std::nullopt;
    zelt::Result<zelt::Calibration> c =
        inst_.calibrate(pairs, setup_.mimg_width, setup_.mimg_height);
    if (!c) return std::nullopt;
    return c.value();
  }

  // Where the fit points the dome for the pair's point; false when the
  // library does not locate it.
  bool locate(const zelt::Calibration &cal, const PairPoint &p, double *pan, double *tilt) {
    zelt::Result<zelt::Location> l =
        inst_.locate(cal, zelt::Rect8192::point(int16_t(p.pair.x), int16_t(p.pair.y)),
                     setup_.mimg_width, setup_.mimg_height);
    if (!l) return false;
    *pan = l->pan;
    *tilt = l->tilt;
    return true;
  }

  double distance(const zelt::Calibration &cal, const PairPoint &p) {
    double pan, tilt;
    if (!locate(cal, p, &pan, &tilt)) return kNaN;
    return axis_error(pan, tilt, p.pair.pan, p.pair.tilt);
  }

 private:
  CameraSetup setup_;
  zelt::Instance inst_;
};

// Convex hull of the points, the quality gate's own (counterclockwise in
// picture coordinates).
std::vector<zelt::detail::Px> hull(const std::vector<PairPoint> &pts) {
  std::vector<zelt::detail::Px> p;
  for (const PairPoint &q : pts) p.push_back({q.x, q.y});
  return zelt::detail::hull(p);
}

Coverage coverage(const CameraSetup &s, const std::vector<PairPoint> &pts) {
  Coverage c;
  const std::vector<zelt::detail::Px> h = hull(pts);
  for (const zelt::detail::Px &p : h) c.hull.emplace_back(p.x, p.y);
  c.fraction = zelt::detail::area(h) / (double(s.mimg_width) * s.mimg_height);
  const char *names[4] = {"top-left", "top-right", "bottom-left", "bottom-right"};
  bool seen[4] = {false, false, false, false};
  for (const PairPoint &p : pts) {
    const int q = (p.x >= s.mimg_width / 2.0 ? 1 : 0) + (p.y >= s.mimg_height / 2.0 ? 2 : 0);
    seen[q] = true;
  }
  for (int q = 0; q < 4; ++q) {
    if (!seen[q]) c.empty_quarters.push_back(names[q]);
  }
  return c;
}

// What the pairs' positions let a fit determine (the wrapper's rules).
// Every bound holds for a subset whenever it fails for the whole set (fewer
// points, a thinner strip, a smaller hull), so no removal can pass where
// this fails.
GateVerdict gate_geometry(const CameraSetup &s, const std::vector<PairPoint> &pts,
                          const GateSettings &g) {
  std::vector<zelt::PointPair> pairs;
  for (const PairPoint &p : pts) pairs.push_back(p.pair);
  return zelt::gate_positions(pairs, s.mimg_width, s.mimg_height, s.model, s.cali_model, g);
}

// The worst pair of a fit against the bound.
GateVerdict gate_errors(double max_deg, int worst_line, const GateSettings &g) {
  if (!(max_deg > g.max_error_deg)) return {};
  GateVerdict v;
  v.passed = false;
  v.code = "max-error";
  v.worst_deg = max_deg;
  v.message = "the pair on line " + std::to_string(worst_line) + " lies " + fmt("%.2f", max_deg) +
              " degrees from the fit, above " + fmt("%.2f", g.max_error_deg) + " (--max-error)";
  return v;
}

void input_warnings(const CameraSetup &s, const std::vector<PairPoint> &pts, Diagnosis *d) {
  if (ground_model(s) && pts.size() < kMinGroundPairs) {
    d->warnings.push_back(
        {"few-pairs",
         "only " + std::to_string(pts.size()) + " point pair" + (pts.size() == 1 ? "" : "s") +
             ": the ground-plane model has 8 unknowns (2 equations per pair); 4 pairs fit it "
             "exactly and nothing checks them against each other; give " +
             std::to_string(kMinGroundPairs) +
             " or more pairs spread over the ground where targets walk",
         {}});
  } else if (!ground_model(s) && pts.size() < kMinPairs) {
    const bool fe = s.model == zelt::CameraModel::fisheye;
    d->warnings.push_back(
        {"few-pairs",
         "only " + std::to_string(pts.size()) + " point pair" + (pts.size() == 1 ? "" : "s") +
             ": the " + (fe ? "direction matrix has 9 unknowns (3 equations per pair)"
                            : "pinhole fit has 6 unknowns (2 equations per pair)") +
             ", so fewer than 3 pairs leave it under-determined and its answers away from "
             "the points are guesses; give 8 or more pairs spread over the picture",
         {}});
  }
  const double diag = std::hypot(double(s.mimg_width), double(s.mimg_height));
  for (size_t i = 0; i < pts.size(); ++i) {
    for (size_t j = i + 1; j < pts.size(); ++j) {
      const PairPoint &a = pts[i], &b = pts[j];
      const double dist = std::hypot(a.x - b.x, a.y - b.y);
      if (dist >= kCoincidentShare * diag) continue;
      const bool same_angles = a.pair.pan == b.pair.pan && a.pair.tilt == b.pair.tilt;
      const int la = a.line, lb = b.line;
      if (a.pair.x == b.pair.x && a.pair.y == b.pair.y && same_angles) {
        d->warnings.push_back({"identical",
                               "lines " + std::to_string(la) + " and " + std::to_string(lb) +
                                   " are the same pair: it counts twice in the fit",
                               {la, lb}});
      } else {
        const double ang = axis_error(a.pair.pan, a.pair.tilt, b.pair.pan, b.pair.tilt);
        d->warnings.push_back(
            {"coincident",
             "lines " + std::to_string(la) + " and " + std::to_string(lb) + ": the points are " +
                 fmt("%.1f", dist) + " pixels apart, their dome angles " + fmt("%.2f", ang) +
                 " degrees: nearly the same pair twice (or one of them is mistyped)",
             {la, lb}});
      }
    }
  }
  d->coverage = coverage(s, pts);
  if (d->coverage.fraction < kMinCoverage || !d->coverage.empty_quarters.empty()) {
    std::string q;
    for (const std::string &e : d->coverage.empty_quarters) q += (q.empty() ? "" : ", ") + e;
    d->warnings.push_back(
        {"coverage",
         "the points cover " + fmt("%.0f", d->coverage.fraction * 100) +
             "% of the picture" + (q.empty() ? "" : "; no point in the " + q + " quarter" +
                                                      (d->coverage.empty_quarters.size() > 1
                                                           ? "s"
                                                           : "")) +
             ": the fit is trustworthy only near the points",
         {}});
  }
}

void accepted_fit(Refitter &rf, const CameraSetup &setup, const zelt::Calibration &cal,
                  const std::vector<PairPoint> &pts, Diagnosis *d) {
  std::vector<double> errs;
  for (const PairPoint &p : pts) {
    double pan = kNaN, tilt = kNaN;
    double e = kNaN;
    if (rf.locate(cal, p, &pan, &tilt)) e = axis_error(pan, tilt, p.pair.pan, p.pair.tilt);
    d->located_pan.push_back(pan);
    d->located_tilt.push_back(tilt);
    d->error_deg.push_back(e);
    if (!std::isnan(e)) errs.push_back(e);
  }
  const Percentiles pc = percentiles(errs);
  d->median_deg = pc.median;
  d->max_deg = pc.max;
  for (size_t i = 0; i < pts.size(); ++i) {
    if (d->error_deg[i] == pc.max && !errs.empty()) {
      d->worst_line = pts[i].line;
      break;
    }
  }
  // The ground-plane model fits pairs on one plane to their clicking
  // errors: several far pairs there lie off that plane.
  const bool ground = ground_model(setup);
  const double far = std::max(ground ? kGroundFarFloorDeg : kFarFloorDeg, kFarFactor * pc.median);
  std::vector<int> far_lines;
  for (size_t i = 0; i < pts.size(); ++i) {
    if (d->error_deg[i] > far) far_lines.push_back(pts[i].line);
  }
  if (ground && far_lines.size() >= 2 && pts.size() >= kMinGroundPairs) {
    std::string lines;
    for (int l : far_lines) lines += (lines.empty() ? "" : ", ") + std::to_string(l);
    d->warnings.push_back(
        {"uneven-ground",
         std::to_string(far_lines.size()) + " pairs lie more than " + fmt("%.2f", far) +
             " degrees from the fit (lines " + lines + "; median " + fmt("%.2f", pc.median) +
             "): their points lie off the plane of the others (a step, a kerb, a slope that "
             "changes) or they are mistyped; points off the fitted plane are aimed at that far "
             "off",
         far_lines});
  } else if (pts.size() >= kMinPairs && pc.max > far) {
    d->warnings.push_back({"far-pair",
                           "this pair lies " + fmt("%.2f", pc.max) +
                               " degrees from the fit (median " + fmt("%.2f", pc.median) +
                               "): check it" +
                               (ground ? " (or its point lies off the plane of the others)" : ""),
                           {d->worst_line}});
  }
}

// Whether the fit of the pairs without `removed` passes the gate: the kept
// pairs' positions, and each kept pair that it locates within the bound.
bool refit_passes(Refitter &rf, const CameraSetup &setup, const std::vector<PairPoint> &pts,
                  const std::vector<size_t> &removed, const zelt::Calibration &c,
                  const GateSettings &g) {
  std::vector<PairPoint> kept;
  for (size_t i = 0; i < pts.size(); ++i) {
    if (std::find(removed.begin(), removed.end(), i) == removed.end()) kept.push_back(pts[i]);
  }
  if (!gate_geometry(setup, kept, g).passed) return false;
  for (const PairPoint &p : kept) {
    if (rf.distance(c, p) > g.max_error_deg) return false;
  }
  return true;
}

// Refits without each of `removals` on up to `jobs` threads, each with an
// instance of its own: a suspect for each removal that gives a fit the
// library accepts and the gate passes, in the order of the removals. With a deadline no refit
// starts after it, and one not tried marks the diagnosis cut short (so does a thread without an
// instance, which only a lack of memory causes).
void refit_without(const CameraSetup &setup, const std::vector<PairPoint> &pts,
                   const std::vector<std::vector<size_t>> &removals, const RefitDeadline &deadline,
                   unsigned jobs, const GateSettings &gate, Diagnosis *d) {
  struct Outcome {
    bool tried = false;
    std::optional<Suspect> suspect;
  };
  const std::vector<Outcome> out = ordered_map(
      removals.size(), jobs, [&] { return Refitter(setup, true); },
      [&](Refitter &rf, size_t k) {
        Outcome o;
        if (!rf.ok() || (deadline && std::chrono::steady_clock::now() >= *deadline)) return o;
        o.tried = true;
        std::optional<zelt::Calibration> c = rf.fit(pts, removals[k]);
        if (!c || !refit_passes(rf, setup, pts, removals[k], *c, gate)) return o;
        Suspect s;
        for (size_t i : removals[k]) {
          s.lines.push_back(pts[i].line);
          s.error_deg.push_back(rf.distance(*c, pts[i]));
        }
        o.suspect = s;
        return o;
      });
  for (const Outcome &o : out) {
    if (!o.tried) d->cut_short = true;
    if (o.suspect) d->suspects.push_back(*o.suspect);
  }
}

// The suspects of a fit that the library or the gate rejects. Each pair's
// distance comes from the fit of all of them when the library accepted it,
// otherwise from the fit without the first suspects.
void rejected_fit(const CameraSetup &setup, Refitter &rf, const std::vector<PairPoint> &pts,
                  const RefitDeadline &deadline, unsigned jobs, const GateSettings &gate,
                  Diagnosis *d) {
  std::vector<std::vector<size_t>> removals;
  for (size_t i = 0; i < pts.size(); ++i) removals.push_back({i});
  refit_without(setup, pts, removals, deadline, jobs, gate, d);
  if (d->suspects.empty() && pts.size() <= kMaxPairsForPairRemoval) {
    d->pairs_of_pairs_tried = true;
    removals.clear();
    for (size_t i = 0; i < pts.size(); ++i) {
      for (size_t j = i + 1; j < pts.size(); ++j) removals.push_back({i, j});
    }
    if (!d->cut_short) refit_without(setup, pts, removals, deadline, jobs, gate, d);
  }
  // The most telling first: the removed pairs that lie farthest from the
  // fit of the others.
  auto key = [](const Suspect &s) {
    double m = 0;
    for (double e : s.error_deg) m = std::max(m, std::isnan(e) ? 0.0 : e);
    return m;
  };
  std::stable_sort(d->suspects.begin(), d->suspects.end(),
                   [&](const Suspect &a, const Suspect &b) { return key(a) > key(b); });
  if (d->suspects.size() > kMaxSuspects) d->suspects.resize(kMaxSuspects);
  // Every pair's distance from the fit without the first suspects, so that
  // the plot shows how far they lie from what the others agree on.
  if (d->suspects.empty() || !d->error_deg.empty()) return;
  std::vector<size_t> without;
  for (int line : d->suspects[0].lines) {
    for (size_t i = 0; i < pts.size(); ++i) {
      if (pts[i].line == line) without.push_back(i);
    }
  }
  std::optional<zelt::Calibration> c = rf.fit(pts, without);
  if (!c) return;
  for (const PairPoint &p : pts) {
    double pan = kNaN, tilt = kNaN;
    const bool ok = rf.locate(*c, p, &pan, &tilt);
    d->located_pan.push_back(pan);
    d->located_tilt.push_back(tilt);
    d->error_deg.push_back(ok ? axis_error(pan, tilt, p.pair.pan, p.pair.tilt) : kNaN);
  }
}

// ------------------------------------------------------- angle conventions

// The pairs as a dome of the turned convention would have them (the turn
// is its own inverse).
std::vector<PairPoint> turned(std::vector<PairPoint> pts, const DomeConvention &turn) {
  for (PairPoint &p : pts) p.pair = turn.to_library(p.pair);
  return pts;
}

// The worst pair error of the turned pairs' fit when the library accepts it
// and the gate passes it; NaN otherwise.
double turned_fit(const CameraSetup &setup, const std::vector<PairPoint> &pts,
                  const DomeConvention &turn, const GateSettings &gate) {
  Refitter rf(setup, true);
  const std::vector<PairPoint> t = turned(pts, turn);
  std::optional<zelt::Calibration> c = rf.ok() ? rf.fit(t, {}) : std::nullopt;
  if (!c || !refit_passes(rf, setup, t, {}, *c, gate)) return kNaN;
  double worst = 0;
  for (const PairPoint &p : t) worst = std::max(worst, rf.distance(*c, p));
  return worst;
}

// "your pans look clockwise: use --pan-direction cw" for the convention
// that the turn makes of the setup's.
std::string convention_advice(const CameraSetup &setup, const DomeConvention &turn) {
  DomeConvention to = setup.convention;
  if (turn.pan == PanDirection::cw)
    to.pan = to.pan == PanDirection::cw ? PanDirection::ccw : PanDirection::cw;
  if (turn.tilt == TiltSign::up) to.tilt = to.tilt == TiltSign::up ? TiltSign::down : TiltSign::up;
  const bool pan = turn.pan == PanDirection::cw, tilt = turn.tilt == TiltSign::up;
  const std::string pan_words = std::string("your pans look ") +
                                (to.pan == PanDirection::cw ? "clockwise" : "counterclockwise");
  const std::string tilt_words = std::string(pan ? " and your tilts grow " : "your tilts grow ") +
                                 (to.tilt == TiltSign::up ? "upward" : "downward");
  std::string opts;
  if (pan) opts += std::string("--pan-direction ") + pan_direction_name(to.pan);
  if (tilt) opts += std::string(pan ? " " : "") + "--tilt-sign " + tilt_sign_name(to.tilt);
  return (pan ? pan_words : "") + (tilt ? tilt_words : "") + ": use " + opts;
}

double det33(const std::array<double, 9> &m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// A fisheye's matrix that mirrors directions: the fit absorbs a dome of the
// other pan direction (or tilt sign), and the pairs fit as well either
// way; pairs that mostly tilt upward point at the tilt.
void mirrored_matrix(const CameraSetup &setup, const std::vector<PairPoint> &pts,
                     const zelt::Calibration &cal, Diagnosis *d) {
  const double det = det33(cal.matrix());
  if (!(det < 0)) return;
  size_t up = 0;
  for (const PairPoint &p : pts) up += p.pair.tilt < 0 ? 1 : 0;
  DomeConvention turn;
  if (2 * up > pts.size()) {
    turn.tilt = TiltSign::up;
  } else {
    turn.pan = PanDirection::cw;
  }
  d->warnings.push_back({"convention",
                         "the fitted matrix mirrors directions (determinant " + fmt("%.2f", det) +
                             "): " + convention_advice(setup, turn) +
                             " (the fisheye fit takes the mirror in, an ordinary lens's does not)",
                         {}});
}

// A rejected colocated fit: the pairs refitted with the pans mirrored, the
// tilts flipped and both; the first that passes the gate is advised.
void convention_hint(const CameraSetup &setup, const std::vector<PairPoint> &pts,
                     const zelt::Calibration *cal, const GateSettings &gate, Diagnosis *d) {
  if (ground_model(setup) || pts.empty()) return;
  if (setup.model == zelt::CameraModel::fisheye) {
    if (cal != nullptr) mirrored_matrix(setup, pts, *cal, d);
    if (d->passed()) return;
  } else if (d->passed()) {
    return;
  }
  const DomeConvention turns[] = {{PanDirection::cw, TiltSign::down},
                                  {PanDirection::ccw, TiltSign::up},
                                  {PanDirection::cw, TiltSign::up}};
  for (const DomeConvention &t : turns) {
    const double worst = turned_fit(setup, pts, t, gate);
    if (std::isnan(worst)) continue;
    d->warnings.push_back(
        {"convention",
         std::string("the pairs fit with their ") +
             (t.pan == PanDirection::cw ? "pans mirrored" : "tilts flipped") +
             (t.pan == PanDirection::cw && t.tilt == TiltSign::up ? " and tilts flipped" : "") +
             " (worst pair " + fmt("%.2f", worst) + " degrees): " + convention_advice(setup, t),
         {}});
    return;
  }
}

// ------------------------------------------------------------ error shapes

// How near a pair's ground point lies to the point below the master camera,
// 0..1: a fisheye's pixels nearer the lens centre, an ordinary lens's lower
// in the picture (it looks down at the ground).
double nearness(const CameraSetup &s, const PairPoint &p) {
  if (s.model == zelt::CameraModel::fisheye && s.cr > 0)
    return 1 - std::hypot(p.x - s.cx, p.y - s.cy) / s.cr;
  return p.y / s.mimg_height;
}

// Ranks 1..n, ties sharing their mean rank.
std::vector<double> ranks(const std::vector<double> &v) {
  std::vector<size_t> order(v.size());
  for (size_t i = 0; i < v.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
  std::vector<double> r(v.size());
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) ++j;
    for (size_t k = i; k <= j; ++k) r[order[k]] = (double(i) + double(j)) / 2 + 1;
    i = j + 1;
  }
  return r;
}

// Spearman's rank correlation of two lists of one length (0 when either is
// constant).
double rank_correlation(const std::vector<double> &a, const std::vector<double> &b) {
  const std::vector<double> ra = ranks(a), rb = ranks(b);
  const double n = double(ra.size()), mean = (n + 1) / 2;
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < ra.size(); ++i) {
    sab += (ra[i] - mean) * (rb[i] - mean);
    saa += (ra[i] - mean) * (ra[i] - mean);
    sbb += (rb[i] - mean) * (rb[i] - mean);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

// The colocated fit's errors against the pairs' nearness: the correlation
// and the mean error of the nearest and the farthest third.
void offset_shape(const CameraSetup &s, const std::vector<PairPoint> &pts, const Diagnosis &d,
                  GroundRefit *g) {
  std::vector<std::pair<double, double>> ne;  // nearness, error
  for (size_t i = 0; i < pts.size() && i < d.error_deg.size(); ++i) {
    if (!std::isnan(d.error_deg[i])) ne.emplace_back(nearness(s, pts[i]), d.error_deg[i]);
  }
  if (ne.size() < kOffsetPairs) return;
  std::sort(ne.begin(), ne.end());
  std::vector<double> near, err;
  for (const auto &x : ne) near.push_back(x.first), err.push_back(x.second);
  g->correlation = rank_correlation(near, err);
  const size_t third = ne.size() / 3;
  for (size_t k = 0; k < third; ++k) {
    g->far_deg += err[k] / double(third);
    g->near_deg += err[ne.size() - 1 - k] / double(third);
  }
}

// A colocated calibration whose errors have the shape of a dome hanging
// away from the master camera, and pairs that the ground-plane model fits.
void dome_offset(const CameraSetup &setup, const std::vector<PairPoint> &pts, Diagnosis *d) {
  if (ground_model(setup) || pts.size() < kOffsetPairs) return;
  // The ground-plane model takes a mirror in as well: a convention's advice
  // comes first.
  for (const Warning &w : d->warnings) {
    if (w.code == "convention") return;
  }
  CameraSetup gs = setup;
  gs.cali_model = zelt::CaliModel::ground_plane;
  Refitter rf(gs);
  GroundRefit &g = d->ground;
  g.tried = rf.ok();
  std::optional<zelt::Calibration> c = g.tried ? rf.fit(pts, {}) : std::nullopt;
  if (!c) return;
  g.accepted = true;
  std::vector<double> errs;
  for (const PairPoint &p : pts) errs.push_back(rf.distance(*c, p));
  g.median_deg = percentiles(errs).median;
  const KORAM_TRACK_FS_GROUND_RESULT rec = c->ground();
  const double *t = rec.dome_to_master;
  g.offset_heights = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  offset_shape(setup, pts, *d, &g);
  const bool shaped =
      !d->accepted || (g.correlation > kOffsetCorrelation &&
                       d->median_deg > std::max(kOffsetFloorDeg, g.median_deg / kOffsetGain));
  if (!shaped || g.offset_heights < kMinOffsetHeights) return;
  std::string shape;
  if (g.correlation > kOffsetCorrelation) {
    shape = "the errors grow toward the point below the camera (the nearest third of the pairs " +
            fmt("%.2f", g.near_deg) + " degrees off on average, the farthest third " +
            fmt("%.2f", g.far_deg) + "): ";
  }
  d->warnings.push_back(
      {"dome-offset",
       shape + "the dome hangs away from the master camera, about " +
           fmt("%.2f", g.offset_heights) +
           " times the camera's height above the ground; the ground-plane model fits these "
           "pairs with a median error of " +
           fmt("%.2f", g.median_deg) + " degrees: calibrate with --model ground-plane",
       {}});
}

// Sum of squared distances (degrees) of the pairs from a fit of theirs;
// false when the fit is refused or a pair is not located.
bool fit_squares(Refitter &rf, const std::vector<PairPoint> &pts, double *sum) {
  std::optional<zelt::Calibration> c = rf.fit(pts, {});
  if (!c) return false;
  *sum = 0;
  for (const PairPoint &p : pts) {
    const double e = rf.distance(*c, p);
    if (std::isnan(e)) return false;
    *sum += e * e;
  }
  return true;
}

// A ground-plane fit of pairs from more than one plane: the near and the
// far half of the pairs (by nearness to the point below the camera, which
// separates levels, kerbs and changes of slope across the walk) fitted
// apart fit much better than together. The ratio compares the improvement
// per unknown that splitting adds (8) with the split fits' squared errors
// per equation left (2 per pair, 8 unknowns a half): an F statistic, about
// 1 for one plane with clicking errors.
void uneven_ground(const CameraSetup &setup, const std::vector<PairPoint> &pts, Diagnosis *d) {
  if (!ground_model(setup) || !d->accepted || pts.size() < kSplitPairs) return;
  std::vector<std::pair<double, size_t>> order;
  for (size_t i = 0; i < pts.size(); ++i) order.emplace_back(nearness(setup, pts[i]), i);
  std::sort(order.begin(), order.end());
  std::vector<PairPoint> far, near;
  for (size_t k = 0; k < order.size(); ++k)
    (k < order.size() / 2 ? far : near).push_back(pts[order[k].second]);
  Refitter rf(setup);
  double joint = 0, a = 0, b = 0;
  if (!rf.ok() || !fit_squares(rf, pts, &joint) || !fit_squares(rf, far, &a) ||
      !fit_squares(rf, near, &b))
    return;
  const double left = 2.0 * double(pts.size()) - 16;
  const double split = std::max(a + b, 1e-12 * left);
  d->plane_split = (joint - split) / 8 / (split / left);
  if (d->plane_split <= kSplitF || d->max_deg < kUnevenFloorDeg) return;
  for (const Warning &w : d->warnings)
    if (w.code == "uneven-ground") return;
  d->warnings.push_back(
      {"uneven-ground",
       "the near and the far half of the pairs each fit a plane of their own much better "
       "than one plane fits them all (" +
           fmt("%.1f", d->plane_split) + " times what clicking errors explain; the largest error " +
           fmt("%.2f", d->max_deg) +
           " degrees): the ground is not one plane where they lie (steps, kerbs, a slope that "
           "changes); points off the fitted plane are aimed at that far off; keep the pairs on "
           "the ground where targets walk",
       {d->worst_line}});
}

}  // namespace

Diagnosis diagnose(const CameraSetup &setup, const std::vector<PairPoint> &pts,
                   const zelt::Calibration *cal, RefitDeadline deadline, unsigned jobs,
                   const GateSettings &gate) {
  Diagnosis d;
  d.accepted = cal != nullptr;
  input_warnings(setup, pts, &d);
  Refitter rf(setup);
  if (!rf.ok()) return d;
  d.gate = gate_geometry(setup, pts, gate);
  if (cal != nullptr) {
    accepted_fit(rf, setup, *cal, pts, &d);
    if (d.gate.passed) d.gate = gate_errors(d.max_deg, d.worst_line, gate);
  }
  // No removal passes positions that fail the gate.
  if (!d.passed() && (d.gate.passed || d.gate.code == "max-error")) {
    rejected_fit(setup, rf, pts, deadline, jobs, gate, &d);
  }
  convention_hint(setup, pts, cal, gate, &d);
  dome_offset(setup, pts, &d);
  uneven_ground(setup, pts, &d);
  if (d.cut_short) {
    d.warnings.push_back({"cut-short",
                          "the refits were cut short at their time limit: suspects may be "
                          "missing ('zelt calibrate' tries every removal)",
                          {}});
  }
  return d;
}

Json diagnosis_json(const Diagnosis &d) {
  auto deg = [](double v) { return std::isnan(v) ? Json() : Json(std::round(v * 1000) / 1000); };
  Json j = Json::object();
  j["accepted"] = d.passed();
  j["library_accepted"] = d.accepted;
  j["gate"] = {{"passed", d.gate.passed}};
  if (!d.gate.passed) j["gate"].update({{"code", d.gate.code}, {"message", d.gate.message}});
  if (d.accepted) {
    j["median_error_deg"] = deg(d.median_deg);
    j["max_error_deg"] = deg(d.max_deg);
    j["worst_line"] = d.worst_line;
  }
  if (!d.passed()) {
    Json s = Json::array();
    for (const Suspect &x : d.suspects) {
      Json e = Json::array();
      for (double v : x.error_deg) e.push_back(deg(v));
      s.push_back({{"lines", x.lines}, {"error_deg", e}});
    }
    j["suspects"] = s;
    j["pairs_of_pairs_tried"] = d.pairs_of_pairs_tried;
    j["cut_short"] = d.cut_short;
  }
  Json w = Json::array();
  for (const Warning &x : d.warnings) {
    w.push_back({{"code", x.code}, {"message", x.message}, {"lines", x.lines}});
  }
  j["warnings"] = w;
  j["coverage"] = {{"fraction", std::round(d.coverage.fraction * 1000) / 1000},
                   {"empty_quarters", d.coverage.empty_quarters}};
  if (d.ground.tried) {
    j["ground_plane_refit"] = {{"accepted", d.ground.accepted},
                               {"median_error_deg", deg(d.ground.median_deg)},
                               {"offset_heights", deg(d.ground.offset_heights)},
                               {"error_nearness_correlation", deg(d.ground.correlation)}};
  }
  if (!std::isnan(d.plane_split)) j["plane_split_ratio"] = deg(d.plane_split);
  return j;
}

std::vector<int> suspect_pair_lines(const Diagnosis &d) {
  std::vector<int> v;
  for (const Suspect &x : d.suspects) v.insert(v.end(), x.lines.begin(), x.lines.end());
  for (const Warning &x : d.warnings) {
    if (x.code == "far-pair") v.insert(v.end(), x.lines.begin(), x.lines.end());
  }
  return v;
}

Json result_json(const CameraSetup &setup, const std::vector<PairPoint> &pts,
                 const zelt::Calibration &cal, const Diagnosis &d) {
  Json res = Json::array();
  for (size_t i = 0; i < pts.size(); ++i) {
    Json r = {{"line", pts[i].line}};
    if (i < d.error_deg.size() && !std::isnan(d.error_deg[i])) {
      r["pan"] = setup.convention.pan_turn(d.located_pan[i]);
      r["tilt"] = setup.convention.tilt_turn(d.located_tilt[i]);
      r["error_deg"] = std::round(d.error_deg[i] * 1000) / 1000;
    } else {
      r["error"] = "not located";
    }
    res.push_back(r);
  }
  Json j = calibration_json(setup, cal, pts.size());
  j["located_back"] = res;
  j["diagnostics"] = diagnosis_json(d);
  return j;
}

namespace {

// Degrees per scale bar: the largest error drawn as a tenth of the picture
// width, on a round number.
double arrow_unit(const Diagnosis &d) {
  double emax = 0;
  for (double e : d.error_deg) emax = std::isnan(e) ? emax : std::max(emax, e);
  const double nice[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100};
  double unit = 1;
  for (double n : nice) {
    unit = n;
    if (n >= emax / 2) break;
  }
  return unit;
}

// Each pair's point with its line number and error, and an arrow from it
// by its located-back error (pan to the right, tilt down, in degrees).
void pair_marks(std::ostringstream &o, const std::vector<PairPoint> &pts, const Diagnosis &d,
                double scale, double px_per_deg) {
  const std::vector<int> marked = suspect_pair_lines(d);
  for (size_t i = 0; i < pts.size(); ++i) {
    const PairPoint &p = pts[i];
    const double x = p.x * scale, y = p.y * scale;
    const bool sus = std::find(marked.begin(), marked.end(), p.line) != marked.end();
    if (i < d.located_pan.size() && !std::isnan(d.located_pan[i])) {
      double dp = (d.located_pan[i] - p.pair.pan) / 10.0;
      dp = dp > 180 ? dp - 360 : (dp < -180 ? dp + 360 : dp);
      const double dt = (d.located_tilt[i] - p.pair.tilt) / 10.0;
      o << "<line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x + dp * px_per_deg
        << "\" y2=\"" << y + dt * px_per_deg
        << "\" stroke=\"#c0392b\" stroke-width=\"1.5\" marker-end=\"url(#arr)\"/>\n";
    }
    o << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"4\" fill=\""
      << (sus ? "#e74c3c" : "#2c3e50") << "\"/>\n"
      << "<text x=\"" << x + 6 << "\" y=\"" << y - 6 << "\" font-size=\"10\" fill=\""
      << (sus ? "#e74c3c" : "#333") << "\">line " << p.line;
    if (i < d.error_deg.size() && !std::isnan(d.error_deg[i])) {
      o << ": " << fmt("%.2f", d.error_deg[i]) << "&#176;";
    }
    o << "</text>\n";
  }
}

}  // namespace

std::string diagnosis_svg(const CameraSetup &s, const std::vector<PairPoint> &pts,
                          const Diagnosis &d, const std::string &title) {
  const double W = s.mimg_width, H = s.mimg_height;
  const double scale = 800.0 / std::max(W, H);  // picture pixels to drawing pixels
  const double m = 40, top = 70;
  const double w = W * scale, h = H * scale;
  const double unit = arrow_unit(d);  // degrees per bar
  const double px_per_deg = 0.1 * w / std::max(unit * 2, 1e-9);
  std::ostringstream o;
  o.setf(std::ios::fixed);
  o.precision(1);
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w + 2 * m << "\" height=\""
    << h + top + 60 << "\" font-family=\"sans-serif\">\n"
    << "<defs><marker id=\"arr\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"6\" "
       "markerHeight=\"6\" orient=\"auto\"><path d=\"M0,0L10,5L0,10z\" fill=\"#c0392b\"/>"
       "</marker></defs>\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
    << "<text x=\"" << m << "\" y=\"26\" font-size=\"16\">" << svg_escape(title) << "</text>\n"
    << "<text x=\"" << m << "\" y=\"46\" font-size=\"12\" fill=\"#444\">"
    << (d.passed() ? "accepted: median " + fmt("%.2f", d.median_deg) + " deg, max " +
                         fmt("%.2f", d.max_deg) + " deg"
        : d.accepted ? "rejected by the quality gate (" + d.gate.code + "): suspect pairs in red"
                     : std::string("rejected: suspect pairs in red") +
                           (d.error_deg.empty() ? "" : ", errors from the fit without them"))
    << "; covered " << fmt("%.0f", d.coverage.fraction * 100) << "% of the picture</text>\n"
    << "<g transform=\"translate(" << m << "," << top << ")\">\n"
    << "<rect width=\"" << w << "\" height=\"" << h << "\" fill=\"#f4f4f4\" stroke=\"#888\"/>\n";
  if (s.model == zelt::CameraModel::fisheye && s.cr > 0) {
    o << "<circle cx=\"" << s.cx * scale << "\" cy=\"" << s.cy * scale << "\" r=\""
      << s.cr * scale << "\" fill=\"none\" stroke=\"#aaa\" stroke-dasharray=\"4 3\"/>\n";
  }
  const std::vector<zelt::detail::Px> hp = hull(pts);
  if (hp.size() >= 3) {
    o << "<polygon fill=\"#3498db\" fill-opacity=\"0.15\" stroke=\"#3498db\" points=\"";
    for (const zelt::detail::Px &p : hp) o << p.x * scale << "," << p.y * scale << " ";
    o << "\"/>\n";
  }
  pair_marks(o, pts, d, scale, px_per_deg);
  o << "</g>\n";
  const double ly = top + h + 30;
  o << "<line x1=\"" << m << "\" y1=\"" << ly << "\" x2=\"" << m + unit * px_per_deg << "\" y2=\""
    << ly << "\" stroke=\"#c0392b\" stroke-width=\"2\"/>\n"
    << "<text x=\"" << m + unit * px_per_deg + 8 << "\" y=\"" << ly + 4
    << "\" font-size=\"12\">= " << fmt("%g", unit)
    << " degree(s) of error (arrows: located back minus measured; pan to the right, tilt "
       "down). Shaded: the region the points cover.</text>\n"
    << "</svg>\n";
  return o.str();
}

}  // namespace zelt_tool
