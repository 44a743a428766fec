// The benchmark cases: the input matrices, one benchmark function per
// routine, and the registration of every routine for one shape. What is
// measured and how is described in bench_main.cpp.
#ifndef CSVD_BENCH_BENCH_H
#define CSVD_BENCH_BENCH_H

#include <benchmark/benchmark.h>

#include <Eigen/SVD>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "csvd.h"
#include "test_ratios.h"

namespace bench {

using cd = std::complex<double>;
using cld = std::complex<long double>;

enum Mode { kFull, kValues };
inline const char* ModeName(Mode mode) {
  return mode == kFull ? "full" : "values";
}

// One test matrix, exactly representable in double, and the singular values
// CSVD finds for it.
struct Input {
  int m, n;
  cd a[maxA][maxA];
  double s[maxA];
};

// The seeded input of shape m x n, the same for every routine.
Input MakeInput(int m, int n);

// Marks the benchmark failed unless s[0..n-1] are the singular values of the
// input: the test ratio max_k |s_k - s_CSVD,k| / (s_CSVD,0 n eps) within
// LAPACK's threshold.
template <typename Real>
bool SameValues(benchmark::State& state, const Input& in, const Real* s) {
  const long double r = csvd_testing::SingularValueRatio(s, in.s, in.n);
  if (r <= csvd_testing::kThreshold) return true;
  char text[160];
  std::snprintf(text, sizeof text,
                "singular values %.3Lg units of s[0] n eps from CSVD's", r);
  state.SkipWithError(text);
  return false;
}

// Heap allocations per iteration of the timed loop, as the counter `allocs`.
class AllocMeter {
 public:
  AllocMeter() : start_(AllocationCount()) {}
  void Report(benchmark::State& state) const {
    state.counters["allocs"] =
        double(AllocationCount() - start_) / double(state.iterations());
  }

 private:
  long start_;
};

void BenchCsvd(benchmark::State& state, const Input& in, Mode mode);
void BenchZgesvd(benchmark::State& state, const Input& in, Mode mode);

// Svd is an Eigen SVD type on a fixed-size matrix type.
template <typename Svd>
void BenchEigen(benchmark::State& state, const Input& in, Mode mode) {
  using Matrix = typename Svd::MatrixType;
  using Scalar = typename Matrix::Scalar;
  Matrix a0, a;
  for (int i = 0; i < in.m; ++i)
    for (int j = 0; j < in.n; ++j)
      a0(i, j) = Scalar(in.a[i][j].real(), in.a[i][j].imag());
  const unsigned options =
      mode == kFull ? Eigen::ComputeFullU | Eigen::ComputeFullV : 0;
  Svd svd;
  svd.compute(a0, options);
  if (!SameValues(state, in, svd.singularValues().data())) return;
  AllocMeter meter;
  for (auto _ : state) {
    a = a0;
    svd.compute(a, options);
    benchmark::DoNotOptimize(svd.singularValues().data());
    benchmark::ClobberMemory();
  }
  meter.Report(state);
}

// The routines in table order; the first is CSVD.
inline const char* const kRoutines[] = {"CSVD", "zgesvd", "JacobiSVD cd",
                                        "BDCSVD cd", "JacobiSVD cld"};
constexpr int kRoutineCount = sizeof kRoutines / sizeof kRoutines[0];

// The cases in the order of registration: "full/8x8" and so on.
std::vector<std::string>& Cases();

// The name of the benchmark of a routine in a case: "CSVD/full/8x8".
inline std::string BenchName(const char* routine, const std::string& c) {
  return std::string(routine) + "/" + c;
}

// Registers every routine in both modes for shape M x N. Each shape is
// instantiated in a translation unit of its own (shape.cpp): the Eigen
// instantiations dominate the build time.
template <int M, int N>
void RegisterShape() {
  using MatD = Eigen::Matrix<cd, M, N>;
  using MatLD = Eigen::Matrix<cld, M, N>;
  const Input in = MakeInput(M, N);
  for (Mode mode : {kFull, kValues}) {
    const std::string c = std::string(ModeName(mode)) + "/" +
                          std::to_string(M) + "x" + std::to_string(N);
    Cases().push_back(c);
    auto add = [&](int r, void (*f)(benchmark::State&, const Input&, Mode)) {
      benchmark::RegisterBenchmark(
          BenchName(kRoutines[r], c).c_str(),
          [f, in, mode](benchmark::State& st) { f(st, in, mode); })
          ->Unit(benchmark::kMicrosecond);
    };
    add(0, BenchCsvd);
    add(1, BenchZgesvd);
    add(2, BenchEigen<Eigen::JacobiSVD<MatD>>);
    add(3, BenchEigen<Eigen::BDCSVD<MatD>>);
    add(4, BenchEigen<Eigen::JacobiSVD<MatLD>>);
  }
}

}  // namespace bench

#endif  // CSVD_BENCH_BENCH_H
