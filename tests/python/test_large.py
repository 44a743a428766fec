"""Matrices above csvd.MAX_SIZE (32), decomposed on the library's heap path:
every model against matrices U diag(s) V^H of known singular values, both
methods, full, reduced and values; stacks through the batch engine, bit for
bit as each matrix alone; lstsq and pinv against numpy; and a work area
that cannot be had as MemoryError."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest

import csvd
from ratios import (EPS, THRESH, fro, random_matrix, reconstruction_ratio,
                    unitary_ratio)

EXTENDED = np.dtype(np.clongdouble)


def random_unitary(rng, n):
    """A unitary n x n matrix in long double: the product of n reflections
    I - 2 v v^H / (v^H v) of random v, unitary to a few units of 2^-64."""
    q = np.eye(n, dtype=np.clongdouble)
    for _ in range(n):
        v = random_matrix(rng, (n,), EXTENDED)
        q -= np.outer(q @ v, (2 / np.vdot(v, v).real) * v.conj())
    return q


def known_matrix(rng, m, n, decades=3):
    """(A, s): A = U diag(s) V^H in long double, s falling geometrically
    over `decades` from 1."""
    k = min(m, n)
    s = np.logspace(0, -decades, k).astype(np.longdouble)
    u, v = random_unitary(rng, m)[:, :k], random_unitary(rng, n)[:, :k]
    return (u * s) @ v.conj().T, s


def value_ratio(s, s_true, m, n, eps):
    """max_l |s_l - s_true_l| / (s_true_1 max(M, N) eps). Rounding A to the
    model's type moves each value by at most ||dA||_2 <= sqrt(k) eps s_1
    (Weyl), a ratio below 1."""
    err = np.max(np.abs(s.astype(np.longdouble) - s_true))
    return float(err / (s_true[0] * max(m, n) * eps))


SHAPES = [(33, 33), (47, 20), (20, 47), (64, 64), (100, 40)]
MODELS = [EXTENDED, np.dtype(np.complex128), np.dtype(np.complex64)]


@pytest.mark.parametrize("method", ["qr", "jacobi"])
@pytest.mark.parametrize("dtype", MODELS, ids=str)
@pytest.mark.parametrize("m,n", SHAPES)
def test_every_model_at_large_sizes(m, n, dtype, method):
    rng = np.random.default_rng(100 * m + n)
    a_exact, s_true = known_matrix(rng, m, n)
    a = a_exact.astype(dtype)
    eps = EPS[dtype]
    k = min(m, n)
    for full in (True, False):
        u, s, vh = csvd.svd(a, full_matrices=full, method=method,
                            dtype=dtype)  # complex64: the Float model
        assert u.shape == (m, m if full else k)
        assert vh.shape == (n if full else k, n)
        ratios = {
            "values": value_ratio(s, s_true, m, n, eps),
            "A - U S Vh": reconstruction_ratio(a, u, s, vh, eps),
            "U": unitary_ratio(u, eps),
            "V": unitary_ratio(vh.conj().T, eps),
        }
        assert max(ratios.values()) <= THRESH, (full, ratios)
    sv = csvd.svdvals(a, method=method, dtype=dtype)
    assert value_ratio(sv, s_true, m, n, eps) <= THRESH


def test_a_stack_of_large_matrices_goes_through_the_batch_engine():
    # The stack of the first user's report: (1000, 40, 40), on every core,
    # each matrix with the bits it gets alone.
    rng = np.random.default_rng(11)
    a = random_matrix(rng, (1000, 40, 40), np.complex128)
    u, s, vh = csvd.svd(a)
    assert u.shape == (1000, 40, 40) and s.shape == (1000, 40)
    sv = csvd.svdvals(a)
    for i in (0, 1, 517, 999):
        alone = csvd.svd(a[i])
        for got, want in zip((u[i], s[i], vh[i]), alone):
            assert np.array_equal(got, want)
        assert np.array_equal(sv[i], csvd.svdvals(a[i]))
    eps = EPS[np.dtype(np.complex128)]
    assert reconstruction_ratio(a[999], u[999], s[999], vh[999],
                                eps) <= THRESH
    # A strided stack of wide matrices, reduced, and the pseudo-inverses.
    b = random_matrix(rng, (6, 35, 90), EXTENDED)[::2, :, ::2]
    u, s, vh = csvd.svd(b, full_matrices=False)
    p = csvd.pinv(b)
    for i in range(3):
        for got, want in zip((u[i], s[i], vh[i]),
                             csvd.svd(b[i], full_matrices=False)):
            assert np.array_equal(got, want)
        assert np.array_equal(p[i], csvd.pinv(b[i]))


@pytest.mark.parametrize("m,n", [(40, 10), (10, 40), (50, 50)])
def test_lstsq_and_pinv_against_numpy(m, n):
    # Condition 100 (two decades): x to 100 max(M, N) eps relative, times
    # the ratio's threshold.
    rng = np.random.default_rng(m + 7 * n)
    a_exact, s_true = known_matrix(rng, m, n, decades=2)
    a = a_exact.astype(np.complex128)
    b = random_matrix(rng, (m, 3), np.complex128)
    eps = EPS[np.dtype(np.complex128)]
    bound = THRESH * 100 * max(m, n) * eps
    x, res, rank, s = csvd.lstsq(a, b, rcond=None)
    x_np, res_np, _, _ = np.linalg.lstsq(a, b, rcond=None)
    assert rank == min(m, n)
    assert value_ratio(s, s_true, m, n, eps) <= THRESH
    assert fro(x - x_np) <= bound * fro(x_np)
    assert res.shape == res_np.shape
    assert np.all(np.abs(res - res_np) <= bound * fro(b) ** 2)
    p = csvd.pinv(a)
    p_np = np.linalg.pinv(a)
    assert p.shape == (n, m)
    assert fro(p - p_np) <= bound * fro(p_np)


def test_a_work_area_that_cannot_be_had_is_memoryerror():
    # A child process whose address space ends 16 MiB past what it holds:
    # the 64 MiB matrix is there, its work area cannot be, and the call
    # raises MemoryError; the next call of a size that fits succeeds.
    child = textwrap.dedent("""
        import resource
        import numpy as np
        import csvd
        a = np.ones((2000, 2000), np.complex128)
        with open("/proc/self/statm") as f:
            pages = int(f.read().split()[0])
        held = pages * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (held + (16 << 20),) * 2)
        try:
            csvd.svdvals(a)
            print("no error")
        except MemoryError as e:
            print("MemoryError:", e)
        print("after:", csvd.svdvals(np.eye(40))[0])
    """)
    out = subprocess.run([sys.executable, "-c", child], capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[0].startswith("MemoryError: SVD: the work area"), lines
    assert lines[1] == "after: 1.0", lines
