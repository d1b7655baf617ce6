// The camera setup of an instance (master camera model, picture sizes, lens,
// calibration picture, zoom list), how it becomes a configured instance, and
// the readable JSON written beside a calibration result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/convention.h"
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
  // What calibrations on the instance fit (the dome at the master camera, or
  // anywhere beside it over one ground plane).
  zelt::CaliModel cali_model = zelt::CaliModel::colocated;
  // The dome's horizontal field of view at zoom 1, tenths of a degree (the
  // library's hfov, which every zoom from a field of view is proportional
  // to); 0 leaves the library's Init value, 60 (6 degrees).
  int32_t dome_hfov = 0;
  // How the dome counts its pan and tilt (common/convention.h): pairs and
  // readings are turned into the library's convention, answers back.
  DomeConvention convention;
};

// The bounds of a setup's values, the same for a setup from the command
// line, from a calibration's JSON or from a workbench request: pictures of
// 1..kMaxPicture pixels a side (positions cross the library as 1/8192 of
// the size), 1..kMaxZoomList zoom entries of 1..kMaxZoom tenths, a fisheye
// lens circle whose centre lies in the master picture and whose radius is
// 1..kMaxPicture, lens coefficients within +-kMaxLensCoefficient, a dome
// field of view of 1..kMaxDomeHfov tenths (or 0: not set).
inline constexpr int32_t kMaxPicture = 8192;
inline constexpr size_t kMaxZoomList = 64;
inline constexpr int32_t kMaxZoom = 10000;
inline constexpr int32_t kMaxLensCoefficient = 10000000;
inline constexpr int32_t kMaxDomeHfov = 3600;  // tenths of a degree; 0: not set

// The sizes a calibration result may have, one for each kind of result: a
// result file is read up to the largest and refused at any other size.
struct ResultSize {
  size_t bytes;
  const char *kind;  // for messages: "24 (pinhole) or 72 (fisheye) bytes"
};
inline constexpr ResultSize kResultSizes[] = {{KORAM_TRACK_FS_MAT_SIZE_PINHOLE, "pinhole"},
                                              {KORAM_TRACK_FS_MAT_SIZE_FISHEYE, "fisheye"},
                                              {KORAM_TRACK_FS_MAT_SIZE_GROUND, "ground plane"}};

const char *model_name(zelt::CameraModel m);
// "colocated" or "ground-plane", and back (false for anything else).
const char *cali_model_name(zelt::CaliModel m);
bool parse_cali_model(const std::string &name, zelt::CaliModel *m);

// Reads the setup object `j` (its members named from `path`, "setup") over
// the values *s holds: absent members keep them, unless `required`, where
// model and master_picture, and for a fisheye the lens with cx, cy and cr,
// must be there (calibration_model may always be absent: colocated;
// pan_direction and tilt_sign too: the library's "ccw" and "down"). Every
// value is checked as check_setup checks it.
bool read_setup(const Json &j, const std::string &path, bool required, CameraSetup *s,
                BadField *bad);

// Checks the values of a setup put together from any source (its members
// named from `path`). The lens is checked for a fisheye setup that has one
// (a radius other than 0).
bool check_setup(const CameraSetup &s, const std::string &path, BadField *bad);

// A new instance configured for the setup.
zelt::Result<zelt::Instance> make_instance(const CameraSetup &s);

// JSON of a setup and a calibration result (read back with read_setup). The
// result's bytes are stored in hex as well, so the JSON alone is enough to
// restore them.
Json setup_json(const CameraSetup &s);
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
