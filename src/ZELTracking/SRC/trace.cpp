// Trace output to standard output and to per-call trace files.
#include "trace.h"

namespace zelt::trace {

void out(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}

File::File(const char *name, const char *mode) : f_(std::fopen(name, mode)) {}

File::~File() { close(); }

void File::put(const char *fmt, ...) {
  if (f_ == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f_, fmt, ap);
  va_end(ap);
}

void File::both(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (f_ != nullptr) {
    va_list aq;
    // Printing with ap leaves it indeterminate, so the file write needs its own copy, taken before
    // the first print consumes ap.
    va_copy(aq, ap);
    std::vprintf(fmt, ap);
    std::vfprintf(f_, fmt, aq);
    va_end(aq);
  } else {
    std::vprintf(fmt, ap);
  }
  va_end(ap);
}

void File::close() {
  if (f_ != nullptr) {
    std::fclose(f_);
    // Cleared so that the destructor's close() after an explicit one does not call fclose twice,
    // and a later put() writes nothing.
    f_ = nullptr;
  }
}

}  // namespace zelt::trace
