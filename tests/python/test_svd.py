"""csvd.svd and csvd.svdvals: Extended against mpmath at 40 digits, Double
and Float against numpy.linalg.svd, the shapes and layouts numpy takes, and
the errors of the data (test_numpy_conventions.py has the rest of numpy's
conventions)."""

import itertools

import mpmath
import numpy as np
import pytest

import csvd
from ratios import (EPS, THRESH, graded_matrix, random_matrix,
                    reconstruction_ratio, unitary_ratio)

EXTENDED = np.dtype(np.clongdouble)


def to_mpc(z):
    """A complex256 value as an mpmath number, exactly: the 64-bit
    significands go over as integers (mpmath would round a long double to a
    double)."""
    def exact(x):
        m, e = np.frexp(x)
        return mpmath.ldexp(mpmath.mpf(int(np.ldexp(m, 64))), int(e) - 64)
    return mpmath.mpc(exact(z.real), exact(z.imag))


def reference_values(a):
    """The singular values of the complex256 matrix a at 40 digits,
    non-increasing."""
    with mpmath.workdps(40):
        m, n = a.shape
        am = mpmath.matrix(m, n)
        for i, j in itertools.product(range(m), range(n)):
            am[i, j] = to_mpc(a[i, j])
        s = mpmath.svd_c(am, compute_uv=False)
        return sorted((s[l] for l in range(min(m, n))), reverse=True)


def value_ratio(s, ref, m, n, eps):
    """max_l |s_l - sigma_l| / (sigma_1 max(M, N) eps), the difference taken
    at 40 digits."""
    with mpmath.workdps(40):
        err = max(abs(to_mpc(np.clongdouble(x)).real - r)
                  for x, r in zip(s, ref))
        return float(err / (max(ref[0], mpmath.mpf(2) ** -16000)
                            * max(m, n) * mpmath.mpf(eps)))


EXTENDED_SHAPES = (
    [(kind, m, n) for kind in ("random", "graded")
     for m in range(1, 9) for n in range(1, 9)]
    + [("random", 32, 32), ("graded", 32, 32), ("random", 32, 5),
       ("graded", 7, 32), ("random", 17, 24)])


@pytest.mark.parametrize("kind,m,n", EXTENDED_SHAPES)
def test_extended_against_mpmath(kind, m, n):
    rng = np.random.default_rng(1000 * m + n)
    make = random_matrix if kind == "random" else graded_matrix
    a = make(rng, (m, n), EXTENDED)
    u, s, vh = csvd.svd(a)
    assert u.dtype == EXTENDED and vh.dtype == EXTENDED
    assert s.dtype == np.longdouble
    eps = EPS[EXTENDED]
    ref = reference_values(a)
    ratios = {
        "values": value_ratio(s, ref, m, n, eps),
        "A - U S Vh": reconstruction_ratio(a, u, s, vh, eps),
        "U": unitary_ratio(u, eps),
        "V": unitary_ratio(vh.conj().T, eps),
    }
    assert max(ratios.values()) <= THRESH, ratios
    # The values alone come from dqds, those with the vectors from the QR
    # phase: both accurate to every value's last units, not bit for bit.
    sv = csvd.svdvals(a)
    assert value_ratio(sv, ref, m, n, eps) <= THRESH
    assert np.all(np.abs(sv - s) <= 8 * min(m, n) * eps * s)


def test_the_extended_ratio_rejects_double_precision():
    # The oracle tells 2^-64 from 2^-53: numpy's double SVD of the same
    # matrix fails the ratio that csvd passes.
    rng = np.random.default_rng(7)
    a = random_matrix(rng, (8, 8), EXTENDED)
    ref = reference_values(a)
    s_double = np.linalg.svd(a.astype(np.complex128), compute_uv=False)
    assert value_ratio(s_double, ref, 8, 8, EPS[EXTENDED]) > THRESH
    assert value_ratio(csvd.svdvals(a), ref, 8, 8, EPS[EXTENDED]) <= THRESH


@pytest.mark.parametrize("dtype", [np.complex128, np.complex64])
@pytest.mark.parametrize("kind", ["random", "graded"])
def test_double_and_float_against_numpy(dtype, kind):
    dtype = np.dtype(dtype)
    eps = EPS[dtype]
    make = random_matrix if kind == "random" else graded_matrix
    rng = np.random.default_rng(3)
    for m, n in [(1, 1), (3, 8), (8, 3), (8, 8), (13, 32), (32, 32)]:
        a = make(rng, (m, n), dtype)
        u, s, vh = csvd.svd(a, dtype=dtype)  # complex64: the Float model
        assert u.dtype == dtype and s.dtype == np.empty(0, dtype).real.dtype
        s_np = np.linalg.svd(a, compute_uv=False)
        ratios = {
            "values": float(np.max(np.abs(s.astype(np.longdouble) - s_np))
                            / (s_np[0] * max(m, n) * eps)),
            "A - U S Vh": reconstruction_ratio(a, u, s, vh, eps),
            "U": unitary_ratio(u, eps),
            "V": unitary_ratio(vh.conj().T, eps),
        }
        assert max(ratios.values()) <= THRESH, (m, n, ratios)


@pytest.mark.parametrize("full", [True, False])
@pytest.mark.parametrize("shape", [(5, 3), (3, 5), (4, 4), (2, 3, 6, 2),
                                   (1, 32, 1), (0, 4, 3), (2, 0, 3),
                                   (3, 0), (0, 0)])
def test_shapes_as_numpy(shape, full):
    rng = np.random.default_rng(5)
    a = random_matrix(rng, shape, np.complex128)
    got = csvd.svd(a, full_matrices=full)
    want = np.linalg.svd(a, full_matrices=full)
    assert [x.shape for x in got] == [x.shape for x in want]
    assert csvd.svd(a, compute_uv=False).shape == want[1].shape
    assert csvd.svdvals(a).shape == want[1].shape
    if a.size == 0:  # identities, as numpy gives them
        assert np.array_equal(got[0], want[0])
        assert np.array_equal(got[2], want[2])


def test_layouts_read_in_place_give_the_bits_of_a_contiguous_copy():
    rng = np.random.default_rng(11)
    base = random_matrix(rng, (6, 5, 9, 8), EXTENDED)
    before = base.copy()
    layouts = {
        "Fortran order": np.asfortranarray(base),
        "steps and a negative stride": base[::2, ::-1, 1::2, ::3],
        "matrix axes swapped": base.transpose(0, 1, 3, 2),
        "stack axes swapped": base.transpose(1, 0, 2, 3),
        "a matrix of a stack": base[2, 3],
        "a real part's view": base.real[:, :, :4, :4],
    }
    for name, a in layouts.items():
        contiguous = np.ascontiguousarray(a)
        for got, want in zip(csvd.svd(a), csvd.svd(contiguous)):
            assert np.array_equal(got, want), name
        assert np.array_equal(csvd.svdvals(a), csvd.svdvals(contiguous)), name
    # Read in place, never written.
    assert np.array_equal(base, before)


def test_strides_of_no_whole_element_are_copied():
    # Complex128 data at an odd byte offset: not aligned, strides in bytes
    # that are whole elements of nothing csvd reads in place.
    rng = np.random.default_rng(13)
    a = random_matrix(rng, (4, 3), np.complex128)
    raw = np.zeros(a.nbytes + 1, np.uint8)
    odd = raw[1:].view(np.complex128).reshape(4, 3)
    odd[...] = a
    for got, want in zip(csvd.svd(odd), csvd.svd(a)):
        assert np.array_equal(got, want)
    swapped = a.astype(a.dtype.newbyteorder(">"))
    assert np.array_equal(csvd.svdvals(swapped), csvd.svdvals(a))


def test_a_stack_gives_each_matrix_its_own_bits():
    rng = np.random.default_rng(17)
    a = graded_matrix(rng, (3, 50, 6, 7), np.complex128)
    u, s, vh = csvd.svd(a, full_matrices=False)
    for i, j in [(0, 0), (1, 17), (2, 49)]:
        ui, si, vhi = csvd.svd(a[i, j], full_matrices=False)
        assert np.array_equal(u[i, j], ui)
        assert np.array_equal(s[i, j], si)
        assert np.array_equal(vh[i, j], vhi)


@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf, complex(0, np.nan)])
@pytest.mark.parametrize("dtype", [np.clongdouble, np.complex128,
                                   np.complex64])
def test_non_finite_input_raises_linalgerror(bad, dtype):
    a = np.ones((2, 3, 4, 4), dtype)
    a[1, 2, 3, 0] = bad
    with pytest.raises(np.linalg.LinAlgError, match=r"\(1, 2\)"):
        csvd.svd(a)
    with pytest.raises(np.linalg.LinAlgError):
        csvd.svdvals(a)
    with pytest.raises(np.linalg.LinAlgError):
        csvd.pinv(a)
    # The next valid call is unaffected.
    assert np.all(np.isfinite(csvd.svdvals(a[0])))


def test_jacobi_keeps_the_small_values_of_a_graded_matrix():
    """method="jacobi": every value of X @ D, D over 10^+-15 in random
    order, to 17 digits relative to itself in Extended (mpmath at 40), where
    "qr" keeps only the large ones; the factors as for "qr"."""
    rng = np.random.default_rng(5)
    n = 8
    q, _ = np.linalg.qr(rng.standard_normal((n, n))
                        + 1j * rng.standard_normal((n, n)))
    x = q @ np.diag(np.logspace(0, -1, n)) @ q.conj().T
    d = 10.0 ** rng.permutation(np.linspace(15, -15, n))
    a = (x * d).astype(EXTENDED)
    ref = reference_values(a)
    with mpmath.workdps(40):
        def digits(s):
            return min(-mpmath.log10(abs(to_mpc(np.clongdouble(v)).real - r)
                                     / r) for v, r in zip(s, ref))
        assert digits(csvd.svdvals(a, method="jacobi")) >= 17
        assert digits(csvd.svd(a, compute_uv=False, method="jacobi")) >= 17
        assert digits(csvd.svdvals(a)) < 10
    u, s, vh = csvd.svd(a, method="jacobi")
    eps = EPS[EXTENDED]
    assert reconstruction_ratio(a, u, s, vh, eps) <= THRESH
    assert unitary_ratio(u, eps) <= THRESH and unitary_ratio(vh, eps) <= THRESH


def test_unknown_method_is_a_value_error():
    a = np.eye(3, dtype=np.complex128)
    for call in (lambda: csvd.svd(a, method="lu"),
                 lambda: csvd.svdvals(a, method="QR")):
        with pytest.raises(ValueError, match="method"):
            call()
