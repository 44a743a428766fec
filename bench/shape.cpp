// The benchmarks of one shape, CSVD_BENCH_M x CSVD_BENCH_N: those of the
// models and LAPACK, or, where CSVD_BENCH_SCALAR is defined, Eigen's on that
// scalar type. The build compiles this file once per shape and part.
#include "bench.h"

#ifdef CSVD_BENCH_SCALAR
template void
bench::RegisterEigen<bench::CSVD_BENCH_SCALAR, CSVD_BENCH_M, CSVD_BENCH_N>();
#else
template void bench::RegisterShape<CSVD_BENCH_M, CSVD_BENCH_N>();
#endif
