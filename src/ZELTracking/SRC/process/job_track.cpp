// The tracking job: one video frame. It hands the host's objects to the
// deciding parts in a fixed order: the objects are brought into the
// calibration picture, the tracking control proposes the command, the speed
// smoothing may replace the speeds, and the motion command settles the zoom.
//
// Pans leave the job in the output convention: 3600 minus the pan of the
// control's conversion, which is the dome's own pan for both camera models.
//
// Fisheye master camera: the control converts positions through the lens
// model and the host's direction matrix (nine doubles, refused when one is
// not finite, as the location job refuses it). The fisheye calibration works
// in pixels of the fisheye picture, so that picture is the one the objects
// are brought into: they stay in the tracking picture, and the control's
// rescale by the master picture's size over the tracking picture's lands
// them in fisheye pixels. A frame whose point lies outside the lens circle
// is stopped by the control and skips the speed smoothing, whose state then
// sees no target direction at all.
#include <cstdint>

#include "geometry/cam_conv.h"
#include "support/angles.h"
#include "support/common.h"
#include "geometry/fisheye.h"
#include "motion/motion_cmd.h"
#include "process/process_frame.h"
#include "tracking/speed_smooth.h"
#include "support/trace.h"
#include "tracking/track_ctrl.h"

namespace zelt {

job_result job_track(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r, zelt_work &w) {
  const bool fisheye = m->mcam_type == MCAM_FISHEYE;
  cam_conv fs_conv{};
  if (fisheye) {
    double mat[9];
    if (!fs_mat_read(p.mat, mat)) {
      trace::out(FS_MAT_ERROR);
      return job_refused();
    }
    fs_conv = cam_conv_fisheye(mat, m->cx, m->cy, m->cr, m->f1, m->f2, m->f3);
  }
  const int32_t num = p.obj_num;

  // Working copies. An object without any trajectory point takes the centre
  // of its rectangle as its newest point, so that the velocity estimate
  // always starts from where the object is.
  for (int32_t i = 0; i < num; ++i) {
    const int32_t *rc = p.rects + 4 * i;
    for (int k = 0; k < 4; ++k) w.trk_rects[i][k] = rc[k];
    int32_t len = p.trk_lens[i];
    if (len < 0) len = 0;
    if (len > MAX_TRK_POINTS) len = MAX_TRK_POINTS;
    for (int32_t j = 0; j < len; ++j) {
      w.trk_xs[i][j] = p.trk_xs[i][j];
      w.trk_ys[i][j] = p.trk_ys[i][j];
    }
    if (len == 0) {
      w.trk_xs[i][0] = shr32(add32(rc[0], rc[2]), 1);
      w.trk_ys[i][0] = shr32(add32(rc[1], rc[3]), 1);
      len = 1;
    }
    w.trk_lens[i] = len;
  }

  if (!fisheye) {
    const trk_geom geom{m->mimg_width, m->mimg_height, m->CW,       m->CH, m->dw_scale,
                        m->dw_radius,  m->dw_aux_x,    m->dw_aux_y, 0};
    const trk_img_info info{1, p.timg_width, p.timg_height};
    trk_obj_set set{w.trk_rects, w.trk_xs, w.trk_ys, w.trk_lens, num};
    trk_obj_convert(&geom, &info, &set);
  }

  cc_prm cp{};
  cp.buf = w.solve_buf;
  cp.buf_size = w.solve_buf_size;
  cp.unused_2 = p.unused_7;
  cp.unused_3 = p.unused_8;
  cp.mat = p.mat;
  cp.mat_size = p.mat_size;
  cp.conv = fisheye ? &fs_conv : nullptr;
  cp.tar_num = num;
  cp.id = p.id;
  cp.track_word = p.track_word;
  cp.rects = w.trk_rects;
  cp.tar_sr = p.index;
  cp.trk_xs = w.trk_xs;
  cp.trk_ys = w.trk_ys;
  cp.trk_lens = w.trk_lens;
  cp.hcam_cur_ax = p.hcam_cur_ax;
  cp.hcam_cur_ay = p.hcam_cur_ay;
  cp.hcam_cur_mul = p.hcam_cur_mul;
  cc_rlt cr{};
  cc_process(m->cc_chan, &cp, &cr);

  r.cam_action = cr.cam_action;
  r.hcam_ax = sub32(FULL_TURN, cr.hcam_ax);
  r.hcam_ay = cr.hcam_ay;
  r.hcam_vx = cr.hcam_vx;
  r.hcam_vy = cr.hcam_vy;
  r.unused_7 = cr.unused_7;
  r.unused_8 = cr.unused_8;
  r.unused_10 = cr.unused_12;
  r.sign = cr.sign;
  for (int k = 0; k < 9; ++k) r.unused_12_20[k] = 0;  // the control defines none of them

  if (p.spd_smooth == 1 && cr.outside == 0) {
    const bool chosen = p.index >= 0 && p.index < num;
    ccv_p vp{};
    vp.himg_width = m->himg_width;
    vp.himg_height = m->himg_height;
    vp.tar_id = chosen ? p.id[p.index] : -1;
    vp.hcam_cur_ax = p.hcam_cur_ax;
    vp.hcam_cur_ay = p.hcam_cur_ay;
    vp.hcam_cur_mul = p.hcam_cur_mul;
    vp.tar_ax = r.hcam_ax;
    vp.tar_ay = r.hcam_ay;
    float cur_speed_x = 0.0f, cur_speed_y = 0.0f;
    // Without a followed object or with a dome state it cannot use, the
    // smoothing writes nothing and the control's own speeds stay.
    if (ccv_process(&cur_speed_x, &cur_speed_y, &vp, m->spd_state) == 1) {
      // Both speeds keep the convention of the control's own speeds: a
      // positive pan speed grows the dome's pan.
      r.hcam_vx = to_i32(double(cur_speed_x) * 100.0);
      r.hcam_vy = to_i32(double(cur_speed_y) * 100.0);
    }
  }

  mc_pp pp{};
  pp.func_module = p.func_module;
  pp.mat = p.mat;
  pp.zoom_mode = m->zoom_mode;
  pp.zoom_list = m->zoom_list;
  pp.zoom_list_size = m->zoom_list_size;
  pp.hcam_wmul = m->hcam_wmul;
  pp.hcam_aux = m->hcam_aux;
  pp.hcam_way = m->hcam_way;
  pp.hcam_ax = r.hcam_ax;
  pp.hcam_ay = cr.hcam_ay;
  pp.hcam_cur_mul = p.hcam_cur_mul;
  pp.hcam_cur_ax = p.hcam_cur_ax;
  pp.hcam_cur_ay = p.hcam_cur_ay;
  pp.mcp = {m->base_mul, m->hcam_mp, m->frm_num, cr.cam_action, cr.hcam_zoom_mul, cr.hcam_ay};
  mc_pr pr{};
  mc_process(m->mc_chan, &pp, &pr);
  r.hcam_zoom_mul = pr.hcam_zoom_mul;
  r.cam_action = cr.cam_action;
  return job_done(1);
}

}  // namespace zelt
