// The camera setup of an instance (master camera model, picture sizes, lens,
// calibration picture, zoom list), how it becomes a configured instance, and
// the readable JSON written beside a calibration result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json.h"
#include "zelt/zelt.hpp"

namespace zelt_tool {

struct CameraSetup {
  zelt::CameraModel model = zelt::CameraModel::pinhole;
  int32_t mimg_width = 1920, mimg_height = 1080;   // master picture
  int32_t himg_width = 1920, himg_height = 1080;   // dome picture
  int32_t timg_width = 960, timg_height = 540;     // tracking picture
  int32_t calib_width = 1280, calib_height = 960;  // the library's calibration picture
  // Fisheye lens: circle centre and radius in pixels, polynomial coefficients.
  int32_t cx = 0, cy = 0, cr = 0;
  int32_t f1 = -4453, f2 = -88750, f3 = 90000;
  std::vector<int32_t> zoom_list{10, 20, 30, 40, 50, 60, 80, 100, 120, 150, 200};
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

}  // namespace zelt_tool
