// Benchmarks: CSVD against the SVDs a user would pick instead, on the same
// seeded matrices and in one run.
//
//   zgesvd        reference LAPACK, complex double, column-major; the
//                 workspace is queried once, outside the timed loop
//   JacobiSVD cd  Eigen, fixed-size std::complex<double> matrix
//   BDCSVD cd     Eigen, fixed-size std::complex<double> matrix
//   JacobiSVD cld Eigen, fixed-size std::complex<long double> matrix: the
//                 only peer at the precision of CSVD
//
// Every case runs in two modes: full (all of U and V: nu = m, nv = n for
// CSVD, jobu = jobvt = 'A' for zgesvd, ComputeFullU | ComputeFullV for
// Eigen) and values (singular values only). In every timed iteration the
// input is first copied into the routine's work matrix. Before timing, each
// peer's singular values are checked against those of CSVD, so every routine
// is seen to work on the same matrix.
//
// The run ends with a table of median CPU times per call (medians over
// --benchmark_repetitions when given) and the ratios peer / CSVD. Each
// benchmark also reports `allocs`, heap allocations per call, counted by
// alloc_count.cpp.
//
// The shapes are listed once, in bench/CMakeLists.txt (CSVD_BENCH_SHAPES),
// which generates bench_shapes.inc; each is registered by its own
// instantiation of RegisterShape (bench.h, shape.cpp).

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "bench.h"
#include "bench_lstsq.h"
#include "lapack.h"
#include "splitmix64.h"

namespace bench {

// Instantiated in shape.cpp, once per shape: not here.
#define CSVD_BENCH_SHAPE(m, n) extern template void RegisterShape<m, n>();
#include "bench_shapes.inc"
#undef CSVD_BENCH_SHAPE

namespace {

using csvd_testing::SplitMix64;

}  // namespace

Input MakeInput(int m, int n) {
  Input in{m, n, {}, {}};
  SplitMix64 g{0xBE7C4ULL + std::uint64_t(m) * 16 + std::uint64_t(n)};
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const double re = g.Uniform();
      in.a[i][j] = cd(re, g.Uniform());
    }
  ComplexMatrix a, u, v;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      a[i][j] = Complex(in.a[i][j].real(), in.a[i][j].imag());
  CSVD(a, m, n, 0, 0, 0, in.s, u, v);
  return in;
}

void BenchCsvd(benchmark::State& state, const Input& in, Mode mode) {
  const int m = in.m, n = in.n;
  const int nu = mode == kFull ? m : 0, nv = mode == kFull ? n : 0;
  ComplexMatrix a0, a, u, v;
  double s[maxA];
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      a0[i][j] = Complex(in.a[i][j].real(), in.a[i][j].imag());
  AllocMeter meter;
  for (auto _ : state) {
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) a[i][j] = a0[i][j];
    CSVD(a, m, n, 0, nu, nv, s, u, v);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
  meter.Report(state);
}

void BenchZgesvd(benchmark::State& state, const Input& in, Mode mode) {
  const int m = in.m, n = in.n, lda = m, ldu = m, ldvt = n;
  const char job = mode == kFull ? 'A' : 'N';
  std::vector<cd> a0(m * n), a(m * n), u(m * m), vt(n * n);
  std::vector<double> s(n), rwork(5 * n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) a0[i + j * m] = in.a[i][j];
  int info = 0, lwork = -1;
  cd query;
  a = a0;
  zgesvd_(&job, &job, &m, &n, a.data(), &lda, s.data(), u.data(), &ldu,
          vt.data(), &ldvt, &query, &lwork, rwork.data(), &info, 1, 1);
  lwork = int(query.real());
  std::vector<cd> work(lwork);
  a = a0;
  zgesvd_(&job, &job, &m, &n, a.data(), &lda, s.data(), u.data(), &ldu,
          vt.data(), &ldvt, work.data(), &lwork, rwork.data(), &info, 1, 1);
  if (info != 0) {
    state.SkipWithError(("zgesvd info = " + std::to_string(info)).c_str());
    return;
  }
  if (!SameValues(state, in, s.data())) return;
  AllocMeter meter;
  for (auto _ : state) {
    std::copy(a0.begin(), a0.end(), a.begin());
    zgesvd_(&job, &job, &m, &n, a.data(), &lda, s.data(), u.data(), &ldu,
            vt.data(), &ldvt, work.data(), &lwork, rwork.data(), &info, 1, 1);
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
  meter.Report(state);
}

std::vector<std::string>& Cases() {
  static std::vector<std::string> cases;
  return cases;
}

namespace {

// Passes every run on to the console and keeps the CPU times per call: the
// median aggregate where repetitions produce one, else the median of the
// single runs.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  TableReporter()
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  struct Entry {
    std::vector<double> times;  // microseconds per call
    double median = -1.0;
    double allocs = 0.0;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      Entry& e = entries_[r.run_name.function_name];
      const double us = r.GetAdjustedCPUTime() * Micro(r.time_unit);
      const auto allocs = r.counters.find("allocs");
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name != "median") continue;
        e.median = us;
      } else {
        e.times.push_back(us);
      }
      if (allocs != r.counters.end()) e.allocs = allocs->second.value;
    }
  }

  // Median CPU time per call in microseconds, or -1 if the benchmark did not
  // run.
  double Time(const std::string& name) const {
    const auto it = entries_.find(name);
    if (it == entries_.end()) return -1.0;
    const Entry& e = it->second;
    if (e.median >= 0.0) return e.median;
    if (e.times.empty()) return -1.0;
    std::vector<double> t = e.times;
    std::sort(t.begin(), t.end());
    const std::size_t h = t.size() / 2;
    return t.size() % 2 ? t[h] : 0.5 * (t[h - 1] + t[h]);
  }

  double Allocs(const std::string& name) const {
    const auto it = entries_.find(name);
    return it == entries_.end() ? -1.0 : it->second.allocs;
  }

 private:
  static double Micro(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1e-3;
      case benchmark::kMicrosecond:
        return 1.0;
      case benchmark::kMillisecond:
        return 1e3;
      default:
        return 1e6;
    }
  }

  std::map<std::string, Entry> entries_;
};

void PrintTable(const TableReporter& rep) {
  std::printf(
      "\nCPU time per call in microseconds (median); x = peer time / CSVD "
      "time,\nabove 1 where CSVD is faster. allocs: heap allocations per "
      "CSVD call.\n\n");
  std::printf("%-12s %8s %6s", "case", "CSVD", "allocs");
  for (int r = 1; r < kRoutineCount; ++r)
    std::printf(" %14s %7s", kRoutines[r], "x");
  std::printf("\n");
  for (const std::string& c : Cases()) {
    bool ran = false;  // cases left out by --benchmark_filter have no row
    for (int r = 0; r < kRoutineCount; ++r)
      ran = ran || rep.Time(BenchName(kRoutines[r], c)) > 0.0;
    if (!ran) continue;
    const double t0 = rep.Time(BenchName(kRoutines[0], c));
    std::printf("%-12s", c.c_str());
    if (t0 > 0.0)
      std::printf(" %8.3f %6.0f", t0, rep.Allocs(BenchName(kRoutines[0], c)));
    else
      std::printf(" %8s %6s", "-", "-");
    for (int r = 1; r < kRoutineCount; ++r) {
      const double t = rep.Time(BenchName(kRoutines[r], c));
      if (t > 0.0 && t0 > 0.0)
        std::printf(" %14.3f %7.2f", t, t / t0);
      else if (t > 0.0)
        std::printf(" %14.3f %7s", t, "-");
      else
        std::printf(" %14s %7s", "-", "-");
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
#define CSVD_BENCH_SHAPE(m, n) bench::RegisterShape<m, n>();
#include "bench_shapes.inc"
#undef CSVD_BENCH_SHAPE
  bench::RegisterLstsq();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::PrintTable(reporter);
  bench::PrintLstsqTable(
      [&reporter](const std::string& name) { return reporter.Time(name); });
  benchmark::Shutdown();
  return 0;
}
