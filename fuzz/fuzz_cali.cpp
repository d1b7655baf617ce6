// libFuzzer target: calibration. One instance per input, of either model,
// and one calibration on it (a fisheye instance, whose fit is fast, may run
// three): pair counts over 1..100, mostly small, pairs raw or laid out by a
// camera looking at the scene with chosen disturbances, and the refusals
// (counts outside 1..100, null arrays, picture sizes of 0 or less).
//
// Besides the checks of every call (harness.h): an accepted result is one
// the other jobs take. The location of a calibration point answers (status
// 1, angles bounded for the pinhole model), and a pinhole result drives a
// tracking frame.
//
// Setup bit 0x80 chooses the ground-plane model (whose refusals must leave
// the ordinary lens's calibration flag as it was).
//
// Input: the instance (Instance::open), u8 setup bits, then per
// calibration: u8 how, the count, the pairs (below).
#include <cmath>
#include <cstdint>

#include "harness.h"

using namespace zfuzz;

namespace {

// Pairs a pinhole camera of about 60 degrees' field of view would give,
// looking at pan a0 and tilt b0 (tenths), each disturbed by up to `noise`
// tenths; pixels in 1/8192 of the picture.
void scene_pairs(Reader &r, PairArrays &a, int32_t n, bool fisheye) {
  const int32_t a0 = r.u8() * 14, b0 = r.u8() % 90 * 10;
  const int32_t noise = r.u8() % 16;
  for (int32_t i = 0; i < n; ++i) {  // n: the elements that exist
    const int32_t x = 512 + (r.u8() * 29 + i * 2357) % 7168;
    const int32_t y = 512 + (r.u8() * 31 + i * 1631) % 7168;
    const int32_t jx = noise ? r.i8() % (noise + 1) : 0, jy = noise ? r.i8() % (noise + 1) : 0;
    int32_t ax, ay;
    if (fisheye) {  // straight down at the centre, the horizon at the rim
      const double dx = (x - 4096) / 4096.0, dy = (y - 4096) / 4096.0;
      const double rad = std::sqrt(dx * dx + dy * dy);
      ax = int32_t(std::atan2(dy, dx) * 1800.0 / 3.14159265) + 1800;
      ay = int32_t(900.0 - 900.0 * (rad > 1 ? 1 : rad));
    } else {
      ax = a0 + (x - 4096) * 600 / 8192;
      ay = b0 + (y - 4096) * 340 / 8192;
    }
    a.px[size_t(i)] = x;
    a.py[size_t(i)] = y;
    a.ax[size_t(i)] = ax + jx;
    a.ay[size_t(i)] = ay + jy;
  }
  a.px.snap();
  a.py.snap();
  a.ax.snap();
  a.ay.snap();
}

// A location of the first pair's pixel and, for a pinhole result, a frame
// of one object there.
void use_result(Reader &r, Instance &in, const KORAM_TRACK_FS_CALI_IN &ci, bool fisheye) {
  Reader empty(nullptr, 0);
  const MatBlock mat(empty, in.last);  // the host's copy of the result
  KORAM_TRACK_FS_LOCATE_IN li{};
  li.mat = mat.get();
  li.mat_size = mat.size();
  const auto px = static_cast<int16_t>(ci.mcam_px[0] & 0x1FFF);
  const auto py = static_cast<int16_t>(ci.mcam_py[0] & 0x1FFF);
  li.left = li.right = px;
  li.top = li.bottom = py;
  li.mimg_width = ci.mimg_width;
  li.mimg_height = ci.mimg_height;
  li.PTZ_mul = 1;
  li.direc_mul = 1;
  PairArrays no_pairs;
  KORAM_TRACK_FS_LOCATE_OUT lo;
  const int32_t st = checked_locate(in, li, no_pairs, mat, lo, !fisheye);
  if (st == -1 && ci.mimg_width > 0 && in.param().mimg_width > 0 && in.param().mimg_height > 0)
    finding("the location of a calibration point was refused after an accepted calibration");
  if (fisheye || (r.u8() & 1) == 0) return;
  FrameArrays a;
  a.id.reset(1, false);
  a.id[0] = 7;
  a.id.snap();
  a.rect.reset(1, false);
  a.rect[0] = {{int16_t(px / 8), int16_t(py / 8)}, {int16_t(px / 8 + 40), int16_t(py / 8 + 40)}};
  a.rect.snap();
  KORAM_TRACK_FS_TRACK_IN ti{};
  ti.mimg_width = in.param().mimg_width;
  ti.mimg_height = in.param().mimg_height;
  ti.timg_width = in.param().timg_width;
  ti.timg_height = in.param().timg_height;
  ti.mat = mat.get();
  ti.mat_size = mat.size();
  ti.num = 1;
  ti.id = a.id.get();
  ti.rect = a.rect.get();
  ti.hcam_cur_mul = 10;
  KORAM_TRACK_FS_TRACK_OUT out;
  checked_track(in, ti, a, &mat, out, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Instance in;
  Reader r(data, size);
  if (!in.open(r)) return 0;
  const uint8_t setup = r.u8();
  if (setup & 0x40) checked_set_trace(r, in.mem(), &in);
  if (setup & 1) make_fisheye(in);
  if (setup & 2) patch_config(r, in);
  if (setup & 0x80) KORAM_TRACK_FS_SetCaliModel(in.mem(), KORAM_TRACK_FS_CALI_GROUND_PLANE);
  const bool fisheye = in.fisheye();
  const int rounds = fisheye ? 3 : 1;
  for (int k = 0; k < rounds && !r.empty(); ++k) {
    const uint8_t how = r.u8();
    int32_t n = r.pairs();
    uint8_t nulls = 0;
    KORAM_TRACK_FS_CALI_IN ci{};
    ci.mimg_width = in.param().mimg_width;
    ci.mimg_height = in.param().mimg_height;
    ci.user_data = r.i32();
    if ((how & 0x30) == 0x30) {  // a refusal, or a count beyond the arrays
      switch (r.u8() % 4) {
        case 0:
          n = r.count();
          break;
        case 1:
          nulls = 1 + r.u8() % 15;
          break;
        case 2:
          ci.mimg_width = -r.u8();
          break;
        default:
          ci.mimg_height = r.i32();
          break;
      }
    } else if (how & 0x40) {
      ci.mimg_width = r.i32();
      ci.mimg_height = r.i32();
    }
    ci.count = n;
    PairArrays a;
    if (how & 1) {
      a.read(r, n, nulls);
    } else {
      a.px.reset(n, nulls & 1);
      a.py.reset(n, nulls & 2);
      a.ax.reset(n, nulls & 4);
      a.ay.reset(n, nulls & 8);
      if (nulls == 0) scene_pairs(r, a, int32_t(a.px.size()), fisheye);
    }
    a.attach(ci);
    const bool failed_before = in.cali_failed() != 0;
    const int32_t st = checked_cali(in, ci, a);
    if ((setup & 0x80) ? in.cali_failed() != failed_before
                       : !fisheye && st != -1 && in.cali_failed() != (st == 1 ? 0 : 1))
      finding("a calibration left the calibration flag wrong");
    if (st == 1) use_result(r, in, ci, fisheye);
  }
  return 0;
}
