// What the jobs refuse, and why: reading the host's calibration result
// (fisheye matrix, ground-plane record) for location and tracking, and the
// reasons of a calibration's rejections.
//
// A refusal prints the trace line it always printed (the GBK and English
// lines of the jobs stay as they are) and gives the instance its reason:
// "<function>: <what> <value> <rule>", in English, read back through
// KORAM_TRACK_FS_LastError. Nothing here runs on a call that succeeds.
#include <cmath>

#include "geometry/fisheye.h"
#include "geometry/ground_fit.h"
#include "process/process_frame.h"
#include "support/common.h"
#include "support/trace.h"

namespace zelt {

namespace {

const char *camera_words(bool fisheye) {
  return fisheye ? "a fisheye" : "an ordinary lens";
}

// The rule a refused ground-plane record breaks.
void why_ground_record(zelt_mem *m, const char *fn, gp_fault f, int32_t camera) {
  const int32_t code = KORAM_TRACK_FS_REASON_RESULT;
  switch (f) {
    case gp_fault::size:
      why(m, code, "%s: a ground-plane result holds 200 bytes", fn);
      break;
    case gp_fault::tag:
      why(m, code, "%s: the ground-plane result's marker, tag or version is not this library's",
          fn);
      break;
    case gp_fault::camera:
      why(m, code, "%s: the ground-plane result's camera %d is neither 0 nor 4", fn, camera);
      break;
    case gp_fault::not_finite:
      why(m, code, "%s: the ground-plane result has an entry that is not finite", fn);
      break;
    default:
      why(m, code, "%s: the ground-plane result's focal lengths are not above 0", fn);
      break;
  }
}

}  // namespace

const char *job_function(int32_t func_module) {
  switch (func_module) {
    case FUNC_CALI:
      return "Cali";
    case FUNC_LOCATE:
      return "Locate";
    case FUNC_TRACK:
      return "tracking";
    default:
      return "ZELT_process";
  }
}

void refuse_fs_mat(zelt_mem *m, const zelt_pro_prm &p, const fs_mat_fault &f) {
  trace::out(FS_MAT_ERROR);
  const char *fn = job_function(p.func_module);
  const int32_t code = KORAM_TRACK_FS_REASON_RESULT;
  // Fixed-point figures only: the texts are the same on every target.
  if (f.entry >= 0)
    why(m, code, "%s: the fisheye matrix's entry %d is not finite", fn, f.entry);
  else if (f.rss < FS_MAT_NORM_MIN)
    why(m, code,
        "%s: the fisheye matrix's root-sum-square %.6f is below 1/256 (a rotation's is 1.73)", fn,
        f.rss);
  else
    why(m, code, "%s: the fisheye matrix's root-sum-square is above 2^60 (a rotation's is 1.73)",
        fn);
}

bool read_ground(zelt_mem *m, const zelt_pro_prm &p, gp_model *gm) {
  const char *fn = job_function(p.func_module);
  const char *line = nullptr;
  gp_fault f = gp_fault::none;
  int32_t camera = 0;
  if (!gp_read(p.mat, p.mat_size, gm, &line, &f, &camera)) {
    trace::out("%s", line);
    why_ground_record(m, fn, f, camera);
    return false;
  }
  const bool fisheye = m->mcam_type == MCAM_FISHEYE;
  if ((gm->camera == GP_CAMERA_FISHEYE) != fisheye) {
    trace::out(GP_CAMERA_ERROR);
    why(m, KORAM_TRACK_FS_REASON_RESULT,
        "%s: the ground-plane result was made for %s, the instance has %s", fn,
        camera_words(!fisheye), camera_words(fisheye));
    return false;
  }
  return true;
}

void why_cali_rejected(zelt_mem *m, const cio_fit_figures &fig, int32_t n) {
  const int32_t code = KORAM_TRACK_FS_REASON_REJECTED;
  const char *fit = "Cali: the ordinary-lens fit is rejected:";
  if (fig.dif_sum < 0)
    why(m, code, "Cali: the ordinary-lens fit could not run on %d pairs", n);
  else if (std::isnan(fig.fx) || std::isnan(fig.fy))
    why(m, code, "%s its focal length is not a number", fit);
  else if (to_i32(fig.fx) < 1 || to_i32(fig.fy) < 1)
    why(m, code, "%s its focal length %s, %.3f pixels, is below 1", fit,
        to_i32(fig.fx) < 1 ? "fx" : "fy", to_i32(fig.fx) < 1 ? fig.fx : fig.fy);
  else if (!fig.finite)
    why(m, code, "%s a residual or a parameter is not finite", fit);
  else
    why(m, code, "%s its summed residuals, %d pixels, exceed %d", fit, fig.dif_sum, CIO_DIF_LIMIT);
}

void why_ground_refused(zelt_mem *m, int32_t status, const gp_figures &fig) {
  if (status == GP_FIT_RESIDUAL) {
    const int32_t code = KORAM_TRACK_FS_REASON_RESIDUALS;
    if (!(fig.rms_deg <= GP_MAX_RMS_DEG))
      why(m, code, "Cali: the ground-plane fit's rms pointing error %.2f deg is above %.2f",
          fig.rms_deg, GP_MAX_RMS_DEG);
    else
      why(m, code,
          "Cali: the ground-plane fit's pointing error at pair %d, %.2f deg, is above %.2f",
          fig.worst_pair, fig.max_deg, GP_MAX_PAIR_DEG);
    return;
  }
  const int32_t code = KORAM_TRACK_FS_REASON_NO_PLANE;
  const char *none = "Cali: the pairs determine no ground plane:";
  switch (fig.cause) {
    case GP_CAUSE_FEW_PAIRS:
      why(m, code, "%s count %d is below %d", none, fig.pairs, GP_MIN_PAIRS);
      break;
    case GP_CAUSE_FEW_POINTS:
      why(m, code, "%s fewer than %d distinct master points", none, GP_MIN_PAIRS);
      break;
    case GP_CAUSE_NO_RAY:
      why(m, code, "%s a master point gives no finite ray", none);
      break;
    case GP_CAUSE_LINE:
      why(m, code, "%s the points lie on or near one line, or too few lie off it", none);
      break;
    case GP_CAUSE_SINGULAR:
      why(m, code, "%s the fitted matrix is singular", none);
      break;
    case GP_CAUSE_NOT_IN_FRONT:
      why(m, code, "%s no plane lies in front of the master camera for every pair", none);
      break;
    default:
      why(m, code, "%s the fit is not finite", none);
      break;
  }
}

}  // namespace zelt
