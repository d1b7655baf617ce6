// Speed of a tracked object from its trajectory (newest point first), in Q10
// pixels per frame; expected values are worked by hand from the rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tracking/velocity.h"

using zelt::calc_speed;

namespace {

struct SpeedCase {
  const char *what;
  std::vector<int32_t> xs;
  int32_t want;
};

// Runs x and, mirrored (negated), y over exactly-sized heap buffers, so that
// a read past the given points is an AddressSanitizer error.
void check(const SpeedCase &c) {
  std::vector<int32_t> x(c.xs), y(c.xs.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = -c.xs[i];
  int32_t vx = 12345, vy = 12345;
  calc_speed(x.data(), y.data(), static_cast<int32_t>(x.size()), &vx, &vy);
  EXPECT_EQ(vx, c.want) << c.what;
  EXPECT_EQ(vy, -c.want) << c.what;
}

TEST(Velocity, TenPointWindow) {
  const SpeedCase cases[] = {
      {"steady +5 per frame", {100, 95, 90, 85, 80, 75, 70, 65, 60, 55}, 45 * 1024 / 9},
      {"still object", {7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, 0},
      {"turn between the two newest steps", {100, 105, 100, 95, 90, 85, 80, 75, 70, 65}, 0},
      {"turn one step back halves", {40, 30, 20, 25, 30, 35, 40, 45, 50, 55}, 5120},
      {"the newest of two turns decides", {40, 30, 20, 25, 20, 15, 10, 5, 0, -5}, 5120},
      {"a pause is no turn", {50, 45, 45, 40, 35, 30, 25, 20, 15, 10}, 4551},
      {"negative speed", {10, 15, 20, 25, 30, 35, 40, 45, 50, 55}, -5120},
      {"truncation toward zero", {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}, -1137},
      {"the oldest pair still turns",
       {135, 130, 125, 120, 115, 110, 105, 100, 95, 100},
       35 * 1024 / 8},
      {"turn three steps back", {30, 20, 10, 0, 10, 20, 30, 40, 50, 60}, 20 * 1024 / 3},
  };
  for (const SpeedCase &c : cases) check(c);
}

TEST(Velocity, OnlyTheNewestTenPointsCount) {
  // Points 10 and on are wild; the estimate must not look at them.
  std::vector<int32_t> xs = {100, 95, 90, 85, 80, 75, 70, 65, 60, 55};
  for (int i = 10; i < 30; ++i) xs.push_back(i % 2 ? 100000 : -100000);
  check({"thirty points", xs, 5120});
}

TEST(Velocity, ShortTrajectoriesShortenTheWindow) {
  const SpeedCase cases[] = {
      {"no point", {}, 0},
      {"one point", {500}, 0},
      {"two points", {100, 95}, 5 * 1024},
      {"five steady points", {100, 97, 94, 91, 88}, 12 * 1024 / 4},
      {"five points with a turn", {40, 30, 20, 25, 30}, 5120},
      {"three points turning at once", {10, 20, 10}, 0},
      {"nine points", {0, 1, 2, 3, 4, 5, 6, 7, 9}, -9 * 1024 / 8},
  };
  for (const SpeedCase &c : cases) check(c);
}

TEST(Velocity, AxesAreIndependent) {
  const int32_t xs[] = {100, 95, 90, 85, 80, 75, 70, 65, 60, 55};
  const int32_t ys[] = {40, 30, 20, 25, 30, 35, 40, 45, 50, 55};
  int32_t vx = 0, vy = 0;
  calc_speed(xs, ys, 10, &vx, &vy);
  EXPECT_EQ(vx, 5120);
  EXPECT_EQ(vy, 5120);
  calc_speed(ys, xs, 10, &vx, &vy);
  EXPECT_EQ(vx, 5120);
  EXPECT_EQ(vy, 5120);
  const int32_t still[] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  calc_speed(xs, still, 10, &vx, &vy);
  EXPECT_EQ(vx, 5120);
  EXPECT_EQ(vy, 0);
}

TEST(Velocity, LargeCoordinatesWrapLikeThirtyTwoBits) {
  // (p0 - p9) x 1024 is a 32-bit product: 3000000 x 1024 wraps.
  const int32_t xs[] = {3000000, 2666667, 2333334, 2000001, 1666668,
                        1333335, 1000002, 666669,  333336,  0};
  const int32_t still[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  int32_t vx = 0, vy = 1;
  calc_speed(xs, still, 10, &vx, &vy);
  const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(3000000) * 1024u);
  EXPECT_EQ(vx, wrapped / 9);
  EXPECT_EQ(vy, 0);
}

}  // namespace
