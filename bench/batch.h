// The batch benchmarks: throughput of csvd::svd_batched and svdvals_batched
// for 1, 2, 4, ... and all threads, per model, at 8 x 8 and 32 x 32, against
// the zgesvd of reference LAPACK and the zgesvd and cgesvd of OpenBLAS in an
// OpenMP loop over the same batch (bench_batch.cpp).
#ifndef CSVD_BENCH_BATCH_H
#define CSVD_BENCH_BATCH_H

#include <benchmark/benchmark.h>

#include <vector>

namespace bench {

// Registers the batch benchmarks, named "batch/<mode>/<n>x<n>/<routine>/
// threads=<t>" ("batch/full/8x8/Double/threads=4"), and the machine's,
// "batch/machine/threads=<t>".
void RegisterBatch();
// Keeps the matrices per second and the share of the cores of the batch runs
// among runs (the median aggregate where repetitions produce one).
void RecordBatchRuns(
    const std::vector<benchmark::BenchmarkReporter::Run>& runs);
// Prints a table per case of the runs recorded, each under the stamp:
// matrices per second per routine and thread count, the speed-up over one
// thread, the share of the cores and the ratios of the models to the peers;
// then the machine's.
void PrintBatchTable();

}  // namespace bench

#endif  // CSVD_BENCH_BATCH_H
