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
// Whether any of the n bytes at `at` is poisoned (a red zone of ours, or
// memory the sanitizer knows is not to be read).
inline bool is_poisoned(uintptr_t at, size_t n) {
  return at != 0 && n != 0 &&
         __asan_region_is_poisoned(reinterpret_cast<void *>(at), n) != nullptr;
}
#else
inline void poison(uintptr_t, size_t) {}
inline void unpoison(uintptr_t, size_t) {}
inline bool is_poisoned(uintptr_t, size_t) {
  return false;
}
#endif

}  // namespace zelt::redzone
