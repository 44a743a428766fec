// The least-squares benchmarks (bench_lstsq.cpp): csvd::lstsq against
// reference LAPACK's zgelss, registered and tabulated beside the SVD cases.
#ifndef CSVD_BENCH_BENCH_LSTSQ_H
#define CSVD_BENCH_BENCH_LSTSQ_H

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Registers the least-squares cases, OpenBLAS's zgelss among them where it is
// loaded (peers.h); call before benchmark::Initialize.
void RegisterLstsq();

// The cases, "8x5/p2": the benchmarks are "lstsq/<routine>/<case>", the
// routines "lstsq cd", "lstsq cld", "zgelss" and "OpenBLAS zgelss".
std::vector<std::string> LstsqCases();

// Prints their table from the median CPU time per call, in microseconds, of
// each benchmark by name (time returns a value <= 0 for one that did not
// run).
void PrintLstsqTable(const std::function<double(const std::string&)>& time);

}  // namespace bench

#endif  // CSVD_BENCH_BENCH_LSTSQ_H
