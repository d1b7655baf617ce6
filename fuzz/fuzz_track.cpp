// libFuzzer target: tracking. One instance per input and a sequence of up to
// 32 video frames on it, decoded as changes to a small scene of moving
// objects: identifiers that change, followed-object choices in and out of
// range, histories of every length, smoothing on and off, dome readings,
// and frames that break the rules (no objects, too many, null arrays,
// histories longer than given, odd picture sizes and calibration blocks).
//
// Besides the checks of every call (harness.h): a frame that positions the
// dome on a still object aims where a location of the object's centre aims,
// for both lens models with their colocated records, where the picture
// sizes make both paths' roundings exact and no 32-bit product wraps
// (check_still_position).
//
// Input: the instance (Instance::open), u8 setup bits (0x40: a trace
// setting follows, see quiet_unless_asked), the calibration
// block (MatBlock), u8 objects (1..8) each as count id, i16 x, i16 y, u8 w,
// u8 h, i8 dx, i8 dy; then frames, each a u8 op and its fields (below).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "harness.h"

using namespace zfuzz;

namespace {

// Frames per input: enough for a positioning, its wait, a follow and the
// dead zone; longer sequences only cost executions.
constexpr int kMaxFrames = 32;

struct Object {
  int32_t id = 0;
  int32_t x = 0, y = 0, w = 0, h = 0;  // 1/1024 units
  int32_t dx = 0, dy = 0;
  // The last 40 positions, newest first (a ring without allocations).
  struct History {
    static constexpr size_t kLen = 40;
    KORAM_TRACK_FS_RECT at[kLen];
    size_t head = 0, n = 0;
    size_t size() const { return n; }
    const KORAM_TRACK_FS_RECT &operator[](size_t k) const { return at[(head + k) % kLen]; }
    void push_front(const KORAM_TRACK_FS_RECT &r) {
      head = (head + kLen - 1) % kLen;
      at[head] = r;
      if (n < kLen) ++n;
    }
  } past;
  KORAM_TRACK_FS_RECT rect() const {
    auto c = [](int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
    return {{c(x), c(y)}, {c(x + w), c(y + h)}};
  }
  // The next frame: the object moves (unless held still) and its new
  // position becomes the newest history entry.
  void step(bool still) {
    if (!still) {
      x += dx;
      y += dy;
    }
    past.push_front(rect());
  }
};

Object read_object(Reader &r) {
  Object o;
  o.id = r.count();
  o.x = r.i16() & 1023;
  o.y = r.i16() & 1023;
  o.w = 1 + r.u8();
  o.h = 1 + r.u8();
  o.dx = r.i8() / 8;
  o.dy = r.i8() / 8;
  return o;
}

bool same_rect(const KORAM_TRACK_FS_RECT &a, const KORAM_TRACK_FS_RECT &b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A still object positioned by tracking: the location of its centre (a
// point, in 1/8192 of the same picture) must give the same pan and tilt,
// where the picture sizes make both paths' roundings exact. Ordinary lens:
// the tracking, master and calibration pictures coincide. Fisheye: the
// tracking picture is a whole number of 1024-pixel units and the master
// picture a whole multiple of it.
void check_still_position(const Instance &in, const KORAM_TRACK_FS_TRACK_IN &ti,
                          const KORAM_TRACK_FS_TRACK_OUT &out, const MatBlock &mat,
                          bool fisheye) {
  // The ground-plane model aims at the middle of the upright object, which
  // its size lifts above the ground point a location aims at.
  if (mat.size() == KORAM_TRACK_FS_MAT_SIZE_GROUND) return;
  const KORAM_TRACK_FS_RECT &q = ti.rect[0];
  const int32_t cx = (q.ul.x + q.lr.x) >> 1, cy = (q.ul.y + q.lr.y) >> 1;
  if (cx < 0 || cy < 0 || cx > 4095 || cy > 4095) return;
  const KORAM_TRACK_FS_CONFIG c = in.config();
  const KORAM_TRACK_FS_INIT_PARAM &p = in.param();
  if (p.timg_width != ti.timg_width || p.timg_height != ti.timg_height) return;
  // The location's 32-bit product (1/8192 units x picture size) wraps above
  // this size (the header says so); the tracking path takes the point in 1/1024.
  constexpr int32_t kNoWrap = std::numeric_limits<int32_t>::max() / 8192;
  if (c.mimg_width > kNoWrap || c.mimg_height > kNoWrap) return;
  bool exact;
  if (fisheye) {
    exact = ti.timg_width % 1024 == 0 && ti.timg_height % 1024 == 0 && c.mimg_width > 0 &&
            c.mimg_height > 0 && c.mimg_width % ti.timg_width == 0 &&
            c.mimg_height % ti.timg_height == 0 && p.mimg_width == c.mimg_width &&
            p.mimg_height == c.mimg_height;
  } else {
    exact = c.mimg_width == ti.timg_width && c.mimg_height == ti.timg_height &&
            c.CW == c.mimg_width && c.CH == c.mimg_height;
  }
  if (!exact) return;
  KORAM_TRACK_FS_LOCATE_IN li{};
  li.mat = mat.get();
  li.mat_size = mat.size();
  li.left = li.right = static_cast<int16_t>(8 * cx);
  li.top = li.bottom = static_cast<int16_t>(8 * cy);
  li.mimg_width = c.mimg_width;
  li.mimg_height = c.mimg_height;
  li.PTZ_mul = 1;
  li.direc_mul = 1;
  PairArrays none;
  KORAM_TRACK_FS_LOCATE_OUT lo;
  const int32_t st = checked_locate(in, li, none, mat, lo, !fisheye);
  if (st != 1) finding("the location of a positioned object was refused");
  if (lo.hcam_ax != out.hcam_ax || lo.hcam_ay != out.hcam_ay)
    finding("a still object's positioning differs from its location");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Instance in;
  Reader r(data, size);
  // Tracking reads no calibration flag; the location of the still-object
  // check must take the pinhole conversion.
  if (!in.open(r)) return 0;

  const uint8_t setup = r.u8();
  quiet_unless_asked(r, in, setup);
  if (setup & 1) patch_config(r, in);
  if (setup & 2) {  // the tracking, master and calibration pictures coincide
    KORAM_TRACK_FS_CONFIG c = in.config();
    c.CW = c.mimg_width;
    c.CH = c.mimg_height;
    in.set_config(c);
  }
  if (setup & 4) make_fisheye(in);
  if (setup & 8) patch_config(r, in);  // the lens circle and polynomial, say
  const bool fisheye = in.fisheye();
  const MatBlock mat(r, in.last);

  std::vector<Object> scene(1 + r.u8() % 8);
  for (Object &o : scene) o = read_object(r);

  int32_t index = 0, cur_ax = 1800, cur_ay = 300, cur_mul = 10, smooth = 0, hist_mode = 0;
  FrameArrays a;
  for (int frame = 0; frame < kMaxFrames && !r.empty(); ++frame) {
    const uint8_t op = r.u8();
    bool still = false;
    uint8_t odd = 0;
    switch (op & 7) {
      case 0:  // the scene moves on
        break;
      case 1:  // the followed object stands still this frame
        still = true;
        break;
      case 2: {  // an object changes its speed
        Object &o = scene[r.u8() % scene.size()];
        o.dx = r.i8();
        o.dy = r.i8();
        break;
      }
      case 3:  // an object gets a new identifier
        scene[r.u8() % scene.size()].id = r.count();
        break;
      case 4:  // the host follows another object (or none it has)
        index = r.count();
        break;
      case 5:  // the dome reports where it is; smoothing switch
        cur_ax = r.i16();
        cur_ay = r.i16();
        cur_mul = r.count();
        smooth = r.u8() % 3;
        break;
      case 6:  // a frame that breaks a rule
        odd = 1 + r.u8() % 12;
        break;
      default:  // an object enters or leaves
        if ((r.u8() & 1) && scene.size() < 16) {
          scene.push_back(read_object(r));
        } else if (scene.size() > 1) {
          scene.pop_back();
        }
        break;
    }
    hist_mode = (op >> 3) & 3;

    const int32_t chosen = index >= 0 && size_t(index) < scene.size() ? index : 0;
    for (size_t k = 0; k < scene.size(); ++k) scene[k].step(still && int32_t(k) == chosen);
    Object &f = scene[size_t(chosen)];

    int32_t num = static_cast<int32_t>(scene.size());
    int32_t trk_len;
    switch (hist_mode) {
      case 0:
        trk_len = static_cast<int32_t>(f.past.size());
        break;
      case 1:
        trk_len = 0;
        break;
      case 2:
        trk_len = std::min<int32_t>(2, static_cast<int32_t>(f.past.size()));
        break;
      default:
        trk_len = r.count();
        break;
    }
    KORAM_TRACK_FS_TRACK_IN ti{};
    ti.mimg_width = in.param().mimg_width;
    ti.mimg_height = in.param().mimg_height;
    ti.timg_width = in.param().timg_width;
    ti.timg_height = in.param().timg_height;
    ti.mat = mat.get();
    ti.mat_size = mat.size();
    ti.user_data = frame;
    ti.track_word = op;
    ti.index = index;
    ti.hcam_cur_ax = cur_ax;
    ti.hcam_cur_ay = cur_ay;
    ti.hcam_cur_mul = cur_mul;
    ti.spd_smooth = smooth;
    bool null_id = false, null_rect = false, null_hist = false;
    switch (odd) {
      case 1:
        num = 0;
        break;
      case 2:
        num = r.count();  // any claim, the arrays as long as it says (capped)
        break;
      case 3:
        null_id = true;
        break;
      case 4:
        null_rect = true;
        break;
      case 5:
        null_hist = true;
        trk_len = 1 + r.u8() % 40;
        break;
      case 6:
        trk_len = -1 - r.u8();
        break;
      case 7:
        ti.timg_width = r.i32();
        ti.timg_height = r.i32();
        break;
      case 8:
        ti.mat = nullptr;
        break;
      case 9:  // a claim below the block (MatBlock makes those above it)
        ti.mat_size = std::min<int32_t>(r.i8(), mat.size());
        break;
      case 10:
        ti.mimg_width = r.i32();
        ti.mimg_height = r.i32();
        break;
      case 11:
        num = 65;
        break;
      default:
        break;
    }
    ti.num = num;
    ti.trk_len = trk_len;

    a.id.reset(num, null_id);
    a.rect.reset(num, null_rect);
    for (size_t k = 0; k < a.id.size(); ++k) a.id[k] = scene[k % scene.size()].id;
    for (size_t k = 0; k < a.rect.size(); ++k) a.rect[k] = scene[k % scene.size()].rect();
    a.hist.reset(trk_len, null_hist);
    for (size_t k = 0; k < a.hist.size(); ++k)
      a.hist[k] = k < f.past.size() ? f.past[k] : KORAM_TRACK_FS_RECT{};
    a.id.snap();
    a.rect.snap();
    a.hist.snap();
    ti.id = a.id.get();
    ti.rect = a.rect.get();
    ti.history = a.hist.get();

    KORAM_TRACK_FS_TRACK_OUT out;
    const int32_t st = checked_track(in, ti, a, &mat, out, !fisheye);
    if (st == 1 && out.cam_action == KORAM_TRACK_FS_PTZ_CTRL_POSITION && num == 1 && index == 0 &&
        trk_len >= 2 && trk_len <= 30 && ti.history != nullptr) {
      bool is_still = true;
      for (int32_t k = 0; k < trk_len && is_still; ++k)
        is_still = same_rect(ti.history[k], ti.rect[0]);
      if (is_still) check_still_position(in, ti, out, mat, fisheye);
    }
  }
  return 0;
}
