// The benchmarks of one shape, CSVD_BENCH_M x CSVD_BENCH_N; the build
// compiles this file once per shape.
#include "bench.h"

template void bench::RegisterShape<CSVD_BENCH_M, CSVD_BENCH_N>();
