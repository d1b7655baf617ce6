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
#include "reliability/host_calls.h"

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
    int32_t size = 0;
    zelt_test::captured([&] { size = KORAM_TRACK_FS_CalMemSize(&p); });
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
    a.status = KORAM_TRACK_FS_tracking(mem_, &in, &out);
    a.action = out.cam_action;
    a.pan = out.hcam_ax;
    a.tilt = out.hcam_ay;
    return a;
  }

  // Location of a point given in 1/8192 of the master picture. Both calls
  // print their trace lines; the tests capture them around their loops.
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
    a.status = KORAM_TRACK_FS_Locate(mem_, &in, &out);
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

// One grid point: tracking's positioning and the location of the same point.
struct Sample {
  int32_t u, v;
  Pair::Aim t, l;
};

// The grid u0, u0 + du, .. (and v likewise) below 1024, both calls on each
// point; their trace lines are captured once for the whole grid.
std::vector<Sample> sample_grid(Pair &pair, int32_t u0, int32_t du, int32_t v0, int32_t dv,
                                const void *mat, int32_t mat_size) {
  std::vector<Sample> out;
  zelt_test::captured([&] {
    int32_t id = 1;
    for (int32_t v = v0; v < 1024; v += dv)
      for (int32_t u = u0; u < 1024; u += du)
        out.push_back({u, v, pair.track_still(id++, u, v, mat, mat_size),
                       pair.locate(8 * u, 8 * v, mat, mat_size)});
  });
  return out;
}

// Pictures in which both roundings are exact: a tracking unit of 1/1024 is
// a whole number of tracking pixels on the grid below, and the tracking
// pixel a whole number of master (and calibration) pixels.
TEST(TrackingAgreesWithLocation, OrdinaryLensExactPictures) {
  Pair pair({1280, 960, 1280, 960, 1280, 960}, false);
  for (const Sample &g : sample_grid(pair, 16, 48, 32, 64, kPinhole, 24)) {
    ASSERT_EQ(g.t.status, 1);
    ASSERT_EQ(g.l.status, 1);
    EXPECT_EQ(g.t.action, KORAM_TRACK_FS_PTZ_CTRL_POSITION);
    EXPECT_EQ(g.t.pan, g.l.pan) << g.u << "," << g.v;
    EXPECT_EQ(g.t.tilt, g.l.tilt) << g.u << "," << g.v;
  }
}

// The fisheye over its whole picture, the lens centre and the rim included.
// Where the location refuses a point outside the lens circle, tracking gives
// no positioning toward it: it stops the dome.
TEST(TrackingAgreesWithLocation, FisheyeExactPictures) {
  const std::vector<double> mat = zelt_test::fisheye_matrix();
  for (const Sizes &s :
       {Sizes{2048, 2048, 1024, 1024, 1280, 960}, Sizes{2048, 2048, 2048, 2048, 704, 576}}) {
    Pair pair(s, true);
    int32_t inside = 0, outside = 0;
    for (const Sample &g : sample_grid(pair, 0, 36, 0, 36, mat.data(), 72)) {
      ASSERT_EQ(g.t.status, 1);
      if (g.l.status == KORAM_TRACK_FS_ERR_LOCATE) {
        ++outside;
        EXPECT_EQ(g.t.action, KORAM_TRACK_FS_PTZ_CTRL_STOP) << g.u << "," << g.v;
        continue;
      }
      ++inside;
      ASSERT_EQ(g.l.status, 1);
      EXPECT_EQ(g.t.action, KORAM_TRACK_FS_PTZ_CTRL_POSITION) << g.u << "," << g.v;
      EXPECT_EQ(g.t.pan, g.l.pan) << g.u << "," << g.v;
      EXPECT_EQ(g.t.tilt, g.l.tilt) << g.u << "," << g.v;
    }
    EXPECT_GT(inside, 450);
    EXPECT_GT(outside, 120);
  }
  // The lens centre itself: straight down in the lens frame, turned 5
  // degrees by the matrix.
  Pair pair({2048, 2048, 1024, 1024, 1280, 960}, true);
  const Sample c = sample_grid(pair, 512, 1024, 512, 1024, mat.data(), 72)[0];
  EXPECT_EQ(c.t.pan, c.l.pan);
  EXPECT_EQ(c.t.tilt, c.l.tilt);
  EXPECT_GE(c.t.tilt, 840);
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
  int32_t differ = 0;
  for (const Sample &g : sample_grid(pair, 40, 61, 40, 73, kPinhole, 24)) {
    ASSERT_EQ(g.t.status, 1);
    ASSERT_EQ(g.l.status, 1);
    int32_t pan_lo = g.l.pan, pan_hi = g.l.pan, tilt_lo = g.l.tilt, tilt_hi = g.l.tilt;
    zelt_test::captured([&] {
      for (int32_t dx : {-units(short_px, s.cw), units(beyond_px, s.cw)}) {
        for (int32_t dy : {-units(short_px, s.ch), units(beyond_px, s.ch)}) {
          const Pair::Aim c = pair.locate(8 * g.u + dx, 8 * g.v + dy, kPinhole, 24);
          pan_lo = std::min(pan_lo, c.pan), pan_hi = std::max(pan_hi, c.pan);
          tilt_lo = std::min(tilt_lo, c.tilt), tilt_hi = std::max(tilt_hi, c.tilt);
        }
      }
    });
    EXPECT_GE(g.t.pan, pan_lo - 1) << g.u << "," << g.v;
    EXPECT_LE(g.t.pan, pan_hi + 1) << g.u << "," << g.v;
    EXPECT_GE(g.t.tilt, tilt_lo - 1) << g.u << "," << g.v;
    EXPECT_LE(g.t.tilt, tilt_hi + 1) << g.u << "," << g.v;
    EXPECT_LE(std::abs(g.t.pan - g.l.pan), 3);
    EXPECT_LE(std::abs(g.t.tilt - g.l.tilt), 3);
    differ += g.t.pan != g.l.pan || g.t.tilt != g.l.tilt;
  }
  EXPECT_GT(differ, 0);  // the roundings do differ here
}

}  // namespace
