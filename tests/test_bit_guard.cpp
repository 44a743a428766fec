// Bit-exactness guard: every output bit of CSVD over fixed, seeded inputs,
// folded into checksums per shape m x n and compared with recorded values.
// A change that reorders an operation, moves a rounding point or replaces a
// library call by a near-equivalent shows up here even when every accuracy
// test still passes; so does a write outside the blocks a call owns, since
// all storage is prefilled with a pattern and hashed whole.
//
// Two families of matrix kinds, each with its own checksum per shape:
//   original  six kinds that reach the different paths of the routine;
//             recorded from the reference version of CSVD, before any
//             speed-up.
//   ordinary  ten kinds of ordinary input (graded, rank deficient, powers of
//             two from 2^-200 to 2^200, bidiagonal, clustered, ...) on which
//             the robustness measures (the sweep bound, the scaling of
//             extreme magnitudes) may change no bit; recorded with a routine
//             that gave, on a guard of its own, the bits of the routine
//             before those measures existed.
// A checksum changes only when a fault in CSVD is mended; the commit that
// changes one says which fault and why the bits moved. On a mismatch, find
// the call by bisecting the kinds or the argument combinations.
//
// The inputs depend on nothing but the integer generator: no standard
// library distribution is used, and every conversion to a floating-point
// value is exact or a single rounding of a power-of-two product.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bits.h"
#include "csvd.h"
#include "splitmix64.h"

namespace {

using csvd_testing::SplitMix64;

// The original kinds: each reaches different paths of the routine. The
// imaginary part is drawn first, in a statement of its own: the order in
// which a compiler evaluates the arguments of one call is unspecified, and
// the recorded checksums must not depend on it.
enum OriginalKind {
  kDouble,    // parts are random doubles in [-1, 1)
  kExtended,  // parts use all 64 significand bits
  kZeroCol,   // a random column of A is zero: a skipped reflection and the
              // cancellation branch of the QR phase
  kRepeated,  // a column repeats another: rank deficiency
  kSmallInt,  // parts in {-2, ..., 2}, many exact zeros: zero heads, ties
  kGraded,    // rows scaled by 2^-12 .. 2^12: widely spread values
  kOriginalKinds
};

void FillOriginal(SplitMix64& g, int kind, int m, int n, int p,
                  ComplexMatrix a) {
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

// x + iy with x drawn first.
template <class F>
Complex Pair(F part) {
  const long double re = part();
  return Complex(re, part());
}

constexpr int kOrdinaryKinds = 10;

// Ordinary values of one kind: finite, moduli below 2^201 and, where not
// zero, mostly above 2^-260: far inside the double range.
void FillOrdinary(SplitMix64& r, int kind, int m, int n, int p,
                  ComplexMatrix a) {
  const int np = n + p;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < np; ++j) a[i][j] = Pair([&r] { return r.Uniform(); });
  switch (kind) {
    case 0:  // uniform complex, double parts
      break;
    case 1:  // uniform complex, full extended parts
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < np; ++j)
          a[i][j] = Pair([&r] { return r.Extended(); });
      break;
    case 2:  // real
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < np; ++j) a[i][j].im = 0.0L;
      break;
    case 3:  // graded columns, 2^-10 per column, and decimal grading of rows
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
          a[i][j] = a[i][j] * (std::ldexp(1.0L, -10 * j) * (i % 2 ? 1e-3L : 1));
      break;
    case 4:  // exact zeros in about a third of the places, also in B
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < np; ++j)
          if (r.Below(3) == 0) a[i][j] = Complex();
      break;
    case 5:  // rank deficient: later columns repeat column 0, scaled
      for (int j = 1; j < n; ++j) {
        const long double f = (j % 2) ? 1.0L : -0.5L;
        for (int i = 0; i < m; ++i)
          a[i][j] = (j % 3 == 0) ? a[i][0] : a[i][0] * f;
      }
      break;
    case 6:  // small integers, many exact ties
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < np; ++j) {
          const int re = r.Below(5) - 2;
          a[i][j] = Complex(re, r.Below(3) - 1);
        }
      break;
    case 7:  // the whole matrix at a power of two from 2^-200 to 2^200
    {
      const int e = r.Below(401) - 200;
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < np; ++j)
          a[i][j] =
              Complex(std::ldexp(a[i][j].re, e), std::ldexp(a[i][j].im, e));
      break;
    }
    case 8:  // upper bidiagonal in A, with phases
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
          if (j != i && j != i + 1) a[i][j] = Complex();
      break;
    case 9:  // clustered: identity plus a perturbation of order 2^-40
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
          a[i][j] = Complex(i == j ? 1.0L : 0.0L, 0.0L) +
                    a[i][j] * std::ldexp(1.0L, -40);
      break;
  }
}

// A family of kinds and the calls it is run with.
struct Family {
  int kinds;
  void (*fill)(SplitMix64&, int kind, int m, int n, int p, ComplexMatrix a);
  std::uint64_t seed;   // the generator of shape m x n starts at seed + 10m + n
  int nuCount;          // nu from {0, n, m, (n + m + 1) / 2}: the first nuCount
  long double mark[3];  // the patterns of a, u and v outside the blocks
};

const Family kOriginal = {
    kOriginalKinds, FillOriginal, 0x5EEDULL * 1000, 3, {100, 200, 300}};
const Family kOrdinary = {
    kOrdinaryKinds, FillOrdinary, 20261222ULL * 1000, 4, {7, 11, 13}};

// Storage outside the blocks the routine may touch holds this pattern, so
// that a stray write changes the checksum too.
void Poison(ComplexMatrix a, long double mark) {
  for (int i = 0; i < maxA; ++i)
    for (int j = 0; j < maxA; ++j) a[i][j] = Complex(mark + i, -mark - j);
}

// Runs every argument combination of shape m x n (p with n + p <= maxA, each
// distinct nu of the family, nv in {0, n}) on seeded inputs of every kind of
// the family, and folds all of s, u, v and a into one checksum.
std::uint64_t ShapeChecksum(const Family& f, int m, int n) {
  SplitMix64 g{f.seed + std::uint64_t(m) * 10 + std::uint64_t(n)};
  csvd_testing::BitHash hash;
  const int nus[4] = {0, n, m, (n + m + 1) / 2};
  for (int p = 0; n + p <= maxA; ++p)
    for (int iu = 0; iu < f.nuCount; ++iu) {
      bool seen = false;  // nu = m is nu = n again when m = n, and so on
      for (int k = 0; k < iu; ++k) seen = seen || nus[k] == nus[iu];
      if (seen) continue;
      for (int nv = 0; nv <= n; nv += n)
        for (int kind = 0; kind < f.kinds; ++kind) {
          ComplexMatrix a, u, v;
          double s[maxA];
          Poison(a, f.mark[0]);
          Poison(u, f.mark[1]);
          Poison(v, f.mark[2]);
          for (int k = 0; k < maxA; ++k) s[k] = -1.0 - k;
          f.fill(g, kind, m, n, p, a);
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
  std::uint64_t original, ordinary;
};

void PrintTo(const Shape& c, std::ostream* os) { *os << c.m << "x" << c.n; }

constexpr Shape kShapes[] = {
#include "bit_guard_checksums.inc"
};

class BitGuard : public ::testing::TestWithParam<Shape> {};

TEST_P(BitGuard, EveryOutputBitAsRecorded) {
  const Shape& c = GetParam();
  const std::uint64_t original = ShapeChecksum(kOriginal, c.m, c.n);
  const std::uint64_t ordinary = ShapeChecksum(kOrdinary, c.m, c.n);
  EXPECT_EQ(original, c.original)
      << c.m << "x" << c.n << ": the outputs of CSVD on the original kinds "
      << "changed; checksum now 0x" << std::hex << original;
  EXPECT_EQ(ordinary, c.ordinary)
      << c.m << "x" << c.n << ": the outputs of CSVD on the ordinary kinds "
      << "changed; checksum now 0x" << std::hex << ordinary;
}

INSTANTIATE_TEST_SUITE_P(AllShapes, BitGuard, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& i) {
                           return std::to_string(i.param.m) + "x" +
                                  std::to_string(i.param.n);
                         });

// Every shape 1 <= n <= m <= maxA has its row.
TEST(BitGuardTable, CoversEveryShape) {
  int k = 0;
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= m; ++n, ++k) {
      ASSERT_LT(k, int(sizeof kShapes / sizeof kShapes[0]));
      EXPECT_EQ(kShapes[k].m, m);
      EXPECT_EQ(kShapes[k].n, n);
    }
  EXPECT_EQ(k, int(sizeof kShapes / sizeof kShapes[0]));
}

}  // namespace

// With --record, prints the table of checksums instead of testing:
//   test_bit_guard --record > tests/bit_guard_checksums.inc
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--record") == 0) {
    std::printf(
        "// {m, n, original, ordinary}: written by test_bit_guard --record.\n");
    for (int m = 1; m <= maxA; ++m)
      for (int n = 1; n <= m; ++n)
        std::printf("    {%d, %d, 0x%016" PRIx64 "ULL, 0x%016" PRIx64 "ULL},\n",
                    m, n, ShapeChecksum(kOriginal, m, n),
                    ShapeChecksum(kOrdinary, m, n));
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
