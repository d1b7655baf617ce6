// What every fuzz target shares: the input decoder, the host's arrays and
// calibration blocks, the guarded instance, and the checked calls.
//
// A checked call makes one call through the public interface and then
// verifies what holds for every input:
//  - the guard regions around the part of the block the library may touch
//    are unchanged (they are also poisoned for AddressSanitizer),
//  - every record and array the call received is unchanged, and so is the
//    host's zoom table,
//  - the status is one the interface documents, and a refused call leaves
//    its output record as it was,
//  - an accepted result is finite and usable: a calibration result lies
//    inside the instance with one of the two sizes, a location's pan is in
//    0..3600 and its tilt in -20..900 (pinhole model, where the angle
//    conversion bounds them), a tracking command is one of the four codes.
// A violation aborts, which libFuzzer reports as a crash.
//
// Integers in an input are little-endian; a short input reads as zeros.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "guarded_block.h"
#include "instance/instance.h"
#include "koram_track_fs.h"

namespace zfuzz {

// Whether the library under test poisons red zones inside the block (the
// lean variant of a target is built without them, see CMakeLists.txt).
#if defined(ZELT_FUZZ_LEAN)
inline constexpr bool kLibraryRedZones = false;
#else
inline constexpr bool kLibraryRedZones = true;
#endif

// mcam_type of a fisheye master camera.
inline constexpr int32_t kFisheyeType = 4;

[[noreturn]] inline void finding(const char *what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Library calls made by this process; a worker reports them when it ends
// (an input is one execution, but holds many calls).
inline uint64_t &calls_made() {
  static uint64_t n = 0;
  return n;
}
inline void count_call(uint64_t n = 1) {
  calls_made() += n;
}

// The library traces every step to standard output; the fuzzer's own
// messages go to standard error, the call count among them.
inline void silence_stdout() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  std::atexit([] {
    std::fprintf(stderr, "zfuzz::library_calls: %llu\n",
                 static_cast<unsigned long long>(calls_made()));
  });
}

class Reader {
 public:
  Reader(const uint8_t *d, size_t n) : d_(d), n_(n) {}
  bool empty() const { return pos_ >= n_; }
  uint8_t u8() { return pos_ < n_ ? d_[pos_++] : 0; }
  int8_t i8() { return static_cast<int8_t>(u8()); }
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
  // A calibration pair count in 1..100, mostly small (a pinhole fit's time
  // grows steeply with the count): 1..8 for three quarters of the byte's
  // values, 9..20 for 56 of them, 21..100 (a second byte) for the last 8.
  int32_t pairs() {
    const uint8_t b = u8();
    if (b < 192) return 1 + b % 8;
    if (b < 248) return 9 + (b - 192) % 12;
    return 21 + u8() % 80;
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

// An array the host hands over, ending exactly where the length the call
// claims (capped) ends, so that a read past it is an AddressSanitizer
// report; a snapshot checks that the library leaves it unchanged. One
// allocation of the largest length serves every reset: the elements sit at
// its end, before them the bytes are poisoned, so that a read before the
// first element is a report too.
template <class T>
class HostArray {
 public:
  static constexpr int32_t kCap = 160;
  HostArray() = default;
  // `claimed` elements are announced; min(claimed, kCap) exist (none for a
  // negative claim).
  HostArray(int32_t claimed, bool null) { reset(claimed, null); }
  ~HostArray() {
    if (buf_ != nullptr) zelt_test::asan_unpoison(buf_, kBytes);
    std::free(buf_);
  }
  HostArray(const HostArray &) = delete;
  HostArray &operator=(const HostArray &) = delete;

  void reset(int32_t claimed, bool null) {
    data_ = nullptr;
    n_ = claimed <= 0 ? 0 : static_cast<size_t>(claimed < kCap ? claimed : kCap);
    bytes_ = 0;
    if (null) return;
    if (buf_ == nullptr) {
      buf_ = static_cast<unsigned char *>(std::malloc(kBytes));
      if (buf_ == nullptr) std::abort();
    }
    bytes_ = n_ * sizeof(T);
    zelt_test::asan_poison(buf_, kBytes - bytes_);
    zelt_test::asan_unpoison(buf_ + kBytes - bytes_, bytes_);
    data_ = reinterpret_cast<T *>(buf_ + kBytes - bytes_);
    std::memset(static_cast<void *>(data_), 0, bytes_);
    snap();
  }
  // Contents from the reader.
  HostArray &read(Reader &r) {
    for (size_t i = 0; i < size(); ++i) data_[i] = read_one(r);
    return snap();
  }
  // After the contents are in place.
  HostArray &snap() {
    snap_.assign(reinterpret_cast<unsigned char *>(data_),
                 reinterpret_cast<unsigned char *>(data_) + bytes_);
    return *this;
  }
  T *get() const { return data_; }
  size_t size() const { return data_ ? n_ : 0; }
  T &operator[](size_t i) { return data_[i]; }
  void check() const {
    if (bytes_ != 0 && std::memcmp(data_, snap_.data(), bytes_) != 0)
      finding("a caller's array was modified");
  }

 private:
  static T read_one(Reader &r) {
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
  static constexpr size_t kBytes = kCap * sizeof(T);
  unsigned char *buf_ = nullptr;
  T *data_ = nullptr;
  size_t n_ = 0;
  size_t bytes_ = 0;
  std::vector<unsigned char> snap_;
};

// The four calibration arrays of Cali and Locate.
struct PairArrays {
  HostArray<int32_t> px, py, ax, ay;
  // `nulls` bits 0..3 leave an array out.
  void read(Reader &r, int32_t claimed, uint8_t nulls) {
    px.reset(claimed, nulls & 1);
    py.reset(claimed, nulls & 2);
    ax.reset(claimed, nulls & 4);
    ay.reset(claimed, nulls & 8);
    px.read(r);
    py.read(r);
    ax.read(r);
    ay.read(r);
  }
  void check() const {
    px.check();
    py.check();
    ax.check();
    ay.check();
  }
  // Hands the arrays to a Cali or Locate record.
  template <class Record>
  void attach(Record &rec) const {
    rec.mcam_px = px.get();
    rec.mcam_py = py.get();
    rec.hcam_ax = ax.get();
    rec.hcam_ay = ay.get();
  }
};

// A calibration result as the host passes it back: the copy of the last
// accepted calibration, raw bytes of a chosen length, nine chosen doubles,
// a pinhole record, a ground-plane record with chosen entries, or none;
// `mat_size` may also claim more than there is.
class MatBlock {
 public:
  MatBlock(Reader &r, const std::vector<unsigned char> &last) {
    std::vector<unsigned char> bytes;
    switch (r.u8() % 8) {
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
      case 2:  // nine doubles
        for (int i = 0; i < 9; ++i) put(bytes, r.real());
        size_ = 72;
        break;
      case 3:  // a pinhole record
        for (int i = 0; i < 6; ++i) put(bytes, r.i32());
        size_ = 24;
        break;
      case 4:  // null
        size_ = r.i32();
        return;
      case 5:  // the last result with a size claim of its own
        bytes = last;
        size_ = r.i32();
        break;
      case 6:  // a ground-plane record: its header (the camera chosen), 21 doubles
        put(bytes, uint32_t{0});
        put(bytes, uint32_t{0x7FF80000u});
        bytes.insert(bytes.end(), {'Z', 'G', 'P', 'L'});
        put(bytes, int32_t{1});
        put(bytes, int32_t{(r.u8() & 1) ? KORAM_TRACK_FS_MCAM_FISHEYE : 0});
        for (int i = 0; i < 3; ++i) put(bytes, int32_t{0});
        for (int i = 0; i < 21; ++i) put(bytes, r.real());
        size_ = KORAM_TRACK_FS_MAT_SIZE_GROUND;
        break;
      default:  // a pinhole record with small, mostly sensible entries
        for (int i = 0; i < 6; ++i) put(bytes, int32_t{r.i16()} * 8);
        size_ = 24;
        break;
    }
    if (bytes.empty()) bytes.push_back(0);
    // A size claim above the real result: the host holds at least what it
    // claims, up to the largest result (the most the library may read),
    // the rest of it zero.
    constexpr int32_t largest = KORAM_TRACK_FS_MAT_SIZE_GROUND;
    if (size_ > static_cast<int32_t>(bytes.size()) && bytes.size() < size_t(largest))
      bytes.resize(size_t(size_ < largest ? size_ : largest), 0);
    bytes_ = bytes.size();
    data_ = static_cast<unsigned char *>(std::malloc(bytes_));
    std::memcpy(data_, bytes.data(), bytes_);
    snap_ = bytes;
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
  template <class V>
  static void put(std::vector<unsigned char> &b, V v) {
    const auto *p = reinterpret_cast<const unsigned char *>(&v);
    b.insert(b.end(), p, p + sizeof v);
  }
  unsigned char *data_ = nullptr;
  size_t bytes_ = 0;
  int32_t size_ = 0;
  std::vector<unsigned char> snap_;
};

template <class R>
void check_record(const R &now, const R &before, const char *what) {
  if (std::memcmp(&now, &before, sizeof(R)) != 0) finding(what);
}

// A record filled with a pattern: what a refused call must leave as it is.
template <class R>
R patterned() {
  R r;
  std::memset(&r, 0x5C, sizeof r);
  return r;
}

// One instance in a guarded block. The block is kept between inputs (one
// per target, grown when an input needs more); each input places the
// host's address anew.
class Instance {
 public:
  // Decodes the init record (zoom table and picture sizes), runs
  // CalMemSize and Init. False when either refuses (the input ends there).
  //   u8 misalign, u8 zoom entries - 1 (mod max_zoom), that many zoom
  //   values (count form), u8 picture preset; preset 0 reads the six sizes
  //   raw, the others are common pictures.
  bool open(Reader &r, int max_zoom = 20) {
    const uint8_t misalign = r.u8();
    const int zn = 1 + r.u8() % max_zoom;
    zoom_.clear();
    for (int i = 0; i < zn; ++i) zoom_.push_back(r.count());
    param_ = KORAM_TRACK_FS_INIT_PARAM{};
    set_pictures(r, param_);
    param_.zoom_list = zoom_.data();
    param_.zoom_list_size = zn;
    return open(param_, misalign);
  }

  // The picture sizes of an init record: a preset or raw.
  static void set_pictures(Reader &r, KORAM_TRACK_FS_INIT_PARAM &p) {
    static constexpr int32_t kPresets[][6] = {
        {1920, 1080, 1920, 1080, 352, 288},  {1920, 1080, 1920, 1080, 1920, 1080},
        {1280, 960, 1280, 720, 704, 576},    {704, 576, 704, 576, 704, 576},
        {1280, 960, 1920, 1080, 1280, 960},  {1920, 1080, 0, 0, 352, 288},
    };
    const uint8_t preset = r.u8() % 8;
    int32_t v[6];
    if (preset < 6) {
      std::memcpy(v, kPresets[preset], sizeof v);
    } else {
      for (int32_t &x : v) x = r.i32();
    }
    p.mimg_width = v[0];
    p.mimg_height = v[1];
    p.himg_width = v[2];
    p.himg_height = v[3];
    p.timg_width = v[4];
    p.timg_height = v[5];
  }

  // CalMemSize and Init on `p`, whose zoom table the caller keeps alive.
  bool open(const KORAM_TRACK_FS_INIT_PARAM &p, uint8_t misalign) {
    param_ = p;
    const KORAM_TRACK_FS_INIT_PARAM before = p;
    count_call(2);  // CalMemSize and Init
    const int32_t need = KORAM_TRACK_FS_CalMemSize(&param_);
    check_record(param_, before, "CalMemSize changed its record");
    if (need == -1) return false;
    if (need <= 0) finding("CalMemSize returned a status the header does not list");
    if (block_ == nullptr || block_size_ < need) {
      delete block_;
      block_ = new zelt_test::GuardedBlock(size_t(need), misalign);
      block_size_ = need;
    }
    block_->rearm(misalign, kLibraryRedZones);
    const int32_t used = KORAM_TRACK_FS_Init(mem(), &param_);
    check_record(param_, before, "Init changed its record");
    if (used == -1) finding("Init refused a record that CalMemSize accepted");
    if (used <= 0) finding("Init returned a status the header does not list");
    if (used > need) finding("Init used more than CalMemSize asked for");
    if (!block_->intact()) finding("Init wrote outside the block");
    block_->protect(size_t(used));
    zoom_snap_.assign(p.zoom_list, p.zoom_list + p.zoom_list_size);
    used_ = used;
    last.clear();
    return true;
  }

  void *mem() const { return block_->mem(); }
  const zelt_test::GuardedBlock &block() const { return *block_; }
  const KORAM_TRACK_FS_INIT_PARAM &param() const { return param_; }
  int32_t used() const { return used_; }

  // The checks after every call on the instance.
  void after_call() const {
    if (!block_->intact()) finding("a write outside the instance's part of the block");
    if (std::memcmp(param_.zoom_list, zoom_snap_.data(), zoom_snap_.size() * 4) != 0)
      finding("the host's zoom table was modified");
  }

  // The configuration as GetConfig reports it.
  KORAM_TRACK_FS_CONFIG config() const {
    KORAM_TRACK_FS_CONFIG c{};
    count_call();
    if (KORAM_TRACK_FS_GetConfig(mem(), &c) != 1) finding("GetConfig refused");
    after_call();
    return c;
  }
  void set_config(const KORAM_TRACK_FS_CONFIG &c) const {
    const KORAM_TRACK_FS_CONFIG before = c;
    count_call();
    if (KORAM_TRACK_FS_SetConfig(mem(), &c) != 1) finding("SetConfig refused a record");
    after_call();
    check_record(c, before, "SetConfig changed its record");
  }
  bool fisheye() const { return config().mcam_type == kFisheyeType; }
  // The instance's flag of a rejected pinhole calibration, which sends the
  // locations to the interpolation between the pairs they bring.
  int32_t &cali_failed() const { return zelt::instance_of(mem())->cali_failed; }

  // Copy of the last accepted calibration result, as a host keeps it.
  std::vector<unsigned char> last;

 private:
  zelt_test::GuardedBlock *block_ = nullptr;
  int32_t block_size_ = 0;
  std::vector<int32_t> zoom_;
  std::vector<int32_t> zoom_snap_;
  KORAM_TRACK_FS_INIT_PARAM param_{};
  int32_t used_ = 0;
};

// The config words a patch may reach, with the lens-circle words of a
// fisheye instance among them. A patch: u8 n (mod 6), then n times u8 word
// index (mod 35) and a count-form value.
inline void patch_config(Reader &r, const Instance &in) {
  KORAM_TRACK_FS_CONFIG c = in.config();
  auto *w = reinterpret_cast<int32_t *>(&c);
  const uint8_t n = r.u8() % 6;
  for (uint8_t k = 0; k < n; ++k) {
    const uint8_t at = r.u8() % (sizeof c / 4);
    w[at] = r.count();
  }
  in.set_config(c);
}

// A fisheye instance with a lens circle in the middle of the picture.
inline void make_fisheye(const Instance &in) {
  KORAM_TRACK_FS_CONFIG c = in.config();
  c.mcam_type = kFisheyeType;
  c.cx = c.cy = c.cr = 4096;
  in.set_config(c);
}

// ------------------------------------------------------------- the calls

// Cali with the checks. Returns its status; an accepted result is copied to
// in.last.
inline int32_t checked_cali(Instance &in, const KORAM_TRACK_FS_CALI_IN &ci, const PairArrays &a) {
  const KORAM_TRACK_FS_CALI_IN before = ci;
  KORAM_TRACK_FS_CALI_OUT out = patterned<KORAM_TRACK_FS_CALI_OUT>();
  const KORAM_TRACK_FS_CALI_OUT out_before = out;
  count_call();
  const int32_t st = KORAM_TRACK_FS_Cali(in.mem(), &ci, &out);
  in.after_call();
  check_record(ci, before, "Cali changed its input record");
  a.check();
  if (st == 1) {
    if (out.mat_size != KORAM_TRACK_FS_MAT_SIZE_PINHOLE &&
        out.mat_size != KORAM_TRACK_FS_MAT_SIZE_FISHEYE &&
        out.mat_size != KORAM_TRACK_FS_MAT_SIZE_GROUND)
      finding("Cali result of an odd size");
    if (!in.block().inside(out.mat, size_t(out.mat_size)))
      finding("Cali result outside the instance");
    if (out.user_data != ci.user_data) finding("Cali did not hand back user_data");
    const auto *m = static_cast<const unsigned char *>(out.mat);
    in.last.assign(m, m + out.mat_size);
    // An accepted result is one the other jobs take.
    if (out.mat_size == KORAM_TRACK_FS_MAT_SIZE_GROUND) {
      KORAM_TRACK_FS_GROUND_RESULT g;
      std::memcpy(&g, m, sizeof g);
      if (g.marker_lo != 0 || g.marker_hi != 0x7FF80000u || std::memcmp(g.tag, "ZGPL", 4) != 0 ||
          g.camera != (in.fisheye() ? KORAM_TRACK_FS_MCAM_FISHEYE : 0))
        finding("an accepted ground-plane calibration has a wrong header");
      for (size_t k = offsetof(KORAM_TRACK_FS_GROUND_RESULT, rms_deg); k < sizeof g; k += 8) {
        double v;
        std::memcpy(&v, m + k, sizeof v);
        if (!std::isfinite(v)) finding("an accepted ground-plane calibration is not finite");
      }
    } else if (out.mat_size == KORAM_TRACK_FS_MAT_SIZE_FISHEYE) {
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
  } else if (st == KORAM_TRACK_FS_ERR_CALI || st == KORAM_TRACK_FS_ERR_CALI_PLANE ||
             st == KORAM_TRACK_FS_ERR_CALI_RESIDUAL) {
    if (out.mat != nullptr || out.mat_size != 0 || out.user_data != out_before.user_data)
      finding("a rejected Cali left a result or touched user_data");
  } else if (st == -1) {
    check_record(out, out_before, "a refused Cali wrote its output");
  } else {
    finding("Cali returned a status the header does not list");
  }
  return st;
}

// Locate with the checks; `out` receives the output record. `bounded`: the
// pinhole conversion answers (a pinhole instance whose last calibration was
// not rejected), which keeps pan in 0..3600 and tilt in -20..900; the
// interpolation after a rejected calibration runs on beyond the pairs, and
// the fisheye matrix is the host's, so neither is bounded.
inline int32_t checked_locate(const Instance &in, const KORAM_TRACK_FS_LOCATE_IN &li,
                              const PairArrays &a, const MatBlock &mat,
                              KORAM_TRACK_FS_LOCATE_OUT &out, bool bounded) {
  const KORAM_TRACK_FS_LOCATE_IN before = li;
  out = patterned<KORAM_TRACK_FS_LOCATE_OUT>();
  count_call();
  const int32_t st = KORAM_TRACK_FS_Locate(in.mem(), &li, &out);
  in.after_call();
  check_record(li, before, "Locate changed its input record");
  mat.check();
  a.check();
  if (st != 1 && st != -1 && st != KORAM_TRACK_FS_ERR_LOCATE)
    finding("Locate returned a status the header does not list");
  // The ground-plane model aims anywhere round the dome.
  if (mat.size() == KORAM_TRACK_FS_MAT_SIZE_GROUND) bounded = false;
  if (st == 1) {
    if (out.user_data != li.user_data) finding("Locate did not hand back user_data");
    if (bounded &&
        (out.hcam_ax < 0 || out.hcam_ax > 3600 || out.hcam_ay < -20 || out.hcam_ay > 900))
      finding("a location outside pan 0..3600, tilt -20..900");
  }
  return st;
}

inline bool known_action(int32_t a) {
  return a == KORAM_TRACK_FS_PTZ_CTRL_STOP || a == KORAM_TRACK_FS_PTZ_CTRL_FOLLOW ||
         a == KORAM_TRACK_FS_PTZ_CTRL_POSITION || a == KORAM_TRACK_FS_PTZ_CTRL_KEEP;
}

// The host's arrays of one tracking frame.
struct FrameArrays {
  HostArray<int32_t> id;
  HostArray<KORAM_TRACK_FS_RECT> rect, hist;
  void check() const {
    id.check();
    rect.check();
    hist.check();
  }
};

// tracking with the checks; `out` receives the output record. `bounded`: a
// pinhole instance, whose angle conversion keeps the aim in pan 0..3600 and
// tilt -20..900 (a fisheye aim goes through the host's matrix).
inline int32_t checked_track(const Instance &in, const KORAM_TRACK_FS_TRACK_IN &ti,
                             const FrameArrays &a, const MatBlock *mat,
                             KORAM_TRACK_FS_TRACK_OUT &out, bool bounded) {
  const KORAM_TRACK_FS_TRACK_IN before = ti;
  out = patterned<KORAM_TRACK_FS_TRACK_OUT>();
  const KORAM_TRACK_FS_TRACK_OUT out_before = out;
  count_call();
  const int32_t st = KORAM_TRACK_FS_tracking(in.mem(), &ti, &out);
  in.after_call();
  check_record(ti, before, "tracking changed its input record");
  if (mat) mat->check();
  a.check();
  if (st == 1) {
    if (!known_action(out.cam_action)) finding("a tracking command outside 2, 4, 8, 11");
    if (out.result7 != 0 || out.result8 != 0) finding("tracking result words 7, 8 are not 0");
    if (out.user_data != ti.user_data) finding("tracking did not hand back user_data");
    if (ti.mat_size == KORAM_TRACK_FS_MAT_SIZE_GROUND) bounded = false;
    if (bounded &&
        (out.hcam_ax < 0 || out.hcam_ax > 3600 || out.hcam_ay < -20 || out.hcam_ay > 900))
      finding("a tracking aim outside pan 0..3600, tilt -20..900");
  } else if (st == 0 || st == -1) {
    if (st == 0 && ti.num > 0) finding("tracking returned 0 with objects");
    check_record(out, out_before, "a refused tracking frame wrote its output");
  } else {
    finding("tracking returned a status the header does not list");
  }
  if (ti.num <= 0 && st != 0) finding("tracking without objects did not return 0");
  return st;
}

// Every entry point with a null instance or a null record, and Exit: each
// refuses with -1 (Exit returns 1) and changes nothing. u8 selects the call.
inline void null_call(Reader &r, const Instance &in) {
  const uint8_t which = r.u8() % 14;
  void *mem = (which & 1) ? nullptr : in.mem();
  KORAM_TRACK_FS_INIT_PARAM p = in.param();
  KORAM_TRACK_FS_CONFIG c{};
  KORAM_TRACK_FS_CALI_IN ci{};
  KORAM_TRACK_FS_CALI_OUT co = patterned<KORAM_TRACK_FS_CALI_OUT>();
  KORAM_TRACK_FS_LOCATE_IN li{};
  KORAM_TRACK_FS_LOCATE_OUT lo = patterned<KORAM_TRACK_FS_LOCATE_OUT>();
  KORAM_TRACK_FS_TRACK_IN ti{};
  KORAM_TRACK_FS_TRACK_OUT to = patterned<KORAM_TRACK_FS_TRACK_OUT>();
  const KORAM_TRACK_FS_CALI_OUT co0 = co;
  const KORAM_TRACK_FS_LOCATE_OUT lo0 = lo;
  const KORAM_TRACK_FS_TRACK_OUT to0 = to;
  int32_t st = -1, want = -1;
  switch (which >> 1) {
    case 0:
      st = KORAM_TRACK_FS_CalMemSize(nullptr);
      break;
    case 1:
      st = (which & 1) ? KORAM_TRACK_FS_Init(nullptr, &p) : KORAM_TRACK_FS_Init(mem, nullptr);
      break;
    case 2:
      st = (which & 1) ? KORAM_TRACK_FS_SetConfig(nullptr, &c)
                       : KORAM_TRACK_FS_SetConfig(mem, nullptr);
      break;
    case 3:
      st = (which & 1) ? KORAM_TRACK_FS_GetConfig(nullptr, &c)
                       : KORAM_TRACK_FS_GetConfig(mem, nullptr);
      break;
    case 4:
      switch (r.u8() % 3) {
        case 0:
          st = KORAM_TRACK_FS_Cali(nullptr, &ci, &co);
          break;
        case 1:
          st = KORAM_TRACK_FS_Cali(in.mem(), nullptr, &co);
          break;
        default:
          st = KORAM_TRACK_FS_Cali(in.mem(), &ci, nullptr);
          break;
      }
      break;
    case 5:
      switch (r.u8() % 3) {
        case 0:
          st = KORAM_TRACK_FS_Locate(nullptr, &li, &lo);
          break;
        case 1:
          st = KORAM_TRACK_FS_Locate(in.mem(), nullptr, &lo);
          break;
        default:
          st = KORAM_TRACK_FS_Locate(in.mem(), &li, nullptr);
          break;
      }
      if (which & 1) {
        // Exit alone: the instance stays usable (it holds nothing).
        st = KORAM_TRACK_FS_Exit() == 1 ? -1 : 0;
      }
      break;
    default:
      switch (r.u8() % 3) {
        case 0:
          st = KORAM_TRACK_FS_tracking(nullptr, &ti, &to);
          break;
        case 1:
          st = KORAM_TRACK_FS_tracking(in.mem(), nullptr, &to);
          break;
        default:
          st = KORAM_TRACK_FS_tracking(in.mem(), &ti, nullptr);
          break;
      }
      break;
  }
  count_call();
  in.after_call();
  if (st != want) finding("a null instance or record was not refused with -1 (or Exit failed)");
  check_record(p, in.param(), "Init changed its record");
  check_record(co, co0, "a refused Cali wrote its output");
  check_record(lo, lo0, "a refused Locate wrote its output");
  check_record(to, to0, "a refused tracking frame wrote its output");
}

// ------------------------------------------------------------ trace output

// A line callback checks what it is given: one non-empty line, its length,
// no newline inside.
inline void KORAM_TRACK_FS_CALL check_line(void *user, const char *line, int32_t len) {
  if (user != &calls_made()) finding("a line callback got another user pointer");
  if (line == nullptr || len <= 0 || std::strlen(line) != size_t(len) ||
      std::memchr(line, '\n', size_t(len)) != nullptr)
    finding("a trace line delivered empty, with a newline or with a wrong length");
}

// SetTrace with a record decoded from the input, checked against what the
// header says it accepts: encoding GBK or UTF-8, flags within NO_LINES |
// NO_FILES, a folder null or of 1..KORAM_TRACK_FS_TRACE_FOLDER_MAX bytes.
// mem null sets the process default. u8 how: bit 0..1 the output (0 none
// at all, 1 standard output, 2 the callback, 3 the callback without
// files), bit 2 UTF-8, bit 3 a folder of the input's length (empty and
// too long ones among them), bit 4 a raw encoding and flags, bit 5 a null
// record.
inline int32_t checked_set_trace(Reader &r, void *mem, const Instance *in) {
  const uint8_t how = r.u8();
  KORAM_TRACK_FS_TRACE t{};
  switch (how & 3) {
    case 0:
      t.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
      break;
    case 1:
      break;
    case 2:
      t.line_fn = check_line;
      break;
    default:
      t.line_fn = check_line;
      t.flags = KORAM_TRACK_FS_TRACE_NO_FILES;
      break;
  }
  t.user = &calls_made();
  t.encoding = (how & 4) ? KORAM_TRACK_FS_TRACE_UTF8 : KORAM_TRACK_FS_TRACE_GBK;
  std::vector<char> folder;
  if (how & 8) {
    // Lengths around the limit and short ones; "." and nested names of an
    // existing folder, so that the files still land in the run folder.
    const uint8_t k = r.u8();
    size_t n = k < 200 ? k % 8 : KORAM_TRACK_FS_TRACE_FOLDER_MAX - 2 + k % 4;
    folder.assign(n, '/');
    if (n > 0) folder[0] = '.';
    folder.push_back('\0');
    t.folder = folder.data();
  }
  if (how & 16) {
    t.encoding = r.i8();
    t.flags = r.i8();
  }
  const bool null_record = (how & 32) != 0;
  const size_t flen = t.folder ? std::strlen(t.folder) : 0;
  const bool ok = !null_record &&
                  (t.encoding == KORAM_TRACK_FS_TRACE_GBK ||
                   t.encoding == KORAM_TRACK_FS_TRACE_UTF8) &&
                  (t.flags & ~(KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES)) == 0 &&
                  (t.folder == nullptr || (flen >= 1 && flen <= KORAM_TRACK_FS_TRACE_FOLDER_MAX));
  const KORAM_TRACK_FS_TRACE before = t;
  const std::vector<char> folder_before = folder;
  count_call();
  const int32_t st = KORAM_TRACK_FS_SetTrace(mem, null_record ? nullptr : &t);
  if (in) in->after_call();
  check_record(t, before, "SetTrace changed its record");
  if (folder != folder_before) finding("SetTrace changed the folder name");
  if (st != (ok ? 1 : -1)) finding("SetTrace accepted a record it must refuse, or refused a good one");
  return st;
}

// Every output back to the default: the process default (which Init hands
// to the instances it lays out) is process-wide, and every input starts
// from it.
inline void reset_trace_default() {
  KORAM_TRACK_FS_TRACE t{};
  if (KORAM_TRACK_FS_SetTrace(nullptr, &t) != 1) finding("SetTrace refused the default record");
}

// Trace output: none unless the input asks for some (setup bit 0x40 and a
// SetTrace record). The lines and files cost most of a call's time; the
// call-sequence, calibration and configuration targets fuzz them.
inline void quiet_unless_asked(Reader &r, const Instance &in, uint8_t setup) {
  if (setup & 0x40) {
    checked_set_trace(r, in.mem(), &in);
    return;
  }
  KORAM_TRACK_FS_TRACE t{};
  t.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
  count_call();
  if (KORAM_TRACK_FS_SetTrace(in.mem(), &t) != 1) finding("SetTrace refused a good record");
}

// --------------------------------------------------- blocks that are not one

// Each entry point given a block that is not an instance (zeros, a byte
// copy of the instance at another address, or bytes from the input) refuses
// with -1, leaves that block, the instance and its output record as they
// were. u8 how: bits 0..1 the block, bits 2..5 the call.
inline void not_an_instance(Reader &r, const Instance &in) {
  const uint8_t how = r.u8();
  constexpr size_t kBytes = 1024;
  std::vector<unsigned char> fake(kBytes + 16, 0);
  switch (how & 3) {
    case 0:
      break;
    case 1:  // the instance record, moved
    case 2:
      std::memcpy(fake.data() + (how & 1) * 5, in.block().begin(), sizeof(zelt::zelt_mem));
      break;
    default:
      for (unsigned char &b : fake) b = r.u8();
      break;
  }
  const std::vector<unsigned char> snap = fake;
  void *mem = fake.data() + (r.u8() & 15);
  int32_t one = 1000;
  KORAM_TRACK_FS_RECT rect{{100, 100}, {200, 200}};
  const int32_t cio[6] = {12000, 12000, 640, 480, 1800, 300};
  KORAM_TRACK_FS_CONFIG c{};
  KORAM_TRACK_FS_CALI_IN ci{1, &one, &one, &one, &one, 0, 0, 1920, 1080, 0};
  KORAM_TRACK_FS_CALI_OUT co = patterned<KORAM_TRACK_FS_CALI_OUT>();
  KORAM_TRACK_FS_LOCATE_IN li{};
  li.mat = cio;
  li.mat_size = 24;
  li.mimg_width = 1920;
  li.mimg_height = 1080;
  KORAM_TRACK_FS_LOCATE_OUT lo = patterned<KORAM_TRACK_FS_LOCATE_OUT>();
  KORAM_TRACK_FS_TRACK_IN ti{};
  ti.mimg_width = ti.timg_width = 1920;
  ti.mimg_height = ti.timg_height = 1080;
  ti.mat = cio;
  ti.mat_size = 24;
  ti.num = 1;
  ti.id = &one;
  ti.rect = &rect;
  KORAM_TRACK_FS_TRACK_OUT to = patterned<KORAM_TRACK_FS_TRACK_OUT>();
  const KORAM_TRACK_FS_CALI_OUT co0 = co;
  const KORAM_TRACK_FS_LOCATE_OUT lo0 = lo;
  const KORAM_TRACK_FS_TRACK_OUT to0 = to;
  KORAM_TRACK_FS_TRACE tr{};
  int32_t st = 0;
  count_call();
  switch ((how >> 2) % 6) {
    case 0:
      st = KORAM_TRACK_FS_SetConfig(mem, &c);
      break;
    case 1:
      st = KORAM_TRACK_FS_GetConfig(mem, &c);
      break;
    case 2:
      st = KORAM_TRACK_FS_Cali(mem, &ci, &co);
      break;
    case 3:
      st = KORAM_TRACK_FS_Locate(mem, &li, &lo);
      break;
    case 4:
      st = KORAM_TRACK_FS_tracking(mem, &ti, &to);
      break;
    default:
      st = KORAM_TRACK_FS_SetTrace(mem, &tr);
      break;
  }
  in.after_call();
  if (st != -1) finding("an entry point took a block that is not an instance");
  if (fake != snap) finding("an entry point wrote into a block that is not an instance");
  check_record(co, co0, "a refused Cali wrote its output");
  check_record(lo, lo0, "a refused Locate wrote its output");
  check_record(to, to0, "a refused tracking frame wrote its output");
}

}  // namespace zfuzz

// Every target is one translation unit that includes this header once: the
// library's trace goes nowhere while the fuzzer runs.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zfuzz::silence_stdout();
  return 0;
}
