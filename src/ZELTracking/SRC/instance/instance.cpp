// Instance memory: size calculation, carving and initial state of the host's
// block, and the configuration record that adjusts it.
//
// Layout, in order, each block at the cursor rounded up to 16 bytes:
// zelt_mem (336), a 24-byte spare, the zoom table copy, mat_buf (100),
// buf_global (the per-call workspace), cc_chan, mc_chan, and a spare tail.
// The two spare blocks stay in the size that hosts allocate, but nothing
// touches them (the tail's start holds the trace folder of an instance that
// has one, and the text of its last refusal's reason once it has one):
// untouched pages cost a host with many instances nothing.
#include "instance/instance.h"

#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "instance/defaults.h"
#include "support/common.h"
#include "support/messages.h"
#include "support/redzone.h"
#include "motion/motion_cmd.h"
#include "tracking/speed_smooth.h"
#include "support/trace.h"
#include "tracking/track_ctrl.h"

namespace zelt {

static_assert(sizeof(ccv_state) <= 400, "the smoothing record fits its block");

namespace {

constexpr int32_t SPARE_HEAD = 24;
// The reason text's place in the spare tail, after the trace folder's.
constexpr size_t REASON_AT = (trace::FOLDER_BYTES + 15) & ~size_t{15};
static_assert(REASON_AT + reason::TEXT_BYTES <= size_t{SPARE_TAIL_SIZE}, "the tail holds both");
constexpr int32_t ALIGN_SLACK = 256;  // for the alignment of the host's address

// The instance block's parts, in carving order; lay_out_instance is the one
// description of the block, which both the size and Init walk.
struct instance_blocks {
  zelt_mem *rec;
  int32_t *zoom_copy;
  double *mat_buf;
  unsigned char *buf_global;
  void *cc_chan;
  void *mc_chan;
  char *spare_tail;
};

// Blocks sized for more than their record keep the rest as red zone (in
// the red-zone builds); the workspace is carved anew by every call, so
// none of it is in use before the first one.
instance_blocks lay_out_instance(Carver &c, int32_t zoom_list_size) {
  instance_blocks b{};
  b.rec = c.take_used<zelt_mem>(ZELT_MEM_SIZE, sizeof(zelt_mem));
  c.spare(SPARE_HEAD);
  b.zoom_copy = c.take<int32_t>(size_t(zoom_list_size) * 4);
  b.mat_buf = c.take_used<double>(MAT_BUF_SIZE, 9 * sizeof(double));
  b.buf_global = c.take_used(BUF_GLOBAL_SIZE, 0);
  b.cc_chan = c.take(CC_CHAN_SIZE);
  b.mc_chan = c.take_used(MC_CHAN_SIZE, sizeof(mc_state));
  b.spare_tail = reinterpret_cast<char *>(c.spare(SPARE_TAIL_SIZE));
  return b;
}

uintptr_t addr(const void *p) {
  return reinterpret_cast<uintptr_t>(p);
}

}  // namespace

// A zoom table whose copy would push the block past what an int32 can
// report is refused by CalMemSize and Init alike. Beyond a quarter of the
// int32 range the copy alone is too large (and its byte count would not
// fit a 32-bit cursor).
bool zoom_table_fits(int32_t zoom_list_size) {
  if (zoom_list_size < 0 || zoom_list_size > std::numeric_limits<int32_t>::max() / 4) return false;
  Carver m = Carver::measure();
  lay_out_instance(m, zoom_list_size);
  return m.bound() + ALIGN_SLACK <= uint64_t{std::numeric_limits<int32_t>::max()};
}

zelt_mem *instance_of(void *mem) {
  return align_block<zelt_mem>(mem);
}

zelt_mem *live_instance(void *mem) {
  if (mem == nullptr) return nullptr;
  zelt_mem *m = instance_of(mem);
  // A live record is never poisoned; a pointer into the middle of a block
  // may land on a red zone, which must refuse it, not trip it.
  if (redzone::is_poisoned(addr(m), sizeof *m)) return nullptr;
  return m->magic == ZELT_MAGIC && m->self == m ? m : nullptr;
}

void zelt_set_trace(zelt_mem &m, const KORAM_TRACK_FS_TRACE &t) {
  // The folder's copy lies in the spare tail, which stays untouched (and
  // poisoned in the red-zone builds) until an instance has a folder.
  if (t.folder != nullptr)
    redzone::unpoison(reinterpret_cast<uintptr_t>(m.trace_folder), trace::FOLDER_BYTES);
  trace::assign(m.trace, m.trace_folder, t);
}

reason::slot reason_slot(zelt_mem *m) {
  if (m == nullptr) return reason::thread_slot();
  // The text lies in the spare tail, untouched (and poisoned in the
  // red-zone builds) until the instance's first refusal.
  redzone::unpoison(reinterpret_cast<uintptr_t>(m->reason_text), reason::TEXT_BYTES);
  return {&m->reason_code, m->reason_text};
}

void why(zelt_mem *m, int32_t code, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  reason::put_v(reason_slot(m), code, fmt, ap);
  va_end(ap);
}

int32_t zelt_mem_size(const KORAM_TRACK_FS_INIT_PARAM &param) {
  if (!zoom_table_fits(param.zoom_list_size)) return -1;
  Carver c = Carver::measure();
  const instance_blocks b = lay_out_instance(c, param.zoom_list_size);
  // The temporary memory: from the end of mat_buf to the end of mc_chan.
  const uintptr_t temp = addr(b.mc_chan) + MC_CHAN_SIZE - (addr(b.mat_buf) + MAT_BUF_SIZE);
  trace::out(msg::MSG_SIZE_TEMP, static_cast<int32_t>(temp));
  const auto size = static_cast<int32_t>(c.cursor()) + ALIGN_SLACK;
  trace::out(msg::MSG_SIZE_TOTAL, size);
  return size;
}

namespace {

// The constant values Init gives the record's fields; the picture sizes and
// the zoom table's length come from the init record.
struct init_value {
  int32_t zelt_mem::*field;
  int32_t value;
};
constexpr init_value INIT_VALUES[] = {
    {&zelt_mem::cli_mode, DEFAULT_CLI_MODE}, {&zelt_mem::zoom_mode, ZM_IVS},
    {&zelt_mem::dw_type, 0}, {&zelt_mem::mcam_type, 0}, {&zelt_mem::reserved_a, DEFAULT_RESERVED_A},
    {&zelt_mem::hcam_aux, 0}, {&zelt_mem::hcam_way, DEFAULT_HCAM_WAY},
    {&zelt_mem::hcam_wmul, DEFAULT_HCAM_WMUL}, {&zelt_mem::hcam_mp, DEFAULT_HCAM_MP},
    {&zelt_mem::base_mul, DEFAULT_BASE_MUL}, {&zelt_mem::frm_num, 1},
    {&zelt_mem::dw_manual, DEFAULT_DW_MANUAL}, {&zelt_mem::dw_radius, DEFAULT_DW_RADIUS},
    {&zelt_mem::dw_scale, DEFAULT_DW_SCALE}, {&zelt_mem::dw_aux_x, 0}, {&zelt_mem::dw_aux_y, 0},
    {&zelt_mem::reserved_b, DEFAULT_RESERVED_B}, {&zelt_mem::CW, DEFAULT_CW},
    {&zelt_mem::CH, DEFAULT_CH}, {&zelt_mem::reserved_c, DEFAULT_RESERVED_C},
    {&zelt_mem::reserved_d, DEFAULT_RESERVED_D}, {&zelt_mem::reserved_e, DEFAULT_RESERVED_E},
    {&zelt_mem::reserved_f, DEFAULT_RESERVED_F}, {&zelt_mem::reserved_g, 0},
    {&zelt_mem::hfov, DEFAULT_HFOV}, {&zelt_mem::vfov, DEFAULT_VFOV}, {&zelt_mem::cx, 0},
    {&zelt_mem::cy, 0}, {&zelt_mem::cr, 0}, {&zelt_mem::f1, DEFAULT_LENS_F1},
    {&zelt_mem::f2, DEFAULT_LENS_F2}, {&zelt_mem::f3, DEFAULT_LENS_F3}, {&zelt_mem::mat_size, 0},
    {&zelt_mem::cali_failed, 0}, {&zelt_mem::cali_model, KORAM_TRACK_FS_CALI_COLOCATED},
};

void set_init_values(zelt_mem *m, const KORAM_TRACK_FS_INIT_PARAM &param) {
  m->mimg_width = param.mimg_width;
  m->mimg_height = param.mimg_height;
  m->himg_width = param.himg_width;
  m->himg_height = param.himg_height;
  m->zoom_list_size = param.zoom_list_size;
  for (const init_value &v : INIT_VALUES) m->*v.field = v.value;
}

// The tracking-control state (with the speed-smoothing record it holds) and
// the motion-command state.
void init_state_blocks(zelt_mem *m, const KORAM_TRACK_FS_INIT_PARAM &param) {
  const cc_chan_par par{.mimg_width = param.mimg_width, .mimg_height = param.mimg_height,
                        .timg_width = param.timg_width, .timg_height = param.timg_height,
                        .himg_width = param.himg_width, .himg_height = param.himg_height,
                        .unused_6_11 = {}, .zoom_list = param.zoom_list, .unused_13 = 0,
                        .zoom_list_size = param.zoom_list_size, .unused_15_16 = {}};
  m->spd_state = cc_chan_init(m->cc_chan, par);
  ccv_state_init(m->spd_state);
  mc_chan_init(m->mc_chan);
}

// The process default's output settings, and the marks of a live instance.
void mark_live(zelt_mem *m) {
  trace::settings def{};
  char folder[trace::FOLDER_BYTES];
  trace::get_default(def, folder);
  const KORAM_TRACK_FS_TRACE t{def.line_fn, def.user, def.encoding, def.flags, def.folder};
  zelt_set_trace(*m, t);
  m->magic = ZELT_MAGIC;
  m->self = m;
}

}  // namespace

int32_t zelt_mem_init(void *mem, const KORAM_TRACK_FS_INIT_PARAM &param) {
  Carver c(instance_of(mem));
  const instance_blocks b = lay_out_instance(c, param.zoom_list_size);
  zelt_mem *m = b.rec;
  std::memset(m, 0, sizeof(*m));
  m->buf_global_size = BUF_GLOBAL_SIZE;
  m->buf_global = b.buf_global;
  m->cc_chan = b.cc_chan;
  m->mc_chan = b.mc_chan;
  m->mat_buf = b.mat_buf;
  m->zoom_list = b.zoom_copy;
  trace::out(msg::MSG_INIT_TEMP, m->buf_global_size);

  set_init_values(m, param);
  std::memcpy(b.zoom_copy, param.zoom_list, size_t(param.zoom_list_size) * 4);
  std::memset(b.mat_buf, 0, 9 * sizeof(double));
  init_state_blocks(m, param);

  // The spare tail is carved for the size; only an instance whose trace
  // files have a folder keeps that folder's name at its start.
  m->trace_folder = b.spare_tail;
  m->reason_text = b.spare_tail + REASON_AT;
  const auto used = static_cast<int32_t>(c.cursor() - addr(mem));
  mark_live(m);
  trace::out(msg::MSG_INIT_USED, used);
  return used;
}

// ------------------------------------------------------------ configuration

namespace {

struct dewarp_row {
  int32_t type, radius, scale, aux_x, aux_y;
};
constexpr dewarp_row DEWARP_PRESETS[] = {
    {1, 1200, 1177, 0, 0}, {2, 720, 1331, 0, 0},   {3, 1000, 1250, 0, 0},
    {4, 750, 1400, 0, 0},  {100, 250, 2600, 0, 0},
};
constexpr dewarp_row DEWARP_OTHER = {0, 3300, 1024, 0, 0};

struct picture_row {
  int32_t type, w, h;
};
constexpr picture_row PICTURE_PRESETS[] = {
    {0, 1920, 1080}, {1, 1280, 960}, {2, 704, 576}, {3, 1280, 720}};
constexpr picture_row PICTURE_OTHER = {-1, 704, 576};

}  // namespace

void zelt_set_config(void *mem, const KORAM_TRACK_FS_CONFIG &cfg) {
  zelt_mem *m = instance_of(mem);
  m->mimg_width = cfg.mimg_width;
  m->mimg_height = cfg.mimg_height;
  m->himg_width = cfg.himg_width;
  m->himg_height = cfg.himg_height;
  m->zoom_mode = cfg.zoom_mode;
  m->hcam_aux = cfg.hcam_aux;
  m->hcam_way = cfg.hcam_way;
  m->hcam_wmul = cfg.hcam_wmul;
  m->dw_manual = cfg.dw_manual;
  m->dw_radius = cfg.dw_radius;
  m->dw_scale = cfg.dw_scale;
  m->dw_aux_x = cfg.dw_aux_x;
  m->dw_aux_y = cfg.dw_aux_y;
  m->CW = cfg.CW;
  m->CH = cfg.CH;
  // The lens circle comes in 1/8192 of this record's picture size; the
  // radius scales with the height.
  m->cx = div32(mul32(cfg.cx, cfg.mimg_width), 8192);
  m->cy = div32(mul32(cfg.cy, cfg.mimg_height), 8192);
  m->cr = div32(mul32(cfg.cr, cfg.mimg_height), 8192);
  m->f1 = cfg.f1;
  m->f2 = cfg.f2;
  m->f3 = cfg.f3;
  m->dw_type = cfg.dw_type;
  m->mcam_type = cfg.mcam_type;
  m->reserved_a = cfg.reserved_a;
  m->reserved_b = cfg.reserved_b;
  m->reserved_c = cfg.reserved_c;
  m->reserved_d = cfg.reserved_d;
  m->reserved_e = cfg.reserved_e;
  m->reserved_f = cfg.reserved_f;
  m->reserved_g = cfg.reserved_g;
  m->hfov = cfg.hfov;

  if (m->dw_manual == 0) {
    dewarp_row d = DEWARP_OTHER;
    for (const auto &row : DEWARP_PRESETS)
      if (row.type == m->dw_type) d = row;
    m->dw_radius = d.radius;
    m->dw_scale = d.scale;
    m->dw_aux_x = d.aux_x;
    m->dw_aux_y = d.aux_y;
    picture_row p = PICTURE_OTHER;
    for (const auto &row : PICTURE_PRESETS)
      if (row.type == m->mcam_type) p = row;
    m->CW = p.w;
    m->CH = p.h;
  }
}

void zelt_get_config(void *mem, KORAM_TRACK_FS_CONFIG &cfg) {
  const zelt_mem *m = instance_of(mem);
  cfg.mimg_width = m->mimg_width;
  cfg.mimg_height = m->mimg_height;
  cfg.himg_width = m->himg_width;
  cfg.himg_height = m->himg_height;
  cfg.zoom_mode = m->zoom_mode;
  cfg.hcam_aux = m->hcam_aux;
  cfg.hcam_way = m->hcam_way;
  cfg.hcam_wmul = m->hcam_wmul;
  cfg.dw_manual = m->dw_manual;
  cfg.dw_radius = m->dw_radius;
  cfg.dw_scale = m->dw_scale;
  cfg.dw_aux_x = m->dw_aux_x;
  cfg.dw_aux_y = m->dw_aux_y;
  cfg.CW = m->CW;
  cfg.CH = m->CH;
  cfg.cx = m->cx;
  cfg.cy = m->cy;
  cfg.cr = m->cr;
  cfg.f1 = m->f1;
  cfg.f2 = m->f2;
  cfg.f3 = m->f3;
  cfg.dw_type = m->dw_type;
  cfg.mcam_type = m->mcam_type;
  cfg.reserved_a = m->reserved_a;
  cfg.reserved_b = m->reserved_b;
  cfg.reserved_c = m->reserved_c;
  cfg.reserved_d = m->reserved_d;
  cfg.reserved_e = m->reserved_e;
  cfg.reserved_f = m->reserved_f;
  cfg.reserved_g = m->reserved_g;
  cfg.hfov = m->hfov;
}

int32_t result_size(const zelt_mem &m) {
  return m.mcam_type == MCAM_FISHEYE ? 72 : 24;
}

}  // namespace zelt
