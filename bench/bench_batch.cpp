// Batch throughput: 100,000 seeded 8x8 complex matrices, all of U and V
// (Vectors::kFull; jobu = jobvt = 'A'), decomposed by
//
//   Extended, Double, Float  csvd::svd_batched on std::complex<long double>,
//                            <double>, <float> storage
//   zgesvd                   reference LAPACK in an OpenMP loop over the same
//                            matrices, column-major, in dynamic chunks of 8
//                            as the library takes them; a work matrix and
//                            workspace per thread, made in each call as a
//                            caller's loop would make them
//
// for 1, 2, 4, ... threads and one per core, beside a kernel of the machine
// alone (BenchMachine) whose speed-up is the ceiling the cores allow. One
// iteration is one call over the whole batch; the time is wall-clock time
// (UseRealTime) and the counter items_per_second is matrices per second. Before
// its first timed call each routine's results are checked: every status
// success, and the singular values within 64 n eps of s_max of those of the
// Double model (eps that of double, or of the routine's type when larger).
//
// The counter cpu is the share of the cores the threads got: the process's
// CPU time over the timed loop divided by threads x the wall-clock time. On
// a machine shared with other jobs it shows what the threads could not run;
// the OpenMP runtime's threads spinning briefly at the end of each call
// count as running.

#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "batch.h"
#include "csvd/batch.h"
#include "lapack.h"
#include "splitmix64.h"
#include "stamp.h"

namespace bench {

namespace {

constexpr int kCount = 100000, kN = 8, kElems = kN * kN;

// The seeded parts of every matrix, uniform in [-1, 1) with 53 bits: each
// model gets them rounded to its type.
const std::vector<double>& Parts() {
  static const std::vector<double> parts = [] {
    std::vector<double> p(std::size_t(2) * kCount * kElems);
    csvd_testing::SplitMix64 g{0xBA7C4ULL};
    for (double& x : p) x = g.Uniform();
    return p;
  }();
  return parts;
}

// The batch of one model, stacked row-major matrices, and its outputs.
template <class R>
struct Data {
  using C = std::complex<R>;
  std::vector<C> a, u, vh;
  std::vector<R> s;
  std::vector<csvd::Status> status;
  Data()
      : a(std::size_t(kCount) * kElems),
        u(a.size()),
        vh(a.size()),
        s(std::size_t(kCount) * kN),
        status(kCount) {
    const std::vector<double>& p = Parts();
    for (std::size_t i = 0; i < a.size(); ++i)
      a[i] = C(R(p[2 * i]), R(p[2 * i + 1]));
  }
  csvd::Status Run(int threads) {
    const auto batch = [](C* x) {
      return csvd::Batch<C>(csvd::RowMajor(x, kN, kN), kElems, kCount);
    };
    return csvd::svd_batched(batch(a.data()), s.data(), kN, batch(u.data()),
                             batch(vh.data()), status.data(),
                             csvd::Vectors::kFull, threads);
  }
};

template <class R>
Data<R>& DataOf() {
  static Data<R> data;
  return data;
}

// The singular values of the Double model, the reference of every check.
const std::vector<double>& Values() {
  static const std::vector<double> values = [] {
    Data<double>& d = DataOf<double>();
    d.Run(0);
    return d.s;
  }();
  return values;
}

// Marks the benchmark failed unless the values s (kN per matrix) are those
// of the Double model to within 64 n eps of the largest.
template <class R>
bool SameValues(benchmark::State& state, const std::vector<R>& s, double eps) {
  const std::vector<double>& r = Values();
  for (int b = 0; b < kCount; ++b)
    for (int k = 0; k < kN; ++k) {
      const double x = double(s[std::size_t(b * kN + k)]);
      const double y = r[std::size_t(b * kN + k)];
      if (!(std::fabs(x - y) <= 64.0 * kN * eps * r[std::size_t(b * kN)])) {
        char text[128];
        std::snprintf(text, sizeof text, "matrix %d: s[%d] = %.17g, not %.17g",
                      b, k, x, y);
        state.SkipWithError(text);
        return false;
      }
    }
  return true;
}

// The CPU time of the process (all threads, user and system) over a span of
// wall-clock time, as the share of `threads` cores.
class CpuShare {
 public:
  CpuShare() : cpu_(Cpu()), wall_(std::chrono::steady_clock::now()) {}
  void Report(benchmark::State& state, int threads) const {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_)
            .count();
    state.counters["cpu"] = (Cpu() - cpu_) / (wall * threads);
  }

 private:
  static double Cpu() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  }
  double cpu_;
  std::chrono::steady_clock::time_point wall_;
};

template <class R>
void BenchBatch(benchmark::State& state, int threads) {
  Data<R>& d = DataOf<R>();
  if (d.Run(threads) != csvd::Status::kSuccess) {
    state.SkipWithError("a matrix of the batch failed");
    return;
  }
  const double eps = std::max<double>(std::numeric_limits<R>::epsilon(),
                                      std::numeric_limits<double>::epsilon());
  if (!SameValues(state, d.s, eps)) return;
  const CpuShare share;
  for (auto _ : state) {
    d.Run(threads);
    benchmark::ClobberMemory();
  }
  share.Report(state, threads);
  state.SetItemsProcessed(state.iterations() * kCount);
}

// zgesvd's storage: the Double model's matrices column-major, and the work
// copies and workspaces of each thread.
struct Lapack {
  using cd = std::complex<double>;
  std::vector<cd> a, u, vt;
  std::vector<double> s;
  std::vector<int> info;
  int lwork = 0;
  Lapack()
      : a(std::size_t(kCount) * kElems),
        u(a.size()),
        vt(a.size()),
        s(std::size_t(kCount) * kN),
        info(kCount) {
    const std::vector<cd>& rowMajor = DataOf<double>().a;
    for (int b = 0; b < kCount; ++b)
      for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j)
          a[std::size_t(b * kElems + i + j * kN)] =
              rowMajor[std::size_t(b * kElems + i * kN + j)];
    const int n = kN, lquery = -1;
    int status = 0;
    cd query, x[kElems];
    double rwork[5 * kN];
    zgesvd_("A", "A", &n, &n, x, &n, s.data(), u.data(), &n, vt.data(), &n,
            &query, &lquery, rwork, &status, 1, 1);
    lwork = int(query.real());
  }
  // One call over the batch, per thread a work matrix (zgesvd destroys A)
  // and workspace, made once per call as a caller's loop would.
  void Run(int threads) {
#pragma omp parallel num_threads(threads)
    {
      const int n = kN;
      std::vector<cd> x(kElems), work(static_cast<std::size_t>(lwork));
      std::vector<double> rwork(5 * kN);
#pragma omp for schedule(dynamic, 8)
      for (int b = 0; b < kCount; ++b) {
        const std::size_t at = std::size_t(b) * kElems;
        std::copy(a.begin() + std::ptrdiff_t(at),
                  a.begin() + std::ptrdiff_t(at + kElems), x.begin());
        zgesvd_("A", "A", &n, &n, x.data(), &n, &s[std::size_t(b * kN)], &u[at],
                &n, &vt[at], &n, work.data(), &lwork, rwork.data(),
                &info[std::size_t(b)], 1, 1);
      }
    }
  }
};

void BenchZgesvd(benchmark::State& state, int threads) {
  static Lapack lapack;
  lapack.Run(threads);
  if (std::any_of(lapack.info.begin(), lapack.info.end(),
                  [](int i) { return i != 0; })) {
    state.SkipWithError("zgesvd info != 0");
    return;
  }
  if (!SameValues(state, lapack.s, std::numeric_limits<double>::epsilon()))
    return;
  const CpuShare share;
  for (auto _ : state) {
    lapack.Run(threads);
    benchmark::ClobberMemory();
  }
  share.Report(state, threads);
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The machine alone: 2,000 pieces of work, each a chain of 10,000 dependent
// square roots on registers, taken in turn from a shared counter as the
// batch takes its chunks. It touches no memory and shares nothing, so its
// speed-up is what the cores give to any such work at that moment; on a
// machine shared with other jobs it is the ceiling of the others.
void BenchMachine(benchmark::State& state, int threads) {
  constexpr int kPieces = 2000, kSteps = 10000;
  const CpuShare share;
  for (auto _ : state) {
    std::atomic<int> next{0};
    double sink = 0;
#pragma omp parallel num_threads(threads) reduction(+ : sink)
    for (int p = next.fetch_add(1); p < kPieces; p = next.fetch_add(1)) {
      double y = 1.0 + p;
      for (int i = 0; i < kSteps; ++i) y = std::sqrt(y * 1.0000001 + 0.5);
      sink += y;
    }
    benchmark::DoNotOptimize(sink);
  }
  share.Report(state, threads);
  state.SetItemsProcessed(state.iterations() * kPieces);
}

// The routines in table order, and the thread counts: powers of two below
// the number of cores, and that number.
struct Routine {
  const char* name;
  void (*bench)(benchmark::State&, int threads);
};
const Routine kBatchRoutines[] = {{"Extended", BenchBatch<long double>},
                                  {"Double", BenchBatch<double>},
                                  {"Float", BenchBatch<float>},
                                  {"zgesvd", BenchZgesvd},
                                  {"machine", BenchMachine}};

std::vector<int> ThreadCounts() {
  std::vector<int> t;
  const int cores = omp_get_num_procs();
  for (int k = 1; k < cores; k *= 2) t.push_back(k);
  t.push_back(cores);
  return t;
}

std::string BatchName(const char* routine, int threads) {
  return std::string("batch/") + routine +
         "/threads=" + std::to_string(threads);
}

// Matrices per second and the share of the cores by benchmark name.
struct Rate {
  double perSecond = 0, cpu = 0;
};
std::map<std::string, Rate>& Rates() {
  static std::map<std::string, Rate> rates;
  return rates;
}

}  // namespace

void RegisterBatch() {
  for (const Routine& routine : kBatchRoutines)
    for (int t : ThreadCounts()) {
      const auto bench = routine.bench;
      benchmark::RegisterBenchmark(
          BatchName(routine.name, t).c_str(),
          [bench, t](benchmark::State& st) { bench(st, t); })
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
}

void RecordBatchRuns(
    const std::vector<benchmark::BenchmarkReporter::Run>& runs) {
  using Run = benchmark::BenchmarkReporter::Run;
  for (const Run& r : runs) {
    if (r.error_occurred || r.run_name.function_name.rfind("batch/", 0) != 0)
      continue;
    if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
      continue;
    const auto rate = r.counters.find("items_per_second");
    const auto cpu = r.counters.find("cpu");
    if (rate != r.counters.end() && cpu != r.counters.end())
      Rates()[r.run_name.function_name] =
          Rate{rate->second.value, cpu->second.value};
  }
}

void PrintBatchTable() {
  if (Rates().empty()) return;
  const int cores = omp_get_num_procs();
  std::printf("\n%s\n", csvd_testing::Stamp().c_str());
  std::printf(
      "Batch of %d %dx%d matrices, full U and V: matrices per second "
      "(median), the\nspeed-up over one thread and the share of the cores "
      "the threads got; %d cores.\nx zgesvd = Double / zgesvd. machine: "
      "the cores alone, pieces of 10,000 square roots\nper second.\n\n",
      kCount, kN, kN, cores);
  std::printf("%7s", "threads");
  for (const Routine& r : kBatchRoutines)
    std::printf(" %10s %6s %5s", r.name, "speed", "cpu");
  std::printf(" %9s\n", "x zgesvd");
  for (int t : ThreadCounts()) {
    std::printf("%7d", t);
    for (const Routine& r : kBatchRoutines) {
      const Rate rate = Rates()[BatchName(r.name, t)];
      const double one = Rates()[BatchName(r.name, 1)].perSecond;
      if (rate.perSecond > 0 && one > 0)
        std::printf(" %10.0f %6.2f %5.2f", rate.perSecond, rate.perSecond / one,
                    rate.cpu);
      else
        std::printf(" %10s %6s %5s", "-", "-", "-");
    }
    const double d = Rates()[BatchName("Double", t)].perSecond;
    const double z = Rates()[BatchName("zgesvd", t)].perSecond;
    if (d > 0 && z > 0)
      std::printf(" %9.2f\n", d / z);
    else
      std::printf(" %9s\n", "-");
  }
  std::fflush(stdout);
}

}  // namespace bench
