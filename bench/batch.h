// The batch benchmarks: throughput of csvd::svd_batched for 1, 2, 4, ...
// and all threads, per model, against zgesvd in an OpenMP loop over the same
// batch (bench_batch.cpp).
#ifndef CSVD_BENCH_BATCH_H
#define CSVD_BENCH_BATCH_H

#include <benchmark/benchmark.h>

#include <vector>

namespace bench {

// Registers the batch benchmarks, named "batch/<routine>/threads=<t>".
void RegisterBatch();
// Keeps the matrices per second and the share of the cores of the batch runs
// among runs (the median aggregate where repetitions produce one).
void RecordBatchRuns(
    const std::vector<benchmark::BenchmarkReporter::Run>& runs);
// Prints the table of the runs recorded: matrices per second per routine and
// thread count, the speed-up over one thread, the share of the cores and the
// ratio to zgesvd.
void PrintBatchTable();

}  // namespace bench

#endif  // CSVD_BENCH_BATCH_H
