// The exported functions: argument checks, the conversion of the
// host's coordinates into pixels, the parameter record of ZELT_process and
// the mapping of its status and result onto the public records.
//
// Conversions truncate toward zero with 32-bit products:
// pixels = value x size / 8192 (calibration, location) or / 1024 (tracking).
// Refusals print their trace line and change nothing in the instance.
// Every entry point taking the block first checks that Init laid out an
// instance at that address; its lines go where that instance's trace
// settings say (the process default's for a block that is no instance).
// An instance takes one call at a time: a call for it made while another
// one runs on it (from that call's trace callback) returns -1 at once,
// prints nothing (its line would go to the same callback) and touches
// nothing.
//
// Every refusal also gives its reason (KORAM_TRACK_FS_LastError): checks
// run one rule at a time, and the first rule broken writes its code and
// text to the instance's slot, or to the thread's when the call names no
// instance (or a busy one). A call that passes its checks writes no reason.
#include <climits>
#include <cstring>
#include <type_traits>

#include "support/common.h"
#include "instance/instance.h"
#include "koram_track_fs.h"
#include "support/messages.h"
#include "process/process_frame.h"
#include "support/trace.h"
#include "tracking/track_ctrl.h"
#include "support/types.h"

using namespace zelt;

namespace {

constexpr const char *LOCATE_FILE = "./locate.txt";

// An int16 coordinate of a tracked rectangle in pixels.
int32_t trk_px(int32_t v, int32_t size) {
  return div32(mul32(v, size), 1024);
}

// The trace settings of a call on `m` (null: the process default).
const trace::settings *trace_of(const zelt_mem *m) {
  return m != nullptr ? &m->trace : nullptr;
}

// ------------------------------------------------------------- reasons

constexpr int32_t R_NULL = KORAM_TRACK_FS_REASON_NULL;
constexpr int32_t R_RANGE = KORAM_TRACK_FS_REASON_RANGE;
constexpr int32_t R_SETTING = KORAM_TRACK_FS_REASON_SETTING;
constexpr int32_t R_RESULT = KORAM_TRACK_FS_REASON_RESULT;

void why_busy(const char *fn) {
  why(nullptr, KORAM_TRACK_FS_REASON_BUSY,
      "%s: the instance is in a call already (this call came from its trace callback)", fn);
}

// A block that is no live instance (the thread's slot); false.
bool no_instance(const char *fn, const void *mem) {
  if (mem == nullptr)
    why(nullptr, R_NULL, "%s: mem is null", fn);
  else
    why(nullptr, KORAM_TRACK_FS_REASON_NO_INSTANCE,
        "%s: mem is not an instance (no Init at this address)", fn);
  return false;
}

// Each rule below tests its input and, with TELL, writes the reason of a
// broken rule. The job calls test quietly first (TELL false: the tests
// alone, as cheap as before there were reasons) and test again, telling,
// only when a rule is broken (see `holds`).

// Whether a pointer argument or field is given.
template <bool TELL = true>
bool given(zelt_mem *m, const char *fn, const char *name, const void *p) {
  if (p != nullptr) return true;
  if constexpr (TELL) why(m, R_NULL, "%s: %s is null", fn, name);
  return false;
}

// Whether v lies within lo..hi.
template <bool TELL = true>
bool within(zelt_mem *m, const char *fn, const char *name, int32_t v, int32_t lo,
            int32_t hi = INT32_MAX) {
  if (v >= lo && v <= hi) return true;
  if constexpr (TELL) {
    if (v < lo)
      why(m, R_RANGE, "%s: %s %d is below %d", fn, name, v, lo);
    else
      why(m, R_RANGE, "%s: %s %d is above %d", fn, name, v, hi);
  }
  return false;
}

// An ordinary-lens instance rescales by its own master picture size.
template <bool TELL>
bool own_picture(zelt_mem *m, const char *fn) {
  if (m->mcam_type == MCAM_FISHEYE || (m->mimg_width > 0 && m->mimg_height > 0)) return true;
  if constexpr (TELL)
    why(m, R_SETTING,
        "%s: the instance's master picture, %d x %d, is not above 0 (an ordinary lens rescales "
        "by it)",
        fn, m->mimg_width, m->mimg_height);
  return false;
}

// A stored result at least as large as the instance model's.
template <bool TELL>
bool result_fits(zelt_mem *m, const char *fn, int32_t mat_size) {
  const int32_t need = result_size(*m);
  if (mat_size >= need) return true;
  if constexpr (TELL)
    why(m, R_RESULT, "%s: mat_size %d is below %d, the size of %s result", fn, mat_size, need,
        m->mcam_type == MCAM_FISHEYE ? "a fisheye" : "an ordinary-lens");
  return false;
}

// The three pointer arguments of a job's call.
template <bool TELL>
bool args_given(zelt_mem *m, const char *fn, const void *mem, const void *in, const void *out) {
  return given<TELL>(m, fn, "mem", mem) && given<TELL>(m, fn, "in", in) &&
         given<TELL>(m, fn, "out", out);
}

// Whether `rules` hold, tested quietly; when they do not, they run again to
// write the reason of the first one broken. rules(tell) takes
// std::true_type or std::false_type.
template <class Rules>
bool holds(Rules rules) {
  if (rules(std::false_type{})) return true;
  rules(std::true_type{});
  return false;
}

// The instance of one entry-point call, marked as in a call until the
// call returns. Constructed before the call's trace Scope, so that the
// mark still holds while the Scope delivers its last line. A busy
// instance's refusal gives its reason to the thread.
class InstanceCall {
 public:
  InstanceCall(void *mem, const char *fn) : m_(live_instance(mem)) {
    if (m_ == nullptr) return;
    if (m_->in_call != 0) {
      busy_ = true;
      m_ = nullptr;
      why_busy(fn);
      return;
    }
    m_->in_call = 1;
  }
  ~InstanceCall() {
    if (m_ != nullptr) m_->in_call = 0;
  }
  InstanceCall(const InstanceCall &) = delete;
  InstanceCall &operator=(const InstanceCall &) = delete;

  // The live instance (null for a block that is none, or a busy one).
  zelt_mem *instance() const { return m_; }
  // The block is an instance with a call running on it.
  bool busy() const { return busy_; }

 private:
  zelt_mem *m_;
  bool busy_ = false;
};

// A refused call: its trace line, then -1.
int32_t refuse(const char *line) {
  trace::out("%s", line);
  return -1;
}

// The point pairs of a calibration, or of a location's fallback.
void set_points(zelt_pro_prm &p, int32_t n, const int32_t *px, const int32_t *py,
                const int32_t *ax, const int32_t *ay) {
  p.count = n;
  p.mcam_px = px;
  p.mcam_py = py;
  p.hcam_ax = ax;
  p.hcam_ay = ay;
}

// SetConfig and GetConfig: a live instance and a record, then `apply`.
template <class Apply>
int32_t config_call(const char *fn, void *mem, const void *cfg, const char *null_line,
                    Apply apply) {
  const InstanceCall call(mem, fn);
  if (call.busy()) return -1;
  zelt_mem *m = call.instance();
  trace::Scope scope(trace_of(m));
  if (m == nullptr) no_instance(fn, mem);
  if (m == nullptr || !given(m, fn, "cfg", cfg)) return refuse(null_line);
  apply();
  return 1;
}

// The init record's rules, shared by CalMemSize and Init (m: the slot of
// the reason, the block's instance or null).
bool init_param_ok(zelt_mem *m, const char *fn, const KORAM_TRACK_FS_INIT_PARAM &p) {
  if (!within(m, fn, "mimg_width", p.mimg_width, 1) ||
      !within(m, fn, "mimg_height", p.mimg_height, 1) ||
      !given(m, fn, "zoom_list", p.zoom_list) ||
      !within(m, fn, "zoom_list_size", p.zoom_list_size, 1))
    return false;
  if (zoom_table_fits(p.zoom_list_size)) return true;
  why(m, R_RANGE, "%s: zoom_list_size %d is too large: the block's size would not fit an int32",
      fn, p.zoom_list_size);
  return false;
}

// The rules of a Cali input on a live instance.
template <bool TELL>
bool cali_input_ok(zelt_mem *m, const KORAM_TRACK_FS_CALI_IN &in) {
  const char *fn = "Cali";
  return within<TELL>(m, fn, "mimg_width", in.mimg_width, 1) &&
         within<TELL>(m, fn, "mimg_height", in.mimg_height, 1) &&
         within<TELL>(m, fn, "count", in.count, 1, MAX_CALI_POINTS) &&
         given<TELL>(m, fn, "mcam_px", in.mcam_px) && given<TELL>(m, fn, "mcam_py", in.mcam_py) &&
         given<TELL>(m, fn, "hcam_ax", in.hcam_ax) && given<TELL>(m, fn, "hcam_ay", in.hcam_ay) &&
         own_picture<TELL>(m, fn);
}

// A pair array of Locate, which the fallback reads when count is above 0.
template <bool TELL>
bool pairs_given(zelt_mem *m, const char *name, const int32_t *a, int32_t count) {
  if (count <= 0 || a != nullptr) return true;
  if constexpr (TELL) why(m, R_NULL, "Locate: %s is null with count %d", name, count);
  return false;
}

// The rules of a Locate input on a live instance.
template <bool TELL>
bool locate_input_ok(zelt_mem *m, const KORAM_TRACK_FS_LOCATE_IN &in) {
  const char *fn = "Locate";
  const int32_t n = in.count;
  return own_picture<TELL>(m, fn) && given<TELL>(m, fn, "mat", in.mat) &&
         result_fits<TELL>(m, fn, in.mat_size) &&
         within<TELL>(m, fn, "mimg_width", in.mimg_width, 1) &&
         within<TELL>(m, fn, "mimg_height", in.mimg_height, 1) &&
         within<TELL>(m, fn, "left", in.left, 0) && within<TELL>(m, fn, "top", in.top, 0) &&
         within<TELL>(m, fn, "right", in.right, 0) && within<TELL>(m, fn, "bottom", in.bottom, 0) &&
         within<TELL>(m, fn, "count", n, INT32_MIN, MAX_CALI_POINTS) &&
         pairs_given<TELL>(m, "mcam_px", in.mcam_px, n) &&
         pairs_given<TELL>(m, "mcam_py", in.mcam_py, n) &&
         pairs_given<TELL>(m, "hcam_ax", in.hcam_ax, n) &&
         pairs_given<TELL>(m, "hcam_ay", in.hcam_ay, n);
}

// The rules of a SetTrace record, with the reason of the first it breaks.
bool trace_ok(zelt_mem *m, const KORAM_TRACK_FS_TRACE &t) {
  const char *fn = "SetTrace";
  switch (trace::check(t)) {
    case trace::fault::none:
      return true;
    case trace::fault::encoding:
      why(m, R_RANGE, "%s: encoding %d is neither 0 (GBK) nor 1 (UTF-8)", fn, t.encoding);
      break;
    case trace::fault::flags:
      why(m, R_RANGE, "%s: flags %d has bits other than 1 (no lines) and 2 (no files)", fn,
          t.flags);
      break;
    case trace::fault::folder_empty:
      why(m, R_RANGE, "%s: folder is empty", fn);
      break;
    case trace::fault::folder_long:
      why(m, R_RANGE, "%s: folder is longer than %d bytes", fn, KORAM_TRACK_FS_TRACE_FOLDER_MAX);
      break;
  }
  return false;
}

// ------------------------------------------------------------- tracking

// The opening lines of a tracking call. They read only what the host
// supplied, and nothing past the objects a frame can hold: a count above
// that is refused afterwards, and its identifier array need not be as long
// as the count claims.
void trace_track_input(const KORAM_TRACK_FS_TRACK_IN &in) {
  const int32_t num = in.num;
  const bool have_rect = num > 0 && in.rect != nullptr;
  const bool have_id =
      num > 0 && num <= MAX_TRK_OBJECTS && in.id != nullptr && in.index >= 0 && in.index < num;
  const KORAM_TRACK_FS_RECT r0 = have_rect ? in.rect[0] : KORAM_TRACK_FS_RECT{};
  trace::out("track  index is %d \n", in.index);
  trace::out("track obj rect ul.x is %d \n", r0.ul.x);
  trace::out("track obj rect ul.y is %d \n", r0.ul.y);
  trace::out("track obj rect lr.x is %d \n", r0.lr.x);
  trace::out("track obj rect lr.y is %d \n", r0.lr.y);
  trace::out("track obj rect trk_len is %d \n", in.trk_len);
  trace::out("track obj rect id is %d \n", have_id ? in.id[in.index] : -1);
  trace::out("track obj rect num is %d \n", num);
}

// Whether a frame's calibration result can be the instance model's: the
// nine doubles of a fisheye matrix (whose entries the job checks), a pinhole
// record, whose focal lengths every conversion of the tracking control
// divides by, or a ground-plane record (which the job checks).
template <bool TELL>
bool track_result_ok(zelt_mem *m, const KORAM_TRACK_FS_TRACK_IN &in) {
  const char *fn = "tracking";
  if (!given<TELL>(m, fn, "mat", in.mat) || !result_fits<TELL>(m, fn, in.mat_size)) return false;
  if (m->mcam_type == MCAM_FISHEYE || in.mat_size == KORAM_TRACK_FS_MAT_SIZE_GROUND) return true;
  cio_prm cam{};
  std::memcpy(&cam, in.mat, sizeof cam);
  if (cam.fx != 0 && cam.fy != 0) return true;
  if constexpr (TELL)
    why(m, R_RESULT, "tracking: the camera record's %s is 0", cam.fx == 0 ? "fx" : "fy");
  return false;
}

// Whether a frame of num >= 1 objects can run on a live instance.
template <bool TELL>
bool track_input_ok(zelt_mem *m, const KORAM_TRACK_FS_TRACK_IN &in) {
  const char *fn = "tracking";
  if (!track_result_ok<TELL>(m, in) || !given<TELL>(m, fn, "id", in.id) ||
      !given<TELL>(m, fn, "rect", in.rect) ||
      !within<TELL>(m, fn, "num", in.num, 1, MAX_TRK_OBJECTS))
    return false;
  if (in.trk_len > 0 && in.history == nullptr) {
    if constexpr (TELL) why(m, R_NULL, "tracking: history is null with trk_len %d", in.trk_len);
    return false;
  }
  if (!within<TELL>(m, fn, "timg_width", in.timg_width, 1) ||
      !within<TELL>(m, fn, "timg_height", in.timg_height, 1))
    return false;
  const auto *cc = align_block<const cc_state>(m->cc_chan);
  if (cc->timg_width <= 0 || cc->timg_height <= 0) {
    if constexpr (TELL)
      why(m, R_SETTING,
          "tracking: the instance's tracking picture from Init, %d x %d, is not above 0",
          cc->timg_width, cc->timg_height);
    return false;
  }
  if (m->mimg_width <= 0 || m->mimg_height <= 0) {
    if constexpr (TELL)
      why(m, R_SETTING, "tracking: the instance's master picture, %d x %d, is not above 0",
          m->mimg_width, m->mimg_height);
    return false;
  }
  return true;
}

// Per-call buffers: the rectangles and their centres in pixels and the
// centres of the followed object's newest history rectangles (every
// object's trajectory pointers designate them; the other objects have
// none). They live on the stack: the capacities are small and fixed, so no
// allocation can fail.
// Only the entries of the frame's objects are filled, and nothing reads
// past them.
struct track_buffers {
  int32_t rects[MAX_TRK_OBJECTS][4];
  int32_t centre_x[MAX_TRK_OBJECTS], centre_y[MAX_TRK_OBJECTS];
  int32_t hist_x[MAX_TRK_POINTS], hist_y[MAX_TRK_POINTS];
  int32_t lens[MAX_TRK_OBJECTS];
  int32_t *xs[MAX_TRK_OBJECTS], *ys[MAX_TRK_OBJECTS];
};

void fill_track_buffers(const KORAM_TRACK_FS_TRACK_IN &in, track_buffers &b) {
  for (int32_t i = 0; i < in.num; ++i) {
    const KORAM_TRACK_FS_RECT &q = in.rect[i];
    b.rects[i][0] = trk_px(q.ul.x, in.timg_width);
    b.rects[i][1] = trk_px(q.ul.y, in.timg_height);
    b.rects[i][2] = trk_px(q.lr.x, in.timg_width);
    b.rects[i][3] = trk_px(q.lr.y, in.timg_height);
    b.centre_x[i] = trk_px(shr32(add32(q.ul.x, q.lr.x), 1), in.timg_width);
    b.centre_y[i] = trk_px(shr32(add32(q.ul.y, q.lr.y), 1), in.timg_height);
    b.xs[i] = b.hist_x;
    b.ys[i] = b.hist_y;
    b.lens[i] = 0;
  }
  // The history is the followed object's, however many objects there are.
  if (in.index < 0 || in.index >= in.num) return;
  int32_t len = in.trk_len < 0 ? 0 : in.trk_len;
  if (len > MAX_TRK_POINTS) len = MAX_TRK_POINTS;  // the newest ones
  for (int32_t i = 0; i < len; ++i) {
    const KORAM_TRACK_FS_RECT &h = in.history[i];
    b.hist_x[i] = trk_px(shr32(add32(h.ul.x, h.lr.x), 1), in.timg_width);
    b.hist_y[i] = trk_px(shr32(add32(h.ul.y, h.lr.y), 1), in.timg_height);
  }
  b.lens[in.index] = len;
}

zelt_pro_prm track_prm(const KORAM_TRACK_FS_TRACK_IN &in, const track_buffers &b) {
  zelt_pro_prm p{};
  p.func_module = FUNC_TRACK;
  p.mimg_width = in.mimg_width;
  p.mimg_height = in.mimg_height;
  p.reserved2 = in.reserved2;
  p.reserved3 = in.reserved3;
  p.timg_width = in.timg_width;
  p.timg_height = in.timg_height;
  p.mat = in.mat;
  p.mat_size = in.mat_size;
  p.obj_num = in.num;
  p.id = in.id;
  p.track_word = in.track_word;
  p.rects = &b.rects[0][0];
  p.index = in.index;
  p.trk_xs = b.xs;
  p.trk_ys = b.ys;
  p.trk_lens = b.lens;
  p.hcam_cur_ax = in.hcam_cur_ax;
  p.hcam_cur_ay = in.hcam_cur_ay;
  p.hcam_cur_mul = in.hcam_cur_mul;
  p.spd_smooth = in.spd_smooth;
  p.centre_x = b.centre_x;
  p.centre_y = b.centre_y;
  return p;
}

void track_out(const KORAM_TRACK_FS_TRACK_IN &in, const zelt_pro_rlt &r,
               KORAM_TRACK_FS_TRACK_OUT &out) {
  out.cam_action = r.cam_action;
  out.hcam_ax = r.hcam_ax;
  out.hcam_ay = r.hcam_ay;
  out.hcam_vx = r.hcam_vx;
  out.hcam_vy = r.hcam_vy;
  out.hcam_zoom_mul = r.hcam_zoom_mul;
  out.result7 = r.unused_7;
  out.result8 = r.unused_8;
  out.result12 = r.unused_12_20[0];
  out.result13 = r.unused_12_20[1];
  out.result14 = r.unused_12_20[2];
  out.result15 = r.unused_12_20[3];
  out.result16 = r.unused_12_20[4];
  out.result17 = r.unused_12_20[5];
  out.result18 = r.unused_12_20[6];
  out.user_data = in.user_data;
}

}  // namespace

extern "C" {

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_CalMemSize(const KORAM_TRACK_FS_INIT_PARAM *param) {
  trace::Scope scope(nullptr);
  if (!given(nullptr, "CalMemSize", "param", param) ||
      !init_param_ok(nullptr, "CalMemSize", *param)) {
    trace::out(msg::MSG_CALMEM_INVALID);
    return -1;
  }
  const int32_t size = zelt_mem_size(*param);
  if (size < 0) {  // the record's checks above rule this out
    trace::out(msg::MSG_CALMEM_INVALID);
    return -1;
  }
  trace::out(msg::MSG_CALMEM_SIZE, size);
  return size;
}

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_Init(void *mem, const KORAM_TRACK_FS_INIT_PARAM *param) {
  // A block with a call running on it is not laid out anew under that call
  // (a fresh block is no instance and passes).
  // A refusal's reason goes to the block's instance when it is one already.
  zelt_mem *live = live_instance(mem);
  if (live != nullptr && live->in_call != 0) {
    why_busy("Init");
    return -1;
  }
  trace::Scope scope(nullptr);
  if (!given(live, "Init", "mem", mem) || !given(live, "Init", "param", param)) {
    trace::out(msg::MSG_INIT_NULL);
    return -1;
  }
  // A zoom table too large for the block's size to be reported is refused
  // like an empty one, as CalMemSize refuses it.
  if (!init_param_ok(live, "Init", *param)) {
    trace::out(msg::MSG_INIT_INVALID);
    return -1;
  }
  trace::out(msg::MSG_INIT_PARAMS);
  trace::out("\n mw %d, mh %d, list %x, size %d\n", param->mimg_width, param->mimg_height,
             trace::low32(param->zoom_list), param->zoom_list_size);
  const int32_t used = zelt_mem_init(mem, *param);
  trace::out(msg::MSG_INIT_SIZE, used);
  return used;
}

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_SetConfig(void *mem, const KORAM_TRACK_FS_CONFIG *cfg) {
  return config_call("SetConfig", mem, cfg, msg::MSG_SETCFG_NULL,
                     [&] { zelt_set_config(mem, *cfg); });
}

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_GetConfig(void *mem, KORAM_TRACK_FS_CONFIG *cfg) {
  return config_call("GetConfig", mem, cfg, msg::MSG_GETCFG_NULL,
                     [&] { zelt_get_config(mem, *cfg); });
}

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_Cali(void *mem, const KORAM_TRACK_FS_CALI_IN *in, KORAM_TRACK_FS_CALI_OUT *out) {
  const InstanceCall call(mem, "Cali");
  if (call.busy()) return -1;
  zelt_mem *m = call.instance();
  trace::Scope scope(trace_of(m));
  if (!holds([&](auto tell) { return args_given<tell()>(m, "Cali", mem, in, out); }))
    return refuse(msg::MSG_CALI_NULL);
  if (m == nullptr) no_instance("Cali", mem);
  if (m == nullptr || !holds([&](auto tell) { return cali_input_ok<tell()>(m, *in); }))
    return refuse(msg::MSG_CALI_INVALID);
  const int32_t n = in->count;
  trace::out(msg::MSG_CALI_NUM, n);

  int32_t px[MAX_CALI_POINTS], py[MAX_CALI_POINTS], ax[MAX_CALI_POINTS], ay[MAX_CALI_POINTS];
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = in->mcam_px[i], y = in->mcam_py[i];
    ax[i] = in->hcam_ax[i];
    ay[i] = in->hcam_ay[i];
    trace::out("i is %d\n", i);
    trace::out("zelt_pro_prm.mcam_px[i] is %d\n", x);
    trace::out("zelt_pro_prm.mcam_py[i] is %d\n", y);
    trace::out(msg::MSG_CALI_MATCH_XY, x, y);
    trace::out(msg::MSG_CALI_MATCH_AXY, ax[i], ay[i]);
    px[i] = div32(mul32(x, in->mimg_width), 8192);
    py[i] = div32(mul32(y, in->mimg_height), 8192);
  }

  zelt_pro_prm p{};
  p.func_module = FUNC_CALI;
  set_points(p, n, px, py, ax, ay);
  p.obj_num = 0;
  zelt_pro_rlt r{};
  const int32_t status = ZELT_process(mem, &p, &r);
  const bool ground_refused =
      status == KORAM_TRACK_FS_ERR_CALI_PLANE || status == KORAM_TRACK_FS_ERR_CALI_RESIDUAL;
  if (status == -1 || ground_refused) {
    trace::out(msg::MSG_CALI_FAILED);
    out->mat = nullptr;
    out->mat_size = 0;
    return ground_refused ? status : KORAM_TRACK_FS_ERR_CALI;
  }
  trace::out(msg::MSG_CALI_RESULT_SIZE, r.mat_size);
  trace::out(msg::MSG_CALI_RESULT_MAT, r.mat);
  out->mat = const_cast<void *>(r.mat);
  out->mat_size = r.mat_size;
  out->user_data = in->user_data;
  return status;
}

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL KORAM_TRACK_FS_Locate(
    void *mem, const KORAM_TRACK_FS_LOCATE_IN *in, KORAM_TRACK_FS_LOCATE_OUT *out) {
  const InstanceCall call(mem, "Locate");
  if (call.busy()) return -1;
  zelt_mem *m = call.instance();
  trace::Scope scope(trace_of(m));
  if (!holds([&](auto tell) { return args_given<tell()>(m, "Locate", mem, in, out); }))
    return refuse(msg::MSG_LOC_NULL);
  trace::File file(LOCATE_FILE, "w");
  if (m == nullptr) no_instance("Locate", mem);
  if (m == nullptr || !holds([&](auto tell) { return locate_input_ok<tell()>(m, *in); })) {
    file.put(msg::MSG_LOC_INVALID);
    trace::out(msg::MSG_LOC_INVALID);
    return -1;
  }
  file.both(msg::MSG_LOC_INPUT, in->left, in->top, in->right, in->bottom);

  zelt_pro_prm p{};
  p.func_module = FUNC_LOCATE;
  p.mimg_width = in->mimg_width;
  p.mimg_height = in->mimg_height;
  set_points(p, in->count, in->mcam_px, in->mcam_py, in->hcam_ax, in->hcam_ay);
  p.mat = in->mat;
  p.mat_size = in->mat_size;
  p.left = in->left;
  p.top = in->top;
  p.right = in->right;
  p.bottom = in->bottom;
  p.direc_mul = in->direc_mul;
  p.PTZ_mul = in->PTZ_mul;
  p.obj_num = 0;
  zelt_pro_rlt r{};
  int32_t status = ZELT_process(mem, &p, &r);

  trace::out(msg::MSG_LOC_AX, r.hcam_ax);
  trace::out(msg::MSG_LOC_AY, r.hcam_ay);
  trace::out(msg::MSG_LOC_ZOOM, r.hcam_zoom_mul);
  trace::out(msg::MSG_LOC_RET, status);
  file.put(msg::MSG_LOC_AX, r.hcam_ax);
  file.put(msg::MSG_LOC_AY, r.hcam_ay);
  file.put(msg::MSG_LOC_ZOOM, r.hcam_zoom_mul);
  file.put(msg::MSG_LOC_RET, status);

  if (status == ZELT_OUTSIDE_CIRCLE) status = KORAM_TRACK_FS_ERR_LOCATE;
  out->user_data = in->user_data;
  out->hcam_ax = r.hcam_ax;
  out->hcam_ay = r.hcam_ay;
  out->hcam_zoom_mul = r.hcam_zoom_mul;
  return status;
}

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL KORAM_TRACK_FS_tracking(
    void *mem, const KORAM_TRACK_FS_TRACK_IN *in, KORAM_TRACK_FS_TRACK_OUT *out) {
  const InstanceCall call(mem, "tracking");
  if (call.busy()) return -1;
  zelt_mem *m = call.instance();
  trace::Scope scope(trace_of(m));
  if (!holds([&](auto tell) { return args_given<tell()>(m, "tracking", mem, in, out); }))
    return refuse(msg::MSG_TRACK_NULL);
  trace_track_input(*in);
  if (m == nullptr) {
    no_instance("tracking", mem);
    return refuse(msg::MSG_TRACK_INVALID);
  }
  if (in->num <= 0) {
    // Every object left the frame: the library forgets their centres.
    cc_keep(m->cc_chan, 0, nullptr, nullptr, nullptr);
    why(m, KORAM_TRACK_FS_REASON_NO_OBJECTS, "tracking: num %d: no objects in the frame", in->num);
    return 0;
  }
  if (!holds([&](auto tell) { return track_input_ok<tell()>(m, *in); })) {
    trace::out(msg::MSG_TRACK_INVALID);
    return -1;
  }

  track_buffers b;
  fill_track_buffers(*in, b);
  const zelt_pro_prm p = track_prm(*in, b);
  zelt_pro_rlt r{};
  if (ZELT_process(mem, &p, &r) == -1) {
    // A refused frame (a fisheye matrix with a non-finite entry) writes no
    // command.
    trace::out(msg::MSG_TRACK_INVALID);
    return -1;
  }
  track_out(*in, r, *out);
  return 1;
}

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL KORAM_TRACK_FS_Exit(void) {
  return 1;
}

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_SetTrace(void *mem, const KORAM_TRACK_FS_TRACE *t) {
  const InstanceCall call(mem, "SetTrace");
  if (call.busy()) return -1;
  zelt_mem *m = call.instance();
  trace::Scope scope(trace_of(m));
  if ((mem != nullptr && m == nullptr && !no_instance("SetTrace", mem)) ||
      !given(m, "SetTrace", "trace", t) || !trace_ok(m, *t))
    return refuse(msg::MSG_TRACE_INVALID);
  if (m == nullptr)
    trace::set_default(*t);
  else
    zelt_set_trace(*m, *t);
  return 1;
}

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL KORAM_TRACK_FS_SetCaliModel(void *mem,
                                                                              int32_t model) {
  zelt_mem *m = live_instance(mem);
  trace::Scope scope(trace_of(m));
  const char *line = "\n------------cali model param is error !\n";
  if (m == nullptr) {
    no_instance("SetCaliModel", mem);
    return refuse(line);
  }
  if (model != KORAM_TRACK_FS_CALI_COLOCATED && model != KORAM_TRACK_FS_CALI_GROUND_PLANE) {
    why(m, R_RANGE, "SetCaliModel: model %d is neither 0 (colocated) nor 1 (ground plane)", model);
    return refuse(line);
  }
  m->cali_model = model;
  return 1;
}

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL KORAM_TRACK_FS_Version(void) {
  return KORAM_TRACK_FS_VERSION;
}

// Reads a slot without writing anything: an instance's text is read only
// once a refusal has written it.
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL KORAM_TRACK_FS_LastError(const void *mem,
                                                                            char *text,
                                                                            int32_t text_size) {
  zelt_mem *m = live_instance(const_cast<void *>(mem));
  const reason::slot s =
      m != nullptr ? reason::slot{&m->reason_code, m->reason_text} : reason::thread_slot();
  return reason::get(s, text, text_size);
}

}  // extern "C"
