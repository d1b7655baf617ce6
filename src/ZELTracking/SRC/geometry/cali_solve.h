// Calibration solve of the pinhole master camera: a Gauss-Newton fit of the
// six-value camera record to point pairs (pixel of the CW x CH calibration
// picture, dome pan and tilt that centre the dome on the same spot).
//
// Angle pairs are in the fit's convention: tenths of a degree, pan growing
// toward +x of the picture (the caller may have shifted pans by -3600 so
// that a set does not straddle the seam; a0 is never wrapped here), tilt 0
// at the horizon growing downward. All working memory is the caller's
// buffer; nothing touches the heap.
#pragma once

#include <cstdint>

#include "support/types.h"

namespace zelt {

// Bytes icali_mp2 needs from buf for n points at any alignment of buf.
int32_t icali_mp2_need(int32_t n);

// What decided a fit's acceptance: its focal lengths (pixels), its summed
// truncated residuals (pixels, saturating) and whether every residual and
// parameter was finite. dif_sum stays -1 when no fit ran.
struct cio_fit_figures {
  double fx = 0, fy = 0;
  int32_t dif_sum = -1;
  bool finite = true;
};

// Fits the record for n pairs and writes it to prm. Returns 1 when the fit
// is accepted, -1 when it is rejected (prm written all the same). The
// scratch buffer holds four copies of n int32 and, after them, the solver's
// half of buf_size. Refusal: with a null pointer, n outside 1..100, or a
// buffer too small for that layout, it returns -1 at once, traces why and
// leaves prm untouched; nothing outside buf is ever written. cli_mode is
// accepted and not used. *fig (when given) receives the figures of a fit
// that ran.
int32_t ccal_cmat(const pt32 *pos, const pt32 *agl, int32_t n, int32_t CW, int32_t CH, cio_prm *prm,
                  int32_t cli_mode, void *buf, int32_t buf_size, cio_fit_figures *fig = nullptr);

// The solver's settings.
// Gauss-Newton iterations of one fit (no early exit).
inline constexpr int32_t CIO_ITERATIONS = 1500;
// Start focal length, pixels.
inline constexpr double CIO_F_START = 800.0;
// Largest change of one parameter in one iteration.
inline constexpr double CIO_STEP_LIMIT = 7.0;
// Focal lengths never go below this, pixels.
inline constexpr double CIO_F_FLOOR = 200.0;
// A fit whose summed truncated residuals exceed this is rejected.
inline constexpr int32_t CIO_DIF_LIMIT = 100;

// The solver: pixels x, y and angles ax, ay of n points; results a0, b0
// (tenths of a degree), u0, v0 (pixels), fx, fy (tenths of a pixel).
// Returns 1 (accepted) or -1 (rejected, outputs written all the same).
// Refusal as for ccal_cmat: null pointers, n outside 1..100 or buf_size
// below icali_mp2_need(n) return -1 with a trace line and no output written.
int32_t icali_mp2(const int32_t *x, const int32_t *y, const int32_t *ax, const int32_t *ay,
                  int32_t n, int32_t CW, int32_t CH, int32_t *a0, int32_t *b0, int32_t *u0,
                  int32_t *v0, int32_t *fx, int32_t *fy, void *buf, int32_t buf_size,
                  cio_fit_figures *fig = nullptr);

}  // namespace zelt
