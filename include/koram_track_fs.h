/*
 * koram_track_fs.h - public interface of the ZELTracking camera-linkage
 * library: a fixed master camera (fisheye or ordinary lens) paired with a
 * pan-tilt-zoom dome.
 *
 * Conventions shared by every record below:
 *  - every word is a signed 32-bit integer unless declared otherwise;
 *  - angles are in tenths of a degree, zoom multipliers in tenths (10 = 1x);
 *  - calibration points and located rectangles are given in 1/8192 of the
 *    picture width (x) and height (y), tracked rectangles in 1/1024;
 *  - fields named reservedN are part of the layout and are neither read nor
 *    written by the library.
 *
 * The records follow their word tables in order, so that on a 32-bit build
 * every record has exactly the documented byte layout; a 64-bit host gets the
 * natural C layout with 8-byte pointers.
 *
 * The host owns the instance memory: it asks KORAM_TRACK_FS_CalMemSize for
 * the size, allocates the block (any alignment) and hands the same address to
 * every later call. Calls on one instance must not overlap. Init marks the
 * block as an instance living at that address: every other call taking the
 * block refuses (-1) one that never saw Init, or a copy of an instance moved
 * to another address (the block holds absolute addresses of its parts).
 *
 * A rejected pinhole calibration (Cali returns -6101) switches that instance,
 * and only that one, to locating by interpolation between the calibration
 * points that the host passes to Locate (count, mcam_px ... hcam_ay), until
 * its next accepted pinhole calibration or its next Init.
 *
 * This header is C99 and C++ clean and needs nothing but <stdint.h>.
 */
#ifndef KORAM_TRACK_FS_H
#define KORAM_TRACK_FS_H

#include <stdint.h>

#if defined(_WIN32) && !defined(__x86_64__) && !defined(_M_X64)
#define KORAM_TRACK_FS_CALL __cdecl
#else
#define KORAM_TRACK_FS_CALL
#endif

#if defined(ZELT_BUILDING_LIBRARY) && defined(__GNUC__) && !defined(_WIN32)
#define KORAM_TRACK_FS_EXPORT __attribute__((visibility("default")))
#else
#define KORAM_TRACK_FS_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Dome command codes of KORAM_TRACK_FS_TRACK_OUT.cam_action. */
#define KORAM_TRACK_FS_PTZ_CTRL_STOP 2     /* stop the dome */
#define KORAM_TRACK_FS_PTZ_CTRL_FOLLOW 4   /* move with hcam_vx, hcam_vy */
#define KORAM_TRACK_FS_PTZ_CTRL_POSITION 8 /* go to hcam_ax, hcam_ay, zoom */
#define KORAM_TRACK_FS_PTZ_CTRL_KEEP 11    /* keep what the dome is doing */

/* Status codes besides 1 (success) and -1 (invalid arguments). */
#define KORAM_TRACK_FS_ERR_CALI (-6101)   /* calibration rejected */
#define KORAM_TRACK_FS_ERR_LOCATE (-6201) /* point outside the lens circle */

/* Size in bytes of a calibration result. */
#define KORAM_TRACK_FS_MAT_SIZE_FISHEYE 72 /* nine doubles, row-major 3x3 */
#define KORAM_TRACK_FS_MAT_SIZE_PINHOLE 24 /* fx, fy, u0, v0, a0, b0 */

/* Argument of CalMemSize and Init. */
typedef struct KORAM_TRACK_FS_INIT_PARAM {
  int32_t reserved0;
  int32_t mimg_width;  /* master picture width, pixels (> 0) */
  int32_t mimg_height; /* master picture height, pixels (> 0) */
  int32_t himg_width;  /* dome picture width, pixels */
  int32_t himg_height; /* dome picture height, pixels */
  int32_t timg_width;  /* picture of the tracked objects, pixels */
  int32_t timg_height;
  int32_t reserved7;
  int32_t *zoom_list;     /* zoom multipliers of the dome; kept alive and
                             unchanged by the host for the instance's life */
  int32_t zoom_list_size; /* entries of zoom_list (> 0) */
} KORAM_TRACK_FS_INIT_PARAM;

/* Adjustable settings (SetConfig, GetConfig). */
typedef struct KORAM_TRACK_FS_CONFIG {
  int32_t mimg_width;
  int32_t mimg_height;
  int32_t himg_width;
  int32_t himg_height;
  int32_t zoom_mode; /* 1 field of view, 2 target size, 4 tilt rule */
  int32_t hcam_aux;
  int32_t hcam_way;  /* reference tilt of the tilt zoom rule, tenths */
  int32_t hcam_wmul; /* zoom at that reference tilt, tenths */
  int32_t dw_manual; /* 0: take the preset rows for dw_type, mcam_type */
  int32_t dw_radius;
  int32_t dw_scale;
  int32_t dw_aux_x;
  int32_t dw_aux_y;
  int32_t CW; /* calibration picture width */
  int32_t CH; /* calibration picture height */
  int32_t cx; /* lens circle centre: set in 1/8192 of the width, got in px */
  int32_t cy; /* set in 1/8192 of the height, got in pixels */
  int32_t cr; /* radius: set in 1/8192 of the height, got in pixels */
  int32_t f1; /* lens polynomial coefficients */
  int32_t f2;
  int32_t f3;
  int32_t dw_type;
  int32_t mcam_type; /* 4: fisheye lens model; anything else: pinhole */
  int32_t reserved_a;
  int32_t reserved24;
  int32_t reserved25;
  int32_t reserved26;
  int32_t reserved27;
  int32_t reserved_b;
  int32_t reserved_c;
  int32_t reserved_d;
  int32_t reserved_e;
  int32_t reserved_f;
  int32_t reserved_g;
  int32_t hfov; /* dome horizontal field of view at zoom 1 */
} KORAM_TRACK_FS_CONFIG;

typedef struct KORAM_TRACK_FS_CALI_IN {
  int32_t count;    /* point pairs, 1 to 100 */
  int32_t *mcam_px; /* master x of each pair, 1/8192 of the width */
  int32_t *mcam_py; /* master y, 1/8192 of the height */
  int32_t *hcam_ax; /* dome pan centring that point, tenths of a degree */
  int32_t *hcam_ay; /* dome tilt */
  int32_t reserved5;
  int32_t reserved6;
  int32_t mimg_width; /* picture size the x and y refer to */
  int32_t mimg_height;
  int32_t user_data; /* copied into the output */
} KORAM_TRACK_FS_CALI_IN;

typedef struct KORAM_TRACK_FS_CALI_OUT {
  void *mat;        /* the result, inside the instance: copy mat_size bytes
                       before the next call on the instance */
  int32_t mat_size; /* 72 (fisheye) or 24 (pinhole) */
  int32_t user_data;
} KORAM_TRACK_FS_CALI_OUT;

typedef struct KORAM_TRACK_FS_LOCATE_IN {
  const void *mat;  /* the stored calibration result */
  int32_t mat_size; /* its size in bytes */
  int32_t count;    /* calibration pairs below (pinhole fallback), 0 to 100 */
  int32_t *mcam_px;
  int32_t *mcam_py;
  int32_t *hcam_ax;
  int32_t *hcam_ay;
  int16_t left; /* the rectangle, 1/8192 units; a point has zero size */
  int16_t top;
  int16_t right;
  int16_t bottom;
  int32_t reserved_r0;
  int32_t reserved_r1;
  int32_t mimg_width; /* picture size the rectangle refers to */
  int32_t mimg_height;
  int32_t PTZ_mul;   /* the dome's present zoom, whole units */
  int32_t direc_mul; /* rectangle zoom rule: 1 forward, 2 reverse */
  int32_t reserved_r2;
  int32_t user_data;
} KORAM_TRACK_FS_LOCATE_IN;

typedef struct KORAM_TRACK_FS_LOCATE_OUT {
  int32_t hcam_ax;
  int32_t hcam_ay;
  int32_t hcam_zoom_mul;
  int32_t user_data;
} KORAM_TRACK_FS_LOCATE_OUT;

typedef struct KORAM_TRACK_FS_POINT {
  int16_t x;
  int16_t y;
} KORAM_TRACK_FS_POINT;

/* A tracked rectangle in 1/1024 of the picture width and height. */
typedef struct KORAM_TRACK_FS_RECT {
  KORAM_TRACK_FS_POINT ul; /* upper-left corner */
  KORAM_TRACK_FS_POINT lr; /* lower-right corner */
} KORAM_TRACK_FS_RECT;

typedef struct KORAM_TRACK_FS_TRACK_IN {
  int32_t mimg_width;
  int32_t mimg_height;
  int32_t reserved2;
  int32_t reserved3;
  int32_t timg_width; /* picture of the tracked objects, pixels */
  int32_t timg_height;
  const void *mat; /* the stored pinhole calibration result */
  int32_t mat_size;
  int32_t user_data;
  int32_t num;                     /* tracked objects, 0 to 64 */
  int32_t *id;                     /* num identifiers */
  int32_t track_word;              /* passed on, read by no job */
  KORAM_TRACK_FS_RECT *rect;       /* num rectangles */
  int32_t index;                   /* position of the followed object in id */
  int32_t trk_len;                 /* rectangles in history */
  KORAM_TRACK_FS_RECT *history;    /* past positions, newest first (num 1) */
  int32_t hcam_cur_ax;             /* the dome's present pan, tenths */
  int32_t hcam_cur_ay;             /* its tilt */
  int32_t hcam_cur_mul;            /* its zoom, tenths */
  int32_t spd_smooth;              /* 1: speed smoothing on */
} KORAM_TRACK_FS_TRACK_IN;

typedef struct KORAM_TRACK_FS_TRACK_OUT {
  int32_t cam_action; /* KORAM_TRACK_FS_PTZ_CTRL_* */
  int32_t hcam_ax;
  int32_t hcam_ay;
  int32_t hcam_vx; /* pan speed, thousandths of a degree per frame */
  int32_t hcam_vy; /* tilt speed */
  int32_t hcam_zoom_mul;
  int32_t result7; /* always 0 */
  int32_t result8; /* always 0 */
  int32_t result12;
  int32_t result13;
  int32_t result14;
  int32_t result15;
  int32_t result16;
  int32_t result17;
  int32_t result18;
  int32_t user_data;
} KORAM_TRACK_FS_TRACK_OUT;

/* Bytes of instance memory needed, or -1. */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_CalMemSize(const KORAM_TRACK_FS_INIT_PARAM *param);

/* Lays out a fresh instance in mem; bytes used, or -1. */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_Init(void *mem, const KORAM_TRACK_FS_INIT_PARAM *param);

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_SetConfig(void *mem, const KORAM_TRACK_FS_CONFIG *cfg);

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_GetConfig(void *mem, KORAM_TRACK_FS_CONFIG *cfg);

/* 1 on success, -1 on invalid arguments, -6101 when the fit is rejected. */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_Cali(void *mem, const KORAM_TRACK_FS_CALI_IN *in,
                    KORAM_TRACK_FS_CALI_OUT *out);

/* 1 on success, -1 on invalid arguments, -6201 outside the lens circle. */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_Locate(void *mem, const KORAM_TRACK_FS_LOCATE_IN *in,
                      KORAM_TRACK_FS_LOCATE_OUT *out);

/* One video frame: 1 with a command in out, 0 for no objects, -1 refused. */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_tracking(void *mem, const KORAM_TRACK_FS_TRACK_IN *in,
                        KORAM_TRACK_FS_TRACK_OUT *out);

KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL KORAM_TRACK_FS_Exit(void);

/*
 * Trace output. Every call prints trace lines (GBK text on standard output)
 * and Locate, the fisheye calibration and the fisheye location write the
 * trace files "locate.txt", "fscaileparam.txt" and "fslocateparam.txt" into
 * the current directory. KORAM_TRACK_FS_SetTrace lets a host send the lines
 * elsewhere, change their encoding, move the files or switch either off.
 * A host that never calls it gets exactly that default output.
 *
 * A line callback receives one line per call: its bytes without the newline
 * (NUL-terminated) and their count; blank lines are not delivered. It runs
 * on the thread that called the library, inside that call, before the call
 * returns. It must not call the library for the same instance. A callback
 * set as the process default serves CalMemSize, Init and calls that name
 * no valid instance, from whatever thread makes them.
 */
typedef void(KORAM_TRACK_FS_CALL *KORAM_TRACK_FS_LINE_FN)(void *user, const char *line,
                                                           int32_t len);

/* KORAM_TRACK_FS_TRACE.encoding */
#define KORAM_TRACK_FS_TRACE_GBK 0  /* the library's own code page */
#define KORAM_TRACK_FS_TRACE_UTF8 1
/* KORAM_TRACK_FS_TRACE.flags */
#define KORAM_TRACK_FS_TRACE_NO_LINES 1 /* print no trace lines at all */
#define KORAM_TRACK_FS_TRACE_NO_FILES 2 /* write no trace files */
/* Longest folder accepted, in bytes, without its terminating NUL. */
#define KORAM_TRACK_FS_TRACE_FOLDER_MAX 1000

/* Argument of SetTrace. A record of zeros is the default output. */
typedef struct KORAM_TRACK_FS_TRACE {
  KORAM_TRACK_FS_LINE_FN line_fn; /* null: standard output */
  void *user;                     /* handed to line_fn */
  int32_t encoding;               /* of lines and files: KORAM_TRACK_FS_TRACE_GBK or _UTF8 */
  int32_t flags;                  /* KORAM_TRACK_FS_TRACE_NO_LINES | _NO_FILES, or 0 */
  const char *folder; /* folder of the trace files (copied; the names stay
                         fixed); null: the current directory */
} KORAM_TRACK_FS_TRACE;

/*
 * Sets where the trace output of one instance goes (mem: an instance after
 * Init) or the process default (mem null), which Init gives every instance
 * it lays out and which serves the calls that have no instance. 1 on
 * success; -1 for a null record, an unknown encoding or flag, an empty
 * folder or one longer than KORAM_TRACK_FS_TRACE_FOLDER_MAX, or a block
 * that is not an instance; nothing changes then. Setting the process
 * default may overlap other calls; setting an instance's may not.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_SetTrace(void *mem, const KORAM_TRACK_FS_TRACE *trace);

#ifdef __cplusplus
}
#endif

#endif /* KORAM_TRACK_FS_H */
