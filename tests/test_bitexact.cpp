// Bit-exactness guard: every output bit of CSVD over a fixed, seeded set of
// inputs, folded into one checksum per shape m x n and compared with values
// recorded from the reference version of the routine. A change that reorders
// an operation, moves a rounding point or replaces a library call by a
// near-equivalent shows up here even when every accuracy test still passes.
//
// The inputs depend on nothing but the integer generator below: no standard
// library distribution is used, and every conversion to a floating-point
// value is exact. A checksum changes only when a fault in CSVD is mended;
// the commit that changes one says which fault and why the bits moved.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bit_hash.h"
#include "csvd.h"
#include "splitmix64.h"

namespace {

using csvd_testing::SplitMix64;

using Hash = csvd_testing::BitHash;

// The kinds of input: each reaches different paths of the routine.
enum Kind {
  kDouble,    // parts are random doubles in [-1, 1)
  kExtended,  // parts use all 64 significand bits
  kZeroCol,   // a random column of A is zero: a skipped reflection and the
              // cancellation branch of the QR phase
  kRepeated,  // a column repeats another: rank deficiency
  kSmallInt,  // parts in {-2, ..., 2}, many exact zeros: zero heads, ties
  kGraded,    // rows scaled by 2^-12 .. 2^12: widely spread values
  kKinds
};

// Fills columns 0..n+p-1 of rows 0..m-1 of a with an input of the given kind.
// The imaginary part is drawn first, in a statement of its own: the order
// in which a compiler evaluates the arguments of one call is unspecified,
// and the recorded checksums must not depend on it.
void Fill(SplitMix64& g, Kind kind, int m, int n, int p, ComplexMatrix a) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n + p; ++j) {
      if (kind == kExtended) {
        const long double im = g.Extended();
        a[i][j] = Complex(g.Extended(), im);
      } else if (kind == kSmallInt) {
        const int im = g.Below(3) == 0 ? g.Below(5) - 2 : 0;
        a[i][j] = Complex(g.Below(5) - 2, im);
      } else {
        const double im = g.Uniform();
        a[i][j] = Complex(g.Uniform(), im);
      }
    }
  if (kind == kZeroCol) {
    const int j = g.Below(n);
    for (int i = 0; i < m; ++i) a[i][j] = Complex();
  } else if (kind == kRepeated && n > 1) {
    const int j = g.Below(n), k = (j + 1 + g.Below(n - 1)) % n;
    for (int i = 0; i < m; ++i) a[i][k] = a[i][j];
  } else if (kind == kGraded) {
    for (int i = 0; i < m; ++i) {
      const long double f = std::ldexp(1.0L, g.Below(25) - 12);
      for (int j = 0; j < n + p; ++j) a[i][j] = a[i][j] * f;
    }
  }
}

// Storage outside the blocks the routine may touch holds this pattern, so
// that a stray write changes the checksum too.
void Poison(ComplexMatrix a, long double mark) {
  for (int i = 0; i < maxA; ++i)
    for (int j = 0; j < maxA; ++j) a[i][j] = Complex(mark + i, -mark - j);
}

// Runs every argument combination of shape m x n (p with n + p <= maxA, nu in
// {0, n, m}, nv in {0, n}) on seeded inputs of every kind and folds s, u, v
// and a into one checksum.
std::uint64_t ShapeChecksum(int m, int n) {
  SplitMix64 g{0x5EEDULL * 1000 + std::uint64_t(m) * 10 + std::uint64_t(n)};
  Hash hash;
  const int nus[3] = {0, n, m};
  for (int p = 0; n + p <= maxA; ++p)
    for (int iu = 0; iu < 3; ++iu) {
      if (iu == 2 && m == n) continue;  // nu = m is nu = n again
      for (int nv = 0; nv <= n; nv += n)
        for (int kind = 0; kind < kKinds; ++kind) {
          ComplexMatrix a, u, v;
          double s[maxA];
          Poison(a, 100.0L);
          Poison(u, 200.0L);
          Poison(v, 300.0L);
          for (int k = 0; k < maxA; ++k) s[k] = -1.0 - k;
          Fill(g, Kind(kind), m, n, p, a);
          CSVD(a, m, n, p, nus[iu], nv, s, u, v);
          for (int k = 0; k < maxA; ++k) hash.Double(s[k]);
          hash.Matrix(u);
          hash.Matrix(v);
          hash.Matrix(a);
        }
    }
  return hash.h;
}

struct Shape {
  int m, n;
  std::uint64_t checksum;
};

void PrintTo(const Shape& c, std::ostream* os) { *os << c.m << "x" << c.n; }

// Recorded from the reference version of CSVD.
constexpr Shape kShapes[] = {
#include "bitexact_checksums.inc"
};

class BitExact : public ::testing::TestWithParam<Shape> {};

TEST_P(BitExact, EveryOutputBitAsRecorded) {
  const Shape& c = GetParam();
  const std::uint64_t h = ShapeChecksum(c.m, c.n);
  EXPECT_EQ(h, c.checksum) << "m = " << c.m << ", n = " << c.n
                           << ": the outputs of CSVD changed; checksum now "
                           << "0x" << std::hex << h;
}

INSTANTIATE_TEST_SUITE_P(AllShapes, BitExact, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& i) {
                           return std::to_string(i.param.m) + "x" +
                                  std::to_string(i.param.n);
                         });

}  // namespace

// With --record, prints the table of checksums instead of testing:
//   test_bitexact --record > tests/bitexact_checksums.inc
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--record") == 0) {
    std::printf("// {m, n, checksum}: written by test_bitexact --record.\n");
    for (int m = 1; m <= maxA; ++m)
      for (int n = 1; n <= m; ++n)
        std::printf("    {%d, %d, 0x%016" PRIx64 "ULL},\n", m, n,
                    ShapeChecksum(m, n));
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
