// Trace output to standard output or a host's callback, and to per-call
// trace files.
//
// With the default settings a line is printed straight with vprintf and a
// file line with vfprintf, so that the bytes are exactly those of a plain
// printf. Any other setting formats into a buffer on the stack first (the
// longest trace line, two %lf of the largest doubles, is far below its
// size); no heap is used.
#include "support/trace.h"

#include <atomic>
#include <cstring>

#include "support/messages.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelt::trace {

namespace {

constexpr size_t LINE_BYTES = 2048;
constexpr size_t UTF8_BYTES = LINE_BYTES * 3 / 2 + 1;  // GBK pairs become 3 bytes
constexpr int32_t KNOWN_FLAGS = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;

thread_local Scope *t_scope = nullptr;

// The process default, behind a spin lock (the library owns no threads and
// the critical sections are a few copies).
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;
settings g_default{};
char g_default_folder[FOLDER_BYTES];

class Guard {
 public:
  Guard() {
    while (g_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Guard() { g_lock.clear(std::memory_order_release); }
  Guard(const Guard &) = delete;
  Guard &operator=(const Guard &) = delete;
};

void copy_settings(settings &dst, char *dst_folder, const settings &src) {
  dst = src;
  if (src.folder != nullptr) {
    std::strncpy(dst_folder, src.folder, FOLDER_BYTES - 1);
    dst_folder[FOLDER_BYTES - 1] = '\0';
    dst.folder = dst_folder;
  }
}

// Formats one trace text; returns its length (what fits in buf).
size_t format(char *buf, size_t cap, const char *fmt, va_list ap) {
  const int n = std::vsnprintf(buf, cap, fmt, ap);
  if (n < 0) return 0;
  return size_t(n) < cap ? size_t(n) : cap - 1;
}

bool is_separator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The path of trace file `name` in `folder`: the folder, one separator if
// it ends without one, and the file's own name (any "./" dropped).
void join(char *dst, size_t cap, const char *folder, const char *name) {
  if (name[0] == '.' && is_separator(name[1])) name += 2;
  const size_t fl = std::strlen(folder), nl = std::strlen(name);
  if (fl + 1 + nl + 1 > cap) {
    dst[0] = '\0';
    return;
  }
  std::memcpy(dst, folder, fl);
  size_t at = fl;
  if (fl > 0 && !is_separator(folder[fl - 1])) dst[at++] = '/';
  std::memcpy(dst + at, name, nl + 1);
}

}  // namespace

// ------------------------------------------------------------- settings

fault check(const KORAM_TRACK_FS_TRACE &t) {
  if (t.encoding != KORAM_TRACK_FS_TRACE_GBK && t.encoding != KORAM_TRACK_FS_TRACE_UTF8)
    return fault::encoding;
  if ((t.flags & ~KNOWN_FLAGS) != 0) return fault::flags;
  if (t.folder != nullptr) {
    // An empty folder would put the files at the root of the file system.
    if (t.folder[0] == '\0') return fault::folder_empty;
    const void *nul = std::memchr(t.folder, '\0', KORAM_TRACK_FS_TRACE_FOLDER_MAX + 1);
    if (nul == nullptr) return fault::folder_long;
  }
  return fault::none;
}

void assign(settings &s, char *folder_buf, const KORAM_TRACK_FS_TRACE &t) {
  settings n{t.line_fn, t.user, t.encoding, t.flags, t.folder};
  copy_settings(s, folder_buf, n);
}

void set_default(const KORAM_TRACK_FS_TRACE &t) {
  Guard g;
  assign(g_default, g_default_folder, t);
}

void get_default(settings &s, char *folder_buf) {
  Guard g;
  copy_settings(s, folder_buf, g_default);
}

// ---------------------------------------------------------------- scopes

Scope::Scope(const settings *s) : s_{}, prev_(t_scope) {
  if (s != nullptr)
    s_ = *s;
  else
    get_default(s_, folder_);
  t_scope = this;
}

Scope::~Scope() {
  flush_pending();
  t_scope = prev_;
}

void Scope::flush_pending() {
  if (pending_len_ == 0) return;
  pending_[pending_len_] = '\0';
  const auto n = static_cast<int32_t>(pending_len_);
  pending_len_ = 0;
  s_.line_fn(s_.user, pending_, n);
}

// Hands the callback every complete line of `text`, keeping an unfinished
// end for the next text. Blank lines are not delivered; a line longer than
// the buffer is handed over in pieces.
void Scope::deliver(const char *text, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    if (text[i] == '\n') {
      flush_pending();
      continue;
    }
    if (pending_len_ == sizeof pending_ - 1) flush_pending();
    pending_[pending_len_++] = text[i];
  }
}

void Scope::line_v(const char *fmt, va_list ap) {
  if ((s_.flags & KORAM_TRACK_FS_TRACE_NO_LINES) != 0) return;
  if (s_.line_fn == nullptr && s_.encoding == KORAM_TRACK_FS_TRACE_GBK) {
    std::vprintf(fmt, ap);
    return;
  }
  char buf[LINE_BYTES];
  size_t len = format(buf, sizeof buf, fmt, ap);
  char *text = buf;
  char utf8[UTF8_BYTES];
  if (s_.encoding == KORAM_TRACK_FS_TRACE_UTF8) {
    len = gbk_to_utf8(buf, len, utf8, sizeof utf8);
    text = utf8;
  }
  if (s_.line_fn == nullptr) {
    std::fwrite(text, 1, len, stdout);
    return;
  }
  deliver(text, len);
}

void out(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (t_scope != nullptr)
    t_scope->line_v(fmt, ap);
  else
    std::vprintf(fmt, ap);
  va_end(ap);
}

// --------------------------------------------------------------- encoding

size_t gbk_to_utf8(const char *src, size_t n, char *dst, size_t cap) {
  size_t o = 0;
  for (size_t i = 0; i < n && o + 1 < cap;) {
    const auto b = static_cast<unsigned char>(src[i]);
    if (b < 0x80 || i + 1 == n) {
      dst[o++] = b < 0x80 ? char(b) : '?';
      ++i;
      continue;
    }
    const auto code = static_cast<unsigned short>(
        (unsigned(b) << 8) | static_cast<unsigned char>(src[i + 1]));
    i += 2;
    // Binary search of the characters the texts use.
    size_t lo = 0, hi = sizeof msg::GBK_CHARS / sizeof msg::GBK_CHARS[0];
    const char *u = "?";
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (msg::GBK_CHARS[mid].gbk < code) {
        lo = mid + 1;
      } else if (msg::GBK_CHARS[mid].gbk > code) {
        hi = mid;
      } else {
        u = msg::GBK_CHARS[mid].utf8;
        break;
      }
    }
    const size_t ul = std::strlen(u);
    if (o + ul + 1 > cap) break;
    std::memcpy(dst + o, u, ul);
    o += ul;
  }
  dst[o] = '\0';
  return o;
}

// ------------------------------------------------------------------ files

namespace {

#if defined(_WIN32)
// The reparse point itself is opened, never what it points to; a file that
// turns out to be one, or anything that is not a disk file (a named pipe, a
// console or another device, whose writes could wait on a reader), is left
// alone.
FILE *open_disk_file(const char *path, const char *mode, bool update) {
  const DWORD access = update ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_WRITE;
  HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(h);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h),
                                 _O_TEXT | (update ? _O_RDWR : _O_WRONLY));
  if (fd == -1) {
    CloseHandle(h);
    return nullptr;
  }
  FILE *f = _fdopen(fd, mode);
  if (f == nullptr) _close(fd);
  return f;
}
#else
// Opened without blocking, so that a FIFO (or any other special file) cannot
// hold the call in open() waiting for a reader; anything that then turns
// out not to be a regular file is closed again, and a regular file goes
// back to blocking writes.
FILE *open_regular_file(const char *path, const char *mode, bool update) {
  const int flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  const int fd = ::open(path, flags, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  const int status = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status == -1 ||
      ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    ::close(fd);
    return nullptr;
  }
  FILE *f = ::fdopen(fd, mode);
  if (f == nullptr) ::close(fd);
  return f;
}
#endif

}  // namespace

FILE *open_no_follow(const char *path, const char *mode) {
  const bool update = std::strchr(mode, '+') != nullptr;
#if defined(_WIN32)
  return open_disk_file(path, mode, update);
#else
  return open_regular_file(path, mode, update);
#endif
}

bool close_cut(FILE *f) {
  // Nothing is read and nothing seeks, so once the buffer is out the
  // descriptor's position is the written length.
  bool cut = std::fflush(f) == 0;
#if defined(_WIN32)
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  cut = cut && h != INVALID_HANDLE_VALUE && SetEndOfFile(h);
#else
  const int fd = ::fileno(f);
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  cut = cut && end >= 0 && ::ftruncate(fd, end) == 0;
#endif
  const bool closed = std::fclose(f) == 0;
  return cut && closed;
}

File::File(const char *name, const char *mode) {
  const settings *s = t_scope != nullptr ? &t_scope->current() : nullptr;
  if (s == nullptr) {
    f_ = open_no_follow(name, mode);
    return;
  }
  if ((s->flags & KORAM_TRACK_FS_TRACE_NO_FILES) != 0) return;
  encoding_ = s->encoding;
  if (s->folder == nullptr) {
    f_ = open_no_follow(name, mode);
    return;
  }
  char path[FOLDER_BYTES + 64];
  join(path, sizeof path, s->folder, name);
  if (path[0] != '\0') f_ = open_no_follow(path, mode);
}

File::~File() { close(); }

void File::put_v(const char *fmt, va_list ap) {
  if (f_ == nullptr) return;
  if (encoding_ == KORAM_TRACK_FS_TRACE_GBK) {
    std::vfprintf(f_, fmt, ap);
    return;
  }
  char buf[LINE_BYTES];
  const size_t len = format(buf, sizeof buf, fmt, ap);
  char utf8[UTF8_BYTES];
  std::fwrite(utf8, 1, gbk_to_utf8(buf, len, utf8, sizeof utf8), f_);
}

void File::put(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  put_v(fmt, ap);
  va_end(ap);
}

void File::both(const char *fmt, ...) {
  va_list ap, aq;
  va_start(ap, fmt);
  va_copy(aq, ap);
  if (t_scope != nullptr)
    t_scope->line_v(fmt, ap);
  else
    std::vprintf(fmt, ap);
  put_v(fmt, aq);
  va_end(aq);
  va_end(ap);
}

// A file that cannot be cut is skipped as one that cannot be opened: the
// call's result does not depend on its trace files.
void File::close() {
  if (f_ != nullptr) {
    (void)close_cut(f_);
    f_ = nullptr;
  }
}

}  // namespace zelt::trace
