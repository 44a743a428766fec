// Matrices above csvd::kMaxSize (32), on the library's heap path, beside the
// LAPACK drivers: the large-matrix table of the run and the rows that
// bench/plot_scaling.py adds to the cost against n up to 256.
//
//   Double/large/<mode>/<n>           csvd::svd / svdvals, square n x n
//   zgesvd/large/<mode>/<n>           reference LAPACK, column-major
//   OpenBLAS zgesvd/large/<mode>/<n>  OpenBLAS's (bench/peers.h), pinned to
//                                     one thread as the other peers are
//   Extended/large/full/100           csvd::svd on std::complex<long double>
//   JacobiSVD cld/large/full/100      Eigen's JacobiSVD, dynamic, on the same
//
// n = 33, 48, 64, 96, 128, 192 and 256, full and values (kLargeSizes). The
// input is a seeded matrix of uniform parts, exact in double, copied in
// every timed iteration as for the other benchmarks; before timing, every
// routine's values are checked against reference zgesvd's to 30 n 2^-53
// s_1 (the Extended model and Eigen's long double against the same), so
// that a routine that fails is seen to. Each benchmark reports `allocs`,
// heap allocations per call (the models: one work area per call above 32).

#include "bench_large.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "lapack.h"
#include "peers.h"
#include "splitmix64.h"
#include "stamp.h"

namespace bench {

namespace {

constexpr int kLargeSizes[] = {33, 48, 64, 96, 128, 192, 256};
// The Extended model's size beside Eigen's JacobiSVD on long double.
constexpr int kExtendedSize = 100;

// A seeded n x n matrix, row-major, and its values by reference zgesvd.
struct LargeInput {
  int n = 0;
  std::vector<cd> a;
  std::vector<double> s;
};

LargeInput MakeLargeInput(int n) {
  LargeInput in;
  in.n = n;
  in.a.resize(std::size_t(n) * n);
  csvd_testing::SplitMix64 g{0x1A6E5ULL + std::uint64_t(n)};
  for (cd& x : in.a) {
    const double re = g.Uniform();
    x = cd(re, g.Uniform());
  }
  std::vector<cd> col(in.a.size()), work(1);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      col[std::size_t(i) + std::size_t(j) * n] = in.a[std::size_t(i) * n + j];
  in.s.resize(std::size_t(n));
  std::vector<double> rwork(std::size_t(5 * n));
  int info = 0, lwork = -1, one = 1;
  cd dummy;
  for (int pass = 0; pass < 2; ++pass) {
    zgesvd_("N", "N", &n, &n, col.data(), &n, in.s.data(), &dummy, &one, &dummy,
            &one, work.data(), &lwork, rwork.data(), &info, 1, 1);
    if (pass == 0) {
      lwork = int(work[0].real());
      work.resize(std::size_t(lwork));
    }
  }
  return in;
}

// Marks the benchmark failed unless s holds in's values to 30 n 2^-53 s_1.
template <class R>
bool Agrees(benchmark::State& state, const LargeInput& in, const R* s) {
  const long double tol = 30.0L * in.n * 0x1p-53L * in.s[0];
  for (int l = 0; l < in.n; ++l)
    if (!(std::fabs((long double)s[l] - in.s[std::size_t(l)]) <= tol)) {
      state.SkipWithError(
          ("value " + std::to_string(l) + " differs from zgesvd's").c_str());
      return false;
    }
  return true;
}

template <class R>
void LargeModel(benchmark::State& state, const LargeInput& in, Mode mode) {
  using C = std::complex<R>;
  const int n = in.n;
  const std::size_t size = std::size_t(n) * n;
  std::vector<C> a0(size), a(size), u(size), vh(size);
  std::vector<R> s(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < size; ++i)
    a0[i] = C(R(in.a[i].real()), R(in.a[i].imag()));
  auto run = [&] {
    const auto av = csvd::RowMajor<const C>(a.data(), n, n);
    return mode == kFull
               ? csvd::svd(av, s.data(), csvd::RowMajor(u.data(), n, n),
                           csvd::RowMajor(vh.data(), n, n))
               : csvd::svdvals(av, s.data());
  };
  CopyElements(a0.data(), a.data(), int(size));
  const csvd::Status status = run();
  if (status != csvd::Status::kSuccess) {
    state.SkipWithError(csvd::StatusName(status));
    return;
  }
  if (!Agrees(state, in, s.data())) return;
  AllocMeter meter;
  for (auto _ : state) {
    CopyElements(a0.data(), a.data(), int(size));
    benchmark::DoNotOptimize(run());
    benchmark::ClobberMemory();
  }
  meter.Report(state);
}

void LargeZgesvd(benchmark::State& state, const LargeInput& in, Mode mode,
                 const Lapack* lib) {
  const int n = in.n;
  std::vector<cd> a0(std::size_t(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      a0[std::size_t(i) + std::size_t(j) * n] = in.a[std::size_t(i) * n + j];
  BenchDriver<double>(state, n, n, a0.data(), mode, lib, false,
                      [&](const double* s) { return Agrees(state, in, s); });
}

void LargeJacobiCld(benchmark::State& state, const LargeInput& in) {
  using Matrix = Eigen::Matrix<cld, Eigen::Dynamic, Eigen::Dynamic>;
  const int n = in.n;
  Matrix a0(n, n), a(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const cd x = in.a[std::size_t(i) * n + j];
      a0(i, j) = cld(x.real(), x.imag());
    }
  const unsigned options = Eigen::ComputeFullU | Eigen::ComputeFullV;
  Eigen::JacobiSVD<Matrix> svd(n, n, options);
  svd.compute(a0, options);
  if (!Agrees(state, in, svd.singularValues().data())) return;
  AllocMeter meter;
  for (auto _ : state) {
    CopyElements(a0.data(), a.data(), n * n);
    svd.compute(a, options);
    benchmark::DoNotOptimize(svd.singularValues().data());
    benchmark::ClobberMemory();
  }
  meter.Report(state);
}

std::string LargeCase(Mode mode, int n) {
  return std::string("large/") + ModeName(mode) + "/" + std::to_string(n);
}

void RegisterLarge() {
  for (int n : kLargeSizes) {
    const LargeInput in = MakeLargeInput(n);
    for (Mode mode : {kFull, kValues}) {
      const std::string c = LargeCase(mode, n);
      auto add = [&](const std::string& routine, auto f) {
        benchmark::RegisterBenchmark(BenchName(routine, c).c_str(), f)
            ->Unit(benchmark::kMicrosecond);
      };
      add("Double", [in, mode](benchmark::State& st) {
        LargeModel<double>(st, in, mode);
      });
      add("zgesvd", [in, mode](benchmark::State& st) {
        LargeZgesvd(st, in, mode, &ReferenceLapack());
      });
      add("OpenBLAS zgesvd", [in, mode](benchmark::State& st) {
        LargeZgesvd(st, in, mode, OpenBlas());
      });
    }
  }
  const LargeInput in = MakeLargeInput(kExtendedSize);
  const std::string c = LargeCase(kFull, kExtendedSize);
  benchmark::RegisterBenchmark(
      BenchName("Extended", c).c_str(),
      [in](benchmark::State& st) { LargeModel<long double>(st, in, kFull); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      BenchName("JacobiSVD cld", c).c_str(),
      [in](benchmark::State& st) { LargeJacobiCld(st, in); })
      ->Unit(benchmark::kMillisecond);
}
const Registrar large(&RegisterLarge);

}  // namespace

void PrintLargeTable(const std::function<double(const std::string&)>& time) {
  std::printf("\n%s\n", csvd_testing::Stamp().c_str());
  std::printf(
      "Large matrices, time per call against n: square n x n, CPU time in "
      "microseconds (median);\nx = peer time / Double time, above 1 where "
      "Double is faster. OpenBLAS on one thread.\n\n");
  std::printf("%4s %-6s %12s %12s %6s %16s %6s\n", "n", "mode", "Double",
              "zgesvd", "x", "OpenBLAS zgesvd", "x");
  auto cell = [](double t) {
    if (t > 0.0)
      std::printf(" %12.1f", t);
    else
      std::printf(" %12s", "-");
  };
  auto ratio = [](double peer, double t) {
    if (peer > 0.0 && t > 0.0)
      std::printf(" %6.2f", peer / t);
    else
      std::printf(" %6s", "-");
  };
  for (int n : kLargeSizes)
    for (Mode mode : {kFull, kValues}) {
      const std::string c = LargeCase(mode, n);
      const double t = time(BenchName("Double", c));
      const double z = time(BenchName("zgesvd", c));
      const double o = time(BenchName("OpenBLAS zgesvd", c));
      if (t <= 0.0 && z <= 0.0 && o <= 0.0) continue;
      std::printf("%4d %-6s", n, ModeName(mode));
      cell(t);
      cell(z);
      ratio(z, t);
      std::printf("    ");
      cell(o);
      ratio(o, t);
      std::printf("\n");
    }
  const std::string c = LargeCase(kFull, kExtendedSize);
  const double e = time(BenchName("Extended", c));
  const double j = time(BenchName("JacobiSVD cld", c));
  if (e > 0.0 || j > 0.0) {
    std::printf("\nExtended %dx%d full, milliseconds: csvd", kExtendedSize,
                kExtendedSize);
    auto ms = [](double us) {
      if (us > 0.0)
        std::printf(" %.2f", us / 1e3);
      else
        std::printf(" -");
    };
    ms(e);
    std::printf(", Eigen's JacobiSVD on std::complex<long double>");
    ms(j);
    if (e > 0.0 && j > 0.0) std::printf(", x = %.2f", j / e);
    std::printf("\n");
  }
  // The rows bench/plot_scaling.py adds to the cost against n: full only.
  std::printf(
      "\nLarge matrices, full decomposition against n (microseconds)\n\n%4s "
      "%10s %10s %16s\n",
      "n", "Double", "zgesvd", "OpenBLAS_zgesvd");
  for (int n : kLargeSizes) {
    const std::string c = LargeCase(kFull, n);
    std::printf("%4d", n);
    for (const char* r : {"Double", "zgesvd", "OpenBLAS zgesvd"}) {
      const double t = time(BenchName(r, c));
      if (t > 0.0)
        std::printf(" %10.1f", t);
      else
        std::printf(" %10s", "-");
    }
    std::printf("\n");
  }
}

}  // namespace bench
