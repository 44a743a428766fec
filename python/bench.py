"""Times csvd.svd against numpy.linalg.svd on a stack of 100,000 complex128
8 x 8 matrices, and csvd's complex256 SVD against mpmath's on one 8 x 8;
prints the timing table of docs/python.md in Markdown, under the stamp of
the run (the commit of the source tree, the date and the CPU model, as the
C++ programs print it: testing/stamp.h). Each figure is the best of several
runs, all in this one process.

    make python-bench
    PYTHONPATH=build/python /usr/bin/python3 -P python/bench.py

(-P: python/ itself, which holds the package without its compiled module,
is not put first on the path.)
"""

import datetime
import os
import platform
import subprocess
import time

import mpmath
import numpy as np

import csvd


def stamp():
    """"commit <hash>[+changes], <YYYY-MM-DD HH:MM> UTC, <CPU model>": the
    commit of the tree this script lies in, "+changes" when the tree differs
    from it; /proc/cpuinfo's model name."""
    here = os.path.dirname(os.path.abspath(__file__))

    def git(*args):
        return subprocess.run(["git", "-C", here, *args], capture_output=True,
                              text=True, check=False)

    commit = "unknown"
    head = git("rev-parse", "--short=12", "HEAD")
    if head.returncode == 0 and head.stdout.strip():
        commit = head.stdout.strip()
        if git("diff", "--quiet", "HEAD", "--").returncode != 0:
            commit += "+changes"
    date = datetime.datetime.now(datetime.timezone.utc)
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name") and ":" in line:
                    cpu = line.split(":", 1)[1].strip() or cpu
                    break
    except OSError:
        pass
    return f"commit {commit}, {date:%Y-%m-%d %H:%M} UTC, {cpu}"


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

    print(stamp() + "\n")
    print(f"{platform.processor() or platform.machine()}, numpy "
          f"{np.__version__}, mpmath {mpmath.__version__}, Python "
          f"{platform.python_version()}\n")
    print("| call | time | per matrix |")
    print("|---|---:|---:|")
    for what, seconds, per in rows:
        print(f"| {what} | {seconds * 1e3:.2f} ms | {per * 1e6:.2f} us |")


if __name__ == "__main__":
    main()
