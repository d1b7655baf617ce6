// libFuzzer target: one instance, and a sequence of calls on it decoded from
// the input. Every call's records and arrays come from the input: counts,
// sizes, rectangles, identifiers, histories and calibration bytes (NaN,
// infinities and huge doubles among them), null pointers included.
//
// After every call the harness checks that
//  - the guard regions around the part of the block the library may touch
//    are unchanged (they are also poisoned for AddressSanitizer),
//  - every record and array the call received is unchanged,
//  - the status is one the interface documents, and a calibration result
//    lies inside the instance with one of the two result sizes.
// A violation aborts, which libFuzzer reports as a crash.
//
// Input format (all integers little-endian; a short input reads as zeros):
//   u8 misalign, u8 zoom entries - 1 (mod 20), that many i32 zoom values,
//   i32 x 6 init picture sizes (master, dome, tracking), then up to 24
//   operations, each a u8 opcode (mod 7) followed by its fields; see the
//   op_* functions. Counts use a short form: a byte below 0x80 is the count,
//   anything else is followed by a raw i32.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "guarded_block.h"
#include "koram_track_fs.h"

namespace {

class Reader {
 public:
  Reader(const uint8_t *d, size_t n) : d_(d), n_(n) {}
  bool empty() const { return pos_ >= n_; }
  uint8_t u8() { return pos_ < n_ ? d_[pos_++] : 0; }
  int16_t i16() {
    uint16_t v = u8();
    v = static_cast<uint16_t>(v | (u8() << 8));
    return static_cast<int16_t>(v);
  }
  int32_t i32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t{u8()} << (8 * k);
    return static_cast<int32_t>(v);
  }
  uint64_t u64() {
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v |= uint64_t{u8()} << (8 * k);
    return v;
  }
  // A count: small values directly, anything else raw.
  int32_t count() {
    const uint8_t b = u8();
    return b < 0x80 ? b : i32();
  }
  // A double chosen among the values that break numerics, or raw bits.
  double real() {
    switch (u8() % 10) {
      case 0:
        return std::numeric_limits<double>::quiet_NaN();
      case 1:
        return std::numeric_limits<double>::infinity();
      case 2:
        return -std::numeric_limits<double>::infinity();
      case 3:
        return 1e308;
      case 4:
        return -1e308;
      case 5:
        return 0.0;
      case 6:
        return std::numeric_limits<double>::denorm_min();
      case 7:
        return static_cast<double>(i16()) / 256.0;  // an ordinary entry
      default: {
        const uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
      }
    }
  }

 private:
  const uint8_t *d_;
  size_t n_;
  size_t pos_ = 0;
};

[[noreturn]] void finding(const char *what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// An array the host hands over, allocated to exactly the length the call
// claims (capped), so that a read past it is an AddressSanitizer report; a
// snapshot checks that the library leaves it unchanged.
template <class T>
class HostArray {
 public:
  static constexpr int32_t kCap = 160;
  // `claimed` elements are announced; min(claimed, kCap) exist (none for a
  // negative claim). Contents from the reader.
  HostArray(Reader &r, int32_t claimed, bool null) {
    const size_t n = claimed <= 0 ? 0 : static_cast<size_t>(claimed < kCap ? claimed : kCap);
    if (null) return;
    bytes_ = n * sizeof(T);
    data_ = static_cast<T *>(std::malloc(bytes_ ? bytes_ : 1));
    for (size_t i = 0; i < n; ++i) data_[i] = read(r);
    snap_.assign(reinterpret_cast<unsigned char *>(data_),
                 reinterpret_cast<unsigned char *>(data_) + bytes_);
  }
  ~HostArray() { std::free(data_); }
  HostArray(const HostArray &) = delete;
  HostArray &operator=(const HostArray &) = delete;
  T *get() const { return data_; }
  void check() const {
    if (bytes_ != 0 && std::memcmp(data_, snap_.data(), bytes_) != 0)
      finding("a caller's array was modified");
  }

 private:
  static T read(Reader &r) {
    if constexpr (sizeof(T) == 4) {
      return static_cast<T>(r.i32());
    } else {
      T v;
      v.ul.x = r.i16();
      v.ul.y = r.i16();
      v.lr.x = r.i16();
      v.lr.y = r.i16();
      return v;
    }
  }
  T *data_ = nullptr;
  size_t bytes_ = 0;
  std::vector<unsigned char> snap_;
};

// A calibration result as the host passes it back: the copy of the last
// accepted calibration, raw bytes of a chosen length, nine chosen doubles,
// or none; `mat_size` may also lie about the length.
class MatBlock {
 public:
  MatBlock(Reader &r, const std::vector<unsigned char> &last) {
    const uint8_t how = r.u8() % 6;
    std::vector<unsigned char> bytes;
    switch (how) {
      case 0:
        bytes = last;
        size_ = static_cast<int32_t>(last.size());
        break;
      case 1: {  // raw bytes
        const uint8_t n = r.u8() % 97;
        for (uint8_t i = 0; i < n; ++i) bytes.push_back(r.u8());
        size_ = n;
        break;
      }
      case 2: {  // nine doubles
        for (int i = 0; i < 9; ++i) {
          const double v = r.real();
          const auto *p = reinterpret_cast<const unsigned char *>(&v);
          bytes.insert(bytes.end(), p, p + sizeof v);
        }
        size_ = 72;
        break;
      }
      case 3: {  // a pinhole record
        for (int i = 0; i < 6; ++i) {
          const int32_t v = r.i32();
          const auto *p = reinterpret_cast<const unsigned char *>(&v);
          bytes.insert(bytes.end(), p, p + sizeof v);
        }
        size_ = 24;
        break;
      }
      case 4:  // null
        size_ = r.i32();
        return;
      default: {  // the last result, with a size claim of its own
        bytes = last;
        size_ = r.i32();
        break;
      }
    }
    if (bytes.empty()) bytes.push_back(0);
    bytes_ = bytes.size();
    data_ = static_cast<unsigned char *>(std::malloc(bytes_));
    std::memcpy(data_, bytes.data(), bytes_);
    snap_ = bytes;
    // A size claim above the real length is the host's error, not the
    // library's: clamp what the library is told to what exists, unless the
    // real length already covers the largest result.
    if (size_ > static_cast<int32_t>(bytes_) && bytes_ < 72) size_ = static_cast<int32_t>(bytes_);
  }
  ~MatBlock() { std::free(data_); }
  MatBlock(const MatBlock &) = delete;
  MatBlock &operator=(const MatBlock &) = delete;
  const void *get() const { return data_; }
  int32_t size() const { return size_; }
  void check() const {
    if (data_ != nullptr && std::memcmp(data_, snap_.data(), bytes_) != 0)
      finding("the calibration block passed in was modified");
  }

 private:
  unsigned char *data_ = nullptr;
  size_t bytes_ = 0;
  int32_t size_ = 0;
  std::vector<unsigned char> snap_;
};

template <class R>
void check_record(const R &now, const R &before, const char *what) {
  if (std::memcmp(&now, &before, sizeof(R)) != 0) finding(what);
}

struct Session {
  zelt_test::GuardedBlock *block;
  std::vector<int32_t> zoom;  // the host's table: the instance keeps reading it
  std::vector<int32_t> zoom_snap;
  std::vector<unsigned char> last;  // copy of the last accepted calibration result
  int pinhole_fits = 0;

  void *mem() const { return block->mem(); }
  void after_call() const {
    if (!block->intact()) finding("a write outside the instance's part of the block");
    if (zoom != zoom_snap) finding("the host's zoom table was modified");
  }
};

void op_set_config(Reader &r, Session &s) {
  KORAM_TRACK_FS_CONFIG c;
  auto *w = reinterpret_cast<int32_t *>(&c);
  for (size_t i = 0; i < sizeof c / 4; ++i) w[i] = r.i32();
  const KORAM_TRACK_FS_CONFIG before = c;
  if (KORAM_TRACK_FS_SetConfig(s.mem(), &c) != 1) finding("SetConfig refused a record");
  s.after_call();
  check_record(c, before, "SetConfig changed its record");
}

// Reads the present record, changes a few chosen words, writes it back: the
// easy way to a fisheye instance or an odd lens circle.
void op_patch_config(Reader &r, Session &s) {
  KORAM_TRACK_FS_CONFIG c;
  if (KORAM_TRACK_FS_GetConfig(s.mem(), &c) != 1) finding("GetConfig refused");
  s.after_call();
  auto *w = reinterpret_cast<int32_t *>(&c);
  const uint8_t n = r.u8() % 6;
  for (uint8_t k = 0; k < n; ++k) {
    const uint8_t at = r.u8() % (sizeof c / 4);
    w[at] = r.count();
  }
  if (KORAM_TRACK_FS_SetConfig(s.mem(), &c) != 1) finding("SetConfig refused a record");
  s.after_call();
}

void op_get_config(Reader &, Session &s) {
  KORAM_TRACK_FS_CONFIG c;
  if (KORAM_TRACK_FS_GetConfig(s.mem(), &c) != 1) finding("GetConfig refused");
  s.after_call();
}

void op_cali(Reader &r, Session &s) {
  // A pinhole fit runs a fixed 1500 Gauss-Newton steps, by far the slowest
  // call under the sanitizers: two per input keep the fuzzer quick.
  KORAM_TRACK_FS_CONFIG cfg;
  KORAM_TRACK_FS_GetConfig(s.mem(), &cfg);
  const bool pinhole_fit = cfg.mcam_type != 4;
  const bool skip = pinhole_fit && s.pinhole_fits >= 2;
  const int32_t count = r.count();
  const uint8_t nulls = r.u8();
  KORAM_TRACK_FS_CALI_IN in{};
  in.count = count;
  in.mimg_width = r.i32();
  in.mimg_height = r.i32();
  in.user_data = r.i32();
  HostArray<int32_t> px(r, count, nulls & 1), py(r, count, nulls & 2), ax(r, count, nulls & 4),
      ay(r, count, nulls & 8);
  in.mcam_px = px.get();
  in.mcam_py = py.get();
  in.hcam_ax = ax.get();
  in.hcam_ay = ay.get();
  if (skip) return;
  if (pinhole_fit) ++s.pinhole_fits;
  const KORAM_TRACK_FS_CALI_IN before = in;
  KORAM_TRACK_FS_CALI_OUT out{};
  const int32_t st = KORAM_TRACK_FS_Cali(s.mem(), &in, &out);
  s.after_call();
  check_record(in, before, "Cali changed its input record");
  px.check();
  py.check();
  ax.check();
  ay.check();
  if (st == 1) {
    if (out.mat_size != 24 && out.mat_size != 72) finding("Cali result of an odd size");
    if (!s.block->inside(out.mat, size_t(out.mat_size)))
      finding("Cali result outside the instance");
    const auto *m = static_cast<const unsigned char *>(out.mat);
    s.last.assign(m, m + out.mat_size);
    // An accepted result is one the other jobs take.
    if (out.mat_size == 72) {
      for (int k = 0; k < 9; ++k) {
        double v;
        std::memcpy(&v, m + 8 * k, sizeof v);
        if (!std::isfinite(v)) finding("an accepted fisheye calibration is not finite");
      }
    } else {
      int32_t f[2];
      std::memcpy(f, m, sizeof f);
      if (f[0] <= 0 || f[1] <= 0) finding("an accepted pinhole calibration has no focal length");
    }
  } else if (st == KORAM_TRACK_FS_ERR_CALI) {
    if (out.mat != nullptr || out.mat_size != 0) finding("a rejected Cali left a result");
  } else if (st != -1) {
    finding("Cali returned an undocumented status");
  }
}

void op_locate(Reader &r, Session &s) {
  MatBlock mat(r, s.last);
  const int32_t count = r.count();
  const uint8_t nulls = r.u8();
  KORAM_TRACK_FS_LOCATE_IN in{};
  in.mat = mat.get();
  in.mat_size = mat.size();
  in.count = count;
  in.left = r.i16();
  in.top = r.i16();
  in.right = r.i16();
  in.bottom = r.i16();
  in.mimg_width = r.i32();
  in.mimg_height = r.i32();
  in.PTZ_mul = r.count();
  in.direc_mul = r.count();
  in.user_data = r.i32();
  HostArray<int32_t> px(r, count, nulls & 1), py(r, count, nulls & 2), ax(r, count, nulls & 4),
      ay(r, count, nulls & 8);
  in.mcam_px = px.get();
  in.mcam_py = py.get();
  in.hcam_ax = ax.get();
  in.hcam_ay = ay.get();
  const KORAM_TRACK_FS_LOCATE_IN before = in;
  KORAM_TRACK_FS_LOCATE_OUT out{};
  const int32_t st = KORAM_TRACK_FS_Locate(s.mem(), &in, &out);
  s.after_call();
  check_record(in, before, "Locate changed its input record");
  mat.check();
  px.check();
  py.check();
  ax.check();
  ay.check();
  if (st != 1 && st != -1 && st != KORAM_TRACK_FS_ERR_LOCATE)
    finding("Locate returned an undocumented status");
}

void op_track(Reader &r, Session &s) {
  MatBlock mat(r, s.last);
  const int32_t num = r.count();
  const int32_t trk_len = r.count();
  const uint8_t nulls = r.u8();
  KORAM_TRACK_FS_TRACK_IN in{};
  in.mimg_width = r.i32();
  in.mimg_height = r.i32();
  in.timg_width = r.i32();
  in.timg_height = r.i32();
  in.mat = mat.get();
  in.mat_size = mat.size();
  in.user_data = r.i32();
  in.num = num;
  in.track_word = r.i32();
  in.index = r.count();
  in.trk_len = trk_len;
  in.hcam_cur_ax = r.i32();
  in.hcam_cur_ay = r.i32();
  in.hcam_cur_mul = r.count();
  in.spd_smooth = r.u8() % 3;
  HostArray<int32_t> id(r, num, nulls & 1);
  HostArray<KORAM_TRACK_FS_RECT> rect(r, num, nulls & 2);
  HostArray<KORAM_TRACK_FS_RECT> hist(r, trk_len, nulls & 4);
  in.id = id.get();
  in.rect = rect.get();
  in.history = hist.get();
  const KORAM_TRACK_FS_TRACK_IN before = in;
  KORAM_TRACK_FS_TRACK_OUT out{};
  const int32_t st = KORAM_TRACK_FS_tracking(s.mem(), &in, &out);
  s.after_call();
  check_record(in, before, "tracking changed its input record");
  mat.check();
  id.check();
  rect.check();
  hist.check();
  if (st != 1 && st != 0 && st != -1) finding("tracking returned an undocumented status");
}

// Init again on the same block, as a host may.
void op_reinit(Reader &, Session &s, const KORAM_TRACK_FS_INIT_PARAM &p) {
  const int32_t used = KORAM_TRACK_FS_Init(s.mem(), &p);
  if (used <= 0 || size_t(used) > s.block->size()) finding("a second Init failed");
  s.after_call();
}

zelt_test::GuardedBlock *g_block = nullptr;
int32_t g_block_size = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The library traces every step; the fuzzer's own messages go to stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader r(data, size);
  const uint8_t misalign = r.u8();
  Session s;
  const int zn = 1 + r.u8() % 20;
  for (int i = 0; i < zn; ++i) s.zoom.push_back(r.i32());
  s.zoom_snap = s.zoom;

  KORAM_TRACK_FS_INIT_PARAM p{};
  p.mimg_width = r.i32();
  p.mimg_height = r.i32();
  p.himg_width = r.i32();
  p.himg_height = r.i32();
  p.timg_width = r.i32();
  p.timg_height = r.i32();
  p.zoom_list = s.zoom.data();
  p.zoom_list_size = zn;

  const int32_t need = KORAM_TRACK_FS_CalMemSize(&p);
  if (need < 0) return 0;
  // One block serves every input (as big as the largest table needs); each
  // input places the host address anew.
  if (g_block == nullptr || g_block_size < need) {
    delete g_block;
    g_block = new zelt_test::GuardedBlock(size_t(need), misalign);
    g_block_size = need;
  }
  g_block->rearm(misalign);
  s.block = g_block;
  const int32_t used = KORAM_TRACK_FS_Init(s.mem(), &p);
  if (used < 0) return 0;
  if (used > need) finding("Init used more than CalMemSize asked for");
  if (!g_block->intact()) finding("Init wrote outside the block");
  g_block->protect(size_t(used));

  for (int ops = 0; ops < 24 && !r.empty(); ++ops) {
    switch (r.u8() % 7) {
      case 0:
        op_set_config(r, s);
        break;
      case 1:
        op_patch_config(r, s);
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
        op_get_config(r, s);
        break;
      default:
        op_reinit(r, s, p);
        break;
    }
  }
  return 0;
}
