// Instances on threads: eight instances, each on a thread of its own, run a
// script of calibrations, locations and tracking frames (pinhole and
// fisheye) and must give exactly what the same scripts give run one after
// another. The ThreadSanitizer build of this test shows that instances
// share nothing unguarded.
//
// Every fourth instance has its pinhole calibrations rejected (two pairs
// swapped) and so locates by interpolation between the pairs it passes,
// beside instances whose calibrations are accepted: the outcome of a
// calibration belongs to its instance alone.
//
// The reasons of refusals are recorded too: each instance's own after its
// calibration and a refused location, and each thread's after a refused
// call that names no instance (texts that differ from thread to thread).
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "host_calls.h"

using namespace zelt_test;

namespace {

constexpr int kThreads = 8;
constexpr int kLoops = 3;

void record(std::vector<int32_t> &t, const void *p, size_t n) {
  const auto *w = static_cast<const int32_t *>(p);
  t.insert(t.end(), w, w + n / 4);
}

// The reason of the last refusal on `mem` (null: the thread's), code and text.
void record_reason(std::vector<int32_t> &t, const void *mem) {
  char text[KORAM_TRACK_FS_REASON_TEXT_MAX] = {};
  t.push_back(KORAM_TRACK_FS_LastError(mem, text, int32_t(sizeof text)));
  for (const char *c = text; *c != '\0'; ++c) t.push_back(*c);
}

// Whether instance `k` has its pinhole calibrations rejected.
bool rejecting(int k) {
  return k % 4 == 3;
}

// The script of instance `k`; returns everything the calls gave back.
std::vector<int32_t> script(int k) {
  std::vector<int32_t> t;
  bool as_planned = true;  // every calibration accepted, or rejected
  Host h(false, size_t(k) % 16);
  for (int loop = 0; loop < kLoops; ++loop) {
    // Pinhole: calibrate, then locate points and rectangles with the result
    // (or, after a rejection, with the calibration pairs).
    CaliCall cali = pinhole_cali(8 + (k + loop) % 5);
    if (rejecting(k)) {
      std::swap(cali.pairs.ax[0], cali.pairs.ax[3]);
      std::swap(cali.pairs.ay[0], cali.pairs.ay[3]);
      cali.wire();
    }
    t.push_back(cali.run(h.mem()));
    as_planned = as_planned && t.back() == (rejecting(k) ? KORAM_TRACK_FS_ERR_CALI : 1);
    record_reason(t, h.mem());
    LocateCall refused(kCio, sizeof kCio, int16_t(-1 - k - loop), 100);
    t.push_back(refused.run(h.mem()));
    record_reason(t, h.mem());
    KORAM_TRACK_FS_INIT_PARAM no_size{};
    no_size.mimg_width = -k - loop;
    t.push_back(KORAM_TRACK_FS_CalMemSize(&no_size));
    record_reason(t, nullptr);
    std::vector<unsigned char> result = cali.result();
    if (result.empty()) {
      const auto *c = reinterpret_cast<const unsigned char *>(kCio);
      result.assign(c, c + sizeof kCio);
    }
    record(t, result.data(), result.size());
    for (int i = 0; i < 4; ++i) {
      LocateCall loc(result.data(), result.size(), int16_t(1500 + 900 * i + 50 * k),
                     int16_t(2000 + 700 * i));
      if (rejecting(k)) {
        loc.pairs = cali.pairs;
        for (auto *v : {&loc.pairs.px, &loc.pairs.py, &loc.pairs.ax, &loc.pairs.ay})
          v->resize(size_t(cali.in.count));
        loc.wire();
      }
      if (i % 2) {
        loc.in.right = int16_t(loc.in.left + 1200);
        loc.in.bottom = int16_t(loc.in.top + 900);
        loc.in.direc_mul = 1 + i % 3;
      }
      t.push_back(loc.run(h.mem()));
      record(t, &loc.out, sizeof loc.out);
    }
    // A few tracking frames of the same object, then a change of object.
    for (int f = 0; f < 6; ++f) {
      TrackCall trk(f + 10 * loop + k, f < 4 ? 1 : 3, f);
      trk.in.index = f < 4 ? 0 : 2;
      trk.in.spd_smooth = (k + f) % 2;
      t.push_back(trk.run(h.mem()));
      record(t, &trk.out, sizeof trk.out);
    }
    // Fisheye on the same instance, then back.
    const KORAM_TRACK_FS_CONFIG pinhole = h.config();
    h.make_fisheye();
    CaliCall fe = fisheye_cali(10 + (k + loop) % 7);
    t.push_back(fe.run(h.mem()));
    as_planned = as_planned && t.back() == 1;
    const std::vector<unsigned char> fe_result = fe.result();
    record(t, fe_result.data(), fe_result.size());
    for (int i = 0; i < 3; ++i) {
      LocateCall loc(fe_result.data(), fe_result.size(), int16_t(3000 + 600 * i),
                     int16_t(3500 + 300 * k));
      t.push_back(loc.run(h.mem()));
      record(t, &loc.out, sizeof loc.out);
    }
    h.set_config(pinhole);
  }
  t.push_back(as_planned ? 1 : 0);
  t.push_back(h.intact() ? 1 : 0);
  return t;
}

TEST(Threads, EightInstancesGiveTheSequentialResults) {
  testing::internal::CaptureStdout();
  (void)pinhole_pairs();
  (void)fisheye_pairs();

  std::vector<std::vector<int32_t>> sequential(kThreads), parallel(kThreads);
  for (int k = 0; k < kThreads; ++k) sequential[k] = script(k);

  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([k, &parallel] { parallel[k] = script(k); });
  for (auto &th : threads) th.join();
  testing::internal::GetCapturedStdout();

  for (int k = 0; k < kThreads; ++k) {
    SCOPED_TRACE(k);
    ASSERT_FALSE(sequential[k].empty());
    ASSERT_GE(sequential[k].size(), 2u);
    EXPECT_EQ(sequential[k].back(), 1) << "a write outside the block";
    EXPECT_EQ(sequential[k][sequential[k].size() - 2], 1) << "a calibration went otherwise";
    EXPECT_EQ(parallel[k], sequential[k]);
  }
  // The scripts differ from instance to instance, so equal transcripts do
  // not come from calls that ignore their input.
  EXPECT_NE(sequential[0], sequential[1]);
}

}  // namespace
