// The red-zone builds poison the unused parts of an instance block inside
// the host's memory. A test that frees such a block, or writes into it
// itself, first hands the whole block back to the allocator's view.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ZELT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELT_TEST_ASAN 1
#endif
#endif

#if defined(ZELT_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace zelt_test {

inline void unpoison(void *p, size_t n) {
#if defined(ZELT_TEST_ASAN)
  __asan_unpoison_memory_region(p, n);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace zelt_test
