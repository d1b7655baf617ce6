/*
 * Example host: loads the library at run time as a video-management
 * host would, sizes and initialises one instance, configures it and prints
 * what the library reports back; then, for a pinhole and a fisheye master
 * camera, calibrates a built-in set of point pairs, locates a few points and
 * a rectangle, and (pinhole only) tracks a scripted object frame by frame.
 *
 * Usage: zelt_example_host [path/to/libzeltracking.so | path\to\zeltracking.dll]
 * It loads with LoadLibrary and GetProcAddress on Windows, dlopen and dlsym
 * elsewhere.
 * The library's own trace lines go to standard output as well; the lines of
 * this host start with "host:".
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "koram_track_fs.h"

#ifdef _WIN32
#include <windows.h>
#ifndef ZELT_DEFAULT_LIB
#define ZELT_DEFAULT_LIB "zeltracking.dll"
#endif
typedef HMODULE lib_handle;
static lib_handle lib_open(const char *path) { return LoadLibraryA(path); }
static void *lib_symbol(lib_handle lib, const char *name) {
  /* A function address as GetProcAddress gives it; the cast through an
   * integer keeps the conversion defined for the compiler. */
  return (void *)(uintptr_t)GetProcAddress(lib, name);
}
static void lib_close(lib_handle lib) { FreeLibrary(lib); }
static const char *lib_error(void) {
  static char msg[32];
  snprintf(msg, sizeof msg, "error %lu", (unsigned long)GetLastError());
  return msg;
}
#else
#include <dlfcn.h>
#ifndef ZELT_DEFAULT_LIB
#define ZELT_DEFAULT_LIB "libzeltracking.so"
#endif
typedef void *lib_handle;
static lib_handle lib_open(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void *lib_symbol(lib_handle lib, const char *name) { return dlsym(lib, name); }
static void lib_close(lib_handle lib) { dlclose(lib); }
static const char *lib_error(void) { return dlerror(); }
#endif

typedef int32_t (*calmemsize_fn)(const KORAM_TRACK_FS_INIT_PARAM *);
typedef int32_t (*init_fn)(void *, const KORAM_TRACK_FS_INIT_PARAM *);
typedef int32_t (*setconfig_fn)(void *, const KORAM_TRACK_FS_CONFIG *);
typedef int32_t (*getconfig_fn)(void *, KORAM_TRACK_FS_CONFIG *);
typedef int32_t (*exit_fn)(void);
typedef int32_t (*cali_fn)(void *, const KORAM_TRACK_FS_CALI_IN *, KORAM_TRACK_FS_CALI_OUT *);
typedef int32_t (*locate_fn)(void *, const KORAM_TRACK_FS_LOCATE_IN *, KORAM_TRACK_FS_LOCATE_OUT *);
typedef int32_t (*tracking_fn)(void *, const KORAM_TRACK_FS_TRACK_IN *, KORAM_TRACK_FS_TRACK_OUT *);

struct api {
  calmemsize_fn CalMemSize;
  init_fn Init;
  setconfig_fn SetConfig;
  getconfig_fn GetConfig;
  exit_fn Exit;
  cali_fn Cali;
  locate_fn Locate;
  tracking_fn tracking;
};

static void *need(lib_handle lib, const char *name) {
  void *f = lib_symbol(lib, name);
  if (f == NULL) {
    fprintf(stderr, "host: %s missing: %s\n", name, lib_error());
    exit(1);
  }
  return f;
}

/* Point pairs of a pinhole master camera (1920 x 1080) and its dome: the
 * master pixel in 1/8192 of the picture, the dome pan and tilt (tenths of a
 * degree) that centre the dome on the same spot. */
static int32_t pin_px[] = {1903, 6294, 2326, 5871, 4096, 3072, 5018, 2748};
static int32_t pin_py[] = {2777, 2777, 5871, 5871, 4096, 3399, 4908, 5447};
static int32_t pin_ax[] = {2600, 2200, 2600, 2200, 2400, 2500, 2300, 2550};
static int32_t pin_ay[] = {200, 200, 400, 400, 300, 250, 350, 380};

static void locate_print(struct api *zt, void *mem, const void *mat, int32_t mat_size, int16_t l,
                         int16_t t, int16_t r, int16_t b) {
  KORAM_TRACK_FS_LOCATE_IN in;
  KORAM_TRACK_FS_LOCATE_OUT out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.mat = mat;
  in.mat_size = mat_size;
  in.left = l;
  in.top = t;
  in.right = r;
  in.bottom = b;
  in.mimg_width = 1920;
  in.mimg_height = 1080;
  in.PTZ_mul = 1;
  in.direc_mul = 1;
  int32_t st = zt->Locate(mem, &in, &out);
  printf("host: locate (%d,%d)-(%d,%d): status %d, pan %d, tilt %d, zoom %d\n", l, t, r, b, st,
         out.hcam_ax, out.hcam_ay, out.hcam_zoom_mul);
}

static void pinhole_pair(struct api *zt, void *mem, KORAM_TRACK_FS_CONFIG *cfg) {
  printf("host: --- pinhole master camera\n");
  cfg->dw_manual = 1;
  cfg->mcam_type = 1;
  cfg->CW = 1280;
  cfg->CH = 960;
  cfg->mimg_width = 1920;
  cfg->mimg_height = 1080;
  cfg->himg_width = 1920;
  cfg->himg_height = 1080;
  zt->SetConfig(mem, cfg);

  KORAM_TRACK_FS_CALI_IN in;
  KORAM_TRACK_FS_CALI_OUT out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.count = 8;
  in.mcam_px = pin_px;
  in.mcam_py = pin_py;
  in.hcam_ax = pin_ax;
  in.hcam_ay = pin_ay;
  in.mimg_width = 1920;
  in.mimg_height = 1080;
  int32_t st = zt->Cali(mem, &in, &out);
  if (st != 1 || out.mat_size != 24) {
    printf("host: pinhole calibration failed: %d\n", st);
    return;
  }
  int32_t rec[6]; /* the host keeps its own copy of the result */
  memcpy(rec, out.mat, sizeof rec);
  printf("host: pinhole record fx %d fy %d u0 %d v0 %d a0 %d b0 %d\n", rec[0], rec[1], rec[2],
         rec[3], rec[4], rec[5]);

  locate_print(zt, mem, rec, 24, 4096, 4096, 4096, 4096);
  locate_print(zt, mem, rec, 24, 1903, 2777, 1903, 2777);
  locate_print(zt, mem, rec, 24, 3000, 3000, 5000, 5000);

  /* Tracking: an object crossing the picture, one call per frame. */
  int32_t id = 7;
  KORAM_TRACK_FS_RECT rect, hist[30];
  KORAM_TRACK_FS_TRACK_IN tin;
  KORAM_TRACK_FS_TRACK_OUT tout;
  memset(&tin, 0, sizeof tin);
  tin.mimg_width = 1920;
  tin.mimg_height = 1080;
  tin.timg_width = 352;
  tin.timg_height = 288;
  tin.mat = rec;
  tin.mat_size = 24;
  tin.num = 1;
  tin.id = &id;
  tin.rect = &rect;
  tin.history = hist;
  tin.hcam_cur_mul = 10;
  for (int f = 0; f < 30; ++f) {
    int16_t x = (int16_t)(300 + 8 * f);
    rect.ul.x = x;
    rect.ul.y = 450;
    rect.lr.x = (int16_t)(x + 60);
    rect.lr.y = 560;
    int n = f + 1 < 30 ? f + 1 : 30;
    for (int k = 0; k < n; ++k) {
      hist[k] = rect;
      hist[k].ul.x = (int16_t)(x - 8 * k);
      hist[k].lr.x = (int16_t)(x - 8 * k + 60);
    }
    tin.trk_len = n;
    memset(&tout, 0, sizeof tout);
    st = zt->tracking(mem, &tin, &tout);
    printf("host: frame %2d: status %d, action %2d, pan %4d, tilt %4d, speed %5d %5d, zoom %d\n",
           f + 1, st, tout.cam_action, tout.hcam_ax, tout.hcam_ay, tout.hcam_vx, tout.hcam_vy,
           tout.hcam_zoom_mul);
  }
}

static void fisheye_pair(struct api *zt, void *mem, KORAM_TRACK_FS_CONFIG *cfg) {
  printf("host: --- fisheye master camera\n");
  /* A 2048 x 2048 fisheye picture, lens circle centred, radius 1000 px. */
  cfg->mcam_type = 4;
  cfg->mimg_width = 2048;
  cfg->mimg_height = 2048;
  cfg->cx = 4096;
  cfg->cy = 4096;
  cfg->cr = 4000;
  cfg->f1 = 0;
  cfg->f2 = -90000;
  cfg->f3 = 90000;
  cfg->zoom_mode = 1;
  zt->SetConfig(mem, cfg);

  /* Pairs of a dome that looks where the lens looks, turned by half a turn. */
  static int32_t px[] = {4096, 6096, 2096, 4096, 5200, 3200, 4800, 3600};
  static int32_t py[] = {6096, 4096, 4096, 2096, 5200, 5000, 2800, 3600};
  static int32_t ax[] = {0, 900, 2700, 1800, 450, 3153, 1515, 2250};
  static int32_t ay[] = {450, 450, 450, 450, 548, 613, 568, 742};
  KORAM_TRACK_FS_CALI_IN in;
  KORAM_TRACK_FS_CALI_OUT out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.count = 8;
  in.mcam_px = px;
  in.mcam_py = py;
  in.hcam_ax = ax;
  in.hcam_ay = ay;
  in.mimg_width = 2048;
  in.mimg_height = 2048;
  int32_t st = zt->Cali(mem, &in, &out);
  if (st != 1 || out.mat_size != 72) {
    printf("host: fisheye calibration failed: %d\n", st);
    return;
  }
  double mat[9];
  memcpy(mat, out.mat, sizeof mat);
  printf("host: fisheye matrix\n");
  for (int i = 0; i < 3; ++i)
    printf("host:   %9.5f %9.5f %9.5f\n", mat[3 * i], mat[3 * i + 1], mat[3 * i + 2]);

  locate_print(zt, mem, mat, 72, 4096, 6096, 4096, 6096);
  locate_print(zt, mem, mat, 72, 5600, 4000, 6000, 4400);
  locate_print(zt, mem, mat, 72, 4096, 8190, 4096, 8190); /* outside the circle */
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : ZELT_DEFAULT_LIB;
  lib_handle lib = lib_open(path);
  if (lib == NULL) {
    fprintf(stderr, "host: cannot load %s: %s\n", path, lib_error());
    return 1;
  }
  struct api zt;
  *(void **)&zt.CalMemSize = need(lib, "KORAM_TRACK_FS_CalMemSize");
  *(void **)&zt.Init = need(lib, "KORAM_TRACK_FS_Init");
  *(void **)&zt.SetConfig = need(lib, "KORAM_TRACK_FS_SetConfig");
  *(void **)&zt.GetConfig = need(lib, "KORAM_TRACK_FS_GetConfig");
  *(void **)&zt.Exit = need(lib, "KORAM_TRACK_FS_Exit");
  *(void **)&zt.Cali = need(lib, "KORAM_TRACK_FS_Cali");
  *(void **)&zt.Locate = need(lib, "KORAM_TRACK_FS_Locate");
  *(void **)&zt.tracking = need(lib, "KORAM_TRACK_FS_tracking");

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

  pinhole_pair(&zt, mem, &cfg);
  fisheye_pair(&zt, mem, &cfg);

  zt.Exit();
  free(mem);
  lib_close(lib);
  return 0;
}
