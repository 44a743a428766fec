"""What a numpy user meets beyond the numbers: exception types, the array
type and dtype of every result, numpy 2's SVDResult, single precision
computed in double (and the Float model on request), hermitian=, lstsq's
empty problems and its default rcond, pinv's cutoffs, the version."""

import re
import warnings

import numpy as np
import pytest

import csvd
from ratios import random_matrix

LinAlgError = np.linalg.LinAlgError


def lstsq_none(a, b, **kw):
    return csvd.lstsq(a, b, rcond=None, **kw)


CALLS = {
    "svd": csvd.svd,
    "svdvals": csvd.svdvals,
    "pinv": csvd.pinv,
    "lstsq": lambda a, **kw: lstsq_none(a, np.ones(np.shape(a)[:1] or 1),
                                        **kw),
}


@pytest.mark.parametrize("name", CALLS)
def test_exception_types_are_numpys(name):
    call = CALLS[name]
    for dtype in (np.float16, object, "U3", "m8[s]", "M8[s]"):
        with pytest.raises(TypeError, match="unsupported"):
            call(np.ones((2, 2), dtype))
    for shape in [(), (3,)]:
        with pytest.raises(LinAlgError, match="dimensional"):
            call(np.ones(shape))
    # A real dtype= for complex input cannot hold the result.
    with pytest.raises(TypeError):
        call(np.ones((2, 2), complex), dtype=np.float64)
    with pytest.raises(TypeError):
        call(np.ones((2, 2)), dtype=np.float16)


def test_lstsq_exceptions_are_numpys():
    a = np.ones((4, 2))
    with pytest.raises(LinAlgError, match="Incompatible dimensions"):
        lstsq_none(a, np.ones(5))
    with pytest.raises(LinAlgError):
        lstsq_none(np.ones((2, 4, 2)), np.ones(4))
    with pytest.raises(LinAlgError):
        lstsq_none(a, np.ones((4, 2, 2)))
    with pytest.raises(LinAlgError):
        lstsq_none(a, np.array([1.0, np.nan, 0.0, 0.0]))
    for call in (csvd.svd, csvd.pinv):
        with pytest.raises(LinAlgError, match="square"):
            call(np.ones((3, 2)), hermitian=True)


class Tagged(np.ndarray):
    """An ndarray subclass of no special behaviour."""


@pytest.mark.parametrize("kind", [np.matrix, Tagged])
def test_subclasses_are_wrapped_as_numpy_wraps_them(kind):
    a = np.array([[1.0, 2.0], [3.0, 4.0], [0.5, 1.0]]).view(kind)
    b = np.array([[1.0], [2.0], [0.0]]).view(kind)
    u, s, vh = csvd.svd(a)
    want = np.linalg.svd(a)
    assert [type(x) for x in (u, s, vh)] == [type(x) for x in want]
    assert type(csvd.svd(a, compute_uv=False)) is np.ndarray
    assert type(csvd.pinv(a)) is type(np.linalg.pinv(a)) is kind
    got = lstsq_none(a, b)
    want = np.linalg.lstsq(a, b, rcond=None)
    assert [type(x) for x in got] == [type(x) for x in want]
    # Not an ndarray: plain arrays back.
    assert all(type(x) is np.ndarray for x in csvd.svd(a.tolist()))


def test_svd_returns_numpy_2s_svdresult():
    a = random_matrix(np.random.default_rng(2), (2, 4, 3), np.complex128)
    r = csvd.svd(a, full_matrices=False)
    assert isinstance(r, csvd.SVDResult) and isinstance(r, tuple)
    u, s, vh = r
    assert r.U is u and r.S is s and r.Vh is vh
    assert r._fields == ("U", "S", "Vh")


@pytest.mark.parametrize("single,double", [(np.complex64, np.complex128),
                                           (np.float32, np.float64)])
def test_single_precision_is_computed_in_double_as_numpy(single, double):
    rng = np.random.default_rng(4)
    a = rng.standard_normal((5, 7, 6)).astype(single)
    if np.dtype(single).kind == "c":
        a = a + 1j * rng.standard_normal((5, 7, 6)).astype(single)
    b = a[0, :, :2]
    rounded = [x.astype(np.empty(0, single).real.dtype if i == 1 else single)
               for i, x in enumerate(csvd.svd(a.astype(double)))]
    default = csvd.svd(a)
    for got, want in zip(default, rounded):
        assert got.dtype == want.dtype and np.array_equal(got, want)
    assert np.array_equal(csvd.pinv(a), csvd.pinv(a.astype(double))
                          .astype(single))
    x = lstsq_none(a[0], b)[0]
    assert np.array_equal(x, lstsq_none(a[0].astype(double), b)[0]
                          .astype(single))
    # The Float model's own single-precision computation, on request: of
    # the same dtypes, and not the rounded double results.
    own = csvd.svd(a, dtype=single)
    assert [x.dtype for x in own] == [x.dtype for x in default]
    assert not np.array_equal(own.S, default.S)
    # dtype= also widens: the Extended model for double input.
    assert csvd.svdvals(a, dtype=np.clongdouble).dtype == np.longdouble


@pytest.mark.parametrize("dtype", [np.float64, np.complex128, np.clongdouble])
def test_hermitian_gives_an_svd_of_the_hermitian_matrix(dtype):
    rng = np.random.default_rng(6)
    z = random_matrix(rng, (3, 5, 5), np.clongdouble)
    h = z + np.conj(np.swapaxes(z, -1, -2))
    h = (h.real if np.dtype(dtype).kind == "f" else h).astype(dtype)
    u, s, vh = csvd.svd(h, hermitian=True)
    assert u.dtype == dtype
    eps = float(np.finfo(s.dtype).eps)
    # svdvals takes dqds, svd the QR phase: the same values to units of each.
    assert np.all(np.abs(csvd.svdvals(h) - s) <= 8 * 5 * eps * s)
    back = (u.astype(np.clongdouble) * s[..., None, :]) @ vh
    assert np.max(np.abs(back - h)) <= 30 * 5 * eps * np.max(s)
    assert np.array_equal(csvd.svd(h, hermitian=True, compute_uv=False),
                          csvd.svdvals(h))
    assert np.array_equal(csvd.pinv(h, hermitian=True), csvd.pinv(h))


@pytest.mark.parametrize("m,n,p", [(0, 4, 2), (0, 4, 0), (4, 0, 2), (4, 0, 0),
                                   (4, 2, 0), (0, 0, 0), (0, 0, 3)])
@pytest.mark.parametrize("dtype", [np.float64, np.complex64])
def test_empty_lstsq_as_numpy(m, n, p, dtype):
    a = np.arange(m * n).reshape(m, n).astype(dtype)
    b = np.ones((m, p), dtype)
    got = lstsq_none(a, b)
    want = np.linalg.lstsq(a, b, rcond=None)
    assert got[0].shape == want[0].shape and got[0].dtype == want[0].dtype
    assert np.all(got[0] == 0) or m > 0
    assert got[1].shape == want[1].shape and got[1].dtype == want[1].dtype
    assert np.array_equal(got[1], want[1])
    assert got[2] == want[2] and got[3].shape == want[3].shape


def test_lstsq_default_rcond_is_the_installed_numpys():
    # Exactly rank 3 (the last column is twice the first less the second):
    # the roundoff of the fourth value is kept by the old rule only.
    a = np.array([[0, 1, 0, 1, 2, 0], [0, 2, 0, 0, 1, 0],
                  [1, 0, 1, 0, 0, 4], [0, 0, 0, 2, 3, 0]], float).T
    b = np.eye(6)[0]
    numpy_2 = int(np.__version__.split(".")[0]) >= 2
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        rank = csvd.lstsq(a, b)[2]
        assert csvd.lstsq(a, b, rcond=-1)[2] == 4
        assert csvd.lstsq(a, b, rcond=None)[2] == 3
    future = [w for w in caught if issubclass(w.category, FutureWarning)]
    if numpy_2:
        assert rank == 3 and not future
    else:
        assert rank == 4 and len(future) == 1
        assert "rcond" in str(future[0].message)
        assert future[0].filename == __file__  # the caller's line


def test_pinv_cutoffs_as_numpy():
    # Values 1, 1e-10, 1e-16 and 0 in a diagonal: numpy's default 1e-15
    # keeps two, rtol=None (max(M, N) eps) two, rcond=1e-12 two and
    # rcond=1e-8 one.
    d = np.array([1.0, 1e-10, 1e-16, 0.0])
    a = np.diag(d)
    kept = lambda p: int(np.count_nonzero(np.diag(p)))  # noqa: E731
    assert kept(csvd.pinv(a)) == kept(np.linalg.pinv(a)) == 2
    assert kept(csvd.pinv(a, rtol=None)) == 2
    assert kept(csvd.pinv(a, rtol=1e-17)) == 3
    assert kept(csvd.pinv(a, 1e-8)) == kept(np.linalg.pinv(a, 1e-8)) == 1
    with pytest.raises(ValueError):
        csvd.pinv(a, rcond=1e-8, rtol=1e-8)
    # A cutoff per matrix of a stack, broadcast as numpy does.
    stack = np.stack([a, a, a])
    cut = np.array([1e-8, 1e-12, 1e-17])
    got = csvd.pinv(stack, cut)
    assert [kept(p) for p in got] == [kept(p) for p in
                                      np.linalg.pinv(stack, cut)] == [1, 2, 3]


def test_version_is_the_projects():
    with open(__file__.rsplit("/tests/", 1)[0] + "/CMakeLists.txt") as f:
        want = re.search(r"project\(csvd\s+VERSION\s+([0-9.]+)",
                         f.read()).group(1)
    assert csvd.__version__ == want
    assert csvd._csvd.simd_path() in ("avx", "sse2")
