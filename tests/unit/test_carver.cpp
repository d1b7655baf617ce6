// The carving helper: one layout routine, run by a measuring carver and by a
// carving one, gives the same blocks; the measuring one touches nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/unpoison.h"
#include "support/common.h"

using zelt::Carver;

namespace {

// A layout with every kind of block, odd sizes among them.
struct Parts {
  unsigned char *a, *b, *c, *d;
  uintptr_t spare;
};

Parts lay_out(Carver &k) {
  Parts p{};
  p.a = k.take(13);
  p.b = k.take_unaligned(7);
  p.c = k.take_used(40, 5);
  k.take_reserved(20, 0xEE);
  p.spare = k.spare(3);
  p.d = k.take(1);
  return p;
}

uintptr_t at(const void *p) {
  return reinterpret_cast<uintptr_t>(p);
}

TEST(Carver, MeasuringAndCarvingWalkTheSameLayout) {
  // From offset 0: a at 0 (13), b unaligned at 13 (7), c at 32 (40),
  // the reserved block at 80 (20), the spare at 112 (3), d at 128 (1).
  Carver m = Carver::measure();
  EXPECT_TRUE(m.measuring());
  const Parts o = lay_out(m);
  EXPECT_EQ(at(o.a), 0u);
  EXPECT_EQ(at(o.b), 13u);
  EXPECT_EQ(at(o.c), 32u);
  EXPECT_EQ(o.spare, 112u);
  EXPECT_EQ(at(o.d), 128u);
  EXPECT_EQ(m.cursor(), 129u);
  // Each block's size, plus 16 for each of the five aligned ones.
  EXPECT_EQ(m.bound(), 13u + 7 + 40 + 20 + 3 + 1 + 5 * 16);

  std::vector<unsigned char> buf(512, 0x11);
  for (uintptr_t shift = 0; shift < 16; ++shift) {
    SCOPED_TRACE(shift);
    zelt_test::unpoison(buf.data(), buf.size());
    unsigned char *start = zelt::align_block<unsigned char>(buf.data()) + shift;
    // Measured at the address it will carve: the same blocks, to the byte.
    Carver mm = Carver::measure(at(start));
    const Parts want = lay_out(mm);
    Carver c(start);
    EXPECT_FALSE(c.measuring());
    const Parts got = lay_out(c);
    EXPECT_EQ(got.a, want.a);
    EXPECT_EQ(got.b, want.b);
    EXPECT_EQ(got.c, want.c);
    EXPECT_EQ(got.spare, want.spare);
    EXPECT_EQ(got.d, want.d);
    EXPECT_EQ(c.cursor(), mm.cursor());
    // The bound holds the layout from any start.
    EXPECT_LE(c.cursor() - at(start), m.bound());
    if (shift == 0) EXPECT_EQ(c.cursor() - at(start), m.cursor());
    // Only the carving carver fills the reserved block.
    zelt_test::unpoison(buf.data(), buf.size());
    const uintptr_t reserved = zelt::align16(at(got.c) + 40);
    EXPECT_EQ(*reinterpret_cast<unsigned char *>(reserved), 0xEE);
    EXPECT_EQ(*(reinterpret_cast<unsigned char *>(reserved) + 19), 0xEE);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = 0x11;
    Carver again = Carver::measure(at(start));
    lay_out(again);
    EXPECT_EQ(*reinterpret_cast<unsigned char *>(reserved), 0x11);
  }
  zelt_test::unpoison(buf.data(), buf.size());
}

}  // namespace
