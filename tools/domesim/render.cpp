// The scene's pictures and their JPEG encoding (conventions in render.h).
#include "domesim/render.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace zelt_tool {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// 3x5 digits, a row of three bits each from the top.
const uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

constexpr double kMarkerRadius = 0.35;
constexpr double kCell = 0.16;  // metres per bit of a digit

// Whether the ground point lies on a stroke of marker m's number, which is
// painted east of the disc, read from the south (x to the right, y up).
bool on_number(const GroundMarker &m, double x, double y) {
  const std::string text = std::to_string(m.number);
  const double x0 = m.at.x + kMarkerRadius + 0.15, y0 = m.at.y - 2.5 * kCell;
  const double lx = (x - x0) / kCell, ly = (y - y0) / kCell;
  if (lx < 0 || ly < 0 || ly >= 5) return false;
  const int digit = int(lx) / 4, col = int(lx) % 4;
  if (digit >= int(text.size()) || col >= 3) return false;
  const int row = 4 - int(ly);
  return (kDigits[text[size_t(digit)] - '0'][row] >> (2 - col)) & 1;
}

Rgb ground_colour(Vec3 g, const std::vector<GroundMarker> &marks) {
  for (const GroundMarker &m : marks) {
    const double dx = g.x - m.at.x, dy = g.y - m.at.y;
    if (dx * dx + dy * dy <= kMarkerRadius * kMarkerRadius) return {220, 30, 30};
    if (std::fabs(dx) < 1.5 && std::fabs(dy) < 1.0 && on_number(m, g.x, g.y)) return {250, 250, 250};
  }
  // A metre grid, heavier every 5 m.
  const double fx = g.x - std::floor(g.x), fy = g.y - std::floor(g.y);
  const bool five = std::fabs(std::remainder(g.x, 5.0)) < 0.04 || std::fabs(std::remainder(g.y, 5.0)) < 0.04;
  if (five) return {60, 70, 60};
  if (fx < 0.02 || fx > 0.98 || fy < 0.02 || fy > 0.98) return {110, 130, 105};
  return {150, 175, 120};
}

template <class RayFn>
Picture render(int w, int h, RayFn ray, Vec3 origin) {
  Picture p;
  p.width = std::max(1, w);
  p.height = std::max(1, h);
  p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
  const std::vector<GroundMarker> marks = ground_markers();
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      Rgb c{170, 200, 235};  // sky
      Vec3 dir;
      Vec3 g;
      if (!ray(x + 0.5, y + 0.5, &dir)) {
        c = {0, 0, 0};  // outside the lens circle
      } else if (hit_ground(origin, dir, &g)) {
        c = ground_colour(g, marks);
      }
      uint8_t *o = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
      o[0] = c.r, o[1] = c.g, o[2] = c.b;
    }
  }
  return p;
}

}  // namespace

std::vector<GroundMarker> ground_markers() {
  std::vector<GroundMarker> m;
  int n = 1;
  for (int y = 6; y <= 22; y += 4) {
    for (int x = -8; x <= 8; x += 4) m.push_back({n++, Vec3{double(x), double(y), 0}});
  }
  return m;
}

Picture render_master(const PinholeCamera &cam, double scale) {
  return render(
      int(cam.width * scale), int(cam.height * scale),
      [&](double x, double y, Vec3 *d) {
        *d = cam.ray(x / scale, y / scale);
        return true;
      },
      cam.pos);
}

Picture render_master(const FisheyeCamera &cam, double scale) {
  return render(
      int(cam.width * scale), int(cam.height * scale),
      [&](double x, double y, Vec3 *d) {
        const double px = x / scale, py = y / scale;
        if (std::hypot(px - cam.cx, py - cam.cy) > cam.cr) return false;
        *d = cam.ray(px, py);
        return true;
      },
      cam.pos);
}

Picture render_dome(const DomeGeometry &dome, double pan, double tilt, double zoom_tenths,
                    double scale) {
  // The inverse of DomeGeometry::project: forward, right and up of the axis.
  const Vec3 f = dome.direction(pan, tilt);
  const double az = deg2rad(dome.heading + pan);
  const Vec3 right{std::sin(az), -std::cos(az), 0};
  const Vec3 up = cross(right, f);
  const double fp = dome.focal_px(zoom_tenths);
  const double cx = dome.himg_width / 2.0, cy = dome.himg_height / 2.0;
  return render(
      int(dome.himg_width * scale), int(dome.himg_height * scale),
      [&](double x, double y, Vec3 *d) {
        const double u = x / scale - cx, v = y / scale - cy;
        *d = fp * f + u * right + (-v) * up;
        return true;
      },
      dome.pos);
}

std::string encode_jpeg(const Picture &p, int quality) {
  tjhandle h = tjInitCompress();
  if (h == nullptr) return "";
  unsigned char *buf = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(h, p.rgb.data(), p.width, 0, p.height, TJPF_RGB, &buf, &size,
                             TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_FASTDCT);
  std::string out;
  if (rc == 0 && buf != nullptr) out.assign(reinterpret_cast<const char *>(buf), size);
  tjFree(buf);
  tjDestroy(h);
  return out;
}

}  // namespace zelt_tool
