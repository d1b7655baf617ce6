// The library's own sin, cos, tan, atan, atan2 and asin: correctly rounded
// values from a 200-bit reference, the special values of the C library's
// functions, symmetry, and closeness to the platform's functions over
// sweeps. The full accuracy measurement (a million arguments per function
// against mpmath) is tests/pmath/check_pmath.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "support/pmath.h"

namespace pm = zelt::pm;

namespace {

double call(const char* f, double a, double b) {
  if (!std::strcmp(f, "sin")) return pm::sin(a);
  if (!std::strcmp(f, "cos")) return pm::cos(a);
  if (!std::strcmp(f, "tan")) return pm::tan(a);
  if (!std::strcmp(f, "atan")) return pm::atan(a);
  if (!std::strcmp(f, "asin")) return pm::asin(a);
  return pm::atan2(a, b);
}

uint64_t bits(double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// Distance in representable doubles (same sign assumed).
int64_t ulps(double a, double b) {
  const int64_t d = static_cast<int64_t>(bits(a)) - static_cast<int64_t>(bits(b));
  return d < 0 ? -d : d;
}

struct Exact {
  const char* f;
  double a, b, want;  // want: the exact value rounded to nearest
};

// Reference values: mpmath at 200 bits, rounded to nearest. They include
// the hard spots: the double nearest pi, pi/2 and 3pi/2 (sin and cos of
// them are the small rest), tan next to its pole, large arguments of the
// range the library forms (a pan in tenths of a degree as radians), atan2 of
// vastly different magnitudes.
const Exact kExact[] = {
    {"sin", 0x1.12e0be826d695p-30, 0.0, 0x1.12e0be826d695p-30},
    {"sin", 0x1.0000000000000p-1, 0.0, 0x1.eaee8744b05f0p-2},
    {"sin", 0x1.0000000000000p+0, 0.0, 0x1.aed548f090ceep-1},
    {"sin", 0x1.921fb54442d18p+1, 0.0, 0x1.1a62633145c07p-53},
    {"sin", 0x1.921fb54442d18p+0, 0.0, 0x1.0000000000000p+0},
    {"sin", 0x1.0000000000000p+1, 0.0, 0x1.d18f6ead1b446p-1},
    {"sin", 0x1.c000000000000p+2, 0.0, 0x1.50608c26d0a08p-1},
    {"sin", 0x1.86a0000000000p+16, 0.0, 0x1.24daa9c527e96p-5},
    {"sin", 0x1.ab3f000000000p+21, 0.0, 0x1.e61e1f0b3782bp-1},
    {"sin", 0x1.921fb54442d24p-6, 0.0, 0x1.92155f7a3668ap-6},
    {"cos", 0x1.0000000000000p-1, 0.0, 0x1.c1528065b7d50p-1},
    {"cos", 0x1.0000000000000p+0, 0.0, 0x1.14a280fb5068cp-1},
    {"cos", 0x1.921fb54442d18p+0, 0.0, 0x1.1a62633145c07p-54},
    {"cos", 0x1.921fb54442d18p+1, 0.0, -0x1.0000000000000p+0},
    {"cos", 0x1.2d97c7f3321d2p+2, 0.0, -0x1.a79394c9e8a0ap-53},
    {"cos", 0x1.86a0000000000p+16, 0.0, -0x1.ffac3841b3da7p-1},
    {"cos", 0x1.ab3f000000000p+21, 0.0, -0x1.4174f1376c668p-2},
    {"cos", 0x1.921fb54442d18p-1, 0.0, 0x1.6a09e667f3bcdp-1},
    {"tan", 0x1.0000000000000p-1, 0.0, 0x1.17b4f5bf3474ap-1},
    {"tan", 0x1.0000000000000p+0, 0.0, 0x1.8eb245cbee3a6p+0},
    {"tan", 0x1.921fb54442d18p+0, 0.0, 0x1.d02967c31cdb5p+53},
    {"tan", -0x1.921fb54442d18p+0, 0.0, -0x1.d02967c31cdb5p+53},
    {"tan", 0x1.921fb54442d18p-1, 0.0, 0x1.fffffffffffffp-1},
    {"tan", 0x1.86a0000000000p+16, 0.0, -0x1.250a9d503313dp-5},
    {"tan", 0x1.4000000000000p+1, 0.0, -0x1.7e79b4e00bb15p-1},
    {"atan", 0x1.0000000000000p-1, 0.0, 0x1.dac670561bb4fp-2},
    {"atan", 0x1.0000000000000p+0, 0.0, 0x1.921fb54442d18p-1},
    {"atan", 0x1.0000000000000p+1, 0.0, 0x1.1b6e192ebbe44p+0},
    {"atan", 0x1.2a05f20000000p+33, 0.0, 0x1.921fb543d4de0p+0},
    {"atan", -0x1.8000000000000p+1, 0.0, -0x1.3fc176b7a8560p+0},
    {"atan", 0x1.0000000000000p-7, 0.0, 0x1.fffd555bbba97p-8},
    {"atan", 0x1.4f8b588e368f1p-17, 0.0, 0x1.4f8b588e06854p-17},
    {"asin", 0x1.0000000000000p-1, 0.0, 0x1.0c152382d7366p-1},
    {"asin", -0x1.0000000000000p-1, 0.0, -0x1.0c152382d7366p-1},
    {"asin", 0x1.ffffffff24190p-1, 0.0, 0x1.921ec8003f9d8p+0},
    {"asin", 0x1.0000000000000p+0, 0.0, 0x1.921fb54442d18p+0},
    {"asin", 0x1.4f8b588e368f1p-17, 0.0, 0x1.4f8b588e4e940p-17},
    {"asin", 0x1.6a09e667f3bcdp-1, 0.0, 0x1.921fb54442d19p-1},
    {"atan2", 0x1.0000000000000p+0, 0x1.0000000000000p+0, 0x1.921fb54442d18p-1},
    {"atan2", 0x1.0000000000000p+0, -0x1.0000000000000p+0, 0x1.2d97c7f3321d2p+1},
    {"atan2", -0x1.8000000000000p+1, -0x1.0000000000000p+2, -0x1.3fc176b7a8560p+1},
    {"atan2", 0x1.7700000000000p+10, -0x1.0000000000000p+1, 0x1.927716dfedc55p+0},
    {"atan2", 0x1.56e1fc2f8f359p-997, 0x1.0000000000000p+0, 0x1.56e1fc2f8f359p-997},
    {"atan2", 0x1.0000000000000p+0, 0x1.56e1fc2f8f359p-997, 0x1.921fb54442d18p+0},
    {"atan2", -0x1.56e1fc2f8f359p-997, -0x1.0000000000000p+0, -0x1.921fb54442d18p+1},
    {"atan2", 0x1.3333333333333p-2, 0x1.999999999999ap-2, 0x1.4978fa3269ee1p-1},
};

TEST(PortableMath, CorrectlyRoundedReferenceValues) {
  for (const Exact& c : kExact) {
    EXPECT_EQ(bits(call(c.f, c.a, c.b)), bits(c.want))
        << c.f << "(" << std::hexfloat << c.a << ", " << c.b << ") = " << call(c.f, c.a, c.b)
        << ", want " << c.want;
  }
}

// The special values are those of the C library's functions, signed zeros
// included (they are exact there, so std:: is the oracle).
TEST(PortableMath, SpecialValuesMatchTheCLibrary) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double one_arg[] = {0.0, -0.0, inf, -inf, nan, 1.0, -1.0, 1.0000000000000002, -2.0, 0x1p-1074};
  for (double x : one_arg) {
    const struct {
      const char* f;
      double got, want;
    } r[] = {{"sin", pm::sin(x), std::sin(x)},    {"cos", pm::cos(x), std::cos(x)},
             {"tan", pm::tan(x), std::tan(x)},    {"atan", pm::atan(x), std::atan(x)},
             {"asin", pm::asin(x), std::asin(x)}};
    for (const auto& e : r) {
      if (std::isnan(e.want)) {
        EXPECT_TRUE(std::isnan(e.got)) << e.f << "(" << x << ")";
      } else if (e.want == 0.0 || std::isinf(e.want) || std::fabs(x) <= 1.0) {
        EXPECT_LE(ulps(e.got, e.want), 1) << e.f << "(" << x << ")";
        EXPECT_EQ(std::signbit(e.got), std::signbit(e.want)) << e.f << "(" << x << ")";
      }
    }
  }
  const double two_arg[] = {0.0, -0.0, 1.0, -1.0, inf, -inf, 0x1p-1074, -0x1p1023};
  for (double y : two_arg) {
    for (double x : two_arg) {
      const double got = pm::atan2(y, x);
      const double want = std::atan2(y, x);
      EXPECT_EQ(std::signbit(got), std::signbit(want)) << "atan2(" << y << ", " << x << ")";
      EXPECT_LE(ulps(got, want), 1) << "atan2(" << y << ", " << x << ")";
    }
  }
  EXPECT_TRUE(std::isnan(pm::atan2(nan, 1.0)));
  EXPECT_TRUE(std::isnan(pm::atan2(1.0, nan)));
}

// sin, tan, atan and asin are odd, cos is even; atan2 mirrors with y. The
// rounding is symmetric, so the bits match exactly.
TEST(PortableMath, SymmetricBitForBit) {
  for (int i = 1; i < 20000; ++i) {
    const double x = i * 0.000731 + (i % 7) * 1.37;
    const double u = std::fmod(x, 1.0);
    EXPECT_EQ(bits(pm::sin(-x)), bits(-pm::sin(x))) << x;
    EXPECT_EQ(bits(pm::cos(-x)), bits(pm::cos(x))) << x;
    EXPECT_EQ(bits(pm::tan(-x)), bits(-pm::tan(x))) << x;
    EXPECT_EQ(bits(pm::atan(-x)), bits(-pm::atan(x))) << x;
    EXPECT_EQ(bits(pm::asin(-u)), bits(-pm::asin(u))) << u;
    EXPECT_EQ(bits(pm::atan2(-x, u - 0.5)), bits(-pm::atan2(x, u - 0.5))) << x;
  }
}

// The GNU C library's functions are within 1 ulp of the exact values; ours
// are correctly rounded, so the two never differ by more than 1 ulp. (Other
// platforms' libraries err by far more near the zeros of sin and cos, which
// is why the library carries its own.) The sweep
// covers the angles the geometry forms (tenths of a degree to radians), the
// lens pixel offsets of atan2 and the full domain of asin.
#if defined(__GLIBC__)
TEST(PortableMath, WithinOneUlpOfTheGnuCLibrary) {
  for (int32_t tenths = -36000; tenths <= 36000; tenths += 7) {
    const double r = 3.141592502593994 * tenths / 1800;
    EXPECT_LE(ulps(pm::sin(r), std::sin(r)), 1) << r;
    EXPECT_LE(ulps(pm::cos(r), std::cos(r)), 1) << r;
    if (std::fabs(std::cos(r)) > 1e-9) EXPECT_LE(ulps(pm::tan(r), std::tan(r)), 1) << r;
  }
  for (int dy = -2000; dy <= 2000; dy += 37) {
    for (int dx = -2000; dx <= 2000; dx += 41) {
      EXPECT_LE(ulps(pm::atan2(dx, dy), std::atan2(dx, dy)), 1) << dx << " " << dy;
      if (dx != 0) EXPECT_LE(ulps(pm::atan(dy / 1500.0 / dx), std::atan(dy / 1500.0 / dx)), 1);
    }
  }
  for (int i = -10000; i <= 10000; ++i) {
    const double z = i / 10000.0;
    EXPECT_LE(ulps(pm::asin(z), std::asin(z)), 1) << z;
  }
}
#endif

// Outside the range of exact reduction the functions stay bounded and
// deterministic (no angle of the library comes near it).
TEST(PortableMath, HugeArgumentsStayBounded) {
  const double huge[] = {0x1p23, 1e9, -3e15, 1e300, -0x1.fffffffffffffp1023};
  for (double x : huge) {
    EXPECT_LE(std::fabs(pm::sin(x)), 1.0) << x;
    EXPECT_LE(std::fabs(pm::cos(x)), 1.0) << x;
    EXPECT_FALSE(std::isnan(pm::tan(x))) << x;
  }
}

}  // namespace

namespace {

// sincos shares the reduction; its results are those of sin and cos.
TEST(PortableMath, SincosIsSinAndCos) {
  for (int i = -30000; i <= 30000; ++i) {
    const double x = i * 0.0123 + (i % 13) * 1e-9;
    double s, c;
    pm::sincos(x, &s, &c);
    ASSERT_EQ(bits(s), bits(pm::sin(x))) << x;
    ASSERT_EQ(bits(c), bits(pm::cos(x))) << x;
  }
}

}  // namespace

namespace {

// The fast paths serve nearly every argument the library forms and agree
// with the full functions where they do: a rounding bound grown too loose
// sends every call to the double-double evaluation, one too tight is caught
// by the reference values and tests/pmath/check_pmath.py.
// The fast entry points take every argument: NaN, infinities, zeros and
// tiny or huge values answer as the functions do (sin_fast and cos_fast
// once converted a NaN quadrant to an integer, undefined behaviour).
TEST(PortableMath, FastPathsTakeSpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double xs[] = {nan, -nan, inf, -inf, 0.0, -0.0, 0x1p-1074, 1e-300, 0x1p23, 1e300};
  auto same = [](double a, double b) {
    return std::isnan(a) ? std::isnan(b) : bits(a) == bits(b);
  };
  for (double x : xs) {
    double y = 0.0;
    if (pm::sin_fast(x, &y)) EXPECT_TRUE(same(y, pm::sin(x))) << "sin " << x;
    if (pm::cos_fast(x, &y)) EXPECT_TRUE(same(y, pm::cos(x))) << "cos " << x;
    if (pm::tan_fast(x, &y)) EXPECT_TRUE(same(y, pm::tan(x))) << "tan " << x;
    if (pm::atan_fast(x, &y)) EXPECT_TRUE(same(y, pm::atan(x))) << "atan " << x;
    if (pm::asin_fast(x, &y)) EXPECT_TRUE(same(y, pm::asin(x))) << "asin " << x;
    if (pm::atan2_fast(x, 1.0, &y)) EXPECT_TRUE(same(y, pm::atan2(x, 1.0))) << "atan2 " << x;
    if (pm::atan2_fast(1.0, x, &y)) EXPECT_TRUE(same(y, pm::atan2(1.0, x))) << "atan2 1, " << x;
  }
  for (double x : {nan, inf, -inf}) {
    double y = 0.0;
    EXPECT_TRUE(pm::sin_fast(x, &y) && std::isnan(y)) << x;
    EXPECT_TRUE(pm::cos_fast(x, &y) && std::isnan(y)) << x;
  }
}

TEST(PortableMath, FastPathsServeTheLibrarysRanges) {
  struct Share {
    const char* f;
    int tried = 0;
    int fell_back = 0;
  };
  Share tan_s{"tan"}, atan_s{"atan"}, atan2_s{"atan2"}, asin_s{"asin"};
  // fast(a, b, &y) is the fast entry point, full(a, b) the function.
  auto count = [](Share* s, auto fast, auto full, double a, double b) {
    ++s->tried;
    double y = 0.0;
    if (!fast(a, b, &y)) {
      ++s->fell_back;
      return;
    }
    EXPECT_EQ(bits(y), bits(full(a, b))) << s->f << " " << a << " " << b;
  };
  auto tan_f = [](double a, double, double* y) { return pm::tan_fast(a, y); };
  auto tan_v = [](double a, double) { return pm::tan(a); };
  auto atan_f = [](double a, double, double* y) { return pm::atan_fast(a, y); };
  auto atan_v = [](double a, double) { return pm::atan(a); };
  auto asin_f = [](double a, double, double* y) { return pm::asin_fast(a, y); };
  auto asin_v = [](double a, double) { return pm::asin(a); };
  for (int32_t tenths = -36000; tenths <= 36000; tenths += 3) {
    const double r = 3.141592502593994 * tenths / 1800 + 1e-7;
    count(&tan_s, tan_f, tan_v, r, 0.0);
    count(&atan_s, atan_f, atan_v, r, 0.0);
  }
  for (int dy = -2500; dy <= 2500; dy += 29) {
    for (int dx = -2500; dx <= 2500; dx += 31) {
      count(&atan2_s, pm::atan2_fast, pm::atan2, dy, dx);
    }
  }
  for (int i = -30000; i <= 30000; ++i) count(&asin_s, asin_f, asin_v, i / 30001.0, 0.0);
  for (const Share* s : {&tan_s, &atan_s, &atan2_s, &asin_s}) {
    EXPECT_LT(s->fell_back * 100, s->tried) << s->f << ": " << s->fell_back << " of " << s->tried;
  }
}

}  // namespace
