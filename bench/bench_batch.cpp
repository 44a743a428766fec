// Batch throughput: a call over a batch of seeded n x n complex matrices,
// 100,000 of 8 x 8 and 4,000 of 32 x 32, in two modes, full (all of U and V:
// Vectors::kFull, jobu = jobvt = 'A') and values (singular values only:
// svdvals_batched, jobu = jobvt = 'N'), decomposed by
//
//   Extended, Double, Float  csvd::svd_batched / svdvals_batched on
//                            std::complex<long double>, <double>, <float>
//                            storage (Extended at 8 x 8 only: a 32 x 32
//                            batch of it would take seconds per thread)
//   zgesvd                   reference LAPACK in an OpenMP loop over the same
//                            matrices, column-major, in dynamic chunks of 8;
//                            a work matrix and workspace per thread, made in
//                            each call as a caller's loop would make them
//   OpenBLAS zgesvd          OpenBLAS's zgesvd in the same loop, pinned to
//                            one thread of its own (openblas_set_num_threads)
//                            so that each call runs on the OpenMP thread
//                            that makes it; OpenBLAS cgesvd likewise on the
//                            Float model's matrices
//
// for 1, 2, 4, ... threads and one per core, beside a kernel of the machine
// alone (BenchMachine) whose speed-up is the ceiling the cores allow. One
// iteration is one call over the whole batch; the time is wall-clock time
// (UseRealTime) and the counter items_per_second is matrices per second.
// Before its first timed call each routine's results are checked: every
// status success, and the singular values within 64 n eps of s_max of those
// of the Double model (eps that of double, or of the routine's type when
// larger). The LAPACK loops are checked besides against serial calls: the
// first kSerialCheck matrices, decomposed again one at a time on one
// thread, must give every bit of s, U and V^H that the loop gave. That is
// the test that a library is safe to call from several threads at once; a
// loop that fails it is reported as an error and not timed.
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
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "csvd/batch.h"
#include "peers.h"
#include "splitmix64.h"
#include "stamp.h"

namespace bench {

namespace {

// A batch case: the matrices' order, their number and the mode.
struct Case {
  int n, count;
  bool full;
  std::string Name() const {
    return std::string(full ? "full" : "values") + "/" + std::to_string(n) +
           "x" + std::to_string(n);
  }
};
const Case kCases[] = {
    {8, 100000, true}, {8, 100000, false}, {32, 4000, true}, {32, 4000, false}};

// The matrices compared with serial calls in the LAPACK loops' check.
constexpr int kSerialCheck = 256;

// The seeded parts of every matrix of the n x n batch, uniform in [-1, 1)
// with 53 bits: each model gets them rounded to its type. The 8 x 8 batch
// is the one of the earlier tables.
const std::vector<double>& Parts(int n, int count) {
  static std::map<int, std::vector<double>> parts;
  std::vector<double>& p = parts[n];
  if (p.empty()) {
    p.resize(std::size_t(2) * std::size_t(count) * std::size_t(n * n));
    csvd_testing::SplitMix64 g{0xBA7C4ULL + std::uint64_t(n == 8 ? 0 : n)};
    for (double& x : p) x = g.Uniform();
  }
  return p;
}

// The batch of one model at one order n, stacked row-major matrices, and its
// outputs; U and V^H are made on the first full call.
template <class R>
struct Data {
  using C = std::complex<R>;
  int n, count, elems;
  std::vector<C> a, u, vh;
  std::vector<R> s;
  std::vector<csvd::Status> status;
  Data(int order, int matrices)
      : n(order),
        count(matrices),
        elems(order * order),
        a(std::size_t(count) * std::size_t(elems)),
        s(std::size_t(count) * std::size_t(n)),
        status(std::size_t(count)) {
    const std::vector<double>& p = Parts(n, count);
    for (std::size_t i = 0; i < a.size(); ++i)
      a[i] = C(R(p[2 * i]), R(p[2 * i + 1]));
  }
  csvd::Status Run(bool full, int threads) {
    const auto batch = [this](C* x) {
      return csvd::Batch<C>(csvd::RowMajor(x, n, n), elems, count);
    };
    if (!full)
      return csvd::svdvals_batched(batch(a.data()), s.data(), n, status.data(),
                                   threads);
    if (u.empty()) {
      u.resize(a.size());
      vh.resize(a.size());
    }
    return csvd::svd_batched(batch(a.data()), s.data(), n, batch(u.data()),
                             batch(vh.data()), status.data(),
                             csvd::Vectors::kFull, threads);
  }
};

template <class R>
Data<R>& DataOf(const Case& c) {
  static std::map<int, std::unique_ptr<Data<R>>> data;
  std::unique_ptr<Data<R>>& d = data[c.n];
  if (!d) d = std::make_unique<Data<R>>(c.n, c.count);
  return *d;
}

// The singular values of the Double model, the reference of every check
// (the values of both modes are the same to within the checks' bound).
const std::vector<double>& Values(const Case& c) {
  static std::map<int, std::vector<double>> values;
  std::vector<double>& v = values[c.n];
  if (v.empty()) {
    Data<double>& d = DataOf<double>(c);
    d.Run(false, 0);
    v = d.s;
  }
  return v;
}

// Marks the benchmark failed unless the values s (n per matrix) are those
// of the Double model to within 64 n eps of the largest.
template <class R>
bool SameValues(benchmark::State& state, const Case& c, const std::vector<R>& s,
                double eps) {
  const std::vector<double>& r = Values(c);
  const int n = c.n;
  for (int b = 0; b < c.count; ++b)
    for (int k = 0; k < n; ++k) {
      const std::size_t at = std::size_t(b) * std::size_t(n) + std::size_t(k);
      const double x = double(s[at]), y = r[at];
      if (!(std::fabs(x - y) <=
            64.0 * n * eps * r[std::size_t(b) * std::size_t(n)])) {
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
void BenchBatch(benchmark::State& state, const Case& c, int threads) {
  Values(c);  // before the run: Double's own values would overwrite d.s
  Data<R>& d = DataOf<R>(c);
  if (d.Run(c.full, threads) != csvd::Status::kSuccess) {
    state.SkipWithError("a matrix of the batch failed");
    return;
  }
  const double eps = std::max<double>(std::numeric_limits<R>::epsilon(),
                                      std::numeric_limits<double>::epsilon());
  if (!SameValues(state, c, d.s, eps)) return;
  const CpuShare share;
  for (auto _ : state) {
    d.Run(c.full, threads);
    benchmark::ClobberMemory();
  }
  share.Report(state, threads);
  state.SetItemsProcessed(state.iterations() * c.count);
}

// The gesvd loops' storage on std::complex<R>: the model's matrices
// column-major and the outputs, shared by the libraries' loops of that type
// (one runs at a time).
template <class R>
struct LapackData {
  using C = std::complex<R>;
  int n, count, elems;
  std::vector<C> a, u, vt;
  std::vector<R> s;
  std::vector<int> info;
  LapackData(int order, int matrices)
      : n(order),
        count(matrices),
        elems(order * order),
        a(std::size_t(count) * std::size_t(elems)),
        s(std::size_t(count) * std::size_t(n)),
        info(std::size_t(count)) {
    const std::vector<double>& p = Parts(n, count);
    for (std::size_t b = 0; b < std::size_t(count); ++b)
      for (std::size_t i = 0; i < std::size_t(n); ++i)
        for (std::size_t j = 0; j < std::size_t(n); ++j) {
          const std::size_t rowMajor = b * elems + i * n + j;
          a[b * elems + i + j * n] =
              C(R(p[2 * rowMajor]), R(p[2 * rowMajor + 1]));
        }
  }

  // The workspace gesvd asks for.
  static int Lwork(GesvdFn<R> gesvd, char job, int n) {
    const int lquery = -1;
    int status = 0;
    C query;
    const std::size_t elems = static_cast<std::size_t>(n) * n;
    std::vector<C> x(elems), uq(elems), vq(elems);
    std::vector<R> sq(static_cast<std::size_t>(n)),
        rwork(static_cast<std::size_t>(5 * n));
    gesvd(&job, &job, &n, &n, x.data(), &n, sq.data(), uq.data(), &n, vq.data(),
          &n, &query, &lquery, rwork.data(), &status, 1, 1);
    return int(query.real());
  }

  // Matrix b by gesvd: a copy of it into x (gesvd destroys A), its values
  // into s and, in full mode, U and V^H into u and vt.
  void One(GesvdFn<R> gesvd, char job, int b, C* x, C* work, int lwork,
           R* rwork, R* s, C* u, C* vt, int* info) const {
    const std::size_t at = std::size_t(b) * std::size_t(elems);
    std::copy(a.begin() + std::ptrdiff_t(at),
              a.begin() + std::ptrdiff_t(at + std::size_t(elems)), x);
    gesvd(&job, &job, &n, &n, x, &n, s, u, &n, vt, &n, work, &lwork, rwork,
          info, 1, 1);
  }

  // One call over the batch, per thread a work matrix and workspace of lwork
  // elements, made once per call as a caller's loop would.
  void Run(GesvdFn<R> gesvd, bool full, int lwork, int threads) {
    const char job = full ? 'A' : 'N';
    if (full && u.empty()) {
      u.resize(a.size());
      vt.resize(a.size());
    }
#pragma omp parallel num_threads(threads)
    {
      std::vector<C> x(static_cast<std::size_t>(elems)),
          work(static_cast<std::size_t>(lwork));
      std::vector<R> rwork(static_cast<std::size_t>(5 * n));
#pragma omp for schedule(dynamic, 8)
      for (int b = 0; b < count; ++b) {
        const std::size_t at = std::size_t(b) * std::size_t(elems);
        One(gesvd, job, b, x.data(), work.data(), lwork, rwork.data(),
            &s[std::size_t(b) * std::size_t(n)], full ? &u[at] : nullptr,
            full ? &vt[at] : nullptr, &info[std::size_t(b)]);
      }
    }
  }

  // Whether the first `check` matrices, decomposed again one at a time on
  // this thread, give every bit the loop gave.
  bool SameAsSerial(GesvdFn<R> gesvd, bool full, int check) const {
    const char job = full ? 'A' : 'N';
    const int lwork = Lwork(gesvd, job, n);
    const std::size_t e = static_cast<std::size_t>(elems);
    std::vector<C> x(e), work(static_cast<std::size_t>(lwork)), u1(e), vt1(e);
    std::vector<R> rwork(static_cast<std::size_t>(5 * n)),
        s1(static_cast<std::size_t>(n));
    for (int b = 0; b < std::min(check, count); ++b) {
      int status = 0;
      One(gesvd, job, b, x.data(), work.data(), lwork, rwork.data(), s1.data(),
          u1.data(), vt1.data(), &status);
      const std::size_t at = std::size_t(b) * std::size_t(elems);
      if (status != info[std::size_t(b)] ||
          std::memcmp(s1.data(), &s[std::size_t(b) * std::size_t(n)],
                      sizeof(R) * std::size_t(n)) != 0 ||
          (full && (std::memcmp(u1.data(), &u[at],
                                sizeof(C) * std::size_t(elems)) != 0 ||
                    std::memcmp(vt1.data(), &vt[at],
                                sizeof(C) * std::size_t(elems)) != 0)))
        return false;
    }
    return true;
  }
};

template <class R>
LapackData<R>& LapackDataOf(const Case& c) {
  static std::map<int, std::unique_ptr<LapackData<R>>> data;
  std::unique_ptr<LapackData<R>>& d = data[c.n];
  if (!d) d = std::make_unique<LapackData<R>>(c.n, c.count);
  return *d;
}

// gesvd of lib on std::complex<R> in the OpenMP loop.
template <class R>
void BenchGesvdLoop(benchmark::State& state, const Case& c, int threads,
                    const Lapack* lib) {
  if (!PreparePeer(state, lib)) return;
  LapackData<R>& d = LapackDataOf<R>(c);
  const GesvdFn<R> gesvd = lib->gesvd<R>();
  const int lwork = LapackData<R>::Lwork(gesvd, c.full ? 'A' : 'N', c.n);
  d.Run(gesvd, c.full, lwork, threads);
  if (std::any_of(d.info.begin(), d.info.end(), [](int i) { return i != 0; })) {
    state.SkipWithError("gesvd info != 0");
    return;
  }
  if (!SameValues(state, c, d.s, std::numeric_limits<R>::epsilon())) return;
  if (!d.SameAsSerial(gesvd, c.full, kSerialCheck)) {
    state.SkipWithError(
        "the OpenMP loop's results differ from serial calls: not safe to "
        "call from several threads at once");
    return;
  }
  const CpuShare share;
  for (auto _ : state) {
    d.Run(gesvd, c.full, lwork, threads);
    benchmark::ClobberMemory();
  }
  share.Report(state, threads);
  state.SetItemsProcessed(state.iterations() * c.count);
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

// The routines of a case in table order.
struct Routine {
  const char* name;
  const char* heading;
  void (*bench)(benchmark::State&, const Case&, int threads);
  bool large;  // run at 32 x 32 too
};
const Routine kBatchRoutines[] = {
    {"Extended", "Extended", BenchBatch<long double>, false},
    {"Double", "Double", BenchBatch<double>, true},
    {"Float", "Float", BenchBatch<float>, true},
    {"zgesvd", "zgesvd",
     [](benchmark::State& st, const Case& c, int t) {
       BenchGesvdLoop<double>(st, c, t, &ReferenceLapack());
     },
     true},
    {"OpenBLAS zgesvd", "OB zgesvd",
     [](benchmark::State& st, const Case& c, int t) {
       BenchGesvdLoop<double>(st, c, t, OpenBlas());
     },
     true},
    {"OpenBLAS cgesvd", "OB cgesvd",
     [](benchmark::State& st, const Case& c, int t) {
       BenchGesvdLoop<float>(st, c, t, OpenBlas());
     },
     true}};

// The ratios of the table: the model's throughput over the peer's.
struct Ratio {
  const char* heading;
  const char* model;
  const char* peer;
};
const Ratio kRatios[] = {{"D/OBz", "Double", "OpenBLAS zgesvd"},
                         {"F/OBc", "Float", "OpenBLAS cgesvd"},
                         {"D/zges", "Double", "zgesvd"}};

std::vector<int> ThreadCounts() {
  std::vector<int> t;
  const int cores = omp_get_num_procs();
  for (int k = 1; k < cores; k *= 2) t.push_back(k);
  t.push_back(cores);
  return t;
}

// "batch/full/8x8/Double/threads=4"; the machine's "batch/machine/threads=4".
std::string BatchName(const std::string& c, const char* routine, int threads) {
  return "batch/" + (c.empty() ? std::string() : c + "/") + routine +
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
  for (const Case& c : kCases)
    for (const Routine& routine : kBatchRoutines) {
      if (c.n > 8 && !routine.large) continue;
      for (int t : ThreadCounts()) {
        const auto bench = routine.bench;
        benchmark::RegisterBenchmark(
            BatchName(c.Name(), routine.name, t).c_str(),
            [bench, c, t](benchmark::State& st) { bench(st, c, t); })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  for (int t : ThreadCounts())
    benchmark::RegisterBenchmark(
        BatchName("", "machine", t).c_str(),
        [t](benchmark::State& st) { BenchMachine(st, t); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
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

namespace {

// Prints rate, the speed-up over the one-thread rate one and the share of the
// cores, or dashes where the benchmark did not run.
void PrintRate(const Rate& rate, double one) {
  if (rate.perSecond > 0 && one > 0)
    std::printf(" %10.0f %6.2f %5.2f", rate.perSecond, rate.perSecond / one,
                rate.cpu);
  else if (rate.perSecond > 0)
    std::printf(" %10.0f %6s %5.2f", rate.perSecond, "-", rate.cpu);
  else
    std::printf(" %10s %6s %5s", "-", "-", "-");
}

// The table of one case; nothing where none of its benchmarks ran.
void PrintCase(const Case& c, int cores) {
  const std::string name = c.Name();
  std::vector<const Routine*> routines;
  for (const Routine& r : kBatchRoutines)
    if (c.n == 8 || r.large) routines.push_back(&r);
  bool ran = false;
  for (const Routine* r : routines)
    for (int t : ThreadCounts())
      ran = ran || Rates()[BatchName(name, r->name, t)].perSecond > 0;
  if (!ran) return;
  std::printf("\n%s\n", csvd_testing::Stamp().c_str());
  std::printf(
      "Batch of %d %dx%d matrices, %s: matrices per second (median), the "
      "speed-up\nover one thread and the share of the cores the threads got; "
      "%d core%s. OB: OpenBLAS,\n%s.\nD/OBz = Double / OB zgesvd, F/OBc = "
      "Float / OB cgesvd, D/zges = Double / zgesvd.\n\n",
      c.count, c.n, c.n, c.full ? "full U and V" : "values only", cores,
      cores == 1 ? "" : "s", OpenBlasNote().c_str());
  std::printf("%7s", "threads");
  for (const Routine* r : routines)
    std::printf(" %10s %6s %5s", r->heading, "speed", "cpu");
  for (const Ratio& q : kRatios) std::printf(" %6s", q.heading);
  std::printf("\n");
  for (int t : ThreadCounts()) {
    // A thread count none of the case's benchmarks ran at (a filter such as
    // threads=15/) gets no row.
    bool any = false;
    for (const Routine* r : routines)
      any = any || Rates()[BatchName(name, r->name, t)].perSecond > 0;
    if (!any) continue;
    std::printf("%7d", t);
    for (const Routine* r : routines)
      PrintRate(Rates()[BatchName(name, r->name, t)],
                Rates()[BatchName(name, r->name, 1)].perSecond);
    for (const Ratio& q : kRatios) {
      const double m = Rates()[BatchName(name, q.model, t)].perSecond;
      const double p = Rates()[BatchName(name, q.peer, t)].perSecond;
      if (m > 0 && p > 0)
        std::printf(" %6.2f", m / p);
      else
        std::printf(" %6s", "-");
    }
    std::printf("\n");
  }
}

}  // namespace

void PrintBatchTable() {
  if (Rates().empty()) return;
  const int cores = omp_get_num_procs();
  for (const Case& c : kCases) PrintCase(c, cores);
  bool machine = false;
  for (int t : ThreadCounts())
    machine = machine || Rates()[BatchName("", "machine", t)].perSecond > 0;
  if (machine) {
    std::printf(
        "\n%s\nmachine: the cores alone, pieces of 10,000 square roots per "
        "second.\n\n%7s %10s %6s %5s\n",
        csvd_testing::Stamp().c_str(), "threads", "machine", "speed", "cpu");
    for (int t : ThreadCounts()) {
      if (Rates()[BatchName("", "machine", t)].perSecond <= 0) continue;
      std::printf("%7d", t);
      PrintRate(Rates()[BatchName("", "machine", t)],
                Rates()[BatchName("", "machine", 1)].perSecond);
      std::printf("\n");
    }
  }
  std::fflush(stdout);
}

}  // namespace bench
