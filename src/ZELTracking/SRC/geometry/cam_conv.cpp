// Position-to-angle conversion over both master-camera models.
// Conventions: see cam_conv.h.
#include "geometry/cam_conv.h"

#include <cstring>

#include "support/angles.h"
#include "support/common.h"
#include "geometry/fisheye.h"
#include "geometry/ptz_angle.h"

namespace zelt {

cam_conv cam_conv_pinhole(const cio_prm &cio) {
  cam_conv c{};
  c.model = cam_model::pinhole;
  c.cio = cio;
  c.axis = cio_axis_of(cio.b0);
  return c;
}

cam_conv cam_conv_fisheye(const double mat[9], int32_t cx, int32_t cy, int32_t cr, int32_t f1,
                          int32_t f2, int32_t f3) {
  cam_conv c{};
  c.model = cam_model::fisheye;
  c.cx = cx, c.cy = cy, c.cr = cr, c.f1 = f1, c.f2 = f2, c.f3 = f3;
  std::memcpy(c.mat, mat, sizeof c.mat);
  return c;
}

cam_conv cam_conv_ground(const gp_model &m, int32_t cx, int32_t cy, int32_t cr, int32_t f1,
                         int32_t f2, int32_t f3) {
  cam_conv c{};
  c.model = cam_model::ground;
  c.cx = cx, c.cy = cy, c.cr = cr, c.f1 = f1, c.f2 = f2, c.f3 = f3;
  c.gp = m;
  gp_vertical(m, {cx, cy, cr, f1, f2, f3}, c.vertical);
  return c;
}

void cam_conv_object(cam_conv *conv, double half_w, double half_h) {
  conv->half_w = half_w;
  conv->half_h = half_h;
}

namespace {

int32_t ground_pos2agl(const cam_conv &c, const pt32 &pos, pt32 *agl) {
  if (c.gp.camera == GP_CAMERA_FISHEYE && fs_pos_outside(pos.x, pos.y, c.cx, c.cy, c.cr) == 1)
    return 0;
  double d[3];
  gp_object_dir(c.gp, {c.cx, c.cy, c.cr, c.f1, c.f2, c.f3}, c.vertical, pos.x, pos.y, c.half_w,
                c.half_h, d);
  gp_angles(d, &agl->x, &agl->y);
  return 1;
}

}  // namespace

int32_t cam_pos2agl(const cam_conv *conv, const pt32 *pos, pt32 *agl) {
  if (conv == nullptr || pos == nullptr || agl == nullptr) return -1;
  if (conv->model == cam_model::ground) return ground_pos2agl(*conv, *pos, agl);
  if (conv->model == cam_model::pinhole) {
    const cio_prm &c = conv->cio;
    return cio_pos2agl_axis(c.a0, conv->axis, c.u0, c.v0, c.fx, c.fy, pos->x, pos->y, &agl->x,
                            &agl->y);
  }

  // Outside the lens circle a pixel sees nothing the matrix was fitted for;
  // the location job reports such a pixel as an error, so it gives no aim.
  if (fs_pos_outside(pos->x, pos->y, conv->cx, conv->cy, conv->cr) == 1) return 0;
  double ax = 0, ay = 0;
  fs_pos2hagl(pos->x, pos->y, conv->cx, conv->cy, conv->cr, conv->f1, conv->f2, conv->f3, conv->mat,
              &ax, &ay);
  // The location job's truncation, then into the pinhole convention.
  agl->x = sub32(FULL_TURN, to_i32(ax));
  agl->y = to_i32(ay);
  return 1;
}

bool cam_fisheye_master(const cam_conv *conv) {
  return conv != nullptr &&
         (conv->model == cam_model::fisheye ||
          (conv->model == cam_model::ground && conv->gp.camera == GP_CAMERA_FISHEYE));
}

int32_t cam_pos2tilt(const cam_conv *conv, const pt32 *pos, double *tilt) {
  if (conv == nullptr || pos == nullptr || tilt == nullptr) return -1;
  if (conv->model == cam_model::pinhole) {
    pt32 agl{};
    const int32_t ok = cam_pos2agl(conv, pos, &agl);
    if (ok == 1) *tilt = agl.y;
    return ok;
  }
  if (cam_fisheye_master(conv) && fs_pos_outside(pos->x, pos->y, conv->cx, conv->cy, conv->cr) == 1)
    return 0;
  double ax = 0, ay = 0;
  if (conv->model == cam_model::fisheye) {
    fs_pos2hagl(pos->x, pos->y, conv->cx, conv->cy, conv->cr, conv->f1, conv->f2, conv->f3,
                conv->mat, &ax, &ay);
  } else {
    double d[3];
    gp_object_dir(conv->gp, {conv->cx, conv->cy, conv->cr, conv->f1, conv->f2, conv->f3},
                  conv->vertical, pos->x, pos->y, conv->half_w, conv->half_h, d);
    gp_angles_d(d, &ax, &ay);
  }
  *tilt = ay;
  return 1;
}

int32_t cam_rect_spans(const cam_conv *conv, const int32_t rect[4], int32_t *pan_span,
                       int32_t *tilt_span) {
  if (conv == nullptr || rect == nullptr || pan_span == nullptr || tilt_span == nullptr) return -1;
  if (!cam_fisheye_master(conv)) return 0;
  const int32_t xs[4] = {rect[0], rect[2], rect[0], rect[2]};
  const int32_t ys[4] = {rect[1], rect[1], rect[3], rect[3]};
  for (int i = 0; i < 4; ++i)
    if (fs_pos_outside(xs[i], ys[i], conv->cx, conv->cy, conv->cr) == 1) return 0;
  double ax[4], ay[4];
  if (conv->model == cam_model::fisheye) {
    fs_rect_corners(rect[0], rect[1], rect[2], rect[3], conv->cx, conv->cy, conv->cr, conv->f1,
                    conv->f2, conv->f3, conv->mat, ax, ay);
  } else {
    // The location job's corners of a ground-plane fisheye: points on the ground.
    const gp_lens lens{conv->cx, conv->cy, conv->cr, conv->f1, conv->f2, conv->f3};
    for (int i = 0; i < 4; ++i) {
      double d[3];
      gp_ground_dir(conv->gp, lens, xs[i], ys[i], d);
      gp_angles_d(d, &ax[i], &ay[i]);
    }
  }
  corner_spans(ax, ay, pan_span, tilt_span);
  return 1;
}

int32_t cam_pos2agl_many(const cam_conv *conv, const pt32 *pos, int32_t n, pt32 *agl) {
  if (conv == nullptr || pos == nullptr || agl == nullptr) return -1;
  if (conv->model == cam_model::pinhole) {
    cio_pos2agl_many(conv->cio, conv->axis, pos, n, agl);
    return 1;
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t same = -1;
    for (int32_t j = 0; j < i; ++j)
      if (pos[j].x == pos[i].x && pos[j].y == pos[i].y) same = j;
    if (same >= 0) {
      agl[i] = agl[same];
    } else if (cam_pos2agl(conv, &pos[i], &agl[i]) != 1) {
      return 0;
    }
  }
  return 1;
}

}  // namespace zelt
