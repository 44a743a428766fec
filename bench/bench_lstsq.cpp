// Least squares: csvd::lstsq against the SVD-based driver a user would pick
// instead, on the same seeded A (m x n) and b (m x p), in one run.
//
//   lstsq cd    csvd::lstsq on std::complex<double> (the Double model)
//   lstsq cld   csvd::lstsq on std::complex<long double> (Extended)
//   zgelss      reference LAPACK, complex double, column-major; the
//               workspace is queried once, outside the timed loop, and A and
//               b, which zgelss overwrites, are copied in every iteration
//   OpenBLAS zgelss  the same from OpenBLAS, pinned to one thread (peers.h),
//                    where it is loaded; in the peer table only
//
// csvd::lstsq reads its inputs in place and writes x, rank and s, so its
// loop copies nothing. Every routine runs with numpy's default cut-off
// max(m, n) eps of its type; before timing, zgelss's rank and singular
// values are checked against those of lstsq cd.

#include "bench_lstsq.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <vector>

#include "alloc_count.h"
#include "csvd/lstsq.h"
#include "lapack.h"
#include "peers.h"
#include "splitmix64.h"
#include "stamp.h"

namespace bench {
namespace {

std::size_t Size(int k) { return static_cast<std::size_t>(k); }

struct Shape {
  int m, n, p;
};
// Square, tall and wide; tall with b beside A in the decomposition (n + p <=
// 32) and, for 32 x 16 with p = 17, with U formed.
constexpr Shape kShapes[] = {{4, 4, 1},   {8, 8, 1},   {8, 5, 2},
                             {16, 16, 4}, {32, 16, 8}, {32, 16, 17},
                             {16, 32, 2}, {32, 32, 1}};

const char* const kColumns[] = {"lstsq cd", "lstsq cld", "zgelss"};

std::string CaseName(const Shape& s) {
  return std::to_string(s.m) + "x" + std::to_string(s.n) + "/p" +
         std::to_string(s.p);
}
std::string BenchName(int column, const Shape& s) {
  return std::string("lstsq/") + kColumns[column] + "/" + CaseName(s);
}

// The seeded input, row-major, exactly representable in double.
struct Input {
  Shape shape;
  std::vector<std::complex<double>> a, b;
};
Input MakeInput(const Shape& s) {
  csvd_testing::SplitMix64 g{0x157C0ULL +
                             std::uint64_t(s.m * 1024 + s.n * 32 + s.p)};
  Input in{s, {}, {}};
  for (int i = 0; i < s.m * s.n; ++i) {
    const double re = g.Uniform();
    in.a.emplace_back(re, g.Uniform());
  }
  for (int i = 0; i < s.m * s.p; ++i) {
    const double re = g.Uniform();
    in.b.emplace_back(re, g.Uniform());
  }
  return in;
}

// Heap allocations per iteration, as the counter `allocs`.
void ReportAllocs(benchmark::State& state, long before) {
  state.counters["allocs"] =
      double(AllocationCount() - before) / double(state.iterations());
}

template <class R>
void BenchCsvd(benchmark::State& state, const Input& in) {
  using C = std::complex<R>;
  const Shape& s = in.shape;
  std::vector<C> a(in.a.begin(), in.a.end()), b(in.b.begin(), in.b.end());
  std::vector<C> x(Size(s.n * s.p));
  std::vector<R> sv(Size(std::min(s.m, s.n)));
  int rank = 0;
  const auto av = csvd::RowMajor<const C>(a.data(), s.m, s.n);
  const auto bv = csvd::RowMajor<const C>(b.data(), s.m, s.p);
  const auto xv = csvd::RowMajor(x.data(), s.n, s.p);
  const long before = AllocationCount();
  for (auto _ : state) {
    if (csvd::lstsq(av, bv, xv, R(-1), &rank, sv.data()) !=
        csvd::Status::kSuccess) {
      state.SkipWithError("lstsq failed");
      break;
    }
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  ReportAllocs(state, before);
}

void BenchZgelss(benchmark::State& state, const Input& in, const Lapack& lib) {
  using C = std::complex<double>;
  const Shape& s = in.shape;
  const int m = s.m, n = s.n, p = s.p, lda = m, ldb = std::max(m, n);
  const int k = std::min(m, n);
  PreparePeer(state, &lib);  // lib is loaded: only the pinning
  std::vector<C> a0(Size(m * n)), b0(Size(ldb * p));
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j)
      a0[std::size_t(i + j * m)] = in.a[std::size_t(i * n + j)];
    for (int j = 0; j < p; ++j)
      b0[std::size_t(i + j * ldb)] = in.b[std::size_t(i * p + j)];
  }
  std::vector<C> a = a0, b = b0;
  std::vector<double> sv(Size(k)), rwork(Size(5 * k));
  const double rcond = std::max(m, n) * std::numeric_limits<double>::epsilon();
  int rank = 0, info = 0, lwork = -1;
  C query;
  lib.zgelss(&m, &n, &p, a.data(), &lda, b.data(), &ldb, sv.data(), &rcond,
             &rank, &query, &lwork, rwork.data(), &info);
  lwork = int(query.real());
  std::vector<C> work(Size(lwork));
  lib.zgelss(&m, &n, &p, a.data(), &lda, b.data(), &ldb, sv.data(), &rcond,
             &rank, work.data(), &lwork, rwork.data(), &info);
  // The same problem as lstsq's: the same rank and singular values.
  std::vector<std::complex<double>> x(Size(n * p));
  std::vector<double> s2(Size(k));
  int rank2 = 0;
  csvd::lstsq(csvd::RowMajor<const C>(in.a.data(), m, n),
              csvd::RowMajor<const C>(in.b.data(), m, p),
              csvd::RowMajor(x.data(), n, p), -1.0, &rank2, s2.data());
  bool same = info == 0 && rank == rank2;
  for (int l = 0; l < k; ++l)
    same =
        same && std::fabs(sv[std::size_t(l)] - s2[std::size_t(l)]) <=
                    64.0 * k * std::numeric_limits<double>::epsilon() * sv[0];
  if (!same) {
    state.SkipWithError("zgelss and lstsq disagree");
    return;
  }
  const long before = AllocationCount();
  for (auto _ : state) {
    std::copy(a0.begin(), a0.end(), a.begin());
    std::copy(b0.begin(), b0.end(), b.begin());
    lib.zgelss(&m, &n, &p, a.data(), &lda, b.data(), &ldb, sv.data(), &rcond,
               &rank, work.data(), &lwork, rwork.data(), &info);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  ReportAllocs(state, before);
}

}  // namespace

void RegisterLstsq() {
  for (const Shape& s : kShapes) {
    const Input in = MakeInput(s);
    void (*const routines[])(benchmark::State&, const Input&) = {
        BenchCsvd<double>, BenchCsvd<long double>,
        [](benchmark::State& st, const Input& i) {
          BenchZgelss(st, i, ReferenceLapack());
        }};
    for (int c = 0; c < 3; ++c)
      benchmark::RegisterBenchmark(
          BenchName(c, s).c_str(),
          [f = routines[c], in](benchmark::State& st) { f(st, in); })
          ->Unit(benchmark::kMicrosecond);
    if (const Lapack* ob = OpenBlas())
      benchmark::RegisterBenchmark(
          ("lstsq/OpenBLAS zgelss/" + CaseName(s)).c_str(),
          [ob, in](benchmark::State& st) { BenchZgelss(st, in, *ob); })
          ->Unit(benchmark::kMicrosecond);
  }
}

std::vector<std::string> LstsqCases() {
  std::vector<std::string> cases;
  for (const Shape& s : kShapes) cases.push_back(CaseName(s));
  return cases;
}

void PrintLstsqTable(const std::function<double(const std::string&)>& time) {
  std::printf("\n%s\n", csvd_testing::Stamp().c_str());
  std::printf(
      "Least squares, CPU time per call in microseconds (median); x = "
      "zgelss time / lstsq cd time.\n\n%-14s %10s %10s %10s %7s\n",
      "lstsq", kColumns[0], kColumns[1], kColumns[2], "x");
  for (const Shape& s : kShapes) {
    double t[3];
    bool ran = false;  // cases left out by --benchmark_filter have no row
    for (int c = 0; c < 3; ++c) {
      t[c] = time(BenchName(c, s));
      ran = ran || t[c] > 0;
    }
    if (!ran) continue;
    std::printf("%-14s", CaseName(s).c_str());
    for (double x : t)
      x > 0 ? std::printf(" %10.3f", x) : std::printf(" %10s", "-");
    t[0] > 0 && t[2] > 0 ? std::printf(" %7.2f\n", t[2] / t[0])
                         : std::printf(" %7s\n", "-");
  }
  std::fflush(stdout);
}

}  // namespace bench
