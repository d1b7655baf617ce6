// The library's angles, speeds and zoom in a dome's ONVIF spaces
// (conventions in mapping.h).
#include "onvif/mapping.h"

#include <algorithm>
#include <cmath>

#include "common/geometry.h"

namespace zelt_tool::onvif {

namespace {

double wrap_into(double v, double lo) {
  // Into [lo, lo + 360).
  v = std::fmod(v - lo, 360.0);
  if (v < 0) v += 360.0;
  return lo + v;
}

double clamp_range(double v, const Range &r) {
  return r.empty() ? v : std::clamp(v, r.min, r.max);
}

double lerp(double v, double a0, double a1, double b0, double b1) {
  return a1 == a0 ? b0 : b0 + (v - a0) * (b1 - b0) / (a1 - a0);
}

// Interpolates a table of (a, b) pairs sorted by a at `v`, in column `from`.
double table(const std::vector<std::pair<double, double>> &t, double v, bool forward) {
  auto key = [forward](const std::pair<double, double> &p) { return forward ? p.first : p.second; };
  auto val = [forward](const std::pair<double, double> &p) { return forward ? p.second : p.first; };
  if (t.size() == 1) return val(t[0]);
  size_t i = 1;
  while (i + 1 < t.size() && v > key(t[i])) ++i;
  const double r = lerp(v, key(t[i - 1]), key(t[i]), val(t[i - 1]), val(t[i]));
  const double lo = std::min(val(t.front()), val(t.back())), hi = std::max(val(t.front()), val(t.back()));
  return std::clamp(r, lo, hi);
}

bool pick_pantilt(const DomeInfo &info, const DomeMap &map, Plan *plan, std::string *why) {
  const Space *abs_deg = NodeInfo::find(info.node.absolute_pantilt, kPanTiltPositionDegrees);
  const Space *vel_deg = NodeInfo::find(info.node.continuous_pantilt, kPanTiltVelocityDegrees);
  const Space *abs_gen = NodeInfo::find(info.node.absolute_pantilt, kPanTiltPositionGeneric);
  const Space *vel_gen = NodeInfo::find(info.node.continuous_pantilt, kPanTiltVelocityGeneric);
  if (abs_deg != nullptr && !map.force_generic) {
    plan->position = Plan::Axis::degrees;
    plan->abs_pantilt = *abs_deg;
  } else if (abs_gen != nullptr && map.have_generic) {
    plan->position = Plan::Axis::generic;
    plan->abs_pantilt = *abs_gen;
    plan->notes.push_back(abs_deg ? "positions in the generic space (asked for)"
                                  : "no degree space: positions in the generic space with the "
                                    "measured mapping");
  } else {
    *why = abs_gen == nullptr ? "the dome offers neither the degree nor the generic position space"
                              : "the dome has no degree space: give the measured mapping of its "
                                "generic space (pan and tilt at the ends of its ranges)";
    return false;
  }
  if (vel_deg != nullptr && !map.force_generic) {
    plan->velocity = Plan::Axis::degrees;
    plan->cont_pantilt = *vel_deg;
  } else if (vel_gen != nullptr && map.top_speed_dps > 0 && (map.have_generic || abs_deg)) {
    plan->velocity = Plan::Axis::generic;
    plan->cont_pantilt = *vel_gen;
    plan->notes.push_back("speeds in the generic velocity space with the measured top speed");
  } else {
    *why = vel_gen == nullptr ? "the dome offers no velocity space for ContinuousMove"
                              : "the dome has no degree velocity space: give its measured top "
                                "speed";
    return false;
  }
  return true;
}

void pick_zoom(const DomeInfo &info, const DomeMap &map, Plan *plan) {
  const Space *mm = NodeInfo::find(info.node.absolute_zoom, kZoomPositionMillimetre);
  const Space *gen = NodeInfo::find(info.node.absolute_zoom, kZoomPositionGeneric);
  if (mm != nullptr && !mm->x.empty() && mm->x.min > 0) {
    plan->zoom = Plan::Zoom::millimetre;
    plan->abs_zoom = *mm;
  } else if (gen != nullptr && !gen->x.empty() && !map.zoom_table.empty()) {
    plan->zoom = Plan::Zoom::table;
    plan->abs_zoom = *gen;
  } else {
    plan->zoom = Plan::Zoom::none;
    plan->notes.push_back(gen != nullptr && gen->x.empty()
                              ? "the zoom range is empty: the zoom is not driven"
                              : "no millimetre zoom space and no zoom table: the zoom is not driven");
    return;
  }
  const Space *zv = NodeInfo::find(info.node.continuous_zoom, kZoomVelocityGeneric);
  if (zv != nullptr && !zv->x.empty()) {
    plan->cont_zoom = *zv;
  } else {
    plan->notes.push_back("no zoom velocity space: the zoom is set on positioning only");
  }
}

}  // namespace

bool make_plan(const DomeInfo &info, const DomeMap &map, Plan *plan, std::string *why) {
  *plan = Plan{};
  if (!pick_pantilt(info, map, plan, why)) return false;
  pick_zoom(info, map, plan);
  if (!info.status_position) {
    plan->notes.push_back("the dome does not promise a position in GetStatus");
  }
  if (!info.move_status) {
    plan->notes.push_back("the dome does not promise a MoveStatus (not needed: motion is judged "
                          "from positions)");
  }
  return true;
}

void degrees_to_position(const Plan &plan, const DomeMap &map, double pan, double tilt, double *x,
                         double *y) {
  const Range &rx = plan.abs_pantilt.x, &ry = plan.abs_pantilt.y;
  if (plan.position == Plan::Axis::degrees) {
    const double lo = rx.empty() ? -180.0 : rx.min;
    *x = clamp_range(wrap_into(map.pan_sign * (pan - map.pan_zero), lo), rx);
    *y = clamp_range(map.tilt_sign * tilt + map.tilt_zero, ry);
    return;
  }
  // Generic: the pan is taken into the measured span, [first end, +360).
  const double lo = std::min(map.pan_at_min, map.pan_at_max);
  *x = clamp_range(lerp(wrap_into(pan, lo), map.pan_at_min, map.pan_at_max, rx.min, rx.max), rx);
  *y = clamp_range(lerp(tilt, map.tilt_at_min, map.tilt_at_max, ry.min, ry.max), ry);
}

void position_to_degrees(const Plan &plan, const DomeMap &map, double x, double y, double *pan,
                         double *tilt) {
  if (plan.position == Plan::Axis::degrees) {
    *pan = wrap360(map.pan_zero + x * map.pan_sign);
    *tilt = (y - map.tilt_zero) * map.tilt_sign;
    return;
  }
  const Range &rx = plan.abs_pantilt.x, &ry = plan.abs_pantilt.y;
  *pan = wrap360(lerp(x, rx.min, rx.max, map.pan_at_min, map.pan_at_max));
  *tilt = lerp(y, ry.min, ry.max, map.tilt_at_min, map.tilt_at_max);
}

double tenths_to_zoom(const Plan &plan, const DomeMap &map, double tenths) {
  const Range &r = plan.abs_zoom.x;
  if (plan.zoom == Plan::Zoom::millimetre) return clamp_range(r.min * tenths / 10.0, r);
  if (plan.zoom == Plan::Zoom::table) return clamp_range(table(map.zoom_table, tenths, false), r);
  return 0;
}

double zoom_to_tenths(const Plan &plan, const DomeMap &map, double value) {
  if (plan.zoom == Plan::Zoom::millimetre) return plan.abs_zoom.x.min > 0 ? 10.0 * value / plan.abs_zoom.x.min : 10;
  if (plan.zoom == Plan::Zoom::table) return table(map.zoom_table, value, true);
  return 10;
}

Vector position_vector(const Plan &plan, const DomeMap &map, int32_t pan_tenths,
                       int32_t tilt_tenths, int32_t zoom_tenths) {
  Vector v;
  double x, y;
  degrees_to_position(plan, map, pan_tenths / 10.0, tilt_tenths / 10.0, &x, &y);
  v.pan = x;
  v.tilt = y;
  v.pantilt_space = plan.abs_pantilt.uri;
  if (zoom_tenths > 0 && plan.zoom != Plan::Zoom::none) {
    v.zoom = tenths_to_zoom(plan, map, zoom_tenths);
    v.zoom_space = plan.abs_zoom.uri;
  }
  return v;
}

Vector velocity_vector(const Plan &plan, const DomeMap &map, double pan_dps, double tilt_dps,
                       double zoom_vel) {
  Vector v;
  const Range &rx = plan.cont_pantilt.x, &ry = plan.cont_pantilt.y;
  if (plan.velocity == Plan::Axis::degrees) {
    v.pan = clamp_range(map.pan_sign * pan_dps, rx);
    v.tilt = clamp_range(map.tilt_sign * tilt_dps, ry);
  } else {
    // The generic range's end is the top speed; the measured mapping (or
    // the degree position space's signs) gives the directions.
    const double px = map.have_generic ? (map.pan_at_max > map.pan_at_min ? 1 : -1) : map.pan_sign;
    const double ty = map.have_generic ? (map.tilt_at_max > map.tilt_at_min ? 1 : -1) : map.tilt_sign;
    v.pan = clamp_range(px * pan_dps / map.top_speed_dps * rx.max, rx);
    v.tilt = clamp_range(ty * tilt_dps / map.top_speed_dps * ry.max, ry);
  }
  v.pantilt_space = plan.cont_pantilt.uri;
  if (!plan.cont_zoom.uri.empty()) {
    v.zoom = std::clamp(zoom_vel, -1.0, 1.0) * plan.cont_zoom.x.max;
    v.zoom_space = plan.cont_zoom.uri;
  }
  return v;
}

double zoom_velocity(int32_t current, int32_t target) {
  if (target <= 0) return 0;
  const double d = (target - current) / 10.0;  // in 1x steps
  if (std::fabs(d) <= 0.2) return 0;
  return std::clamp(d / 2.0, -1.0, 1.0);
}

bool reading_from_status(const Plan &plan, const DomeMap &map, const DomeInfo &info,
                         const PtzStatus &s, int32_t *pan_tenths, int32_t *tilt_tenths,
                         int32_t *zoom_tenths, std::string *why) {
  if (!s.pan || !s.tilt) {
    *why = "GetStatus gives no pan/tilt position";
    return false;
  }
  const std::string space = s.pantilt_space.empty() ? info.default_absolute_pantilt : s.pantilt_space;
  // The answer may come in the other of the two spaces than the moves use.
  Plan in = plan;
  if (space == kPanTiltPositionDegrees) {
    in.position = Plan::Axis::degrees;
  } else if (space == kPanTiltPositionGeneric && map.have_generic) {
    in.position = Plan::Axis::generic;
    if (const Space *g = NodeInfo::find(info.node.absolute_pantilt, kPanTiltPositionGeneric)) {
      in.abs_pantilt = *g;
    }
  } else if (!space.empty() && space != plan.abs_pantilt.uri) {
    *why = "GetStatus gives the position in a space without a known mapping: " + space;
    return false;
  }
  double pan, tilt;
  position_to_degrees(in, map, *s.pan, *s.tilt, &pan, &tilt);
  int32_t p = static_cast<int32_t>(std::lround(pan * 10));
  if (p >= 3600) p -= 3600;
  *pan_tenths = p;
  *tilt_tenths = static_cast<int32_t>(std::lround(tilt * 10));
  const std::string zspace = s.zoom_space.empty() ? info.default_absolute_zoom : s.zoom_space;
  if (s.zoom && plan.zoom != Plan::Zoom::none && (zspace.empty() || zspace == plan.abs_zoom.uri)) {
    *zoom_tenths = static_cast<int32_t>(std::lround(zoom_to_tenths(plan, map, *s.zoom)));
  }
  return true;
}

}  // namespace zelt_tool::onvif
