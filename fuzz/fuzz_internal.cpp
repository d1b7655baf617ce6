// libFuzzer target: the library's inner functions called directly, with the
// arguments the entry points never hand them: the SVD arena and workspace
// with bad sizes and alignments, the pseudo-inverse, decomposition and
// transpose with records of the wrong shape or without data and entries
// that break numerics, the two calibration fits' refusals (counts, null
// pointers, buffers too small), the math functions on NaN, infinities and
// huge arguments, the 32-bit helpers, the trace module outside and inside
// a scope (long lines, UTF-8, folders too long, symbolic links), and the
// version number.
//
// The checks: what each function documents for a refusal (null, -1, the
// output untouched), no access outside the buffers handed over (each is
// allocated to the size the call is told), results in their documented
// range, the math functions' fast paths agreeing with the functions, both
// within 2 ulp of the C library where the function is correctly rounded.
//
// Input: up to 8 operations, each a u8 opcode (mod 10) and its fields.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <algorithm>
#include <vector>

#include "SVD/svd.h"
#include "geometry/cali_solve.h"
#include "geometry/cam_conv.h"
#include "geometry/fisheye.h"
#include "geometry/ptz_angle.h"
#include "motion/motion_cmd.h"
#include "motion/zoom_ratio.h"
#include "tracking/speed_smooth.h"
#include "tracking/track_ctrl.h"
#include "tracking/velocity.h"
#include "tracking/zoom_lookup.h"
#include "geometry/fisheye_fit.h"
#include "harness.h"
#include "support/common.h"
#include "support/messages.h"
#include "support/pmath.h"
#include "support/trace.h"

using namespace zfuzz;

namespace {

// A buffer of exactly `n` bytes (n >= 0), `misalign` bytes past malloc's
// alignment; reads and writes past either end are AddressSanitizer reports.
class Buffer {
 public:
  Buffer(size_t n, size_t misalign) : n_(n) {
    raw_ = static_cast<unsigned char *>(std::malloc(n + misalign + 1));
    if (raw_ == nullptr) std::abort();
    p_ = raw_ + misalign;
    zelt_test::asan_poison(raw_, misalign);
    zelt_test::asan_poison(p_ + n, 1);
  }
  ~Buffer() {
    zelt_test::asan_unpoison(raw_, size_t(p_ - raw_) + n_ + 1);
    std::free(raw_);
  }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  unsigned char *get() const { return p_; }
  size_t size() const { return n_; }

 private:
  unsigned char *raw_;
  unsigned char *p_;
  size_t n_;
};

// A matrix record over its own doubles, shaped from the input: rows and
// cols in -1..8, the data rows x cols (or none).
struct Matrix {
  std::vector<double> data;
  zelt::mat_hdr h{};
  // Shaped rows x cols when `rows` is given, else from the input.
  void read(Reader &r, bool fill, int32_t rows = 0, int32_t cols = 0) {
    h.rows = rows ? rows : r.i8() % 9;
    h.cols = rows ? cols : r.i8() % 9;
    const bool null = (r.u8() & 7) == 0;
    const size_t n = h.rows > 0 && h.cols > 0 ? size_t(h.rows) * size_t(h.cols) : 0;
    data.assign(n ? n : 1, 0.0);
    if (fill)
      for (size_t i = 0; i < n; ++i) data[i] = (r.u8() & 1) ? r.real() : double(r.i8());
    h.data = null ? nullptr : data.data();
  }
  void shape(int32_t rows, int32_t cols) {
    h.rows = rows;
    h.cols = cols;
    data.assign(size_t(rows) * size_t(cols), 0.0);
    h.data = data.data();
  }
};

bool same(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// ------------------------------------------------------------------- SVD

void op_arena(Reader &r) {
  Buffer buf(r.u8() * 4u, r.u8() % 16);
  zelt::mem_arena a{buf.get(), static_cast<int32_t>(buf.size())};
  if ((r.u8() & 3) == 0) a.cur = nullptr;
  const uint8_t how = r.u8();
  if (how & 1) a.remaining = -(r.i32() & 0x7FFFFFFF);  // already overrun
  for (int k = 0; k < 6 && !r.empty(); ++k) {
    const uint8_t sel = r.u8();
    const int32_t size = (sel & 0x80) ? r.i32() : int32_t(sel & 0x7F) * 3;
    const int32_t align = (sel & 0x40) ? r.i8() : zelt::SVD_ALIGN;
    const zelt::mem_arena before = a;
    unsigned char *p = zelt::arena_alloc((how & 2) ? nullptr : &a, size, align);
    count_call();
    if (p == nullptr) {
      if (size >= 0 && align == zelt::SVD_ALIGN && before.cur != nullptr && !(how & 2) &&
          before.remaining >= 0 &&
          int64_t(zelt::align16(uintptr_t(before.cur)) - uintptr_t(before.cur)) + size <=
              before.remaining)
        finding("arena_alloc refused a block that fits");
      if (a.remaining > 0 && a.cur != before.cur) finding("a refused block left room");
      continue;
    }
    if ((reinterpret_cast<uintptr_t>(p) & 15u) != 0) finding("arena block not aligned to 16");
    for (int32_t i = 0; i < size; ++i)
      if (p[i] != 0) finding("arena block not cleared");
    if (a.remaining < 0) finding("an accepted block overran the arena");
  }
}

void op_svd(Reader &r) {
  zelt::svd_desc d{};
  const uint8_t how = r.u8();
  d.rows = (how & 0x80) ? r.i32() : r.i8() % 9;
  d.cols = (how & 0x40) ? r.i32() : r.i8() % 9;
  const size_t rows = d.rows > 0 && d.rows <= 8 ? size_t(d.rows) : 8;
  const size_t cols = d.cols > 0 && d.cols <= 8 ? size_t(d.cols) : 8;
  const size_t mx = rows > cols ? rows : cols;
  const size_t mn = rows < cols ? rows : cols;
  // Enough for the shape, or short of it by what the input says.
  const size_t full = (4 * mx + 2 * mx * mx) * 8 + 16 + 48 * 4 + (mn * (rows + cols + 1)) * 8 + 256;
  const size_t less = r.u8() * 8u;
  Buffer buf(less < full ? full - less : 0, r.u8() % 16);
  d.buf = (how & 1) ? nullptr : buf.get();
  d.size = (how & 2) ? r.i32() : static_cast<int32_t>(buf.size());
  if (d.size > static_cast<int32_t>(buf.size())) d.size = static_cast<int32_t>(buf.size());
  count_call();
  zelt::svd_work *w = zelt::svd_create((how & 4) ? nullptr : &d);
  if (w == nullptr) {
    if (!(how & 7) && d.rows >= 1 && d.rows <= 8 && d.cols >= 1 && d.cols <= 8 && less == 0)
      finding("svd_create refused a buffer large enough");
    return;
  }
  if (w->rows != d.rows || w->cols != d.cols) finding("svd_create laid out another shape");
  if (zelt::svd_scratch_used(d.rows, d.cols) == 0) finding("a workspace that uses no scratch");
  for (int k = 0; k < 4 && !r.empty(); ++k) {
    const uint8_t op = r.u8();
    Matrix a, x;
    // Mostly the workspace's shape (and the pseudo-inverse's), so that the
    // decompositions run; otherwise any.
    if ((op & 0x40) || d.rows > 8 || d.cols > 8) {
      a.read(r, true);
    } else {
      a.read(r, true, d.rows, d.cols);
    }
    if (op & 0x10) {
      x.read(r, false);
    } else {
      x.shape(d.cols, d.rows);
    }
    // Null records instead (u8 bits 0, 1), when the input asks.
    const uint8_t nulls = (op & 0x80) ? r.u8() : 0;
    zelt::mat_hdr *ap = (nulls & 1) ? nullptr : &a.h;
    zelt::mat_hdr *xp = (nulls & 2) ? nullptr : &x.h;
    const std::vector<double> a0 = a.data, x0 = x.data;
    const bool a_ok = a.h.data && a.h.rows == d.rows && a.h.cols == d.cols;
    const bool x_ok = x.h.data && x.h.rows == d.cols && x.h.cols == d.rows;
    count_call();
    switch (op % 5) {
      case 0: {
        const double ratio = zelt::svd_pinv((op & 0x20) ? nullptr : w, ap, xp);
        // A result record of another shape is left to the back-substitution,
        // which refuses it with its message and leaves it as it was.
        if (ratio == -1.0 || (!x_ok && x.h.data)) {
          if (!same(x.data, x0)) finding("a refused svd_pinv wrote its result");
        }
        if (ratio != -1.0) {
          if ((op & 0x20) || !a_ok || !x.h.data || (nulls & 3))
            finding("svd_pinv took a record it must refuse");
          if (!(ratio >= 0.0 && ratio <= 1.0) && !std::isnan(ratio))
            finding("svd_pinv ratio outside 0..1");
        }
        break;
      }
      case 1: {
        const int32_t st = zelt::svd_pinv_qr((op & 0x20) ? nullptr : w, ap, xp);
        // A wide source goes through svd_pinv, result shape check included.
        const bool wide = a.h.rows < a.h.cols;
        if (st == -1 || (!x_ok && x.h.data)) {
          if (!same(x.data, x0)) finding("a refused svd_pinv_qr wrote its result");
        }
        if (st != -1 && (st != 1 || (op & 0x20) || !a_ok || !x.h.data || (nulls & 3) ||
                         (!x_ok && !wide)))
          finding("svd_pinv_qr took a record it must refuse");
        break;
      }
      case 2: {  // the decomposition into the workspace's records, or others
        Matrix u, v, s;
        if (op & 0x20) {
          u.read(r, false);
          v.read(r, false);
          s.read(r, false);
          // The scratch holds what the workspace's shape needs: a larger
          // matrix is the caller's fault.
          const int32_t am = a.h.rows > a.h.cols ? a.h.rows : a.h.cols;
          if (am > (d.rows > d.cols ? d.rows : d.cols)) break;
        }
        const int32_t st =
            (op & 0x20) ? zelt::svd_decomp(ap, (nulls & 4) ? nullptr : &s.h,
                                           (nulls & 8) ? nullptr : &u.h,
                                           (nulls & 16) ? nullptr : &v.h, w->scratch)
                        : zelt::svd_decomp(ap, w->w, w->u, w->v, w->scratch);
        if (st == 0 && (!a_ok || (nulls & 1)) && !(op & 0x20))
          finding("svd_decomp took a record it must refuse");
        if (st == 0 && !(op & 0x20)) {
          for (int32_t i = 0; i < w->w->rows; ++i) {
            const double sv = w->w->data[i];
            if (sv < 0.0 || (i > 0 && sv > w->w->data[i - 1]))
              finding("singular values negative or not descending");
          }
          zelt::svd_bksb(w, &x.h);
        }
        break;
      }
      case 3: {  // after a decomposition, into a result of another shape
        if (zelt::svd_pinv(w, &a.h, &x.h) < 0.0 && (nulls & 4)) break;
        Matrix y;
        y.read(r, false);
        zelt::svd_bksb((nulls & 8) ? nullptr : w, (nulls & 2) ? nullptr : &y.h);
        break;
      }
      default: {
        if (op & 0x08) {  // the transpose's shape, whatever a's is
          x.h.rows = a.h.cols;
          x.h.cols = a.h.rows;
          x.data.assign(a.data.size(), 0.0);
          x.h.data = x.data.data();
        }
        const std::vector<double> xt0 = x.data;
        const int32_t st = zelt::mat_transpose(xp, (op & 0x20) ? nullptr : &a.h);
        if (st == 0) {
          if ((op & 0x20) || !xp || !a.h.data || !x.h.data || x.h.rows != a.h.cols ||
              x.h.cols != a.h.rows)
            finding("mat_transpose took records that do not match");
          for (int32_t i = 0; i < a.h.rows; ++i)
            for (int32_t j = 0; j < a.h.cols; ++j)
              if (std::memcmp(&x.h.data[j * a.h.rows + i], &a.h.data[i * a.h.cols + j], 8) != 0)
                finding("mat_transpose is not the transpose");
        } else if (!same(x.data, xt0)) {
          finding("a refused mat_transpose wrote its result");
        }
        break;
      }
    }
    if (!same(a.data, a0)) finding("an SVD function changed its source");
  }
  zelt::svd_release(w);
}

// The scratch sizes of any shape: 0 outside 1..16384, otherwise at least
// the decomposition's.
void op_scratch(Reader &r) {
  const int32_t rows = (r.u8() & 1) ? r.i32() : r.i16(), cols = (r.u8() & 1) ? r.i32() : r.i16();
  count_call();
  const size_t used = zelt::svd_scratch_used(rows, cols);
  const bool shape_ok = rows >= 1 && cols >= 1 && rows <= 16384 && cols <= 16384;
  if ((used != 0) != shape_ok) finding("svd_scratch_used outside its shapes");
  if (shape_ok && rows >= cols && rows <= 4096) (void)zelt::svd_qr_scratch(rows, cols);
}

// ----------------------------------------------------------------- fits

// Pairs for the fits: count n, the arrays as long as min(n, 16) (none when
// the input says so).
struct FitPairs {
  std::vector<zelt::pt32> pos, agl;
  std::vector<int32_t> x, y, ax, ay;
  void read(Reader &r, int32_t n, bool raw) {
    const size_t k = n > 0 ? size_t(n < 16 ? n : 16) : 0;
    pos.resize(k);
    agl.resize(k);
    x.resize(k);
    y.resize(k);
    ax.resize(k);
    ay.resize(k);
    for (size_t i = 0; i < k; ++i) {
      x[i] = pos[i].x = raw ? r.i32() : r.i16();
      y[i] = pos[i].y = raw ? r.i32() : r.i16();
      ax[i] = agl[i].x = raw ? r.i32() : r.i16() % 3600;
      ay[i] = agl[i].y = raw ? r.i32() : r.i16() % 900;
    }
  }
};

void op_fit(Reader &r) {
  const uint8_t how = r.u8();
  // Most counts small (a pinhole fit runs 1500 steps); the refusals' range
  // beyond 1..100 too.
  int32_t n = (how & 0x80) ? r.i32() : 1 + r.u8() % 4;
  FitPairs p;
  p.read(r, n, how & 0x40);
  if (n > int32_t(p.pos.size()) && n >= 1 && n <= zelt::MAX_CALI_POINTS) n = 0;  // no overrun
  const bool fisheye = how & 1;
  const int32_t sized = n >= 1 && n <= zelt::MAX_CALI_POINTS ? n : 1;
  int64_t need = fisheye ? zelt::fs_cali_mat_buf_size(sized) : zelt::icali_mp2_need(sized) + 64;
  if (!fisheye) need = need * 2 + 256;  // ccal_cmat hands half to the fit
  const size_t less = (how & 2) ? r.u8() * 64u + r.u8() : 0;
  Buffer buf(size_t(need) > less ? size_t(need) - less : 0, r.u8() % 16);
  int32_t size = static_cast<int32_t>(buf.size());
  void *b = (how & 4) ? nullptr : buf.get();
  const uint16_t nulls = (how & 8) ? uint16_t(r.i16()) : 0;
  count_call();
  if (fisheye) {
    double mat[9];
    std::memset(mat, 0x5C, sizeof mat);
    int32_t mat_size = -7;
    const int32_t CW = r.i32(), CH = r.i32();
    const int32_t st = zelt::fs_cali_mat((nulls & 1) ? nullptr : p.agl.data(),
                                         (nulls & 2) ? nullptr : p.agl.data(), n, CW,
                                         CH, (nulls & 4) ? nullptr : mat,
                                         (nulls & 8) ? nullptr : &mat_size, b, size);
    if (st == 1 && mat_size != 72) finding("fs_cali_mat accepted without a size of 72");
    if (st == -1 && mat_size != -7) finding("a refused fs_cali_mat wrote its size");
    if (st != 1 && st != -1) finding("fs_cali_mat returned an undocumented status");
    return;
  }
  const int32_t CW = (how & 0x10) ? r.i32() : 8192, CH = (how & 0x10) ? r.i32() : 8192;
  if (how & 0x20) {
    int32_t out[6];
    auto o = [&](int k) { return (nulls >> (4 + k)) & 1 ? nullptr : &out[k]; };
    const int32_t st = zelt::icali_mp2(
        (nulls & 1) ? nullptr : p.x.data(), (nulls & 2) ? nullptr : p.y.data(),
        (nulls & 4) ? nullptr : p.ax.data(), (nulls & 8) ? nullptr : p.ay.data(), n, CW, CH,
        o(0), o(1), o(2), o(3), o(4), o(5), b, (nulls & 0x400) ? -1 : size / 2);
    if (st < -1 || st > 1) finding("icali_mp2 returned an undocumented status");
  } else {
    zelt::cio_prm prm;
    std::memset(&prm, 0x5C, sizeof prm);
    const zelt::cio_prm before = prm;
    // A size claim of the input's, never more than there is.
    const int32_t claim = (nulls & 8) ? std::min(r.i32(), size) : size;
    const int32_t st = zelt::ccal_cmat((nulls & 1) ? nullptr : p.pos.data(),
                                       (nulls & 2) ? nullptr : p.agl.data(), n, CW, CH,
                                       (nulls & 4) ? nullptr : &prm, 0, b, claim);
    // -1 is also a rejected fit, which leaves its record; a refusal of the
    // arguments must not.
    const bool refusal = n < 1 || n > zelt::MAX_CALI_POINTS || (nulls & 7) || b == nullptr ||
                         claim < 0;
    if (st == 1 && refusal) finding("ccal_cmat took arguments it must refuse");
    if (st == -1 && refusal && std::memcmp(&prm, &before, sizeof prm) != 0)
      finding("a refused ccal_cmat wrote its record");
    if (st != 1 && st != -1) finding("ccal_cmat returned an undocumented status");
  }
}

// ------------------------------------------------------------------ math

uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Within `ulps` of each other (both NaN counts as equal).
bool near(double a, double b, double ulps) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (a == b) return true;
  const double m = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
  const double ulp = std::nextafter(m, std::numeric_limits<double>::infinity()) - m;
  return std::fabs(a - b) <= ulps * ulp;
}

void op_math(Reader &r) {
  const uint8_t how = r.u8();
  double x;
  switch (how & 3) {
    case 0:
      x = r.real();
      break;
    case 1: {  // near a multiple of pi/4, where the reductions are tight
      const double k = r.i8(), toward = r.i8(), off = r.i8();
      x = std::nextafter(k * 0.78539816339744830962, toward) + off * 1e-17;
      break;
    }
    case 2:  // huge or tiny
      x = std::ldexp(1.0 + r.u8() / 256.0, r.i8() * 8) * ((how & 4) ? -1 : 1);
      break;
    default:
      x = double(r.i16()) / 4096.0;
      break;
  }
  const double y = (how & 8) ? r.real() : double(r.i16()) / 256.0;
  count_call();
  double s, c, f;
  zelt::pm::sincos(x, &s, &c);
  const double sx = zelt::pm::sin(x), cx = zelt::pm::cos(x), tx = zelt::pm::tan(x);
  if (bits(s) != bits(sx) || bits(c) != bits(cx)) finding("sincos differs from sin and cos");
  const double ax = zelt::pm::atan(x), a2 = zelt::pm::atan2(y, x), as = zelt::pm::asin(x);
  // The fast paths: where they answer, the functions' results.
  if (zelt::pm::sin_fast(x, &f) && bits(f) != bits(sx)) finding("sin_fast differs from sin");
  if (zelt::pm::cos_fast(x, &f) && bits(f) != bits(cx)) finding("cos_fast differs from cos");
  if (zelt::pm::tan_fast(x, &f) && bits(f) != bits(tx)) finding("tan_fast differs from tan");
  if (zelt::pm::atan_fast(x, &f) && bits(f) != bits(ax)) finding("atan_fast differs from atan");
  if (zelt::pm::atan2_fast(y, x, &f) && bits(f) != bits(a2))
    finding("atan2_fast differs from atan2");
  if (zelt::pm::asin_fast(x, &f) && bits(f) != bits(as)) finding("asin_fast differs from asin");
  // Correct rounding (within an ulp, two allowed for the C library's own
  // error) where it is promised.
  if (std::fabs(x) < 0x1p23 || !std::isfinite(x)) {
    if (!near(sx, std::sin(x), 2)) finding("sin off by more than 2 ulp");
    if (!near(cx, std::cos(x), 2)) finding("cos off by more than 2 ulp");
    if (!near(tx, std::tan(x), 2)) finding("tan off by more than 2 ulp");
  }
  if (!near(ax, std::atan(x), 2)) finding("atan off by more than 2 ulp");
  if (!near(a2, std::atan2(y, x), 2)) finding("atan2 off by more than 2 ulp");
  if (!near(as, std::asin(x), 2)) finding("asin off by more than 2 ulp");
}

void op_int(Reader &r) {
  const int32_t a = r.i32(), b = (r.u8() & 1) ? r.i8() : r.i32();
  const double v = r.real();
  count_call();
  const int32_t q = zelt::div32(a, b);
  if (b == 0 && q != 0) finding("div32 by zero is not 0");
  if (b != 0 && !(a == std::numeric_limits<int32_t>::min() && b == -1) && q != a / b)
    finding("div32 differs from division");
  if (b == -1 && q != zelt::neg32(a)) finding("div32 by -1 is not the negation");
  const int32_t t = zelt::to_i32(v);
  if (std::isnan(v) && t != 0) finding("to_i32 of NaN is not 0");
  if (v >= 2147483647.0 && t != std::numeric_limits<int32_t>::max())
    finding("to_i32 does not saturate upward");
  if (v <= -2147483648.0 && t != std::numeric_limits<int32_t>::min())
    finding("to_i32 does not saturate downward");
  if (v > -2147483648.0 && v < 2147483647.0 && t != static_cast<int32_t>(v))
    finding("to_i32 does not truncate");
  (void)zelt::muldiv32(a, b, r.i32());
  (void)zelt::shr32(a, r.u8() % 32);
}

// ------------------------------------------------- conversions and rules

// The helpers under the tracking and location jobs with what their callers
// never hand them: null pointers, empty lists, sizes of any sign, lens
// constants of every dome type. Their documented refusals must hold.
void op_helpers(Reader &r) {
  std::vector<int32_t> list(1 + r.u8() % 8);
  for (int32_t &v : list) v = r.count();
  const int32_t count = (r.u8() & 1) ? r.i8() : static_cast<int32_t>(list.size());
  const int32_t used = count > 0 && size_t(count) <= list.size() ? count : 0;
  // The count a call gets: the list's, or one of 0 or less (never more than
  // there is).
  const int32_t claim = used ? used : std::min(count, 0);
  const int32_t *lp = (r.u8() & 3) == 0 ? nullptr : list.data();
  const int32_t a = r.count(), b = r.count(), c = r.i32(), d = r.i32();
  count_call();
  auto in_list = [&](int32_t v) {
    for (int32_t k = 0; k < used; ++k)
      if (list[size_t(k)] == v) return true;
    return false;
  };
  switch (r.u8() % 10) {
    case 0: {
      const int32_t z = zelt::zoom_lookup(a, lp, claim);
      if ((lp == nullptr || used == 0) ? z != -1 : !in_list(z))
        finding("zoom_lookup answered outside its table");
      const int32_t y = zelt::zoom_by_size(a, b, c, d, r.i32(), lp, claim);
      if ((lp == nullptr || used == 0) && y != -1) finding("zoom_by_size without a table");
      break;
    }
    case 1: {
      const int32_t ih = r.i32(), portion = r.count();
      const int32_t z = zelt::mul_ivs_forward(a, b, c, d, ih, portion, lp, used);
      if (z != -1 && (lp == nullptr || !in_list(z))) finding("mul_ivs_forward outside its list");
      const int32_t direc = r.i8();
      const int32_t y = zelt::mul_ivs_direc(direc, a, b, c, d, ih, portion, lp, used);
      if (direc != 1 && direc != 2 && y != -1) finding("mul_ivs_direc took another rule");
      break;
    }
    case 2: {
      const int32_t z = zelt::zoom_by_tilt(a, b, c, lp, claim, d);
      if ((lp == nullptr || used == 0) && z != -1) finding("zoom_by_tilt without a list");
      alignas(16) unsigned char chan[zelt::MC_CHAN_SIZE + 16];
      zelt::mc_chan_init(chan);
      zelt::mc_pp pp{};
      pp.func_module = (r.u8() & 1) ? zelt::FUNC_TRACK : r.i8();
      pp.zoom_list = lp;
      pp.zoom_list_size = used;
      pp.hcam_cur_mul = a;
      pp.mcp.frm_num = b;
      pp.mcp.cam_action = r.i8();
      zelt::mc_pr pr{-7};
      const uint8_t nulls = r.u8() % 4;
      const int32_t st = zelt::mc_process(nulls == 1 ? nullptr : chan, nulls == 2 ? nullptr : &pp,
                                          nulls == 3 ? nullptr : &pr);
      if ((nulls || pp.func_module != zelt::FUNC_TRACK) && (st != -1 || pr.hcam_zoom_mul != -7))
        finding("mc_process took what it must refuse");
      break;
    }
    case 3: {
      int32_t xs[30], ys[30];
      for (int k = 0; k < 30; ++k) {
        xs[k] = r.i16();
        ys[k] = r.i16();
      }
      int32_t vx = 0, vy = 0;
      const uint8_t nulls = r.u8();
      zelt::calc_speed((nulls & 1) ? nullptr : xs, (nulls & 2) ? nullptr : ys, r.i8() % 31,
                       (nulls & 4) ? nullptr : &vx, (nulls & 8) ? nullptr : &vy);
      const int32_t n = r.i8() % 31;
      const int32_t t = zelt::spd_change_test((nulls & 16) ? nullptr : xs, n);
      if (t != 1 && t != -1) finding("spd_change_test outside 1 and -1");
      if (((nulls & 16) || n / 2 <= 0) && t != -1) finding("spd_change_test without a window");
      break;
    }
    case 4: {  // the speed smoothing with the dome lens constants of every type
      alignas(16) unsigned char block[sizeof(zelt::ccv_state) + 16];
      zelt::ccv_state_init(block);
      auto *st = reinterpret_cast<zelt::ccv_state *>(block);
      st->lens_type = r.i8() % 5;
      zelt::ccv_p p{};
      p.himg_width = (r.u8() & 1) ? 1920 : r.i16();
      p.himg_height = (r.u8() & 1) ? 1080 : r.i16();
      p.tar_id = r.i8();
      p.hcam_cur_ax = r.i16();
      p.hcam_cur_ay = r.i16();
      p.hcam_cur_mul = r.i16();
      p.tar_ax = r.i16();
      p.tar_ay = r.i16();
      for (int k = 0; k < 3 && !r.empty(); ++k) {
        float sx = 7.0f, sy = 7.0f;
        const uint8_t nulls = r.u8() % 8;
        const int32_t done = zelt::ccv_process((nulls & 1) ? nullptr : &sx,
                                               (nulls & 2) ? nullptr : &sy,
                                               (nulls & 4) ? nullptr : &p, block);
        if (done != 0 && done != 1) finding("ccv_process outside 0 and 1");
        if (nulls && done != 0) finding("ccv_process wrote through a missing pointer");
        if (done == 0 && (sx != 7.0f || sy != 7.0f)) finding("ccv_process wrote without a result");
        p.tar_ax += r.i8();
        p.hcam_cur_mul = r.i16();
      }
      break;
    }
    case 5: {
      zelt::pt32 pos{a, b}, agl{-7, -7};
      zelt::cio_prm cio{};
      cio.a0 = c;
      cio.b0 = d;
      cio.fx = r.i32();
      cio.fy = r.i32();
      const zelt::cam_conv conv = zelt::cam_conv_pinhole(cio);
      const uint8_t nulls = r.u8() % 4;
      const int32_t st = zelt::cam_pos2agl(nulls == 1 ? nullptr : &conv, nulls == 2 ? nullptr : &pos,
                                           nulls == 3 ? nullptr : &agl);
      if (nulls && (st != -1 || agl.x != -7)) finding("cam_pos2agl took a missing argument");
      const int32_t sp = zelt::cio_pos2agl(nulls == 1 ? nullptr : &cio, &pos, &agl, nullptr, 0);
      if (nulls == 1 && sp != -1) finding("cio_pos2agl took a missing record");
      int32_t ax = 0, ay = 0, w[4];
      for (int32_t &v : w) v = r.i32();
      if (zelt::cio_pos2agl_core(c, d, a, b, w[0], w[1], w[2], w[3], &ax, &ay) != 1)
        finding("cio_pos2agl_core did not return 1");
      break;
    }
    case 6: {
      const int32_t z = zelt::zoom_nearest(a, lp, claim);
      if ((lp == nullptr || used == 0) ? z != -1 : z < 10) finding("zoom_nearest outside its list");
      double mat[9];
      for (double &m : mat) m = (r.u8() & 1) ? r.real() : r.i8() / 64.0;
      int32_t w[8];
      for (int k = 0; k < 8; ++k) w[k] = (k == 2 || k >= 6) ? r.count() : r.i16();
      (void)zelt::fs_rect_zoom(a, b, c, d, w[0], w[1], w[2], w[3], w[4], w[5], mat, w[6], w[7]);
      break;
    }
    case 7: {
      const uint8_t nulls = r.u8() % 4;
      zelt::trk_geom g{};
      zelt::trk_img_info info{};
      zelt::trk_obj_set set{};
      if (zelt::trk_obj_convert(nulls == 1 ? nullptr : &g, nulls == 2 ? nullptr : &info,
                                nulls == 3 ? nullptr : &set) != -1 &&
          nulls)
        finding("trk_obj_convert took a missing record");
      if (zelt::cc_process(nullptr, nullptr, nullptr) != -1) finding("cc_process took nulls");
      break;
    }
    default:
      if (zelt::cc_chan_size() <= zelt::cc_history_size()) finding("cc_chan smaller than its history");
      break;
  }
}

// ----------------------------------------------------------------- trace

int g_lines = 0;

// A folder of this process's own under the run folder (workers share that).
const char *own_folder() {
  static const std::string name = [] {
    std::string n = "zfuzz-internal-" + std::to_string(::getpid());
    ::mkdir(n.c_str(), 0755);
    return n;
  }();
  return name.c_str();
}
void KORAM_TRACK_FS_CALL count_line(void *user, const char *line, int32_t len) {
  check_line(user, line, len);
  ++g_lines;
}

void op_trace(Reader &r) {
  const uint8_t how = r.u8();
  // A text from the input: GBK pairs of the library's texts, raw bytes,
  // newlines, a line longer than the scope's buffer.
  std::vector<char> text;
  const size_t n = (how & 0x80) ? 500 + r.u8() * 16 : r.u8() % 64;
  constexpr size_t kChars = sizeof zelt::msg::GBK_CHARS / sizeof zelt::msg::GBK_CHARS[0];
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = r.u8();
    if (b == 0 || (b == 0xFF && !r.empty())) {  // one of the texts' characters
      const unsigned short g = zelt::msg::GBK_CHARS[r.u8() % kChars].gbk;
      text.push_back(char(g >> 8));
      text.push_back(char(g & 0xFF));
    } else {
      text.push_back(char(b));
    }
  }
  const size_t len = text.size();
  text.push_back('\0');
  count_call();
  switch (how & 7) {
    case 0:  // no scope: standard output
      zelt::trace::out("%s", text.data());
      break;
    case 1:
    case 2: {  // a scope with a callback, GBK or UTF-8
      zelt::trace::settings s{};
      s.line_fn = count_line;
      s.user = &calls_made();
      s.encoding = (how & 1) ? KORAM_TRACK_FS_TRACE_UTF8 : KORAM_TRACK_FS_TRACE_GBK;
      s.flags = (how & 8) ? KORAM_TRACK_FS_TRACE_NO_FILES : 0;
      char folder[] = ".";
      s.folder = (how & 16) ? folder : nullptr;
      zelt::trace::Scope scope(&s);
      zelt::trace::out("%s", text.data());
      zelt::trace::out("%d|%s\n", int(len), text.data());
      zelt::trace::File f((how & 32) ? "./fslocateparam.txt" : "fslocateparam.txt", "w");
      f.both("%s\n", text.data());
      f.put("%s", text.data());
      break;
    }
    case 3: {  // UTF-8 conversion into a buffer of the input's size
      const size_t cap = 1 + r.u8() % 64;
      Buffer dst(cap, 0);
      const size_t got =
          zelt::trace::gbk_to_utf8(text.data(), len, reinterpret_cast<char *>(dst.get()), cap);
      if (got >= cap || dst.get()[got] != '\0') finding("gbk_to_utf8 overran or did not end");
      break;
    }
    case 4: {  // files: no scope, a folder too long, a symbolic link
      zelt::trace::File plain("fscaileparam.txt", "w+");
      plain.put("%s", text.data());
      plain.both("%s\n", text.data());
      plain.close();
      std::vector<char> folder(KORAM_TRACK_FS_TRACE_FOLDER_MAX, 'd');
      folder.push_back('\0');
      folder[0] = '.';
      folder[1] = '/';
      zelt::trace::settings s{};
      s.flags = KORAM_TRACK_FS_TRACE_NO_LINES;
      const std::string slash = std::string(own_folder()) + "/";
      s.folder = (how & 8) ? folder.data() : (how & 16) ? slash.c_str() : own_folder();
      zelt::trace::Scope scope(&s);
      const std::string link = std::string(own_folder()) + "/locate.txt";
      if (!(how & 8)) {
        ::unlink(link.c_str());
        if (::symlink("/dev/null", link.c_str()) != 0) break;
      }
      zelt::trace::File f("locate.txt", "w");
      if (f.is_open() && !(how & 8)) finding("a trace file opened through a symbolic link");
      if (f.is_open() && (how & 8)) finding("a trace file opened in a folder that is not there");
      ::unlink(link.c_str());
      break;
    }
    case 5: {  // the settings a host may hand over
      KORAM_TRACK_FS_TRACE t{};
      t.encoding = (how & 16) ? r.i8() : KORAM_TRACK_FS_TRACE_UTF8;
      t.flags = (how & 32) ? r.i8() : 0;
      // A folder of the largest length without its end, or a short one
      // (empty among them).
      const bool unended = r.u8() % 4 == 0;
      std::vector<char> folder(unended ? KORAM_TRACK_FS_TRACE_FOLDER_MAX + 1 : r.u8() % 3, 'e');
      if (!unended) folder.push_back('\0');
      if (how & 8) t.folder = folder.data();
      const bool ok = (t.encoding == KORAM_TRACK_FS_TRACE_GBK ||
                       t.encoding == KORAM_TRACK_FS_TRACE_UTF8) &&
                      (t.flags & ~(KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES)) ==
                          0 &&
                      (!(how & 8) || (!unended && folder.size() > 1));
      if (zelt::trace::acceptable(t) != ok) finding("acceptable differs from the documented rule");
      break;
    }
    default:  // the version: no arguments, no failure
      if (KORAM_TRACK_FS_Version() != KORAM_TRACK_FS_VERSION)
        finding("Version differs from the header's");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader r(data, size);
  for (int k = 0; k < 8 && !r.empty(); ++k) {
    switch (r.u8() % 10) {
      case 0:
        op_arena(r);
        break;
      case 1:
      case 2:
        op_svd(r);
        break;
      case 3:
        op_fit(r);
        break;
      case 4:
      case 5:
        op_math(r);
        break;
      case 6:
        switch (r.u8() % 3) {
          case 0:
            op_int(r);
            break;
          case 1:
            op_scratch(r);
            break;
          default:
            op_helpers(r);
            break;
        }
        break;
      default:
        op_trace(r);
        break;
    }
  }
  return 0;
}
