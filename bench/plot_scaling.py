#!/usr/bin/python3
"""Draws the time per call against n from the output of csvd_bench.

Usage: /usr/bin/python3 bench/plot_scaling.py BENCH_OUTPUT PNG

BENCH_OUTPUT is what `make bench` printed (it keeps a copy in
build-bench/bench.txt); the table read is the one under the line
"Time per call against n", a column per routine and a row per n, "-" where
a routine did not run, and the stamp of the run above it (commit, date,
CPU), which the plot prints under its axes; then, where the output has it,
the table under "Large matrices, full decomposition against n" (n = 33 ...
256: Double, zgesvd and OpenBLAS's zgesvd), whose points continue the
lines of the same routines. The plot has logarithmic axes, so that a cost
growing as n^3 is a straight line of slope 3. Needs matplotlib (Debian's
python3-matplotlib).
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read_rows(lines, start, routines, points):
    """Adds the table whose title is lines[start] to `points` (routine ->
    (n, time) list), new routines to `routines`; "_" in a column name is a
    space."""
    rows = [line.split() for line in lines[start + 1:] if line.strip()]
    header, body = rows[0], rows[1:]
    names = [r.replace("_", " ") for r in header[1:]]
    for r in names:
        if r not in points:
            routines.append(r)
            points[r] = []
    for row in body:
        if len(row) != len(header) or not row[0].isdigit():
            break
        n = int(row[0])
        for r, t in zip(names, row[1:]):
            if t != "-":
                points[r].append((n, float(t)))


def read_table(path):
    """Returns the routine names, per routine its (n, time) points, and the
    stamp of the run ("" when the output has none)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines)
                 if line.startswith("Time per call against n"))
    stamp = next((line for line in reversed(lines[:start])
                  if line.startswith("commit ")), "")
    routines, points = [], {}
    read_rows(lines, start, routines, points)
    large = next((i for i, line in enumerate(lines) if line.startswith(
        "Large matrices, full decomposition against n")), None)
    if large is not None:
        read_rows(lines, large, routines, points)
    return routines, points, stamp


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    routines, points, stamp = read_table(sys.argv[1])
    fig, ax = plt.subplots(figsize=(7, 4.5), dpi=110)
    # The library's models solid, the LAPACK drivers dashed.
    for r in routines:
        if not points[r]:
            continue
        n, t = zip(*points[r])
        style = "--" if r.endswith("gesvd") else "-"
        ax.plot(n, t, style, marker=".", label=r)
    ax.set_xscale("log", base=2)
    ax.set_yscale("log")
    ticks = [2, 4, 8, 16, 32, 64, 128, 256]
    largest = max((n for p in points.values() for n, _ in p), default=32)
    ticks = [t for t in ticks if t <= max(largest, 32)]
    ax.set_xticks(ticks)
    ax.set_xticklabels([str(t) for t in ticks])
    ax.set_xlabel("n (square n x n, full decomposition)")
    ax.set_ylabel("CPU time per call (µs, median)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.text(0.01, 0.01, stamp, fontsize=7, color="dimgrey")
    fig.tight_layout(rect=(0, 0.03, 1, 1))
    fig.savefig(sys.argv[2])


if __name__ == "__main__":
    main()
