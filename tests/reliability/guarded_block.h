// An instance block as a host allocates it (malloc, any misalignment), with
// guard regions around the part the library may touch. The guards are filled
// with a pattern that intact() compares after a call; in AddressSanitizer
// builds they are also poisoned, so that a stray access is reported at the
// instruction that makes it.
//
// "The part the library may touch" is [mem rounded up to 16, mem + used):
// the alignment gap before the instance record and the slack after the bytes
// Init reports are the host's as much as the memory around the block.
//
// Header-only and free of GoogleTest, so that the fuzz target can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZT_ASAN 1
#endif
#if defined(ZT_ASAN)
#include <sanitizer/asan_interface.h>
#endif

// The guard check reads poisoned bytes on purpose, and without coverage
// counters or UBSan's pointer checks inside its loop, which vectorises.
#if defined(__clang__)
#define ZT_NO_ASAN __attribute__((no_sanitize("address", "undefined", "coverage")))
#define ZT_MAY_ALIAS __attribute__((may_alias))
#elif defined(__GNUC__)
#define ZT_NO_ASAN __attribute__((no_sanitize_address))
#define ZT_MAY_ALIAS __attribute__((may_alias))
#else
#define ZT_NO_ASAN
#define ZT_MAY_ALIAS
#endif

namespace zelt_test {

inline void asan_poison(void *p, size_t n) {
#if defined(ZT_ASAN)
  __asan_poison_memory_region(p, n);
#else
  (void)p;
  (void)n;
#endif
}
inline void asan_unpoison(void *p, size_t n) {
#if defined(ZT_ASAN)
  __asan_unpoison_memory_region(p, n);
#else
  (void)p;
  (void)n;
#endif
}

class GuardedBlock {
 public:
  static constexpr unsigned char kPattern = 0xA5;

  // A block of `size` bytes, `misalign` (0..15) bytes past malloc's
  // alignment, with `guard` bytes of guard on each side.
  explicit GuardedBlock(size_t size, size_t misalign = 0, size_t guard = 4096)
      : size_(size), guard_(guard) {
    total_ = guard + 16 + size + guard;
    raw_ = static_cast<unsigned char *>(std::malloc(total_));
    if (raw_ == nullptr) {
      std::fprintf(stderr, "guarded block: out of memory\n");
      std::abort();
    }
    rearm(misalign);
  }
  ~GuardedBlock() {
    // Hosts free what they allocated; the red zones the library poisoned
    // inside the block must be lifted first.
    asan_unpoison(raw_, total_);
    std::free(raw_);
  }
  GuardedBlock(const GuardedBlock &) = delete;
  GuardedBlock &operator=(const GuardedBlock &) = delete;

  // Moves the host address to a new misalignment and fills the guards
  // around the whole block; protect() narrows them once Init has run.
  // `interior`: lift the poison inside the block as well (the library's red
  // zones); a build without them needs only the guards lifted, which is far
  // cheaper for a block of many megabytes.
  void rearm(size_t misalign, bool interior = true) {
    if (interior) {
      asan_unpoison(raw_, total_);
    } else {
      unpoison_guards();
    }
    mem_ = raw_ + guard_ + (misalign & 15u);
    lo_ = mem_;
    hi_ = mem_ + size_;
    fill();
  }

  // After Init: everything outside [mem rounded to 16, mem + used) becomes
  // guard. `used` is what Init returned.
  void protect(size_t used) {
    unpoison_guards();
    lo_ = reinterpret_cast<unsigned char *>((reinterpret_cast<uintptr_t>(mem_) + 15) &
                                            ~uintptr_t{15});
    hi_ = mem_ + (used <= size_ ? used : size_);
    fill();
  }

  // True when every guard byte still holds the pattern. On failure, prints
  // where the first changed byte lies. The fuzz targets check after every
  // call, so the comparison reads the poisoned guards directly (no lifting
  // and re-poisoning of their shadow) a word at a time; only a failure walks
  // bytes.
  bool intact() const {
    return holds_pattern(raw_, lo_, "before the instance record", lo_) &&
           holds_pattern(hi_, raw_ + total_, "after the used part", hi_);
  }

  void *mem() const { return mem_; }
  size_t size() const { return size_; }
  // The part the library may touch.
  const unsigned char *begin() const { return lo_; }
  const unsigned char *end() const { return hi_; }
  bool inside(const void *p, size_t n) const {
    auto *q = static_cast<const unsigned char *>(p);
    return q >= lo_ && q + n <= hi_;
  }

 private:
  // Compares [from, to) with the pattern.
  ZT_NO_ASAN static bool holds_pattern(const unsigned char *from, const unsigned char *to,
                                       const char *where, const unsigned char *ref) {
    typedef uint64_t ZT_MAY_ALIAS word;
    constexpr uint64_t kWord = 0x0101010101010101ull * kPattern;
    const unsigned char *p = from;
    bool ok = true;
    for (; p < to && (reinterpret_cast<uintptr_t>(p) & 7u) != 0; ++p) ok = ok && *p == kPattern;
    const auto *w = reinterpret_cast<const word *>(p);
    const size_t words = p < to ? size_t(to - p) / 8 : 0;
    uint64_t diff = 0;
    for (size_t i = 0; i < words; ++i) diff |= w[i] ^ kWord;
    p += words * 8;
    for (; p < to; ++p) ok = ok && *p == kPattern;
    if (ok && diff == 0) return true;
    for (p = from; *p == kPattern; ++p) {
    }
    std::fprintf(stderr, "guard changed %td bytes %s\n", p < ref ? ref - p : p - ref, where);
    return false;
  }

  void fill() {
    std::memset(raw_, kPattern, size_t(lo_ - raw_));
    std::memset(hi_, kPattern, size_t(raw_ + total_ - hi_));
    poison_guards();
  }
  void poison_guards() const {
    asan_poison(raw_, size_t(lo_ - raw_));
    asan_poison(hi_, size_t(raw_ + total_ - hi_));
  }
  void unpoison_guards() const {
    asan_unpoison(raw_, size_t(lo_ - raw_));
    asan_unpoison(hi_, size_t(raw_ + total_ - hi_));
  }

  size_t size_, guard_, total_ = 0;
  unsigned char *raw_ = nullptr;
  unsigned char *mem_ = nullptr;
  unsigned char *lo_ = nullptr;
  unsigned char *hi_ = nullptr;
};

}  // namespace zelt_test
