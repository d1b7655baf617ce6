// The processing routine behind the three jobs: its parameter and result
// records, the per-call workspace carved from buf_global, and the jobs it
// dispatches to.
//
// Numbers in the comments are the fields' positions as 32-bit words of the
// record (a pointer counts as one word); words that no job reads are named
// unused_N (N their position) so that the records keep their order.
#pragma once

#include <cstdint>

#include "geometry/cali_solve.h"
#include "geometry/fisheye.h"
#include "geometry/ground_plane.h"
#include "instance/instance.h"
#include "support/types.h"

namespace zelt {

struct zelt_pro_prm {
  int32_t func_module;   // 0: FUNC_CALI, FUNC_TRACK or FUNC_LOCATE
  int32_t mimg_width;    // 1: picture of the caller's coordinates
  int32_t mimg_height;   // 2
  int32_t reserved2;     // 3: the tracking record's reserved words, read by no job
  int32_t reserved3;     // 4
  int32_t timg_width;    // 5: tracking picture
  int32_t timg_height;   // 6
  int32_t unused_7;      // 7
  int32_t unused_8;      // 8
  int32_t unused_9;      // 9
  int32_t count;         // 10: calibration point pairs
  const int32_t *mcam_px;  // 11
  const int32_t *mcam_py;  // 12
  const int32_t *hcam_ax;  // 13
  const int32_t *hcam_ay;  // 14
  const void *mat;         // 15: stored calibration result
  int32_t mat_size;        // 16
  int32_t unused_17;       // 17
  int32_t unused_18;       // 18
  int32_t left;            // 19: located rectangle, 1/8192 units
  int32_t top;             // 20
  int32_t right;           // 21
  int32_t bottom;          // 22
  int32_t direc_mul;       // 23
  int32_t PTZ_mul;         // 24
  int32_t obj_num;         // 25: tracked objects; 0 for the other jobs
  const int32_t *id;       // 26
  int32_t track_word;      // 27
  const int32_t *rects;    // 28: obj_num x {left, top, right, bottom}, pixels
  int32_t index;           // 29: followed object
  int32_t *const *trk_xs;  // 30: per object, x of its recent centres
  int32_t *const *trk_ys;  // 31
  const int32_t *trk_lens; // 32: per object, trajectory length
  int32_t hcam_cur_ax;     // 33
  int32_t hcam_cur_ay;     // 34
  int32_t hcam_cur_mul;    // 35
  int32_t spd_smooth;      // 36: 1 switches the speed smoothing on
  // Per object, the centre of its rectangle in tracking pixels, as a history
  // centre is formed; the tracking job keeps them by identifier.
  const int32_t *centre_x;
  const int32_t *centre_y;
};

struct zelt_pro_rlt {
  const void *mat;        // 0: calibration result inside the instance
  int32_t mat_size;       // 1
  int32_t cam_action;     // 2
  int32_t hcam_ax;        // 3
  int32_t hcam_ay;        // 4
  int32_t hcam_vx;        // 5
  int32_t hcam_vy;        // 6
  int32_t unused_7;       // 7: always 0
  int32_t unused_8;       // 8: always 0
  int32_t hcam_zoom_mul;  // 9: -1 at the start of every call
  int32_t unused_10;      // 10: always 0
  int32_t sign;           // 11
  int32_t unused_12_20[9];  // 12 to 20: always 0
};

// The blocks of one call's workspace, carved from buf_global.
struct zelt_work {
  unsigned char *solve_buf;  // scratch for the solvers
  int32_t solve_buf_size;
  cio_prm *cio;              // camera record of the pinhole model
  int32_t *mcam_px;          // copies of the caller's arrays (or null)
  int32_t *mcam_py;
  int32_t *hcam_ax;
  int32_t *hcam_ay;
  pt32 *pos;                 // max(10, count) pairs
  pt32 *agl;
  int32_t hfov;              // field of view of this call
  int32_t vfov;
};

inline constexpr int32_t SOLVE_BUF_SIZE = CIF * 32;  // 3244032

int32_t ZELT_process(void *mem, const zelt_pro_prm *param, zelt_pro_rlt *result);

// The call counter after one more completed call: frm_num + 1, and
// FRM_NUM_STEADY after INT32_MAX (the counter is never negative).
int32_t next_frm_num(int32_t frm_num);

// What a job hands back to the dispatcher: the routine's status, and
// whether the call counts as a completed frame. The dispatcher alone moves
// frm_num, by one for every call whose job completed (or that ran no job);
// a job that refuses its input before it runs (a calibration result or
// camera record it cannot use, a failed interpolation) leaves it.
struct job_result {
  int32_t status;
  bool advance;
};

// A job that ran: its status, and the frame counts.
inline job_result job_done(int32_t status) {
  return {status, true};
}
// A job that refused its input: -1, and the frame does not count.
inline job_result job_refused() {
  return {-1, false};
}

// ------------------------------------------------ reading results, refusals
// (process/job_refusals.cpp). Each refusal prints its trace line and gives
// its reason to the instance (KORAM_TRACK_FS_LastError).

// The exported function behind a job: "Cali", "Locate" or "tracking".
const char *job_function(int32_t func_module);

// The refusal of a fisheye matrix: its trace line and its reason.
void refuse_fs_mat(zelt_mem *m, const zelt_pro_prm &p, const fs_mat_fault &f);

// The host's fisheye matrix (nine doubles); false when fs_mat_read refuses
// it. Inline: every fisheye location and frame reads one.
inline bool read_fs_mat(zelt_mem *m, const zelt_pro_prm &p, double mat[9]) {
  fs_mat_fault f;
  if (fs_mat_read(p.mat, mat, &f)) return true;
  refuse_fs_mat(m, p, f);
  return false;
}

// The host's ground-plane record, made for the instance's camera; false when
// it cannot be used.
bool read_ground(zelt_mem *m, const zelt_pro_prm &p, gp_model *gm);

// The reasons of a calibration's outcomes: a rejected ordinary-lens fit, and
// the ground-plane fit's two refusals.
void why_cali_rejected(zelt_mem *m, const cio_fit_figures &fig, int32_t n);
void why_ground_refused(zelt_mem *m, int32_t status, const gp_figures &fig);

// The three jobs.
job_result job_cali(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r, zelt_work &w);
job_result job_locate(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r, zelt_work &w);
job_result job_track(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r, zelt_work &w);

}  // namespace zelt
