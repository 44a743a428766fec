// Benchmarks: the library's models against the SVDs a user would pick
// instead, on the same seeded matrices and in one run.
//
//   CSVD          the Spec model, CSVD's interface (m, n <= maxA)
//   Extended      csvd::svd / csvd::svdvals on std::complex<long double>
//   Double        the same on std::complex<double>
//   Float         the same on std::complex<float>
//   zgesvd        reference LAPACK, complex double, column-major; the
//                 workspace is queried once, outside the timed loop
//   cgesvd        the same in complex float
//   JacobiSVD cd  Eigen on std::complex<double>; BDCSVD cd likewise
//   JacobiSVD cf  Eigen on std::complex<float>; BDCSVD cf likewise
//   JacobiSVD cld Eigen on std::complex<long double>: the only peer at the
//                 precision of Extended and of CSVD's working values
// Eigen's matrices are fixed-size up to maxA = 8 and dynamic above.
//
// Every case runs in two modes: full (all of U and V: nu = m, nv = n for
// CSVD, Vectors::kFull for the models, jobu = jobvt = 'A' for the gesvd
// drivers, ComputeFullU | ComputeFullV for Eigen) and values (singular
// values only). In every timed iteration the input is first copied into the
// routine's work matrix, element by element for every routine (see
// CopyElements). Before timing, each routine's singular values are checked
// against those of the Extended model, so every routine is seen to work on
// the same matrix.
//
// The run ends with two tables of median CPU times per call (medians over
// --benchmark_repetitions when given): the comparisons, each model against
// the peers of its precision with the ratios peer / model, and the time per
// call of full decompositions against n for square n x n, n = 2..32 (the
// benchmarks "<routine>/n/<n>"), which bench/plot_scaling.py draws. Every
// table of the run, the least-squares and batch ones too, opens with the
// stamp of the run (commit, date, CPU: testing/stamp.h), which the JSON
// output carries as the context "stamp" and the plots print. Each
// benchmark also reports `allocs`, heap allocations per call, counted by
// alloc_count.cpp.
//
// The shapes of the comparisons are listed once, in bench/CMakeLists.txt
// (CSVD_BENCH_SHAPES), which generates bench_shapes.inc; each is registered
// by its own instantiations of RegisterShape and RegisterEigen (bench.h,
// shape.cpp). Another
// bench file adds its benchmarks and rows through a Registrar (bench.h).
// bench_peers.cpp adds the other LAPACK drivers (zgesdd, cgesdd) and
// OpenBLAS's beside reference LAPACK's, and the peer table that ends the
// run: every model against every peer of its precision, and the best.
// bench_large.cpp times matrices above 32 (n = 33 ... 256) beside zgesvd.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "batch.h"
#include "bench.h"
#include "bench_large.h"
#include "bench_lstsq.h"
#include "peers.h"
#include "splitmix64.h"
#include "stamp.h"

namespace bench {

// Instantiated in shape.cpp, once per shape and part: not here.
#define CSVD_BENCH_SHAPE(m, n)                    \
  extern template void RegisterShape<m, n>();     \
  extern template void RegisterEigen<cd, m, n>(); \
  extern template void RegisterEigen<cf, m, n>(); \
  extern template void RegisterEigen<cld, m, n>();
#include "bench_shapes.inc"
#undef CSVD_BENCH_SHAPE

namespace {

using csvd_testing::SplitMix64;

}  // namespace

Input MakeInput(int m, int n) {
  Input in{m, n, {}, {}};
  SplitMix64 g{0xBE7C4ULL + std::uint64_t(m) * 16 + std::uint64_t(n)};
  static cld a[kMax * kMax];  // the reference's copy; main runs serially
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const double re = g.Uniform();
      in.a[i][j] = cd(re, g.Uniform());
      a[i * n + j] = cld(in.a[i][j].real(), in.a[i][j].imag());
    }
  csvd::svdvals(csvd::RowMajor<const cld>(a, m, n), in.s);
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
  CSVD(a0, m, n, 0, nu, nv, s, u, v);
  if (!SameValues(state, in, s)) return;
  AllocMeter meter;
  for (auto _ : state) {
    for (int i = 0; i < m; ++i) CopyElements(a0[i], a[i], n);
    CSVD(a, m, n, 0, nu, nv, s, u, v);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
  meter.Report(state);
}

template <class R>
void BenchModel(benchmark::State& state, const Input& in, Mode mode) {
  using C = std::complex<R>;
  const int m = in.m, n = in.n;
  C a0[kMax * kMax], a[kMax * kMax], u[kMax * kMax], vh[kMax * kMax];
  R s[kMax];
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      a0[i * n + j] = C(R(in.a[i][j].real()), R(in.a[i][j].imag()));
  auto run = [&] {
    const auto av = csvd::RowMajor<const C>(a, m, n);
    return mode == kFull ? csvd::svd(av, s, csvd::RowMajor(u, m, m),
                                     csvd::RowMajor(vh, n, n))
                         : csvd::svdvals(av, s);
  };
  CopyElements(a0, a, m * n);
  const csvd::Status status = run();
  if (status != csvd::Status::kSuccess) {
    state.SkipWithError(csvd::StatusName(status));
    return;
  }
  if (!SameValues(state, in, s)) return;
  AllocMeter meter;
  for (auto _ : state) {
    CopyElements(a0, a, m * n);
    benchmark::DoNotOptimize(run());
    benchmark::ClobberMemory();
  }
  meter.Report(state);
}
template void BenchModel<long double>(benchmark::State&, const Input&, Mode);
template void BenchModel<double>(benchmark::State&, const Input&, Mode);
template void BenchModel<float>(benchmark::State&, const Input&, Mode);

template <class R>
void BenchGesvd(benchmark::State& state, const Input& in, Mode mode) {
  BenchDriver<R>(state, in, mode, &ReferenceLapack(), false);
}
template void BenchGesvd<double>(benchmark::State&, const Input&, Mode);
template void BenchGesvd<float>(benchmark::State&, const Input&, Mode);

void Register(const std::string& routine, const std::string& c, Bench f,
              const Input& in, Mode mode) {
  benchmark::RegisterBenchmark(
      BenchName(routine, c).c_str(),
      [f, in, mode](benchmark::State& st) { f(st, in, mode); })
      ->Unit(benchmark::kMicrosecond);
}

std::vector<Comparison>& Comparisons() {
  static std::vector<Comparison> rows;
  return rows;
}

std::vector<std::string>& ScalingRoutines() {
  static std::vector<std::string> routines;
  return routines;
}

std::vector<Registration>& Registrations() {
  static std::vector<Registration> registrations;
  return registrations;
}

namespace {

// The benchmarks of time per call against n: full decompositions of the
// square n x n input, n = 2..kMax, by the models and by the LAPACK drivers.
void RegisterScaling() {
  const struct {
    const char* routine;
    Bench f;
  } routines[] = {{"CSVD", BenchCsvd},
                  {"Extended", BenchModel<long double>},
                  {"Double", BenchModel<double>},
                  {"Float", BenchModel<float>},
                  {"zgesvd", BenchGesvd<double>},
                  {"cgesvd", BenchGesvd<float>}};
  for (const auto& r : routines) ScalingRoutines().push_back(r.routine);
  for (int n = 2; n <= kMax; ++n) {
    const Input in = MakeInput(n, n);
    for (const auto& r : routines)
      if (r.f != BenchCsvd || n <= maxA)
        Register(r.routine, ScalingCase(n), r.f, in, kFull);
  }
}
const Registrar scaling(&RegisterScaling);

}  // namespace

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
    RecordBatchRuns(runs);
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

// The comparison table: a row per Comparison whose subject or a peer ran.
void PrintComparisons(const TableReporter& rep) {
  std::printf("\n%s\n", csvd_testing::Stamp().c_str());
  std::printf(
      "CPU time per call in microseconds (median); x = peer time / routine "
      "time,\nabove 1 where the routine is faster. allocs: heap allocations "
      "per call of the routine.\n\n");
  std::printf("%-13s %-9s %9s %6s  %s\n", "case", "routine", "time", "allocs",
              "peer time x ...");
  for (const Comparison& row : Comparisons()) {
    const double t0 = rep.Time(BenchName(row.subject, row.c));
    bool ran = t0 > 0.0;  // benchmarks left out by --benchmark_filter: no row
    for (const std::string& peer : row.peers)
      ran = ran || rep.Time(BenchName(peer, row.c)) > 0.0;
    if (!ran) continue;
    std::printf("%-13s %-9s", row.c.c_str(), row.subject.c_str());
    if (t0 > 0.0)
      std::printf(" %9.3f %6.0f", t0,
                  rep.Allocs(BenchName(row.subject, row.c)));
    else
      std::printf(" %9s %6s", "-", "-");
    for (const std::string& peer : row.peers) {
      const double t = rep.Time(BenchName(peer, row.c));
      std::printf("  %-13s", peer.c_str());
      if (t > 0.0 && t0 > 0.0)
        std::printf(" %9.3f %6.2f", t, t / t0);
      else if (t > 0.0)
        std::printf(" %9.3f %6s", t, "-");
      else
        std::printf(" %9s %6s", "-", "-");
    }
    std::printf("\n");
  }
}

// The table of time per call against n, a column per routine of
// ScalingRoutines; bench/plot_scaling.py reads it from its title line on.
void PrintScaling(const TableReporter& rep) {
  std::printf("\n%s\n", csvd_testing::Stamp().c_str());
  std::printf(
      "Time per call against n: full decomposition of n x n, CPU time in "
      "microseconds (median)\n\n%4s",
      "n");
  for (const std::string& r : ScalingRoutines())
    std::printf(" %10s", r.c_str());
  std::printf("\n");
  for (int n = 2; n <= kMax; ++n) {
    bool ran = false;  // sizes left out by --benchmark_filter: no row
    for (const std::string& r : ScalingRoutines())
      ran = ran || rep.Time(BenchName(r, ScalingCase(n))) > 0.0;
    if (!ran) continue;
    std::printf("%4d", n);
    for (const std::string& r : ScalingRoutines()) {
      const double t = rep.Time(BenchName(r, ScalingCase(n)));
      if (t > 0.0)
        std::printf(" %10.3f", t);
      else
        std::printf(" %10s", "-");
    }
    std::printf("\n");
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
#define CSVD_BENCH_SHAPE(m, n)             \
  bench::RegisterShape<m, n>();            \
  bench::RegisterEigen<bench::cd, m, n>(); \
  bench::RegisterEigen<bench::cf, m, n>(); \
  bench::RegisterEigen<bench::cld, m, n>();
#include "bench_shapes.inc"
#undef CSVD_BENCH_SHAPE
  for (bench::Registration f : bench::Registrations()) f();
  bench::RegisterLstsq();
  bench::RegisterBatch();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("stamp", csvd_testing::Stamp());
  bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::PrintComparisons(reporter);
  bench::PrintScaling(reporter);
  std::fflush(stdout);
  bench::PrintLstsqTable(
      [&reporter](const std::string& name) { return reporter.Time(name); });
  bench::PrintBatchTable();
  bench::PrintLargeTable(
      [&reporter](const std::string& name) { return reporter.Time(name); });
  bench::PrintPeerTable(
      [&reporter](const std::string& name) { return reporter.Time(name); });
  benchmark::Shutdown();
  return 0;
}
