/*
 * koram_track_fs.h - public interface of the ZELTracking camera-linkage
 * library: a fixed master camera (fisheye or ordinary lens) paired with a
 * pan-tilt-zoom dome.
 *
 * This header is the reference of the interface: every exported function
 * has its paragraph above its declaration (what it does, its arguments,
 * every status it returns, what it prints and writes, its thread rule), and
 * every field of the records its meaning and unit. It is C99 and C++ clean
 * and needs nothing but <stdint.h>.
 *
 * Conventions shared by every record below:
 *  - every word is a signed 32-bit integer unless declared otherwise;
 *  - angles are in tenths of a degree: the dome's pan 0..3600, growing
 *    counterclockwise seen from above, its tilt 0 at the horizon and
 *    growing downward (900 straight down); docs/conventions.svg draws them
 *    with the picture's axes (x to the right, y downward). A dome that
 *    counts otherwise has its angles turned by the host (the zelt tool:
 *    --pan-direction cw, --tilt-sign up). Zoom multipliers in tenths
 *    (10 = 1x);
 *  - calibration points and located rectangles are given in 1/8192 of the
 *    picture width (x) and height (y), tracked rectangles in 1/1024; the
 *    library turns them into pixels as value x size / 8192 (or / 1024),
 *    a 32-bit product truncated toward zero;
 *  - fields named reservedN are part of the layout and are neither read nor
 *    written by the library.
 *
 * A record is a sequence of 32-bit words: an int32_t, a pointer (on a
 * 32-bit build) or two int16_t fields each. On a 32-bit build a record is
 * exactly those words in order, without padding; a 64-bit host gets the
 * natural C layout with 8-byte pointers.
 *
 * Life of an instance. The host owns the instance memory: it asks
 * KORAM_TRACK_FS_CalMemSize for the size, allocates the block (any
 * alignment), hands it to KORAM_TRACK_FS_Init and then the same address to
 * every later call; it frees the block itself after KORAM_TRACK_FS_Exit.
 * The library allocates nothing for an instance and keeps no pointer to it
 * between calls. Init marks the block as an instance living at that
 * address: every other call taking the block refuses (-1, with its
 * invalid-parameters line) a block that never saw Init, a copy of an
 * instance moved to another address (the block holds absolute addresses of
 * its parts), or a pointer into the middle of a block.
 *
 * Threads. The library owns no threads and takes no locks around an
 * instance: calls on one instance must not overlap (the host serialises
 * them). Different instances may be used from different threads at the
 * same time; they share only the process default of the trace output
 * (below) and the names of the trace files, so that concurrent calls
 * writing the same trace file in the same folder overwrite each other's.
 *
 * Refusals and their reasons. A call that refuses its arguments returns -1
 * (its paragraph lists the rules); a calibration or location that rejects
 * its input returns its own status (-6101, -6102, -6103, -6201). Either way
 * KORAM_TRACK_FS_LastError then tells why: a stable code and a short
 * English text naming the function, the argument or field and the rule,
 * such as "Locate: count 150 is above 100". Each instance keeps the reason
 * of its own last refusal, and each thread that of its last refused call
 * naming no instance, so that instances on separate threads never touch
 * each other's; a call that succeeds writes no reason.
 *
 * Trace output. Nearly every call prints trace lines, some of them in
 * Chinese in the GBK code page; each paragraph below names the lines that
 * tell its outcome, the Chinese ones by their meaning in quotes. Three
 * trace files are written, each opened, written from its start, cut to the
 * written length and closed within the call that writes it, so that it
 * holds exactly that call's lines: "locate.txt" (every Locate call that gets past its
 * null checks), "fscaileparam.txt" (every fisheye calibration) and
 * "fslocateparam.txt" (every fisheye location with a usable matrix). By
 * default the lines go to standard output and the files into the current
 * working directory; KORAM_TRACK_FS_SetTrace sends the lines to a callback
 * of the host, switches lines or files to UTF-8, moves the files into a
 * folder or switches either off. A trace file is never opened through a symbolic link
 * (or another reparse point), nor used when it is not a regular file (a FIFO
 * or a device; on Windows anything but a disk file), and opening one never
 * waits; one that cannot be opened that way is skipped: the call runs on
 * without it and its result does not change.
 *
 * Ordinary-lens calibration and the interpolation fallback. A rejected
 * ordinary-lens (pinhole) calibration (KORAM_TRACK_FS_Cali returns -6101)
 * switches that instance, and only that one, to a fallback for all its
 * later locations: KORAM_TRACK_FS_Locate then no longer converts through
 * the camera record it is given, but interpolates linearly between the
 * calibration pairs that the host passes to it (count, mcam_px ...
 * hcam_ay), inside their bounding box and beyond it with the box's slopes,
 * and zooms points by the fallback's own tilt table. Without such pairs
 * (count 0), with pairs that all share one x or one y, or with pans that
 * do not fall toward +x and tilts that do not grow toward +y across the
 * box, the location is refused (-1). The instance locates through the
 * camera record again after its next accepted ordinary-lens calibration,
 * or after Init. Fisheye calibrations and locations neither set nor read
 * this state, nor do ground-plane ones (KORAM_TRACK_FS_SetCaliModel).
 */
#ifndef KORAM_TRACK_FS_H
#define KORAM_TRACK_FS_H

#include <stdint.h>

/*
 * Version of this header. KORAM_TRACK_FS_Version() returns the number of
 * the library actually loaded, so that a host can compare the two.
 */
#define KORAM_TRACK_FS_VERSION_MAJOR 1 /* incompatible interface changes */
#define KORAM_TRACK_FS_VERSION_MINOR 0 /* new functions or fields, compatible */
#define KORAM_TRACK_FS_VERSION_PATCH 0 /* fixes without interface change */
/* MAJOR x 10000 + MINOR x 100 + PATCH: 10203 is version 1.2.3. */
#define KORAM_TRACK_FS_VERSION                                                 \
  (KORAM_TRACK_FS_VERSION_MAJOR * 10000 + KORAM_TRACK_FS_VERSION_MINOR * 100 + \
   KORAM_TRACK_FS_VERSION_PATCH)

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
/* Ground-plane calibration (KORAM_TRACK_FS_SetCaliModel) refused: */
#define KORAM_TRACK_FS_ERR_CALI_PLANE (-6102)    /* the pairs determine no plane */
#define KORAM_TRACK_FS_ERR_CALI_RESIDUAL (-6103) /* residuals above the bound */

/* Reason codes (KORAM_TRACK_FS_LastError): the kind of rule that a refused
   or rejected call broke. The reason's text names the function, the
   argument or field, its value and the rule. */
#define KORAM_TRACK_FS_REASON_NONE 0         /* no refusal since Init (or on the thread) */
#define KORAM_TRACK_FS_REASON_NULL 1         /* a null argument or pointer field */
#define KORAM_TRACK_FS_REASON_NO_INSTANCE 2  /* the block is not an instance */
#define KORAM_TRACK_FS_REASON_BUSY 3         /* the instance is in a call already */
#define KORAM_TRACK_FS_REASON_RANGE 4        /* a value outside its range */
#define KORAM_TRACK_FS_REASON_SETTING 5      /* a setting of the instance forbids the call */
#define KORAM_TRACK_FS_REASON_RESULT 6       /* a calibration result the call cannot use */
#define KORAM_TRACK_FS_REASON_FALLBACK 7     /* the interpolation fallback has no usable pairs */
#define KORAM_TRACK_FS_REASON_REJECTED 8     /* -6101: the fit is rejected */
#define KORAM_TRACK_FS_REASON_NO_PLANE 9     /* -6102: the pairs determine no plane */
#define KORAM_TRACK_FS_REASON_RESIDUALS 10   /* -6103: pointing errors above the bounds */
#define KORAM_TRACK_FS_REASON_OUTSIDE_LENS 11 /* -6201: outside the lens circle */
#define KORAM_TRACK_FS_REASON_NO_OBJECTS 12  /* tracking's 0: no objects in the frame */
#define KORAM_TRACK_FS_REASON_WORKSPACE 13   /* the call's workspace exceeds the instance's */
/* Bytes of the longest reason text, its terminating NUL included. */
#define KORAM_TRACK_FS_REASON_TEXT_MAX 160

/* Master camera models (KORAM_TRACK_FS_CONFIG.mcam_type): 4 the fisheye
   lens model; any other value an ordinary lens. */
#define KORAM_TRACK_FS_MCAM_FISHEYE 4

/* Capacities. More point pairs or objects are refused with -1; of a longer
   history the newest KORAM_TRACK_FS_MAX_TRK_POINTS rectangles are read. */
#define KORAM_TRACK_FS_MAX_CALI_POINTS 100 /* point pairs of Cali and Locate */
#define KORAM_TRACK_FS_MAX_OBJECTS 64      /* tracked objects of one frame */
#define KORAM_TRACK_FS_MAX_TRK_POINTS 30   /* history rectangles read */

/* Init values that a host may want to start from: the fisheye lens
   polynomial (thousandths of a degree, KORAM_TRACK_FS_CONFIG.f1..f3) and
   the calibration picture (CW x CH, pixels). */
#define KORAM_TRACK_FS_DEFAULT_LENS_F1 (-4453)
#define KORAM_TRACK_FS_DEFAULT_LENS_F2 (-88750)
#define KORAM_TRACK_FS_DEFAULT_LENS_F3 90000
#define KORAM_TRACK_FS_DEFAULT_CW 1280
#define KORAM_TRACK_FS_DEFAULT_CH 960

/* Size in bytes of a calibration result. */
#define KORAM_TRACK_FS_MAT_SIZE_FISHEYE 72 /* nine doubles, row-major 3x3 */
#define KORAM_TRACK_FS_MAT_SIZE_PINHOLE 24 /* fx, fy, u0, v0, a0, b0 */
#define KORAM_TRACK_FS_MAT_SIZE_GROUND 200 /* KORAM_TRACK_FS_GROUND_RESULT */

/* Calibration models (KORAM_TRACK_FS_SetCaliModel). */
#define KORAM_TRACK_FS_CALI_COLOCATED 0    /* the dome at the master camera */
#define KORAM_TRACK_FS_CALI_GROUND_PLANE 1 /* the dome anywhere, points on one plane */

/*
 * The ground-plane calibration result: 200 bytes, little-endian, laid out
 * as this record (no padding on any target). A host stores the bytes and
 * hands them back with mat_size 200, as it does the other results.
 *
 * Its first 8 bytes are a quiet NaN whose low 32 bits are zero: the
 * colocated models read a fisheye matrix's first entry or an ordinary-lens
 * record's focal length there, and refuse a NaN or a focal length of 0 (as
 * does an earlier version of this library), so the record is never misread
 * as one of theirs.
 *
 * The model: a ground point seen along the master camera's ray r lies in
 * the dome direction h r (up to a positive factor). r is, for a fisheye,
 * the lens model's unit ray of the pixel (x toward the picture's +x, y
 * toward its +y, z along the lens axis); for an ordinary lens ((x - u0) /
 * fx, (y - v0) / fy, 1) in pixels of the calibration picture (CW x CH).
 * Dome directions are (cos t cos p, cos t sin p, sin t) of the tilt t
 * (growing downward) and p = minus the dome's pan. h is scaled so that its
 * middle singular value is 1: then the plane is normal . X = 1 for the
 * points X = k r seen by the master camera (the master camera's distance to
 * the plane is the unit of length), and dome_to_master is where the master
 * camera lies seen from the dome, in the dome's axes, in that unit.
 */
typedef struct KORAM_TRACK_FS_GROUND_RESULT {
  uint32_t marker_lo; /* 0 */
  uint32_t marker_hi; /* 0x7FF80000: with marker_lo the quiet NaN */
  char tag[4];        /* "ZGPL" */
  int32_t version;    /* 1 */
  int32_t camera;     /* the master camera: 4 fisheye, 0 ordinary lens */
  int32_t pairs;      /* point pairs of the fit */
  int32_t flags;      /* KORAM_TRACK_FS_GROUND_LEVEL, _FOCAL_ASSUMED */
  int32_t reserved;   /* 0 */
  double rms_deg;     /* root mean square of the pairs' pointing errors, degrees */
  double max_deg;     /* the largest of them */
  double h[9];        /* row-major: master ray -> dome direction */
  double normal[3];   /* the ground plane, master camera's axes */
  double dome_to_master[3];
  double fx, fy, u0, v0; /* ordinary lens, calibration-picture pixels; 0 for a fisheye */
} KORAM_TRACK_FS_GROUND_RESULT;

/* KORAM_TRACK_FS_GROUND_RESULT.flags. LEVEL: the dome hangs too near the
   master camera for the pairs to show the plane, which is taken level
   under the dome. FOCAL_ASSUMED: ordinary lens, the pairs do not show the
   focal length; a field of view of 60 degrees is assumed. */
#define KORAM_TRACK_FS_GROUND_LEVEL 1
#define KORAM_TRACK_FS_GROUND_FOCAL_ASSUMED 2

/* Argument of CalMemSize and Init. */
typedef struct KORAM_TRACK_FS_INIT_PARAM {
  int32_t reserved0;
  int32_t mimg_width;  /* master picture width, pixels (> 0) */
  int32_t mimg_height; /* master picture height, pixels (> 0) */
  int32_t himg_width;  /* dome picture width, pixels */
  int32_t himg_height; /* dome picture height, pixels */
  int32_t timg_width;  /* picture of the tracked objects, pixels; kept by the
                          tracking control for the instance's life (tracking
                          refuses its frames while it is 0 or less) */
  int32_t timg_height; /* its height, the same */
  int32_t reserved7;
  int32_t *zoom_list;     /* zoom multipliers of the dome, tenths; Init copies
                             them for the location job, and the tracking
                             control keeps reading this table itself: the
                             host keeps it alive and unchanged for the
                             instance's life */
  int32_t zoom_list_size; /* entries of zoom_list (> 0) */
} KORAM_TRACK_FS_INIT_PARAM;

/*
 * Adjustable settings of an instance (SetConfig, GetConfig). SetConfig
 * stores every field listed here at once; the values below "Init:" are what
 * Init gives. No value is checked against a range. A setting takes effect
 * at the next call that reads it.
 */
typedef struct KORAM_TRACK_FS_CONFIG {
  /* Master picture size, pixels. The calibration pairs and located
     rectangles of an ordinary lens are rescaled from this picture into the
     CW x CH calibration picture; a fisheye location turns its rectangle
     into pixels of it; tracking brings its objects through it. Cali and
     Locate on an ordinary-lens instance, and tracking, refuse a size of 0
     or less. Init: the init record's. */
  int32_t mimg_width;
  int32_t mimg_height;
  /* Dome picture size, pixels. Every call derives the dome's vertical field
     of view from it (hfov x himg_height / himg_width); with a width of 0 or
     less a call takes 1920 x 1080 and an hfov of 600 instead, for that call
     only. The speed smoothing reads it too (no smoothing with a size of 0
     or less). Init: the init record's. */
  int32_t himg_width;
  int32_t himg_height;
  /* Zoom rule. Tracking: 2 the zoom the tracking control proposes from the
     followed object's size, 4 the tilt rule (hcam_way, hcam_wmul), any
     other value hcam_wmul itself. Fisheye location of a rectangle: 4 the
     tilt rule, any other value the zoom at which the rectangle's field of
     view fills the dome picture (hfov). The ordinary-lens location does
     not read it. Init: 2. */
  int32_t zoom_mode;
  /* Kept and reported only: handed to the zoom of the tracking frames,
     which does not read it. Init: 0. */
  int32_t hcam_aux;
  /* Reference tilt of the tilt rule, tenths of a degree (used in whole
     degrees, truncated). The tilt rule gives hcam_wmul x sin(hcam_way) /
     sin(tilt), both tilts clamped to 1..88 degrees, the result to
     10..200, then the nearest entry of the zoom table. Init: 300. */
  int32_t hcam_way;
  /* Zoom of the tilt rule at that reference tilt, tenths; the tracking zoom
     for a zoom_mode other than 2 and 4. Init: 10. */
  int32_t hcam_wmul;
  /* 0: SetConfig replaces dw_radius, dw_scale, dw_aux_x, dw_aux_y by the
     preset row of dw_type (1: 1200, 1177; 2: 720, 1331; 3: 1000, 1250;
     4: 750, 1400; 100: 250, 2600; any other value: 3300, 1024; both aux 0)
     and CW, CH by the row of mcam_type (0: 1920 x 1080; 1: 1280 x 960;
     2: 704 x 576; 3: 1280 x 720; any other value: 704 x 576). Any other
     value keeps the record's own. Init: 1. */
  int32_t dw_manual;
  /* Dewarp settings: sphere radius (pixels), scale (1/1024), two auxiliary
     words. Kept, reported and handed to the pixel rescale, which does not
     use them: they change no result. Init: 720, 1331, 0, 0. */
  int32_t dw_radius;
  int32_t dw_scale;
  int32_t dw_aux_x;
  int32_t dw_aux_y;
  /* Calibration picture size, pixels: the ordinary-lens calibration fits
     its camera record to pixels of this picture (the fit starts with the
     principal point at its centre), and location and tracking rescale into
     it. The fisheye model does not use it (its trace files show it).
     Init: 1280 x 960. */
  int32_t CW;
  int32_t CH;
  /* Fisheye lens circle: centre x, centre y and radius. SetConfig takes
     them in 1/8192 of this record's mimg_width (cx) and mimg_height (cy,
     and cr too) and stores pixels; GetConfig reports the pixels, so a
     record read back and set again unchanged does not give the same
     circle. A pixel farther from the centre than cr is outside the lens.
     Init: 0, 0, 0 (every pixel but the centre outside). */
  int32_t cx;
  int32_t cy;
  int32_t cr;
  /* Fisheye lens polynomial, thousandths of a degree: a pixel at distance r
     from the centre has the lens tilt (f1 t^2 + f2 t + f3) / 100 tenths of
     a degree, t = r / cr limited to 1. Init: -4453, -88750, 90000 (900,
     straight down, at the centre; -32 at the rim). */
  int32_t f1;
  int32_t f2;
  int32_t f3;
  /* Dewarp preset row, applied only when dw_manual is 0. Init: 0. */
  int32_t dw_type;
  /* Master camera model: 4 the fisheye lens model (72-byte direction
     matrix), any other value an ordinary lens (24-byte camera record);
     with dw_manual 0 it also picks CW and CH. Init: 0. */
  int32_t mcam_type;
  int32_t reserved_a; /* kept and reported only; Init: 102 */
  int32_t reserved24; /* not read by SetConfig, not written by GetConfig */
  int32_t reserved25;
  int32_t reserved26;
  int32_t reserved27;
  /* Kept and reported only; Init: 130, 1920, 1080, 1900, 60, 0. */
  int32_t reserved_b;
  int32_t reserved_c;
  int32_t reserved_d;
  int32_t reserved_e;
  int32_t reserved_f;
  int32_t reserved_g;
  /* The dome's horizontal field of view at zoom 1 (its widest), in TENTHS
     of a degree: 541 for a dome that sees 54.1 degrees. A host sets its
     dome's own value: every zoom taken from a field of view is
     proportional to it. On a fisheye instance it decides the field-of-view
     zoom of a located rectangle and the tracking zoom from the followed
     object's angular size (both with the vertical field derived from it
     and the dome picture); nothing else reads it. Init: 60 (6.0 degrees,
     a field several times narrower than a dome's at zoom 1, with which
     these zooms come out several times too small). */
  int32_t hfov;
} KORAM_TRACK_FS_CONFIG;

/* Argument of Cali. */
typedef struct KORAM_TRACK_FS_CALI_IN {
  int32_t count;    /* point pairs, 1 to 100 */
  int32_t *mcam_px; /* master x of each pair, 1/8192 of mimg_width */
  int32_t *mcam_py; /* master y, 1/8192 of mimg_height */
  int32_t *hcam_ax; /* dome pan that centres the dome on that point, tenths */
  int32_t *hcam_ay; /* dome tilt, tenths */
  int32_t reserved5;
  int32_t reserved6;
  int32_t mimg_width; /* size of the picture the x and y refer to, pixels */
  int32_t mimg_height;
  int32_t user_data; /* copied into the output */
} KORAM_TRACK_FS_CALI_IN;

/* Result of Cali. */
typedef struct KORAM_TRACK_FS_CALI_OUT {
  void *mat;        /* the result, inside the instance: copy mat_size bytes
                       before the next call on the instance */
  int32_t mat_size; /* 72 (fisheye), 24 (ordinary lens) or 200 (ground plane) */
  int32_t user_data;
} KORAM_TRACK_FS_CALI_OUT;

/* Argument of Locate. */
typedef struct KORAM_TRACK_FS_LOCATE_IN {
  const void *mat;  /* the stored calibration result */
  int32_t mat_size; /* its size in bytes: at least 72 for a fisheye
                       instance, 24 otherwise; exactly 200 for a
                       ground-plane result */
  int32_t count;    /* calibration pairs below, 0 to 100; read only by the
                       interpolation fallback of an ordinary lens */
  int32_t *mcam_px; /* the pairs as given to Cali: x, 1/8192 units */
  int32_t *mcam_py; /* y */
  int32_t *hcam_ax; /* dome pan, tenths */
  int32_t *hcam_ay; /* dome tilt, tenths */
  int16_t left;     /* the rectangle, 1/8192 units, each 0 or more; a */
  int16_t top;      /* rectangle of less than 4 square units is a point */
  int16_t right;
  int16_t bottom;
  int32_t reserved_r0;
  int32_t reserved_r1;
  int32_t mimg_width; /* size of the picture the rectangle refers to */
  int32_t mimg_height;
  int32_t PTZ_mul;   /* the dome's present zoom, whole units (ordinary lens,
                        rectangle zoom) */
  int32_t direc_mul; /* ordinary-lens rectangle zoom rule: 1 forward,
                        2 reverse, anything else zoom 0 */
  int32_t reserved_r2;
  int32_t user_data; /* copied into the output */
} KORAM_TRACK_FS_LOCATE_IN;

/* Result of Locate. */
typedef struct KORAM_TRACK_FS_LOCATE_OUT {
  int32_t hcam_ax;       /* dome pan, tenths */
  int32_t hcam_ay;       /* dome tilt, tenths */
  int32_t hcam_zoom_mul; /* zoom, tenths; -1: none decided */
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

/* Argument of tracking: one video frame. */
typedef struct KORAM_TRACK_FS_TRACK_IN {
  int32_t mimg_width; /* passed on, read by no job: the frame uses the */
  int32_t mimg_height; /* instance's master picture size */
  int32_t reserved2;
  int32_t reserved3;
  int32_t timg_width; /* picture of the tracked objects, pixels (> 0) */
  int32_t timg_height;
  const void *mat; /* the stored calibration result */
  int32_t mat_size; /* its size in bytes: at least 72 for a fisheye
                       instance, 24 otherwise; exactly 200 for a
                       ground-plane result */
  int32_t user_data; /* copied into the output */
  int32_t num;                     /* tracked objects, 1 to 64; 0: none */
  int32_t *id;                     /* num identifiers; a negative one
                                      cannot be followed */
  int32_t track_word;              /* passed on, read by no job */
  KORAM_TRACK_FS_RECT *rect;       /* num rectangles */
  int32_t index;                   /* position of the followed object in id */
  int32_t trk_len;                 /* rectangles in history; 0: none */
  /* The followed object's (the one at index) rectangles, whatever num is:
     newest first, entry 0 its rectangle in this frame (taken as where it
     is now), then one per earlier frame without gaps, restarted when the
     tracker gives the object a new identifier; the 30 newest are read.
     With trk_len 0 the library uses the rectangles of that identifier it
     saw in the frames before (its centres, the 30 newest, forgotten once
     the identifier is missing from a frame or a frame has no objects), so
     that a host whose tracker reports only the current boxes still gets
     speeds; a history the host passes is used as it is. */
  KORAM_TRACK_FS_RECT *history;
  int32_t hcam_cur_ax;             /* the dome's present pan, tenths */
  int32_t hcam_cur_ay;             /* its tilt */
  int32_t hcam_cur_mul;            /* its zoom, tenths */
  int32_t spd_smooth;              /* 1: speed smoothing on */
} KORAM_TRACK_FS_TRACK_IN;

/* Result of tracking: the command for the dome. */
typedef struct KORAM_TRACK_FS_TRACK_OUT {
  int32_t cam_action; /* KORAM_TRACK_FS_PTZ_CTRL_* */
  int32_t hcam_ax;    /* pan, tenths (POSITION: where to go, FOLLOW: the aim;
                         3600 with KEEP and with a STOP that aims nowhere) */
  int32_t hcam_ay;    /* tilt, tenths (0 on those frames) */
  int32_t hcam_vx; /* pan speed for FOLLOW, thousandths of a degree per frame
                      (the smoothing's own scale when it is on) */
  int32_t hcam_vy; /* tilt speed, the same; positive: downward */
  int32_t hcam_zoom_mul; /* zoom, tenths; -1: none decided */
  int32_t result7; /* always 0 */
  int32_t result8; /* always 0 */
  int32_t result12; /* result12 to result18: always 0 */
  int32_t result13;
  int32_t result14;
  int32_t result15;
  int32_t result16;
  int32_t result17;
  int32_t result18;
  int32_t user_data;
} KORAM_TRACK_FS_TRACK_OUT;

/*
 * KORAM_TRACK_FS_CalMemSize - bytes of instance memory for an init record.
 * param: the record Init will get; it reads mimg_width, mimg_height,
 * zoom_list (only that it is set) and zoom_list_size.
 * Returns the byte count (16747744 for a zoom table of 8 entries, growing
 * with the table; it includes 256 bytes for the alignment of any host
 * address), or -1 for a null record, a picture size of 0 or less, a null
 * zoom_list, a zoom_list_size of 0 or less, or a table so large that the
 * size would not fit an int32.
 * Prints two lines of the size calculation and its "memory size = %d"
 * line with the result, or its "invalid parameters" line on a refusal, to
 * the process default's output. No file.
 * Threads: any thread, at any time.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_CalMemSize(const KORAM_TRACK_FS_INIT_PARAM *param);

/*
 * KORAM_TRACK_FS_Init - lays out a fresh instance in mem.
 * mem: the host's block, at least what CalMemSize returned for the same
 * record (Init cannot check the size), any alignment; param: the record.
 * It copies the zoom table, sets every configuration field to its Init
 * value, resets the tracking state, the calibration outcome (no fallback)
 * and the instance's trace settings (a copy of the process default), and
 * marks the block as an instance at this address. Init on a block that
 * already holds an instance starts it afresh.
 * Returns the bytes used from mem, alignment gap included (never more than
 * CalMemSize returned), or -1 for a null mem or record (its "memory or
 * parameters missing" line) or for a record that CalMemSize refuses (its
 * "invalid parameters" line); a refusal writes nothing but its reason
 * (KORAM_TRACK_FS_LastError: the block's own when it is an instance
 * already, the thread's otherwise).
 * Prints the parameters, two lines of the layout and its "memory size =
 * %d" line with the result, to the process default's output. No file.
 * Threads: no other call on the same block may overlap it.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_Init(void *mem, const KORAM_TRACK_FS_INIT_PARAM *param);

/*
 * KORAM_TRACK_FS_SetConfig - stores a whole configuration record.
 * mem: an instance; cfg: the settings (each field above says what it does
 * and how it is stored). The tracking control keeps the picture sizes and
 * the zoom table it got at Init.
 * Returns 1, or -1 for a null argument or a block that is not an instance
 * (nothing changes; it prints its "memory or parameters missing" line).
 * Prints nothing on success. No file.
 * Threads: not concurrently with another call on the same instance.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_SetConfig(void *mem, const KORAM_TRACK_FS_CONFIG *cfg);

/*
 * KORAM_TRACK_FS_GetConfig - reports the instance's settings.
 * mem: an instance; cfg: filled with every field but reserved24 to
 * reserved27, which keep what the host left in them; cx, cy and cr come in
 * pixels.
 * Returns 1, or -1 for a null argument or a block that is not an instance
 * (cfg untouched; it prints its "memory or parameters missing" line).
 * Prints nothing on success. No file.
 * Threads: not concurrently with another call on the same instance.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_GetConfig(void *mem, KORAM_TRACK_FS_CONFIG *cfg);

/*
 * KORAM_TRACK_FS_SetCaliModel - the model the instance's later Cali calls
 * fit.
 * mem: an instance; model: KORAM_TRACK_FS_CALI_COLOCATED (what Init sets):
 * the models described at Cali, which take the dome to sit at the master
 * camera; or KORAM_TRACK_FS_CALI_GROUND_PLANE: the dome may hang anywhere
 * beside the master camera, and the calibration points and tracked objects
 * stand on one plane (the ground). Locate and tracking take the result of
 * either model whatever this setting is: they tell the ground-plane result
 * by its size (KORAM_TRACK_FS_MAT_SIZE_GROUND).
 * Ground-plane Cali, for either master camera: a direct linear fit of the
 * plane's homography from master rays to dome directions, refined by
 * Gauss-Newton on the pairs' pointing errors (at least 4 pairs, no three on
 * one line; 8 or more spread over the ground where targets walk, since 4
 * pairs fit exactly and nothing checks them against each other). An
 * ordinary lens's focal length is estimated from the fit (the dome hanging
 * level, square pixels); the master camera's picture sizes and CW x CH
 * are used as for the colocated fit. The fit is refused with -6102
 * (KORAM_TRACK_FS_ERR_CALI_PLANE) when the pairs determine no plane: fewer
 * than 4 pairs or distinct points, (nearly) all on one line or three of
 * four on one, a lens setting that gives no ray, a singular result, or no
 * plane in front of the master camera; and rejected with -6103
 * (KORAM_TRACK_FS_ERR_CALI_RESIDUAL) when the root mean square of the
 * pairs' pointing errors exceeds 0.75 degrees or one of them exceeds 2
 * degrees. Either way out->mat is null and mat_size 0, as for -6101; the
 * interpolation fallback of the ordinary lens is neither switched on nor
 * off. An accepted fit returns the KORAM_TRACK_FS_GROUND_RESULT record
 * (mat_size 200) in the call's workspace: copy it before the next call.
 * It prints a line with the camera and the count, and one with the
 * figures and the status; no trace file.
 * Returns 1, or -1 for a block that is not an instance or an unknown model
 * (nothing changes; it prints its "cali model param is error" line).
 * Threads: not concurrently with another call on the same instance.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL KORAM_TRACK_FS_SetCaliModel(void *mem,
                                                                              int32_t model);

/*
 * KORAM_TRACK_FS_Cali - calibrates the pair from point pairs.
 * mem: an instance; in: count pairs, each a point of the master picture
 * (1/8192 of in->mimg_width, in->mimg_height, turned into pixels of that
 * size) and the dome pan and tilt that centre the dome on it; out: the
 * result. By mcam_type: fisheye (4): the pixels become lens angles through
 * the lens circle and polynomial, and the direction matrix from lens to
 * dome directions is fitted by least squares (always accepted); its nine
 * doubles lie in the instance until the next fisheye calibration or Init.
 * Ordinary lens: the pixels are rescaled from the instance's mimg_width x
 * mimg_height into CW x CH and the six-value camera record is fitted; the
 * fit is rejected when its summed residuals exceed 100. Its record lies in
 * the call's workspace: it stays readable only until the next call on the
 * instance. Either way the host copies mat_size bytes from out->mat and
 * hands them back to Locate and tracking.
 * With the ground-plane model (KORAM_TRACK_FS_SetCaliModel) the fit is
 * that of its paragraph, with its statuses -6102 and -6103.
 * Returns 1 (out->mat, mat_size, user_data written); -6101 when the fit is
 * rejected (its "calibration failed" line; out->mat null, mat_size 0, user_data
 * untouched; an ordinary-lens instance falls back to interpolation, see the
 * top of this header, and an accepted one switches it back); -1 for a null
 * argument (its "memory or parameters missing" line), or
 * (its "invalid parameters" line) for a block that is not an instance, a
 * picture size of 0 or less, a count outside 1..100, a null array, or an
 * ordinary-lens instance whose own mimg_width or mimg_height is 0 or less;
 * out and the instance are then untouched.
 * Prints the count, every pair as given, the steps of the fit and the
 * result's size and address. The fisheye calibration writes
 * "fscaileparam.txt" (settings, pairs, the matrix).
 * Threads: not concurrently with another call on the same instance.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_Cali(void *mem, const KORAM_TRACK_FS_CALI_IN *in,
                    KORAM_TRACK_FS_CALI_OUT *out);

/*
 * KORAM_TRACK_FS_Locate - dome pan, tilt and zoom that frame a point or a
 * rectangle of the master picture.
 * mem: an instance; in: the stored calibration result, the rectangle and,
 * for the interpolation fallback, the calibration pairs; out: the answer.
 * Fisheye instance: the rectangle's centre, turned into pixels with the
 * instance's mimg_width x mimg_height, goes through the lens model and the
 * direction matrix. A point is zoomed by the tilt rule (hcam_way,
 * hcam_wmul); a rectangle by its field of view (hfov, nearest zoom-table
 * entry, at least 10) when its four corners lie inside the lens circle,
 * they span some angle and zoom_mode is not 4, otherwise by the tilt rule.
 * Ordinary lens: the centre is rescaled by CW / (instance's mimg_width) and
 * CH / (instance's mimg_height), turned into pixels with in->mimg_width and
 * in->mimg_height (the calibration picture's pixels when these are the
 * instance's size) and converted through the camera record; the pan is
 * given back as 3600 minus the record's pan, the dome's convention. After a
 * rejected calibration of this instance, the fallback interpolation
 * between the given pairs replaces that conversion, and its pan is given
 * as the pairs have it. A point is zoomed by its tilt (below 0: 60, up to
 * 10: 50, up to 20: 40, then the tilt rule; after the fallback 100, 80, 70,
 * 60 up to 30, 50 up to 40, then the tilt rule); a rectangle by its size
 * against the picture and the dome's present zoom PTZ_mul (direc_mul).
 * A ground-plane result (mat_size exactly 200, on an instance of the
 * camera it was made for): the centre, turned into pixels as above, is a
 * point on the ground (a point beyond the plane's horizon is taken far
 * away), its angles rounded to the nearest tenth, the dome's own pan; the
 * zoom rules are those above with these angles, without the fallback.
 * Returns 1; -6201 when the fisheye centre lies outside the lens circle
 * (out written all the same); -1 for a null argument
 * (its "memory or parameters missing" line, no file), for a block that is not an
 * instance, a null mat, a mat_size of 0 or less or below the instance's
 * result size (72 or 24), a picture size of 0 or less, a negative
 * rectangle field, a count above 100, a null array with a count above 0,
 * or an ordinary-lens instance without a master picture size
 * (its "invalid parameters" line; out untouched); and -1 from the location
 * itself, with out->hcam_ax and hcam_ay 0 and hcam_zoom_mul -1: a camera
 * record with a focal length of 0 ("the cali param is error !\n"), a
 * fisheye matrix that cannot be a direction matrix ("the fisheye mat param
 * is error !\n": an entry that is not finite, or the root-sum-square of
 * its nine entries below 1/256 or above 2^60; a rotation's is 1.73, and
 * Cali's fits lie inside unless their pairs cancel out, such as one point
 * given twice with opposite directions), or a fallback without usable
 * pairs: none ("the margin points error! \n"), all on one x or one y ("the
 * cali points are inline error !\n"), or pans at the box's left edge
 * below those at its right edge, or tilts at its top above those at its
 * bottom ("the margin angle error! \n"), or a ground-plane result whose
 * marker, tag or version is not this library's ("the ground plane result
 * tag is error !\n"), with an entry that is not finite or a focal length
 * that is not positive ("the ground plane result param is error !\n"), or
 * made for the other camera ("the ground plane result camera is error
 * !\n"). A ground-plane result of any other size than 200 goes to the
 * colocated model, which refuses its first word.
 * Prints the rectangle (its "input values %d %d %d %d" line), the steps,
 * and the result in four lines, the last ending in "ZELT_process ret is
 * %d\n" (the status before -10284 becomes -6201). Writes "locate.txt":
 * the invalid-parameters line of a refusal, or the rectangle line and the
 * four result lines. A fisheye location writes "fslocateparam.txt"
 * (settings, rectangle, the matrix, the result).
 * Threads: not concurrently with another call on the same instance.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_Locate(void *mem, const KORAM_TRACK_FS_LOCATE_IN *in,
                      KORAM_TRACK_FS_LOCATE_OUT *out);

/*
 * KORAM_TRACK_FS_tracking - one video frame: what the dome does next.
 * mem: an instance; in: the objects that the host's video analysis tracks
 * in this frame (rectangles in 1/1024 of timg_width x timg_height), which
 * one to follow (index), its recent rectangles, the dome's reading and the
 * smoothing switch; out: the command. Positions become dome angles the way
 * the instance was calibrated: an ordinary lens brings the objects into
 * the CW x CH calibration picture and converts through the camera record;
 * a fisheye instance scales them into pixels of the master picture (by
 * the picture sizes given at Init) and converts through the lens model and
 * the direction matrix (in->mat, nine doubles). A frame whose position
 * lies outside the lens circle gives STOP for that frame (a positioning
 * still due comes on a later frame). With a ground-plane result (mat_size
 * exactly 200) the positions go through that model instead, and the dome
 * aims at the centre of the followed object standing on the ground: the
 * ends of its rectangle along the picture's vertical (toward the point
 * straight below the master camera) are its feet, on the ground, and its
 * head, and the aim is half way up between them.
 * A newly followed identifier gets POSITION (the angles where the object
 * is expected when the dome arrives), then KEEP for five frames, then
 * FOLLOW with pan and tilt speeds toward it (ten times the change of the
 * dome angle toward the object over ten frames, averaged over recent
 * frames), or STOP while both speeds are within 20 of 0. No followable
 * object (index outside 0..num-1, or a negative identifier) gives STOP.
 * On a fisheye instance (either model) the tilt speed is instead the
 * change of the dome tilt from the oldest to the newest of the object's
 * last ten positions, per frame (a straight extrapolation in the fisheye
 * picture drifts toward the rim); the pan speed is the same.
 * With spd_smooth 1, on a frame that aims at the followed object
 * (POSITION, FOLLOW, and the STOP of a following frame within 20 of 0),
 * the speed smoothing (from the dome's reading and the dome picture size)
 * replaces both speeds by its own times 100, within -12000..12000, with
 * the signs of the control's; KEEP and the other STOP frames keep speeds 0
 * and leave the smoothing's state alone, and it is skipped on a frame
 * outside the lens circle. The zoom follows zoom_mode: 2 the zoom the
 * control proposes from the object's size (at most 8x; how many times it
 * fits into the tracking picture, for a fisheye instance its angular size
 * against the dome's field of view at zoom 1, hfov, with no zoom when a
 * corner lies outside the lens circle), 4 the tilt rule, any other value
 * hcam_wmul; it is held from frame to frame (hcam_cur_mul seeds it) and
 * renewed on POSITION and, once the instance has completed five calls of
 * Cali, Locate or tracking, on FOLLOW.
 * Returns 1 (out written); 0 on an instance when num is 0 or less (out
 * untouched; the instance forgets the rectangles it kept); -1 for a null
 * argument (its "memory or parameters missing" line), or, with its
 * "invalid parameters" line and out untouched, for a block that is not an
 * instance, a null id or rect,
 * num above 64, trk_len above 0 with a null history, a null mat, a
 * mat_size below the instance's result size (72 or 24), a camera record
 * with a focal length of 0, a tracking picture size of 0 or less (this
 * record's or the one given at Init), an instance without a master picture
 * size, a fisheye matrix that Locate refuses ("the fisheye mat param is
 * error !\n" first), or a ground-plane result it cannot use (as Locate
 * refuses it, its line first).
 * Prints, for every call past the null checks, eight opening lines (index,
 * the first rectangle, trk_len, the followed identifier or -1, num), then
 * the steps of the frame. No file.
 * Heap: none; its buffers are on the stack.
 * Threads: not concurrently with another call on the same instance.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_tracking(void *mem, const KORAM_TRACK_FS_TRACK_IN *in,
                        KORAM_TRACK_FS_TRACK_OUT *out);

/*
 * KORAM_TRACK_FS_Exit - the last call of a host: returns 1 and does
 * nothing else (the host frees its blocks). Prints nothing.
 * Threads: any thread, at any time.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL KORAM_TRACK_FS_Exit(void);

/*
 * Trace settings. A line callback receives one line per call: its bytes
 * without the newline (NUL-terminated) and their count; blank lines are not
 * delivered. It runs on the thread that called the library, inside that
 * call, before the call returns. A call that it makes for the same
 * instance (Init and SetConfig included) is refused: it returns -1 at once,
 * prints nothing and changes nothing; calls for other instances run as
 * usual. A callback set as the process default serves CalMemSize, Init
 * and calls that name no valid instance, from whatever thread makes them.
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
 * KORAM_TRACK_FS_SetTrace - where trace output goes.
 * mem: an instance (after Init), whose own output is set, or null for the
 * process default, which Init copies into every instance it lays out and
 * which serves CalMemSize, Init and the calls that name no valid instance;
 * trace: the settings, copied (the folder too), so the host's record may go
 * away after the call.
 * Returns 1, or -1 for a null record, an unknown encoding or flag, an empty
 * folder or one longer than KORAM_TRACK_FS_TRACE_FOLDER_MAX, or a block
 * that is not an instance; nothing changes then, and it prints its
 * "invalid parameters" line to the output in force before the call.
 * Prints nothing on success. No file.
 * Threads: setting the process default may overlap any other call (it is
 * taken under a lock); setting an instance's may not overlap another call
 * on that instance.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL
KORAM_TRACK_FS_SetTrace(void *mem, const KORAM_TRACK_FS_TRACE *trace);

/*
 * KORAM_TRACK_FS_Version - the version of the loaded library, as
 * KORAM_TRACK_FS_VERSION gives it (MAJOR x 10000 + MINOR x 100 + PATCH).
 * No arguments, no failure, no output.
 * Threads: any thread, at any time.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL KORAM_TRACK_FS_Version(void);

/*
 * KORAM_TRACK_FS_LastError - why the last refused or rejected call failed.
 * mem: an instance, whose own reason it gives: that of the last call on it
 * that returned -1, -6101, -6102, -6103 or -6201, or 0 from tracking. Any
 * other block, or null: the calling thread's reason, which every call that
 * names no instance sets when it fails (CalMemSize, Init on a block that
 * is no instance yet, any call with a null block or one that never saw
 * Init), as does a call refused because its instance is in a call already
 * (which touches nothing in the instance).
 * text, text_size: where the reason's text goes: short English (ASCII)
 * naming the function, the argument or field, its value and the rule, such
 * as "Locate: count 150 is above 100"; at most
 * KORAM_TRACK_FS_REASON_TEXT_MAX bytes with its NUL, cut to text_size - 1
 * bytes and NUL-terminated. Nothing is written with a null text or a
 * text_size of 0 or less.
 * Returns the reason's code, KORAM_TRACK_FS_REASON_*: _NONE (and an empty
 * text) when no call was refused on the instance since its Init, or on the
 * thread. A call that succeeds leaves the reason as it was; Init on a block
 * clears the block's.
 * The codes and texts are stable: a later version adds new ones, and
 * changes a text only where it was wrong.
 * Prints nothing, writes no file, changes nothing; costs the calls that
 * succeed nothing.
 * Threads: an instance's reason, not concurrently with another call on the
 * same instance (a trace callback of a call on it may read it); the
 * thread's, any time.
 */
KORAM_TRACK_FS_EXPORT int32_t KORAM_TRACK_FS_CALL KORAM_TRACK_FS_LastError(const void *mem,
                                                                            char *text,
                                                                            int32_t text_size);

#ifdef __cplusplus
}
#endif

#endif /* KORAM_TRACK_FS_H */
