"""Real input gives real U, Vh, x and pinv: the complex algorithm on real
data has imaginary parts that are exactly zero, which csvd drops. Proved
here bit for bit over every model and every shape up to 32 x 32, on random,
graded and rank-deficient matrices, by the module's complex results; then
the package's real results are checked to be their real parts."""

import numpy as np
import pytest

import csvd
from csvd import _csvd

MODELS = [np.clongdouble, np.complex128, np.complex64]
SHAPES = [(m, n) for m in range(1, 33) for n in range(1, 33)]


def real_stack(rng, m, n):
    """Three real m x n matrices: random, graded over 12 decades (the QR
    iteration's zero shift and splits) and with two equal columns (an exact
    zero singular value)."""
    a = rng.standard_normal((3, m, n))
    a[1] *= np.logspace(0, -12, n)
    a[2, :, -1] = a[2, :, 0]
    return a


def imaginary_parts_are_zero(x):
    return not np.any(x.imag != 0)


@pytest.mark.parametrize("model", MODELS)
def test_the_complex_algorithm_on_real_data_is_real(model):
    rng = np.random.default_rng(31)
    failures = []
    for m, n in SHAPES:
        a = real_stack(rng, m, n).astype(model)
        k = min(m, n)
        rtype = a.real.dtype
        for vectors, (uc, vr) in [(0, (m, n)), (1, (k, k))]:
            s = np.empty((3, k), rtype)
            u = np.empty((3, m, uc), model)
            vh = np.empty((3, vr, n), model)
            assert _csvd.svd(a, s, u, vh, vectors)[0] == _csvd.Status.SUCCESS
            if not (imaginary_parts_are_zero(u)
                    and imaginary_parts_are_zero(vh)):
                failures.append(("svd", vectors, m, n))
        p = np.empty((3, n, m), model)
        _csvd.pinv(a, p, -1.0)
        if not imaginary_parts_are_zero(p):
            failures.append(("pinv", m, n))
        # b beside A in the decomposition (n + p <= 32), and U formed.
        for cols in {1, 3, max(33 - n, 1)}:
            b = rng.standard_normal((m, cols)).astype(model)
            x = np.zeros((n, cols), model)
            _csvd.lstsq(a[0], b, x, np.zeros(k, rtype), np.zeros(cols, rtype),
                        -1.0)
            if not imaginary_parts_are_zero(x):
                failures.append(("lstsq", m, n, cols))
    assert not failures


@pytest.mark.parametrize("dtype,model", [
    (np.longdouble, None), (np.float64, None), (np.float32, None),
    (np.float32, np.float32), (np.int64, None), (np.bool_, None)])
def test_real_results_are_the_real_parts(dtype, model):
    rng = np.random.default_rng(9)
    a = rng.uniform(-4, 4, (3, 6, 4)).astype(dtype)
    b = rng.uniform(-4, 4, 6).astype(dtype)
    # The complex dtype computed in and the real dtype returned.
    real = {np.dtype(np.bool_): np.dtype(np.float64),
            np.dtype(np.int64): np.dtype(np.float64)}.get(np.dtype(dtype),
                                                           np.dtype(dtype))
    computed = {np.dtype(np.longdouble): np.clongdouble,
                np.dtype(np.float64): np.complex128,
                np.dtype(np.float32): np.complex128}[real]
    if model is not None:
        computed = np.complex64
    kw = {} if model is None else {"dtype": model}
    kc = {} if model is None else {"dtype": computed}
    c = a.astype(computed)
    got, want = csvd.svd(a, **kw), csvd.svd(c, **kc)
    for g, w in zip(got, want):
        assert g.dtype == real
        assert np.array_equal(g, w.real.astype(real))
    got, want = csvd.pinv(a, **kw), csvd.pinv(c, **kc)
    assert got.dtype == real and np.array_equal(got, want.real.astype(real))
    got = csvd.lstsq(a[0], b, rcond=None, **kw)
    want = csvd.lstsq(c[0], b.astype(computed), rcond=None, **kc)
    assert got[0].dtype == real and np.array_equal(got[0],
                                                   want[0].real.astype(real))
    assert np.array_equal(got[3], want[3].astype(real))
