/* Prints the layout of every record of koram_track_fs.h as the C compiler
   lays it out, for the Python package's layout test (test_layout.py):
     POINTER <size of a pointer>
     <RECORD> <sizeof>
     <RECORD>.<field> <offset> <size>      (nested fields as RECORD.ul.x)
   The records are named without the KORAM_TRACK_FS_ prefix. */
#include <stddef.h>
#include <stdio.h>

#include "koram_track_fs.h"

#define REC(T) printf(#T " %u\n", (unsigned)sizeof(KORAM_TRACK_FS_##T))
#define F(T, f)                                                                \
  printf(#T "." #f " %u %u\n", (unsigned)offsetof(KORAM_TRACK_FS_##T, f),      \
         (unsigned)sizeof(((KORAM_TRACK_FS_##T *)0)->f))

static void init_param(void) {
  REC(INIT_PARAM);
  F(INIT_PARAM, reserved0); F(INIT_PARAM, mimg_width); F(INIT_PARAM, mimg_height);
  F(INIT_PARAM, himg_width); F(INIT_PARAM, himg_height); F(INIT_PARAM, timg_width);
  F(INIT_PARAM, timg_height); F(INIT_PARAM, reserved7); F(INIT_PARAM, zoom_list);
  F(INIT_PARAM, zoom_list_size);
}

static void config(void) {
  REC(CONFIG);
  F(CONFIG, mimg_width); F(CONFIG, mimg_height); F(CONFIG, himg_width);
  F(CONFIG, himg_height); F(CONFIG, zoom_mode); F(CONFIG, hcam_aux); F(CONFIG, hcam_way);
  F(CONFIG, hcam_wmul); F(CONFIG, dw_manual); F(CONFIG, dw_radius); F(CONFIG, dw_scale);
  F(CONFIG, dw_aux_x); F(CONFIG, dw_aux_y); F(CONFIG, CW); F(CONFIG, CH); F(CONFIG, cx);
  F(CONFIG, cy); F(CONFIG, cr); F(CONFIG, f1); F(CONFIG, f2); F(CONFIG, f3);
  F(CONFIG, dw_type); F(CONFIG, mcam_type); F(CONFIG, reserved_a); F(CONFIG, reserved24);
  F(CONFIG, reserved25); F(CONFIG, reserved26); F(CONFIG, reserved27); F(CONFIG, reserved_b);
  F(CONFIG, reserved_c); F(CONFIG, reserved_d); F(CONFIG, reserved_e); F(CONFIG, reserved_f);
  F(CONFIG, reserved_g); F(CONFIG, hfov);
}

static void cali(void) {
  REC(CALI_IN);
  F(CALI_IN, count); F(CALI_IN, mcam_px); F(CALI_IN, mcam_py); F(CALI_IN, hcam_ax);
  F(CALI_IN, hcam_ay); F(CALI_IN, reserved5); F(CALI_IN, reserved6); F(CALI_IN, mimg_width);
  F(CALI_IN, mimg_height); F(CALI_IN, user_data);
  REC(CALI_OUT);
  F(CALI_OUT, mat); F(CALI_OUT, mat_size); F(CALI_OUT, user_data);
}

static void locate(void) {
  REC(LOCATE_IN);
  F(LOCATE_IN, mat); F(LOCATE_IN, mat_size); F(LOCATE_IN, count); F(LOCATE_IN, mcam_px);
  F(LOCATE_IN, mcam_py); F(LOCATE_IN, hcam_ax); F(LOCATE_IN, hcam_ay); F(LOCATE_IN, left);
  F(LOCATE_IN, top); F(LOCATE_IN, right); F(LOCATE_IN, bottom); F(LOCATE_IN, reserved_r0);
  F(LOCATE_IN, reserved_r1); F(LOCATE_IN, mimg_width); F(LOCATE_IN, mimg_height);
  F(LOCATE_IN, PTZ_mul); F(LOCATE_IN, direc_mul); F(LOCATE_IN, reserved_r2);
  F(LOCATE_IN, user_data);
  REC(LOCATE_OUT);
  F(LOCATE_OUT, hcam_ax); F(LOCATE_OUT, hcam_ay); F(LOCATE_OUT, hcam_zoom_mul);
  F(LOCATE_OUT, user_data);
}

static void track(void) {
  REC(POINT);
  F(POINT, x); F(POINT, y);
  REC(RECT);
  F(RECT, ul); F(RECT, ul.x); F(RECT, ul.y); F(RECT, lr); F(RECT, lr.x); F(RECT, lr.y);
  REC(TRACK_IN);
  F(TRACK_IN, mimg_width); F(TRACK_IN, mimg_height); F(TRACK_IN, reserved2);
  F(TRACK_IN, reserved3); F(TRACK_IN, timg_width); F(TRACK_IN, timg_height); F(TRACK_IN, mat);
  F(TRACK_IN, mat_size); F(TRACK_IN, user_data); F(TRACK_IN, num); F(TRACK_IN, id);
  F(TRACK_IN, track_word); F(TRACK_IN, rect); F(TRACK_IN, index); F(TRACK_IN, trk_len);
  F(TRACK_IN, history); F(TRACK_IN, hcam_cur_ax); F(TRACK_IN, hcam_cur_ay);
  F(TRACK_IN, hcam_cur_mul); F(TRACK_IN, spd_smooth);
  REC(TRACK_OUT);
  F(TRACK_OUT, cam_action); F(TRACK_OUT, hcam_ax); F(TRACK_OUT, hcam_ay); F(TRACK_OUT, hcam_vx);
  F(TRACK_OUT, hcam_vy); F(TRACK_OUT, hcam_zoom_mul); F(TRACK_OUT, result7);
  F(TRACK_OUT, result8); F(TRACK_OUT, result12); F(TRACK_OUT, result13);
  F(TRACK_OUT, result14); F(TRACK_OUT, result15); F(TRACK_OUT, result16);
  F(TRACK_OUT, result17); F(TRACK_OUT, result18); F(TRACK_OUT, user_data);
}

static void ground_result(void) {
  REC(GROUND_RESULT);
  F(GROUND_RESULT, marker_lo); F(GROUND_RESULT, marker_hi); F(GROUND_RESULT, tag);
  F(GROUND_RESULT, version); F(GROUND_RESULT, camera); F(GROUND_RESULT, pairs);
  F(GROUND_RESULT, flags); F(GROUND_RESULT, reserved); F(GROUND_RESULT, rms_deg);
  F(GROUND_RESULT, max_deg); F(GROUND_RESULT, h); F(GROUND_RESULT, normal);
  F(GROUND_RESULT, dome_to_master); F(GROUND_RESULT, fx); F(GROUND_RESULT, fy);
  F(GROUND_RESULT, u0); F(GROUND_RESULT, v0);
}

static void trace(void) {
  REC(TRACE);
  F(TRACE, line_fn); F(TRACE, user); F(TRACE, encoding); F(TRACE, flags); F(TRACE, folder);
}

int main(void) {
  printf("POINTER %u\n", (unsigned)sizeof(void *));
  init_param();
  config();
  cali();
  locate();
  track();
  ground_result();
  trace();
  return 0;
}
