// Hard input for CSVD and CheckedCSVD: non-finite data, extreme magnitudes,
// subnormals, out-of-contract arguments, and the faults that such input once
// exposed. Every call within the contract goes through robust::CheckCall,
// the fuzz target's own checks: both entry points, storage outside the
// blocks, the same bits from both, the test ratios of test_ratios.h for
// every result that CheckedCSVD calls a success.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "bits.h"
#include "csvd.h"
#include "csvd_checked.h"
#include "csvd_checked_internal.h"
#include "random_matrix.h"
#include "robust_check.h"
#include "test_ratios.h"

namespace {

using ld = long double;
using csvd_testing::kThreshold;
using csvd_testing::SameBits;

// One call's input: the m x (n + p) block of a.
struct Input {
  ComplexMatrix a;
  int m, n, p;
};

Input Random(int m, int n, int p, std::uint64_t seed) {
  Input in;
  in.m = m;
  in.n = n;
  in.p = p;
  csvd_testing::SplitMix64 r{seed};
  csvd_testing::FillRandom(r, in.a, maxA, maxA);
  return in;
}

Input FromRows(int m, int n, int p, std::vector<std::vector<Complex>> rows) {
  Input in;
  in.m = m;
  in.n = n;
  in.p = p;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n + p; ++j) in.a[i][j] = rows[i][j];
  return in;
}

// The 10 value bytes of x87 long double: sign and exponent in bytes 9..8,
// the 64-bit significand with its explicit integer bit in bytes 7..0.
ld Unnormal() {
  ld x = 0.0L;
  unsigned char b[10] = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xff, 0x3f};  // no int bit
  std::memcpy(&x, b, 10);
  return x;
}

std::string Check(const Input& in, int nu, int nv, CSVDStatus* status) {
  return robust::CheckCall(in.a, in.m, in.n, in.p, nu, nv, status);
}

// ---------------------------------------------------------------------------
// The table of hard inputs: each kind is a list of inputs that must all give
// one status, and pass every check, with U and V wanted (nu = m, nv = n) and
// with neither.
// ---------------------------------------------------------------------------
struct HardCase {
  const char* name;
  CSVDStatus expected;
  std::vector<Input> (*make)();
};

// Every part of every element of A and of B in turn holds x.
std::vector<Input> EachPart(ld x) {
  std::vector<Input> out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int part = 0; part < 2; ++part) {
        Input in = Random(4, 3, 1, 11);
        (part ? in.a[i][j].im : in.a[i][j].re) = x;
        out.push_back(in);
      }
  return out;
}

const HardCase kHardCases[] = {
    {"NanAnywhere", CSVDStatus::kNonFinite, [] { return EachPart(NAN); }},
    {"InfinityAnywhere", CSVDStatus::kNonFinite,
     [] {
       std::vector<Input> out = EachPart(INFINITY);
       for (const Input& in : EachPart(-INFINITY)) out.push_back(in);
       return out;
     }},
    {"UnnormalEncodingAnywhere", CSVDStatus::kNonFinite,
     [] { return EachPart(Unnormal()); }},
    {"AllNan", CSVDStatus::kNonFinite,
     [] {
       std::vector<Input> out;
       for (int n : {1, 4, 8}) {
         Input in = Random(8, n, 8 - n, 1);
         for (int i = 0; i < maxA; ++i)
           for (int j = 0; j < maxA; ++j) in.a[i][j] = Complex(NAN, NAN);
         out.push_back(in);
       }
       return out;
     }},
    {"ModuliNearDblMax", CSVDStatus::kSuccess,
     [] {
       // Parts up to DBL_MAX / 8: ||A||_F of a 4x4 stays below DBL_MAX.
       Input in = Random(4, 4, 1, 3);
       for (int i = 0; i < 4; ++i)
         for (int j = 0; j < 4; ++j) in.a[i][j] = in.a[i][j] * (DBL_MAX / 8);
       Input real = in;
       for (int i = 0; i < 4; ++i)
         for (int j = 0; j < 4; ++j)
           real.a[i][j] = Complex(std::copysign(DBL_MAX, in.a[i][j].re) / 4);
       return std::vector<Input>{in, real};
     }},
    {"SingularValueAboveDblMax", CSVDStatus::kOutOfRange,
     [] {
       // |DBL_MAX (1 + i)| = sqrt(2) DBL_MAX, and 1e1000 beyond any double.
       std::vector<Input> out;
       out.push_back(FromRows(1, 1, 0, {{Complex(DBL_MAX, DBL_MAX)}}));
       Input big = Random(3, 2, 0, 5);
       for (int i = 0; i < 3; ++i)
         for (int j = 0; j < 2; ++j) big.a[i][j] = big.a[i][j] * 1e1000L;
       out.push_back(big);
       return out;
     }},
    {"SquaredColumnNormWouldOverflow", CSVDStatus::kSuccess,
     [] {
       // Squares of 1e155 and more overflow a double; the values do not.
       std::vector<Input> out;
       for (ld size : {1e155L, 1e200L, 1e300L}) {
         Input in = Random(5, 3, 2, 7);
         for (int i = 0; i < 5; ++i)
           for (int j = 0; j < 3; ++j) in.a[i][j] = in.a[i][j] * size;
         out.push_back(in);
       }
       return out;
     }},
    {"SquaredNormsBelowTol", CSVDStatus::kSuccess,
     [] {
       // Without scaling every column would fall under tol and build no
       // reflection: s = 0 for a matrix of full rank.
       std::vector<Input> out;
       for (ld size : {1e-150L, 1e-200L, 1e-300L}) {
         Input in = Random(4, 4, 1, 9);
         for (int i = 0; i < 4; ++i)
           for (int j = 0; j < 4; ++j) in.a[i][j] = in.a[i][j] * size;
         out.push_back(in);
       }
       return out;
     }},
    {"OnlySubnormals", CSVDStatus::kOutOfRange,
     [] {
       // The largest singular value is itself subnormal.
       return std::vector<Input>{
           FromRows(2, 2, 0,
                    {{Complex(5.6e-313L), Complex(0, -4.9e-324L)},
                     {Complex(-4.9e-324L), Complex(5.6e-313L, 5.6e-313L)}})};
     }},
    {"ExtraColumnsAboveExtendedRange", CSVDStatus::kOutOfRange,
     [] {
       // U^H B = (sqrt(2) LDBL_MAX, 0): the first element overflows.
       return std::vector<Input>{
           FromRows(2, 2, 1,
                    {{Complex(1), Complex(1), Complex(LDBL_MAX)},
                     {Complex(1), Complex(-1), Complex(LDBL_MAX)}})};
     }},
    {"ZeroAndRepeated", CSVDStatus::kSuccess,
     [] {
       std::vector<Input> out;
       Input zero = Random(6, 4, 2, 13);
       for (int i = 0; i < 6; ++i)
         for (int j = 0; j < 4; ++j) zero.a[i][j] = Complex();
       out.push_back(zero);
       Input ones = zero, eye = zero;
       for (int i = 0; i < 6; ++i)
         for (int j = 0; j < 4; ++j) {
           ones.a[i][j] = Complex(1);
           eye.a[i][j] = Complex(i == j ? 1 : 0);
         }
       out.push_back(ones);
       out.push_back(eye);
       // The 4x4 matrix that has made other SVD codes stall.
       out.push_back(
           FromRows(4, 4, 0,
                    {{Complex(1), Complex(0), Complex(0), Complex(0)},
                     {Complex(0), Complex(2), Complex(1), Complex(0)},
                     {Complex(0), Complex(1), Complex(2), Complex(0)},
                     {Complex(0), Complex(0), Complex(0), Complex(-1)}}));
       return out;
     }},
};

void PrintTo(const HardCase& c, std::ostream* os) { *os << c.name; }

class HardInput : public ::testing::TestWithParam<HardCase> {};

TEST_P(HardInput, TerminatesWithItsStatus) {
  const HardCase& c = GetParam();
  const std::vector<Input> inputs = c.make();
  ASSERT_FALSE(inputs.empty());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const Input& in = inputs[k];
    for (int full = 0; full < 2; ++full) {
      CSVDStatus status;
      EXPECT_EQ(Check(in, full ? in.m : 0, full ? in.n : 0, &status), "")
          << c.name << " input " << k;
      EXPECT_EQ(status, c.expected)
          << c.name << " input " << k << ": " << CSVDStatusName(status);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HardInput, ::testing::ValuesIn(kHardCases),
                         [](const ::testing::TestParamInfo<HardCase>& info) {
                           return std::string(info.param.name);
                         });

// Every 2x2 whose entries come from {0, +-1, +-5.6e-313, +-4.9e-324}, each
// real or imaginary: 13^4 matrices, with B = (1, i). Those with a unit entry
// must succeed; those with subnormals only have a subnormal s[0].
TEST(HardInputSets, DenormalTwoByTwo) {
  const ld values[] = {1.0L,       -1.0L,     5.6e-313L,
                       -5.6e-313L, 4.9e-324L, -4.9e-324L};
  Complex entry[13];
  entry[0] = Complex();
  for (int k = 0; k < 6; ++k) {
    entry[1 + k] = Complex(values[k]);
    entry[7 + k] = Complex(0, values[k]);
  }
  int counts[5] = {0, 0, 0, 0, 0};
  for (int code = 0; code < 13 * 13 * 13 * 13; ++code) {
    Input in;
    in.m = in.n = 2;
    in.p = 1;
    bool unit = false, zero = true;
    for (int e = 0, c = code; e < 4; ++e, c /= 13) {
      const Complex x = entry[c % 13];
      in.a[e / 2][e % 2] = x;
      unit |= std::fabs(x.re) == 1 || std::fabs(x.im) == 1;
      zero &= x.re == 0 && x.im == 0;
    }
    in.a[0][2] = Complex(1);
    in.a[1][2] = Complex(0, 1);
    CSVDStatus status;
    const std::string failure = Check(in, 2, 2, &status);
    ASSERT_EQ(failure, "") << "code " << code;
    const CSVDStatus expected =
        (unit || zero) ? CSVDStatus::kSuccess : CSVDStatus::kOutOfRange;
    ASSERT_EQ(status, expected)
        << "code " << code << ": " << CSVDStatusName(status);
    ++counts[int(status)];
  }
  // Entries without a unit: 0 and eight subnormals; all zero succeeds.
  EXPECT_EQ(counts[int(CSVDStatus::kOutOfRange)], 9 * 9 * 9 * 9 - 1);
}

// ---------------------------------------------------------------------------
// A * 2^k across the whole double range gives s * 2^k and the same U, V and
// U^H B as A, bit for bit: inside [smlnum, bignum] because every operation
// commutes with a power of two where nothing underflows, outside because the
// scaling brings A * 2^k back to A exactly (its largest part is in [1, 2)).
// ---------------------------------------------------------------------------
struct Decomposition {
  ComplexMatrix a, u, v;
  double s[maxA];
};

void DecomposeScaled(const Input& in, int k, Decomposition* d) {
  for (int i = 0; i < in.m; ++i)
    for (int j = 0; j < in.n + in.p; ++j)
      d->a[i][j] = j < in.n ? Complex(std::ldexp(in.a[i][j].re, k),
                                      std::ldexp(in.a[i][j].im, k))
                            : in.a[i][j];
  CSVD(d->a, in.m, in.n, in.p, in.m, in.n, d->s, d->u, d->v);
}

TEST(Scaling, PowerOfTwoChangesNoBitAcrossTheDoubleRange) {
  const int shapes[][3] = {
      {1, 1, 1}, {3, 2, 1}, {5, 5, 0}, {8, 4, 4}, {8, 8, 0}};
  for (const auto& shape : shapes) {
    Input in = Random(shape[0], shape[1], shape[2], 17 + shape[0] * shape[1]);
    // Largest part of A in [1, 2): A is its own scaled form.
    ld big = 0;
    for (int i = 0; i < in.m; ++i)
      for (int j = 0; j < in.n; ++j)
        big = std::fmax(
            big, std::fmax(std::fabs(in.a[i][j].re), std::fabs(in.a[i][j].im)));
    for (int i = 0; i < in.m; ++i)
      for (int j = 0; j < in.n; ++j)
        in.a[i][j] = Complex(std::ldexp(in.a[i][j].re, -std::ilogb(big)),
                             std::ldexp(in.a[i][j].im, -std::ilogb(big)));
    static Decomposition ref, got;
    DecomposeScaled(in, 0, &ref);
    // From entries near the smallest subnormal double to moduli near
    // DBL_MAX; s * 2^k itself rounds (to a subnormal, or to infinity) at the
    // ends, exactly as ldexp rounds it.
    for (int k = -1074; k <= 1023; ++k) {
      DecomposeScaled(in, k, &got);
      for (int j = 0; j < in.n; ++j) {
        const double want = std::ldexp(ref.s[j], k);
        ASSERT_EQ(std::memcmp(&got.s[j], &want, sizeof want), 0)
            << "m=" << in.m << " n=" << in.n << " k=" << k << " s[" << j << "]";
      }
      for (int i = 0; i < in.m; ++i) {
        for (int j = 0; j < in.m; ++j)
          ASSERT_TRUE(SameBits(got.u[i][j], ref.u[i][j])) << "U, k=" << k;
        for (int j = 0; j < in.n + in.p; ++j) {
          const Complex want = j < in.n ? Complex(std::ldexp(ref.a[i][j].re, k),
                                                  std::ldexp(ref.a[i][j].im, k))
                                        : ref.a[i][j];
          ASSERT_TRUE(SameBits(got.a[i][j], want)) << "a, k=" << k;
        }
      }
      for (int i = 0; i < in.n; ++i)
        for (int j = 0; j < in.n; ++j)
          ASSERT_TRUE(SameBits(got.v[i][j], ref.v[i][j])) << "V, k=" << k;
    }
  }
}

// ---------------------------------------------------------------------------
// CheckedCSVD refuses every argument outside the contract, writing nothing.
// ---------------------------------------------------------------------------
enum Pointers {
  kPlain,
  kNullA,
  kNullS,
  kNullU,
  kNullV,
  kUisA,
  kVisA,
  kVisU,
  kSinA
};

struct BadCall {
  const char* name;
  int m, n, p, nu, nv;
  Pointers pointers;
};

const BadCall kBadCalls[] = {
    {"NZero", 3, 0, 0, 0, 0, kPlain},
    {"NNegative", 3, -1, 0, 0, 0, kPlain},
    {"MBelowN", 2, 3, 0, 0, 0, kPlain},
    {"MAboveMaxA", 9, 2, 0, 9, 2, kPlain},
    {"MIntMax", INT_MAX, 2, 0, 0, 0, kPlain},
    {"PNegative", 3, 2, -1, 0, 0, kPlain},
    {"NPlusPAboveMaxA", 3, 2, 7, 0, 0, kPlain},
    {"PIntMaxWouldOverflowNPlusP", 3, 2, INT_MAX, 0, 0, kPlain},
    {"NuNegative", 3, 2, 0, -1, 0, kPlain},
    {"NuBetweenZeroAndN", 4, 3, 0, 2, 3, kPlain},
    {"NuAboveM", 3, 2, 0, 4, 2, kPlain},
    {"NvNegative", 3, 2, 0, 3, -2, kPlain},
    {"NvBelowN", 3, 2, 0, 3, 1, kPlain},
    {"NvAboveN", 3, 2, 0, 3, 3, kPlain},
    {"NullA", 3, 2, 1, 3, 2, kNullA},
    {"NullS", 3, 2, 1, 3, 2, kNullS},
    {"NullUWanted", 3, 2, 1, 3, 2, kNullU},
    {"NullVWanted", 3, 2, 1, 3, 2, kNullV},
    {"UOverA", 3, 2, 1, 3, 2, kUisA},
    {"VOverA", 3, 2, 1, 0, 2, kVisA},
    {"VOverU", 3, 2, 1, 3, 2, kVisU},
    {"SInsideA", 3, 2, 1, 0, 0, kSinA},
};

void PrintTo(const BadCall& c, std::ostream* os) { *os << c.name; }

class InvalidArguments : public ::testing::TestWithParam<BadCall> {};

TEST_P(InvalidArguments, AreRefusedWithNothingWritten) {
  const BadCall& c = GetParam();
  for (bool nan : {false, true}) {  // arguments are checked before the data
    static ComplexMatrix a, u, v, a0, u0, v0;
    static double s[maxA], s0[maxA];
    Input in = Random(maxA, maxA, 0, 23);
    if (nan) in.a[0][0] = Complex(NAN, 0);
    std::memcpy(a, in.a, sizeof a);
    for (int i = 0; i < maxA; ++i) {
      s[i] = -1.0 - i;
      for (int j = 0; j < maxA; ++j) {
        u[i][j] = Complex(i, j);
        v[i][j] = Complex(-i, -j);
      }
    }
    std::memcpy(a0, a, sizeof a);
    std::memcpy(u0, u, sizeof u);
    std::memcpy(v0, v, sizeof v);
    std::memcpy(s0, s, sizeof s);
    Complex(*pa)[maxA] = c.pointers == kNullA ? nullptr : a;
    double* ps = c.pointers == kNullS  ? nullptr
                 : c.pointers == kSinA ? reinterpret_cast<double*>(&a[4][0])
                                       : s;
    Complex(*pu)[maxA] = c.pointers == kNullU  ? nullptr
                         : c.pointers == kUisA ? a
                                               : u;
    Complex(*pv)[maxA] = c.pointers == kNullV  ? nullptr
                         : c.pointers == kVisA ? a
                         : c.pointers == kVisU ? pu
                                               : v;
    EXPECT_EQ(CheckedCSVD(pa, c.m, c.n, c.p, c.nu, c.nv, ps, pu, pv),
              CSVDStatus::kInvalidArgument);
    EXPECT_EQ(std::memcmp(a, a0, sizeof a), 0);
    EXPECT_EQ(std::memcmp(u, u0, sizeof u), 0);
    EXPECT_EQ(std::memcmp(v, v0, sizeof v), 0);
    EXPECT_EQ(std::memcmp(s, s0, sizeof s), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Contract, InvalidArguments,
                         ::testing::ValuesIn(kBadCalls),
                         [](const ::testing::TestParamInfo<BadCall>& info) {
                           return std::string(info.param.name);
                         });

// The counterpart: a null u (v) that is not wanted is no error.
TEST(InvalidArgumentsCounterpart, UnusedNullUAndVAreValid) {
  Input in = Random(3, 2, 1, 29);
  double s[maxA];
  ComplexMatrix u;
  EXPECT_EQ(CheckedCSVD(in.a, 3, 2, 1, 0, 0, s, nullptr, nullptr),
            CSVDStatus::kSuccess);
  in = Random(3, 2, 1, 29);
  EXPECT_EQ(CheckedCSVD(in.a, 3, 2, 1, 3, 0, s, u, nullptr),
            CSVDStatus::kSuccess);
}

// ---------------------------------------------------------------------------
// Regressions, each named after the fault it pins.
// ---------------------------------------------------------------------------

// An exact Wilkinson shift cancelled f to 0 while h = sn * s[1] was 0: the
// rotation length was 0 and 0/0 made s[1] and U NaN.
TEST(Regression, ZeroRotationLengthFromExactShiftGaveNaN) {
  const Input in =
      FromRows(2, 2, 0,
               {{Complex(-0xc.08e735029ddbp-9L, 0xd.45a96b7af62p-9L),
                 Complex(0xb.118f8414eefdp-3L)},
                {Complex(), Complex()}});
  CSVDStatus status;
  EXPECT_EQ(Check(in, 2, 2, &status), "");
  EXPECT_EQ(status, CSVDStatus::kSuccess);
  Input work = in;
  double s[maxA];
  ComplexMatrix u, v;
  CSVD(work.a, 2, 2, 0, 2, 2, s, u, v);
  EXPECT_EQ(s[1], 0.0);
}

// Graded, real, largest element about 1e-141: squared rotation terms
// underflowed to 0, NaN filled the block, and the sweeps for one value never
// ended. Scaling now brings it to size 1; the bound would end it regardless.
TEST(Regression, TinyGradedMatrixSweptForever) {
  const Input in = FromRows(
      3, 3, 0,
      {{Complex(-3.3371881879405919e-146L), Complex(-4.8570141673782331e-145L),
        Complex(8.3313017904776251e-142L)},
       {Complex(5.6489565311747501e-157L), Complex(9.0314118326747407e-158L),
        Complex(7.4753603300096996e-162L)},
       {Complex(0), Complex(-4.2769053622123403e-150L),
        Complex(-5.7166072143545369e-143L)}});
  CSVDStatus status;
  EXPECT_EQ(Check(in, 3, 3, &status), "");
  EXPECT_EQ(status, CSVDStatus::kSuccess);
}

// A head of subnormal modulus 2.2e-322 gave a phase a / w with |q| far from
// 1 (w rounded to a subnormal double), and V was off unitary by 1e-4.
TEST(Regression, SubnormalHeadModulusBrokeUnitaryV) {
  const Input in =
      FromRows(4, 4, 1,
               {{Complex(0, 16), Complex(), Complex(),
                 Complex(0, 0.062744140625), Complex(0, 1.563232421875)},
                {Complex(0, -26), Complex(0, 2.17388884170148479438e-322L),
                 Complex(), Complex(), Complex()},
                {Complex(), Complex(), Complex(), Complex(), Complex()},
                {Complex(), Complex(), Complex(), Complex(), Complex()}});
  CSVDStatus status;
  EXPECT_EQ(Check(in, 0, 0, &status), "");
  EXPECT_EQ(status, CSVDStatus::kSuccess);
}

// x^H b underflowed to 0 for a B near the bottom of the extended range, the
// reflection left b alone, and U^H B came back as -B.
TEST(Regression, TinyExtraColumnsLostTheirSign) {
  Input in;
  in.m = 5;
  in.n = 1;
  in.p = 1;
  for (int i = 0; i < 5; ++i) in.a[i][0] = in.a[i][1] = Complex();
  in.a[0][0] = Complex(0x1p-27L);
  in.a[0][1] = Complex(2.66962020036664039476e-4945L);
  CSVDStatus status;
  EXPECT_EQ(Check(in, 0, 0, &status), "");
  EXPECT_EQ(status, CSVDStatus::kSuccess);
  Input work = in;
  double s[maxA];
  CSVD(work.a, 5, 1, 1, 0, 0, s, nullptr, nullptr);
  EXPECT_EQ(work.a[0][1].re, in.a[0][1].re)
      << "U^H B = " << work.a[0][1].re << ", B = " << in.a[0][1].re;
  EXPECT_EQ(work.a[0][1].im, 0.0L);
}

// A 2 x 2 real triangle with a[0][1] = 1, a[0][0] a little above 2^-52 and
// a[1][1] a little above 2^-486: a QR sweep cancelled f to 0 beside an h
// near 2^-538, whose square rounded to a subnormal double with a few bits
// left, so cs^2 + sn^2 was far from 1. s[0] came back up to 22% too large,
// U off unitary by 1e15 units, and CheckedCSVD called it a success. The same
// at every power-of-two scale: the scaling of A cannot reach a pair this
// small relative to the largest element. The true s[0] is 2^k to double
// precision (the off-diagonal dominates by 2^52).
TEST(Regression, TinyRotationPairBrokeUnitaryU) {
  const ld diag[][2] = {{0x1.4a17e3311f5f1p-52L, 0x1.e34e2f419dfb8p-486L},
                        {0x1.4318e725a5d58p-52L, 0x1.9e127f71460fp-486L},
                        {0x1.48dbea9ae845ap-52L, 0x1.6e6219f3ac1f2p-486L}};
  for (const auto& d : diag)
    for (int k : {-500, -100, 0, 100, 500}) {
      Input in = FromRows(
          2, 2, 1,
          {{Complex(std::ldexp(d[0], k)), Complex(std::ldexp(1.0L, k)),
            Complex(1, 2)},
           {Complex(), Complex(std::ldexp(d[1], k)), Complex(-3, 0.5L)}});
      CSVDStatus status;
      EXPECT_EQ(Check(in, 2, 2, &status), "") << "k = " << k;
      EXPECT_EQ(status, CSVDStatus::kSuccess) << "k = " << k;
      double s[maxA];
      ComplexMatrix u, v;
      CSVD(in.a, 2, 2, 1, 2, 2, s, u, v);
      EXPECT_LE(std::fabs(std::ldexp(s[0], -k) - 1.0),
                double(8 * csvd_testing::kEps<double>))
          << "k = " << k << ", s[0] = " << s[0];
    }
}

// A call with NaN leaves nothing behind: the next call gives the bits of a
// call that came first.
TEST(Regression, NonFiniteCallDoesNotAffectTheNext) {
  const Input good = Random(5, 4, 1, 31);
  static Decomposition first, after, bad;
  DecomposeScaled(good, 0, &first);
  Input nan = good;
  nan.a[2][1] = Complex(NAN, INFINITY);
  DecomposeScaled(nan, 0, &bad);
  DecomposeScaled(good, 0, &after);
  EXPECT_EQ(std::memcmp(first.s, after.s, sizeof(double) * 4), 0);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      EXPECT_TRUE(SameBits(first.u[i][j], after.u[i][j]));
      EXPECT_TRUE(SameBits(first.a[i][j], after.a[i][j]));
    }
}

// ---------------------------------------------------------------------------
// The sweep bound. No input is known to reach it (a NaN builds no reflection
// and an infinity makes eps infinite), so the tests lower it: with no sweeps
// allowed every value gives up at once, and both entry points must say so
// and leave the documented results.
// ---------------------------------------------------------------------------
TEST(SweepBound, GivingUpIsReportedWithUnitaryFactors) {
  const Input in = Random(5, 4, 1, 37);
  static Decomposition d;
  std::memcpy(d.a, in.a, sizeof d.a);
  EXPECT_FALSE(csvd_internal::Decompose(d.a, 5, 4, 1, 5, 4, d.s, d.u, d.v, 0));
  std::memcpy(d.a, in.a, sizeof d.a);
  ASSERT_EQ(
      csvd_internal::CheckedDecompose(d.a, 5, 4, 1, 5, 4, d.s, d.u, d.v, 0),
      CSVDStatus::kNoConvergence);
  // Only rotations were applied: U and V stay unitary and U^H B matches U;
  // s is ordered, but A = U S V^H fails by the superdiagonal left behind.
  const robust::Ratios r = robust::Measure(in.a, 5, 4, 1, d.s, d.u, d.v, d.a);
  EXPECT_TRUE(r.ordered);
  EXPECT_LE(r.unitaryU, kThreshold);
  EXPECT_LE(r.unitaryV, kThreshold);
  EXPECT_LE(r.extra, kThreshold);
  EXPECT_GT(r.residual, 1e6);

  // The bound itself is far from what convergence needs.
  std::memcpy(d.a, in.a, sizeof d.a);
  EXPECT_TRUE(csvd_internal::Decompose(d.a, 5, 4, 1, 5, 4, d.s, d.u, d.v,
                                       csvd_internal::maxSweeps / 6));
}

}  // namespace
