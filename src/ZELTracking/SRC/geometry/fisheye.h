// Fisheye lens model of the master camera: pixel -> lens angles -> dome
// angles through the direction matrix, the lens-circle test, the zoom that a
// rectangle's field of view asks for, the nearest zoom-list entry, the pixel
// rescale between two pictures, and the conversion of the tracked objects
// into the calibration picture.
//
// Conventions:
//  - angles are doubles in tenths of a degree;
//  - lens-frame pan is measured in the picture from straight below the
//    circle centre (+y) toward +x, converted with pi taken as 3.14, so it
//    spans about -1800.9 .. +1800.9; lens-frame tilt uses the dome's
//    convention (0 = horizon, 900 = straight down);
//  - the lens polynomial (f1 t^2 + f2 t + f3) / 100 of the normalised radius
//    t = r / cr is in thousandths of a degree before the division;
//  - dome angles come out as pan 0..3600, tilt -900..900;
//  - mat is a row-major 3x3 matrix: dome vector = mat * lens vector, the
//    unit vector of {p, t} being (cos t cos p, cos t sin p, sin t);
//  - pixel arguments are pixels of the fisheye picture (the unit of cx, cy,
//    cr); out arguments are pointers.
// Everything here is pure arithmetic: no state, no allocation, no trace.
#pragma once

#include <cstdint>
#include <optional>

namespace zelt {

// Copies the nine doubles of a stored direction matrix (any alignment) into
// mat; false when it cannot be a direction matrix: an entry that is not
// finite, or a root-sum-square of the nine entries outside
// FS_MAT_NORM_MIN .. FS_MAT_NORM_MAX. A rotation has sqrt(3); the fit of
// one pair 1. The fit of point pairs (fs_cali_mat) stays inside the bounds:
// its pseudo-inverse's cut-off keeps it below 1 / (2 sqrt(3) eps), about
// 1.3e15, and no set of pairs, noisy, mistyped or of random angles, has
// come near the lower bound (the smallest of many thousands of such fits
// is about 0.08, from 100 pairs of random angles). Below it every lens
// direction maps to a vector too short to give a tilt (the all-zero matrix
// would aim every point at pan 0, tilt 0). The jobs refuse such a matrix
// with the trace line FS_MAT_ERROR; *fault (when given) then tells why:
// the first entry that is not finite, or (entry -1) the root-sum-square.
struct fs_mat_fault {
  int32_t entry;
  double rss;
};
bool fs_mat_read(const void *src, double mat[9], fs_mat_fault *fault = nullptr);
inline constexpr double FS_MAT_NORM_MIN = 1.0 / 256;
inline constexpr double FS_MAT_NORM_MAX = 1152921504606846976.0;  // 2^60
inline constexpr char FS_MAT_ERROR[] = "the fisheye mat param is error !\n";

// Pixel to lens-frame angles.
void fs_pos2agl(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t cr, int32_t f1, int32_t f2,
                int32_t f3, double *pan, double *tilt);

// Lens-frame angles to dome angles through mat (nine doubles).
void fs_agl2hagl(double pan, double tilt, const double *mat, double *ax, double *ay);

// fs_pos2agl followed by fs_agl2hagl.
void fs_pos2hagl(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t cr, int32_t f1, int32_t f2,
                 int32_t f3, const double *mat, double *ax, double *ay);

// 1 when the pixel lies outside the lens circle (a pixel on it is inside).
int32_t fs_pos_outside(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t cr);

// The dome angles (doubles, tenths) of a rectangle's four corners through the
// lens model and the matrix, in the order (left, top), (right, top), (left,
// bottom), (right, bottom).
void fs_rect_corners(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cx,
                     int32_t cy, int32_t cr, int32_t f1, int32_t f2, int32_t f3, const double *mat,
                     double ax[4], double ay[4]);

// Zoom multiplier (tenths) at which the rectangle fills the dome picture,
// hfov and vfov being the dome's fields of view at zoom 1 (tenths of a
// degree). A rectangle whose corners share one pan (or one tilt) in whole
// tenths sets no limit in that direction and the other one decides; when
// both spans are 0 there is no answer (nullopt).
std::optional<int32_t> fs_rect_zoom(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                    int32_t cx, int32_t cy, int32_t cr, int32_t f1, int32_t f2,
                                    int32_t f3, const double *mat, int32_t hfov, int32_t vfov);

// The zoom of fs_rect_zoom from the dome angles of the rectangle's corners
// (tenths, in the order (left, top), (right, top), (left, bottom), (right,
// bottom)).
std::optional<int32_t> corners_zoom(const double ax[4], const double ay[4], int32_t hfov,
                                    int32_t vfov);

// The pan and the tilt span (tenths) of four corners' dome angles in that
// order: the largest truncated difference over the corner pairs (1,2),
// (3,4), (1,3), (2,4), the pan the short way round.
void corner_spans(const double ax[4], const double ay[4], int32_t *pan_span, int32_t *tilt_span);

// Nearest entry of list (the first of equally near ones), raised to at
// least 10; -1 for a null list or no entries.
int32_t zoom_nearest(int32_t value, const int32_t *list, int32_t count);

// Rescale of a pixel from an H1 x W1 picture to an H2 x W2 one (height
// before width), 32-bit products, truncating divisions. The four trailing
// words are the dewarp settings, which this rescale does not use. Returns 1.
int32_t img_scale_pos(int32_t x, int32_t y, int32_t H1, int32_t W1, int32_t *out_x, int32_t *out_y,
                      int32_t H2, int32_t W2, int32_t dw_scale, int32_t dw_radius, int32_t dw_aux_x,
                      int32_t dw_aux_y);

// Geometry of trk_obj_convert (nine words).
struct trk_geom {
  int32_t mimg_width;  // fisheye picture
  int32_t mimg_height;
  int32_t CW;  // calibration picture
  int32_t CH;
  int32_t dw_scale;  // dewarp settings, passed on to the rescale
  int32_t dw_radius;
  int32_t dw_aux_x;
  int32_t dw_aux_y;
  int32_t isf;  // per-call dewarp flag; the rescale is always taken
};

// Picture in which the tracked objects are given (three words).
struct trk_img_info {
  int32_t unused_0;  // not read here
  int32_t timg_width;
  int32_t timg_height;
};

// The tracking job's working copy of the tracked objects (five words).
struct trk_obj_set {
  int32_t (*rects)[4];  // per object: left, top, right, bottom
  int32_t **xs;         // per object: x of its trajectory points
  int32_t **ys;         // per object: y of its trajectory points
  int32_t *lens;        // per object: number of trajectory points
  int32_t num;          // number of objects
};

// Brings the objects (rectangles and trajectories, in place) from the
// tracking picture into the calibration picture: each point and each
// rectangle centre is scaled up to the fisheye picture, rescaled to CW x CH
// and scaled back; rectangles keep their size. Returns 1 (-1 for a null
// record).
int32_t trk_obj_convert(const trk_geom *geom, const trk_img_info *info, trk_obj_set *set);

}  // namespace zelt
