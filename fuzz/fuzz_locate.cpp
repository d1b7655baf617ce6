// libFuzzer target: location. One instance per input, of either model, in
// the state an accepted or a rejected calibration leaves (the instance's
// flag of its last pinhole calibration is set from the input; a fisheye
// instance may also run its fast calibration first), then up to 4
// locations: points and rectangles, both zoom requests, calibration blocks
// of every kind (the host's copy, raw bytes, NaN and huge doubles, size
// claims beyond the result), pair arrays for the interpolation, null arrays.
//
// Besides the checks of every call (harness.h, which bounds the pinhole
// model's angles): the same location asked twice gives the same answer.
//
// Input: the instance (Instance::open), u8 setup bits (0x40: a trace
// setting follows, see quiet_unless_asked), for a fisheye
// calibration its pairs, then the locations (op_locate). Locations share
// little state (the configuration), so a few per input suffice.
#include <cstdint>
#include <cstring>

#include "harness.h"

using namespace zfuzz;

namespace {

void fisheye_cali(Reader &r, Instance &in) {
  const int32_t n = r.pairs();
  KORAM_TRACK_FS_CALI_IN ci{};
  ci.count = n;
  ci.mimg_width = in.param().mimg_width;
  ci.mimg_height = in.param().mimg_height;
  PairArrays a;
  a.read(r, n, 0);
  a.attach(ci);
  checked_cali(in, ci, a);
}

void op_locate(Reader &r, const Instance &in, bool bounded) {
  const MatBlock mat(r, in.last);
  const uint8_t shape = r.u8();
  KORAM_TRACK_FS_LOCATE_IN li{};
  li.mat = mat.get();
  li.mat_size = mat.size();
  li.count = (shape & 0x80) ? r.count() : (shape & 0x40) ? r.pairs() : 0;
  li.left = r.i16();
  li.top = r.i16();
  if (shape & 1) {  // a point
    li.right = li.left;
    li.bottom = li.top;
  } else {
    li.right = r.i16();
    li.bottom = r.i16();
  }
  if (shape & 2) {
    li.mimg_width = r.i32();
    li.mimg_height = r.i32();
  } else {
    li.mimg_width = in.param().mimg_width;
    li.mimg_height = in.param().mimg_height;
  }
  li.PTZ_mul = r.count();
  li.direc_mul = (shape & 4) ? r.count() : 1 + ((shape >> 3) & 1);
  li.user_data = r.i32();
  PairArrays a;
  a.read(r, li.count, (shape & 0x20) ? r.u8() : 0);
  a.attach(li);
  KORAM_TRACK_FS_LOCATE_OUT out;
  const int32_t st = checked_locate(in, li, a, mat, out, bounded);
  if (shape & 0x10) {
    KORAM_TRACK_FS_LOCATE_OUT again;
    if (checked_locate(in, li, a, mat, again, bounded) != st ||
        (st == 1 && std::memcmp(&out, &again, sizeof out) != 0))
      finding("the same location gave another answer");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Instance in;
  Reader r(data, size);
  if (!in.open(r)) return 0;
  const uint8_t setup = r.u8();
  quiet_unless_asked(r, in, setup);
  if (setup & 1) patch_config(r, in);
  if (setup & 2) make_fisheye(in);
  if (setup & 4) patch_config(r, in);
  // The state a rejected pinhole calibration leaves: locations interpolate
  // between the pairs they bring.
  in.cali_failed() = (setup & 8) ? 1 : 0;
  const bool fisheye = in.fisheye();
  if (fisheye && (setup & 16)) fisheye_cali(r, in);
  const bool bounded = !fisheye && in.cali_failed() == 0;
  for (int k = 0; k < 4 && !r.empty(); ++k) {
    if (r.u8() % 16 == 15) {
      null_call(r, in);
      continue;
    }
    op_locate(r, in, bounded);
  }
  return 0;
}
