/* The public header must compile as plain C99 with nothing else included. */
#include "koram_track_fs.h"

/* The version number is a preprocessor expression a host can test. */
#if KORAM_TRACK_FS_VERSION < 10000 || KORAM_TRACK_FS_VERSION_MAJOR < 1
#error "KORAM_TRACK_FS_VERSION is not usable in #if"
#endif

static void KORAM_TRACK_FS_CALL zelt_header_c99_line(void *user, const char *line, int32_t len) {
  (void)user;
  (void)line;
  (void)len;
}

int zelt_header_c99_check(void) {
  KORAM_TRACK_FS_INIT_PARAM p = {0};
  KORAM_TRACK_FS_TRACE t = {0};
  KORAM_TRACK_FS_GROUND_RESULT g = {0};
  int32_t(KORAM_TRACK_FS_CALL * version)(void) = KORAM_TRACK_FS_Version;
  int32_t(KORAM_TRACK_FS_CALL * model)(void *, int32_t) = KORAM_TRACK_FS_SetCaliModel;
  int32_t(KORAM_TRACK_FS_CALL * reason)(const void *, char *, int32_t) = KORAM_TRACK_FS_LastError;
  char text[KORAM_TRACK_FS_REASON_TEXT_MAX] = {0};
  t.line_fn = zelt_header_c99_line;
  t.encoding = KORAM_TRACK_FS_TRACE_UTF8;
  t.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
  g.camera = KORAM_TRACK_FS_MCAM_FISHEYE;
  g.flags = KORAM_TRACK_FS_GROUND_LEVEL | KORAM_TRACK_FS_GROUND_FOCAL_ASSUMED;
  return (int)sizeof(p) + (int)sizeof(t) + (int)sizeof(g) + (version != 0) + (model != 0) +
         KORAM_TRACK_FS_CALI_GROUND_PLANE + KORAM_TRACK_FS_ERR_CALI_PLANE +
         KORAM_TRACK_FS_ERR_CALI_RESIDUAL + (g.camera != 0) + (reason != 0) + (int)sizeof text +
         KORAM_TRACK_FS_REASON_WORKSPACE;
}
