/* A minimal host of the installed library: sizes and initialises an
 * instance, stores a pinhole camera record and locates the picture centre,
 * which must point the dome along the camera axis. Prints one line and exits
 * with 0 when every answer is the expected one. */
#include <koram_track_fs.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  int32_t zoom[8] = {10, 20, 30, 40, 50, 60, 80, 100};
  KORAM_TRACK_FS_INIT_PARAM ip = {0};
  KORAM_TRACK_FS_CONFIG cfg = {0};
  KORAM_TRACK_FS_LOCATE_IN in = {0};
  KORAM_TRACK_FS_LOCATE_OUT out = {0};
  /* fx, fy (tenths of a pixel), u0, v0, a0, b0 (tenths of a degree) */
  int32_t cam[6] = {12000, 12000, 960, 540, 0, 300};
  int32_t size, used, st;
  void *mem;

  ip.mimg_width = 1920;
  ip.mimg_height = 1080;
  ip.himg_width = 1920;
  ip.himg_height = 1080;
  ip.timg_width = 352;
  ip.timg_height = 288;
  ip.zoom_list = zoom;
  ip.zoom_list_size = 8;
  size = KORAM_TRACK_FS_CalMemSize(&ip);
  mem = size > 0 ? malloc((size_t)size) : NULL;
  if (mem == NULL) return 1;
  used = KORAM_TRACK_FS_Init(mem, &ip);
  if (used <= 0 || used > size || KORAM_TRACK_FS_GetConfig(mem, &cfg) != 1) return 2;
  cfg.dw_manual = 1; /* the calibration picture is the master picture */
  cfg.CW = 1920;
  cfg.CH = 1080;
  if (KORAM_TRACK_FS_SetConfig(mem, &cfg) != 1) return 3;

  in.mat = cam;
  in.mat_size = 24;
  in.left = in.right = 4096; /* the centre, in 1/8192 of the picture */
  in.top = in.bottom = 4096;
  in.mimg_width = 1920;
  in.mimg_height = 1080;
  in.PTZ_mul = 1;
  in.direc_mul = 1;
  st = KORAM_TRACK_FS_Locate(mem, &in, &out);
  free(mem);
  KORAM_TRACK_FS_Exit();
  fprintf(stderr, "consumer: size %d, locate %d -> pan %d tilt %d zoom %d\n", size, st, out.hcam_ax,
          out.hcam_ay, out.hcam_zoom_mul);
  /* Pan 0 of the camera record is 3600 in the dome's convention. */
  if (size != 16747744 || st != 1 || out.hcam_ax != 3600 || out.hcam_ay != 300) return 4;
  return 0;
}
