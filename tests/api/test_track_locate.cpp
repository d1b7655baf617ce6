// Tracking agrees with location: for an object standing still, the pan and
// tilt of the positioning command are what KORAM_TRACK_FS_Locate returns for
// the same point of the master picture, for the ordinary lens and for the
// fisheye. A host that mixes click-to-locate with tracking relies on it.
//
// The two paths round the point differently: tracking takes it to a whole
// pixel of the tracking picture first, then to the master (or calibration)
// picture; location takes the 1/8192 point there at once. Where the picture
// sizes make both roundings exact the angles are equal bit for bit; with the
// demo's ordinary-lens sizes the tracking point lies between one calibration
// pixel beyond and floor(CW/timg + mimg/timg) + 1 pixels short of the
// location point, and its angles lie within Locate's angles over that box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api_fixture.h"
#include "koram_track_fs.h"

namespace {

struct Sizes {
  int32_t mw, mh;  // master picture
  int32_t tw, th;  // tracking picture
  int32_t cw, ch;  // calibration picture (ordinary lens)
};

class Pair {
 public:
  Pair(const Sizes &s, bool fisheye) : s_(s) {
    KORAM_TRACK_FS_INIT_PARAM p{};
    p.mimg_width = s.mw;
    p.mimg_height = s.mh;
    p.himg_width = 1920;
    p.himg_height = 1080;
    p.timg_width = s.tw;
    p.timg_height = s.th;
    p.zoom_list = zoom_.data();
    p.zoom_list_size = int32_t(zoom_.size());
    const int32_t size = KORAM_TRACK_FS_CalMemSize(&p);
    raw_ = static_cast<unsigned char *>(std::malloc(size_t(size) + 16));
    size_ = size_t(size) + 16;
    mem_ = raw_ + 3;
    zelt_test::captured([&] { KORAM_TRACK_FS_Init(mem_, &p); });
    KORAM_TRACK_FS_CONFIG c{};
    KORAM_TRACK_FS_GetConfig(mem_, &c);
    c.CW = s.cw;
    c.CH = s.ch;
    if (fisheye) {
      c.mcam_type = 4;
      c.cx = 4096;  // 1/8192 of the picture: the circle centre in the middle
      c.cy = 4096;
      c.cr = 8192 * 1000 / s.mh;  // 1000 pixels
    }
    KORAM_TRACK_FS_SetConfig(mem_, &c);
  }
  ~Pair() {
    zelt_test::unpoison(raw_, size_);
    std::free(raw_);
  }
  Pair(const Pair &) = delete;
  Pair &operator=(const Pair &) = delete;

  struct Aim {
    int32_t status, action, pan, tilt;
  };

  // The first frame of a new object standing still at (u, v), 1/1024 of the
  // tracking picture, with ten equal history rectangles.
  Aim track_still(int32_t id, int32_t u, int32_t v, const void *mat, int32_t mat_size) {
    KORAM_TRACK_FS_RECT r{{int16_t(u - 8), int16_t(v - 8)}, {int16_t(u + 8), int16_t(v + 8)}};
    std::vector<KORAM_TRACK_FS_RECT> hist(10, r);
    KORAM_TRACK_FS_TRACK_IN in{};
    in.mimg_width = s_.mw;
    in.mimg_height = s_.mh;
    in.timg_width = s_.tw;
    in.timg_height = s_.th;
    in.mat = mat;
    in.mat_size = mat_size;
    in.num = 1;
    in.id = &id;
    in.rect = &r;
    in.index = 0;
    in.trk_len = int32_t(hist.size());
    in.history = hist.data();
    in.hcam_cur_mul = 10;
    KORAM_TRACK_FS_TRACK_OUT out{};
    Aim a{};
    zelt_test::captured([&] { a.status = KORAM_TRACK_FS_tracking(mem_, &in, &out); });
    a.action = out.cam_action;
    a.pan = out.hcam_ax;
    a.tilt = out.hcam_ay;
    return a;
  }

  // Location of a point given in 1/8192 of the master picture.
  Aim locate(int32_t x, int32_t y, const void *mat, int32_t mat_size) {
    KORAM_TRACK_FS_LOCATE_IN in{};
    in.mimg_width = s_.mw;
    in.mimg_height = s_.mh;
    in.mat = mat;
    in.mat_size = mat_size;
    in.left = in.right = int16_t(x);
    in.top = in.bottom = int16_t(y);
    in.direc_mul = 1;
    in.PTZ_mul = 1;
    KORAM_TRACK_FS_LOCATE_OUT out{};
    Aim a{};
    zelt_test::captured([&] { a.status = KORAM_TRACK_FS_Locate(mem_, &in, &out); });
    a.pan = out.hcam_ax;
    a.tilt = out.hcam_ay;
    return a;
  }

 private:
  Sizes s_;
  std::vector<int32_t> zoom_ = zelt_test::default_zoom_list();
  unsigned char *raw_ = nullptr;
  size_t size_ = 0;
  unsigned char *mem_ = nullptr;
};

const int32_t kPinhole[6] = {12000, 14000, 640, 480, 1800, 300};

// A direction matrix turned 30 degrees about the vertical and 4 degrees
// about the x axis.
std::vector<double> fisheye_matrix() {
  const double a = 30 * 3.14159265358979 / 180, b = 4 * 3.14159265358979 / 180;
  const double rz[9] = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
  const double rx[9] = {1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b)};
  std::vector<double> m(9, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[size_t(3 * i + j)] += rz[3 * i + k] * rx[3 * k + j];
  return m;
}

// Pictures in which both roundings are exact: a tracking unit of 1/1024 is
// a whole number of tracking pixels on the grid below, and the tracking
// pixel a whole number of master (and calibration) pixels.
TEST(TrackingAgreesWithLocation, OrdinaryLensExactPictures) {
  Pair pair({1280, 960, 1280, 960, 1280, 960}, false);
  int32_t id = 1;
  for (int32_t v = 32; v < 1024; v += 64) {
    for (int32_t u = 16; u < 1024; u += 48) {
      const Pair::Aim t = pair.track_still(id++, u, v, kPinhole, 24);
      const Pair::Aim l = pair.locate(8 * u, 8 * v, kPinhole, 24);
      ASSERT_EQ(t.status, 1);
      ASSERT_EQ(l.status, 1);
      EXPECT_EQ(t.action, KORAM_TRACK_FS_PTZ_CTRL_POSITION);
      EXPECT_EQ(t.pan, l.pan) << u << "," << v;
      EXPECT_EQ(t.tilt, l.tilt) << u << "," << v;
    }
  }
}

// The fisheye over its whole picture, the lens centre and the rim included.
// Where the location refuses a point outside the lens circle, tracking gives
// no positioning toward it: it stops the dome.
TEST(TrackingAgreesWithLocation, FisheyeExactPictures) {
  const std::vector<double> mat = fisheye_matrix();
  for (const Sizes &s :
       {Sizes{2048, 2048, 1024, 1024, 1280, 960}, Sizes{2048, 2048, 2048, 2048, 704, 576}}) {
    Pair pair(s, true);
    int32_t id = 1, inside = 0, outside = 0;
    for (int32_t v = 0; v < 1024; v += 20) {
      for (int32_t u = 0; u < 1024; u += 20) {
        const Pair::Aim t = pair.track_still(id++, u, v, mat.data(), 72);
        const Pair::Aim l = pair.locate(8 * u, 8 * v, mat.data(), 72);
        ASSERT_EQ(t.status, 1);
        if (l.status == KORAM_TRACK_FS_ERR_LOCATE) {
          ++outside;
          EXPECT_EQ(t.action, KORAM_TRACK_FS_PTZ_CTRL_STOP) << u << "," << v;
          continue;
        }
        ++inside;
        ASSERT_EQ(l.status, 1);
        EXPECT_EQ(t.action, KORAM_TRACK_FS_PTZ_CTRL_POSITION) << u << "," << v;
        EXPECT_EQ(t.pan, l.pan) << u << "," << v;
        EXPECT_EQ(t.tilt, l.tilt) << u << "," << v;
      }
    }
    EXPECT_GT(inside, 1500);
    EXPECT_GT(outside, 400);
  }
  // The lens centre itself: straight down in the lens frame.
  Pair pair({2048, 2048, 1024, 1024, 1280, 960}, true);
  const Pair::Aim t = pair.track_still(1, 512, 512, mat.data(), 72);
  const Pair::Aim l = pair.locate(4096, 4096, mat.data(), 72);
  EXPECT_EQ(t.pan, l.pan);
  EXPECT_EQ(t.tilt, l.tilt);
  EXPECT_GT(t.tilt, 850);
}

// The demo's ordinary-lens pictures: 1920 x 1080 master, 1280 x 960
// calibration, 960 x 540 tracking picture. Tracking's angles lie within
// Locate's over the box of calibration pixels that the roundings allow
// (1 beyond, 4 short in each axis), one tenth of truncation either side.
TEST(TrackingAgreesWithLocation, OrdinaryLensWithinTheRoundingOfTheDemoPictures) {
  const Sizes s{1920, 1080, 960, 540, 1280, 960};
  Pair pair(s, false);
  const int32_t short_px = 4, beyond_px = 1;
  auto units = [](int32_t px, int32_t cal) { return (px * 8192 + cal - 1) / cal; };
  int32_t id = 1, differ = 0;
  for (int32_t v = 40; v < 1000; v += 73) {
    for (int32_t u = 40; u < 1000; u += 61) {
      const Pair::Aim t = pair.track_still(id++, u, v, kPinhole, 24);
      const Pair::Aim l = pair.locate(8 * u, 8 * v, kPinhole, 24);
      ASSERT_EQ(t.status, 1);
      ASSERT_EQ(l.status, 1);
      int32_t pan_lo = l.pan, pan_hi = l.pan, tilt_lo = l.tilt, tilt_hi = l.tilt;
      for (int32_t dx : {-units(short_px, s.cw), units(beyond_px, s.cw)}) {
        for (int32_t dy : {-units(short_px, s.ch), units(beyond_px, s.ch)}) {
          const Pair::Aim c = pair.locate(8 * u + dx, 8 * v + dy, kPinhole, 24);
          pan_lo = std::min(pan_lo, c.pan), pan_hi = std::max(pan_hi, c.pan);
          tilt_lo = std::min(tilt_lo, c.tilt), tilt_hi = std::max(tilt_hi, c.tilt);
        }
      }
      EXPECT_GE(t.pan, pan_lo - 1) << u << "," << v;
      EXPECT_LE(t.pan, pan_hi + 1) << u << "," << v;
      EXPECT_GE(t.tilt, tilt_lo - 1) << u << "," << v;
      EXPECT_LE(t.tilt, tilt_hi + 1) << u << "," << v;
      EXPECT_LE(std::abs(t.pan - l.pan), 3);
      EXPECT_LE(std::abs(t.tilt - l.tilt), 3);
      differ += t.pan != l.pan || t.tilt != l.tilt;
    }
  }
  EXPECT_GT(differ, 0);  // the roundings do differ here
}

}  // namespace
