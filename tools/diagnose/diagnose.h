// Calibration diagnostics of the zelt tool: what is wrong with a set of point
// pairs, found by refitting through the library.
//
// A rejected fit is refitted without each pair in turn (and, when no single
// removal helps and there are at most 30 pairs, without each pair of pairs);
// the removals that give an accepted fit name the suspect pairs, each with its
// distance from the fit of the others. An accepted fit reports every pair's
// distance from it and a pair far above the median. Warnings cover inputs that
// calibrate but cannot be trusted: fewer pairs than the fit needs, identical or
// nearly coincident pairs, points bunched in a small part of the picture; and
// two shapes of the errors: a colocated fit's that grow toward the point
// below the camera while the ground-plane model fits the pairs (the dome
// hangs away from the master camera), and a ground-plane fit's that drop
// when its near and far halves are fitted apart (the ground is more than
// one plane).
//
// The quality gate judges what the library accepts: a fit whose pairs
// cannot determine it (too few, all on one line, a small covered region) or
// whose worst pair lies farther from it than a bound is rejected all the
// same, and a suspect is named only when the fit without it passes the
// gate too. When a fit is rejected, or a fisheye's matrix mirrors
// directions, the pairs are refitted with the pans mirrored and the tilts
// flipped, and a convention that fits says which option to give.
//
// Distances are angles between dome axes, in degrees; positions are pixels
// of the master picture; pairs are in the library's angle convention.
#pragma once

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/setup.h"
#include "zelt/zelt.hpp"

namespace zelt_tool {

struct PairPoint {
  int line = 0;                   // line of the pair in its file
  double x = 0, y = 0;            // master-picture pixels
  zelt::PointPair pair;           // as handed to the library (1/8192, tenths)
};

struct Warning {
  std::string code;        // few-pairs, coincident, identical, coverage, far-pair
  std::string message;     // one line, without the file name
  std::vector<int> lines;  // the pairs' lines it is about (may be empty)
};

struct Suspect {
  std::vector<int> lines;          // pairs whose removal gives an accepted fit
  std::vector<double> error_deg;   // each one's distance from the others' fit
};

struct Coverage {
  double fraction = 0;                   // convex hull of the points / picture area
  std::vector<std::string> empty_quarters;  // "top-left", "top-right", ...
  std::vector<std::pair<double, double>> hull;  // the covered region's corners, pixels
};

// What the ground-plane model makes of a colocated calibration's pairs.
struct GroundRefit {
  bool tried = false, accepted = false;
  double median_deg = 0;      // its pairs' distances from it
  double offset_heights = 0;  // master camera to dome, in the camera's heights above the plane
  double near_deg = 0, far_deg = 0;  // the colocated fit's mean error, nearest and farthest third
  double correlation = 0;            // rank correlation of the colocated errors with nearness
};

// The quality gate's bounds (the C++ wrapper's zelt::QualityGate: its
// positions' rules are the wrapper's gate_positions). The default
// worst-pair error is above what honest pairs leave (the demo's noisy sets:
// at most 3.1 degrees, a fisheye with its dome 0.15 m beside it) and far
// below a mistyped pair's (a pan off by 90 degrees: 28 degrees on a
// fisheye).
using GateSettings = zelt::QualityGate;
using GateVerdict = zelt::GateVerdict;
inline constexpr double kDefaultMaxErrorDeg = 5.0;
inline constexpr double kGateMinCoverage = 0.05;
static_assert(kDefaultMaxErrorDeg == GateSettings{}.max_error_deg &&
              kGateMinCoverage == GateSettings{}.min_coverage);

struct Diagnosis {
  // The library accepted the fit of all the pairs (gate.passed says whether
  // the quality gate did too).
  bool accepted = false;
  GateVerdict gate;
  bool passed() const { return accepted && gate.passed; }
  // Per pair, from the accepted fit, or for a rejected one from the fit
  // without the first suspects (empty when there is none); NaN: not located.
  std::vector<double> error_deg;
  std::vector<double> located_pan, located_tilt;  // tenths, per pair (NaN: not located)
  double median_deg = 0, max_deg = 0;
  int worst_line = 0;
  std::vector<Suspect> suspects;   // rejected fit only, the most telling first
  bool pairs_of_pairs_tried = false;
  // The refits stopped at the deadline: some removals were not tried, so
  // suspects may be missing (a warning "cut-short" says so).
  bool cut_short = false;
  std::vector<Warning> warnings;
  Coverage coverage;
  GroundRefit ground;  // colocated fits
  // Ground-plane fits of 12 pairs or more: how much better the near and
  // the far half fit planes of their own, over what clicking errors explain
  // (about 1 for one plane; NaN: not measured).
  double plane_split = std::numeric_limits<double>::quiet_NaN();
};

// The pinhole fit has six unknowns, the direction matrix nine; each pair
// gives two, respectively three equations: below three pairs either is
// under-determined. The ground-plane model has eight, two equations a pair:
// four fit exactly and nothing checks them; eight are asked for.
constexpr size_t kMinPairs = 3;
constexpr size_t kMinGroundPairs = 8;
// Refitting without two pairs at a time is tried up to this many pairs.
constexpr size_t kMaxPairsForPairRemoval = 30;

// The time by which the refits stop, if any.
using RefitDeadline = std::optional<std::chrono::steady_clock::time_point>;

// Diagnoses the pairs for the setup; `cal` is the library's result for all of
// them (nullptr when the fit was rejected). With a deadline, no refit starts
// after it. The refits of a rejected fit run on up to `jobs` threads, each
// with a library instance of its own that traces nothing; the diagnosis is
// the same for any number. `gate` bounds the quality gate.
Diagnosis diagnose(const CameraSetup &setup, const std::vector<PairPoint> &pts,
                   const zelt::Calibration *cal, RefitDeadline deadline = std::nullopt,
                   unsigned jobs = 1, const GateSettings &gate = GateSettings{});

Json diagnosis_json(const Diagnosis &d);

// The lines of the pairs to highlight: the suspects of a rejected fit and
// the pair far from an accepted one.
std::vector<int> suspect_pair_lines(const Diagnosis &d);

// The JSON written beside an accepted calibration result: the setup, the
// result, each pair located back (by its line, in the dome's convention)
// and the diagnosis.
Json result_json(const CameraSetup &setup, const std::vector<PairPoint> &pts,
                 const zelt::Calibration &cal, const Diagnosis &d);

// The master picture with each pair's point, an arrow giving its error (pan
// to the right, tilt down, scaled in degrees) and the covered region.
std::string diagnosis_svg(const CameraSetup &setup, const std::vector<PairPoint> &pts,
                          const Diagnosis &d, const std::string &title);

}  // namespace zelt_tool
