"""Times csvd.svd against numpy.linalg.svd on a stack of 100,000 complex128
8 x 8 matrices, and csvd's complex256 SVD against mpmath's on one 8 x 8;
prints the README's table in Markdown. Each figure is the best of several
runs, all in this one process.

    make python-bench
    PYTHONPATH=build/python /usr/bin/python3 -P python/bench.py

(-P: python/ itself, which holds the package without its compiled module,
is not put first on the path.)
"""

import os
import platform
import time

import mpmath
import numpy as np

import csvd


def best(call, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    rng = np.random.default_rng(2026)
    stack = (rng.standard_normal((100_000, 8, 8))
             + 1j * rng.standard_normal((100_000, 8, 8)))
    one = stack[0].astype(np.clongdouble)
    rows = []

    def row(what, seconds, per):
        rows.append((what, seconds, seconds / per))

    row("numpy.linalg.svd, 100,000 complex128 8 x 8",
        best(lambda: np.linalg.svd(stack), 3), 100_000)
    row(f"csvd.svd, 100,000 complex128 8 x 8 ({os.cpu_count()} cores)",
        best(lambda: csvd.svd(stack), 5), 100_000)
    row("csvd.svdvals, 100,000 complex128 8 x 8",
        best(lambda: csvd.svdvals(stack), 5), 100_000)
    ext = stack.astype(np.clongdouble)
    row("csvd.svd, 100,000 complex256 8 x 8",
        best(lambda: csvd.svd(ext), 3), 100_000)
    row("csvd.svd, one complex256 8 x 8", best(lambda: csvd.svd(one), 200), 1)
    for dps in (20, 40):
        with mpmath.workdps(dps):
            a = mpmath.matrix([[mpmath.mpc(complex(z)) for z in r]
                               for r in one])
            row(f"mpmath.svd_c, one 8 x 8 at {dps} digits",
                best(lambda: mpmath.svd_c(a), 5), 1)

    print(f"{platform.processor() or platform.machine()}, numpy "
          f"{np.__version__}, mpmath {mpmath.__version__}, Python "
          f"{platform.python_version()}\n")
    print("| call | time | per matrix |")
    print("|---|---:|---:|")
    for what, seconds, per in rows:
        print(f"| {what} | {seconds * 1e3:.2f} ms | {per * 1e6:.2f} us |")


if __name__ == "__main__":
    main()
