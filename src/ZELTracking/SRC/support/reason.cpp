// Reason slots: formatting and copying. The thread's slot is thread-local,
// so that calls naming no instance on separate threads keep their own.
#include "support/reason.h"

#include <cstdio>
#include <cstring>

namespace zelt::reason {

namespace {

struct thread_reason {
  int32_t code;
  char text[TEXT_BYTES];
};
thread_local thread_reason t_reason{};

}  // namespace

slot thread_slot() {
  return {&t_reason.code, t_reason.text};
}

void put_v(slot s, int32_t code, const char *fmt, va_list ap) {
  const int n = std::vsnprintf(s.text, TEXT_BYTES, fmt, ap);
  if (n < 0) s.text[0] = '\0';
  *s.code = code;
}

void put(slot s, int32_t code, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  put_v(s, code, fmt, ap);
  va_end(ap);
}

int32_t get(slot s, char *text, int32_t size) {
  const int32_t code = *s.code;
  if (text == nullptr || size < 1) return code;
  const char *src = code != KORAM_TRACK_FS_REASON_NONE ? s.text : "";
  const void *end = std::memchr(src, '\0', TEXT_BYTES);
  size_t n = end != nullptr ? size_t(static_cast<const char *>(end) - src) : TEXT_BYTES - 1;
  if (n > size_t(size) - 1) n = size_t(size) - 1;
  std::memcpy(text, src, n);
  text[n] = '\0';
  return code;
}

}  // namespace zelt::reason
