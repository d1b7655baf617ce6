// Red zones inside the host's block. An overrun from one carved block into
// its neighbour stays inside memory the host owns, where AddressSanitizer
// cannot see it. Builds with ZELT_REDZONES (the sanitizer and fuzz builds,
// never a release build) poison the gaps the carving skips, so that such an
// overrun is reported; everywhere else these calls compile to nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(ZELT_REDZONES)
#include <sanitizer/asan_interface.h>
#endif

namespace zelt::redzone {

#if defined(ZELT_REDZONES)
inline void poison(uintptr_t at, size_t n) {
  if (at != 0 && n != 0) __asan_poison_memory_region(reinterpret_cast<void *>(at), n);
}
inline void unpoison(uintptr_t at, size_t n) {
  if (at != 0 && n != 0) __asan_unpoison_memory_region(reinterpret_cast<void *>(at), n);
}
#else
inline void poison(uintptr_t, size_t) {}
inline void unpoison(uintptr_t, size_t) {}
#endif

}  // namespace zelt::redzone
