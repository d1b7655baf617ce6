// The ground-plane fit of a test scene's pairs (unit tests and benchmarks,
// which reach the library's internal functions).
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/ground_fit.h"
#include "geometry/ground_plane.h"
#include "ground_scene.h"
#include "support/types.h"

namespace zelt_test {

inline zelt::gp_lens lens_of(const Scene &s) {
  return {s.lens.cx, s.lens.cy, s.lens.cr, s.lens.f1, s.lens.f2, s.lens.f3};
}

inline std::vector<zelt::pt32> pixels_of(const std::vector<ScenePair> &pairs) {
  std::vector<zelt::pt32> v;
  for (const ScenePair &p : pairs) v.push_back({p.pos.x, p.pos.y});
  return v;
}

inline std::vector<zelt::pt32> angles_of(const std::vector<ScenePair> &pairs) {
  std::vector<zelt::pt32> v;
  for (const ScenePair &p : pairs) v.push_back({p.agl.x, p.agl.y});
  return v;
}

inline zelt::gp_fit_input fit_input(const Scene &s, const std::vector<zelt::pt32> &pos,
                                    const std::vector<zelt::pt32> &agl) {
  return {pos.data(),
          agl.data(),
          int32_t(pos.size()),
          s.fisheye ? zelt::GP_CAMERA_FISHEYE : zelt::GP_CAMERA_PINHOLE,
          lens_of(s),
          s.cw,
          s.ch,
          s.width,
          s.height};
}

struct SceneFit {
  int32_t status = 0;
  zelt::gp_model m{};
  zelt::gp_figures f{};
};

// The library's fit of the pairs, for the scene's camera.
inline SceneFit fit_pairs(const Scene &s, const std::vector<ScenePair> &pairs) {
  const std::vector<zelt::pt32> pos = pixels_of(pairs), agl = angles_of(pairs);
  const zelt::gp_fit_input in = fit_input(s, pos, agl);
  std::vector<unsigned char> buf(size_t(zelt::gp_fit_buf_size(in.n)) + 16);
  SceneFit r;
  r.status = zelt::gp_fit(in, buf.data(), int32_t(buf.size()), &r.m, &r.f);
  return r;
}

}  // namespace zelt_test
