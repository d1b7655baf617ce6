// Calibration solve of the pinhole camera: fits to point sets generated
// through the camera model (pixels rounded to whole numbers), rejection of
// inconsistent sets, the 0/3600 seam, point counts from 1 to 100, the trace
// of one call, the round trip through the pixel -> angle conversion, and
// the refusals that keep the solver inside its buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/cali_solve.h"
#include "support/angles.h"
#include "support/common.h"
#include "geometry/ptz_angle.h"

namespace {

using zelt::cio_prm;
using zelt::pt32;

constexpr int32_t SOLVE_BUF_SIZE = 3244032;  // what the workspace lends the solvers

struct Camera {
  double fx, fy, u0, v0;  // pixels
  double a0, b0;          // degrees
};

double rad(double deg) {
  return zelt::PI_F * deg / 180.0;
}

// Pixel of the dome direction (pan, tilt in degrees) seen by the camera:
// the projection the fit inverts.
pt32 project(const Camera &c, double pan, double tilt) {
  const double sb = std::sin(rad(c.b0)), cb = std::cos(rad(c.b0));
  const double st = std::sin(rad(tilt)), ct = std::cos(rad(tilt));
  const double sp = std::sin(rad(pan - c.a0)), cp = std::cos(rad(pan - c.a0));
  const double zc = sb * st + cb * ct * cp;
  const double yc = cb * st - sb * ct * cp;
  const double xc = ct * sp;
  return pt32{static_cast<int32_t>(std::lround(c.u0 + c.fx * xc / zc)),
              static_cast<int32_t>(std::lround(c.v0 + c.fy * yc / zc))};
}

struct PointSet {
  std::vector<pt32> pos, agl;
  void add(const Camera &c, double pan, double tilt) {
    pos.push_back(project(c, pan, tilt));
    agl.push_back(pt32{static_cast<int32_t>(std::lround(pan * 10)),
                       static_cast<int32_t>(std::lround(tilt * 10))});
  }
  int32_t n() const { return static_cast<int32_t>(pos.size()); }
};

struct Fit {
  int32_t ret;
  cio_prm prm;
  int32_t dif_sum;  // the last value traced
  std::string out;
};

// The scratch lent to the solver, with guard bytes behind it.
struct Scratch {
  std::vector<unsigned char> mem;
  explicit Scratch(size_t size) : mem(size + 4096, 0xCD) {}
  bool guard_intact(size_t size) const {
    for (size_t i = size; i < mem.size(); ++i)
      if (mem[i] != 0xCD) return false;
    return true;
  }
};

int32_t last_dif_sum(const std::string &out) {
  int32_t v = INT32_MIN;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) std::sscanf(line.c_str(), "dif_sum is %d", &v);
  return v;
}

Fit fit(const PointSet &s, int32_t cw = 704, int32_t ch = 576, int32_t buf_size = SOLVE_BUF_SIZE) {
  Scratch scratch(static_cast<size_t>(buf_size));
  Fit f{};
  f.prm = cio_prm{-1, -1, -1, -1, -1, -1};
  testing::internal::CaptureStdout();
  f.ret = zelt::ccal_cmat(s.pos.data(), s.agl.data(), s.n(), cw, ch, &f.prm, 0, scratch.mem.data(),
                          buf_size);
  f.out = testing::internal::GetCapturedStdout();
  f.dif_sum = last_dif_sum(f.out);
  EXPECT_TRUE(scratch.guard_intact(static_cast<size_t>(buf_size)));
  return f;
}

// Pixels of a set back to angles through the fitted record; largest pan
// and tilt differences (tenths), pans compared across the seam.
pt32 round_trip_error(const cio_prm &prm, const PointSet &s) {
  pt32 worst{0, 0};
  for (size_t i = 0; i < s.pos.size(); ++i) {
    pt32 a{};
    EXPECT_EQ(zelt::cio_pos2agl(&prm, &s.pos[i], &a, nullptr, 0), 1);
    int32_t dp = ((a.x - s.agl[i].x) % 3600 + 3600) % 3600;
    if (dp > 1800) dp = 3600 - dp;
    const int32_t dt = std::abs(a.y - s.agl[i].y);
    worst.x = std::max(worst.x, dp);
    worst.y = std::max(worst.y, dt);
  }
  return worst;
}

const Camera kCam{1000, 1000, 352, 288, 120, 30};

PointSet eight_points() {
  PointSet s;
  const double pts[8][2] = {{100, 20}, {140, 20}, {100, 40}, {140, 40},
                            {120, 30}, {110, 25}, {130, 35}, {105, 38}};
  for (auto &p : pts) s.add(kCam, p[0], p[1]);
  return s;
}

TEST(CaliSolve, EightNoiseFreePointsAreRecovered) {
  const PointSet s = eight_points();
  const Fit f = fit(s);
  EXPECT_EQ(f.ret, 1);
  EXPECT_EQ(f.dif_sum, 0);
  EXPECT_NEAR(f.prm.fx, 10000, 20);
  EXPECT_NEAR(f.prm.fy, 10000, 20);
  EXPECT_NEAR(f.prm.u0, 352, 1);
  EXPECT_NEAR(f.prm.v0, 288, 1);
  EXPECT_NEAR(f.prm.a0, 1200, 1);
  EXPECT_NEAR(f.prm.b0, 300, 1);
  const pt32 err = round_trip_error(f.prm, s);
  EXPECT_LE(err.x, 3);
  EXPECT_LE(err.y, 3);
}

TEST(CaliSolve, InconsistentPairsAreRejectedButWritten) {
  PointSet s = eight_points();
  std::swap(s.agl[0], s.agl[3]);
  const Fit f = fit(s);
  EXPECT_EQ(f.ret, -1);
  EXPECT_GT(f.dif_sum, 1000);
  // The record is written all the same, floor-limited focal lengths and all.
  EXPECT_GE(f.prm.fx, 2000);
  EXPECT_GE(f.prm.fy, 2000);
  EXPECT_NE(f.prm.u0, -1);
  EXPECT_NE(f.prm.a0, -1);
  EXPECT_NE(f.out.find("ret is -1\ndif_sum is"), std::string::npos);
}

// Pans the way the calibration job hands them over: wrapped into 0..3600,
// then, for a set spread over more than half a turn, those above 1800
// shifted by -3600.
void correct_seam(PointSet &s) {
  int32_t mx = 0, mn = 20000;
  for (const pt32 &a : s.agl) {
    mx = std::max(mx, a.x);
    mn = std::min(mn, a.x);
  }
  if (mx - mn > 1800)
    for (pt32 &a : s.agl)
      if (a.x > 1800) a.x -= 3600;
}

TEST(CaliSolve, CameraAxisAtTheSeam) {
  // Camera axes just either side of pan 0 and straight on it.
  for (double axis : {2.0, 358.0, 0.0}) {
    SCOPED_TRACE(axis);
    const Camera cam{1100, 1050, 360, 280, axis, 25};
    PointSet s;
    for (double dp : {-18.0, -9.0, 0.0, 11.0, 19.0})
      for (double t : {15.0, 28.0, 36.0}) s.add(cam, axis + dp, t);
    for (pt32 &a : s.agl) a.x = zelt::cio_wrap_pan(a.x < 0 ? a.x + 3600 : a.x);
    correct_seam(s);
    const Fit f = fit(s);
    EXPECT_EQ(f.ret, 1);
    EXPECT_EQ(f.dif_sum, 0);
    // a0 is not wrapped: 358 degrees comes out as -2.
    const int32_t want_a0 =
        axis > 180 ? static_cast<int32_t>((axis - 360) * 10) : int32_t(axis * 10);
    EXPECT_NEAR(f.prm.a0, want_a0, 1);
    EXPECT_NEAR(f.prm.b0, 250, 1);
    EXPECT_NEAR(f.prm.fx, 11000, 25);
    EXPECT_NEAR(f.prm.fy, 10500, 25);
    const pt32 err = round_trip_error(f.prm, s);
    EXPECT_LE(err.x, 3);
    EXPECT_LE(err.y, 3);
  }
}

TEST(CaliSolve, PointCounts) {
  // Tilts stay above the -2 degrees that the conversion clamps at, so
  // that the round trip compares like with like.
  const Camera cam{900, 950, 700, 380, 215, 25};
  for (int32_t n : {3, 4, 10, 100}) {
    SCOPED_TRACE(n);
    PointSet s;
    if (n == 3) {
      // As many equations as parameters: the fit reproduces the points.
      s.add(cam, 200, 15);
      s.add(cam, 232, 21);
      s.add(cam, 214, 38);
    } else {
      // A spiral of directions over the 1408 x 760 picture.
      for (int32_t i = 0; i < n; ++i) {
        const double ang = 2.4 * i, r = 0.2 + 0.8 * (i + 1) / n;
        s.add(cam, 215 + 30 * r * std::cos(ang), 25 + 16 * r * std::sin(ang));
      }
    }
    const Fit f = fit(s, 1408, 760);
    EXPECT_EQ(f.ret, 1);
    EXPECT_LE(f.dif_sum, n);
    const pt32 err = round_trip_error(f.prm, s);
    EXPECT_LE(err.x, 4);
    EXPECT_LE(err.y, 4);
    // Four rounded points leave the tilt and the principal point's height
    // trading off against each other; ten and more pin the camera down.
    if (n >= 10) {
      EXPECT_NEAR(f.prm.a0, 2150, 2);
      EXPECT_NEAR(f.prm.b0, 250, 2);
      EXPECT_NEAR(f.prm.u0, 700, 3);
      EXPECT_NEAR(f.prm.v0, 380, 3);
      EXPECT_NEAR(f.prm.fx, 9000, 40);
      EXPECT_NEAR(f.prm.fy, 9500, 40);
    }
  }
}

TEST(CaliSolve, UnderdeterminedSetsStillRunAndFitTheirPoints) {
  // One or two points: the minimum-norm steps fit them exactly.
  for (int32_t n : {1, 2}) {
    SCOPED_TRACE(n);
    PointSet s;
    s.add(kCam, 115, 27);
    if (n == 2) s.add(kCam, 131, 36);
    const Fit f = fit(s);
    EXPECT_EQ(f.ret, 1);
    EXPECT_EQ(f.dif_sum, 0);
    const pt32 err = round_trip_error(f.prm, s);
    EXPECT_LE(err.x, 5);
    EXPECT_LE(err.y, 5);
  }
}

TEST(CaliSolve, DegenerateSetsAreRejectedWithoutFault) {
  // Sets that no camera explains, or that overflow the residuals, must come
  // back as rejections with a written record; the sanitizer builds check
  // that no step has undefined behaviour.
  struct {
    const char *what;
    std::vector<pt32> pos, agl;
  } cases[] = {
      {"pixels at the int32 limits",
       {{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}, {INT32_MAX, 0}},
       {{1200, 300}, {1300, 350}, {1250, 320}}},
      {"angles at the int32 limits",
       {{100, 100}, {600, 100}, {350, 500}},
       {{INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {0, INT32_MAX}}},
      {"same pixel, spread angles",
       {{300, 300}, {300, 300}, {300, 300}, {300, 300}},
       {{0, 0}, {900, 300}, {1800, 600}, {2700, 850}}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    PointSet s;
    s.pos = c.pos;
    s.agl = c.agl;
    const Fit f = fit(s);
    EXPECT_EQ(f.ret, -1);
    EXPECT_GT(f.dif_sum, 100);
    EXPECT_GE(f.prm.fx, 2000);
  }
}

TEST(CaliSolve, ResidualSumSaturates) {
  // A picture width at the int32 limit puts the start principal point a
  // billion pixels away from these points: each x residual truncates to
  // INT32_MIN. Four of them summed in wrapping 32-bit arithmetic would be
  // 0 (plus the small y residuals) and pass the acceptance test.
  PointSet s;
  for (int32_t i = 0; i < 4; ++i) {
    s.pos.push_back({INT32_MIN, 288});
    s.agl.push_back({1200 + i, 300});
  }
  const Fit f = fit(s, INT32_MAX, 576);
  EXPECT_EQ(f.ret, -1);
  EXPECT_EQ(f.dif_sum, INT32_MAX);
}

TEST(CaliSolve, TraceOfOneCall) {
  PointSet s;
  s.add(kCam, 110, 22);
  s.add(kCam, 132, 37);
  s.add(kCam, 121, 29);
  Scratch scratch(SOLVE_BUF_SIZE);
  cio_prm prm{};
  testing::internal::CaptureStdout();
  const int32_t ret = zelt::ccal_cmat(s.pos.data(), s.agl.data(), 3, 704, 576, &prm, 7,
                                      scratch.mem.data(), SOLVE_BUF_SIZE);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(ret, 1);

  // Four copies of 3 int32, each on a 16-byte boundary, then the solver's half.
  uintptr_t at = reinterpret_cast<uintptr_t>(scratch.mem.data());
  for (int k = 0; k < 4; ++k) at = zelt::align16(at) + 12;
  at = zelt::align16(at);
  char sub[64];
  std::snprintf(sub, sizeof sub, "%p", reinterpret_cast<void *>(at));

  std::ostringstream want;
  for (int i = 0; i < 3; ++i)
    want << "x[" << i << "] is " << s.pos[i].x << " \n"
         << "y[" << i << "] is " << s.pos[i].y << " \n"
         << "ax[" << i << "] is " << s.agl[i].x << " \n"
         << "ay[" << i << "] is " << s.agl[i].y << " \n";
  want << "img_width is 704\nimg_height is 576\nbuf_sub is " << sub << " \n"
       << "buf_sub_size is " << SOLVE_BUF_SIZE / 2 << "\n"
       << "icali_mp2  function begin ---3\n";
  const std::string head = want.str();
  ASSERT_EQ(out.substr(0, head.size()), head);

  // The solver's lines: fx and fy as doubles, then their truncations.
  double fx = 0, fy = 0;
  int32_t d1 = -1, d2 = -1, fx_ = -1, fy_ = -1;
  int consumed = 0;
  const std::string rest = out.substr(head.size());
  ASSERT_EQ(std::sscanf(rest.c_str(),
                        "fx is %lf\nfy is %lf\nret is 1\ndif_sum is %d\nfx_ is %d\nfy_ is "
                        "%d\ndif_sum is %d\n%n",
                        &fx, &fy, &d1, &fx_, &fy_, &d2, &consumed),
            6)
      << rest;
  EXPECT_EQ(fx_, static_cast<int32_t>(fx));
  EXPECT_EQ(fy_, static_cast<int32_t>(fy));
  EXPECT_EQ(d1, 0);
  EXPECT_EQ(d2, 0);
  char fxs[32];
  std::snprintf(fxs, sizeof fxs, "%f", fx);
  EXPECT_EQ(rest.substr(6, std::strlen(fxs)), fxs);  // printed with %f

  std::ostringstream tail;
  tail << "icali_mp2  function end ---3\n"
       << "cio_prm->a0 is " << prm.a0 << "\ncio_prm->b0 is " << prm.b0 << "\n"
       << "cio_prm->fx is " << prm.fx << "\ncio_prm->fy is " << prm.fy << "\n"
       << "cio_prm->u0 is " << prm.u0 << "\ncio_prm->v0 is " << prm.v0 << "\n";
  EXPECT_EQ(rest.substr(static_cast<size_t>(consumed)), tail.str());
  // Tenths of a pixel, truncated from the same fit.
  EXPECT_NEAR(prm.fx, fx * 10, 1.0);
  EXPECT_NEAR(prm.fy, fy * 10, 1.0);
}

TEST(CaliSolve, RefusalsStayInsideTheBuffer) {
  const PointSet s = eight_points();
  const int32_t need = zelt::icali_mp2_need(8);
  // The workspace's figure covers the largest set.
  EXPECT_LE(2 * (zelt::icali_mp2_need(100) + 4 * (400 + 16)), SOLVE_BUF_SIZE);
  EXPECT_EQ(need, 12192 * 8 + 11472);

  // Smallest scratch that is accepted, found by search; everything below
  // is refused without a byte written past the size given.
  int32_t lo = 0, hi = 2 * need + 4 * (32 + 16) + 64;
  {
    const Fit f = fit(s, 704, 576, hi);
    ASSERT_EQ(f.ret, 1) << "bound too small";
  }
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    Scratch scratch(static_cast<size_t>(mid));
    cio_prm prm{};
    testing::internal::CaptureStdout();
    const int32_t r =
        zelt::ccal_cmat(s.pos.data(), s.agl.data(), 8, 704, 576, &prm, 0, scratch.mem.data(), mid);
    testing::internal::GetCapturedStdout();
    (r == 1 ? hi : lo) = mid;
  }
  // The solver's blocks all start 16-aligned in the aligned half, so its
  // exact need is the bound less the padding it allows for.
  EXPECT_EQ(hi, 2 * (need - 17 * 16));
  for (int32_t size : {0, 100, hi / 2, hi - 2, hi - 1}) {
    SCOPED_TRACE(size);
    const Fit f = fit(s, 704, 576, size);
    EXPECT_EQ(f.ret, -1);
    EXPECT_EQ(f.prm.fx, -1);  // untouched
    EXPECT_NE(f.out.find("param invalid"), std::string::npos);
  }

  // Point counts outside 1..100 and missing pointers.
  PointSet big;
  for (int i = 0; i < 101; ++i) big.add(kCam, 100 + i * 0.3, 30);
  for (int32_t n : {0, -1, 101, INT32_MIN}) {
    Scratch scratch(SOLVE_BUF_SIZE);
    cio_prm prm{-1, -1, -1, -1, -1, -1};
    testing::internal::CaptureStdout();
    EXPECT_EQ(zelt::ccal_cmat(big.pos.data(), big.agl.data(), n, 704, 576, &prm, 0,
                              scratch.mem.data(), SOLVE_BUF_SIZE),
              -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ccal_cmat param invalid, n is " + std::to_string(n) + ", buf_size is 3244032\n");
    EXPECT_EQ(prm.fx, -1);
  }
  Scratch scratch(SOLVE_BUF_SIZE);
  cio_prm prm{-1, -1, -1, -1, -1, -1};
  void *b = scratch.mem.data();
  testing::internal::CaptureStdout();
  EXPECT_EQ(zelt::ccal_cmat(nullptr, s.agl.data(), 8, 704, 576, &prm, 0, b, SOLVE_BUF_SIZE), -1);
  EXPECT_EQ(zelt::ccal_cmat(s.pos.data(), nullptr, 8, 704, 576, &prm, 0, b, SOLVE_BUF_SIZE), -1);
  EXPECT_EQ(zelt::ccal_cmat(s.pos.data(), s.agl.data(), 8, 704, 576, nullptr, 0, b, SOLVE_BUF_SIZE),
            -1);
  EXPECT_EQ(
      zelt::ccal_cmat(s.pos.data(), s.agl.data(), 8, 704, 576, &prm, 0, nullptr, SOLVE_BUF_SIZE),
      -1);
  EXPECT_EQ(zelt::ccal_cmat(s.pos.data(), s.agl.data(), 8, 704, 576, &prm, 0, b, -5), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(prm.fx, -1);
}

TEST(CaliSolve, SolverRefusesShortBufferDirectly) {
  const PointSet s = eight_points();
  int32_t x[8], y[8], ax[8], ay[8];
  for (int i = 0; i < 8; ++i) {
    x[i] = s.pos[i].x;
    y[i] = s.pos[i].y;
    ax[i] = s.agl[i].x;
    ay[i] = s.agl[i].y;
  }
  int32_t out[6] = {-1, -1, -1, -1, -1, -1};
  const int32_t need = zelt::icali_mp2_need(8);
  Scratch scratch(static_cast<size_t>(need));
  // From a 16-aligned start no block needs padding: the exact need is the
  // bound less 16 bytes for each of the 17 blocks.
  unsigned char *b = reinterpret_cast<unsigned char *>(
      zelt::align16(reinterpret_cast<uintptr_t>(scratch.mem.data())));
  testing::internal::CaptureStdout();
  EXPECT_EQ(zelt::icali_mp2(x, y, ax, ay, 8, 704, 576, &out[0], &out[1], &out[2], &out[3], &out[4],
                            &out[5], b, need - 17 * 16 - 1),
            -1);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(zelt::icali_mp2(x, y, ax, ay, 8, 704, 576, &out[0], &out[1], &out[2], &out[3], &out[4],
                            &out[5], b, need - 17 * 16),
            1);
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(out[0], 1200, 1);
  EXPECT_NEAR(out[4], 10000, 20);
}

}  // namespace
