"""Times csvd.svd against numpy.linalg.svd on a stack of 100,000 complex128
8 x 8 matrices, and csvd's complex256 SVD against mpmath's on one 8 x 8;
prints the timing table of docs/python.md in Markdown, under the stamp of
the run (the commit of the source tree, the date and the CPU model, as the
C++ programs print it: testing/stamp.h). Each figure is the best of several
runs, all in this one process.

    make python-bench
    PYTHONPATH=build/python /usr/bin/python3 -P python/bench.py
    PYTHONPATH=build/python /usr/bin/python3 -P python/bench.py --large
    PYTHONPATH=build/python /usr/bin/python3 -P python/bench.py --threads

--large prints instead csvd's complex256 SVD of one 100 x 100 matrix, U
and V included (the median of several runs), beside mpmath.svd_c at 30
digits on the same matrix (one run: it takes minutes), with the ratio;
and a stack of 1,000 complex128 40 x 40 beside numpy.linalg.svd.

--threads prints instead the figures behind the module's choice of threads
(python/src/csvd_python.cpp): the serial time per matrix of each model and
shape, and the wall time of small and large stacks on the threads the
module chooses, on the calling thread alone and on every processor, with
numpy's time for the same call; medians of several runs, and the load
average when they started.

(-P: python/ itself, which holds the package without its compiled module,
is not put first on the path.)
"""

import datetime
import os
import platform
import subprocess
import sys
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


def large_table():
    rng = np.random.default_rng(100)
    a = rng.uniform(-1, 1, (100, 100)) + 1j * rng.uniform(-1, 1, (100, 100))
    ext = a.astype(np.clongdouble)
    stack = (rng.uniform(-1, 1, (1000, 40, 40))
             + 1j * rng.uniform(-1, 1, (1000, 40, 40)))
    rows = []

    def timed(call, repeat):
        try:
            return median_time(call, repeat)
        except (ValueError, MemoryError) as e:  # a library without the path
            print(f"skipped: {e}", file=sys.stderr)
            return None

    t_csvd = timed(lambda: csvd.svd(ext), 9)
    rows.append(("csvd.svd, one complex256 100 x 100, U and V", t_csvd))
    with mpmath.workdps(30):
        am = mpmath.matrix([[mpmath.mpc(complex(z)) for z in r] for r in a])
        start = time.perf_counter()
        mpmath.svd_c(am, compute_uv=True)
        t_mp = time.perf_counter() - start
    rows.append(("mpmath.svd_c, the same at 30 digits, U and V (one run)",
                 t_mp))
    t_np = median_time(lambda: np.linalg.svd(stack), 5)
    rows.append(("numpy.linalg.svd, 1,000 complex128 40 x 40", t_np))
    cores = len(os.sched_getaffinity(0))
    rows.append((f"csvd.svd, 1,000 complex128 40 x 40 ({cores} "
                 f"core{'s' if cores > 1 else ''})",
                 timed(lambda: csvd.svd(stack), 5)))
    print(stamp() + "\n")
    print(f"{platform.processor() or platform.machine()}, numpy "
          f"{np.__version__}, mpmath {mpmath.__version__}, Python "
          f"{platform.python_version()}\n")
    print("| call | time (median) |")
    print("|---|---:|")
    for what, seconds in rows:
        cell = "-" if seconds is None else f"{seconds * 1e3:.1f} ms"
        print(f"| {what} | {cell} |")
    if t_csvd:
        print(f"\nmpmath / csvd at 100 x 100: {t_mp / t_csvd:.0f}")


def median_time(call, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2]


def module_svd(a, threads):
    """The module's svd of the stack a, with U and V, on `threads` (0: the
    module's choice)."""
    m, n = a.shape[-2:]
    s = np.empty(a.shape[:-2] + (min(m, n),), a.real.dtype)
    u = np.empty(a.shape[:-2] + (m, m), a.dtype)
    vh = np.empty(a.shape[:-2] + (n, n), a.dtype)
    return lambda: csvd._csvd.svd(a, s, u, vh, 0, threads=threads)


def module_pinv(a, threads):
    out = np.empty(a.shape[:-2] + a.shape[:-3:-1], a.dtype)
    return lambda: csvd._csvd.pinv(a, out, 1e-15, threads)


def threads_tables():
    rng = np.random.default_rng(7)
    cpus = len(os.sched_getaffinity(0))
    print(stamp() + "\n")
    print(f"load average {os.getloadavg()[0]:.1f}, {cpus} processors\n")
    print("| model | M x N | ns per matrix, with U and V | values only |")
    print("|---|---|---:|---:|")
    for dtype in (np.complex128, np.clongdouble, np.complex64):
        for m, n in [(2, 3), (4, 4), (8, 8), (16, 16), (32, 8), (32, 32)]:
            count = max(20, 200_000 // (m * n * min(m, n)))
            a = (rng.standard_normal((count, m, n))
                 + 1j * rng.standard_normal((count, m, n))).astype(dtype)
            s = np.empty((count, min(m, n)), a.real.dtype)
            with_uv = median_time(module_svd(a, 1), 5) / count
            values = median_time(lambda: csvd._csvd.svdvals(a, s, threads=1),
                                 5) / count
            print(f"| {np.dtype(dtype).name} | {m} x {n} | "
                  f"{with_uv * 1e9:.0f} | {values * 1e9:.0f} |")
    print()
    print("| call | csvd's choice | calling thread | all threads | numpy |")
    print("|---|---:|---:|---:|---:|")
    z = rng.standard_normal((100_000, 8, 8)) + 1j * rng.standard_normal(
        (100_000, 8, 8))
    small = z[:3, :2, :3].copy()
    rows = [("pinv, (3, 2, 3) complex128", small, csvd.pinv, module_pinv,
             201, np.linalg.pinv)]
    for count in (8, 32, 128, 1024, 100_000):
        rows.append((f"svd, {count} complex128 8 x 8", z[:count].copy(),
                     csvd.svd, module_svd, max(5, 2001 // count),
                     np.linalg.svd))
    # csvd's choice is the package's call, with its checks and result
    # arrays; the other two the module's, on the threads given.
    for what, a, package, module, repeat, numpy_call in rows:
        cells = [median_time(lambda: package(a), repeat)]
        cells += [median_time(module(a, threads), repeat)
                  for threads in (1, cpus)]
        cells.append(median_time(lambda: numpy_call(a), max(3, repeat // 10)))
        print(f"| {what} | " + " | ".join(f"{t * 1e3:.3f} ms" for t in cells)
              + " |")


if __name__ == "__main__":
    if "--threads" in sys.argv[1:]:
        threads_tables()
    elif "--large" in sys.argv[1:]:
        large_table()
    else:
        main()
