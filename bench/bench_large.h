// The large-matrix table of the bench (bench_large.cpp): n = 33 ... 256.
#ifndef CSVD_BENCH_BENCH_LARGE_H
#define CSVD_BENCH_BENCH_LARGE_H

#include <functional>
#include <string>

namespace bench {

// Prints the table of Double beside reference and OpenBLAS zgesvd at every
// large n, full and values; Extended 100 x 100 beside Eigen's JacobiSVD on
// long double; and the full times against n that bench/plot_scaling.py
// adds to its plot. time gives the median CPU time per call of a benchmark
// by name in microseconds, <= 0 for one that did not run.
void PrintLargeTable(const std::function<double(const std::string&)>& time);

}  // namespace bench

#endif  // CSVD_BENCH_BENCH_LARGE_H
