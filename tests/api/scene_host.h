// An instance for a ground-plane scene of the unit tests (unit/ground_scene.h)
// and its calls through the interface.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "koram_track_fs.h"
#include "unit/ground_scene.h"

namespace zelt_test {

// An instance of a scene's master camera: the fisheye's 2048 x 2048 picture
// with its lens circle, or the ordinary lens's 1920 x 1080 rescaled into
// the 1280 x 960 calibration picture; objects tracked in the master
// picture's own size.
class SceneHost {
 public:
  explicit SceneHost(const Scene &s) : s_(s) {
    param_.mimg_width = s.fisheye ? 2048 : s.width;
    param_.mimg_height = s.fisheye ? 2048 : s.height;
    param_.himg_width = 1920;
    param_.himg_height = 1080;
    param_.timg_width = param_.mimg_width;
    param_.timg_height = param_.mimg_height;
    param_.zoom_list = zoom_.data();
    param_.zoom_list_size = int32_t(zoom_.size());
    block_.resize(size_t(KORAM_TRACK_FS_CalMemSize(&param_)));
    KORAM_TRACK_FS_Init(block_.data(), &param_);
    KORAM_TRACK_FS_CONFIG c{};
    KORAM_TRACK_FS_GetConfig(mem(), &c);
    c.mcam_type = s.fisheye ? KORAM_TRACK_FS_MCAM_FISHEYE : 0;
    c.dw_manual = 1;
    c.CW = s.cw;
    c.CH = s.ch;
    c.cx = c.cy = 4096;  // 1024 of 2048
    c.cr = 4000;         // 1000
    KORAM_TRACK_FS_SetConfig(mem(), &c);
  }
  void *mem() { return block_.data(); }
  int32_t width() const { return param_.mimg_width; }
  int32_t height() const { return param_.mimg_height; }

  // A master pixel in 1/8192 units, the smallest value that comes back as it.
  int32_t q(double px, int32_t size) const {
    return int32_t((int64_t(px) * 8192 + size - 1) / size);
  }

  int32_t cali(const std::vector<ScenePair> &pairs, KORAM_TRACK_FS_CALI_OUT *out) {
    px_.clear(), py_.clear(), ax_.clear(), ay_.clear();
    for (const ScenePair &p : pairs) {
      double x, y;
      s_.master_pixel(p.pos, &x, &y);
      px_.push_back(q(x, width()));
      py_.push_back(q(y, height()));
      ax_.push_back(p.agl.x);
      ay_.push_back(p.agl.y);
    }
    KORAM_TRACK_FS_CALI_IN in{};
    in.count = int32_t(pairs.size());
    in.mcam_px = px_.data();
    in.mcam_py = py_.data();
    in.hcam_ax = ax_.data();
    in.hcam_ay = ay_.data();
    in.mimg_width = width();
    in.mimg_height = height();
    in.user_data = 77;
    out->user_data = -5;
    return KORAM_TRACK_FS_Cali(mem(), &in, out);
  }

  // Locates a master pixel (a point) with a result and no fallback pairs.
  int32_t locate(const void *mat, int32_t size, double x, double y,
                 KORAM_TRACK_FS_LOCATE_OUT *out) {
    KORAM_TRACK_FS_LOCATE_IN in{};
    in.mat = mat;
    in.mat_size = size;
    in.left = in.right = int16_t(q(x, width()));
    in.top = in.bottom = int16_t(q(y, height()));
    in.mimg_width = width();
    in.mimg_height = height();
    in.PTZ_mul = 1;
    in.direc_mul = 1;
    return KORAM_TRACK_FS_Locate(mem(), &in, out);
  }

  // One tracking frame of one object standing still, its rectangle given
  // in master pixels.
  int32_t track(const void *mat, int32_t size, const double box[4],
                KORAM_TRACK_FS_TRACK_OUT *out) {
    KORAM_TRACK_FS_RECT r{};
    r.ul.x = int16_t(std::lround(box[0] * 1024 / width()));
    r.ul.y = int16_t(std::lround(box[1] * 1024 / height()));
    r.lr.x = int16_t(std::lround(box[2] * 1024 / width()));
    r.lr.y = int16_t(std::lround(box[3] * 1024 / height()));
    history_.assign(10, r);
    int32_t id = 3;
    KORAM_TRACK_FS_TRACK_IN in{};
    in.mimg_width = width();
    in.mimg_height = height();
    in.timg_width = width();
    in.timg_height = height();
    in.mat = mat;
    in.mat_size = size;
    in.num = 1;
    in.id = &id;
    in.rect = &r;
    in.index = 0;
    in.trk_len = int32_t(history_.size());
    in.history = history_.data();
    in.hcam_cur_mul = 10;
    return KORAM_TRACK_FS_tracking(mem(), &in, out);
  }

 private:
  Scene s_;
  std::vector<int32_t> zoom_{10, 20, 40, 80, 160};
  KORAM_TRACK_FS_INIT_PARAM param_{};
  std::vector<unsigned char> block_;
  std::vector<int32_t> px_, py_, ax_, ay_;
  std::vector<KORAM_TRACK_FS_RECT> history_;
};

}  // namespace zelt_test
