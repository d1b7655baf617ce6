/* The smallest linked host: quiet trace, one instance, an ordinary-lens
 * calibration from six point pairs of a 1920x1080 picture, then the dome
 * angles of the picture's centre. Build: cc minimal.c $(pkg-config --cflags
 * --libs zeltracking), or link ZELTracking::zeltracking with CMake. */
#include <koram_track_fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
  int32_t zoom[] = {10, 20, 40, 80}; /* the dome's zooms, tenths */
  /* Points in 1/8192 of the picture; pan and tilt in tenths of a degree. */
  int32_t x[] = {657, 7539, 4096, 657, 7539, 4096}, y[] = {819, 819, 3004, 7373, 7373, 7373};
  int32_t pan[] = {310, 3390, 50, 384, 3316, 50}, tilt[] = {133, 133, 239, 380, 380, 431};
  KORAM_TRACK_FS_TRACE quiet = {0};
  KORAM_TRACK_FS_INIT_PARAM ip = {0, 1920, 1080, 1920, 1080, 960, 540, 0, zoom, 4};
  KORAM_TRACK_FS_CALI_IN ci = {6, x, y, pan, tilt, 0, 0, 1920, 1080, 0};
  KORAM_TRACK_FS_CALI_OUT co;
  KORAM_TRACK_FS_LOCATE_IN li = {0};
  KORAM_TRACK_FS_LOCATE_OUT lo;
  unsigned char mat[KORAM_TRACK_FS_MAT_SIZE_PINHOLE]; /* the result, kept by the host */
  void *mem;

  quiet.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
  KORAM_TRACK_FS_SetTrace(NULL, &quiet); /* first: no trace lines, no trace files */
  mem = malloc((size_t)KORAM_TRACK_FS_CalMemSize(&ip));
  if (!mem || KORAM_TRACK_FS_Init(mem, &ip) < 0 || KORAM_TRACK_FS_Cali(mem, &ci, &co) != 1) return 1;
  memcpy(mat, co.mat, sizeof mat); /* before the next call on the instance */
  li.mat = mat;
  li.mat_size = sizeof mat;
  li.left = li.right = li.top = li.bottom = 4096; /* the centre */
  li.mimg_width = 1920;
  li.mimg_height = 1080;
  if (KORAM_TRACK_FS_Locate(mem, &li, &lo) != 1) return 1;
  printf("pan %.1f tilt %.1f zoom %.1f\n", lo.hcam_ax / 10.0, lo.hcam_ay / 10.0,
         lo.hcam_zoom_mul / 10.0);
  free(mem);
  return KORAM_TRACK_FS_Exit() == 1 ? 0 : 1;
}
