// The location job: the dome pan, tilt and zoom that frame a point or a
// rectangle of the master picture.
//
// The rectangle arrives in 1/8192 of the picture; a rectangle of less than
// 4 square units is a point. Fisheye model: the centre goes through the lens
// model and the host's direction matrix, traced to "fslocateparam.txt".
// Pinhole model: the centre is rescaled into the CW x CH calibration
// picture and converted through the host's camera record, or, after a
// rejected calibration, interpolated between the calibration points; the
// output pan is mirrored (3600 - pan) except after that interpolation.
// Ground-plane result (told apart by its size, whatever model the instance
// calibrates with): the centre, turned into pixels as the colocated model of
// the same camera turns it, is a point on the ground; the zoom rules are the
// colocated model's, fed with the ground-plane angles. No fallback
// interpolation and no fisheye trace file.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "support/angles.h"
#include "support/common.h"
#include "geometry/fisheye.h"
#include "geometry/ground_plane.h"
#include "motion/motion_cmd.h"
#include "geometry/pan_seam.h"
#include "process/process_frame.h"
#include "geometry/ptz_angle.h"
#include "support/trace.h"
#include "motion/zoom_ratio.h"

namespace zelt {

namespace {

constexpr int32_t RECT_UNIT = 8192;
constexpr int64_t POINT_AREA = 4;  // square rectangle units
// Start of the fallback's running minima (above any pixel or angle).
constexpr int32_t SEARCH_START = 10000000;

// Zoom of a point at a flat tilt, by steps: the first step whose tilt bound
// (tenths of a degree) the tilt does not exceed; a tilt beyond the last
// bound goes to the tilt rule. After a rejected calibration the steps reach
// higher and keep wider shots.
struct tilt_step {
  int32_t max_tilt;
  int32_t zoom;
};
constexpr tilt_step POINT_STEPS[] = {{-1, 60}, {10, 50}, {20, 40}};
constexpr tilt_step FALLBACK_POINT_STEPS[] = {{-1, 100}, {10, 80}, {20, 70}, {30, 60}, {40, 50}};

// Zoom of a rectangle: the target is taken as a fraction of the rectangle
// (width w_num / w_den, height h_num / h_den, each side at least
// RECT_MIN_SIDE pixels) and framed at portion / 1024 of the picture.
struct rect_rule {
  int32_t w_num, w_den, h_num, h_den;
  int32_t portion;
};
constexpr rect_rule FORWARD_RULE = {9, 10, 8, 10, 400};
constexpr rect_rule REVERSE_RULE = {2, 3, 1, 2, 512};
constexpr int32_t RECT_MIN_SIDE = 4;
// A zoom at RECT_ZOOM_LIMIT or above becomes RECT_ZOOM_CAP; one that the
// table search did not give becomes RECT_ZOOM_FLOOR (1x).
constexpr int32_t RECT_ZOOM_LIMIT = 280;
constexpr int32_t RECT_ZOOM_CAP = 250;
constexpr int32_t RECT_ZOOM_FLOOR = 10;

int32_t to_px(int32_t v, int32_t size) {
  return div32(mul32(v, size), RECT_UNIT);
}

// The tilt rule of the motion command with the instance's settings.
int32_t tilt_zoom(const zelt_mem &m, int32_t tilt) {
  return zoom_by_tilt(m.hcam_wmul, div32(m.hcam_way, 10), div32(tilt, 10), m.zoom_list,
                      m.zoom_list_size, m.frm_num);
}

// A fisheye centre outside the lens circle: its reason, and the job's status.
int32_t outside_circle(zelt_mem *m, pt32 centre) {
  why(m, KORAM_TRACK_FS_REASON_OUTSIDE_LENS,
      "Locate: the centre (%d, %d) lies outside the lens circle (%d, %d) of radius %d, pixels",
      centre.x, centre.y, m->cx, m->cy, m->cr);
  return ZELT_OUTSIDE_CIRCLE;
}

job_result locate_fisheye(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r,
                          const zelt_work &w) {
  double mat[9];
  if (!read_fs_mat(m, p, mat)) return job_refused();
  int32_t status = 1;
  trace::File f("fslocateparam.txt", "w");
  f.put("\nfs locate___w %d, h %d\n", m->mimg_width, m->mimg_height);
  f.put("\nfs locate___cx %d, cy %d, cr %d, f1 %d, f2 %d, f3 %d, w %d, h %d\n", m->cx, m->cy, m->cr,
        m->f1, m->f2, m->f3, m->CW, m->CH);
  f.put("\nfs locate rect___ %d,  %d,  %d,  %d\n", p.left, p.top, p.right, p.bottom);
  f.put("\nfs locate ___mat_size %d\n", p.mat_size);
  trace::out("\nfs locate mat_size %d\n", p.mat_size);
  for (int i = 0; i < 9; ++i) {
    f.put("\nfs locate___%lf\n", mat[i]);
    trace::out("\n  mat[%d] is %lf \n", i, mat[i]);
  }

  const pt32 centre{to_px(shr32(add32(p.left, p.right), 1), m->mimg_width),
                    to_px(shr32(add32(p.top, p.bottom), 1), m->mimg_height)};
  auto outside = [&](pt32 q) { return fs_pos_outside(q.x, q.y, m->cx, m->cy, m->cr) == 1; };
  if (outside(centre)) status = outside_circle(m, centre);
  double pan = 0, tilt = 0;
  fs_pos2hagl(centre.x, centre.y, m->cx, m->cy, m->cr, m->f1, m->f2, m->f3, mat, &pan, &tilt);
  const pt32 agl{to_i32(pan), to_i32(tilt)};

  int32_t zoom;
  const int64_t w_units = int64_t{p.right} - p.left, h_units = int64_t{p.bottom} - p.top;
  if (w_units * h_units < POINT_AREA) {
    zoom = tilt_zoom(*m, agl.y);
  } else {
    const int32_t l = to_px(p.left, m->mimg_width), t = to_px(p.top, m->mimg_height);
    const int32_t rr = to_px(p.right, m->mimg_width), b = to_px(p.bottom, m->mimg_height);
    const bool any_outside =
        outside({l, t}) || outside({rr, t}) || outside({l, b}) || outside({rr, b});
    std::optional<int32_t> fov_zoom;
    // Mode 4 zooms by the tilt; every other mode (1, and 2, "from the
    // target's size", which has no fisheye rule of its own) frames the
    // field of view that the rectangle spans.
    if (!any_outside && m->zoom_mode != ZM_ADF)
      fov_zoom =
          fs_rect_zoom(l, t, rr, b, m->cx, m->cy, m->cr, m->f1, m->f2, m->f3, mat, w.hfov, w.vfov);
    zoom =
        fov_zoom ? zoom_nearest(*fov_zoom, m->zoom_list, m->zoom_list_size) : tilt_zoom(*m, agl.y);
  }

  r.hcam_ax = agl.x;
  r.hcam_ay = agl.y;
  r.hcam_zoom_mul = zoom;
  f.put("\nfs locate result___x %lf, y %lf, mu %d\n", pan, tilt, zoom);
  return job_done(status);
}

// One axis of the interpolation. Inside the box the angle is the weighted
// mean of the angles at its two edges; outside, it runs on from the nearer
// edge with the box's slope |a_hi - a_lo| / (hi - lo), in the direction
// `below` (+1 or -1) beyond the low edge and the other way beyond the high
// one. All in double precision, truncated toward zero after adding 0.5.
int32_t interpolate_axis(int32_t v, int32_t lo, int32_t hi, int32_t a_lo, int32_t a_hi,
                         int32_t below) {
  const double span = double(int64_t{hi} - lo);
  if (lo < v && v < hi) {
    const double w_lo = double(int64_t{hi} - v) * 1.0 / span;
    const double w_hi = double(int64_t{v} - lo) * 1.0 / span;
    return to_i32(a_lo * w_lo + a_hi * w_hi + 0.5);
  }
  const double delta = double(std::llabs(int64_t{a_lo} - a_hi)) * 1.0 / span;
  if (v <= lo) {
    const int32_t run = to_i32(double(int64_t{lo} - v) * delta + 0.5);
    return below > 0 ? add32(a_lo, run) : sub32(a_lo, run);
  }
  const int32_t run = to_i32(double(int64_t{v} - hi) * delta + 0.5);
  return below > 0 ? sub32(a_hi, run) : add32(a_hi, run);
}

// Interpolation between the calibration points, used after a rejected
// pinhole calibration. Spans and differences are formed in 64 bits.
int32_t fallback(zelt_mem *m, const zelt_pro_prm &p, const zelt_work &w, int32_t ptx, int32_t pty,
                 pt32 &out) {
  const int32_t n = p.count;
  int32_t max_x = 0, max_y = 0, min_x = SEARCH_START, min_y = SEARCH_START;
  for (int32_t i = 0; i < n; ++i) {
    if (p.mcam_px[i] >= max_x) max_x = p.mcam_px[i];
    if (p.mcam_px[i] <= min_x) min_x = p.mcam_px[i];
    if (p.mcam_py[i] >= max_y) max_y = p.mcam_py[i];
    if (p.mcam_py[i] <= min_y) min_y = p.mcam_py[i];
  }
  const int32_t code = KORAM_TRACK_FS_REASON_FALLBACK;
  const char *fb = "Locate: the interpolation after a rejected calibration";
  if (max_x < min_x || min_y > max_y) {
    trace::out("the margin points error! \n");
    why(m, code, "%s has no pairs to span a box (count %d)", fb, n);
    return -1;
  }
  if (max_x == min_x || max_y == min_y) {
    trace::out("the cali points are inline error !\n");
    why(m, code, "%s has pairs that all share one %s (%d)", fb, max_x == min_x ? "x" : "y",
        max_x == min_x ? max_x : max_y);
    return -1;
  }
  // Seam correction of the working pans. They start as the caller's, so correcting them in place
  // judges the caller's pans.
  correct_360(n, [&w](int32_t i) -> int32_t & { return w.hcam_ax[i]; });

  int32_t left = 0, right = SEARCH_START, upper = SEARCH_START, lower = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (p.mcam_px[i] <= min_x) left = w.hcam_ax[i];
    if (p.mcam_px[i] >= max_x) right = w.hcam_ax[i];
    if (p.mcam_py[i] <= min_y) upper = p.hcam_ay[i];
    if (p.mcam_py[i] >= max_y) lower = p.hcam_ay[i];
  }
  if (left < right || upper > lower) {
    trace::out("the margin angle error! \n");
    if (left < right)
      why(m, code, "%s needs pans falling toward +x: pan %d at the left edge is below %d at the right",
          fb, left, right);
    else
      why(m, code, "%s needs tilts growing toward +y: tilt %d at the top is above %d at the bottom",
          fb, upper, lower);
    return -1;
  }
  // Pans fall toward +x (left pan above right pan), tilts grow toward +y.
  pt32 angle_o{interpolate_axis(ptx, min_x, max_x, left, right, +1),
               interpolate_axis(pty, min_y, max_y, upper, lower, -1)};
  angle_o.x = cio_wrap_pan(angle_o.x);
  if (angle_o.y < CIO_TILT_MIN) angle_o.y = CIO_TILT_MIN;
  if (angle_o.y > CIO_TILT_MAX) angle_o.y = CIO_TILT_MAX;
  out = angle_o;
  return 1;
}

// Zoom of a point by its tilt: the table holds the flat tilts, the tilt rule
// the rest.
int32_t point_zoom(const zelt_mem &m, int32_t t, bool after_fallback) {
  if (!after_fallback) {
    for (const tilt_step &s : POINT_STEPS)
      if (t <= s.max_tilt) return s.zoom;
  } else {
    for (const tilt_step &s : FALLBACK_POINT_STEPS)
      if (t <= s.max_tilt) return s.zoom;
  }
  return tilt_zoom(m, t);
}

// The rule's target size from the rectangle's.
void rect_target(const rect_rule &rule, int32_t rw, int32_t rh, int32_t *tw, int32_t *th) {
  *tw = div32(mul32(rw, rule.w_num), rule.w_den);
  *th = div32(mul32(rh, rule.h_num), rule.h_den);
  if (*tw < RECT_MIN_SIDE) *tw = RECT_MIN_SIDE;
  if (*th < RECT_MIN_SIDE) *th = RECT_MIN_SIDE;
}

int32_t rect_zoom(const zelt_mem &m, const zelt_pro_prm &p, int32_t rect_width,
                  int32_t rect_height) {
  const int32_t rw = to_px(rect_width, p.mimg_width), rh = to_px(rect_height, p.mimg_height);
  const int32_t cam_mul = mul32(p.PTZ_mul, 10);
  int32_t zoom = 0;
  int32_t tw, th;
  if (p.direc_mul == 1) {
    rect_target(FORWARD_RULE, rw, rh, &tw, &th);
    zoom = mul_ivs_forward(cam_mul, tw, th, p.mimg_width, p.mimg_height, FORWARD_RULE.portion,
                           m.zoom_list, m.zoom_list_size);
    if (zoom >= RECT_ZOOM_LIMIT) zoom = RECT_ZOOM_CAP;
    if (zoom <= 0) zoom = RECT_ZOOM_FLOOR;  // entries of 1..9 stay
  } else if (p.direc_mul == 2) {
    rect_target(REVERSE_RULE, rw, rh, &tw, &th);
    zoom = mul_ivs_direc(2, cam_mul, tw, th, p.mimg_width, p.mimg_height, REVERSE_RULE.portion,
                         m.zoom_list, m.zoom_list_size);
    if (zoom <= RECT_ZOOM_FLOOR) zoom = RECT_ZOOM_FLOOR;
    if (zoom >= RECT_ZOOM_LIMIT) zoom = RECT_ZOOM_CAP;
  }
  return zoom;
}

// The ordinary lens's rectangle in the calibration picture: its centre
// (rescaled 1/8192 units, then in pixels of the call's picture size) and
// its size (rescaled units, made non-negative).
struct pinhole_rect {
  pt32 centre;  // rescaled units
  pt32 pos;     // pixels
  int32_t width, height;
};

pinhole_rect rescaled_rect(const zelt_mem &m, const zelt_pro_prm &p) {
  pt32 c{shr32(add32(p.left, p.right), 1), shr32(add32(p.top, p.bottom), 1)};
  pt32 lt{p.left, p.top}, rb{p.right, p.bottom};
  for (pt32 *q : {&c, &lt, &rb})
    img_scale_pos(q->x, q->y, m.mimg_height, m.mimg_width, &q->x, &q->y, m.CH, m.CW, m.dw_scale,
                  m.dw_radius, m.dw_aux_x, m.dw_aux_y);
  return {c, {to_px(c.x, p.mimg_width), to_px(c.y, p.mimg_height)},
          abs32(sub32(rb.x, lt.x)), abs32(sub32(rb.y, lt.y))};
}

job_result locate_pinhole(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r, zelt_work &w) {
  std::memcpy(w.cio, p.mat, sizeof(cio_prm));
  if (w.cio->fx == 0 || w.cio->fy == 0) {
    trace::out("the cali param is error !\n");
    why(m, KORAM_TRACK_FS_REASON_RESULT, "Locate: the camera record's %s is 0",
        w.cio->fx == 0 ? "fx" : "fy");
    return job_refused();
  }
  const pinhole_rect pr = rescaled_rect(*m, p);
  const pt32 c = pr.centre, pos_tmp = pr.pos;
  const int32_t rect_width = pr.width, rect_height = pr.height;
  trace::out("ZELT_process function -----\n");
  trace::out(" input point .x is %d \n", pos_tmp.x);
  trace::out(" input point .y is %d \n", pos_tmp.y);
  pt32 agl_tmp{};
  const int32_t status = cio_pos2agl(w.cio, &pos_tmp, &agl_tmp, w.solve_buf, w.solve_buf_size);

  const bool after_fallback = m->cali_failed != 0;
  pt32 angle_out{};
  if (after_fallback && fallback(m, p, w, c.x, c.y, angle_out) == -1) return job_refused();
  const pt32 a = after_fallback ? angle_out : agl_tmp;
  const int32_t zoom = int64_t{rect_width} * rect_height < POINT_AREA
                           ? point_zoom(*m, a.y, after_fallback)
                           : rect_zoom(*m, p, rect_width, rect_height);
  r.hcam_ax = after_fallback ? a.x : sub32(FULL_TURN, a.x);
  r.hcam_ay = a.y;
  r.hcam_zoom_mul = zoom;
  return job_done(status);
}

// ------------------------------------------------------------ ground plane

// Dome pan (the dome's own convention) and tilt of a ground point, doubles.
void ground_angles(const gp_model &gm, const gp_lens &lens, pt32 px, double *pan, double *tilt) {
  double d[3];
  gp_ground_dir(gm, lens, px.x, px.y, d);
  gp_angles_d(d, pan, tilt);
  *pan = *pan > 0 ? FULL_TURN - *pan : 0;
}

// The same rounded to tenths, the pan in 0..3599.
pt32 ground_angles_i(const gp_model &gm, const gp_lens &lens, pt32 px) {
  double d[3];
  gp_ground_dir(gm, lens, px.x, px.y, d);
  pt32 a{};
  gp_angles(d, &a.x, &a.y);
  a.x = a.x > 0 ? FULL_TURN - a.x : 0;
  return a;
}

job_result locate_ground_fisheye(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r,
                                 const zelt_work &w, const gp_model &gm) {
  const gp_lens lens{m->cx, m->cy, m->cr, m->f1, m->f2, m->f3};
  const pt32 centre{to_px(shr32(add32(p.left, p.right), 1), m->mimg_width),
                    to_px(shr32(add32(p.top, p.bottom), 1), m->mimg_height)};
  auto outside = [&](pt32 q) { return fs_pos_outside(q.x, q.y, m->cx, m->cy, m->cr) == 1; };
  const int32_t status = outside(centre) ? outside_circle(m, centre) : 1;
  const pt32 agl = ground_angles_i(gm, lens, centre);

  int32_t zoom;
  const int64_t w_units = int64_t{p.right} - p.left, h_units = int64_t{p.bottom} - p.top;
  const pt32 corners[4] = {{to_px(p.left, m->mimg_width), to_px(p.top, m->mimg_height)},
                           {to_px(p.right, m->mimg_width), to_px(p.top, m->mimg_height)},
                           {to_px(p.left, m->mimg_width), to_px(p.bottom, m->mimg_height)},
                           {to_px(p.right, m->mimg_width), to_px(p.bottom, m->mimg_height)}};
  std::optional<int32_t> fov_zoom;
  if (w_units * h_units >= POINT_AREA && m->zoom_mode != ZM_ADF &&
      !(outside(corners[0]) || outside(corners[1]) || outside(corners[2]) || outside(corners[3]))) {
    double ax[4], ay[4];
    for (int k = 0; k < 4; ++k) ground_angles(gm, lens, corners[k], &ax[k], &ay[k]);
    fov_zoom = corners_zoom(ax, ay, w.hfov, w.vfov);
  }
  zoom = fov_zoom ? zoom_nearest(*fov_zoom, m->zoom_list, m->zoom_list_size) : tilt_zoom(*m, agl.y);
  trace::out("ground plane locate: x %d, y %d, pan %d, tilt %d, zoom %d\n", centre.x, centre.y,
             agl.x, agl.y, zoom);
  r.hcam_ax = agl.x;
  r.hcam_ay = agl.y;
  r.hcam_zoom_mul = zoom;
  return job_done(status);
}

job_result locate_ground_pinhole(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r,
                                 const gp_model &gm) {
  const pinhole_rect pr = rescaled_rect(*m, p);
  const pt32 pos = pr.pos;
  const int32_t rect_width = pr.width, rect_height = pr.height;
  const pt32 agl = ground_angles_i(gm, {}, pos);
  const int32_t zoom = int64_t{rect_width} * rect_height < POINT_AREA
                           ? point_zoom(*m, agl.y, false)
                           : rect_zoom(*m, p, rect_width, rect_height);
  trace::out("ground plane locate: x %d, y %d, pan %d, tilt %d, zoom %d\n", pos.x, pos.y, agl.x,
             agl.y, zoom);
  r.hcam_ax = agl.x;
  r.hcam_ay = agl.y;
  r.hcam_zoom_mul = zoom;
  return job_done(1);
}

// A ground-plane result of the instance's camera, or a refusal.
job_result locate_ground(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r, const zelt_work &w) {
  gp_model gm{};
  if (!read_ground(m, p, &gm)) return job_refused();
  const bool fisheye = m->mcam_type == MCAM_FISHEYE;
  return fisheye ? locate_ground_fisheye(m, p, r, w, gm) : locate_ground_pinhole(m, p, r, gm);
}

}  // namespace

job_result job_locate(zelt_mem *m, const zelt_pro_prm &p, zelt_pro_rlt &r, zelt_work &w) {
  if (p.mat_size == GP_RESULT_SIZE) return locate_ground(m, p, r, w);
  return m->mcam_type == MCAM_FISHEYE ? locate_fisheye(m, p, r, w) : locate_pinhole(m, p, r, w);
}

}  // namespace zelt
