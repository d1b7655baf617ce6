// The dome's angle convention and the library's (see convention.h). Pans
// are tenths of a degree in 0..3600 as the library gives them; a mirrored
// pan of 0 or 3600 is 0.
#include "common/convention.h"

#include <cmath>

namespace zelt_tool {

int32_t DomeConvention::pan_turn(int32_t p) const {
  if (pan == PanDirection::ccw) return p;
  int32_t m = (3600 - p) % 3600;
  return m < 0 ? m + 3600 : m;
}

double DomeConvention::pan_turn(double p) const {
  if (pan == PanDirection::ccw || std::isnan(p)) return p;
  const double m = std::fmod(3600 - p, 3600.0);
  return m < 0 ? m + 3600 : m;
}

namespace {

// A record's pan and tilt turned.
template <class T>
T turn(const DomeConvention &c, T v) {
  v.pan = c.pan_turn(v.pan);
  v.tilt = c.tilt_turn(v.tilt);
  return v;
}

}  // namespace

zelt::PointPair DomeConvention::to_library(zelt::PointPair p) const { return turn(*this, p); }

zelt::DomeReading DomeConvention::to_library(zelt::DomeReading d) const { return turn(*this, d); }

zelt::Location DomeConvention::from_library(zelt::Location l) const { return turn(*this, l); }

// The aim turns like any angle; a speed only changes its sign.
zelt::TrackCommand DomeConvention::from_library(zelt::TrackCommand c) const {
  c = turn(*this, c);
  if (pan == PanDirection::cw) c.vx = -c.vx;
  if (tilt == TiltSign::up) c.vy = -c.vy;
  return c;
}

const char *pan_direction_name(PanDirection d) {
  return d == PanDirection::cw ? "cw" : "ccw";
}

const char *tilt_sign_name(TiltSign s) {
  return s == TiltSign::up ? "up" : "down";
}

bool parse_pan_direction(const std::string &name, PanDirection *d) {
  if (name != "cw" && name != "ccw") return false;
  *d = name == "cw" ? PanDirection::cw : PanDirection::ccw;
  return true;
}

bool parse_tilt_sign(const std::string &name, TiltSign *s) {
  if (name != "up" && name != "down") return false;
  *s = name == "up" ? TiltSign::up : TiltSign::down;
  return true;
}

}  // namespace zelt_tool
