// The words of the dome's angle convention (see convention.h).
#include "common/convention.h"

namespace zelt_tool {

const char *pan_direction_name(PanDirection d) { return d == PanDirection::cw ? "cw" : "ccw"; }

const char *tilt_sign_name(TiltSign s) { return s == TiltSign::up ? "up" : "down"; }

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
