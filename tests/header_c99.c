/* The public header must compile as plain C99 with nothing else included. */
#include "koram_track_fs.h"

int zelt_header_c99_check(void) {
  KORAM_TRACK_FS_INIT_PARAM p = {0};
  return (int)sizeof(p);
}
