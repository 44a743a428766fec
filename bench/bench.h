// The benchmark cases: the input matrices, one benchmark function per
// routine, the registration of every routine for one shape, and the two
// tables the run ends with. What is measured and how is described in
// bench_main.cpp.
#ifndef CSVD_BENCH_BENCH_H
#define CSVD_BENCH_BENCH_H

#include <benchmark/benchmark.h>

#include <Eigen/SVD>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "alloc_count.h"
#include "csvd.h"
#include "csvd/svd.h"
#include "test_ratios.h"

namespace bench {

using cf = std::complex<float>;
using cd = std::complex<double>;
using cld = std::complex<long double>;

// The largest m and n of a benchmark: that of csvd::svd.
constexpr int kMax = csvd::kMaxSize;

enum Mode { kFull, kValues };
inline const char* ModeName(Mode mode) {
  return mode == kFull ? "full" : "values";
}

// One test matrix, exactly representable in double, and its singular values
// from the Extended model (csvd::svdvals on std::complex<long double>).
struct Input {
  int m, n;
  cd a[kMax][kMax];
  long double s[kMax];
};

// The seeded input of shape m x n, the same for every routine.
Input MakeInput(int m, int n);

// Copies count elements one by one. Every routine's input is copied this way
// in its timed loop: glibc's memcpy (and std::copy and Eigen's assignment,
// which call it) is at times 25-50 times slower than it should be for 4 KiB
// or more, depending on the addresses, which would put a copy artefact of
// several microseconds into the figures of 16 x 16 and 32 x 32. The bench is
// compiled with the loop-to-memcpy rewriting off (bench/CMakeLists.txt).
template <class T>
void CopyElements(const T* from, T* to, int count) {
  for (int i = 0; i < count; ++i) to[i] = from[i];
}

// Marks the benchmark failed unless s[0..k-1] are the singular values of the
// input: the test ratio max_k |s_k - s_ref,k| / (s_ref,0 k eps) within
// LAPACK's threshold, eps the unit roundoff of Real.
template <typename Real>
bool SameValues(benchmark::State& state, const Input& in, const Real* s) {
  const int k = in.m < in.n ? in.m : in.n;
  const long double r = csvd_testing::SingularValueRatio<Real>(s, in.s, k);
  if (r <= csvd_testing::kThreshold) return true;
  char text[160];
  std::snprintf(text, sizeof text,
                "singular values %.3Lg units of s[0] k eps from the reference",
                r);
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

// CSVD (the Spec model; m, n <= maxA only).
void BenchCsvd(benchmark::State& state, const Input& in, Mode mode);
// csvd::svd / csvd::svdvals on std::complex<R>: the Extended, Double and
// Float models.
template <class R>
void BenchModel(benchmark::State& state, const Input& in, Mode mode);
// zgesvd for R = double, cgesvd for R = float, of reference LAPACK: the
// loop of BenchDriver.
template <class R>
void BenchGesvd(benchmark::State& state, const Input& in, Mode mode);

struct Lapack;  // a LAPACK library's drivers (peers.h)
// The timing loop of a LAPACK driver of lib on std::complex<R>, that of every
// gesvd and gesdd benchmark: gesvd (dc false) or gesdd (dc true) of the m x n
// a0, column-major, jobs 'A' (full) or 'N' (values); the workspace queried
// once outside the loop; the input copied in every iteration. Before the
// loop, PreparePeer (peers.h) and one call whose values agrees must accept
// (it marks the benchmark failed where it does not).
template <class R>
void BenchDriver(benchmark::State& state, int m, int n,
                 const std::complex<R>* a0, Mode mode, const Lapack* lib,
                 bool dc, const std::function<bool(const R*)>& agrees);
// The same on in, its values checked by SameValues.
template <class R>
void BenchDriver(benchmark::State& state, const Input& in, Mode mode,
                 const Lapack* lib, bool dc);

// Svd is an Eigen SVD type, on a fixed-size or a dynamic matrix type.
template <typename Svd>
void BenchEigen(benchmark::State& state, const Input& in, Mode mode) {
  using Matrix = typename Svd::MatrixType;
  using Scalar = typename Matrix::Scalar;
  using Real = typename Eigen::NumTraits<Scalar>::Real;
  Matrix a0, a;
  a0.resize(in.m, in.n);
  a.resize(in.m, in.n);
  for (int i = 0; i < in.m; ++i)
    for (int j = 0; j < in.n; ++j)
      a0(i, j) = Scalar(Real(in.a[i][j].real()), Real(in.a[i][j].imag()));
  const unsigned options =
      mode == kFull ? Eigen::ComputeFullU | Eigen::ComputeFullV : 0;
  Svd svd(in.m, in.n, options);
  svd.compute(a0, options);
  if (!SameValues(state, in, svd.singularValues().data())) return;
  AllocMeter meter;
  for (auto _ : state) {
    // Column-major, contiguous for both kinds of Matrix.
    CopyElements(a0.data(), a.data(), in.m * in.n);
    svd.compute(a, options);
    benchmark::DoNotOptimize(svd.singularValues().data());
    benchmark::ClobberMemory();
  }
  meter.Report(state);
}

// The benchmark of a routine in a case: "Double/full/8x8".
inline std::string BenchName(const std::string& routine, const std::string& c) {
  return routine + "/" + c;
}

// One row of the comparison table: the time of subject in case c and, for
// each peer, its time and the ratio peer / subject. A bench file adds the
// rows of the benchmarks it registers, in the order they are to be printed.
struct Comparison {
  std::string c;                   // "full/8x8"
  std::string subject;             // "Double"
  std::vector<std::string> peers;  // "zgesvd", "JacobiSVD cd", ...
};
std::vector<Comparison>& Comparisons();

// One column of the table of time per call against n: routine's benchmarks
// "routine/n/<n>" for n = 2..kMax (those registered).
std::vector<std::string>& ScalingRoutines();
inline std::string ScalingCase(int n) { return "n/" + std::to_string(n); }

// A function that registers benchmarks and their table rows, run by main
// before the benchmarks: a bench file holds one static Registrar.
using Registration = void (*)();
std::vector<Registration>& Registrations();
struct Registrar {
  explicit Registrar(Registration f) { Registrations().push_back(f); }
};

using Bench = void (*)(benchmark::State&, const Input&, Mode);

// Registers f on in in mode as the benchmark BenchName(routine, c).
void Register(const std::string& routine, const std::string& c, Bench f,
              const Input& in, Mode mode);

// The case of shape M x N in a mode: "full/8x8".
inline std::string CaseName(Mode mode, int m, int n) {
  return std::string(ModeName(mode)) + "/" + std::to_string(m) + "x" +
         std::to_string(n);
}

// Registers CSVD (m, n <= maxA), the three models and the LAPACK drivers in
// both modes for shape M x N, and the rows of the comparison table: CSVD
// against zgesvd and the Eigen SVDs, Extended against JacobiSVD on long
// double, Double against zgesvd and the Eigen SVDs on double, Float against
// cgesvd and those on float. The Eigen benchmarks are registered by
// RegisterEigen.
template <int M, int N>
void RegisterShape() {
  const Input in = MakeInput(M, N);
  for (Mode mode : {kFull, kValues}) {
    const std::string c = CaseName(mode, M, N);
    if (M <= maxA && N <= maxA) {
      Register("CSVD", c, BenchCsvd, in, mode);
      Comparisons().push_back(
          {c,
           "CSVD",
           {"zgesvd", "JacobiSVD cd", "BDCSVD cd", "JacobiSVD cld"}});
    }
    Register("Extended", c, BenchModel<long double>, in, mode);
    Register("Double", c, BenchModel<double>, in, mode);
    Register("Float", c, BenchModel<float>, in, mode);
    Register("zgesvd", c, BenchGesvd<double>, in, mode);
    Register("cgesvd", c, BenchGesvd<float>, in, mode);
    Comparisons().push_back({c, "Extended", {"JacobiSVD cld"}});
    Comparisons().push_back(
        {c, "Double", {"zgesvd", "JacobiSVD cd", "BDCSVD cd"}});
    Comparisons().push_back(
        {c, "Float", {"cgesvd", "JacobiSVD cf", "BDCSVD cf"}});
  }
}

// The suffix of Eigen's benchmarks on Scalar: "cd" in "JacobiSVD cd".
template <class Scalar>
constexpr const char* ScalarName() {
  return std::is_same_v<Scalar, cf>   ? "cf"
         : std::is_same_v<Scalar, cd> ? "cd"
                                      : "cld";
}

// Registers Eigen's SVDs on Scalar in both modes for shape M x N: JacobiSVD,
// and BDCSVD except on long double (too slow to be a choice there). The
// matrices are fixed-size up to maxA and dynamic above. Each shape and
// Scalar is instantiated in a translation unit of its own (shape.cpp): the
// Eigen instantiations dominate the build time and its memory.
template <class Scalar, int M, int N>
void RegisterEigen() {
  constexpr bool kFixed = M <= maxA && N <= maxA;
  using Matrix = Eigen::Matrix<Scalar, kFixed ? M : Eigen::Dynamic,
                               kFixed ? N : Eigen::Dynamic>;
  const std::string suffix = std::string(" ") + ScalarName<Scalar>();
  const Input in = MakeInput(M, N);
  for (Mode mode : {kFull, kValues}) {
    const std::string c = CaseName(mode, M, N);
    Register("JacobiSVD" + suffix, c, BenchEigen<Eigen::JacobiSVD<Matrix>>, in,
             mode);
    if constexpr (!std::is_same_v<Scalar, cld>)
      Register("BDCSVD" + suffix, c, BenchEigen<Eigen::BDCSVD<Matrix>>, in,
               mode);
  }
}

}  // namespace bench

#endif  // CSVD_BENCH_BENCH_H
