// Scene geometry of the demonstration and the simulator: a flat ground seen
// by a master camera (pinhole or fisheye) and a pan-tilt-zoom dome.
//
// World frame: x east, y north, z up, metres; the ground is z = 0. Azimuths
// are in degrees counterclockwise from +x (seen from above).
//
// The dome's pan is counterclockwise seen from above, measured from its pan-0
// heading; that is the convention the library's pinhole model expects of the
// host (its fitted pan, 3600 minus the host's, grows toward +x of the master
// picture). Tilt is 0 at the horizon and grows downward. Both cross the
// library boundary in tenths of a degree; here they are doubles in degrees.
//
// Master-camera pixels: x to the right, y downward, the principal point at
// the picture centre; an integer pixel coordinate is the point itself.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "koram_track_fs.h"


namespace zelt_tool {

constexpr double kPi = 3.14159265358979323846;
constexpr double deg2rad(double d) {
  return d * kPi / 180.0;
}
constexpr double rad2deg(double r) {
  return r * 180.0 / kPi;
}

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(double k, Vec3 a) {
  return {k * a.x, k * a.y, k * a.z};
}
inline double dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(Vec3 a) {
  return std::sqrt(dot(a, a));
}
inline Vec3 unit(Vec3 a) {
  const double n = norm(a);
  return n > 0 ? (1.0 / n) * a : a;
}
// Angle between two directions, degrees.
double angle_between(Vec3 a, Vec3 b);
// Wraps an angle in degrees into [0, 360).
double wrap360(double a);
// Wraps a difference of angles in degrees into [-180, 180).
double wrap180(double a);

// Ray from a point along a direction meets the ground (z = 0) ahead of it.
bool hit_ground(Vec3 origin, Vec3 dir, Vec3 *out);

// The ground the targets walk on and the calibration points lie on: level
// (z = 0); tilted by 5 degrees, rising toward the north and level with z = 0
// at y = 10 (the middle of the walk); or two levels 0.3 m apart, the upper
// one north of y = 12, with a vertical step between them.
enum class Terrain { flat, slope, steps };
constexpr double kSlopeDeg = 5, kSlopeLevelY = 10;
constexpr double kStepHeight = 0.3, kStepY = 12;

const char *terrain_name(Terrain t);
// "flat", "slope" or "steps"; false for anything else.
bool parse_terrain(const std::string &name, Terrain *t);

struct Ground {
  Terrain terrain = Terrain::flat;
  // The ground's height at (x, y).
  double height(double x, double y) const;
  // Where a ray meets the ground first, ahead of its origin (which lies
  // above the ground).
  bool hit(Vec3 origin, Vec3 dir, Vec3 *out) const;
};

// The dome: position, pan-0 heading, picture size and lens.
struct DomeGeometry {
  Vec3 pos{0, 0, 5.6};
  double heading = 0;  // world azimuth of pan 0, degrees
  int32_t himg_width = 1920;
  int32_t himg_height = 1080;

  // Unit vector of the dome axis at a pan and tilt (degrees).
  Vec3 direction(double pan, double tilt) const;
  // Pan (0..360) and tilt of a direction.
  void angles(Vec3 dir, double *pan, double *tilt) const;
  // Pan and tilt that centre the dome on a point.
  void aim(Vec3 point, double *pan, double *tilt) const { angles(point - pos, pan, tilt); }
  // Focal length in dome pixels at a zoom in tenths: the lens whose field of
  // view the library's speed smoothing assumes (47/48 of the picture width
  // at 1x, square pixels).
  double focal_px(double zoom_tenths) const {
    return himg_width * 47.0 / 48.0 * zoom_tenths / 10.0;
  }
  double hfov_deg(double zoom_tenths) const {
    return 2 * rad2deg(std::atan(himg_width / 2.0 / focal_px(zoom_tenths)));
  }
  // Where a point lands in the dome picture, pixels from its centre; false
  // when it lies behind the dome.
  bool project(double pan, double tilt, double zoom_tenths, Vec3 point, double *u, double *v) const;
  bool in_view(double pan, double tilt, double zoom_tenths, Vec3 point) const;
};

// An ordinary-lens master camera (no distortion).
struct PinholeCamera {
  Vec3 pos{0, 0, 6};
  double heading = 90;  // world azimuth of the optical axis
  double pitch = 30;    // depression of the optical axis below the horizon
  int32_t width = 1920;
  int32_t height = 1080;
  double hfov = 60;  // horizontal field of view, degrees

  double focal_px() const { return width / 2.0 / std::tan(deg2rad(hfov / 2)); }
  Vec3 ray(double px, double py) const;
  bool project(Vec3 p, double *px, double *py) const;
};

// A fisheye master camera looking straight down. Its picture x axis points
// at the world azimuth `heading`, y at heading - 90 degrees. A pixel at
// distance r from the lens centre sees a depression of
// (f1 t^2 + f2 t + f3) / 1000 degrees, t = r / cr, at the picture angle
// measured from +y toward +x: the lens model of the library.
struct FisheyeCamera {
  Vec3 pos{0, 0, 4};
  double heading = 0;
  int32_t width = 2048;
  int32_t height = 2048;
  int32_t cx = 1024, cy = 1024, cr = 1000;  // lens circle, pixels
  int32_t f1 = KORAM_TRACK_FS_DEFAULT_LENS_F1, f2 = KORAM_TRACK_FS_DEFAULT_LENS_F2, f3 = KORAM_TRACK_FS_DEFAULT_LENS_F3;

  double depression(double t) const { return (f1 * t * t + f2 * t + f3) / 1000.0; }
  Vec3 ray(double px, double py) const;
  bool project(Vec3 p, double *px, double *py) const;
};

}  // namespace zelt_tool
