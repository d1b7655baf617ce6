// Trace output: every line the library prints goes through here. By default
// lines go to standard output with printf-style formats, in GBK, and trace
// files are created in the current directory; a host may route the lines of
// an instance to its own callback, have them in UTF-8, move the files to a
// folder of its choice or switch either off (KORAM_TRACK_FS_SetTrace).
//
// Each entry point opens a Scope with the settings of its instance (or the
// process default); everything printed below it during the call goes where
// that Scope says. Outside any Scope (internal functions called directly)
// output is the default. A callback receives whole lines: text without a
// newline waits in the Scope for the rest of its line, and what is left
// when the Scope closes is delivered as the last line of the call.
//
// Trace files are opened and closed within the call that writes them,
// never through a symbolic link (or other reparse point); a file that
// cannot be opened that way is silently skipped (the call runs on without
// it), and so is anything that is not a regular file (a FIFO there could
// otherwise hold the call for ever). Their names are fixed; only the
// folder comes from the host. A file is rewritten in place: opened without
// truncation, written from its start, and cut to the written length before
// it is closed, which leaves the same bytes as a truncating open without
// its cost (on ext4 a file cut to nothing and written again is flushed to
// the disk when it is closed).
//
// Pointers printed with %x go through low32(), which gives their low 32 bits
// on every width.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "koram_track_fs.h"

namespace zelt::trace {

#if defined(__GNUC__)
#define ZELT_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define ZELT_PRINTF(a, b)
#endif

// Bytes of a folder copy, with its terminating NUL.
inline constexpr size_t FOLDER_BYTES = KORAM_TRACK_FS_TRACE_FOLDER_MAX + 1;

// Where output goes. A record of zeros is the default.
struct settings {
  KORAM_TRACK_FS_LINE_FN line_fn;  // null: standard output
  void *user;
  int32_t encoding;    // KORAM_TRACK_FS_TRACE_GBK or _UTF8
  int32_t flags;       // KORAM_TRACK_FS_TRACE_NO_LINES | _NO_FILES
  const char *folder;  // null: the current directory
};

// The rule of SetTrace that the host's record breaks, if any.
enum class fault : int32_t { none, encoding, flags, folder_empty, folder_long };
fault check(const KORAM_TRACK_FS_TRACE &t);

// Whether SetTrace accepts the host's record.
inline bool acceptable(const KORAM_TRACK_FS_TRACE &t) {
  return check(t) == fault::none;
}

// Copies an accepted record into `s`; its folder goes into `folder_buf`
// (FOLDER_BYTES), which `s` then points to.
void assign(settings &s, char *folder_buf, const KORAM_TRACK_FS_TRACE &t);

// The process default: set by SetTrace without an instance, read by Init
// and by the calls that have no instance. Safe against concurrent calls.
void set_default(const KORAM_TRACK_FS_TRACE &t);
void get_default(settings &s, char *folder_buf);

// The output of one call on the calling thread. Scopes nest (a callback
// that calls the library for another instance).
class Scope {
 public:
  // An instance's settings, or (null) the process default.
  explicit Scope(const settings *s);
  ~Scope();
  Scope(const Scope &) = delete;
  Scope &operator=(const Scope &) = delete;

  const settings &current() const { return s_; }
  void line_v(const char *fmt, va_list ap);

 private:
  void deliver(const char *text, size_t len);
  void flush_pending();

  settings s_;
  Scope *prev_;
  size_t pending_len_ = 0;
  char pending_[512];
  char folder_[FOLDER_BYTES];
};

// One line (or several) to where the current Scope sends lines.
void out(const char *fmt, ...) ZELT_PRINTF(1, 2);

// GBK text (the library's own texts and ASCII) as UTF-8; returns the bytes
// written to `dst`, which holds `cap` (cap >= 1, output NUL-terminated).
size_t gbk_to_utf8(const char *src, size_t n, char *dst, size_t cap);

// A trace file of one call, in the current Scope's folder and encoding.
// Writes to a file that is not open do nothing.
class File {
 public:
  // name: one of the fixed trace file names; mode "w" or "w+".
  File(const char *name, const char *mode);
  ~File();
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  bool is_open() const { return f_ != nullptr; }
  // To the file only.
  void put(const char *fmt, ...) ZELT_PRINTF(2, 3);
  // To the lines, then to the file.
  void both(const char *fmt, ...) ZELT_PRINTF(2, 3);
  void close();

 private:
  void put_v(const char *fmt, va_list ap);

  FILE *f_ = nullptr;
  int32_t encoding_ = KORAM_TRACK_FS_TRACE_GBK;
};

// Opens `path` for writing ("w") or for reading and writing ("w+") at its
// start, created if missing (mode 0644 on POSIX) and not truncated, unless
// its last component is a symbolic link (or another reparse point) or it is
// not a regular file (a FIFO, a device; on Windows anything but a disk
// file): then null, as for any file that cannot be opened. Opening never
// waits for a reader.
FILE *open_no_follow(const char *path, const char *mode);

// Cuts a file of open_no_follow at what has been written to it (POSIX
// ftruncate, Windows SetEndOfFile) and closes it; false when the cut or the
// close failed (the file is closed all the same).
bool close_cut(FILE *f);

inline uint32_t low32(const void *p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace zelt::trace
