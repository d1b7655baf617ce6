// Cost of the ground-plane calibration beside the colocated one on the same
// pairs: 24 pairs of a scene with the dome 1 m beside the master camera,
// for both master cameras.
//
//   cali/<camera>/<model>  one KORAM_TRACK_FS_Cali call on an instance whose
//                          trace lines and files are off (the whole job: the
//                          entry's copies, the workspace, the fit)
//   fit/fisheye/<model>    the fisheye fit alone: the lens angles of the
//                          pairs and fs_cali_mat, or gp_fit
//
// Usage: zelt_bench_fits [Google Benchmark flags]; run it on the release
// preset pinned to one core (taskset -c N), with repetitions interleaved.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/fisheye.h"
#include "geometry/fisheye_fit.h"
#include "geometry/ground_fit.h"
#include "geometry/pan_seam.h"
#include "ground_fit_scene.h"
#include "koram_track_fs.h"
#include "support/common.h"

namespace {

using zelt_test::Scene;
using zelt_test::ScenePair;

constexpr int kPairs = 24;

Scene scene_of(bool fisheye) {
  return fisheye ? Scene::fisheye_at({1, 0, 0}) : Scene::pinhole_at({1, 0, 0});
}

// An instance of the scene's camera with its traces off.
class Host {
 public:
  explicit Host(const Scene &s) {
    KORAM_TRACK_FS_INIT_PARAM p{};
    p.mimg_width = s.fisheye ? 2048 : s.width;
    p.mimg_height = s.fisheye ? 2048 : s.height;
    p.himg_width = 1920;
    p.himg_height = 1080;
    p.timg_width = 352;
    p.timg_height = 288;
    p.zoom_list = zoom_;
    p.zoom_list_size = 4;
    mem_.reset(new unsigned char[size_t(KORAM_TRACK_FS_CalMemSize(&p))]);
    KORAM_TRACK_FS_Init(mem_.get(), &p);
    KORAM_TRACK_FS_TRACE t{};
    t.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
    KORAM_TRACK_FS_SetTrace(mem_.get(), &t);
    KORAM_TRACK_FS_CONFIG c{};
    KORAM_TRACK_FS_GetConfig(mem_.get(), &c);
    c.mcam_type = s.fisheye ? KORAM_TRACK_FS_MCAM_FISHEYE : 0;
    c.cx = c.cy = 4096;  // 1024 of 2048 pixels
    c.cr = 4000;         // 1000
    c.CW = s.cw;
    c.CH = s.ch;
    KORAM_TRACK_FS_SetConfig(mem_.get(), &c);
    width_ = p.mimg_width;
    height_ = p.mimg_height;
    for (const ScenePair &g : zelt_test::scene_pairs(s, kPairs)) {
      double x, y;
      s.master_pixel(g.pos, &x, &y);
      // The smallest 1/8192 values that the library turns back into these pixels.
      px_.push_back((int32_t(x) * 8192 + width_ - 1) / width_);
      py_.push_back((int32_t(y) * 8192 + height_ - 1) / height_);
      ax_.push_back(g.agl.x);
      ay_.push_back(g.agl.y);
    }
  }
  void model(int32_t m) { KORAM_TRACK_FS_SetCaliModel(mem_.get(), m); }
  int32_t cali() {
    KORAM_TRACK_FS_CALI_IN in{};
    in.count = static_cast<int32_t>(px_.size());
    in.mcam_px = px_.data();
    in.mcam_py = py_.data();
    in.hcam_ax = ax_.data();
    in.hcam_ay = ay_.data();
    in.mimg_width = width_;
    in.mimg_height = height_;
    KORAM_TRACK_FS_CALI_OUT out{};
    return KORAM_TRACK_FS_Cali(mem_.get(), &in, &out);
  }

 private:
  int32_t zoom_[4] = {10, 20, 40, 80};
  std::unique_ptr<unsigned char[]> mem_;
  int32_t width_ = 0, height_ = 0;
  std::vector<int32_t> px_, py_, ax_, ay_;
};

template <bool Fisheye, int32_t Model>
void cali(benchmark::State &st) {
  Host h(scene_of(Fisheye));
  h.model(Model);
  int32_t ret = 0;
  for (auto _ : st) {
    ret = h.cali();
    benchmark::DoNotOptimize(ret);
  }
  // The colocated pinhole fit rejects the pairs of a dome 1 m away, after
  // the same work as an accepted fit.
  if (ret != 1 && ret != KORAM_TRACK_FS_ERR_CALI) st.SkipWithError("calibration refused");
}

// The colocated fisheye fit as its job runs it: lens angles, seam
// corrections, the matrix.
void fit_fisheye_colocated(benchmark::State &st) {
  const Scene s = scene_of(true);
  const std::vector<ScenePair> pairs = zelt_test::scene_pairs(s, kPairs);
  std::vector<unsigned char> buf(size_t(zelt::fs_cali_mat_buf_size(kPairs)));
  std::vector<zelt::pt32> pos(pairs.size()), agl(pairs.size());
  double mat[9];
  int32_t size = 0;
  for (auto _ : st) {
    for (size_t i = 0; i < pairs.size(); ++i) {
      double pan, tilt;
      zelt::fs_pos2agl(pairs[i].pos.x, pairs[i].pos.y, 1024, 1024, 1000, s.lens.f1, s.lens.f2,
                       s.lens.f3, &pan, &tilt);
      int32_t p = zelt::add32(zelt::to_i32(pan), 1800);
      if (p < 0) p += 3600;
      if (p > 3600) p -= 3600;
      const int32_t t = zelt::to_i32(tilt);
      pos[i] = {p, t < 0 ? 0 : (t > 900 ? 900 : t)};
      agl[i] = {pairs[i].agl.x, pairs[i].agl.y};
    }
    zelt::correct_360(agl.data(), int32_t(agl.size()));
    zelt::correct_360(pos.data(), int32_t(pos.size()));
    zelt::fs_cali_mat(pos.data(), agl.data(), int32_t(pos.size()), 0, 0, mat, &size, buf.data(),
                      int32_t(buf.size()));
    benchmark::DoNotOptimize(mat);
  }
}

void fit_fisheye_ground(benchmark::State &st) {
  const Scene s = scene_of(true);
  const std::vector<ScenePair> pairs = zelt_test::scene_pairs(s, kPairs);
  const std::vector<zelt::pt32> pos = zelt_test::pixels_of(pairs);
  const std::vector<zelt::pt32> agl = zelt_test::angles_of(pairs);
  const zelt::gp_fit_input in = zelt_test::fit_input(s, pos, agl);
  std::vector<unsigned char> buf(size_t(zelt::gp_fit_buf_size(in.n)) + 16);
  zelt::gp_model m{};
  zelt::gp_figures f{};
  int32_t ret = 0;
  for (auto _ : st) {
    ret = zelt::gp_fit(in, buf.data(), int32_t(buf.size()), &m, &f);
    benchmark::DoNotOptimize(m);
  }
  if (ret != 1) st.SkipWithError("fit refused");
}

}  // namespace

BENCHMARK_TEMPLATE(cali, true, KORAM_TRACK_FS_CALI_COLOCATED)->Name("cali/fisheye/colocated");
BENCHMARK_TEMPLATE(cali, true, KORAM_TRACK_FS_CALI_GROUND_PLANE)->Name("cali/fisheye/ground_plane");
BENCHMARK_TEMPLATE(cali, false, KORAM_TRACK_FS_CALI_COLOCATED)
    ->Name("cali/pinhole/colocated")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(cali, false, KORAM_TRACK_FS_CALI_GROUND_PLANE)->Name("cali/pinhole/ground_plane");
BENCHMARK(fit_fisheye_colocated)->Name("fit/fisheye/colocated");
BENCHMARK(fit_fisheye_ground)->Name("fit/fisheye/ground_plane");

BENCHMARK_MAIN();
