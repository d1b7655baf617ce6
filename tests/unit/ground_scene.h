// A ground-truth scene for the ground-plane model's tests and benchmarks,
// written with the standard library alone (so that the interface tests can
// use it too): a flat ground
// (z = 0, or a plane tilted about the x axis), a master camera (a fisheye
// looking straight down, or an ordinary lens looking north and down) and a
// dome anywhere beside it. World: x east, y north, z up, metres. The dome's
// pan grows counterclockwise seen from above from its heading; its tilt
// grows downward. Angles in degrees unless named tenths.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "koram_track_fs.h"

namespace zelt_test {

constexpr double kPi = 3.14159265358979323846;
inline double rad(double d) {
  return d * kPi / 180;
}
inline double deg(double r) {
  return r * 180 / kPi;
}

struct V3 {
  double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(double k, V3 a) {
  return {k * a.x, k * a.y, k * a.z};
}
inline double dot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double len(V3 a) {
  return std::sqrt(dot(a, a));
}
inline double angle(V3 a, V3 b) {
  double c = dot(a, b) / (len(a) * len(b));
  c = c > 1 ? 1 : (c < -1 ? -1 : c);
  return deg(std::acos(c));
}

// A pixel, and a dome pan and tilt in tenths.
struct Px {
  int32_t x = 0, y = 0;
};

// The fisheye lens of the library's model: centre and radius (pixels), the
// radius-to-tilt polynomial (thousandths of a degree).
struct Lens {
  int32_t cx, cy, cr, f1, f2, f3;
};

struct Scene {
  bool fisheye = true;
  V3 cam{0, 0, 4};
  V3 dome{0, 0, 4};
  double dome_heading = 30;
  double slope = 0;  // degrees, the ground rising toward the north
  // Fisheye: picture 2048 x 2048, lens circle (1024, 1024, 1000), the
  // library's Init polynomial; picture +x east, +y south.
  Lens lens{1024,
            1024,
            1000,
            KORAM_TRACK_FS_DEFAULT_LENS_F1,
            KORAM_TRACK_FS_DEFAULT_LENS_F2,
            KORAM_TRACK_FS_DEFAULT_LENS_F3};
  // Ordinary lens: 1920 x 1080, 60 degrees wide, looking north 30 degrees
  // down; the library works in the 1280 x 960 calibration picture.
  int32_t width = 1920, height = 1080, cw = 1280, ch = 960;
  double pitch = 30;

  static Scene fisheye_at(V3 offset) {
    Scene s;
    s.dome = s.cam + offset;
    return s;
  }
  static Scene pinhole_at(V3 offset) {
    Scene s;
    s.fisheye = false;
    s.cam = {0, 0, 6};
    s.dome = s.cam + offset;
    s.dome_heading = 85;
    return s;
  }

  double focal() const { return width / 2.0 / std::tan(rad(30)); }

  // The ground height at (x, y).
  double ground_z(double, double y) const { return y * std::tan(rad(slope)); }

  // Where the ray from the master camera through a master pixel (the
  // master picture's, not the calibration picture's) meets the ground.
  bool ground_of(double px, double py, V3 *g) const {
    const V3 d = ray(px, py);
    // Plane z = y tan(slope): solve cam + k d.
    const double ts = std::tan(rad(slope));
    const double den = d.z - ts * d.y;
    if (den >= 0) return false;
    const double k = (ts * cam.y - cam.z) / den;
    *g = cam + k * d;
    return true;
  }

  V3 ray(double px, double py) const {
    if (fisheye) {
      // The lens polynomial's tilt at the normalised radius, at the picture
      // angle from +y toward +x; picture +x east, +y south, lens axis down.
      const double dx = px - lens.cx, dy = py - lens.cy;
      double t = std::sqrt(dx * dx + dy * dy) / lens.cr;
      if (t > 1) t = 1;
      const double tilt = rad((lens.f1 * t * t + lens.f2 * t + lens.f3) / 1000.0);
      const double a = std::atan2(dx, dy);
      return {std::cos(tilt) * std::sin(a), -std::cos(tilt) * std::cos(a), -std::sin(tilt)};
    }
    const double f = focal();
    const double x = (px - width / 2.0) / f, y = (py - height / 2.0) / f;
    // Camera axes: right = east, down, forward = north tilted down.
    const double cp = std::cos(rad(pitch)), sp = std::sin(rad(pitch));
    const V3 fwd{0, cp, -sp}, right{1, 0, 0}, down{0, -sp, -cp};
    return fwd + x * right + y * down;
  }

  // The master pixel of a world point (false behind or outside the picture).
  bool pixel_of(V3 p, double *px, double *py) const {
    const V3 v = p - cam;
    if (!fisheye) {
      const double cp = std::cos(rad(pitch)), sp = std::sin(rad(pitch));
      const V3 fwd{0, cp, -sp}, right{1, 0, 0}, down{0, -sp, -cp};
      const double z = dot(v, fwd);
      if (z <= 0) return false;
      *px = width / 2.0 + focal() * dot(v, right) / z;
      *py = height / 2.0 + focal() * dot(v, down) / z;
      return *px >= 0 && *py >= 0 && *px < width && *py < height;
    }
    // Depression below the horizon, in tenths, then the lens radius by
    // bisection (the polynomial falls from 900 at the centre).
    const double hz = std::sqrt(v.x * v.x + v.y * v.y);
    const double dep = deg(std::atan2(-v.z, hz)) * 10;
    double lo = 0, hi = 1;
    auto tilt = [&](double t) { return (lens.f1 * t * t + lens.f2 * t + lens.f3) / 100.0; };
    if (dep < tilt(1)) return false;
    for (int i = 0; i < 80; ++i) {
      const double mid = (lo + hi) / 2;
      (tilt(mid) > dep ? lo : hi) = mid;
    }
    const double t = (lo + hi) / 2;
    const double ex = v.x / hz, sy = -v.y / hz;  // picture +x, +y
    *px = lens.cx + t * lens.cr * ex;
    *py = lens.cy + t * lens.cr * sy;
    return true;
  }

  // Dome pan (its own convention, degrees 0..360) and tilt toward a point.
  void aim(V3 p, double *pan, double *tilt) const {
    const V3 v = p - dome;
    double a = deg(std::atan2(v.y, v.x)) - dome_heading;
    while (a < 0) a += 360;
    while (a >= 360) a -= 360;
    *pan = a;
    *tilt = deg(std::atan2(-v.z, std::sqrt(v.x * v.x + v.y * v.y)));
  }
  V3 dome_dir(double pan, double tilt) const {
    const double az = rad(pan + dome_heading), t = rad(tilt);
    return {std::cos(t) * std::cos(az), std::cos(t) * std::sin(az), -std::sin(t)};
  }

  // The pixel the library's fits see: the master pixel, or for an ordinary
  // lens the calibration picture's (the library's integer rescale).
  Px lib_pixel(int32_t px, int32_t py) const {
    if (fisheye) return {px, py};
    return {px * cw / width, py * ch / height};
  }
  // The master pixel of a library pixel.
  void master_pixel(Px q, double *px, double *py) const {
    *px = fisheye ? q.x : q.x * double(width) / cw;
    *py = fisheye ? q.y : q.y * double(height) / ch;
  }
};

// The rectangle of an upright object 0.6 m wide and 1.7 m tall standing at
// a ground point: for a fisheye the box round it (it is seen from above),
// for an ordinary lens a board facing the camera. In library pixels:
// centre and half sides. False when the camera does not see all of it.
inline bool object_rect(const Scene &s, V3 g, double *cx, double *cy, double *hw, double *hh) {
  std::vector<V3> corners;
  const double w = 0.3, up = 1.7;
  if (s.fisheye) {
    for (double z : {0.0, up})
      for (double dx : {-w, w})
        for (double dy : {-w, w}) corners.push_back(g + V3{dx, dy, z});
  } else {
    for (double z : {0.0, up})
      for (double dx : {-w, w}) corners.push_back(g + V3{dx, 0, z});
  }
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  for (const V3 &c : corners) {
    double px, py;
    if (!s.pixel_of(c, &px, &py)) return false;
    if (!s.fisheye) {  // into the calibration picture
      px *= double(s.cw) / s.width;
      py *= double(s.ch) / s.height;
    }
    x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
  }
  *cx = (x0 + x1) / 2, *cy = (y0 + y1) / 2, *hw = (x1 - x0) / 2, *hh = (y1 - y0) / 2;
  return true;
}

// The dome's axes: x along its pan 0, y along its pan -90 degrees (the
// library's pan convention runs the other way), z down.
inline V3 in_dome_axes(const Scene &s, V3 v) {
  const double h = rad(s.dome_heading);
  return {v.x * std::cos(h) + v.y * std::sin(h), v.x * std::sin(h) - v.y * std::cos(h), -v.z};
}

struct ScenePair {
  Px pos;  // the library's pixel
  Px agl;  // dome pan, tilt in tenths (rounded)
  V3 ground;
};

inline int32_t tenths(double d) {
  return static_cast<int32_t>(std::lround(d * 10));
}

// Pairs over the ground the master camera sees: rings round the lens centre
// (fisheye) or a grid over the picture (ordinary lens); pixels whole, dome
// angles rounded to tenths.
inline std::vector<ScenePair> scene_pairs(const Scene &s, int count = 24) {
  std::vector<ScenePair> out;
  for (int k = 0; k < count; ++k) {
    double px, py;
    if (s.fisheye) {
      const int ring = k % 3, j = k / 3, per = (count + 2) / 3;
      const double t = 0.3 + 0.25 * ring, a = 2 * kPi * (j + 0.5 * ring) / per;
      px = s.lens.cx + t * s.lens.cr * std::sin(a);
      py = s.lens.cy + t * s.lens.cr * std::cos(a);
    } else {
      const int cols = 6, rows = (count + cols - 1) / cols, c = k % cols, r = k / cols;
      px = s.width * (0.08 + 0.84 * c / (cols - 1));
      py = s.height * (0.35 + 0.6 * r / (rows > 1 ? rows - 1 : 1));
    }
    int32_t ix = static_cast<int32_t>(std::lround(px)), iy = static_cast<int32_t>(std::lround(py));
    if (!s.fisheye) {  // pixels that the rescale into the calibration picture keeps exact
      ix -= ix % 3;
      iy -= iy % 9;
    }
    V3 g;
    if (!s.ground_of(ix, iy, &g)) continue;
    double pan, tilt;
    s.aim(g, &pan, &tilt);
    int32_t p10 = tenths(pan);
    if (p10 >= 3600) p10 -= 3600;
    out.push_back({s.lib_pixel(ix, iy), {p10, tenths(tilt)}, g});
  }
  return out;
}

// The angle between the model's direction d (dome axes) and the scene's
// true direction from the dome to p.
inline double error_to(const Scene &s, const double d[3], V3 p) {
  return angle(V3{d[0], d[1], d[2]}, in_dome_axes(s, p - s.dome));
}

}  // namespace zelt_test
