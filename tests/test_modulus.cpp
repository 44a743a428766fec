// Modulus must return exactly double(hypotl(re, im)) for every argument: its
// shortcut may only be taken where the two provably round alike. Each case
// compares the bits of both.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "modulus.h"
#include "splitmix64.h"

namespace {

using csvd_internal::Modulus;

using csvd_testing::SplitMix64;

// Number of arguments whose Modulus differs from double(hypotl); prints the
// first few at full precision.
int failures = 0;
void Check(long double re, long double im) {
  const double want = double(std::hypot(re, im));
  const double got = Modulus(Complex(re, im));
  if (std::memcmp(&want, &got, sizeof want) != 0) {
    if (++failures <= 5)
      ADD_FAILURE() << [&] {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Modulus(%.21Lg, %.21Lg) = %.17g, hypotl gives %.17g", re,
                      im, got, want);
        return std::string(text);
      }();
  }
}

class ModulusTest : public ::testing::Test {
 protected:
  void SetUp() override { failures = 0; }
  void TearDown() override { EXPECT_EQ(failures, 0); }
};

// Random parts, with the ratio of their magnitudes spread over 2^-40..2^40
// and the modulus over most of the double range.
TEST_F(ModulusTest, RandomArguments) {
  SplitMix64 g{12345};
  for (int i = 0; i < 2000000; ++i) {
    const int scale = int(g.Next() % 2000) - 1000;
    const int ratio = int(g.Next() % 81) - 40;
    Check(std::ldexp(g.Extended(), scale),
          std::ldexp(g.Extended(), scale + ratio));
  }
}

// Moduli on and next to a rounding boundary of double: with j odd and
// 5j in [2^53, 2^54), (3j, 4j) has the modulus 5j exactly, a midpoint
// between two doubles; small changes of the parts move it by a few units of
// the extended last place. These are the arguments where a shortcut that
// ignored the boundary would round the wrong way.
TEST_F(ModulusTest, OnAndNextToRoundingBoundaries) {
  SplitMix64 g{777};
  constexpr std::uint64_t lo = (std::uint64_t(1) << 53) / 5 + 1;
  constexpr std::uint64_t hi = (std::uint64_t(1) << 54) / 5;
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t j = (lo + g.Next() % (hi - lo)) | 1;
    const int scale = int(g.Next() % 1800) - 900 - 53;
    for (int dx = -2; dx <= 2; ++dx)
      for (int dy = -2; dy <= 2; ++dy)
        Check(std::ldexp(static_cast<long double>(3 * j + dx), scale),
              std::ldexp(static_cast<long double>(4 * j + dy), scale));
  }
}

// Zeros, powers of two, the edges of the double range and beyond it,
// infinities and NaNs.
TEST_F(ModulusTest, SpecialArguments) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double values[] = {0.0L,
                                -0.0L,
                                1.0L,
                                -2.0L,
                                0.75L,
                                std::ldexp(1.0L, -1022),
                                std::ldexp(1.0L, -1021),
                                std::ldexp(1.5L, -1030),
                                std::ldexp(1.0L, -1074),
                                std::ldexp(1.0L, -2000),
                                std::ldexp(1.0L, 1023),
                                std::ldexp(1.999L, 1023),
                                std::ldexp(1.0L, 1024),
                                std::ldexp(1.0L, 9000),
                                std::ldexp(1.0L, -9000),
                                std::numeric_limits<long double>::denorm_min(),
                                std::numeric_limits<long double>::max(),
                                std::numeric_limits<double>::max(),
                                inf,
                                -inf,
                                nan};
  for (long double re : values)
    for (long double im : values) Check(re, im);
}

}  // namespace
