// Zoom ratio from the target size: the forward rule, the reverse rule, the
// cut of the target to the picture, the search bounds and the traces.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "motion/zoom_ratio.h"

using namespace zelt;

namespace {

const std::vector<int32_t> kTens = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

struct Case {
  const char *what;
  int32_t rule;  // 0: mul_ivs_forward, 1 or 2: mul_ivs_direc with that rule
  int32_t cam_mul, tw, th, iw, ih, portion;
  std::vector<int32_t> list;
  int32_t want;
};

int32_t run(const Case &c) {
  const int32_t n = static_cast<int32_t>(c.list.size());
  if (c.rule == 0)
    return mul_ivs_forward(c.cam_mul, c.tw, c.th, c.iw, c.ih, c.portion, c.list.data(), n);
  return mul_ivs_direc(c.rule, c.cam_mul, c.tw, c.th, c.iw, c.ih, c.portion, c.list.data(), n);
}

TEST(ZoomRatio, Rules) {
  std::vector<int32_t> tens_120 = kTens;
  tens_120.push_back(120);
  const Case cases[] = {
      // port 4, 16000 >> 10 = 15; 10 and 20 both 5 away: the first wins.
      {"forward tie", 0, 10, 480, 270, 1920, 1080, 400, {10, 20, 30}, 10},
      // rw 4, rh 5: the smaller ratio; cam_cmul 156.
      {"forward min", 0, 100, 432, 216, 1920, 1080, 400, {10, 50, 100, 150, 200, 250, 300}, 150},
      {"forward far", 0, 100, 432, 216, 1920, 1080, 400, {2000}, -1},
      {"forward via direc", 1, 100, 432, 216, 1920, 1080, 400, {10, 50, 100, 150, 200}, 150},
      // rw 3, rh 2: the larger ratio; 100 / 3 * 2 = 66.67 -> 66.
      {"reverse max", 2, 100, 640, 540, 1920, 1080, 512, kTens, 70},
      // rw 9, rh 10: port 10, 120 / 10 * 2 = 24.
      {"reverse", 2, 120, 200, 100, 1920, 1080, 512, tens_120, 20},
      // Negative cam_cmul: the shift rounds toward minus infinity
      // (-16000 >> 10 = -16, where a division would give -15).
      {"forward shift", 0, -10, 480, 270, 1920, 1080, 400, {-15, -16}, -16},
      // 2 * 3 * 2^30 wraps to INT32_MIN in 32 bits; >> 10 = -2097152.
      {"forward wrap", 0, 3, 960, 540, 1920, 1080, 1 << 30, {-2097152}, -2097152},
      {"empty list", 0, 10, 480, 270, 1920, 1080, 400, {}, -1},
      {"empty list reverse", 2, 10, 480, 270, 1920, 1080, 512, {}, -1},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(c), c.want) << c.what;
    testing::internal::GetCapturedStdout();
  }
}

TEST(ZoomRatio, TargetIsCutToThePicture) {
  // 3000 x 0 in 1920 x 1080 counts as 1920 x 1: rw 1, rh 1080. Forward:
  // port 1, cam_cmul 100 * 1024 >> 10 = 100 (uncut, rw would be 0 and the
  // zoom 0, nearest 10).
  const int32_t list[] = {10, 100};
  EXPECT_EQ(mul_ivs_forward(100, 3000, 0, 1920, 1080, 1024, list, 2), 100);
  // Reverse: port 1080, 1000 / 1080 * 2 = 1.85 -> 1.
  const int32_t small[] = {3, 2, 1};
  EXPECT_EQ(mul_ivs_direc(2, 1000, 3000, 0, 1920, 1080, 512, small, 3), 1);
  // Negative sizes count as 1 too: 1920 x 1080 ratios, port 1080 forward
  // gives 1080 * 1 * 512 >> 10 = 540.
  const int32_t l540[] = {539, 540, 541};
  EXPECT_EQ(mul_ivs_forward(1, -5, -7, 1920, 1080, 512, l540, 3), 540);
}

TEST(ZoomRatio, SearchBounds) {
  // cam_cmul 15; the entry 1039 is exactly 1024 away.
  const int32_t list[] = {1039};
  EXPECT_EQ(mul_ivs_forward(10, 480, 270, 1920, 1080, 400, list, 1), -1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(mul_ivs_direc(1, 10, 480, 270, 1920, 1080, 400, list, 1), 1039);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " mul_direc is 1\n portion is 400\n");
  // 1248 away is out of mul_ivs_direc's bound as well, 1247 is in.
  const int32_t edge[] = {15 + 1248, 15 - 1247};
  testing::internal::CaptureStdout();
  EXPECT_EQ(mul_ivs_direc(1, 10, 480, 270, 1920, 1080, 400, edge, 2), 15 - 1247);
  testing::internal::GetCapturedStdout();
}

TEST(ZoomRatio, TracesAndRefusals) {
  const int32_t list[] = {10, 20};
  // The reverse rule and the forward function print nothing.
  testing::internal::CaptureStdout();
  mul_ivs_direc(2, 100, 640, 540, 1920, 1080, 512, list, 2);
  mul_ivs_forward(100, 640, 540, 1920, 1080, 400, list, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Unknown rules are refused without a trace.
  for (int32_t rule : {0, 3, -1, INT_MAX}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(mul_ivs_direc(rule, 100, 640, 540, 1920, 1080, 512, list, 2), -1) << rule;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  // A null list finds nothing.
  EXPECT_EQ(mul_ivs_forward(10, 480, 270, 1920, 1080, 400, nullptr, 3), -1);
  // A zero picture (outside the preconditions) does not trap: ratios 0.
  EXPECT_EQ(mul_ivs_forward(10, 480, 270, 0, 0, 400, list, 2), 10);
  EXPECT_EQ(mul_ivs_direc(2, 10, 480, 270, 0, 0, 512, list, 2), -1);
}

}  // namespace
