// The LAPACK libraries the bench compares against, side by side in one
// process: reference LAPACK, linked as usual, and Debian's OpenBLAS, which
// `make bench-build` unpacks into the bench's build tree and bench_peers.cpp
// loads at run time with its own symbols first (RTLD_DEEPBIND), so that its
// LAPACK calls its own BLAS and not the reference one already loaded. The
// system's BLAS, LAPACK and numpy are left as they are.
#ifndef CSVD_BENCH_PEERS_H
#define CSVD_BENCH_PEERS_H

#include <benchmark/benchmark.h>

#include <complex>
#include <cstddef>
#include <functional>
#include <string>

namespace bench {

// The drivers' types, those of lapack.h on std::complex<R>.
template <class R>
using GesvdFn = void (*)(const char*, const char*, const int*, const int*,
                         std::complex<R>*, const int*, R*, std::complex<R>*,
                         const int*, std::complex<R>*, const int*,
                         std::complex<R>*, const int*, R*, int*, std::size_t,
                         std::size_t);
template <class R>
using GesddFn = void (*)(const char*, const int*, const int*, std::complex<R>*,
                         const int*, R*, std::complex<R>*, const int*,
                         std::complex<R>*, const int*, std::complex<R>*,
                         const int*, R*, int*, int*, std::size_t);
using ZgelssFn = void (*)(const int*, const int*, const int*,
                          std::complex<double>*, const int*,
                          std::complex<double>*, const int*, double*,
                          const double*, int*, std::complex<double>*,
                          const int*, double*, int*);

// One LAPACK library's drivers. prefix heads the names of its benchmarks:
// "" for reference LAPACK ("zgesvd/full/8x8", as before), "OpenBLAS " for
// OpenBLAS ("OpenBLAS zgesvd/full/8x8").
struct Lapack {
  const char* prefix;
  GesvdFn<double> zgesvd;
  GesddFn<double> zgesdd;
  GesvdFn<float> cgesvd;
  GesddFn<float> cgesdd;
  ZgelssFn zgelss;
  bool threaded;  // OpenBLAS: pin to one thread before each benchmark
                  // (PreparePeer)

  template <class R>
  GesvdFn<R> gesvd() const {
    if constexpr (sizeof(R) == sizeof(double))
      return zgesvd;
    else
      return cgesvd;
  }
  template <class R>
  GesddFn<R> gesdd() const {
    if constexpr (sizeof(R) == sizeof(double))
      return zgesdd;
    else
      return cgesdd;
  }
};

const Lapack& ReferenceLapack();
// OpenBLAS, loaded on the first call; null where it could not be loaded (the
// reason is in OpenBlasNote()).
const Lapack* OpenBlas();
// Sets OpenBLAS's thread count (openblas_set_num_threads) where it is loaded.
void PinOpenBlas(int threads);
// The start of every benchmark of a LAPACK library: false, with the
// benchmark marked failed and OpenBlasNote() as the reason, where lib is null
// (OpenBLAS could not be loaded); else true, with OpenBLAS pinned to one
// thread where lib is it (every call of the bench is a single matrix).
bool PreparePeer(benchmark::State& state, const Lapack* lib);
// What was loaded, from where and how it runs: the version and build from
// openblas_get_config, the kernel from openblas_get_corename, the thread
// count, and OPENBLAS_CORETYPE where the environment sets it; or why it is
// missing.
std::string OpenBlasNote();

// The peer table: for each model, shape and mode, every peer's time, the
// best peer and the ratio best peer / model; then least squares, lstsq cd
// against both zgelss. time gives the median CPU time per call of a
// benchmark by name in microseconds, <= 0 for one that did not run.
void PrintPeerTable(const std::function<double(const std::string&)>& time);

}  // namespace bench

#endif  // CSVD_BENCH_PEERS_H
