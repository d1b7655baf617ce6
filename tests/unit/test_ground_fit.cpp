// The ground-plane fit against a ground-truth scene: recovery of the model
// for domes from the master camera's place to 10 m away, for both cameras;
// the plane, the master camera's place and the focal length it finds; the
// aim at an upright object; its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "geometry/ground_fit.h"
#include "geometry/ground_plane.h"
#include "ground_fit_scene.h"
#include "support/common.h"

using namespace zelt;
using namespace zelt_test;

namespace {

struct Offset {
  V3 v;
  const char *name;
};
const Offset kOffsets[] = {{{0, 0, 0}, "at the camera"},   {{0.15, 0, -0.05}, "0.15 m"},
                           {{1, 0, 0}, "1 m east"},        {{2, 1, -0.5}, "(2, 1, -0.5) m"},
                           {{5, 0, 0}, "5 m east"},        {{10, 0, 0}, "10 m east"}};

// The worst pointing error of the model over a grid of ground points the
// master camera sees (library pixels).
double grid_worst(const Scene &s, const gp_model &m) {
  double worst = 0;
  const int w = s.fisheye ? 2048 : s.cw, h = s.fisheye ? 2048 : s.ch;
  for (int y = 5; y < h; y += 37) {
    for (int x = 3; x < w; x += 41) {
      if (s.fisheye && std::hypot(x - 1024, y - 1024) > 900) continue;
      double px, py;
      s.master_pixel({x, y}, &px, &py);
      V3 g;
      if (!s.ground_of(px, py, &g) || len(g - s.cam) > 40) continue;
      double d[3];
      gp_ground_dir(m, lens_of(s), x, y, d);
      // The rounded angles, as the jobs hand them on.
      int32_t pan, tilt;
      gp_angles(d, &pan, &tilt);
      double r[3], e1[3], e2[3];
      gp_dome_frame(-pan, tilt, r, e1, e2);
      worst = std::max(worst, error_to(s, r, g));
    }
  }
  return worst;
}

// The master camera seen from the dome, in the dome's axes, in units of
// the master camera's height above the flat ground.
V3 master_seen_from_dome(const Scene &s) {
  return (1 / s.cam.z) * in_dome_axes(s, s.cam - s.dome);
}

TEST(GroundFit, RecoversTheSceneAtEveryOffset) {
  for (bool fisheye : {true, false}) {
    for (const Offset &o : kOffsets) {
      const Scene s = fisheye ? Scene::fisheye_at(o.v) : Scene::pinhole_at(o.v);
      const std::string what = std::string(fisheye ? "fisheye, " : "ordinary lens, ") + o.name;
      const SceneFit r = fit_pairs(s, scene_pairs(s));
      ASSERT_EQ(r.status, 1) << what;
      // Only the rounding of the pairs' pixels and tenths is left.
      EXPECT_LT(r.f.rms_deg, 0.05) << what;
      EXPECT_LT(r.f.max_deg, 0.1) << what;
      EXPECT_LT(grid_worst(s, r.m), 0.15) << what;
      const bool near = len(o.v) < 0.5;
      EXPECT_EQ((r.f.flags & GP_FLAG_LEVEL) != 0, len(o.v) == 0) << what;
      if (!near) {
        // The plane: straight down for the fisheye, 30 degrees off the
        // ordinary lens's axis.
        const V3 n{r.m.n[0], r.m.n[1], r.m.n[2]};
        EXPECT_LT(angle(n, fisheye ? V3{0, 0, 1} : V3{0, 0.8660254, 0.5}), 0.5) << what;
        EXPECT_LT(len(V3{r.m.t[0], r.m.t[1], r.m.t[2]} - master_seen_from_dome(s)),
                  0.01 + 0.01 * len(o.v))
            << what;
      }
      if (!fisheye) {
        EXPECT_EQ(r.f.flags & GP_FLAG_FOCAL_ASSUMED, 0) << what;
        EXPECT_NEAR(r.m.fx / (s.focal() * s.cw / s.width), 1, 0.005) << what;
        EXPECT_NEAR(r.m.fy / (s.focal() * s.ch / s.height), 1, 0.005) << what;
      }
    }
  }
}

TEST(GroundFit, FindsASlopingGroundsPlane) {
  for (bool fisheye : {true, false}) {
    Scene s = fisheye ? Scene::fisheye_at({2, 1, -0.5}) : Scene::pinhole_at({2, 1, -0.5});
    s.slope = 5;
    const SceneFit r = fit_pairs(s, scene_pairs(s));
    ASSERT_EQ(r.status, 1) << fisheye;
    EXPECT_LT(grid_worst(s, r.m), 0.15) << fisheye;
    // The ground rises toward the north: its normal leans 5 degrees south
    // of the vertical (picture +y for the fisheye, toward the ordinary
    // lens).
    const V3 n{r.m.n[0], r.m.n[1], r.m.n[2]};
    const double c = std::cos(rad(5)), sn = std::sin(rad(5));
    const V3 truth = fisheye ? V3{0, -sn, c} : V3{0, 0.8660254 * c - 0.5 * sn, 0.5 * c + 0.8660254 * sn};
    // The fisheye's plane is exact; the ordinary lens's focal length comes
    // from the dome hanging level over level ground, and is off on a slope
    // (here by 2 %, the plane by 2 degrees).
    EXPECT_LT(angle(n, truth), fisheye ? 0.5 : 3.0) << fisheye;
    if (!fisheye) EXPECT_NEAR(r.m.fx / (s.focal() * s.cw / s.width), 1, 0.03);
  }
}

TEST(GroundFit, FollowsADomeThatPansTheOtherWay) {
  for (bool fisheye : {true, false}) {
    const Scene s = fisheye ? Scene::fisheye_at({1, 0, 0}) : Scene::pinhole_at({1, 0, 0});
    std::vector<ScenePair> pairs = scene_pairs(s);
    for (ScenePair &p : pairs) p.agl.x = p.agl.x == 0 ? 0 : 3600 - p.agl.x;
    const SceneFit r = fit_pairs(s, pairs);
    ASSERT_EQ(r.status, 1) << fisheye;
    EXPECT_LT(r.f.max_deg, 0.1) << fisheye;
    // The directions come out mirrored with the pans: the model hands that
    // dome its own pans.
    for (const ScenePair &p : pairs) {
      double d[3];
      gp_ground_dir(r.m, lens_of(s), p.pos.x, p.pos.y, d);
      int32_t pan, tilt;
      gp_angles(d, &pan, &tilt);
      const int32_t own = pan == 0 ? 0 : 3600 - pan;
      EXPECT_LE(std::abs(own - p.agl.x) % 3599, 1) << fisheye;
      EXPECT_LE(std::abs(tilt - p.agl.y), 1) << fisheye;
    }
  }
}

// An upright object, 0.6 m wide and 1.7 m tall, at ground points over the
// walk: the dome aims at its centre from its rectangle, far better than at
// the ground seen at the rectangle's centre or its foot.
TEST(GroundFit, AimsAtTheCentreOfAnUprightObject) {
  struct Row {
    bool fisheye;
    V3 offset;
    double mean_bound;
  } rows[] = {{true, {0, 0, 0}, 0.3},  {true, {1, 0, 0}, 0.4},  {true, {5, 0, 0}, 1.0},
              {false, {0, 0, 0}, 0.1}, {false, {1, 0, 0}, 0.1}, {false, {5, 0, 0}, 0.1}};
  for (const Row &row : rows) {
    const Scene s = row.fisheye ? Scene::fisheye_at(row.offset) : Scene::pinhole_at(row.offset);
    const SceneFit r = fit_pairs(s, scene_pairs(s));
    ASSERT_EQ(r.status, 1);
    double vertical[3];
    gp_vertical(r.m, lens_of(s), vertical);
    double sum = 0, sum_ground = 0;
    int n = 0;
    for (double y = 3; y <= 20; y += 1.5) {
      for (double x = -8; x <= 8; x += 1.5) {
        const V3 g{x, y, 0};
        double cx, cy, hw, hh;
        if (!object_rect(s, g, &cx, &cy, &hw, &hh)) continue;
        double d[3], dg[3];
        gp_object_dir(r.m, lens_of(s), vertical, cx, cy, hw, hh, d);
        gp_ground_dir(r.m, lens_of(s), cx, row.fisheye ? cy : cy + hh, dg);
        const V3 centre = g + V3{0, 0, 0.85};
        sum += error_to(s, d, centre);
        sum_ground += error_to(s, dg, centre);
        ++n;
      }
    }
    ASSERT_GT(n, 50);
    EXPECT_LT(sum / n, row.mean_bound) << row.fisheye << " " << row.offset.x;
    // A fisheye at the dome's place sees the centre along the rectangle's
    // centre; away from it, and for an ordinary lens, the ground there is
    // far from the centre.
    if (row.fisheye && row.offset.x == 0)
      EXPECT_NEAR(sum / n, sum_ground / n, 1e-6);
    else
      EXPECT_LT(sum / n, sum_ground / n / 3) << row.fisheye << " " << row.offset.x;
  }
}

// Pairs of ground points chosen in the scene (metres).
std::vector<ScenePair> pairs_at(const Scene &s, const std::vector<V3> &ground) {
  std::vector<ScenePair> out;
  for (const V3 &g : ground) {
    double px, py, pan, tilt;
    if (!s.pixel_of(g, &px, &py)) continue;
    const int32_t ix = int32_t(std::lround(px)), iy = int32_t(std::lround(py));
    s.aim(g, &pan, &tilt);
    out.push_back({s.lib_pixel(ix, iy), {tenths(pan) % 3600, tenths(tilt)}, g});
  }
  return out;
}

TEST(GroundFit, RefusesPairsThatDetermineNoPlane) {
  for (bool fisheye : {true, false}) {
    const Scene s = fisheye ? Scene::fisheye_at({1, 0, 0}) : Scene::pinhole_at({1, 0, 0});
    const std::vector<ScenePair> all = scene_pairs(s);
    const std::vector<ScenePair> three(all.begin(), all.begin() + 3);
    std::vector<ScenePair> repeated(all.begin(), all.begin() + 3);
    repeated.push_back(all[0]);
    repeated.push_back(all[1]);
    const std::vector<ScenePair> three_on_a_line =
        pairs_at(s, {{-3, 8, 0}, {0, 8, 0}, {3, 8, 0}, {1, 12, 0}});
    const std::vector<ScenePair> on_a_line =
        pairs_at(s, {{-4, 9, 0}, {-3, 9, 0}, {-2, 9, 0}, {-1, 9, 0}, {0, 9, 0}, {1, 9, 0},
                     {2, 9, 0}, {3, 9, 0}});
    const std::vector<ScenePair> four = pairs_at(s, {{-3, 8, 0}, {3, 8, 0}, {3, 14, 0}, {-3, 14, 0}});
    struct Case {
      const char *what;
      const std::vector<ScenePair> &pairs;
      int32_t status;
    } cases[] = {{"three pairs", three, GP_FIT_PLANE},
                 {"three distinct pixels", repeated, GP_FIT_PLANE},
                 {"three of four on a line", three_on_a_line, GP_FIT_PLANE},
                 {"all on a line", on_a_line, GP_FIT_PLANE},
                 {"four in general position", four, 1}};
    for (const Case &c : cases) {
      const SceneFit r = fit_pairs(s, c.pairs);
      EXPECT_EQ(r.status, c.status) << fisheye << " " << c.what;
    }
  }
}

TEST(GroundFit, RejectsLargeResiduals) {
  for (bool fisheye : {true, false}) {
    const Scene s = fisheye ? Scene::fisheye_at({1, 0, 0}) : Scene::pinhole_at({1, 0, 0});
    std::vector<ScenePair> pairs = scene_pairs(s, 12);
    std::swap(pairs[2].agl, pairs[7].agl);
    const SceneFit r = fit_pairs(s, pairs);
    EXPECT_EQ(r.status, GP_FIT_RESIDUAL) << fisheye;
    EXPECT_GT(r.f.max_deg, GP_MAX_PAIR_DEG) << fisheye;
    EXPECT_EQ(r.f.pairs, 12);
    // Four pairs fit exactly whatever they are; one looking away from its
    // point puts that pair behind the dome.
    std::vector<ScenePair> four = pairs_at(s, {{-3, 8, 0}, {3, 8, 0}, {3, 14, 0}, {-3, 14, 0}});
    four[1].agl = {(four[1].agl.x + 1800) % 3600, -four[1].agl.y};
    EXPECT_NE(fit_pairs(s, four).status, 1) << fisheye;
  }
}

TEST(GroundFit, RefusesBadArguments) {
  const Scene s = Scene::pinhole_at({1, 0, 0});
  const std::vector<ScenePair> pairs = scene_pairs(s);
  const std::vector<pt32> pos = pixels_of(pairs), agl = angles_of(pairs);
  std::vector<unsigned char> buf(size_t(gp_fit_buf_size(int32_t(pos.size()))) + 16);
  gp_model m{};
  gp_figures f{};
  const gp_fit_input in = fit_input(s, pos, agl);
  const auto size = int32_t(buf.size());
  EXPECT_EQ(gp_fit(in, buf.data(), size, &m, &f), 1);
  EXPECT_EQ(gp_fit(in, buf.data(), 100, &m, &f), -1);
  EXPECT_EQ(gp_fit(in, nullptr, size, &m, &f), -1);
  gp_fit_input bad = in;
  bad.CW = 0;
  EXPECT_EQ(gp_fit(bad, buf.data(), size, &m, &f), -1);
  bad = in;
  bad.n = MAX_CALI_POINTS + 1;
  EXPECT_EQ(gp_fit(bad, buf.data(), size, &m, &f), -1);
  EXPECT_EQ(gp_fit_buf_size(MAX_CALI_POINTS + 1), -1);
}

}  // namespace
