// The instance: its record zelt_mem at the host's address rounded up to 16,
// the size calculation behind CalMemSize and the layout that Init carves.
//
// The block holds absolute addresses of its parts, so an instance cannot be
// moved or copied after Init: Init marks the record with a magic value and
// its own address, and the entry points take only a block whose record
// carries both. Everything lives in the host's memory; the library keeps no
// pointer to it between calls.
#pragma once

#include <cstdint>

#include "koram_track_fs.h"
#include "support/reason.h"
#include "support/trace.h"

namespace zelt {

inline constexpr int32_t CIF = 352 * 288;  // 101376, unit of the large buffers
inline constexpr int32_t ZELT_MEM_SIZE = 336;
inline constexpr int32_t MAT_BUF_SIZE = 100;
inline constexpr int32_t BUF_GLOBAL_SIZE = CIF * 64 + 24 + 160;  // 6488248
inline constexpr int32_t SPARE_TAIL_SIZE = CIF * 100;            // 10137600

struct zelt_mem {
  int32_t cli_mode;
  int32_t zoom_mode;
  int32_t dw_type;
  int32_t mcam_type;
  int32_t mimg_width;
  int32_t mimg_height;
  int32_t himg_width;
  int32_t himg_height;
  int32_t reserved_a;
  int32_t hcam_aux;
  int32_t hcam_way;
  int32_t hcam_wmul;
  int32_t hcam_mp;
  int32_t *zoom_list;  // the copy inside the instance
  int32_t zoom_list_size;
  int32_t base_mul;
  int32_t frm_num;  // completed processing calls plus one
  int32_t buf_global_size;
  unsigned char *buf_global;  // per-call workspace
  void *cc_chan;              // tracking-control state block
  int32_t dw_manual;
  int32_t dw_radius;
  int32_t dw_scale;
  int32_t dw_aux_x;
  int32_t dw_aux_y;
  int32_t reserved_b;
  int32_t CW;  // calibration picture
  int32_t CH;
  int32_t reserved_c;
  int32_t reserved_d;
  int32_t reserved_e;
  int32_t reserved_f;
  int32_t reserved_g;
  int32_t hfov;
  int32_t vfov;
  int32_t cx;  // fisheye lens circle, pixels
  int32_t cy;
  int32_t cr;
  int32_t f1;  // lens polynomial
  int32_t f2;
  int32_t f3;
  double *mat_buf;  // fisheye direction matrix, nine doubles
  int32_t mat_size;
  void *spd_state;  // speed-smoothing record
  void *mc_chan;    // motion-command state block
  // The library's own state, inside the record's 336 bytes:
  int32_t cali_failed;       // the last pinhole calibration was rejected
  int32_t cali_model;        // KORAM_TRACK_FS_CALI_*: the model Cali fits
  trace::settings trace;     // where this instance's output goes
  char *trace_folder;        // FOLDER_BYTES at the start of the spare tail
  uint32_t magic;            // ZELT_MAGIC once Init has laid the block out
  const zelt_mem *self;      // the record's own address
  int32_t in_call;           // 1 while an entry point runs on the instance
  int32_t reason_code;       // KORAM_TRACK_FS_REASON_* of the last refusal, 0: none
  char *reason_text;         // its text: reason::TEXT_BYTES in the spare tail
};
static_assert(sizeof(zelt_mem) <= ZELT_MEM_SIZE, "zelt_mem fits its bytes");

inline constexpr uint32_t ZELT_MAGIC = 0x544C455Au;  // "ZELT"

// The instance record of a host block.
zelt_mem *instance_of(void *mem);

// The instance record of a block that Init laid out at this address, or
// null (a null block, one that never saw Init, a copy moved elsewhere, a
// pointer into the middle of a block).
zelt_mem *live_instance(void *mem);

// The reason slot of a call on `m`: the instance's, or (null) the calling
// thread's. Only refusals ask for it.
reason::slot reason_slot(zelt_mem *m);

// Writes the reason of a refusal on `m` (null: of a call naming no
// instance) into its slot.
ZELT_COLD void why(zelt_mem *m, int32_t code, const char *fmt, ...) ZELT_PRINTF(3, 4);

// Sets the instance's trace output from an accepted record.
void zelt_set_trace(zelt_mem &m, const KORAM_TRACK_FS_TRACE &t);

// Whether the block for a zoom table of this many entries has a size an
// int32 can report.
bool zoom_table_fits(int32_t zoom_list_size);

// Bytes a host block needs (two trace lines). The init record is checked by
// the caller.
int32_t zelt_mem_size(const KORAM_TRACK_FS_INIT_PARAM &param);

// Lays out and resets the instance; returns the bytes used from mem
// (two trace lines).
int32_t zelt_mem_init(void *mem, const KORAM_TRACK_FS_INIT_PARAM &param);

// Configuration record.
void zelt_set_config(void *mem, const KORAM_TRACK_FS_CONFIG &cfg);
void zelt_get_config(void *mem, KORAM_TRACK_FS_CONFIG &cfg);

// Size in bytes of the calibration result of the instance's camera model.
int32_t result_size(const zelt_mem &m);

}  // namespace zelt
