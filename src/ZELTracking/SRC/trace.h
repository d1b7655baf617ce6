// Trace output: every line the library prints goes through here. Lines go to
// standard output with printf-style formats; trace files are opened and
// closed within the call that writes them, and a file that cannot be opened
// is silently skipped (the call runs on without it).
//
// Pointers printed with %x go through low32(), which gives their low 32 bits
// on every width.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace zelt::trace {

#if defined(__GNUC__)
#define ZELT_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define ZELT_PRINTF(a, b)
#endif

// One line (or several) to standard output.
void out(const char *fmt, ...) ZELT_PRINTF(1, 2);

// A trace file of one call. Writes to a file that failed to open do nothing.
class File {
 public:
  File(const char *name, const char *mode);
  ~File();
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  bool is_open() const { return f_ != nullptr; }
  // To the file only.
  void put(const char *fmt, ...) ZELT_PRINTF(2, 3);
  // To standard output, then to the file.
  void both(const char *fmt, ...) ZELT_PRINTF(2, 3);
  void close();

 private:
  FILE *f_;
};

inline uint32_t low32(const void *p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace zelt::trace
