// Ground-truth calibration sets for the interface tests: point pairs of a
// known pinhole camera, converted back into the host's 1/8192 units.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "koram_track_fs.h"

namespace zelt_test {

constexpr double kPiF = 3.141592502593994;
inline double rad(double deg) {
  return kPiF * deg / 180.0;
}

// The host's 1/8192 value whose conversion (to the host picture, then into
// the calibration picture) lands exactly on pixel px.
inline int32_t host_units(int32_t px, int32_t host_size, int32_t cal_size) {
  const int32_t guess = int32_t(std::lround(double(px) * 8192.0 / cal_size));
  for (int32_t d = 0; d <= 40; ++d)
    for (int32_t v : {guess - d, guess + d}) {
      const int32_t host_px = v * host_size / 8192;
      if (host_px * cal_size / host_size == px) return v;
    }
  ADD_FAILURE() << "no host value for pixel " << px;
  return 0;
}

struct Camera {
  double fx, fy, u0, v0, a0, b0;  // pixels and degrees, the fit's convention
  // Pixel of a direction (pan, tilt in degrees, the fit's pan convention).
  void project(double pan, double tilt, int32_t &u, int32_t &v) const {
    const double sb = std::sin(rad(b0)), cb = std::cos(rad(b0));
    const double st = std::sin(rad(tilt)), ct = std::cos(rad(tilt));
    const double sp = std::sin(rad(pan - a0)), cp = std::cos(rad(pan - a0));
    const double zc = sb * st + cb * ct * cp, yc = cb * st - sb * ct * cp, xc = ct * sp;
    u = int32_t(std::lround(u0 + fx * xc / zc));
    v = int32_t(std::lround(v0 + fy * yc / zc));
  }
};

struct PinholeSet {
  std::vector<int32_t> px, py, ax, ay;
  KORAM_TRACK_FS_CALI_IN in{};
  // Directions in the fit's convention, degrees; the host's pans are
  // mirrored and wrapped into 0..3600.
  PinholeSet(const Camera &cam, const std::vector<std::pair<double, double>> &dirs) {
    for (auto [pan, tilt] : dirs) {
      int32_t u, v;
      cam.project(pan, tilt, u, v);
      px.push_back(host_units(u, 1920, 1280));
      py.push_back(host_units(v, 1080, 960));
      int32_t host_pan = 3600 - int32_t(std::lround(pan * 10));
      host_pan = ((host_pan % 3600) + 3600) % 3600;
      ax.push_back(host_pan);
      ay.push_back(int32_t(std::lround(tilt * 10)));
    }
    in.count = int32_t(px.size());
    in.mcam_px = px.data();
    in.mcam_py = py.data();
    in.hcam_ax = ax.data();
    in.hcam_ay = ay.data();
    in.mimg_width = 1920;
    in.mimg_height = 1080;
    in.user_data = 4242;
  }
};

inline const std::vector<std::pair<double, double>> kDirs = {
    {100, 20}, {140, 20}, {100, 40}, {140, 40}, {120, 30}, {110, 25}, {130, 35}, {105, 38}};

}  // namespace zelt_test
