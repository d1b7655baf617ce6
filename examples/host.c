/*
 * Example host: loads libzeltracking.so at run time as a video-management
 * host would, sizes and initialises one instance, configures it and prints
 * what the library reports back.
 *
 * Usage: zelt_example_host [path/to/libzeltracking.so]
 * The library's own trace lines go to standard output as well; the lines of
 * this host start with "host:".
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "koram_track_fs.h"

#ifndef ZELT_DEFAULT_LIB
#define ZELT_DEFAULT_LIB "libzeltracking.so"
#endif

typedef int32_t (*calmemsize_fn)(const KORAM_TRACK_FS_INIT_PARAM *);
typedef int32_t (*init_fn)(void *, const KORAM_TRACK_FS_INIT_PARAM *);
typedef int32_t (*setconfig_fn)(void *, const KORAM_TRACK_FS_CONFIG *);
typedef int32_t (*getconfig_fn)(void *, KORAM_TRACK_FS_CONFIG *);
typedef int32_t (*exit_fn)(void);

struct api {
  calmemsize_fn CalMemSize;
  init_fn Init;
  setconfig_fn SetConfig;
  getconfig_fn GetConfig;
  exit_fn Exit;
};

static void *need(void *lib, const char *name) {
  void *f = dlsym(lib, name);
  if (f == NULL) {
    fprintf(stderr, "host: %s missing: %s\n", name, dlerror());
    exit(1);
  }
  return f;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : ZELT_DEFAULT_LIB;
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "host: cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  struct api zt;
  *(void **)&zt.CalMemSize = need(lib, "KORAM_TRACK_FS_CalMemSize");
  *(void **)&zt.Init = need(lib, "KORAM_TRACK_FS_Init");
  *(void **)&zt.SetConfig = need(lib, "KORAM_TRACK_FS_SetConfig");
  *(void **)&zt.GetConfig = need(lib, "KORAM_TRACK_FS_GetConfig");
  *(void **)&zt.Exit = need(lib, "KORAM_TRACK_FS_Exit");

  static int32_t zoom_list[] = {10, 20, 30, 40, 50, 60, 80, 100, 120, 150, 200};
  KORAM_TRACK_FS_INIT_PARAM init;
  memset(&init, 0, sizeof init);
  init.mimg_width = 1920;
  init.mimg_height = 1080;
  init.himg_width = 1920;
  init.himg_height = 1080;
  init.timg_width = 352;
  init.timg_height = 288;
  init.zoom_list = zoom_list;
  init.zoom_list_size = (int32_t)(sizeof zoom_list / sizeof zoom_list[0]);

  int32_t size = zt.CalMemSize(&init);
  if (size <= 0) {
    fprintf(stderr, "host: CalMemSize refused the init record\n");
    return 1;
  }
  void *mem = malloc((size_t)size);
  if (mem == NULL) {
    fprintf(stderr, "host: out of memory\n");
    return 1;
  }
  int32_t used = zt.Init(mem, &init);
  printf("host: CalMemSize %d, Init used %d\n", size, used);

  KORAM_TRACK_FS_CONFIG cfg;
  zt.GetConfig(mem, &cfg);
  /* The centre and radius go in as 1/8192 of the picture, come out in px. */
  cfg.cx = 4096;
  cfg.cy = 4096;
  cfg.cr = 4096;
  cfg.dw_manual = 0;
  cfg.dw_type = 2;
  cfg.mcam_type = 1;
  zt.SetConfig(mem, &cfg);
  memset(&cfg, 0, sizeof cfg);
  zt.GetConfig(mem, &cfg);
  printf("host: picture %d x %d, dome %d x %d, hfov %d\n", cfg.mimg_width, cfg.mimg_height,
         cfg.himg_width, cfg.himg_height, cfg.hfov);
  printf("host: mcam_type %d, calibration picture %d x %d, dewarp radius %d scale %d\n",
         cfg.mcam_type, cfg.CW, cfg.CH, cfg.dw_radius, cfg.dw_scale);
  printf("host: lens circle centre (%d, %d) radius %d px, f1 %d f2 %d f3 %d\n", cfg.cx, cfg.cy,
         cfg.cr, cfg.f1, cfg.f2, cfg.f3);

  zt.Exit();
  free(mem);
  dlclose(lib);
  return 0;
}
