// The values Init gives an instance's configurable fields; SetConfig changes
// them later. Those a host may want to start from (the lens polynomial, the
// calibration picture) are the public header's, so they are written once.
#pragma once

#include <cstdint>

#include "koram_track_fs.h"

namespace zelt {

// Fisheye lens polynomial. A pixel at the normalised radius t (its distance
// from the circle centre over the circle radius, at most 1) has the lens tilt
// (DEFAULT_LENS_F1 t^2 + DEFAULT_LENS_F2 t + DEFAULT_LENS_F3) / 100 tenths of
// a degree: 900 (straight down) at the centre, -32 at the rim.
inline constexpr int32_t DEFAULT_LENS_F1 = KORAM_TRACK_FS_DEFAULT_LENS_F1;
inline constexpr int32_t DEFAULT_LENS_F2 = KORAM_TRACK_FS_DEFAULT_LENS_F2;
inline constexpr int32_t DEFAULT_LENS_F3 = KORAM_TRACK_FS_DEFAULT_LENS_F3;

// The dome's horizontal field of view at zoom 1, and the vertical one of a
// 1920 x 1080 picture (every call recomputes it from the dome picture).
inline constexpr int32_t DEFAULT_HFOV = 60;
inline constexpr int32_t DEFAULT_VFOV = 33;

// The zoom-by-tilt rule gives the zoom DEFAULT_HCAM_WMUL (tenths) at the
// tilt DEFAULT_HCAM_WAY (tenths of a degree), more at flatter tilts.
inline constexpr int32_t DEFAULT_HCAM_WAY = 300;
inline constexpr int32_t DEFAULT_HCAM_WMUL = 10;

// Handed to the motion command, which does not read them.
inline constexpr int32_t DEFAULT_HCAM_MP = 300;
inline constexpr int32_t DEFAULT_BASE_MUL = 10;

// Calibration mode handed to the pinhole fit.
inline constexpr int32_t DEFAULT_CLI_MODE = 2;

// Dewarp settings as configured (dw_manual 1), not from the preset table.
inline constexpr int32_t DEFAULT_DW_MANUAL = 1;
inline constexpr int32_t DEFAULT_DW_RADIUS = 720;  // pixels
inline constexpr int32_t DEFAULT_DW_SCALE = 1331;  // 1/1024

// The calibration picture, pixels.
inline constexpr int32_t DEFAULT_CW = KORAM_TRACK_FS_DEFAULT_CW;
inline constexpr int32_t DEFAULT_CH = KORAM_TRACK_FS_DEFAULT_CH;

// Words kept and reported only.
inline constexpr int32_t DEFAULT_RESERVED_A = 102;
inline constexpr int32_t DEFAULT_RESERVED_B = 130;
inline constexpr int32_t DEFAULT_RESERVED_C = 1920;
inline constexpr int32_t DEFAULT_RESERVED_D = 1080;
inline constexpr int32_t DEFAULT_RESERVED_E = 1900;
inline constexpr int32_t DEFAULT_RESERVED_F = 60;

}  // namespace zelt
