// The processing routine: finds the instance, fixes the dome's field of view
// for the call, carves and budgets the per-call workspace from buf_global,
// copies the point arrays, runs the job and advances frm_num.
//
// frm_num never goes negative: after INT32_MAX it goes on at
// FRM_NUM_STEADY, where the zoom rules that read it behave as they did
// before (a negative counter would make a positioning keep the dome's own
// zoom and a following command never renew it).
//
// The workspace is carved anew from the start of buf_global on every call,
// so two calls in a row carve the same addresses; a pinhole calibration
// result (the cio_prm block) stays readable only until the next call.
#include "process/process_frame.h"

#include <cstdint>
#include <cstring>

#include "motion/motion_cmd.h"
#include "support/common.h"
#include "support/trace.h"

namespace zelt {

namespace {

// The 64 pairs of trajectory buffers, interleaved x and y, each at the
// next 16-byte boundary: their span from an aligned cursor (the pointer
// arrays before them end on one).
constexpr size_t TRK_BUF_BYTES = MAX_TRK_POINTS * 4;  // 120
constexpr size_t TRK_BUF_SPAN = (2 * MAX_TRK_OBJECTS - 1) * align16(TRK_BUF_BYTES) + TRK_BUF_BYTES;
static_assert(MAX_TRK_OBJECTS * sizeof(int32_t *) % 16 == 0, "the pointer arrays end aligned");

// Carves the workspace of one call. Returns the bytes it spans.
int32_t carve_workspace(zelt_mem *m, const zelt_pro_prm &p, bool copies, zelt_work &w) {
  // The solvers carve their scratch from solve_buf themselves (and so lift
  // the red zone from what they use); the rest of it stays poisoned.
  Carver c(m->buf_global);
  w.solve_buf = c.take_used(SOLVE_BUF_SIZE, 0);
  w.solve_buf_size = SOLVE_BUF_SIZE;
  w.cio = c.take<cio_prm>(sizeof(cio_prm));
  const int32_t n = p.count > 0 ? p.count : 0;
  if (copies) {
    w.mcam_px = c.take<int32_t>(size_t(n) * 4);
    w.mcam_py = c.take<int32_t>(size_t(n) * 4);
    w.hcam_ax = c.take<int32_t>(size_t(n) * 4);
    w.hcam_ay = c.take<int32_t>(size_t(n) * 4);
  } else {
    w.mcam_px = w.mcam_py = w.hcam_ax = w.hcam_ay = nullptr;
  }
  // The tracking blocks keep their place in the layout (and in now_size),
  // but nothing uses them: the tracking job's working copy of the objects
  // lives in the instance's cc_chan block, carved once by Init.
  c.spare(MAX_TRK_OBJECTS * 16);                 // trk_rects
  c.spare(MAX_TRK_OBJECTS * 4);                  // trk_lens
  c.spare(MAX_TRK_OBJECTS * sizeof(int32_t *));  // trk_xs
  c.spare(MAX_TRK_OBJECTS * sizeof(int32_t *));  // trk_ys
  c.spare(TRK_BUF_SPAN);                         // their 64 pairs of buffers
  // The pair arrays hold ten pairs, or as many as the call brings.
  const int32_t pairs = n > 10 ? n : 10;
  w.pos = c.take<pt32>(size_t(pairs) * sizeof(pt32));
  w.agl = c.take<pt32>(size_t(pairs) * sizeof(pt32));
  for (int k = 0; k < 4; ++k) c.spare(256);
  c.tail(m->buf_global + m->buf_global_size);
  return static_cast<int32_t>(c.cursor() - reinterpret_cast<uintptr_t>(m->buf_global));
}

// Field of view of this call, into the workspace and the instance's vfov; a
// dome picture width of 0 or less falls back to 1920 x 1080 and 600 for
// this call only.
void call_fov(zelt_mem *m, zelt_work &w) {
  int32_t width = m->himg_width, height = m->himg_height, fov = m->hfov;
  if (width <= 0) {
    width = 1920;
    height = 1080;
    fov = 600;
  }
  m->vfov = div32(mul32(fov, height), width);
  w.hfov = fov;
  w.vfov = m->vfov;
}

// The caller's point pairs into the workspace's copies and pair arrays.
void copy_pairs(const zelt_pro_prm &p, zelt_work &w) {
  for (int32_t i = 0; i < p.count; ++i) {
    w.mcam_px[i] = p.mcam_px[i];
    w.mcam_py[i] = p.mcam_py[i];
    w.hcam_ax[i] = p.hcam_ax[i];
    w.hcam_ay[i] = p.hcam_ay[i];
    w.pos[i] = {p.mcam_px[i], p.mcam_py[i]};
    w.agl[i] = {p.hcam_ax[i], p.hcam_ay[i]};
  }
}

}  // namespace

int32_t next_frm_num(int32_t frm_num) {
  return frm_num == INT32_MAX ? FRM_NUM_STEADY : frm_num + 1;
}

int32_t ZELT_process(void *mem, const zelt_pro_prm *param, zelt_pro_rlt *result) {
  zelt_mem *m = instance_of(mem);
  const zelt_pro_prm &p = *param;
  zelt_pro_rlt &r = *result;
  r.hcam_zoom_mul = -1;

  zelt_work w{};
  call_fov(m, w);
  const bool copies =
      p.func_module == FUNC_CALI || (p.func_module == FUNC_LOCATE && m->mcam_type != MCAM_FISHEYE);
  const int32_t now_size = carve_workspace(m, p, copies, w);

  trace::out("now_size is %d\n", now_size);
  trace::out("buf_global_is %d\n", m->buf_global_size);
  if (now_size > m->buf_global_size) {
    why(m, KORAM_TRACK_FS_REASON_WORKSPACE,
        "%s: the call's workspace of %d bytes exceeds the instance's %d", job_function(p.func_module),
        now_size, m->buf_global_size);
    return -1;
  }

  if (copies) copy_pairs(p, w);

  // A value of func_module that names no job runs nothing and returns 1.
  job_result job = job_done(1);
  switch (p.func_module) {
    case FUNC_CALI:
      job = job_cali(m, p, r, w);
      break;
    case FUNC_TRACK:
      job = job_track(m, p, r, w);
      break;
    case FUNC_LOCATE:
      job = job_locate(m, p, r, w);
      break;
    default:
      break;
  }
  // frm_num counts completed calls (see job_result); the budget refusal
  // above does not count either.
  if (job.advance) m->frm_num = next_frm_num(m->frm_num);
  return job.status;
}

}  // namespace zelt
