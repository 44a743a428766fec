"""csvd.lstsq and csvd.pinv against numpy.linalg, in numpy's conventions."""

import numpy as np
import pytest

import csvd
from ratios import EPS, THRESH, fro, graded_matrix, random_matrix


def rank_deficient(rng, m, n, rank, dtype):
    left = random_matrix(rng, (m, rank), np.clongdouble)
    right = random_matrix(rng, (rank, n), np.clongdouble)
    return (left @ right).astype(dtype)


CASES = [(6, 4, 4), (4, 6, 4), (8, 8, 8), (32, 20, 20), (9, 7, 3),
         (5, 12, 2)]


@pytest.mark.parametrize("dtype", [np.clongdouble, np.complex128,
                                   np.complex64])
@pytest.mark.parametrize("m,n,rank", CASES)
def test_lstsq_against_numpy(m, n, rank, dtype):
    dtype = np.dtype(dtype)
    eps = EPS[dtype]
    rng = np.random.default_rng(100 * m + n)
    a = rank_deficient(rng, m, n, rank, dtype)
    b = random_matrix(rng, (m, 3), dtype)
    x, res, r, s = csvd.lstsq(a, b, rcond=None, dtype=dtype)
    # numpy computes in double (complex64 too; complex256 it lacks), so its
    # cut-off is csvd's default at the larger of the two roundoffs.
    oracle_eps = max(float(np.finfo(s.dtype).eps), 2.0 ** -52)
    x_np, res_np, r_np, s_np = np.linalg.lstsq(
        a.astype(np.complex128), b.astype(np.complex128),
        rcond=max(m, n) * oracle_eps)
    assert r == r_np == rank
    assert res.shape == res_np.shape and x.shape == x_np.shape
    assert x.dtype == dtype
    # The minimum-norm solution is well conditioned on the row space of A:
    # it is that of numpy up to the condition of A's nonzero part.
    cond = float(s[0] / s[rank - 1])
    scale = max(m, n) * max(eps, EPS[np.dtype(np.complex128)]) * cond
    assert fro(x - x_np) / (fro(x_np) * scale) <= THRESH
    if res.size:
        assert np.max(np.abs(res - res_np)) <= THRESH * scale * np.max(res_np)
    x1, res1, _, _ = csvd.lstsq(a, b[:, 0], rcond=None, dtype=dtype)
    assert x1.shape == (n,) and res1.shape == res_np[:1].shape
    assert np.array_equal(x1, x[:, 0])


@pytest.mark.parametrize("dtype", [np.clongdouble, np.complex128,
                                   np.complex64])
def test_pinv_of_a_stack_meets_the_penrose_conditions(dtype):
    dtype = np.dtype(dtype)
    eps = EPS[dtype]
    rng = np.random.default_rng(21)
    stack = np.stack([graded_matrix(rng, (7, 5), dtype, decades=3)
                      for _ in range(6)]).reshape(2, 3, 7, 5)
    p = csvd.pinv(stack, dtype=dtype)  # complex64: the Float model
    assert p.shape == (2, 3, 5, 7) and p.dtype == dtype
    for a, x in zip(stack.reshape(6, 7, 5), p.reshape(6, 5, 7)):
        a, x = a.astype(np.clongdouble), x.astype(np.clongdouble)
        cond = 1e3 * 10  # the decades of the grading, with room
        norm = fro(a) * fro(x)
        for name, r in [("A X A = A", fro(a @ x @ a - a) / fro(a)),
                        ("X A X = X", fro(x @ a @ x - x) / fro(x)),
                        ("(A X)^H = A X", fro((a @ x).conj().T - a @ x) / norm),
                        ("(X A)^H = X A", fro((x @ a).conj().T - x @ a) / norm)]:
            assert r / (7 * eps * cond) <= THRESH, name
    assert np.allclose(p.astype(np.complex128),
                       np.linalg.pinv(stack.astype(np.complex128)),
                       rtol=0, atol=THRESH * 7 * max(eps, 2.0 ** -53) * 1e4)


def test_rcond_is_numpys_cut_off():
    a = np.diag([1.0, 1e-3, 1e-9]).astype(np.complex128)
    b = np.ones(3)
    for rcond, rank in [(None, 3), (1e-6, 2), (1e-2, 1), (2.0, 0), (-1, 3)]:
        assert csvd.lstsq(a, b, rcond=rcond)[2] == rank
        if rcond is None or rcond < 1:  # numpy's LAPACK takes 1 and above
            assert np.linalg.lstsq(a, b, rcond=rcond)[2] == rank  # as eps
    for rcond in (1e-15, 1e-6, 1e-2, 2.0):
        want = np.linalg.pinv(a, rcond=rcond)
        assert np.array_equal(csvd.pinv(a, rcond) != 0, want != 0)


def test_empty_as_numpy():
    x, res, r, s = csvd.lstsq(np.zeros((0, 3)), np.zeros(0), rcond=None)
    want = np.linalg.lstsq(np.zeros((0, 3)), np.zeros(0), rcond=None)
    assert (x.shape, res.shape, r, s.shape) == (
        want[0].shape, want[1].shape, want[2], want[3].shape)
    assert csvd.pinv(np.zeros((2, 0, 3))).shape == (2, 3, 0)
