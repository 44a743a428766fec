// The LAPACK peers beside each other: zgesdd and cgesdd of reference LAPACK
// (its zgesvd and cgesvd are registered with the shapes, bench.h), and
// zgesvd, zgesdd, cgesvd and cgesdd of OpenBLAS, on every bench shape in
// both modes; and the peer table, which puts every model against every peer
// of its precision and names the best.
//
//   zgesdd           reference LAPACK, complex double, divide and conquer;
//                    jobz = 'A' (full) or 'N' (values)
//   cgesdd           the same in complex float
//   OpenBLAS zgesvd  OpenBLAS's LAPACK, as zgesvd; likewise OpenBLAS
//                    zgesdd, cgesvd and cgesdd
//
// Each driver's workspace is queried once, outside the timed loop, and its
// input is copied in every iteration as for the other routines. OpenBLAS is
// pinned to one thread before each of its benchmarks: every call here is a
// single matrix. Its heap allocations are not counted: loaded with its own
// symbols first, it calls glibc's malloc directly, not the counting one.

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench.h"
#include "bench_lstsq.h"
#include "lapack.h"
#include "peers.h"
#include "stamp.h"

#ifndef CSVD_BENCH_OPENBLAS
#define CSVD_BENCH_OPENBLAS "libopenblas.so.0"
#endif

namespace bench {

namespace {

struct OpenBlasLibrary {
  Lapack lapack{};
  bool loaded = false;
  void (*set_num_threads)(int) = nullptr;
  int threads = 0;
  std::string config, corename, missing;
};

OpenBlasLibrary& LoadOpenBlas() {
  static OpenBlasLibrary lib = [] {
    OpenBlasLibrary l;
    // RTLD_DEEPBIND: OpenBLAS's LAPACK binds to its own BLAS (and
    // everything else it defines) before the reference libraries already
    // in the global scope; RTLD_LOCAL keeps its symbols out of that scope,
    // so reference LAPACK's calls stay reference calls.
    void* h =
        dlopen(CSVD_BENCH_OPENBLAS, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (h == nullptr) {
      const char* why = dlerror();
      l.missing = why ? why : "dlopen failed";
      return l;
    }
    auto get = [&](const char* name) {
      void* f = dlsym(h, name);
      if (f == nullptr && l.missing.empty())
        l.missing = std::string(name) + " not found in " + CSVD_BENCH_OPENBLAS;
      return f;
    };
    l.lapack.prefix = "OpenBLAS ";
    l.lapack.zgesvd = reinterpret_cast<GesvdFn<double>>(get("zgesvd_"));
    l.lapack.zgesdd = reinterpret_cast<GesddFn<double>>(get("zgesdd_"));
    l.lapack.cgesvd = reinterpret_cast<GesvdFn<float>>(get("cgesvd_"));
    l.lapack.cgesdd = reinterpret_cast<GesddFn<float>>(get("cgesdd_"));
    l.lapack.zgelss = reinterpret_cast<ZgelssFn>(get("zgelss_"));
    l.lapack.threaded = true;
    l.set_num_threads =
        reinterpret_cast<void (*)(int)>(get("openblas_set_num_threads"));
    auto config = reinterpret_cast<char* (*)()>(get("openblas_get_config"));
    auto corename = reinterpret_cast<char* (*)()>(get("openblas_get_corename"));
    if (!l.missing.empty()) return l;
    l.config = config();
    l.corename = corename();
    l.loaded = true;
    return l;
  }();
  return lib;
}

}  // namespace

const Lapack& ReferenceLapack() {
  static const Lapack lapack{"",       &zgesvd_, &zgesdd_, &cgesvd_,
                             &cgesdd_, &zgelss_, false};
  return lapack;
}

const Lapack* OpenBlas() {
  const OpenBlasLibrary& l = LoadOpenBlas();
  return l.loaded ? &l.lapack : nullptr;
}

void PinOpenBlas(int threads) {
  OpenBlasLibrary& l = LoadOpenBlas();
  if (!l.loaded || l.threads == threads) return;
  l.set_num_threads(threads);
  l.threads = threads;
}

std::string OpenBlasNote() {
  const OpenBlasLibrary& l = LoadOpenBlas();
  if (!l.loaded)
    return "OpenBLAS not loaded (" + l.missing +
           "): its columns are empty; `make bench-build` fetches it";
  std::string note = l.config + ", kernel " + l.corename;
  if (l.threads > 0)
    note += ", pinned to " + std::to_string(l.threads) + " thread" +
            (l.threads == 1 ? "" : "s") + " (openblas_set_num_threads)";
  else
    note += ", none of its benchmarks ran";
  if (const char* t = std::getenv("OPENBLAS_CORETYPE"))
    note += ", OPENBLAS_CORETYPE=" + std::string(t) + " from the environment";
  return note;
}

bool PreparePeer(benchmark::State& state, const Lapack* lib) {
  if (lib == nullptr) {
    state.SkipWithError(OpenBlasNote().c_str());
    return false;
  }
  if (lib->threaded) PinOpenBlas(1);
  return true;
}

template <class R>
void BenchDriver(benchmark::State& state, int m, int n,
                 const std::complex<R>* a0, Mode mode, const Lapack* lib,
                 bool dc, const std::function<bool(const R*)>& agrees) {
  using C = std::complex<R>;
  if (!PreparePeer(state, lib)) return;
  const int k = std::min(m, n), lda = m, ldu = m, ldvt = n;
  const char job = mode == kFull ? 'A' : 'N';
  std::vector<C> a(std::size_t(m) * n), u(std::size_t(m) * m),
      vt(std::size_t(n) * n);
  // gesdd's real workspace: 7 k for values only, else
  // k max(5 k + 7, 2 max(m, n) + 2 k + 1); gesvd's: 5 k.
  const int lrwork =
      !dc ? 5 * k
      : mode == kValues
          ? 7 * k
          : k * std::max(5 * k + 7, 2 * std::max(m, n) + 2 * k + 1);
  std::vector<R> s(k), rwork(lrwork);
  std::vector<int> iwork(8 * k);
  int info = 0, lwork = -1;
  auto run = [&](C* work) {
    if (dc)
      lib->gesdd<R>()(&job, &m, &n, a.data(), &lda, s.data(), u.data(), &ldu,
                      vt.data(), &ldvt, work, &lwork, rwork.data(),
                      iwork.data(), &info, 1);
    else
      lib->gesvd<R>()(&job, &job, &m, &n, a.data(), &lda, s.data(), u.data(),
                      &ldu, vt.data(), &ldvt, work, &lwork, rwork.data(), &info,
                      1, 1);
  };
  C query;
  run(&query);
  lwork = int(query.real());
  std::vector<C> work(lwork);
  CopyElements(a0, a.data(), m * n);
  run(work.data());
  if (info != 0) {
    state.SkipWithError(("info = " + std::to_string(info)).c_str());
    return;
  }
  if (!agrees(s.data())) return;
  AllocMeter meter;
  for (auto _ : state) {
    CopyElements(a0, a.data(), m * n);
    run(work.data());
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
  meter.Report(state);
}
template void BenchDriver<double>(benchmark::State&, int, int, const cd*, Mode,
                                  const Lapack*, bool,
                                  const std::function<bool(const double*)>&);
template void BenchDriver<float>(benchmark::State&, int, int, const cf*, Mode,
                                 const Lapack*, bool,
                                 const std::function<bool(const float*)>&);

template <class R>
void BenchDriver(benchmark::State& state, const Input& in, Mode mode,
                 const Lapack* lib, bool dc) {
  std::vector<std::complex<R>> a0(std::size_t(in.m) * in.n);
  for (int i = 0; i < in.m; ++i)
    for (int j = 0; j < in.n; ++j)
      a0[std::size_t(i) + std::size_t(j) * in.m] =
          std::complex<R>(R(in.a[i][j].real()), R(in.a[i][j].imag()));
  BenchDriver<R>(state, in.m, in.n, a0.data(), mode, lib, dc,
                 [&](const R* s) { return SameValues(state, in, s); });
}
template void BenchDriver<double>(benchmark::State&, const Input&, Mode,
                                  const Lapack*, bool);
template void BenchDriver<float>(benchmark::State&, const Input&, Mode,
                                 const Lapack*, bool);

namespace {

struct Shape {
  int m, n;
};
#define CSVD_BENCH_SHAPE(m, n) {m, n},
constexpr Shape kShapes[] = {
#include "bench_shapes.inc"
};
#undef CSVD_BENCH_SHAPE

// The drivers not registered with the shapes: reference gesdd, and all four
// of OpenBLAS where it is loaded.
void RegisterPeers() {
  struct Driver {
    const char* name;  // after the library's prefix
    bool dc, single;
  };
  const Driver drivers[] = {{"zgesvd", false, false},
                            {"zgesdd", true, false},
                            {"cgesvd", false, true},
                            {"cgesdd", true, true}};
  std::vector<const Lapack*> libs = {&ReferenceLapack()};
  if (const Lapack* ob = OpenBlas()) libs.push_back(ob);
  for (const Shape& shape : kShapes) {
    const Input in = MakeInput(shape.m, shape.n);
    for (Mode mode : {kFull, kValues}) {
      const std::string c = CaseName(mode, shape.m, shape.n);
      for (const Lapack* lib : libs)
        for (const Driver& d : drivers) {
          if (lib == &ReferenceLapack() && !d.dc) continue;  // in bench.h
          benchmark::RegisterBenchmark(
              BenchName(lib->prefix + std::string(d.name), c).c_str(),
              [in, mode, lib, d](benchmark::State& st) {
                if (d.single)
                  BenchDriver<float>(st, in, mode, lib, d.dc);
                else
                  BenchDriver<double>(st, in, mode, lib, d.dc);
              })
              ->Unit(benchmark::kMicrosecond);
        }
    }
  }
}
const Registrar peers(&RegisterPeers);

// A column of the peer table: its heading and its benchmark's routine.
struct Column {
  const char* heading;
  const char* routine;
};

// The models and the peers of their precision. CSVD returns doubles: its
// peers are Double's.
struct Block {
  const char* subject;
  const char* what;
  std::vector<Column> peers;
};

const std::vector<Column> kDoublePeers = {{"zgesvd", "zgesvd"},
                                          {"zgesdd", "zgesdd"},
                                          {"OB zgesvd", "OpenBLAS zgesvd"},
                                          {"OB zgesdd", "OpenBLAS zgesdd"},
                                          {"Jacobi", "JacobiSVD cd"},
                                          {"BDCSVD", "BDCSVD cd"}};
const std::vector<Column> kFloatPeers = {{"cgesvd", "cgesvd"},
                                         {"cgesdd", "cgesdd"},
                                         {"OB cgesvd", "OpenBLAS cgesvd"},
                                         {"OB cgesdd", "OpenBLAS cgesdd"},
                                         {"Jacobi", "JacobiSVD cf"},
                                         {"BDCSVD", "BDCSVD cf"}};

// Prints one row: subject's time, each peer's, the best peer and the ratio
// best / subject. Returns false, printing nothing, where none ran.
bool PrintRow(const std::function<double(const std::string&)>& time,
              const std::string& c, const char* subject,
              const std::vector<Column>& peers) {
  const double t0 = time(BenchName(subject, c));
  std::vector<double> t;
  int best = -1;
  for (const Column& p : peers) {
    t.push_back(time(BenchName(p.routine, c)));
    const int i = int(t.size()) - 1;
    if (t[i] > 0.0 && (best < 0 || t[i] < t[best])) best = i;
  }
  if (t0 <= 0.0 && best < 0) return false;
  std::printf("%-13s", c.c_str());
  t0 > 0.0 ? std::printf(" %9.3f", t0) : std::printf(" %9s", "-");
  for (double x : t)
    x > 0.0 ? std::printf(" %9.3f", x) : std::printf(" %9s", "-");
  if (best >= 0)
    std::printf("  %-9s", peers[best].heading);
  else
    std::printf("  %-9s", "-");
  if (best >= 0 && t0 > 0.0)
    std::printf(" %6.2f\n", t[best] / t0);
  else
    std::printf(" %6s\n", "-");
  return true;
}

}  // namespace

void PrintPeerTable(const std::function<double(const std::string&)>& time) {
  const Block blocks[] = {
      {"Double", "csvd::svd on std::complex<double>", kDoublePeers},
      {"Float", "csvd::svd on std::complex<float>", kFloatPeers},
      {"Extended",
       "csvd::svd on std::complex<long double>",
       {{"Jacobi", "JacobiSVD cld"}}},
      {"CSVD", "CSVD, m, n <= maxA, double results", kDoublePeers}};
  std::printf(
      "\nPeers: %s\n"
      "CPU time per call in microseconds (median). Reference LAPACK (zgesvd, "
      "zgesdd, ...)\nand OpenBLAS (OB) in the same process: %s.\n"
      "Eigen's JacobiSVD and BDCSVD fixed-size up to 8 x 8, dynamic above. "
      "best: the fastest\npeer; x = best peer time / model time, above 1 "
      "where the model is faster.\n",
      csvd_testing::Stamp().c_str(), OpenBlasNote().c_str());
  for (const Block& b : blocks) {
    std::printf("\n%s: %s\n%-13s %9s", b.subject, b.what, "case", b.subject);
    for (const Column& p : b.peers) std::printf(" %9s", p.heading);
    std::printf("  %-9s %6s\n", "best", "x");
    for (Mode mode : {kFull, kValues})
      for (const Shape& s : kShapes)
        PrintRow(time, CaseName(mode, s.m, s.n), b.subject, b.peers);
  }
  // Least squares: the cases of bench_lstsq.cpp.
  const std::vector<Column> gelss = {{"zgelss", "lstsq/zgelss"},
                                     {"OB zgelss", "lstsq/OpenBLAS zgelss"}};
  std::printf("\nLeast squares: csvd::lstsq on std::complex<double>\n%-13s %9s",
              "case", "lstsq cd");
  for (const Column& p : gelss) std::printf(" %9s", p.heading);
  std::printf("  %-9s %6s\n", "best", "x");
  for (const std::string& c : LstsqCases())
    PrintRow(time, c, "lstsq/lstsq cd", gelss);
  std::fflush(stdout);
}

}  // namespace bench
