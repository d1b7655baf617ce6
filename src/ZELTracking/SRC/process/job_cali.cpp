// The calibration job: turns the point pairs into the input of one of the
// two fits and returns where the calibration result lies.
//
// Fisheye model (mcam_type 4): pixels become integer fisheye angles (pan
// measured from the picture's downward axis toward +x, offset by 1800 into
// 0..3600; tilt clamped to 0..900) and the direction matrix is fitted; the
// result is the instance's mat_buf, 72 bytes, traced to "fscaileparam.txt".
// Pinhole model: dome pans are mirrored (3600 - pan) into the fit's
// convention, pixels are rescaled into the CW x CH calibration picture and
// the camera record is fitted; the result is the workspace's cio_prm block.
// Ground-plane model (chosen per instance): the pixels (rescaled into CW x
// CH for an ordinary lens) and the dome's own pans and tilts go to the
// ground-plane fit; the result is its 200-byte record at the start of the
// solvers' scratch, which the fit's own scratch follows.
#include <cmath>
#include <cstdint>

#include "geometry/cali_solve.h"
#include "support/angles.h"
#include "support/common.h"
#include "geometry/fisheye.h"
#include "geometry/fisheye_fit.h"
#include "geometry/ground_fit.h"
#include "geometry/pan_seam.h"
#include "process/process_frame.h"
#include "support/trace.h"

namespace zelt {

namespace {

// Integer fisheye angles of a calibration pixel.
pt32 fisheye_angles(const zelt_mem &m, pt32 px) {
  double pan = 0, tilt = 0;
  fs_pos2agl(px.x, px.y, m.cx, m.cy, m.cr, m.f1, m.f2, m.f3, &pan, &tilt);
  int32_t p = add32(to_i32(pan), HALF_TURN);
  if (p < 0) p = add32(p, FULL_TURN);
  if (p > FULL_TURN) p = sub32(p, FULL_TURN);
  int32_t t = to_i32(tilt);
  if (t < 0) t = 0;
  if (t > RIGHT_ANGLE) t = RIGHT_ANGLE;
  return {p, t};
}

void print_pairs(const zelt_work &w, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    trace::out("pos[idx_i].x is %d\n", w.pos[i].x);
    trace::out("pos[idx_i].y is %d\n", w.pos[i].y);
    trace::out("agl[idx_i].x is %d\n", w.agl[i].x);
    trace::out("agl[idx_i].y is %d\n", w.agl[i].y);
  }
}

int32_t cali_fisheye(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r, zelt_work &w) {
  const int32_t n = p.count;
  trace::File f("fscaileparam.txt", "w+");
  f.put("\nfs___w %d, h %d\n", m->mimg_width, m->mimg_height);
  f.put("\nfs___cx %d, cy %d, cr %d, f1 %d, f2 %d, f3 %d, w %d, h %d\n", m->cx, m->cy, m->cr, m->f1,
        m->f2, m->f3, m->CW, m->CH);
  f.put("\nfs___num %d, func %d\n", n, p.func_module);
  for (int32_t i = 0; i < n; ++i)
    f.put("\nfs___x %d, y %d, ax %d, ay %d\n", p.mcam_px[i], p.mcam_py[i], p.hcam_ax[i],
          p.hcam_ay[i]);

  for (int32_t i = 0; i < n; ++i) w.pos[i] = fisheye_angles(*m, w.pos[i]);
  correct_360(w.agl, n);
  correct_360(w.pos, n);
  const int32_t status = fs_cali_mat(w.pos, w.agl, n, m->CW, m->CH, m->mat_buf, &m->mat_size,
                                     w.solve_buf, w.solve_buf_size);
  if (status == -1)
    why(m, KORAM_TRACK_FS_REASON_REJECTED, "Cali: the fisheye fit could not run on %d pairs", n);
  r.mat = m->mat_buf;
  r.mat_size = m->mat_size;

  f.put("\nfs___mat_size %d\n", m->mat_size);
  for (int k = 0; k < 9; ++k) f.put("\nfs___%lf\n", m->mat_buf[k]);
  return status;
}

int32_t cali_pinhole(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r, zelt_work &w) {
  const int32_t n = p.count;
  trace::out("zelt_mem->mcam_type is %d\n", m->mcam_type);
  for (int32_t i = 0; i < n; ++i) {
    w.pos[i] = {p.mcam_px[i], p.mcam_py[i]};
    w.agl[i] = {sub32(FULL_TURN, p.hcam_ax[i]), p.hcam_ay[i]};
  }
  trace::out(" before correct 360 cali wrong !\n");
  print_pairs(w, n);
  correct_360(w.agl, n);
  trace::out(" after correct 360 cali wrong !\n");
  print_pairs(w, n);
  trace::out("isf is %d\n", 0);
  trace::out("zelt_mem->mimg_width is %d\n", m->mimg_width);
  trace::out("zelt_mem->mimg_height is %d\n", m->mimg_height);
  for (int32_t i = 0; i < n; ++i) {
    pt32 q{};
    img_scale_pos(w.pos[i].x, w.pos[i].y, m->mimg_height, m->mimg_width, &q.x, &q.y, m->CH, m->CW,
                  m->dw_scale, m->dw_radius, m->dw_aux_x, m->dw_aux_y);
    w.pos[i] = q;
  }
  trace::out("img x and y sets cali \n");
  print_pairs(w, n);
  trace::out("ccal_cmat function param are : %d\n", n);
  trace::out("cpnum is %d\n", n);
  trace::out("CW is %d\n", m->CW);
  trace::out("CH is %d\n", m->CH);
  trace::out("zelt_mem->cli_mode is %d\n", m->cli_mode);

  cio_fit_figures fig{};
  const int32_t status = ccal_cmat(w.pos, w.agl, n, m->CW, m->CH, w.cio, m->cli_mode, w.solve_buf,
                                   w.solve_buf_size, &fig);
  if (status == -1) {
    m->cali_failed = 1;
    why_cali_rejected(m, fig, n);
  } else {
    m->cali_failed = 0;
    trace::out("\n");
    trace::out("cio_prm->fx is %d\n", w.cio->fx);
    trace::out("cio_prm->fy is %d\n", w.cio->fy);
    trace::out("cio_prm->u0 is %d\n", w.cio->u0);
    trace::out("cio_prm->v0 is %d\n", w.cio->v0);
    trace::out("cio_prm->a0 is %d\n", w.cio->a0);
    trace::out("cio_prm->b0 is %d\n", w.cio->b0);
    trace::out("\n");
  }
  trace::out("ccal_cmat ret is %d\n", status);
  r.mat = w.cio;
  r.mat_size = 24;
  return status;
}

int32_t cali_ground(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r, zelt_work &w) {
  const int32_t n = p.count;
  const bool fisheye = m->mcam_type == MCAM_FISHEYE;
  const int32_t camera = fisheye ? GP_CAMERA_FISHEYE : GP_CAMERA_PINHOLE;
  trace::out("ground plane cali: camera %d, pairs %d\n", camera, n);
  if (!fisheye) {
    for (int32_t i = 0; i < n; ++i)
      img_scale_pos(w.pos[i].x, w.pos[i].y, m->mimg_height, m->mimg_width, &w.pos[i].x,
                    &w.pos[i].y, m->CH, m->CW, m->dw_scale, m->dw_radius, m->dw_aux_x,
                    m->dw_aux_y);
  }
  Carver c(w.solve_buf);
  unsigned char *rec = c.take(GP_RESULT_SIZE);
  unsigned char *scratch = reinterpret_cast<unsigned char *>(align16(c.cursor()));
  const auto scratch_size = static_cast<int32_t>(w.solve_buf_size - (scratch - w.solve_buf));
  const gp_fit_input in{w.pos,   w.agl,   n,     camera,           {m->cx, m->cy, m->cr, m->f1, m->f2, m->f3},
                        m->CW,   m->CH,   m->mimg_width, m->mimg_height};
  gp_model gm{};
  gp_figures fig{};
  const int32_t status = gp_fit(in, scratch, scratch_size, &gm, &fig);
  trace::out("ground plane cali: rms %.4f deg, max %.4f deg, flags %d, status %d\n", fig.rms_deg,
             fig.max_deg, fig.flags, status);
  if (status == 1) gp_write(rec, gm, fig);
  if (status == GP_FIT_PLANE || status == GP_FIT_RESIDUAL) why_ground_refused(m, status, fig);
  if (status == -1 && !fisheye && (m->CW <= 0 || m->CH <= 0))
    why(m, KORAM_TRACK_FS_REASON_SETTING,
        "Cali: the instance's calibration picture CW x CH, %d x %d, is not above 0", m->CW, m->CH);
  else if (status == -1)
    why(m, KORAM_TRACK_FS_REASON_REJECTED, "Cali: the ground-plane fit could not run on %d pairs",
        n);
  r.mat = rec;
  r.mat_size = GP_RESULT_SIZE;
  return status;
}

}  // namespace

// A calibration always counts as a frame, a rejected fit too.
job_result job_cali(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r, zelt_work &w) {
  if (m->cali_model == KORAM_TRACK_FS_CALI_GROUND_PLANE) return job_done(cali_ground(m, p, r, w));
  return job_done(m->mcam_type == MCAM_FISHEYE ? cali_fisheye(m, p, r, w)
                                               : cali_pinhole(m, p, r, w));
}

}  // namespace zelt
