// The dome's angle convention and the library's (zelt::DomeConvention in
// the C++ wrapper): the library takes and gives pans that grow
// counterclockwise seen from above (0..3600 tenths of a degree) and tilts
// that are 0 at the horizon and grow downward (900 = straight down);
// docs/conventions.svg draws them. A dome whose pan grows clockwise, or
// whose tilt grows upward, has its readings turned into the library's
// convention on the way in (pairs, dome readings) and the library's answers
// turned back on the way out (located angles, tracking commands and
// speeds). Here: the words the tool and its JSON use for them.
#pragma once

#include <string>

#include "zelt/zelt.hpp"

namespace zelt_tool {

using zelt::DomeConvention;
using zelt::PanDirection;
using zelt::TiltSign;

// "ccw"/"cw" and "down"/"up", and back (false for anything else).
const char *pan_direction_name(PanDirection d);
const char *tilt_sign_name(TiltSign s);
bool parse_pan_direction(const std::string &name, PanDirection *d);
bool parse_tilt_sign(const std::string &name, TiltSign *s);

}  // namespace zelt_tool
