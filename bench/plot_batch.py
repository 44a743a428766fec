#!/usr/bin/env python3
"""Plots batch throughput against threads from the JSON of the benchmarks.

    plot_batch.py BENCH.json OUT.png

BENCH.json is what `csvd_bench --benchmark_out=BENCH.json` writes; the runs
named batch/full/8x8/<routine>/threads=<t> give matrices per second
(items_per_second, the median where repetitions were run), and
batch/machine/threads=<t> the cores alone. Each routine is drawn beside its
ideal line, t times its one-thread throughput. The stamp of the run
(commit, date, CPU; the context "stamp" of the JSON) is printed under the
panels.
"""
import json
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# The batch of 8x8 matrices, full U and V, and machine: the benchmark of the
# cores alone, drawn in the speed-up panel.
NAME = re.compile(
    r"^batch/(?:full/8x8/)?([^/]+)/threads=(\d+)(?:/real_time)?$")


def rates(path):
    """{routine: {threads: matrices per second}}, medians preferred, the
    number of CPUs of the run and its stamp."""
    with open(path) as f:
        doc = json.load(f)
    runs = doc["benchmarks"]
    found, medians = {}, {}
    for run in runs:
        m = NAME.match(run.get("run_name", run["name"]))
        if not m or "items_per_second" not in run or run.get("error_occurred"):
            continue
        key = (m.group(1), int(m.group(2)))
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                medians[key] = run["items_per_second"]
        else:
            found[key] = run["items_per_second"]
    found.update(medians)
    out = {}
    for (routine, threads), rate in found.items():
        out.setdefault(routine, {})[threads] = rate
    context = doc["context"]
    return out, context.get("num_cpus", 0), context.get("stamp", "")


def main():
    data, cores, stamp = rates(sys.argv[1])
    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.5))
    threads = sorted({t for d in data.values() for t in d})
    for i, routine in enumerate(["Extended", "Double", "Float", "zgesvd",
                                 "OpenBLAS zgesvd", "OpenBLAS cgesvd"]):
        if routine not in data or 1 not in data[routine]:
            continue
        points = sorted(data[routine].items())
        t = [p[0] for p in points]
        r = [p[1] for p in points]
        one = data[routine][1]
        colour = "C%d" % i
        left.plot(t, r, "o-", color=colour, label=routine)
        left.plot(t, [one * x for x in t], ":", color=colour, linewidth=1)
        right.plot(t, [x / one for x in r], "o-", color=colour, label=routine)
    if 1 in data.get("machine", {}):
        points = sorted(data["machine"].items())
        one = data["machine"][1]
        right.plot([p[0] for p in points], [p[1] / one for p in points],
                   "s--", color="black", linewidth=1,
                   label="the cores alone (square roots)")
    left.plot([], [], ":", color="grey", label="ideal: t x one thread")
    left.set_xscale("log", base=2)
    left.set_yscale("log")
    left.set_ylabel("matrices per second")
    left.set_title("throughput")
    right.plot(threads, threads, ":", color="grey", label="ideal")
    right.plot(threads, [0.8 * x for x in threads], "--", color="grey",
               linewidth=1, label="0.8 x ideal")
    right.set_ylabel("speed-up over one thread")
    right.set_title("speed-up")
    for ax in (left, right):
        ax.set_xlabel("threads")
        ax.set_xticks(threads)
        ax.set_xticklabels([str(x) for x in threads])
        ax.grid(True, alpha=0.3)
        ax.legend()
    fig.suptitle("100,000 8x8 complex matrices, full U and V; %d cores" % cores)
    fig.text(0.01, 0.01, stamp, fontsize=7, color="dimgrey")
    fig.tight_layout(rect=(0, 0.03, 1, 1))
    fig.savefig(sys.argv[2], dpi=90)


if __name__ == "__main__":
    main()
