// Location end to end through the public interface, both camera models,
// with hand-made calibration records and with results of a calibration.
#include <cmath>

#include "api/api_fixture.h"
#include "api/cali_gen.h"

using namespace zelt_test;

namespace {

const char kLocInputPrefix[] =
    "\n \xB6\xA8\xCE\xBB\xCB\xE3\xB7\xA8\xCA\xE4\xC8\xEB\xB5\xE3\xB6\xA8\xCE\xBB\xCA\xFD\xD6\xB5 ";
const char kLocTag[] = "\xB6\xA8\xCE\xBB\xCB\xE3\xB7\xA8 ";  // "定位算法 "

struct Result {
  int32_t status, ax, ay, zoom;
  std::string text;
};

// Runs one location and gathers status, output and trace. The output starts at -7, so a field the
// call does not write can be told from a result. The record is passed by value, but the arrays and
// matrix it points at must live through the call.
Result locate(Instance &inst, KORAM_TRACK_FS_LOCATE_IN in) {
  KORAM_TRACK_FS_LOCATE_OUT out{-7, -7, -7, -7};
  Result r{};
  r.text = captured([&] { r.status = KORAM_TRACK_FS_Locate(inst.mem(), &in, &out); });
  r.ax = out.hcam_ax;
  r.ay = out.hcam_ay;
  r.zoom = out.hcam_zoom_mul;
  return r;
}

// A rectangle of no size at x, y, in 1/8192 of the picture, with count 0 and null arrays.
KORAM_TRACK_FS_LOCATE_IN point_in(const void *mat, int32_t size, int16_t x, int16_t y) {
  KORAM_TRACK_FS_LOCATE_IN in{};
  in.mat = mat;
  in.mat_size = size;
  in.left = in.right = x;
  in.top = in.bottom = y;
  in.mimg_width = 1920;
  in.mimg_height = 1080;
  in.PTZ_mul = 1;
  in.direc_mul = 1;
  return in;
}

// The outcome of an instance's last pinhole calibration decides whether its
// locations interpolate; these calibrations set it either way.
void calibrate_pinhole(Instance &inst, bool accepted) {
  PinholeSet set(Camera{1000, 1000, 640, 480, 120, 30}, kDirs);
  // Exchanging the angles of points 0 and 3 while their pixels stay makes the pairs contradict
  // each other, so Cali does not return 1.
  if (!accepted) {
    std::swap(set.ax[0], set.ax[3]);
    std::swap(set.ay[0], set.ay[3]);
  }
  KORAM_TRACK_FS_CALI_OUT out{};
  int32_t st = 0;
  captured([&] { st = KORAM_TRACK_FS_Cali(inst.mem(), &set.in, &out); });
  ASSERT_EQ(st == 1, accepted) << st;
}

// Independent form of the tilt zoom rule, for the expected values.
int32_t tilt_rule(int32_t wmul, int32_t way, int32_t tilt, const std::vector<int32_t> &list) {
  // Both angles are in whole degrees. The lower limit keeps 90 - tilt under 90, where the cosine
  // would come near zero and the quotient would grow without bound.
  tilt = std::clamp(tilt, 1, 88);
  way = std::clamp(way, 1, 88);
  // Radians scaled by 1048576, cut to whole numbers before the cosine is taken.
  const int32_t it = (90 - tilt) * 3217 * 1024 / 180, iw = (90 - way) * 3217 * 1024 / 180;
  const float rt = float(it / 1024.0 / 1024.0), rw = float(iw / 1024.0 / 1024.0);
  const float ct = float(std::cos(double(rt))), cw = float(std::cos(double(rw)));
  // With wmul 10, way 30 and tilt 10, k is 2948 and z is 29480 / 1024 = 28. A tilt equal to way
  // gives k = 1024, which leaves wmul as it is.
  const int32_t k = int32_t(double(cw) * 1024.0 / double(ct));
  const int32_t z = std::clamp(wmul * k / 1024, 10, 200);
  // The nearest entry wins, the earlier one on a tie. With none closer than 1024 the result is -1.
  int32_t best = 1024, res = -1;
  for (int32_t e : list)
    if (std::abs(e - z) < best) best = std::abs(e - z), res = e;
  return res;
}

class PinholeLocate : public ::testing::Test {
 protected:
  // An accepted calibration makes Locate project the point through cio instead of interpolating.
  void SetUp() override { calibrate_pinhole(inst, true); }
  Instance inst;
  // Principal point where the centre of a 1920 x 1080 picture lands in the
  // 1280 x 960 calibration picture: 4096 -> 2730 -> 639, 4096 -> 3640 -> 479.
  int32_t cio[6] = {12000, 12000, 639, 479, 1800, 300};
};

TEST_F(PinholeLocate, CentreOfThePictureIsTheCameraAxisMirrored) {
  Result r = locate(inst, point_in(cio, 24, 4096, 4096));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.ax, 1800);  // 3600 - 1800
  EXPECT_EQ(r.ay, 300);
  EXPECT_EQ(r.zoom, tilt_rule(10, 30, 30, default_zoom_list()));
  EXPECT_TRUE(has(
      r.text, "ZELT_process function -----\n input point .x is 639 \n input point .y is 479 \n"));
  cio[4] = 1000;
  r = locate(inst, point_in(cio, 24, 4096, 4096));
  EXPECT_EQ(r.ax, 2600);
}

TEST_F(PinholeLocate, PointZoomByTiltTable) {
  // Flat tilts come from the table, steeper ones from the tilt rule; the
  // camera's axis tilt walks the point across every border.
  auto expected = [](int32_t t) {
    // Tilts here are tenths of a degree, while tilt_rule wants whole degrees: 25 is passed as 2.
    if (t < 0) return 60;
    if (t <= 10) return 50;
    if (t <= 20) return 40;
    return tilt_rule(10, 30, t / 10, default_zoom_list());
  };
  std::vector<int32_t> seen;
  for (int32_t b0 = -25; b0 <= 60; ++b0) {
    cio[5] = b0;
    Result r = locate(inst, point_in(cio, 24, 4096, 4096));
    EXPECT_NEAR(r.ay, std::max(b0, -20), 1);  // tilts stop at -20
    // The expected zoom is taken from the tilt reported, not from b0, so a rounding step of 1
    // cannot put it on the wrong side of a border.
    EXPECT_EQ(r.zoom, expected(r.ay)) << r.ay;
    seen.push_back(r.ay);
  }
  // Shows that the sweep did land on both sides of the three borders; otherwise the zoom checks
  // could pass without testing them.
  for (int32_t border : {-1, 0, 10, 11, 20, 21})
    EXPECT_NE(std::find(seen.begin(), seen.end(), border), seen.end()) << border;
}

TEST_F(PinholeLocate, RectangleZoomRules) {
  // A quarter of the picture: 640 x 480 pixels of the call's picture after
  // the rescale and back.
  KORAM_TRACK_FS_LOCATE_IN in = point_in(cio, 24, 0, 0);
  in.left = 2048;
  in.right = 6144;
  in.top = 2048;
  in.bottom = 6144;
  in.PTZ_mul = 10;
  in.direc_mul = 1;  // forward: port 2, (2 x 100 x 400) >> 10 = 78 -> 80
  EXPECT_EQ(locate(inst, in).zoom, 80);
  in.direc_mul = 2;  // reverse: port 4, 100 x 1/4 x 2 = 50
  EXPECT_EQ(locate(inst, in).zoom, 50);
  in.direc_mul = 3;
  EXPECT_EQ(locate(inst, in).zoom, 0);
  // 1 x 1/4 x 2 is only 0.5, so the lower limit of 10 applies.
  in.PTZ_mul = 1;  // reverse below 10 becomes 10
  in.direc_mul = 2;
  EXPECT_EQ(locate(inst, in).zoom, 10);
}

TEST(PinholeLocateList, ForwardRuleWithNothingInReachGives10) {
  // The single entry, 2000, is 1922 away from the computed 78.
  Instance inst(0, {2000});
  int32_t cio[6] = {12000, 12000, 639, 479, 1800, 300};
  KORAM_TRACK_FS_LOCATE_IN in = point_in(cio, 24, 0, 0);
  in.left = 2048;
  in.right = 6144;
  in.top = 2048;
  in.bottom = 6144;
  in.PTZ_mul = 10;
  EXPECT_EQ(locate(inst, in).zoom, 10);
}

TEST_F(PinholeLocate, RecordWithoutFocalLengthIsRefused) {
  cio[0] = 0;
  Result r = locate(inst, point_in(cio, 24, 4096, 4096));
  EXPECT_EQ(r.status, -1);
  // Unlike a refused argument, this failure overwrites the -7 values: the pan becomes 0 and the
  // zoom -1.
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.zoom, -1);
}

TEST_F(PinholeLocate, WithACalibrationResult) {
  // Calibrate this instance, then locate its own calibration points.
  PinholeSet set(Camera{1000, 1000, 640, 480, 120, 30}, kDirs);
  KORAM_TRACK_FS_CALI_OUT cout{};
  int32_t st = 0;
  captured([&] { st = KORAM_TRACK_FS_Cali(inst.mem(), &set.in, &cout); });
  ASSERT_EQ(st, 1);
  int32_t rec[6];
  std::memcpy(rec, cout.mat, sizeof rec);
  for (size_t i = 0; i < set.px.size(); ++i) {
    Result r = locate(inst, point_in(rec, 24, int16_t(set.px[i]), int16_t(set.py[i])));
    EXPECT_EQ(r.status, 1);
    EXPECT_NEAR(r.ax, set.ax[i], 3) << i;
    EXPECT_NEAR(r.ay, set.ay[i], 3) << i;
  }
}

// ------------------------------------------------------------- fallback

class Fallback : public ::testing::Test {
 protected:
  void SetUp() override {
    calibrate_pinhole(inst, false);
    KORAM_TRACK_FS_CONFIG c = inst.config();
    c.mimg_width = 1280;  // the rescale into 1280 x 960 then changes nothing
    c.mimg_height = 960;
    inst.set_config(c);
  }
  Result at(int16_t x, int16_t y, int32_t n = 4) {
    KORAM_TRACK_FS_LOCATE_IN in = point_in(cio, 24, x, y);
    in.mimg_width = 1280;
    in.mimg_height = 960;
    in.count = n;
    in.mcam_px = px;
    in.mcam_py = py;
    in.hcam_ax = ax;
    in.hcam_ay = ay;
    return locate(inst, in);
  }
  Instance inst;
  int32_t cio[6] = {12000, 12000, 640, 480, 1800, 300};
  // Corners of a rectangle: pan falls from 2000 at x 100 to 1500 at x 500, tilt rises from 300 at
  // y 100 to 600 at y 400.
  int32_t px[4] = {100, 500, 100, 500}, py[4] = {100, 100, 400, 400};
  int32_t ax[4] = {2000, 1500, 2000, 1500}, ay[4] = {300, 300, 600, 600};
};

TEST_F(Fallback, InterpolatesBetweenTheCalibrationPoints) {
  Result r = at(300, 250);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.ax, 1750);  // not mirrored
  EXPECT_EQ(r.ay, 450);
  EXPECT_EQ(r.zoom, tilt_rule(10, 30, 45, default_zoom_list()));
  // Outside the points the lines are carried on: 2000 + 80 x 500 / 400 = 2100, then 1500 - 100 x
  // 500 / 400 = 1375, and 600 + 600 = 1200 before the limit.
  EXPECT_EQ(at(20, 250).ax, 2100);
  EXPECT_EQ(at(600, 250).ax, 1375);
  EXPECT_EQ(at(300, 1000).ay, 900);  // 1200 clamped
}

TEST_F(Fallback, PointZoomTableAfterTheFallback) {
  struct Case {
    int32_t tilt, zoom;
  } cases[] = {{-10, 100}, {5, 80}, {15, 70}, {25, 60}, {35, 50}};
  for (const Case &c : cases) {
    for (int i = 0; i < 4; ++i) ay[i] = c.tilt;
    ay[2] = ay[3] = c.tilt + 1;  // keep the upper tilt at or below the lower one
    // y 100 is the upper edge, so the tilt is exactly that of points 0 and 1.
    Result r = at(300, 100);
    ASSERT_EQ(r.ay, c.tilt);
    EXPECT_EQ(r.zoom, c.zoom) << c.tilt;
  }
}

TEST_F(Fallback, ErrorReturns) {
  Result r = at(300, 250, 0);
  EXPECT_EQ(r.status, -1);
  EXPECT_TRUE(has(r.text, "the margin points error! \n"));
  EXPECT_EQ(r.zoom, -1);
  // One point spans no area, and neither do the four points on one line below.
  r = at(300, 250, 1);
  EXPECT_EQ(r.status, -1);
  EXPECT_TRUE(has(r.text, "the cali points are inline error !\n"));
  py[1] = py[2] = py[3] = 100;
  EXPECT_TRUE(has(at(300, 250).text, "the cali points are inline error !\n"));
  py[2] = py[3] = 400;
  // Pan now rises from left to right, 2000 to 2100, which the interpolation refuses.
  ax[1] = ax[3] = 2100;
  r = at(300, 250);
  EXPECT_EQ(r.status, -1);
  EXPECT_TRUE(has(r.text, "the margin angle error! \n"));
  ax[3] = 1500;  // the right pan comes from the last point on that edge
  EXPECT_EQ(at(300, 250).status, 1);
}

// ---------------------------------------------------------------- fisheye

class FisheyeLocate : public ::testing::Test {
 protected:
  void SetUp() override {
    KORAM_TRACK_FS_CONFIG c = inst.config();
    c.mimg_width = 2048;
    c.mimg_height = 2048;
    c.himg_width = 0;  // the call's field of view becomes 600 x 337
    c.mcam_type = 4;
    c.cx = c.cy = 4096;
    c.cr = 4000;  // 1000 pixels
    c.f1 = 0;
    c.f2 = -90000;
    c.f3 = 90000;
    inst.set_config(c);
  }
  // Takes pixels of the 2048 picture; 8192 / 2048 gives 4 units to a pixel.
  KORAM_TRACK_FS_LOCATE_IN rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    KORAM_TRACK_FS_LOCATE_IN in = point_in(mat, 72, 0, 0);
    in.left = int16_t(l * 4);
    in.top = int16_t(t * 4);
    in.right = int16_t(r * 4);
    in.bottom = int16_t(b * 4);
    return in;
  }
  void zoom_mode(int32_t mode) {
    KORAM_TRACK_FS_CONFIG c = inst.config();
    c.zoom_mode = mode;
    // config() returns the circle in pixels. Set again as it is, the centre 1024 would become 1024
    // x 2048 / 8192 = 256, so the original units are filled in.
    c.cx = c.cy = 4096;
    c.cr = 4000;
    inst.set_config(c);
  }
  Instance inst;
  double mat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

TEST_F(FisheyeLocate, PointByTheLensAndTheMatrix) {
  // 500 pixels below the centre is half the radius of 1000, expected as 45.0 degrees.
  Result r = locate(inst, rect(1024, 1524, 1024, 1524));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.ax, 1800);
  EXPECT_EQ(r.ay, 450);
  EXPECT_EQ(r.zoom, tilt_rule(10, 30, 45, default_zoom_list()));
  r = locate(inst, rect(1024, 524, 1024, 524));
  EXPECT_EQ(r.ax, 0);  // 0.913 truncated
}

TEST_F(FisheyeLocate, RectangleZoomByMode) {
  // The rectangle spans 150 x 89 tenths: 600 x 100 / 150 = 400,
  // 337 x 100 / 89 = 378, zoom 37, nearest list entry 40.
  for (int32_t mode : {1, 2, 3}) {
    zoom_mode(mode);
    EXPECT_EQ(locate(inst, rect(1400, 1000, 1500, 1100)).zoom, 40) << mode;
  }
  // Mode 4 ignores the rectangle's size and goes by the tilt.
  zoom_mode(4);
  Result r = locate(inst, rect(1400, 1000, 1500, 1100));
  EXPECT_EQ(r.zoom, tilt_rule(10, 30, r.ay / 10, default_zoom_list()));
  // A rectangle with right < left and bottom > top is located as a point.
  zoom_mode(1);
  r = locate(inst, rect(1500, 1000, 1400, 1100));
  EXPECT_EQ(r.zoom, tilt_rule(10, 30, r.ay / 10, default_zoom_list()));
  // A corner outside the circle: the tilt rule.
  r = locate(inst, rect(1024, 1024, 1800, 1800));
  // The corner is 776 pixels off the centre on both axes, about 1097 in all, beyond the radius of
  // 1000.
  EXPECT_EQ(r.zoom, tilt_rule(10, 30, r.ay / 10, default_zoom_list()));
}

TEST_F(FisheyeLocate, OutsideTheCircleWritesEverything) {
  Result r = locate(inst, rect(1024, 2100, 1024, 2100));
  EXPECT_EQ(r.status, -6201);
  EXPECT_NE(r.ax, -7);
  EXPECT_NE(r.zoom, -7);
  const std::string loc = read_file("locate.txt");
  char line[160];
  std::snprintf(line, sizeof line, "%s%d %d %d %d\n", kLocInputPrefix, 4096, 8400, 4096, 8400);
  std::string want = line;
  std::snprintf(line, sizeof line, "%szelt_pro_rlt.hcam_ax is %d\n", kLocTag, r.ax);
  want += line;
  std::snprintf(line, sizeof line, "%szelt_pro_rlt.hcam_ay is %d\n", kLocTag, r.ay);
  want += line;
  std::snprintf(line, sizeof line, "%szelt_pro_rlt.hcam_zoom_mul is %d\n", kLocTag, r.zoom);
  want += line;
  // The file records -10284, while the call itself returns -6201.
  std::snprintf(line, sizeof line, "%sZELT_process ret is %d\n", kLocTag, -10284);
  want += line;
  EXPECT_EQ(loc, want);

  std::string fs;
  auto add = [&](const char *fmt, auto... v) {
    std::snprintf(line, sizeof line, fmt, v...);
    fs += line;
  };
  add("\nfs locate___w %d, h %d\n", 2048, 2048);
  add("\nfs locate___cx %d, cy %d, cr %d, f1 %d, f2 %d, f3 %d, w %d, h %d\n", 1024, 1024, 1000, 0,
      -90000, 90000, 1280, 960);
  add("\nfs locate rect___ %d,  %d,  %d,  %d\n", 4096, 8400, 4096, 8400);
  add("\nfs locate ___mat_size %d\n", 72);
  for (double v : mat) add("\nfs locate___%lf\n", v);
  const std::string got = read_file("fslocateparam.txt");
  // Must stop the test on failure: with a shorter file the substr below could throw.
  ASSERT_EQ(got.substr(0, fs.size()), fs);
  // 25 characters reach just to 180, leaving the last digits of the result open.
  EXPECT_EQ(got.substr(fs.size(), 25), "\nfs locate result___x 180");
  EXPECT_TRUE(has(r.text, "\nfs locate mat_size 72\n\n  mat[0] is 1.000000 \n"));
}

TEST_F(FisheyeLocate, NonFiniteMatrixIsRefused) {
  mat[4] = std::nan("");
  Result r = locate(inst, rect(1024, 1524, 1024, 1524));
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.zoom, -1);
  // The refusal covers infinity as well as NaN.
  mat[4] = HUGE_VAL;
  EXPECT_EQ(locate(inst, rect(1024, 1524, 1024, 1524)).status, -1);
}

// 72 zero bytes are finite but no direction matrix: they would aim every
// point at pan 0, tilt 0.
TEST_F(FisheyeLocate, ZeroMatrixIsRefused) {
  for (double &v : mat) v = 0;
  Result r = locate(inst, rect(1024, 1524, 1024, 1524));
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.zoom, -1);
  EXPECT_TRUE(has(r.text, "the fisheye mat param is error !\n")) << r.text;
}

}  // namespace
