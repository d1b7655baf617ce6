// How the library's dome commands become ONVIF vectors for one dome, and how
// its GetStatus answers become the reading the library takes back.
//
// The library speaks the dome's own angles: pan 0..360 degrees growing in
// the dome's pan direction, tilt 0 at the horizon growing downward, zoom as
// a multiplier in tenths (10 = 1x), speeds in thousandths of a degree per
// video frame. An ONVIF dome speaks in spaces its PTZ node lists:
//  - the degree spaces (SphericalPositionSpaceDegrees, VelocitySpaceDegrees):
//    ONVIF pan = pan_sign x (library pan - pan_zero), wrapped into the
//    space's range, ONVIF tilt = tilt_sign x library tilt + tilt_zero
//    (tilt_sign -1 by default: ONVIF tilts grow upward);
//  - the generic spaces (PositionGenericSpace, VelocityGenericSpace): the
//    installer measures which library angles the ends of the ranges are,
//    and the dome's top speed at the end of the velocity range; the mapping
//    is linear between;
//  - zoom: the millimetre space where the node offers it (multiplier =
//    focal length / the shortest one), else a per-dome table of (generic
//    value, multiplier) pairs, interpolated linearly; without either the
//    zoom is not driven.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "onvif/client.h"

namespace zelt_tool::onvif {

// What the installer knows of a dome beyond what it advertises.
struct DomeMap {
  int pan_sign = 1;
  double pan_zero = 0;  // degrees
  int tilt_sign = -1;
  double tilt_zero = 0;
  // Generic spaces: library pan at the x range's min and max, library tilt
  // at the y range's min and max (degrees).
  bool have_generic = false;
  double pan_at_min = 0, pan_at_max = 0, tilt_at_min = 0, tilt_at_max = 0;
  double top_speed_dps = 0;  // pan and tilt speed at the end of the generic velocity range
  // Zoom table: (zoom space value, multiplier in tenths), by increasing value.
  std::vector<std::pair<double, double>> zoom_table;
  // Prefer the generic spaces even where degree spaces are offered.
  bool force_generic = false;
};

// The spaces chosen for one dome.
struct Plan {
  enum class Axis { degrees, generic };
  Axis position = Axis::degrees, velocity = Axis::degrees;
  Space abs_pantilt, cont_pantilt;
  enum class Zoom { millimetre, table, none };
  Zoom zoom = Zoom::none;
  Space abs_zoom, cont_zoom;  // cont_zoom.uri empty: no zoom velocity
  std::vector<std::string> notes;  // what the dome lacks and what is done instead
};

// Chooses the spaces: degrees where offered (unless forced generic), else
// the generic spaces with the measured mapping. False with *why when the
// dome offers neither, or only generic spaces and the map lacks their
// measurement.
bool make_plan(const DomeInfo &info, const DomeMap &map, Plan *plan, std::string *why);

// The position vector of a POSITION command (angles and zoom in tenths;
// zoom -1 or a plan without zoom: pan and tilt only).
Vector position_vector(const Plan &plan, const DomeMap &map, int32_t pan_tenths,
                       int32_t tilt_tenths, int32_t zoom_tenths);

// The velocity vector of a FOLLOW command: pan and tilt speeds in degrees
// per second (library directions), zoom velocity in -1..1 of the zoom
// velocity range (0: none).
Vector velocity_vector(const Plan &plan, const DomeMap &map, double pan_dps, double tilt_dps,
                       double zoom_velocity);

// The zoom velocity (-1..1) that drives the zoom from `current` toward
// `target` (tenths): proportional, full speed beyond a 2x difference, 0
// within 2 tenths or without a target.
double zoom_velocity(int32_t current_tenths, int32_t target_tenths);

// The library's reading (tenths) from a GetStatus answer; false with *why
// when the answer has no pan/tilt position, or one in a space the plan
// cannot turn into degrees. Without a zoom in the answer *zoom_tenths keeps
// its value.
bool reading_from_status(const Plan &plan, const DomeMap &map, const DomeInfo &info,
                         const PtzStatus &s, int32_t *pan_tenths, int32_t *tilt_tenths,
                         int32_t *zoom_tenths, std::string *why);

// Library pan and tilt (degrees) from a pan/tilt position in the plan's
// absolute space, and back.
void position_to_degrees(const Plan &plan, const DomeMap &map, double x, double y, double *pan,
                         double *tilt);
void degrees_to_position(const Plan &plan, const DomeMap &map, double pan, double tilt, double *x,
                         double *y);
// A zoom multiplier (tenths) from a value of the plan's zoom space, and back.
double zoom_to_tenths(const Plan &plan, const DomeMap &map, double value);
double tenths_to_zoom(const Plan &plan, const DomeMap &map, double tenths);

}  // namespace zelt_tool::onvif
