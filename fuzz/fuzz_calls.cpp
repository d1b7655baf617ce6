// libFuzzer target: the interplay of the calls. One instance, and a
// sequence of calls on it decoded from the input: configuration, both
// calibrations (either model), locations and tracking frames in any order, Init again,
// trace settings of the instance and of the process, null instances and
// records, blocks that are no instance, Exit. Every call's records and arrays come
// from the input: counts, sizes, rectangles, identifiers, histories and
// calibration bytes (NaN, infinities and huge doubles among them), null
// pointers included. The checks are those of harness.h, and after every
// operation those of the reasons the calls left (LastError).
//
// Input format: u8 misalign, u8 zoom entries - 1 (mod 20), that many i32
// zoom values, i32 x 6 init picture sizes (master, dome, tracking), then up
// to 24 operations, each a u8 opcode (mod 10) followed by its fields; see the
// op_* functions. Counts use a short form: a byte below 0x80 is the count,
// anything else is followed by a raw i32.
#include <cstdint>
#include <cstring>
#include <vector>

#include "harness.h"

using namespace zfuzz;

namespace {

struct Session {
  Instance &in;
  // Pinhole fits run a fixed number of Gauss-Newton steps, by far the
  // slowest calls: an input gets two, of 16 pairs in all (the calibration
  // target takes the large ones).
  int pinhole_fits = 0;
  int pinhole_pairs = 0;
};

void op_set_config(Reader &r, Session &s) {
  KORAM_TRACK_FS_CONFIG c;
  auto *w = reinterpret_cast<int32_t *>(&c);
  for (size_t i = 0; i < sizeof c / 4; ++i) w[i] = r.i32();
  s.in.set_config(c);
}

void op_cali(Reader &r, Session &s) {
  const bool pinhole = !s.in.fisheye();
  const int32_t count = r.count();
  const uint8_t nulls = r.u8();
  KORAM_TRACK_FS_CALI_IN ci{};
  ci.count = count;
  ci.mimg_width = r.i32();
  ci.mimg_height = r.i32();
  ci.user_data = r.i32();
  PairArrays a;
  a.read(r, count, nulls);
  a.attach(ci);
  if (pinhole && count > 0 && count <= 100) {
    if (s.pinhole_fits >= 2 || s.pinhole_pairs + count > 16) return;
    ++s.pinhole_fits;
    s.pinhole_pairs += count;
  }
  checked_cali(s.in, ci, a);
}

void op_locate(Reader &r, Session &s) {
  const MatBlock mat(r, s.in.last);
  const int32_t count = r.count();
  const uint8_t nulls = r.u8();
  KORAM_TRACK_FS_LOCATE_IN li{};
  li.mat = mat.get();
  li.mat_size = mat.size();
  li.count = count;
  li.left = r.i16();
  li.top = r.i16();
  li.right = r.i16();
  li.bottom = r.i16();
  li.mimg_width = r.i32();
  li.mimg_height = r.i32();
  li.PTZ_mul = r.count();
  li.direc_mul = r.count();
  li.user_data = r.i32();
  PairArrays a;
  a.read(r, count, nulls);
  a.attach(li);
  KORAM_TRACK_FS_LOCATE_OUT out;
  const bool bounded = !s.in.fisheye() && s.in.cali_failed() == 0;
  checked_locate(s.in, li, a, mat, out, bounded);
}

void op_track(Reader &r, Session &s) {
  const MatBlock mat(r, s.in.last);
  const int32_t num = r.count();
  const int32_t trk_len = r.count();
  const uint8_t nulls = r.u8();
  KORAM_TRACK_FS_TRACK_IN ti{};
  ti.mimg_width = r.i32();
  ti.mimg_height = r.i32();
  ti.timg_width = r.i32();
  ti.timg_height = r.i32();
  ti.mat = mat.get();
  ti.mat_size = mat.size();
  ti.user_data = r.i32();
  ti.num = num;
  ti.track_word = r.i32();
  ti.index = r.count();
  ti.trk_len = trk_len;
  ti.hcam_cur_ax = r.i32();
  ti.hcam_cur_ay = r.i32();
  ti.hcam_cur_mul = r.count();
  ti.spd_smooth = r.u8() % 3;
  FrameArrays a;
  a.id.reset(num, nulls & 1);
  a.id.read(r);
  a.rect.reset(num, nulls & 2);
  a.rect.read(r);
  a.hist.reset(trk_len, nulls & 4);
  a.hist.read(r);
  ti.id = a.id.get();
  ti.rect = a.rect.get();
  ti.history = a.hist.get();
  KORAM_TRACK_FS_TRACK_OUT out;
  checked_track(s.in, ti, a, &mat, out, !s.in.fisheye());
}

// The calibration model: the two the header names are taken, anything
// else refused. u8 picks -1..2.
void op_cali_model(Reader &r, Session &s) {
  const int32_t model = int32_t(r.u8() % 4) - 1;
  count_call();
  const int32_t st = KORAM_TRACK_FS_SetCaliModel(s.in.mem(), model);
  s.in.after_call();
  if (st != ((model == 0 || model == 1) ? 1 : -1)) finding("SetCaliModel answered wrongly");
}

// Init again on the same block, as a host may.
void op_reinit(Session &s) {
  count_call();
  const int32_t used = KORAM_TRACK_FS_Init(s.in.mem(), &s.in.param());
  if (used != s.in.used()) finding("a second Init gave another size");
  s.in.after_call();
}

// The reasons the calls left, the instance's and the thread's: a known code,
// a short ASCII text naming an exported function, empty only without one.
void check_reason(const void *mem) {
  char text[KORAM_TRACK_FS_REASON_TEXT_MAX + 8];
  std::memset(text, 0x7f, sizeof text);
  const int32_t code = KORAM_TRACK_FS_LastError(mem, text, int32_t(sizeof text));
  const void *nul = std::memchr(text, '\0', KORAM_TRACK_FS_REASON_TEXT_MAX);
  if (code < KORAM_TRACK_FS_REASON_NONE || code > KORAM_TRACK_FS_REASON_WORKSPACE || nul == nullptr)
    finding("LastError gave an unknown code or an unterminated text");
  const size_t n = size_t(static_cast<const char *>(nul) - text);
  if ((code == KORAM_TRACK_FS_REASON_NONE) != (n == 0)) finding("a reason without its text");
  for (size_t i = 0; i < n; ++i)
    if (text[i] < 0x20 || text[i] > 0x7e) finding("a reason text that is not printable ASCII");
  static const char *const kFunctions[] = {"CalMemSize:", "Init:",   "SetConfig:", "GetConfig:",
                                           "Cali:",       "Locate:", "tracking:",  "SetTrace:",
                                           "SetCaliModel:"};
  bool named = n == 0;
  for (const char *f : kFunctions) named = named || std::strncmp(text, f, std::strlen(f)) == 0;
  if (!named) finding("a reason text that names no function");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Instance in;
  Reader r(data, size);
  reset_trace_default();
  const uint8_t misalign = r.u8();
  const int zn = 1 + r.u8() % 20;
  std::vector<int32_t> zoom;
  for (int i = 0; i < zn; ++i) zoom.push_back(r.i32());
  KORAM_TRACK_FS_INIT_PARAM p{};
  p.mimg_width = r.i32();
  p.mimg_height = r.i32();
  p.himg_width = r.i32();
  p.himg_height = r.i32();
  p.timg_width = r.i32();
  p.timg_height = r.i32();
  p.zoom_list = zoom.data();
  p.zoom_list_size = zn;
  if (!in.open(p, misalign)) return 0;

  Session s{in};
  for (int ops = 0; ops < 24 && !r.empty(); ++ops) {
    switch (r.u8() % 11) {
      case 0:
        op_set_config(r, s);
        break;
      case 1:
        patch_config(r, in);
        break;
      case 2:
        op_cali(r, s);
        break;
      case 3:
        op_locate(r, s);
        break;
      case 4:
        op_track(r, s);
        break;
      case 5:
        in.config();
        break;
      case 6:
        op_reinit(s);
        break;
      case 7:
        null_call(r, in);
        break;
      case 8:  // the instance's trace output, or the process default
        checked_set_trace(r, (r.u8() & 1) ? nullptr : in.mem(), &in);
        break;
      case 10:
        op_cali_model(r, s);
        break;
      default:
        not_an_instance(r, in);
        break;
    }
    check_reason(in.mem());
    check_reason(nullptr);
  }
  return 0;
}
