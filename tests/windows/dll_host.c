/* Links against the Windows DLL's import library through the public header:
 * every entry point must resolve under the header's cdecl declarations. */
#include <koram_track_fs.h>
#include <stddef.h>

static void KORAM_TRACK_FS_CALL on_line(void *user, const char *line, int32_t len) {
  (void)user;
  (void)line;
  (void)len;
}

int main(void) {
  KORAM_TRACK_FS_INIT_PARAM ip = {0};
  KORAM_TRACK_FS_CONFIG cfg = {0};
  KORAM_TRACK_FS_CALI_IN ci = {0};
  KORAM_TRACK_FS_CALI_OUT co = {0};
  KORAM_TRACK_FS_LOCATE_IN li = {0};
  KORAM_TRACK_FS_LOCATE_OUT lo = {0};
  KORAM_TRACK_FS_TRACK_IN ti = {0};
  KORAM_TRACK_FS_TRACK_OUT to = {0};
  KORAM_TRACK_FS_TRACE tr = {0};
  char why[KORAM_TRACK_FS_REASON_TEXT_MAX];
  tr.line_fn = on_line;
  int32_t r = KORAM_TRACK_FS_CalMemSize(&ip);
  r += KORAM_TRACK_FS_Init(NULL, &ip);
  r += KORAM_TRACK_FS_SetConfig(NULL, &cfg);
  r += KORAM_TRACK_FS_GetConfig(NULL, &cfg);
  r += KORAM_TRACK_FS_Cali(NULL, &ci, &co);
  r += KORAM_TRACK_FS_Locate(NULL, &li, &lo);
  r += KORAM_TRACK_FS_tracking(NULL, &ti, &to);
  r += KORAM_TRACK_FS_Exit();
  r += KORAM_TRACK_FS_SetTrace(NULL, &tr);
  r += KORAM_TRACK_FS_Version() == KORAM_TRACK_FS_VERSION ? 0 : 1;
  r += KORAM_TRACK_FS_SetCaliModel(NULL, KORAM_TRACK_FS_CALI_GROUND_PLANE);
  r += KORAM_TRACK_FS_LastError(NULL, why, (int32_t)sizeof why) == KORAM_TRACK_FS_REASON_NULL ? 0 : 1;
  return r == 0 ? 0 : 1;
}
