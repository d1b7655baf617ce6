// Common helpers every layer of the library uses: the memory carving rule,
// 32-bit two's-complement arithmetic without undefined behaviour, the one
// saturating float-to-integer conversion, and the constants that several
// groups share.
//
// Conventions:
//  - every block laid out anywhere (instance block, per-call workspace,
//    solver scratch, state blocks, SVD workspace) starts at the cursor
//    rounded up to 16 bytes; Carver is the only place that does this, and
//    one layout routine per block both sizes and carves it;
//  - int32 products and sums meant as 32-bit arithmetic wrap like 32-bit
//    hardware (mul32, add32, sub32); divisions go through div32,
//    which truncates toward zero and never traps;
//  - a double becomes an int32 only through to_i32 (truncation toward zero,
//    NaN to 0, out-of-range values saturate).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "koram_track_fs.h"
#include "support/redzone.h"

namespace zelt {

// ---------------------------------------------------------------- constants

// Dome command codes (cam_action).
inline constexpr int32_t PTZ_CTRL_STOP = 2;
inline constexpr int32_t PTZ_CTRL_FOLLOW = 4;
inline constexpr int32_t PTZ_CTRL_POSITION = 8;
inline constexpr int32_t PTZ_CTRL_KEEP = 11;

// Zoom modes of the motion command.
inline constexpr int32_t ZM_IVS = 2;
inline constexpr int32_t ZM_ADF = 4;

// Master camera model selected by mcam_type.
inline constexpr int32_t MCAM_FISHEYE = KORAM_TRACK_FS_MCAM_FISHEYE;

// Status of a location outside the fisheye lens circle.
inline constexpr int32_t ZELT_OUTSIDE_CIRCLE = -10284;

// Jobs of ZELT_process (func_module).
inline constexpr int32_t FUNC_CALI = 1;
inline constexpr int32_t FUNC_TRACK = 2;
inline constexpr int32_t FUNC_LOCATE = 4;

// Capacities.
inline constexpr int32_t MAX_CALI_POINTS = KORAM_TRACK_FS_MAX_CALI_POINTS;  // solvers' per-point arrays
inline constexpr int32_t MAX_TRK_OBJECTS = KORAM_TRACK_FS_MAX_OBJECTS;      // tracking workspace
inline constexpr int32_t MAX_TRK_POINTS = KORAM_TRACK_FS_MAX_TRK_POINTS;    // points per trajectory

// --------------------------------------------------------------- arithmetic

inline int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t neg32(int32_t a) {
  return sub32(0, a);
}
inline int32_t abs32(int32_t a) {
  return a < 0 ? neg32(a) : a;
}

// Signed division truncating toward zero. A zero divisor yields 0 and
// INT32_MIN / -1 yields INT32_MIN (what the wrap gives): the entry points
// refuse the inputs that could lead here, this only keeps a slip from
// trapping the host.
inline int32_t div32(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return neg32(a);
  return a / b;
}

// Arithmetic right shift (rounds toward minus infinity; defined in C++20).
inline int32_t shr32(int32_t a, int n) {
  return a >> n;
}

// (a * b) / c with the product wrapped to 32 bits, then truncated toward zero.
inline int32_t muldiv32(int32_t a, int32_t b, int32_t c) {
  return div32(mul32(a, b), c);
}

// Truncation toward zero with saturation; NaN becomes 0.
inline int32_t to_i32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// ------------------------------------------------------------------ carving

inline constexpr uintptr_t align16(uintptr_t p) {
  return (p + 15u) & ~uintptr_t{15u};
}

// Lays out consecutive blocks: each block begins at the cursor rounded up
// to 16 bytes.
//
// A block of memory with parts has one layout routine, which takes its parts
// from a Carver in order and returns where they lie; the same routine sizes
// the block and carves it, so that the two cannot disagree:
//
//   parts lay_out_x(Carver &c, int32_t n);    // the one description
//
//   Carver m = Carver::measure();             // size: from offset 0
//   lay_out_x(m, n);
//   size = m.cursor();                        // or m.bound(), see below
//
//   Carver c(block);                          // carve: from the block
//   const parts p = lay_out_x(c, n);
//
// A measuring carver touches no memory: the blocks it hands out are offsets
// (or, with measure(at), addresses) in pointer form, which only locate a
// part; nothing reads or writes through them. So a layout routine only
// takes blocks, and whatever fills a part happens after it, on the carved
// parts (take_reserved's fill is the one exception; a measuring carver
// skips it). In the red-zone builds (ZELT_REDZONES) a carving carver
// poisons every gap it skips, so that an overrun from one block into the
// next one's padding is reported by AddressSanitizer.
class Carver {
 public:
  explicit Carver(uintptr_t start) : cur_(start) {}
  explicit Carver(void *start) : cur_(reinterpret_cast<uintptr_t>(start)) {}

  // A carver that only measures, from offset 0 or from the address a
  // buffer will be carved at (its exact extent at that alignment).
  static Carver measure(uintptr_t start = 0) {
    Carver c(start);
    c.touch_ = false;
    return c;
  }
  bool measuring() const { return !touch_; }

  // Next block of n bytes at the 16-aligned cursor.
  template <class T = unsigned char>
  T *take(size_t n) {
    uintptr_t at = align16(cur_);
    poison(cur_, at - cur_);
    unpoison(at, n);
    advance(at, n, 16);
    return reinterpret_cast<T *>(at);
  }
  // Next block of n bytes exactly at the cursor (blocks that align
  // themselves).
  template <class T = unsigned char>
  T *take_unaligned(size_t n) {
    uintptr_t at = cur_;
    unpoison(at, n);
    advance(at, n, 0);
    return reinterpret_cast<T *>(at);
  }
  // A block that is part of the layout but never used: carved and, in the
  // red-zone builds, poisoned whole.
  uintptr_t spare(size_t n) {
    uintptr_t at = align16(cur_);
    poison(cur_, at - cur_ + n);
    advance(at, n, 16);
    return at;
  }
  // Next block of n bytes of which only the first `used` are ever touched
  // (a record in a block sized for more): in the red-zone builds the rest is
  // poisoned like a gap. The poison runs on to the next 16-byte boundary, so
  // that a block end inside an 8-byte shadow granule stays covered when the
  // next block's gap is poisoned.
  template <class T = unsigned char>
  T *take_used(size_t n, size_t used) {
    T *p = take<T>(n);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (used < n) poison(at + used, align16(at + n) - (at + used));
    return p;
  }
  // A reserved block: part of the layout and filled with `fill` as the
  // layout asks, but read by nothing afterwards, so that in the red-zone
  // builds it is poisoned whole once filled.
  template <class T = unsigned char>
  T *take_reserved(size_t n, unsigned char fill) {
    T *p = take<T>(n);
    if (touch_) std::memset(p, fill, n);
    poison(reinterpret_cast<uintptr_t>(p), n);
    return p;
  }
  // The unused tail of an area: everything from the cursor up to `end` is
  // poisoned in the red-zone builds. The cursor does not move.
  void tail(uintptr_t end) const {
    if (end > cur_) poison(cur_, end - cur_);
  }
  void tail(const void *end) const { tail(reinterpret_cast<uintptr_t>(end)); }
  // Moves the cursor on by n bytes, exactly, without a block.
  uintptr_t skip_unaligned(size_t n) {
    uintptr_t at = cur_;
    advance(at, n, 0);
    return at;
  }
  uintptr_t cursor() const { return cur_; }
  // Bytes that hold the blocks taken so far from a start at any address:
  // each block's size, plus 16 for each aligned one (its padding is at most
  // 15 bytes).
  uint64_t bound() const { return bound_; }

 private:
  void advance(uintptr_t at, size_t n, unsigned pad) {
    cur_ = at + n;
    bound_ += uint64_t{n} + pad;
  }
  void poison(uintptr_t at, size_t n) const {
    if (touch_) redzone::poison(at, n);
  }
  void unpoison(uintptr_t at, size_t n) const {
    if (touch_) redzone::unpoison(at, n);
  }

  uintptr_t cur_;
  uint64_t bound_ = 0;
  bool touch_ = true;
};

// The instance record of a host block lies at its address rounded up to 16.
template <class T>
inline T *align_block(void *mem) {
  return reinterpret_cast<T *>(align16(reinterpret_cast<uintptr_t>(mem)));
}

}  // namespace zelt
