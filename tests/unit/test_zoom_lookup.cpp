// Nearest-entry lookups in the zoom table, by value and by object size.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/messages.h"
#include "tracking/zoom_lookup.h"

using zelt::zoom_by_size;
using zelt::zoom_lookup;

namespace {

struct LookupCase {
  std::vector<int32_t> table;
  int32_t value;
  int32_t want;
};

TEST(ZoomLookup, NearestEntryEarliestOnTies) {
  const LookupCase cases[] = {
      {{10, 20, 40, 80}, 29, 20},  {{10, 20, 40, 80}, 31, 40},
      {{10, 20, 40, 80}, 30, 20},  {{10, 20, 40, 80}, 5, 10},
      {{10, 20, 40, 80}, 500, 80}, {{40, 10, 20}, 12, 10},
      {{40, 10, 20}, 30, 40},      {{10, 20, 20, 30}, 21, 20},
      {{80, 40, 20, 10}, 30, 40},  {{25}, -7, 25},
      {{10, 20, 40, 80}, 80, 80},
  };
  for (const LookupCase &c : cases) {
    EXPECT_EQ(zoom_lookup(c.value, c.table.data(), static_cast<int32_t>(c.table.size())), c.want)
        << "value " << c.value;
  }
}

TEST(ZoomLookup, DistancesAcrossTheWholeRangeAreExact) {
  // A 32-bit difference would wrap here and pick the wrong end.
  const int32_t big = std::numeric_limits<int32_t>::max();
  const int32_t small = std::numeric_limits<int32_t>::min();
  const int32_t t1[] = {small + 2, big - 100};
  EXPECT_EQ(zoom_lookup(big - 5, t1, 2), big - 100);
  const int32_t t2[] = {big - 2, small + 100};
  EXPECT_EQ(zoom_lookup(small + 5, t2, 2), small + 100);
  EXPECT_EQ(zoom_by_size(1, 1, 1, big, big, t1, 2), big - 100);
}

TEST(ZoomLookup, NullTableReportsOnceAndEmptyTableIsRefused) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(zoom_lookup(40, nullptr, 4), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(zelt::msg::MSG_ZOOM_LIST_EMPTY));

  // An empty table is refused without reading: a one-past-the-end pointer.
  std::vector<int32_t> none(1, 10);
  testing::internal::CaptureStdout();
  EXPECT_EQ(zoom_lookup(40, none.data() + 1, 0), -1);
  EXPECT_EQ(zoom_lookup(40, none.data() + 1, -3), -1);
  EXPECT_EQ(zoom_by_size(10, 100, 50, 400, 300, none.data() + 1, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ZoomBySize, RatioOfTheTighterSideTimesBase) {
  const int32_t t[] = {10, 20, 40, 60};
  // 400 / 100 = 4, 300 / 50 = 6: value 40.
  EXPECT_EQ(zoom_by_size(10, 100, 50, 400, 300, t, 4), 40);
  // Base 15: value 60.
  EXPECT_EQ(zoom_by_size(15, 100, 50, 400, 300, t, 4), 60);
  // The height decides: 400 / 50 = 8, 300 / 100 = 3, value 30 (tie 20/40: 20 first).
  EXPECT_EQ(zoom_by_size(10, 50, 100, 400, 300, t, 4), 20);
  // Ratios truncate: 400 / 150 = 2, 300 / 70 = 4, value 20.
  EXPECT_EQ(zoom_by_size(10, 150, 70, 400, 300, t, 4), 20);
}

TEST(ZoomBySize, SmallSidesCountAsTwenty) {
  const int32_t t[] = {10, 100, 150, 200, 1000};
  // Width 3 counts as 20: 400 / 20 = 20 against 300 / 2 (height 2 counts as 20
  // too: 15): value 150.
  EXPECT_EQ(zoom_by_size(10, 3, 2, 400, 300, t, 5), 150);
  // Width 3 alone: 400 / 20 = 20, 300 / 10 = 30: value 200.
  EXPECT_EQ(zoom_by_size(10, 3, 10, 400, 300, t, 5), 200);
  // Zero and negative sides are small as well; width 4 is not.
  EXPECT_EQ(zoom_by_size(10, 0, -5, 400, 300, t, 5), 150);
  EXPECT_EQ(zoom_by_size(10, 4, 3, 400, 300, t, 5), 150);
  EXPECT_EQ(zoom_by_size(10, 4, 1, 400, 3000, t, 5), 1000);
}

TEST(ZoomBySize, ObjectLargerThanThePictureAsksForZero) {
  const int32_t t[] = {40, 15, 10, 20};
  EXPECT_EQ(zoom_by_size(10, 500, 400, 400, 300, t, 4), 10);
}

TEST(ZoomBySize, NullTableIsSilent) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(zoom_by_size(10, 100, 50, 400, 300, nullptr, 4), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
