// Red zones inside the instance block (builds with ZELT_REDZONES only; the
// suite skips itself elsewhere). An overrun from one carved block into its
// neighbour stays inside the host's memory; these tests check that the parts
// nothing uses are poisoned, that the parts in use are not, and that an
// overrun out of a block the host can reach is reported.
//
// Internal layout knowledge comes from the library's own headers; the calls
// go through the entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/common.h"
#include "host_calls.h"
#include "instance/instance.h"
#include "motion/motion_cmd.h"
#include "process/process_frame.h"
#include "tracking/speed_smooth.h"
#include "tracking/track_ctrl.h"

#if defined(ZT_ASAN) && defined(ZELT_REDZONES)
#define ZT_REDZONES 1
#endif

using namespace zelt_test;

namespace {

#if defined(ZT_REDZONES)
bool all_poisoned(const void *p, size_t n) {
  const auto *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i)
    if (!__asan_address_is_poisoned(b + i)) return false;
  return true;
}
bool none_poisoned(const void *p, size_t n) {
  return __asan_region_is_poisoned(const_cast<void *>(p), n) == nullptr;
}
const unsigned char *at(const void *p, size_t off) {
  return static_cast<const unsigned char *>(p) + off;
}
#endif

class RedZones : public testing::Test {
 protected:
  void SetUp() override {
#if !defined(ZT_REDZONES)
    GTEST_SKIP() << "built without red zones";
#endif
  }
};

TEST_F(RedZones, InitPoisonsWhatNothingUses) {
#if defined(ZT_REDZONES)
  testing::internal::CaptureStdout();
  Host h(false, 9);
  testing::internal::GetCapturedStdout();
  const auto *m = zelt::align_block<zelt::zelt_mem>(h.mem());
  EXPECT_TRUE(none_poisoned(m, sizeof *m));
  EXPECT_TRUE(all_poisoned(at(m, sizeof *m), zelt::ZELT_MEM_SIZE - sizeof *m));
  EXPECT_TRUE(all_poisoned(at(m, zelt::ZELT_MEM_SIZE), 16));  // the 24-byte spare
  EXPECT_TRUE(none_poisoned(m->zoom_list, size_t(m->zoom_list_size) * 4));
  EXPECT_TRUE(none_poisoned(m->mat_buf, 72));
  EXPECT_TRUE(all_poisoned(at(m->mat_buf, 72), zelt::MAT_BUF_SIZE - 72));
  // No call has carved the workspace yet.
  EXPECT_TRUE(all_poisoned(m->buf_global, 4096));
  EXPECT_TRUE(all_poisoned(m->buf_global + m->buf_global_size - 4096, 4096));

  const auto *st = zelt::align_block<zelt::cc_state>(m->cc_chan);
  EXPECT_TRUE(none_poisoned(st, sizeof *st));
  EXPECT_TRUE(all_poisoned(at(st, sizeof *st), zelt::CC_STATE_SIZE - sizeof *st));
  EXPECT_TRUE(none_poisoned(m->spd_state, sizeof(zelt::ccv_state)));
  EXPECT_TRUE(all_poisoned(at(m->spd_state, sizeof(zelt::ccv_state)),
                           400 - sizeof(zelt::ccv_state) + 800));  // and the two reserved
  // The tracking job's working copy inside the target-history block: its
  // arrays and each trajectory buffer, with the gap after each buffer and
  // the rest of the object's history buffers in red zones.
  const zelt::cc_work w = st->work;
  EXPECT_TRUE(none_poisoned(w.rects, zelt::MAX_TRK_OBJECTS * 16));
  EXPECT_TRUE(none_poisoned(w.lens, zelt::MAX_TRK_OBJECTS * 4));
  EXPECT_TRUE(none_poisoned(w.xs, zelt::MAX_TRK_OBJECTS * sizeof(int32_t *)));
  EXPECT_TRUE(none_poisoned(w.ys, zelt::MAX_TRK_OBJECTS * sizeof(int32_t *)));
  // Then the kept history's arrays, and per object its two buffers of kept
  // centres (the fourth and fifth of the object's history buffers).
  const zelt::cc_kept k = st->kept;
  EXPECT_TRUE(none_poisoned(k.ids, zelt::MAX_TRK_OBJECTS * 4));
  EXPECT_TRUE(none_poisoned(k.lens, zelt::MAX_TRK_OBJECTS * 4));
  EXPECT_TRUE(none_poisoned(k.xs, zelt::MAX_TRK_OBJECTS * sizeof(int32_t *)));
  EXPECT_TRUE(none_poisoned(k.ys, zelt::MAX_TRK_OBJECTS * sizeof(int32_t *)));
  EXPECT_TRUE(all_poisoned(at(k.ys, zelt::MAX_TRK_OBJECTS * sizeof(int32_t *)), 1024));
  for (int o = 0; o < zelt::MAX_TRK_OBJECTS; ++o) {
    EXPECT_TRUE(none_poisoned(w.xs[o], 120)) << o;
    EXPECT_TRUE(all_poisoned(at(w.xs[o], 120), 8)) << o;
    EXPECT_TRUE(none_poisoned(w.ys[o], 120)) << o;
    EXPECT_EQ(reinterpret_cast<const unsigned char *>(k.xs[o]), at(w.ys[o], 608)) << o;
    EXPECT_TRUE(all_poisoned(at(w.ys[o], 120), 488)) << o;
    EXPECT_TRUE(none_poisoned(k.xs[o], 120)) << o;
    EXPECT_TRUE(all_poisoned(at(k.xs[o], 120), 8)) << o;
    EXPECT_TRUE(none_poisoned(k.ys[o], 120)) << o;
    EXPECT_TRUE(all_poisoned(at(k.ys[o], 120), 1744 - 864 - 120)) << o;
  }
  EXPECT_TRUE(none_poisoned(st->spd_hist_x, 120));
  EXPECT_TRUE(none_poisoned(st->spd_hist_y, 120));
  const unsigned char *cc_end = at(m->cc_chan, zelt::CC_CHAN_SIZE);
  EXPECT_TRUE(all_poisoned(at(st->spd_hist_y, 120), size_t(cc_end - at(st->spd_hist_y, 120))));

  EXPECT_TRUE(none_poisoned(m->mc_chan, sizeof(zelt::mc_state)));
  EXPECT_TRUE(all_poisoned(at(m->mc_chan, sizeof(zelt::mc_state)),
                           zelt::MC_CHAN_SIZE - sizeof(zelt::mc_state)));
  // The spare tail, from the end of mc_chan to the end of what Init used.
  const unsigned char *tail = at(m->mc_chan, zelt::MC_CHAN_SIZE);
  const unsigned char *end = at(h.mem(), size_t(h.used()));
  EXPECT_TRUE(all_poisoned(tail, 4096));
  EXPECT_TRUE(all_poisoned(end - 4096, 4096));
#endif
}

TEST_F(RedZones, ACallLiftsOnlyTheBlocksItCarves) {
#if defined(ZT_REDZONES)
  testing::internal::CaptureStdout();
  Host h(false, 3);
  CaliCall cali = pinhole_cali(12);
  ASSERT_EQ(cali.run(h.mem()), 1);
  testing::internal::GetCapturedStdout();
  const auto *m = zelt::align_block<zelt::zelt_mem>(h.mem());
  // The result is the workspace's cio_prm block: readable, and followed by
  // the gap up to the next block.
  ASSERT_EQ(cali.out.mat_size, 24);
  EXPECT_TRUE(none_poisoned(cali.out.mat, 24));
  EXPECT_TRUE(all_poisoned(at(cali.out.mat, 24), 8));
  // What the solver left of its scratch, and the workspace past now_size.
  EXPECT_TRUE(all_poisoned(at(m->buf_global, zelt::SOLVE_BUF_SIZE - 4096), 4096));
  EXPECT_TRUE(all_poisoned(m->buf_global + m->buf_global_size - 4096, 4096));
#endif
}

// The ground-plane result lies at the start of the solvers' scratch, the
// fit's own scratch after it: the record is readable, the bytes up to the
// fit's first block and the scratch it left are not.
TEST_F(RedZones, TheGroundPlaneFitLiftsOnlyWhatItCarves) {
#if defined(ZT_REDZONES)
  for (bool fisheye : {false, true}) {
    testing::internal::CaptureStdout();
    Host h(fisheye, 5);
    KORAM_TRACK_FS_SetCaliModel(h.mem(), KORAM_TRACK_FS_CALI_GROUND_PLANE);
    // Three rows of the pinhole grid: its first row alone lies nearly on
    // one line, which gives the model no plane.
    CaliCall cali = fisheye ? fisheye_cali(12) : pinhole_cali(30);
    const int32_t st = cali.run(h.mem());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(st, 1) << fisheye;
    const auto *m = zelt::align_block<zelt::zelt_mem>(h.mem());
    ASSERT_EQ(cali.out.mat_size, KORAM_TRACK_FS_MAT_SIZE_GROUND);
    EXPECT_EQ(cali.out.mat, m->buf_global);
    EXPECT_TRUE(none_poisoned(cali.out.mat, KORAM_TRACK_FS_MAT_SIZE_GROUND));
    EXPECT_TRUE(all_poisoned(at(cali.out.mat, KORAM_TRACK_FS_MAT_SIZE_GROUND), 8));
    EXPECT_TRUE(all_poisoned(at(m->buf_global, zelt::SOLVE_BUF_SIZE - 4096), 4096));
  }
#endif
}

// A host that writes one byte past the calibration result it was handed is
// caught in the act: the byte belongs to nobody.
TEST_F(RedZones, AnOverrunOutOfTheResultIsReported) {
#if defined(ZT_REDZONES)
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        testing::internal::CaptureStdout();
        Host h;
        CaliCall cali = pinhole_cali(12);
        cali.run(h.mem());
        static_cast<volatile unsigned char *>(cali.out.mat)[cali.out.mat_size] = 1;
      },
      "use-after-poison");
#endif
}

}  // namespace
