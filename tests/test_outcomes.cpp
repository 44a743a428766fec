// The outcome of a call is judged once, for every entry point: one table of
// inputs goes through CheckedCSVD, Solve<Spec>, csvd::svd (Double),
// svd_batched with one matrix and lstsq, and each must report the status the
// row names. The decompositions share one expectation per element type
// (Spec's x87 extended elements hold what overflows a double); lstsq has its
// own where its outputs differ (x in place of U^H B).

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "csvd/batch.h"
#include "csvd/lstsq.h"
#include "csvd/svd.h"
#include "csvd_checked.h"
#include "csvd_checked_internal.h"
#include "solve.h"

namespace {

using csvd::Status;
using csvd::Vectors;
using CD = std::complex<double>;
using CL = std::complex<long double>;

constexpr int kM = 3, kN = 2, kP = 1;

struct Row {
  const char* name;
  double a[kM][kN];  // A (real: every model holds it exactly)
  double b[kM];      // B, one column
  int sweepLimit;    // -1: the core's bound
  Status spec;       // CheckedCSVD, Solve<Spec>: x87 extended elements
  Status dbl;        // Solve<Double>, svd, svd_batched
  Status lstsq;
};

constexpr double kTiny = 0x1p-1030;   // subnormal in double
constexpr double kHuge = 0x1.8p1023;  // 1.5 * 2^1023
constexpr Status kOk = Status::kSuccess, kRange = Status::kOutOfRange,
                 kNoConv = Status::kNoConvergence;

// clang-format off
const Row kRows[] = {
    {"ordinary", {{1, 2}, {3, 4}, {5, 7}}, {1, 2, 3}, -1, kOk, kOk, kOk},
    {"zero_A", {{0, 0}, {0, 0}, {0, 0}}, {1, 2, 3}, -1, kOk, kOk, kOk},
    // s[0] is below the smallest normal double: the values are lost.
    {"values_underflow",
     {{kTiny, 2 * kTiny}, {3 * kTiny, kTiny}, {kTiny, kTiny}}, {1, 2, 3}, -1,
     kRange, kRange, kRange},
    // s[0] is above the largest double.
    {"values_overflow",
     {{kHuge, kHuge}, {kHuge, -kHuge}, {kHuge, kHuge}}, {1, 2, 3}, -1,
     kRange, kRange, kRange},
    // U^H B overflows in double (its first element is sqrt(3) * 1.5 *
    // 2^1023), not in the extended elements of Spec; the least-squares
    // x = 1.5 * 2^1023 (1, 0) does not overflow.
    {"B_near_overflow", {{1, 0}, {1, 0}, {1, 0}}, {kHuge, kHuge, kHuge}, -1,
     kOk, kRange, kOk},
    // No sweep allowed: the iteration gives up on the first value.
    {"sweep_limit_0", {{1, 2}, {3, 4}, {5, 7}}, {1, 2, 3}, 0,
     kNoConv, kNoConv, kNoConv},
};
// clang-format on

class Outcomes : public ::testing::TestWithParam<Row> {};

TEST_P(Outcomes, AgreeAcrossEntryPoints) {
  const Row& r = GetParam();
  const bool bounded = r.sweepLimit >= 0;

  // CheckedCSVD (its internal twin for the sweep bound).
  {
    ComplexMatrix a = {}, u = {}, v = {};
    double s[maxA];
    for (int i = 0; i < kM; ++i) {
      for (int j = 0; j < kN; ++j) a[i][j] = Complex(r.a[i][j]);
      a[i][kN] = Complex(r.b[i]);
    }
    const int limit = bounded ? r.sweepLimit : csvd_internal::maxSweeps;
    EXPECT_EQ(
        csvd_internal::CheckedDecompose(a, kM, kN, kP, kM, kN, s, u, v, limit),
        r.spec)
        << "CheckedCSVD";
  }

  // The namespaced interface: Solve<Spec>, then svd and the batch (Double).
  std::vector<CD> a(kM * kN), u(kM * kM), vh(kN * kN), b(kM);
  std::vector<CL> al(kM * kN), ul(kM * kM), vhl(kN * kN), bl(kM);
  for (int i = 0; i < kM; ++i) {
    for (int j = 0; j < kN; ++j) al[i * kN + j] = a[i * kN + j] = r.a[i][j];
    bl[i] = b[i] = r.b[i];
  }
  {
    double s[kN];
    csvd::View<CL> bv = csvd::RowMajor(bl.data(), kM, kP);
    EXPECT_EQ(csvd_internal::Solve<csvd_internal::Spec>(
                  csvd::RowMajor(static_cast<const CL*>(al.data()), kM, kN), s,
                  csvd::RowMajor(ul.data(), kM, kM),
                  csvd::RowMajor(vhl.data(), kN, kN), &bv, Vectors::kFull,
                  r.sweepLimit),
              r.spec)
        << "Solve<Spec>";
  }
  const csvd::View<const CD> av = csvd::RowMajor(a.data(), kM, kN);
  {
    double s[kN];
    std::vector<CD> bb = b;
    csvd::View<CD> bv = csvd::RowMajor(bb.data(), kM, kP);
    EXPECT_EQ(csvd_internal::Solve<csvd_internal::Double>(
                  av, s, csvd::RowMajor(u.data(), kM, kM),
                  csvd::RowMajor(vh.data(), kN, kN), &bv, Vectors::kFull,
                  r.sweepLimit),
              r.dbl)
        << "Solve<Double>";
  }
  if (!bounded) {  // the public calls have the core's bound
    double s[kN];
    std::vector<CD> bb = b;
    EXPECT_EQ(csvd::svd(av, s, csvd::RowMajor(u.data(), kM, kM),
                        csvd::RowMajor(vh.data(), kN, kN),
                        csvd::RowMajor(bb.data(), kM, kP), Vectors::kFull),
              r.dbl)
        << "svd";
    // The batch has no B: its status is that of svd without it, which
    // differs from the row's only where B alone is out of range.
    Status status[1];
    const Status expected =
        std::string(r.name) == "B_near_overflow" ? Status::kSuccess : r.dbl;
    EXPECT_EQ(csvd::svd_batched(
                  csvd::Batch<const CD>(av, kM * kN, 1), s, kN,
                  csvd::Batch<CD>(csvd::RowMajor(u.data(), kM, kM), 0, 1),
                  csvd::Batch<CD>(csvd::RowMajor(vh.data(), kN, kN), 0, 1),
                  status, Vectors::kFull, 1),
              expected)
        << "svd_batched";
    EXPECT_EQ(status[0], expected);
  }

  // Least squares (without the residuals: the square of a rounding error
  // of U^H b near 2^1023 overflows, and that is reported as it should be).
  {
    double s[kN];
    int rank = -1;
    std::vector<CD> x(kN * kP);
    EXPECT_EQ(csvd_internal::LeastSquares<double>(
                  av, csvd::RowMajor(static_cast<const CD*>(b.data()), kM, kP),
                  csvd::RowMajor(x.data(), kN, kP), -1.0, &rank, s, nullptr,
                  r.sweepLimit),
              r.lstsq)
        << "lstsq";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Outcomes, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
