// Calibration end to end through the public interface: both camera models
// recover a known ground truth from host-side inputs.
#include <cmath>

#include "api/api_fixture.h"
#include "api/cali_gen.h"

using namespace zelt_test;
using zelt_test::kPiF;
using zelt_test::rad;

namespace {

// Image of the pinhole result, copied straight out of out.mat, so its six 32-bit words must keep
// this order and total 24 bytes. Focal lengths and angles come in tenths (1000 px reads 10000, 120
// degrees reads 1200), while u0 and v0 are whole pixels.
struct Record {
  int32_t fx, fy, u0, v0, a0, b0;
};

TEST(CaliPinhole, RecoversAKnownCamera) {
  Instance inst;
  const Camera cam{1000, 1000, 640, 480, 120, 30};
  PinholeSet set(cam, kDirs);
  KORAM_TRACK_FS_CALI_OUT out{};
  int32_t st = 0;
  captured([&] { st = KORAM_TRACK_FS_Cali(inst.mem(), &set.in, &out); });
  ASSERT_EQ(st, 1);
  // Stops the test before the copy below can read a block of another size.
  ASSERT_EQ(out.mat_size, 24);
  EXPECT_EQ(out.user_data, 4242);
  Record r;
  std::memcpy(&r, out.mat, sizeof r);
  // The tolerances leave room for the rounding of the inputs to whole pixels and tenths of a
  // degree: 30 here is 3 px, and 2 on an angle is 0.2 degrees.
  EXPECT_NEAR(r.fx, 10000, 30);
  EXPECT_NEAR(r.fy, 10000, 30);
  EXPECT_NEAR(r.u0, 640, 2);
  EXPECT_NEAR(r.v0, 480, 2);
  EXPECT_NEAR(r.a0, 1200, 2);
  EXPECT_NEAR(r.b0, 300, 2);
}

TEST(CaliPinhole, SetAcrossThePanSeam) {
  Instance inst;
  const Camera cam{900, 900, 640, 480, 0, 25};
  std::vector<std::pair<double, double>> dirs;
  for (auto [p, t] : kDirs) dirs.push_back({p - 120, t - 5});  // pans -20 .. 20 degrees
  // Pan 20 reaches the host as 3600 - 200 = 3400, and pan -20 as 3800 wrapped to 200. The two
  // range checks make sure the set really straddles the seam before the fit is judged.
  PinholeSet set(cam, dirs);
  // Host pans on both sides of the seam.
  EXPECT_GT(*std::max_element(set.ax.begin(), set.ax.end()), 3000);
  EXPECT_LT(*std::min_element(set.ax.begin(), set.ax.end()), 600);
  KORAM_TRACK_FS_CALI_OUT out{};
  int32_t st = 0;
  captured([&] { st = KORAM_TRACK_FS_Cali(inst.mem(), &set.in, &out); });
  ASSERT_EQ(st, 1);
  Record r;
  std::memcpy(&r, out.mat, sizeof r);
  EXPECT_NEAR(r.fx, 9000, 30);
  EXPECT_NEAR(r.a0, 0, 2);
  EXPECT_NEAR(r.b0, 250, 2);
}

TEST(CaliPinhole, RejectedSetReportsNoResult) {
  Instance inst;
  PinholeSet set(Camera{1000, 1000, 640, 480, 120, 30}, kDirs);
  // Only the angles change places, so two pixels now claim each other's direction and no single
  // camera fits all eight pairs.
  std::swap(set.ax[0], set.ax[3]);
  std::swap(set.ay[0], set.ay[3]);
  // Filled with non-zero values beforehand, so that the checks can tell a cleared field from one
  // that was left alone.
  KORAM_TRACK_FS_CALI_OUT out{reinterpret_cast<void *>(0x10), 99, 7};
  std::string text =
      captured([&] { EXPECT_EQ(KORAM_TRACK_FS_Cali(inst.mem(), &set.in, &out), -6101); });
  EXPECT_EQ(out.mat, nullptr);
  EXPECT_EQ(out.mat_size, 0);
  EXPECT_EQ(out.user_data, 7);  // untouched
  EXPECT_TRUE(has(text, "ccal_cmat ret is -1\n"));
  // The job prints the record only for an accepted fit (the solver prints
  // it in both cases).
  size_t b0_lines = 0;
  // The ++at steps past the match just counted; without it find would return the same position
  // forever.
  for (size_t at = 0; (at = text.find("cio_prm->b0 is", at)) != std::string::npos; ++at) ++b0_lines;
  EXPECT_EQ(b0_lines, 1u);
  EXPECT_TRUE(has(text, "\n------------\xB1\xEA\xB6\xA8\xCA\xA7\xB0\xDC\n"));
}

// The pans of the fit after the seam correction, read from the trace.
std::vector<int32_t> corrected_pans(const std::string &text, size_t n) {
  std::vector<int32_t> pans;
  // Starting behind this heading skips the pans printed before the correction. If the heading is
  // missing, the loop never runs and the empty result fails the comparison.
  size_t at = text.find(" after correct 360 cali wrong !\n");
  for (size_t i = 0; i < n && at != std::string::npos; ++i) {
    at = text.find("agl[idx_i].x is ", at);
    if (at == std::string::npos) break;
    // 16 is the length of the label, which leaves at on the number; stoi takes its sign and stops
    // at the line end.
    at += 16;
    pans.push_back(std::stoi(text.substr(at)));
  }
  return pans;
}

// Host pans are mirrored as 3600 - pan without wrapping. When the mirrored values spread over more
// than 1800, those above 1800 lose 3600: 100, 3500, 1800 become 3500, 100, 1800, and only the 3500
// moves, to -100.
TEST(CaliPinhole, SeamCorrectionOfTheMirroredPans) {
  struct Case {
    std::vector<int32_t> host_pans, fit_pans;
  } cases[] = {
      {{100, 3500, 1800}, {-100, 100, 1800}},  // spread 3400
      {{100, 1900}, {3500, 1700}},             // spread 1800 is not above 1800
      {{3700, 1700}, {-100, -1700}},           // mirrored -100 and 1900: spread 2000
      {{3000}, {600}},                         // a single pair is never shifted
  };
  for (const Case &c : cases) {
    Instance inst;
    const size_t n = c.host_pans.size();
    std::vector<int32_t> px(n, 4096), py(n, 4096), ax = c.host_pans, ay(n, 300);
    for (size_t i = 0; i < n; ++i) px[i] += int32_t(i) * 100;
    KORAM_TRACK_FS_CALI_IN in{int32_t(n), px.data(), py.data(), ax.data(), ay.data(),
                              0,          0,         1920,      1080,      0};
    KORAM_TRACK_FS_CALI_OUT out{};
    // The status is ignored, because these sets serve only to produce the trace.
    std::string text = captured([&] { KORAM_TRACK_FS_Cali(inst.mem(), &in, &out); });
    EXPECT_EQ(corrected_pans(text, n), c.fit_pans) << c.host_pans[0];
  }
}

TEST(CaliPinhole, PixelsReachTheFitTruncatedTowardZero) {
  Instance inst;
  int32_t px[2] = {4096, -4095}, py[2] = {0, 8191}, ax[2] = {100, 200}, ay[2] = {300, 300};
  KORAM_TRACK_FS_CALI_IN in{2, px, py, ax, ay, 0, 0, 1920, 1080, 0};
  KORAM_TRACK_FS_CALI_OUT out{};
  std::string text = captured([&] { KORAM_TRACK_FS_Cali(inst.mem(), &in, &out); });
  // 4096 -> 960 px, -4095 -> -959 px (not -960); y 8191 -> 1079.
  const size_t before = text.find(" before correct 360 cali wrong !\n");
  ASSERT_NE(before, std::string::npos);
  // 33 is the length of the heading, so the first pair must follow it directly.
  EXPECT_EQ(text.find("pos[idx_i].x is 960\npos[idx_i].y is 0\n", before), before + 33);
  EXPECT_TRUE(has(text, "pos[idx_i].x is -959\npos[idx_i].y is 1079\n"));
  // Then into the 1280 x 960 calibration picture.
  const size_t scaled = text.find("img x and y sets cali \n");
  ASSERT_NE(scaled, std::string::npos);
  EXPECT_EQ(text.find("pos[idx_i].x is 640\npos[idx_i].y is 0\n", scaled), scaled + 23);
  // The second conversion truncates as well: -959 * 1280 / 1920 is -639.3 and 1079 * 960 / 1080 is
  // 959.1.
  EXPECT_TRUE(has(text.substr(scaled), "pos[idx_i].x is -639\npos[idx_i].y is 959\n"));
  EXPECT_TRUE(has(text,
                  "ccal_cmat function param are : 2\ncpnum is 2\nCW is 1280\nCH is 960\n"
                  "zelt_mem->cli_mode is 2\n"));
}

// ------------------------------------------------------------------ fisheye

struct Lens {
  // Pixels of the 2048 picture, and a tilt polynomial in thousandths of a degree. These defaults
  // make tilt fall linearly from 90 degrees at the centre to 0 at the rim.
  int32_t cx = 1024, cy = 1024, cr = 1000, f1 = 0, f2 = -90000, f3 = 90000;
};

void fisheye_config(Instance &inst, const Lens &lens) {
  // Starts from the current configuration so that fields not set here keep their values. Lens
  // pixels become 1/8192 units, for example 1000 to 4000.
  KORAM_TRACK_FS_CONFIG c = inst.config();
  c.mimg_width = 2048;
  c.mimg_height = 2048;
  c.mcam_type = 4;
  c.cx = lens.cx * 8192 / 2048;
  c.cy = lens.cy * 8192 / 2048;
  c.cr = lens.cr * 8192 / 2048;
  c.f1 = lens.f1;
  c.f2 = lens.f2;
  c.f3 = lens.f3;
  inst.set_config(c);
}

// Integer fisheye angles of a pixel, as the lens model gives them.
void fisheye_angles(const Lens &l, int32_t x, int32_t y, int32_t &pan, int32_t &tilt) {
  const int32_t dx = x - l.cx, dy = y - l.cy;
  double t = std::sqrt(double(dx * dx + dy * dy)) / l.cr;
  if (t > 1.0) t = 1.0;
  // The angle is measured from the downward y axis: pixel (1524, 1024) has dx 500 and dy 0, giving
  // 900 + 1800 = 2700.
  pan = int32_t(std::atan2(double(dx), double(dy)) * 10 * 180 / 3.14) + 1800;
  if (pan < 0) pan += 3600;
  if (pan > 3600) pan -= 3600;
  // Dividing by 100 turns thousandths of a degree into tenths: at half the radius, (-45000 +
  // 90000) / 100 = 450.
  tilt = int32_t((l.f1 * t * t + l.f2 * t + l.f3) / 100);
  tilt = std::clamp(tilt, 0, 900);
}

void unit(double pan, double tilt, double v[3]) {
  const double p = kPiF * pan / 1800, t = kPiF * tilt / 1800;
  v[0] = std::cos(t) * std::cos(p);
  v[1] = std::cos(t) * std::sin(p);
  v[2] = std::sin(t);
}

TEST(CaliFisheye, RecoversARotationAndTracesTheFile) {
  Instance inst;
  const Lens lens;
  fisheye_config(inst, lens);
  // A rotation about z by 30 degrees, then about x by 10 degrees.
  const double a = rad(30), b = rad(10);
  const double Rz[9] = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
  const double Rx[9] = {1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b)};
  // R = Rx * Rz, row by row, so the z rotation acts first. It must start at zero because the loops
  // accumulate into it.
  double R[9] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) R[i * 3 + j] += Rx[i * 3 + k] * Rz[k * 3 + j];

  // All of these lie within 500 px of the centre, half the lens radius, so the clamp of t never
  // distorts a direction.
  const int32_t pix[][2] = {{1024, 1524}, {1524, 1024}, {524, 1024}, {1024, 524},  {1300, 1300},
                            {800, 1250},  {1200, 700},  {900, 900},  {1400, 1100}, {700, 1400}};
  const int n = 10;
  std::vector<int32_t> px, py, ax, ay;
  for (const auto &q : pix) {
    int32_t fp, ft;
    fisheye_angles(lens, q[0], q[1], fp, ft);
    double f[3], h[3] = {};
    unit(fp, ft, f);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) h[i] += R[i * 3 + k] * f[k];
    // Inverse of unit(): the rotated vector goes back to pan and tilt in tenths, with negative
    // pans wrapped to the host's range.
    double dp = std::atan2(h[1], h[0]) * 1800 / kPiF;
    if (dp < 0) dp += 3600;
    px.push_back(q[0] * 4);  // 1/8192 of a 2048-pixel picture
    py.push_back(q[1] * 4);
    ax.push_back(int32_t(std::lround(dp)));
    ay.push_back(int32_t(std::lround(std::asin(h[2]) * 1800 / kPiF)));
  }
  KORAM_TRACK_FS_CALI_IN in{n, px.data(), py.data(), ax.data(), ay.data(), 0, 0, 2048, 2048, 5};
  KORAM_TRACK_FS_CALI_OUT out{};
  int32_t st = 0;
  std::string text = captured([&] { st = KORAM_TRACK_FS_Cali(inst.mem(), &in, &out); });
  ASSERT_EQ(st, 1);
  ASSERT_EQ(out.mat_size, 72);
  EXPECT_EQ(out.user_data, 5);
  double mat[9];
  std::memcpy(mat, out.mat, sizeof mat);
  // Rounding to a tenth of a degree alone shifts a direction by up to about 0.0009 rad, hence the
  // tolerance.
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(mat[k], R[k], 2e-3) << k;

  // The trace file, line for line.
  std::string want;
  char line[256];
  auto add = [&](const char *fmt, auto... v) {
    std::snprintf(line, sizeof line, fmt, v...);
    want += line;
  };
  add("\nfs___w %d, h %d\n", 2048, 2048);
  add("\nfs___cx %d, cy %d, cr %d, f1 %d, f2 %d, f3 %d, w %d, h %d\n", 1024, 1024, 1000, 0, -90000,
      90000, 1280, 960);
  add("\nfs___num %d, func %d\n", n, 1);
  // Pixels appear converted back to the 2048 picture, and pans as the host gave them, not mirrored
  // as in the pinhole job.
  for (int i = 0; i < n; ++i)
    add("\nfs___x %d, y %d, ax %d, ay %d\n", pix[i][0], pix[i][1], ax[size_t(i)], ay[size_t(i)]);
  add("\nfs___mat_size %d\n", 72);
  for (double v : mat) add("\nfs___%lf\n", v);
  // Comparing the whole file also catches text left over from an earlier run.
  EXPECT_EQ(read_file("fscaileparam.txt"), want);
}

}  // namespace
