// A host as the reliability tests, the footprint probe and the benchmarks
// see it: one instance in a guarded malloc'ed block, the host's zoom table
// kept alive beside it, and the records of ordinary calls of each job.
//
// Calibration pairs are made through the interface itself: a location with a
// known calibration result gives, for each picture point, the dome angles
// that centre it, so the pairs are exactly what the fits expect to see.
//
// Units as on the interface: calibration points and located rectangles in
// 1/8192 of the picture, tracked rectangles in 1/1024, angles in tenths of
// a degree.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "guarded_block.h"
#include "koram_track_fs.h"

namespace zelt_test {

// mcam_type of the fisheye lens model.
inline constexpr int32_t kFisheyeType = 4;

// Pinhole camera record fx, fy (tenths of a pixel), u0, v0 (pixels of the
// 1280 x 960 calibration picture), a0, b0 (tenths of a degree).
inline const int32_t kCio[6] = {12000, 12000, 640, 480, 1800, 300};

// A fisheye direction matrix: a turn of 20 degrees about one axis and of 5
// about another, row-major.
inline std::vector<double> fisheye_matrix() {
  const double a = 20.0 * 3.141592653589793 / 180.0, b = 5.0 * 3.141592653589793 / 180.0;
  const double rz[9] = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
  const double rx[9] = {1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b)};
  std::vector<double> m(9, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i * 3 + j] += rz[i * 3 + k] * rx[k * 3 + j];
  return m;
}

struct Pairs {
  std::vector<int32_t> px, py, ax, ay;
  int32_t size() const { return static_cast<int32_t>(px.size()); }
};

class Host {
 public:
  static std::vector<int32_t> default_zoom() {
    return {10, 20, 30, 40, 50, 60, 80, 100, 120, 150, 200};
  }
  // A pinhole instance, or a fisheye one with its lens circle centred in
  // the 1920 x 1080 picture (radius 540 pixels).
  explicit Host(bool fisheye = false, size_t misalign = 0, int32_t timg_width = 352,
                int32_t timg_height = 288, std::vector<int32_t> zoom = default_zoom())
      : zoom_(std::move(zoom)) {
    init_.mimg_width = 1920;
    init_.mimg_height = 1080;
    init_.himg_width = 1920;
    init_.himg_height = 1080;
    init_.timg_width = timg_width;
    init_.timg_height = timg_height;
    init_.zoom_list = zoom_.data();
    init_.zoom_list_size = static_cast<int32_t>(zoom_.size());
    size_ = KORAM_TRACK_FS_CalMemSize(&init_);
    block_ = std::make_unique<GuardedBlock>(size_t(size_ > 0 ? size_ : 0), misalign);
    used_ = KORAM_TRACK_FS_Init(block_->mem(), &init_);
    if (used_ > 0) block_->protect(size_t(used_));
    if (fisheye) make_fisheye();
  }
  void *mem() const { return block_->mem(); }
  const KORAM_TRACK_FS_INIT_PARAM &init() const { return init_; }
  int32_t size() const { return size_; }
  int32_t used() const { return used_; }
  const GuardedBlock &block() const { return *block_; }
  bool intact() const { return block_->intact() && zoom_ == zoom_copy_; }

  KORAM_TRACK_FS_CONFIG config() const {
    KORAM_TRACK_FS_CONFIG c{};
    KORAM_TRACK_FS_GetConfig(mem(), &c);
    return c;
  }
  // SetConfig reads the lens circle in 1/8192 of the picture: words read
  // back in pixels go back in those units.
  void set_config(KORAM_TRACK_FS_CONFIG c) const {
    c.cx = c.mimg_width > 0 ? int32_t(int64_t{c.cx} * 8192 / c.mimg_width) : 0;
    c.cy = c.mimg_height > 0 ? int32_t(int64_t{c.cy} * 8192 / c.mimg_height) : 0;
    c.cr = c.mimg_height > 0 ? int32_t(int64_t{c.cr} * 8192 / c.mimg_height) : 0;
    KORAM_TRACK_FS_SetConfig(mem(), &c);
  }
  void make_fisheye() const {
    KORAM_TRACK_FS_CONFIG c = config();
    c.mcam_type = kFisheyeType;
    c.cx = 960;
    c.cy = 540;
    c.cr = 540;
    set_config(c);
  }

 private:
  std::vector<int32_t> zoom_;
  std::vector<int32_t> zoom_copy_ = zoom_;
  KORAM_TRACK_FS_INIT_PARAM init_{};
  int32_t size_ = 0, used_ = 0;
  std::unique_ptr<GuardedBlock> block_;
};

// The host side of one location call: the record and the arrays it points
// to, all owned here.
struct LocateCall {
  std::vector<unsigned char> mat;
  Pairs pairs;
  KORAM_TRACK_FS_LOCATE_IN in{};
  KORAM_TRACK_FS_LOCATE_OUT out{};

  LocateCall(const void *result, size_t result_size, int16_t x, int16_t y) {
    const auto *b = static_cast<const unsigned char *>(result);
    mat.assign(b, b + result_size);
    in.mat_size = static_cast<int32_t>(result_size);
    in.left = in.right = x;
    in.top = in.bottom = y;
    in.mimg_width = 1920;
    in.mimg_height = 1080;
    in.PTZ_mul = 1;
    in.direc_mul = 1;
    in.user_data = 9;
    wire();
  }
  // Points the record at the owned buffers again (after a copy or a change).
  void wire() {
    in.mat = mat.data();
    in.count = pairs.size();
    in.mcam_px = pairs.px.data();
    in.mcam_py = pairs.py.data();
    in.hcam_ax = pairs.ax.data();
    in.hcam_ay = pairs.ay.data();
  }
  int32_t run(void *mem) { return KORAM_TRACK_FS_Locate(mem, &in, &out); }
};

inline LocateCall pinhole_locate(int16_t x = 4096, int16_t y = 4096) {
  return LocateCall(kCio, sizeof kCio, x, y);
}
inline LocateCall fisheye_locate(int16_t x = 4096, int16_t y = 4096) {
  const std::vector<double> m = fisheye_matrix();
  return LocateCall(m.data(), m.size() * sizeof(double), x, y);
}

// Picture points on a grid (1/8192 units) and the dome angles a location
// with the known result gives for them. Points a fisheye location puts
// outside the lens circle are left out.
inline Pairs make_pairs(bool fisheye, int n) {
  Host h(fisheye);
  Pairs p;
  const int side = int(std::ceil(std::sqrt(double(n))));
  for (int i = 0; p.size() < n && i < side * side * 4; ++i) {
    const int gx = i % side, gy = (i / side) % side;
    int32_t x, y;
    if (fisheye) {  // a spiral inside the circle
      const double r = 0.15 + 0.7 * double(i % 7) / 6.0, a = 2.399963 * i;
      x = int32_t(4096 + r * 4096 * std::cos(a) * 1080.0 / 1920.0);
      y = int32_t(4096 + r * 4096 * std::sin(a));
    } else {
      x = 1200 + gx * 5800 / (side > 1 ? side - 1 : 1) + (gy * 37) % 200;
      y = 1200 + gy * 5800 / (side > 1 ? side - 1 : 1) + (gx * 53) % 200;
    }
    LocateCall c =
        fisheye ? fisheye_locate(int16_t(x), int16_t(y)) : pinhole_locate(int16_t(x), int16_t(y));
    if (c.run(h.mem()) != 1) continue;
    p.px.push_back(x);
    p.py.push_back(y);
    p.ax.push_back(c.out.hcam_ax);
    p.ay.push_back(c.out.hcam_ay);
  }
  return p;
}

// Made once per process, on an instance of their own (a rejected pinhole
// calibration switches the locations of its instance to interpolation until
// its next accepted one).
inline const Pairs &pinhole_pairs() {
  static const Pairs p = make_pairs(false, 100);
  return p;
}
inline const Pairs &fisheye_pairs() {
  static const Pairs p = make_pairs(true, 100);
  return p;
}

struct CaliCall {
  Pairs pairs;
  KORAM_TRACK_FS_CALI_IN in{};
  KORAM_TRACK_FS_CALI_OUT out{};

  CaliCall(const Pairs &p, int32_t n) : pairs(p) {
    in.count = n;
    in.mimg_width = 1920;
    in.mimg_height = 1080;
    in.user_data = 77;
    wire();
  }
  void wire() {
    in.mcam_px = pairs.px.data();
    in.mcam_py = pairs.py.data();
    in.hcam_ax = pairs.ax.data();
    in.hcam_ay = pairs.ay.data();
  }
  int32_t run(void *mem) { return KORAM_TRACK_FS_Cali(mem, &in, &out); }
  // The result as the host keeps it.
  std::vector<unsigned char> result() const {
    if (out.mat == nullptr || out.mat_size <= 0) return {};
    const auto *b = static_cast<const unsigned char *>(out.mat);
    return {b, b + out.mat_size};
  }
};

inline CaliCall pinhole_cali(int32_t n = 12) {
  return CaliCall(pinhole_pairs(), n);
}
inline CaliCall fisheye_cali(int32_t n = 12) {
  return CaliCall(fisheye_pairs(), n);
}

// One tracking frame: `num` objects drifting right and down (frame `f`),
// the followed one with a history of `trk_len` rectangles, newest first.
struct TrackCall {
  std::vector<unsigned char> mat;
  std::vector<int32_t> id;
  std::vector<KORAM_TRACK_FS_RECT> rect, history;
  KORAM_TRACK_FS_TRACK_IN in{};
  KORAM_TRACK_FS_TRACK_OUT out{};

  static KORAM_TRACK_FS_RECT box(int f, int k) {
    const int x = 300 + 7 * f + 9 * k, y = 350 + 4 * f + 5 * k;
    return {{int16_t(x), int16_t(y)}, {int16_t(x + 70), int16_t(y + 150)}};
  }
  TrackCall(int f = 0, int32_t num = 1, int32_t trk_len = 10) {
    mat.assign(reinterpret_cast<const unsigned char *>(kCio),
               reinterpret_cast<const unsigned char *>(kCio) + sizeof kCio);
    for (int k = 0; k < num; ++k) {
      id.push_back(100 + k);
      rect.push_back(box(f, k));
    }
    for (int k = 0; k < trk_len; ++k) history.push_back(box(f - 1 - k, 0));
    in.mimg_width = 1920;
    in.mimg_height = 1080;
    in.timg_width = 352;
    in.timg_height = 288;
    in.mat_size = 24;
    in.user_data = 5;
    in.num = num;
    in.index = 0;
    in.trk_len = trk_len;
    in.hcam_cur_ax = 1800;
    in.hcam_cur_ay = 300;
    in.hcam_cur_mul = 10;
    in.spd_smooth = 0;
    wire();
  }
  void wire() {
    in.mat = mat.data();
    in.id = id.data();
    in.rect = rect.data();
    in.history = history.data();
  }
  int32_t run(void *mem) { return KORAM_TRACK_FS_tracking(mem, &in, &out); }
};

// The same frame for a fisheye instance: the 72-byte direction matrix.
inline TrackCall fisheye_track(int f = 0, int32_t num = 1, int32_t trk_len = 10) {
  TrackCall c(f, num, trk_len);
  const std::vector<double> m = fisheye_matrix();
  const auto *b = reinterpret_cast<const unsigned char *>(m.data());
  c.mat.assign(b, b + m.size() * sizeof(double));
  c.in.mat_size = static_cast<int32_t>(c.mat.size());
  c.wire();
  return c;
}

}  // namespace zelt_test
