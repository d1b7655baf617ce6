// Reasons of refusals: the stable code and the short English text of the
// last refused or rejected call, for KORAM_TRACK_FS_LastError.
//
// A reason lives in a slot: each instance has one (its code in the
// instance record, its text in the block's spare tail), and each thread one
// for the calls that name no instance. A slot is written only where a call
// refuses or rejects its input, never on the way of a call that succeeds,
// so that those pay nothing for it; a slot of another thread or instance
// is never touched, so that instances on separate threads need no lock.
//
// Texts are ASCII, "<function>: <what> <value> <rule>", such as
// "Locate: count 150 is above 100"; a text longer than the slot is cut.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "koram_track_fs.h"
#include "support/trace.h"

namespace zelt::reason {

// Marks the functions that write a reason: only refusals call them, so the
// compiler keeps them out of the way of the calls that succeed.
#if defined(__GNUC__)
#define ZELT_COLD __attribute__((cold, noinline))
#else
#define ZELT_COLD
#endif

// Bytes of a slot's text, with its terminating NUL.
inline constexpr size_t TEXT_BYTES = KORAM_TRACK_FS_REASON_TEXT_MAX;

// A slot: the code (KORAM_TRACK_FS_REASON_*, 0 while there is none) and
// TEXT_BYTES of text, valid only while the code is not 0.
struct slot {
  int32_t *code;
  char *text;
};

// The calling thread's slot.
slot thread_slot();

// Writes a reason into a slot.
ZELT_COLD void put(slot s, int32_t code, const char *fmt, ...) ZELT_PRINTF(3, 4);
ZELT_COLD void put_v(slot s, int32_t code, const char *fmt, va_list ap);

// Copies a slot's text into the host's buffer of `size` bytes (cut and
// NUL-terminated; nothing for a null buffer or a size below 1) and returns
// its code.
int32_t get(slot s, char *text, int32_t size);

}  // namespace zelt::reason
