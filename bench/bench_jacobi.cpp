// The Jacobi method against its peers, full U and V, on the same seeded
// random complex A at 8 x 8 and 32 x 32, and the first three beside one
// another past the fixed capacities, at 64 x 64 and 128 x 128:
//
//   jacobi/Double kJacobi    csvd::svd, std::complex<double>, Method::kJacobi
//   jacobi/Double kQR        the same call with the default method
//   jacobi/zgesvd            reference LAPACK, JOBU = JOBVT = 'A'
//   jacobi/zgejsv            reference LAPACK's preconditioned Jacobi SVD,
//                            JOBA 'F', JOBU 'U', JOBV 'V' (the method's
//                            counterpart)
//   jacobi/Extended kJacobi  csvd::svd, std::complex<long double>
//   jacobi/Eigen JacobiSVD   Eigen's two-sided Jacobi SVD on
//                            std::complex<long double>, full U and V
//
// LAPACK's workspaces are allocated once, outside the timed loops; A, which
// every LAPACK routine and Eigen overwrite or copy, is copied element by
// element in each iteration (CopyElements, bench.h), as for the library's
// calls, which read it in place. Filter with
// --benchmark_filter='^jacobi/'.

#include <benchmark/benchmark.h>

#include <Eigen/SVD>
#include <complex>
#include <string>
#include <vector>

#include "bench.h"
#include "csvd/svd.h"
#include "lapack.h"
#include "splitmix64.h"

namespace bench {
namespace {

std::size_t Size(int k) { return static_cast<std::size_t>(k); }

// The seeded m x n input, row-major, exactly representable in double.
std::vector<cd> RandomInput(int m, int n) {
  csvd_testing::SplitMix64 g{0x7AC0B1ULL + std::uint64_t(m * 64 + n)};
  std::vector<cd> a;
  for (int i = 0; i < m * n; ++i) {
    const double re = g.Uniform();
    a.emplace_back(re, g.Uniform());
  }
  return a;
}

template <class R>
void BenchCsvd(benchmark::State& state, int m, int n, csvd::Method method) {
  using C = std::complex<R>;
  const std::vector<cd> in = RandomInput(m, n);
  const std::vector<C> a(in.begin(), in.end());
  std::vector<C> u(Size(m * m)), vh(Size(n * n));
  std::vector<R> s(Size(m < n ? m : n));
  const auto av = csvd::RowMajor<const C>(a.data(), m, n);
  for (auto _ : state) {
    if (csvd::svd(av, s.data(), csvd::RowMajor(u.data(), m, m),
                  csvd::RowMajor(vh.data(), n, n), csvd::Vectors::kFull,
                  method) != csvd::Status::kSuccess) {
      state.SkipWithError("csvd::svd failed");
      break;
    }
    benchmark::DoNotOptimize(u.data());
    benchmark::DoNotOptimize(vh.data());
    benchmark::ClobberMemory();
  }
}

// The input column-major, for LAPACK.
std::vector<cd> ColumnMajor(const std::vector<cd>& in, int m, int n) {
  std::vector<cd> a(Size(m * n));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) a[Size(i + j * m)] = in[Size(i * n + j)];
  return a;
}

void BenchZgesvd(benchmark::State& state, int m, int n) {
  const std::vector<cd> a0 = ColumnMajor(RandomInput(m, n), m, n);
  std::vector<cd> a = a0, u(Size(m * m)), vt(Size(n * n));
  const int k = m < n ? m : n, lwork = 4 * (m + n) * 8 + 256;
  std::vector<cd> work(Size(lwork));
  std::vector<double> s(Size(k)), rwork(Size(5 * k + 16));
  int info = 0;
  for (auto _ : state) {
    CopyElements(a0.data(), a.data(), m * n);
    zgesvd_("A", "A", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(),
            &n, work.data(), &lwork, rwork.data(), &info, 1, 1);
    if (info != 0) {
      state.SkipWithError("zgesvd failed");
      break;
    }
    benchmark::DoNotOptimize(u.data());
    benchmark::ClobberMemory();
  }
}

// zgejsv takes m >= n; both shapes here are square.
void BenchZgejsv(benchmark::State& state, int m, int n) {
  const std::vector<cd> a0 = ColumnMajor(RandomInput(m, n), m, n);
  std::vector<cd> a = a0, u(Size(m * m)), v(Size(n * n));
  // Generous workspaces (their query is not needed at these sizes).
  const int lwork = 8 * m * n + 8 * n * n + 16 * (m + n) + 256;
  const int lrwork = 8 * (m + n) + 2 * n * n + 256;
  std::vector<cd> cwork(Size(lwork));
  std::vector<double> s(Size(n)), rwork(Size(lrwork));
  std::vector<int> iwork(Size(4 * (m + n) + 32));
  int info = 0;
  for (auto _ : state) {
    CopyElements(a0.data(), a.data(), m * n);
    zgejsv_("F", "U", "V", "N", "N", "N", &m, &n, a.data(), &m, s.data(),
            u.data(), &m, v.data(), &n, cwork.data(), &lwork, rwork.data(),
            &lrwork, iwork.data(), &info, 1, 1, 1, 1, 1, 1);
    if (info != 0) {
      state.SkipWithError("zgejsv failed");
      break;
    }
    benchmark::DoNotOptimize(u.data());
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
}

void BenchEigenJacobi(benchmark::State& state, int m, int n) {
  using Mat = Eigen::Matrix<cld, Eigen::Dynamic, Eigen::Dynamic>;
  const std::vector<cd> in = RandomInput(m, n);
  Mat a0(m, n), a(m, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) a0(i, j) = cld(in[Size(i * n + j)]);
  Eigen::JacobiSVD<Mat> svd(m, n, Eigen::ComputeFullU | Eigen::ComputeFullV);
  for (auto _ : state) {
    CopyElements(a0.data(), a.data(), m * n);
    svd.compute(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    benchmark::DoNotOptimize(svd.matrixU().data());
    benchmark::ClobberMemory();
  }
}

struct Registrations {
  Registrations() {
    for (int n : {8, 32}) {
      const std::string c =
          "/full/" + std::to_string(n) + "x" + std::to_string(n);
      benchmark::RegisterBenchmark(
          ("jacobi/Double kJacobi" + c).c_str(), [n](benchmark::State& s) {
            BenchCsvd<double>(s, n, n, csvd::Method::kJacobi);
          });
      benchmark::RegisterBenchmark(
          ("jacobi/Double kQR" + c).c_str(), [n](benchmark::State& s) {
            BenchCsvd<double>(s, n, n, csvd::Method::kQR);
          });
      benchmark::RegisterBenchmark(
          ("jacobi/zgesvd" + c).c_str(),
          [n](benchmark::State& s) { BenchZgesvd(s, n, n); });
      benchmark::RegisterBenchmark(
          ("jacobi/zgejsv" + c).c_str(),
          [n](benchmark::State& s) { BenchZgejsv(s, n, n); });
      benchmark::RegisterBenchmark(
          ("jacobi/Extended kJacobi" + c).c_str(), [n](benchmark::State& s) {
            BenchCsvd<long double>(s, n, n, csvd::Method::kJacobi);
          });
      benchmark::RegisterBenchmark(
          ("jacobi/Eigen JacobiSVD cld" + c).c_str(),
          [n](benchmark::State& s) { BenchEigenJacobi(s, n, n); });
    }
    for (int n : {64, 128}) {
      const std::string c =
          "/full/" + std::to_string(n) + "x" + std::to_string(n);
      benchmark::RegisterBenchmark(
          ("jacobi/Double kJacobi" + c).c_str(), [n](benchmark::State& s) {
            BenchCsvd<double>(s, n, n, csvd::Method::kJacobi);
          });
      benchmark::RegisterBenchmark(
          ("jacobi/Double kQR" + c).c_str(), [n](benchmark::State& s) {
            BenchCsvd<double>(s, n, n, csvd::Method::kQR);
          });
      benchmark::RegisterBenchmark(
          ("jacobi/zgesvd" + c).c_str(),
          [n](benchmark::State& s) { BenchZgesvd(s, n, n); });
    }
  }
};
const Registrations registrations;

}  // namespace
}  // namespace bench
