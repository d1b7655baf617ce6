// Scene geometry: camera and dome projections on a flat ground (see
// geometry.h for the frames and angle conventions).
#include "common/geometry.h"

#include <algorithm>

namespace zelt_tool {

double angle_between(Vec3 a, Vec3 b) {
  // atan2 of the cross and dot products stays accurate for tiny angles.
  return rad2deg(std::atan2(norm(cross(a, b)), dot(a, b)));
}

double wrap360(double a) {
  a = std::fmod(a, 360.0);
  return a < 0 ? a + 360.0 : a;
}

double wrap180(double a) {
  a = wrap360(a + 180.0);
  return a - 180.0;
}

bool hit_ground(Vec3 origin, Vec3 dir, Vec3 *out) {
  if (dir.z >= -1e-12) return false;
  const double s = -origin.z / dir.z;
  *out = origin + s * dir;
  return true;
}

const char *terrain_name(Terrain t) {
  switch (t) {
    case Terrain::slope:
      return "slope";
    case Terrain::steps:
      return "steps";
    case Terrain::flat:
      break;
  }
  return "flat";
}

bool parse_terrain(const std::string &name, Terrain *t) {
  for (Terrain k : {Terrain::flat, Terrain::slope, Terrain::steps}) {
    if (name == terrain_name(k)) {
      *t = k;
      return true;
    }
  }
  return false;
}

double Ground::height(double, double y) const {
  switch (terrain) {
    case Terrain::slope:
      return (y - kSlopeLevelY) * std::tan(deg2rad(kSlopeDeg));
    case Terrain::steps:
      return y >= kStepY ? kStepHeight : 0;
    case Terrain::flat:
      break;
  }
  return 0;
}

namespace {

// The first of the ray's meetings with the steps: the lower level south of
// the step, the upper one north of it, the riser between them.
bool hit_steps(Vec3 o, Vec3 d, Vec3 *out) {
  double best = -1;
  auto take = [&](double t, bool ok) {
    if (ok && t > 1e-12 && (best < 0 || t < best)) best = t;
  };
  if (d.z < 0) {
    const double tu = (kStepHeight - o.z) / d.z, tl = -o.z / d.z;
    take(tu, o.y + tu * d.y >= kStepY);
    take(tl, o.y + tl * d.y < kStepY);
  }
  if (d.y != 0) {
    const double tr = (kStepY - o.y) / d.y, z = o.z + tr * d.z;
    take(tr, z >= 0 && z <= kStepHeight);
  }
  if (best < 0) return false;
  *out = o + best * d;
  return true;
}

}  // namespace

bool Ground::hit(Vec3 origin, Vec3 dir, Vec3 *out) const {
  if (terrain == Terrain::steps) return hit_steps(origin, dir, out);
  if (terrain == Terrain::flat) return hit_ground(origin, dir, out);
  // The plane z = (y - y0) tan(slope).
  const double k = std::tan(deg2rad(kSlopeDeg));
  const double den = dir.z - dir.y * k;
  if (den >= -1e-12) return false;
  const double t = ((origin.y - kSlopeLevelY) * k - origin.z) / den;
  if (t <= 0) return false;
  *out = origin + t * dir;
  return true;
}

Vec3 DomeGeometry::direction(double pan, double tilt) const {
  const double az = deg2rad(heading + pan), t = deg2rad(tilt);
  return {std::cos(t) * std::cos(az), std::cos(t) * std::sin(az), -std::sin(t)};
}

void DomeGeometry::angles(Vec3 dir, double *pan, double *tilt) const {
  const double h = std::hypot(dir.x, dir.y);
  *tilt = rad2deg(std::atan2(-dir.z, h));
  *pan = wrap360(rad2deg(std::atan2(dir.y, dir.x)) - heading);
}

bool DomeGeometry::project(double pan, double tilt, double zoom_tenths, Vec3 point, double *u,
                           double *v) const {
  const Vec3 f = direction(pan, tilt);
  const double az = deg2rad(heading + pan);
  const Vec3 right{std::sin(az), -std::cos(az), 0};
  const Vec3 up = cross(right, f);
  const Vec3 d = point - pos;
  const double zf = dot(d, f);
  if (zf <= 0) return false;
  const double fp = focal_px(zoom_tenths);
  *u = fp * dot(d, right) / zf;
  *v = -fp * dot(d, up) / zf;
  return true;
}

bool DomeGeometry::in_view(double pan, double tilt, double zoom_tenths, Vec3 point) const {
  double u, v;
  if (!project(pan, tilt, zoom_tenths, point, &u, &v)) return false;
  return std::fabs(u) <= himg_width / 2.0 && std::fabs(v) <= himg_height / 2.0;
}

namespace {

struct Basis {
  Vec3 f, r, d;  // forward, picture right, picture down
};

Basis pinhole_basis(const PinholeCamera &c) {
  const double az = deg2rad(c.heading), p = deg2rad(c.pitch);
  Basis b;
  b.f = {std::cos(p) * std::cos(az), std::cos(p) * std::sin(az), -std::sin(p)};
  b.r = {std::sin(az), -std::cos(az), 0};
  b.d = cross(b.f, b.r);
  return b;
}

}  // namespace

Vec3 PinholeCamera::ray(double px, double py) const {
  const Basis b = pinhole_basis(*this);
  const double fp = focal_px();
  return unit(b.f + ((px - width / 2.0) / fp) * b.r + ((py - height / 2.0) / fp) * b.d);
}

bool PinholeCamera::project(Vec3 p, double *px, double *py) const {
  const Basis b = pinhole_basis(*this);
  const Vec3 d = p - pos;
  const double zf = dot(d, b.f);
  if (zf <= 1e-9) return false;
  const double fp = focal_px();
  *px = width / 2.0 + fp * dot(d, b.r) / zf;
  *py = height / 2.0 + fp * dot(d, b.d) / zf;
  return true;
}

Vec3 FisheyeCamera::ray(double px, double py) const {
  const double dx = px - cx, dy = py - cy;
  const double t = std::hypot(dx, dy) / cr;
  const double dep = deg2rad(depression(t));
  const double az = deg2rad(heading - 90.0) + std::atan2(dx, dy);
  return {std::cos(dep) * std::cos(az), std::cos(dep) * std::sin(az), -std::sin(dep)};
}

bool FisheyeCamera::project(Vec3 p, double *px, double *py) const {
  const Vec3 d = p - pos;
  const double dep = rad2deg(std::atan2(-d.z, std::hypot(d.x, d.y)));
  // The depression falls monotonically from the centre to the rim: bisect.
  if (dep > depression(0) || dep < depression(1)) return false;
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (depression(mid) > dep ? lo : hi) = mid;
  }
  const double r = 0.5 * (lo + hi) * cr;
  const double a = std::atan2(d.y, d.x) - deg2rad(heading - 90.0);  // from +y toward +x
  *px = cx + r * std::sin(a);
  *py = cy + r * std::cos(a);
  return true;
}

}  // namespace zelt_tool
