// The camera setup of an instance (master camera model, picture sizes, lens,
// calibration picture, zoom list), how it becomes a configured instance, and
// the readable JSON written beside a calibration result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "zelt/zelt.hpp"

namespace zelt_tool {

// A followed object's history as the tool hands it to the library: its
// rectangles, newest first, at most as many as the library keeps of a
// trajectory.
constexpr size_t kHistoryCap = KORAM_TRACK_FS_MAX_TRK_POINTS;

struct CameraSetup {
  zelt::CameraModel model = zelt::CameraModel::pinhole;
  int32_t mimg_width = 1920, mimg_height = 1080;   // master picture
  int32_t himg_width = 1920, himg_height = 1080;   // dome picture
  int32_t timg_width = 960, timg_height = 540;     // tracking picture
  // The library's calibration picture.
  int32_t calib_width = KORAM_TRACK_FS_DEFAULT_CW, calib_height = KORAM_TRACK_FS_DEFAULT_CH;
  // Fisheye lens: circle centre and radius in pixels, polynomial coefficients
  // (the library's defaults).
  int32_t cx = 0, cy = 0, cr = 0;
  int32_t f1 = KORAM_TRACK_FS_DEFAULT_LENS_F1, f2 = KORAM_TRACK_FS_DEFAULT_LENS_F2, f3 = KORAM_TRACK_FS_DEFAULT_LENS_F3;
  std::vector<int32_t> zoom_list = zelt::InitParams{}.zoom_list;  // the wrapper's default
};

const char *model_name(zelt::CameraModel m);

// A new instance configured for the setup.
zelt::Result<zelt::Instance> make_instance(const CameraSetup &s);

// JSON of a setup and a calibration result, and back. The result's bytes are
// stored in hex as well, so the JSON alone is enough to restore them.
Json setup_json(const CameraSetup &s);
bool setup_from_json(const Json &j, CameraSetup *s, std::string *error);
Json calibration_json(const CameraSetup &s, const zelt::Calibration &c, size_t pairs);

// Result bytes as lower-case hexadecimal, and back (false on an odd length
// or a character that is not a hexadecimal digit).
std::string to_hex(const std::vector<unsigned char> &bytes);
bool from_hex(const std::string &hex, std::string *bytes);

// Writes the result bytes to `bin` and the JSON `j` to `json` beside them:
// both or neither (each goes to a temporary file beside its target first).
bool write_calibration(const std::string &bin, const std::string &json,
                       const zelt::Calibration &c, const Json &j);

}  // namespace zelt_tool
