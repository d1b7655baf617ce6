// The ground-plane model: a dome anywhere beside the master camera, aimed at
// points that stand on one plane (the ground). A ground point seen along the
// master camera's ray r lies in the dome direction h r; a tracked object
// stands upright on the ground, its rectangle's lower end at its feet.
//
// Conventions:
//  - master rays are in the master camera's axes: for a fisheye the lens
//    model's unit ray of a pixel (x toward the picture's +x, y toward +y, z
//    along the lens axis, the azimuth atan2(dx, dy) and the lens polynomial's
//    tilt with pi itself, not the colocated model's 3.14); for an ordinary
//    lens ((x - u0) / fx, (y - v0) / fy, 1) in calibration-picture pixels;
//  - dome directions are (cos t cos p, cos t sin p, sin t) with the tilt t
//    growing downward and p the pan of the pinhole conversion's convention
//    (minus the dome's own pan), so that z points straight down;
//  - h has the middle singular value 1; the plane is n . X = 1 for the
//    points X = k r (the master camera's distance to the plane is the unit
//    of length); t is the master camera seen from the dome, in dome axes;
//    the rotation between the two cameras is then R = h - t n^T;
//  - angles leave in tenths of a degree, rounded to the nearest tenth.
// Pure arithmetic on the library's own math functions: no state, no
// allocation, no trace.
#pragma once

#include <cstdint>

#include "koram_track_fs.h"

namespace zelt {

inline constexpr int32_t GP_RESULT_SIZE = KORAM_TRACK_FS_MAT_SIZE_GROUND;
inline constexpr int32_t GP_VERSION = 1;
inline constexpr int32_t GP_CAMERA_PINHOLE = 0;
inline constexpr int32_t GP_CAMERA_FISHEYE = KORAM_TRACK_FS_MCAM_FISHEYE;
inline constexpr int32_t GP_FLAG_LEVEL = KORAM_TRACK_FS_GROUND_LEVEL;
inline constexpr int32_t GP_FLAG_FOCAL_ASSUMED = KORAM_TRACK_FS_GROUND_FOCAL_ASSUMED;
// First 8 bytes of the record: a quiet NaN whose low 32 bits are zero.
inline constexpr uint32_t GP_MARKER_LO = 0;
inline constexpr uint32_t GP_MARKER_HI = 0x7FF80000u;
inline constexpr char GP_TAG[4] = {'Z', 'G', 'P', 'L'};

// The model as the conversions use it.
struct gp_model {
  int32_t camera;  // GP_CAMERA_PINHOLE or GP_CAMERA_FISHEYE
  double h[9];     // master ray -> dome direction, row-major
  double n[3];     // the ground plane, n . X = 1
  double t[3];     // the master camera seen from the dome
  double fx, fy, u0, v0;  // ordinary lens, calibration-picture pixels
};

// What a fit states besides the model.
struct gp_figures {
  int32_t pairs;
  int32_t flags;  // GP_FLAG_*
  double rms_deg, max_deg;
  int32_t worst_pair;  // the pair of max_deg
  int32_t cause;       // GP_CAUSE_*: why a fit found no plane (GP_CAUSE_NONE otherwise)
};

// Why the pairs determine no ground plane.
inline constexpr int32_t GP_CAUSE_NONE = 0;
inline constexpr int32_t GP_CAUSE_FEW_PAIRS = 1;     // fewer than GP_MIN_PAIRS pairs
inline constexpr int32_t GP_CAUSE_FEW_POINTS = 2;    // fewer distinct master points
inline constexpr int32_t GP_CAUSE_NO_RAY = 3;        // a point gives no finite ray
inline constexpr int32_t GP_CAUSE_LINE = 4;          // the pairs do not pin the fit down
inline constexpr int32_t GP_CAUSE_SINGULAR = 5;      // the fitted matrix is singular
inline constexpr int32_t GP_CAUSE_NOT_IN_FRONT = 6;  // no plane in front of the master camera
inline constexpr int32_t GP_CAUSE_NOT_FINITE = 7;    // the fit is not finite

// The fisheye lens of the instance (pixels of the fisheye picture, the lens
// polynomial in thousandths of a degree).
struct gp_lens {
  int32_t cx, cy, cr;
  int32_t f1, f2, f3;
};

// Why gp_read refused a record.
enum class gp_fault : int32_t { none, size, tag, camera, not_finite, focal };

// Reads a stored record of `size` bytes. False, with the reason for the
// trace in *why (and the rule in *fault, when given), for a size other than
// GP_RESULT_SIZE, a missing marker, tag or version, a camera other than the
// two, an entry that is not finite, or an ordinary-lens focal length that
// is not positive. *camera (when given) receives the record's camera word
// once the tag is right.
bool gp_read(const void *rec, int32_t size, gp_model *m, const char **why,
             gp_fault *fault = nullptr, int32_t *camera = nullptr);

// The trace line of a record made for the other camera model.
inline constexpr char GP_CAMERA_ERROR[] = "the ground plane result camera is error !\n";

// Writes the record (GP_RESULT_SIZE bytes, any alignment).
void gp_write(void *rec, const gp_model &m, const gp_figures &f);

// The master ray of a pixel (doubles, so that points between pixels have
// rays too).
void gp_ray(const gp_model &m, const gp_lens &lens, double x, double y, double r[3]);

// The fisheye lens model's unit ray of a pixel.
void gp_fisheye_ray(const gp_lens &lens, double x, double y, double r[3]);

// Dome direction of a ground point seen at a pixel. A ray that does not
// meet the ground in front of the master camera (above the plane's horizon)
// sees something far away: the dome looks along the same ray, R r.
void gp_ground_dir(const gp_model &m, const gp_lens &lens, double x, double y, double d[3]);

// Where "down" points in the master picture, as a homogeneous point v: at a
// pixel q the picture's downward vertical runs along (v.x - v.w q.x,
// v.y - v.w q.y) (toward the nadir's picture point when v.w > 0, parallel
// when v.w = 0). The vertical is the dome's: the dome hangs level.
void gp_vertical(const gp_model &m, const gp_lens &lens, double v[3]);

// Dome direction of the centre of an upright object whose rectangle in the
// master picture has its centre at (x, y) and half sides hw, hh (pixels).
// The rectangle's ends along the picture's vertical (toward the nadir's
// picture point) are the object's lowest point, on the ground, and its
// highest. An ordinary lens sees it from the side: the head stands straight
// above the feet (the dome's vertical) and the dome aims half way up. A
// fisheye sees it from above, the object's width showing at both ends: the
// dome aims at the midpoint of the nearest point on the ground and the
// farthest at the top, the point that the rectangle's centre sees. A
// rectangle of no size is a point on the ground.
void gp_object_dir(const gp_model &m, const gp_lens &lens, const double vertical[3], double x,
                   double y, double hw, double hh, double d[3]);

// Pan (pinhole convention, 0..3599) and tilt (-900..900) of a dome
// direction, tenths of a degree, rounded to the nearest.
void gp_angles(const double d[3], int32_t *pan, int32_t *tilt);

// The same as doubles, not rounded (pan in [0, 3600)).
void gp_angles_d(const double d[3], double *pan, double *tilt);

// Unit dome direction of a dome pan (the dome's own convention) and tilt,
// tenths of a degree, with the unit vectors along growing pan (in the
// direction's convention) and growing tilt at it.
void gp_dome_frame(int32_t pan, int32_t tilt, double d[3], double e_pan[3], double e_tilt[3]);

}  // namespace zelt
