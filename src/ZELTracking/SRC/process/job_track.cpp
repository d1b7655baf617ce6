// The tracking job: one video frame. It hands the host's objects to the
// deciding parts in a fixed order: the followed object is brought into the
// calibration picture, the tracking control proposes the command, the speed
// smoothing may replace the speeds, and the motion command settles the zoom.
//
// The working copy of the objects lives in the instance (cc_work, carved
// once by Init inside the cc_chan block), not in the call's workspace. Only
// the followed object's entries are filled: its rectangle and as many
// trajectory points as the velocity estimate reads; the control reads no
// other object's.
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
//
// Ground-plane result (told apart by its size): the control converts through
// the ground-plane model of the instance's camera (the ordinary lens's
// objects brought into the calibration picture as for its colocated model),
// and the conversion knows the followed object's size in this frame, so
// that every position the control converts is taken as the centre of that
// object's rectangle and aimed at the centre of the upright object.
#include <cmath>
#include <cstdint>

#include "geometry/cam_conv.h"
#include "support/angles.h"
#include "support/common.h"
#include "geometry/fisheye.h"
#include "geometry/ground_plane.h"
#include "motion/motion_cmd.h"
#include "process/process_frame.h"
#include "tracking/speed_smooth.h"
#include "support/trace.h"
#include "tracking/track_ctrl.h"
#include "tracking/velocity.h"

namespace zelt {

namespace {

// The fisheye conversion of the host's direction matrix; false (with the
// trace line) when one of its nine doubles is not finite.
bool fisheye_conv(zelt_mem *m, const zelt_pro_prm &p, cam_conv *conv) {
  double mat[9];
  if (!read_fs_mat(m, p, mat)) return false;
  *conv = cam_conv_fisheye(mat, m->cx, m->cy, m->cr, m->f1, m->f2, m->f3);
  return true;
}

// The ground-plane conversion of the host's record; false (with the trace
// line) for a record the model cannot use or one of the other camera.
bool ground_conv(zelt_mem *m, const zelt_pro_prm &p, cam_conv *conv) {
  gp_model gm{};
  if (!read_ground(m, p, &gm)) return false;
  *conv = cam_conv_ground(gm, m->cx, m->cy, m->cr, m->f1, m->f2, m->f3);
  return true;
}

// The half sides of object s in the pixels of the positions the control
// converts: the control scales the tracking picture by the master picture
// over it (the sizes the control got at Init), and an ordinary lens's
// objects were brought on into the calibration picture.
void set_object_size(const zelt_mem *m, const cc_work &w, int32_t s, cam_conv *conv) {
  const auto *st = align_block<const cc_state>(m->cc_chan);
  double sx = double(st->mimg_width) / st->timg_width, sy = double(st->mimg_height) / st->timg_height;
  if (m->mcam_type != MCAM_FISHEYE) {
    sx *= double(m->CW) / m->mimg_width;
    sy *= double(m->CH) / m->mimg_height;
  }
  const int32_t *rc = w.rects[s];
  const double hw = (double(rc[2]) - rc[0]) * sx / 2, hh = (double(rc[3]) - rc[1]) * sy / 2;
  cam_conv_object(conv, std::isfinite(hw) ? hw : 0, std::isfinite(hh) ? hh : 0);
}

// The working copy of object s, the only one the control reads: its
// rectangle and the newest points of its trajectory, as many as the
// velocity estimate's window takes. An object without any trajectory point
// takes the centre of its rectangle as its newest point, so that the
// estimate always starts from where the object is.
void copy_object(const zelt_pro_prm &p, const cc_work &w, int32_t s, void *cc_chan) {
  const int32_t *rc = p.rects + 4 * s;
  for (int k = 0; k < 4; ++k) w.rects[s][k] = rc[k];
  int32_t len = p.trk_lens[s];
  const int32_t *xs = p.trk_xs[s], *ys = p.trk_ys[s];
  // No history from the host: the centres the library kept of the object.
  if (len <= 0) len = cc_kept_of(cc_chan, p.id[s], &xs, &ys);
  if (len > SPEED_WINDOW) len = SPEED_WINDOW;
  for (int32_t j = 0; j < len; ++j) {
    w.xs[s][j] = xs[j];
    w.ys[s][j] = ys[j];
  }
  if (len == 0) {
    w.xs[s][0] = shr32(add32(rc[0], rc[2]), 1);
    w.ys[s][0] = shr32(add32(rc[1], rc[3]), 1);
    len = 1;
  }
  w.lens[s] = len;
}

// Object s brought into the calibration picture (ordinary lens only).
void convert_object(const zelt_mem *m, const zelt_pro_prm &p, const cc_work &w, int32_t s) {
  const trk_geom geom{m->mimg_width, m->mimg_height, m->CW,       m->CH, m->dw_scale,
                      m->dw_radius,  m->dw_aux_x,    m->dw_aux_y, 0};
  const trk_img_info info{1, p.timg_width, p.timg_height};
  trk_obj_set one{w.rects + s, w.xs + s, w.ys + s, w.lens + s, 1};
  trk_obj_convert(&geom, &info, &one);
}

// The tracking control's proposal for the frame.
cc_rlt run_control(zelt_mem *m, const zelt_pro_prm &p, const zelt_work &ws, const cc_work &w,
                   const cam_conv *conv) {
  const cc_prm cp{.buf = ws.solve_buf, .buf_size = ws.solve_buf_size,
                  .unused_2 = p.unused_7, .unused_3 = p.unused_8, .unused_4_6 = {},
                  .hfov = ws.hfov, .vfov = ws.vfov,
                  .mat = p.mat, .mat_size = p.mat_size, .conv = conv, .unused_12 = 0,
                  .tar_num = p.obj_num, .id = p.id, .track_word = p.track_word,
                  .rects = w.rects, .tar_sr = p.index,
                  .trk_xs = w.xs, .trk_ys = w.ys, .trk_lens = w.lens,
                  .hcam_cur_ax = p.hcam_cur_ax, .hcam_cur_ay = p.hcam_cur_ay,
                  .hcam_cur_mul = p.hcam_cur_mul};
  cc_rlt cr{};
  cc_process(m->cc_chan, &cp, &cr);
  return cr;
}

void result_of_control(const cc_rlt &cr, zelt_pro_rlt &r) {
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
}

// The speed smoothing's speeds in place of the control's. Without a
// followed object or with a dome state it cannot use, the smoothing writes
// nothing and the control's own speeds stay.
void smooth_speeds(const zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r) {
  const bool chosen = p.index >= 0 && p.index < p.obj_num;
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
  if (ccv_process(&cur_speed_x, &cur_speed_y, &vp, m->spd_state) == 1) {
    // Both speeds keep the convention of the control's own speeds: a
    // positive pan speed grows the dome's pan.
    r.hcam_vx = to_i32(double(cur_speed_x) * 100.0);
    r.hcam_vy = to_i32(double(cur_speed_y) * 100.0);
  }
}

// The motion command settles the zoom.
void settle_zoom(zelt_mem *m, const zelt_pro_prm &p, const cc_rlt &cr, zelt_pro_rlt &r) {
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
}

}  // namespace

job_result job_track(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r, zelt_work &w) {
  const bool fisheye = m->mcam_type == MCAM_FISHEYE;
  const bool ground = p.mat_size == GP_RESULT_SIZE;
  cam_conv conv;
  if (ground ? !ground_conv(m, p, &conv) : fisheye && !fisheye_conv(m, p, &conv))
    return job_refused();

  // Only the followed object is copied and converted: the control reads
  // no other object's rectangle or trajectory.
  const cc_work objs = cc_work_of(m->cc_chan);
  const int32_t s = p.index;
  if (p.centre_x != nullptr) cc_keep(m->cc_chan, p.obj_num, p.id, p.centre_x, p.centre_y);
  if (s >= 0 && s < p.obj_num) {
    copy_object(p, objs, s, m->cc_chan);
    if (!fisheye) convert_object(m, p, objs, s);
    if (ground) set_object_size(m, objs, s, &conv);
  }

  const cc_rlt cr = run_control(m, p, w, objs, fisheye || ground ? &conv : nullptr);
  result_of_control(cr, r);
  // A frame without an aim (waiting, or stopped without an object) keeps
  // the control's speeds, 0, and leaves the smoothing's record alone: its
  // angles are no direction toward the object.
  if (p.spd_smooth == 1 && cc_result_aims(m->cc_chan, cr)) smooth_speeds(m, p, r);
  settle_zoom(m, p, cr, r);
  return job_done(1);
}

}  // namespace zelt
