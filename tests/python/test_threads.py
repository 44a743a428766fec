"""Threads only where they pay: a small stack runs on the calling thread and
starts none; a large one shares its matrices with the module's helper
threads, which sleep between calls instead of spinning; every matrix keeps
its own bits whatever the threads, concurrent callers and forks."""

import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import csvd
from csvd import _csvd
from ratios import random_matrix

# Run in a fresh interpreter, so that no earlier test has started threads:
# the number of the process's threads after small stacks, after a large
# one, and the processor time the process takes while it sleeps after it.
PROBE = textwrap.dedent("""
    import os, time
    import numpy as np
    import csvd

    def threads():
        return len(os.listdir("/proc/self/task"))

    before = threads()
    rng = np.random.default_rng(1)
    shape = (2000, 8, 8)
    z = rng.standard_normal(shape) + 1j * rng.standard_normal(shape)
    csvd.pinv(z[:3, :2, :3])          # numpy's small stacks
    csvd.svd(z[:30, :2, :3])
    csvd.svdvals(z[:100, :4, :4])
    csvd.lstsq(z[0], z[1, :, 0], rcond=None)
    small = threads()
    csvd.svd(z)                       # some 12 ms of work
    large = threads()
    start = time.process_time()
    time.sleep(0.3)
    idle = time.process_time() - start
    print(before, small, large, idle, len(os.sched_getaffinity(0)))
""")


def test_small_stacks_start_no_thread_and_helpers_do_not_spin():
    env = dict(os.environ)
    env.pop("OMP_NUM_THREADS", None)
    out = subprocess.run([sys.executable, "-c", PROBE], env=env, check=True,
                         capture_output=True, text=True, timeout=120).stdout
    before, small, large, idle, cpus = out.split()
    before, small, large, cpus = int(before), int(small), int(large), int(cpus)
    assert small == before
    if cpus > 1:
        assert before < large <= before + cpus - 1
    # Sleeping helpers take no processor time: spinning ones would take
    # up to 0.3 s each.
    assert float(idle) < 0.05


def test_threads_and_concurrent_callers_keep_each_matrix_bits():
    rng = np.random.default_rng(3)
    stacks = [random_matrix(rng, (700, 6, 5), np.complex128)
              for _ in range(4)]
    # The module's serial run (threads=1) is the reference.
    def serial(a):
        s = np.empty((len(a), 5))
        u = np.empty((len(a), 6, 6), complex)
        vh = np.empty((len(a), 5, 5), complex)
        _csvd.svd(a, s, u, vh, 0, threads=1)
        return u, s, vh
    want = [serial(a) for a in stacks]
    got = [None] * len(stacks)

    def work(i):
        got[i] = csvd.svd(stacks[i])
    callers = [threading.Thread(target=work, args=(i,))
               for i in range(len(stacks))]
    for t in callers:
        t.start()
    for t in callers:
        t.join()
    for g, w in zip(got, want):
        for x, y in zip(g, w):
            assert np.array_equal(x, y)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork")
def test_a_forked_child_runs_large_stacks():
    a = random_matrix(np.random.default_rng(5), (3000, 8, 8), np.complex128)
    want = csvd.svdvals(a)  # the helpers are running now
    pid = os.fork()
    if pid == 0:  # the child: its pool starts afresh
        ok = np.array_equal(csvd.svdvals(a), want)
        os._exit(0 if ok else 1)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0
