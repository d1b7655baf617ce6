// The dome's angle convention and the library's. The library takes and
// gives pans that grow counterclockwise seen from above (0..3600 tenths of
// a degree) and tilts that are 0 at the horizon and grow downward (900 =
// straight down); docs/conventions.svg draws them. A dome whose pan grows
// clockwise, or whose tilt grows upward, has its readings turned into the
// library's convention on the way in (pairs, dome readings) and the
// library's answers turned back on the way out (located angles, tracking
// commands and speeds). Both turns are their own inverse: the pan
// p -> (3600 - p) mod 3600, the tilt t -> -t.
#pragma once

#include <cstdint>
#include <string>

#include "zelt/zelt.hpp"

namespace zelt_tool {

enum class PanDirection { ccw, cw };  // seen from above; ccw is the library's
enum class TiltSign { down, up };     // the way tilt grows; down is the library's

struct DomeConvention {
  PanDirection pan = PanDirection::ccw;
  TiltSign tilt = TiltSign::down;

  bool is_library() const { return pan == PanDirection::ccw && tilt == TiltSign::down; }
  // One angle, tenths (the same turn both ways).
  int32_t pan_turn(int32_t p) const;
  double pan_turn(double p) const;
  int32_t tilt_turn(int32_t t) const { return tilt == TiltSign::up ? -t : t; }
  double tilt_turn(double t) const { return tilt == TiltSign::up ? -t : t; }

  zelt::PointPair to_library(zelt::PointPair p) const;
  zelt::DomeReading to_library(zelt::DomeReading d) const;
  zelt::Location from_library(zelt::Location l) const;
  zelt::TrackCommand from_library(zelt::TrackCommand c) const;
};

// "ccw"/"cw" and "down"/"up", and back (false for anything else).
const char *pan_direction_name(PanDirection d);
const char *tilt_sign_name(TiltSign s);
bool parse_pan_direction(const std::string &name, PanDirection *d);
bool parse_tilt_sign(const std::string &name, TiltSign *s);

}  // namespace zelt_tool
