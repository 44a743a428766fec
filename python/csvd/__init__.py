"""csvd: the singular value decomposition of complex matrices, in numpy's
conventions and in extended precision.

    U, S, Vh = csvd.svd(a, full_matrices=True, compute_uv=True,
                        hermitian=False, method="qr")   # an SVDResult
    S = csvd.svdvals(a, method="qr")
    x, residuals, rank, s = csvd.lstsq(a, b, rcond=...)
    a_pinv = csvd.pinv(a, rcond=None, hermitian=False, rtol=...)

take the arguments of their numpy.linalg counterparts, raise numpy's
exceptions and return the same shapes, dtypes and array types (an
np.matrix or another ndarray subclass comes back as that subclass where
numpy returns one). `a` is a matrix (M, N) or a stack (..., M, N) of them
(lstsq: one matrix, as in numpy), of any M and N (M < N included). The
dtype chooses the precision in which everything is computed:

    complex256, float128 (long double)  Extended: x87, 64-bit significand
    complex128, float64                 Double
    complex64,  float32                 Double, rounded to single, as numpy
                                        computes them; dtype=np.complex64
                                        or np.float32 selects the Float
                                        model, in single precision

Integer and boolean input is taken as float64, as numpy takes it. Real
input gives real U, Vh, x and a_pinv: the complex algorithm on real data
gives exactly zero imaginary parts, and the real parts are returned. The
singular values are accurate to the unit roundoff of the model relative to
S[0]: 2^-64 for Extended.

Every function also takes `dtype`, the dtype to compute in and to return,
as a ufunc's `dtype` is: one of the six above (None: the input's, single
computed in double). A real `dtype` for complex input raises TypeError.

Any strides are read in place (C or Fortran order, slices with steps,
negative strides); an array whose strides are not whole elements, is not
aligned or is not in native byte order is copied first. A stack is shared
out over the cores with the GIL released when its work pays for the
threads (some 200 us of work: a stack of 30 8 x 8 matrices, or of two
40 x 40), and decomposed on the calling thread otherwise;
the results are those of each matrix alone, bit for bit, either way.
Matrices of M, N <= MAX_SIZE (32) are decomposed on the stack; a larger
one takes one work area from the heap per call (per thread for a stack),
and a work area that cannot be had raises MemoryError.

Errors, as numpy raises them: a NaN or an infinity in the input, or a QR
iteration that does not converge, raises numpy.linalg.LinAlgError naming
the matrix of the stack, as do an input of fewer than two dimensions and
lstsq's dimensions that do not match; float16, object, string and other
non-numeric dtypes raise TypeError. The results are new arrays, so
nothing the caller holds is written, on success or on error.

Where numpy 1 and numpy 2 differ, csvd follows the installed numpy:
lstsq's default rcond is numpy 1's (a FutureWarning, then machine
precision) under numpy 1 and max(M, N) * eps under numpy 2; svd returns an
SVDResult under both (a named tuple, numpy 2's, which unpacks as numpy 1's
plain tuple); pinv takes numpy 2's rtol keyword under both.

csvd.dask (imported on demand) maps svd and svdvals over the chunks of a
Dask array.
"""

import typing as _typing
import warnings as _warnings

import numpy as _np

from . import _csvd

__all__ = ["svd", "svdvals", "lstsq", "pinv", "SVDResult", "MAX_SIZE",
           "__version__"]

# The project's version, from CMakeLists.txt (compiled into the module).
__version__ = _csvd.version

# The largest M and N of a matrix decomposed without a heap allocation, on
# the stack; larger ones take one work area per call from the heap.
MAX_SIZE = _csvd.max_size

# Rows and columns are counted in C's int by the library.
_INT_MAX = 2 ** 31 - 1

_Status = _csvd.Status
# kOutOfMemory: a work area the library could not allocate (None where the
# library has no heap path, and so never returns it).
_OUT_OF_MEMORY = getattr(_Status, "OUT_OF_MEMORY", None)

_NUMPY_2 = int(_np.__version__.split(".")[0]) >= 2


class SVDResult(_typing.NamedTuple):
    """svd's result, as numpy 2's numpy.linalg.SVDResult: U, S, Vh."""
    U: _np.ndarray
    S: _np.ndarray
    Vh: _np.ndarray


# The dtype each accepted precision is computed in by default: single in
# double, as numpy does.
_PRECISION = {
    _np.dtype(_np.longdouble): _np.dtype(_np.clongdouble),
    _np.dtype(_np.float64): _np.dtype(_np.complex128),
    _np.dtype(_np.float32): _np.dtype(_np.complex64),
}
_COMPUTED_IN = {
    _np.dtype(_np.clongdouble): _np.dtype(_np.clongdouble),
    _np.dtype(_np.complex128): _np.dtype(_np.complex128),
    _np.dtype(_np.complex64): _np.dtype(_np.complex128),
}

_SUPPORTED = ("complex256/float128 (Extended), complex128/float64 (Double), "
              "complex64/float32 (Double, or Float with dtype=)")


class _Plan(_typing.NamedTuple):
    """How one call computes: the complex dtype of the module, and the
    dtype of the results (real or complex, of the result precision)."""
    computed: _np.dtype
    result: _np.dtype


def _as_number_array(a, name):
    """`a` as an ndarray of a float or complex dtype that csvd computes in:
    integers and booleans as float64, float16 and non-numbers refused with
    TypeError, as numpy.linalg refuses them."""
    a = _np.asarray(a)
    if a.dtype.kind in "biu":
        a = a.astype(_np.float64)
    if a.dtype.kind not in "fc" or a.dtype.itemsize < 4:
        raise TypeError(f"{name}: array type {a.dtype} is unsupported in "
                        f"linalg; csvd computes in {_SUPPORTED}")
    if not a.dtype.isnative:
        a = a.astype(a.dtype.newbyteorder("="))
    return a


# The complex dtype and the real dtype of each precision's float and
# complex dtypes (a table: np.result_type costs microseconds a call), from
# the pair of each precision.
_COMPLEX, _REAL = {}, {}
for _r, _c in [(_np.longdouble, _np.clongdouble), (_np.float64, _np.complex128),
               (_np.float32, _np.complex64)]:
    for _d in (_r, _c):
        _COMPLEX[_np.dtype(_d)] = _np.dtype(_c)
        _REAL[_np.dtype(_d)] = _np.dtype(_r)
del _r, _c, _d


def _plan(dtypes, dtype, name):
    """The plan of a call on inputs of `dtypes` (float or complex): the
    widest precision among them, complex when any is; `dtype` (None or a
    dtype) overrides the precision and, when complex, the kind."""
    is_complex = any(d.kind == "c" for d in dtypes)
    widest = max((_REAL[d] for d in dtypes), key=lambda d: d.itemsize)
    if dtype is None:
        computed = _COMPUTED_IN[_COMPLEX[widest]]
        return _Plan(computed, _COMPLEX[widest] if is_complex else widest)
    dtype = _np.dtype(dtype)
    real = _REAL.get(dtype)
    if real is None:
        raise TypeError(f"{name}: dtype={dtype} is unsupported; csvd "
                        f"computes in {_SUPPORTED}")
    if dtype.kind == "f" and is_complex:
        raise TypeError(f"{name}: cannot compute complex input in dtype "
                        f"{dtype}")
    result = _COMPLEX[real] if is_complex or dtype.kind == "c" else real
    return _Plan(_PRECISION[real], result)


def _module_input(a, computed):
    """`a` as the module reads it: of the complex dtype `computed`, aligned
    and with strides of whole elements; copied only when it must be."""
    if a.dtype != computed:
        a = a.astype(computed)
    if not a.flags.aligned or any(st % a.itemsize for st in a.strides):
        a = _np.ascontiguousarray(a)
    return a


def _result(x, dtype):
    """A complex result of the module as `dtype`: its real part for a real
    dtype (the imaginary parts of real input's results are exactly zero),
    rounded to a narrower precision where `dtype` is one."""
    if dtype.kind == "f" and x.dtype.kind == "c":
        x = x.real
    if x.dtype == dtype and x.flags.c_contiguous:
        return x
    return _np.ascontiguousarray(x, dtype=dtype)


def _real(dtype):
    return _REAL[dtype]


def _wrapper(a):
    """What numpy does to a result of the same type as input `a`: an ndarray
    subclass (np.matrix and the like) wraps it as its own type by its
    __array_wrap__; anything else gives a plain ndarray."""
    if isinstance(a, _np.ndarray) and type(a) is not _np.ndarray:
        return a.__array_wrap__
    return lambda x: x


def _matrix_stack(a, name):
    """The stack `a` (..., M, N) as a float or complex ndarray, checked: at
    least two dimensions (LinAlgError), M and N in C's int (ValueError)."""
    a = _as_number_array(a, name)
    if a.ndim < 2:
        raise _np.linalg.LinAlgError(
            f"{name}: {a.ndim}-dimensional array given; the array must be at "
            "least two-dimensional")
    _check_dimensions(a.shape[-2:], name)
    return a


def _check_dimensions(shape, name):
    m, n = shape
    if m > _INT_MAX or n > _INT_MAX:
        raise ValueError(f"{name}: matrix of {m} x {n}; csvd counts rows and "
                         f"columns in C's int, up to {_INT_MAX}")


def _check_square(a, name):
    m, n = a.shape[-2:]
    if m != n:
        raise _np.linalg.LinAlgError(
            f"{name}: hermitian=True for a {m} x {n} matrix; a Hermitian "
            "matrix is square")


def _raise_on_failure(result, what, shape):
    """Raises numpy's error for the module's (status, index, ...): the
    matrix is named by its index in the stack `shape`; the exception's
    attribute csvd_index holds its flat index (csvd.dask reads it)."""
    status, index = result[0], result[1]
    if status == _Status.SUCCESS:
        return
    where = ""
    if len(shape) > 0:
        where = f" (matrix {_np.unravel_index(index, shape)} of the stack)"
    if status == _OUT_OF_MEMORY:
        err = MemoryError(f"{what}: the work area for a matrix of this size "
                          f"could not be allocated{where}")
    elif status == _Status.NON_FINITE:
        err = _np.linalg.LinAlgError(
            f"{what}: the input holds a NaN or an infinity{where}")
    elif status == _Status.NO_CONVERGENCE:
        err = _np.linalg.LinAlgError(f"{what} did not converge{where}")
    else:
        err = ValueError(f"{what}: {_csvd.status_name(status)}{where}")
    err.csvd_index = int(index)
    raise err


def _identity_stack(lead, n, dtype):
    eye = _np.eye(n, dtype=dtype)
    return _np.ascontiguousarray(_np.broadcast_to(eye, lead + (n, n)))


_METHODS = {"qr": 0, "jacobi": 1}


def _method_code(method):
    if method not in _METHODS:
        raise ValueError(f"method must be 'qr' or 'jacobi', not {method!r}")
    return _METHODS[method]


def svd(a, full_matrices=True, compute_uv=True, hermitian=False,
        method="qr", *, dtype=None):
    """Singular value decomposition a = U @ (S[..., None, :] * Vh), as
    numpy.linalg.svd.

    a : (..., M, N) array of any M and N; the dtype picks the precision
        (see the package's docstring).
    full_matrices : U (..., M, M) and Vh (..., N, N) when True, else
        U (..., M, K) and Vh (..., K, N), K = min(M, N).
    compute_uv : when False, only S is returned.
    hermitian : numpy's keyword, for a Hermitian (real: symmetric) a. csvd
        decomposes a as it is, which is a valid SVD of a Hermitian matrix
        too; numpy reads only its lower triangle. The matrices must be
        square (LinAlgError otherwise, as numpy).
    method : csvd's own keyword: "qr" (the default: bidiagonal QR) or
        "jacobi" (preconditioned one-sided Jacobi: every value accurate
        relative to itself on graded matrices X @ D and D1 @ X @ D2 with X
        well conditioned; see docs/jacobi.md).
    dtype : the dtype to compute in and return (see the package's
        docstring); None for numpy's rule.

    Returns SVDResult(U, S, Vh) (numpy 2's named tuple; it unpacks as numpy
    1's tuple), or S alone. U and Vh have the input's dtype (real for real
    input) and its array type, S the real dtype of its precision, S[..., 0]
    >= S[..., 1] >= ... >= 0. Raises LinAlgError for a NaN or an infinity
    or fewer than two dimensions, TypeError for an unsupported dtype,
    MemoryError when the work area of a large matrix cannot be allocated.
    """
    code = _method_code(method)
    wrap = _wrapper(a)
    a = _matrix_stack(a, "svd")
    if hermitian:
        _check_square(a, "svd")
    if not compute_uv:
        return svdvals(a, dtype=dtype, method=method)
    plan = _plan([a.dtype], dtype, "svd")
    lead, (m, n) = a.shape[:-2], a.shape[-2:]
    k = min(m, n)
    uc, vr = (m, n) if full_matrices else (k, k)
    if a.size == 0:  # an empty matrix, or an empty stack: identities
        u = _identity_stack(lead, m, plan.result)[..., :uc]
        vh = _identity_stack(lead, n, plan.result)[..., :vr, :]
        return SVDResult(wrap(_np.ascontiguousarray(u)),
                         _np.empty(lead + (k,), _real(plan.result)),
                         wrap(_np.ascontiguousarray(vh)))
    a = _module_input(a, plan.computed)
    s = _np.empty(lead + (k,), _real(plan.computed))
    u = _np.empty(lead + (m, uc), plan.computed)
    vh = _np.empty(lead + (vr, n), plan.computed)
    _raise_on_failure(
        _csvd.svd(a, s, u, vh, 0 if full_matrices else 1, code), "SVD", lead)
    return SVDResult(wrap(_result(u, plan.result)),
                     _result(s, _real(plan.result)),
                     wrap(_result(vh, plan.result)))


def svdvals(x, /, *, dtype=None, method="qr"):
    """The singular values of x (..., M, N), S (..., K), K = min(M, N),
    non-increasing, of the real dtype of x's precision: numpy 2's
    numpy.linalg.svdvals, numpy 1's numpy.linalg.svd(x, compute_uv=False).
    dtype and method as for svd."""
    code = _method_code(method)
    a = _matrix_stack(x, "svdvals")
    plan = _plan([a.dtype], dtype, "svdvals")
    lead, (m, n) = a.shape[:-2], a.shape[-2:]
    s = _np.empty(lead + (min(m, n),), _real(plan.computed))
    if a.size > 0:
        a = _module_input(a, plan.computed)
        _raise_on_failure(_csvd.svdvals(a, s, code), "SVD", lead)
    return _result(s, _real(plan.result))


def _lstsq_rcond(rcond):
    """The library's rcond (s <= rcond * s[0] counts as zero; negative for
    max(M, N) * eps) for numpy's: None for max(M, N) * eps; a negative
    value, machine precision, for 0 (only exact zeros count as zero: see
    lstsq); "warn", numpy 1's default, for a FutureWarning and then 0."""
    if isinstance(rcond, str) and rcond == "warn":
        _warnings.warn(
            "`rcond` parameter will change to the default of machine "
            "precision times max(M, N), M and N the input matrix dimensions, "
            "as in numpy 2 (csvd follows the installed numpy 1). Pass "
            "rcond=None for the new default, or rcond=-1 to keep the old "
            "one and silence this warning.", FutureWarning, stacklevel=3)
        return 0.0
    if rcond is None:
        return -1.0
    return max(float(rcond), 0.0)


_LSTSQ_DEFAULT = None if _NUMPY_2 else "warn"


def lstsq(a, b, rcond=_LSTSQ_DEFAULT, *, dtype=None):
    """Minimum-norm least-squares solution of a @ x = b, as
    numpy.linalg.lstsq.

    a : (M, N) array, of any M and N.
    b : (M,) or (M, K) array, of any K.
    rcond : singular values s <= rcond * s[0] count as zero. None for
        max(M, N) * eps, eps that of the precision computed in. A negative
        value asks for machine precision, and csvd then counts only exact
        zeros as zero: numpy's LAPACK cuts at 2^-53 * s[0] instead, which
        differs only for a value below the roundoff of s[0], and there
        keeps or drops the roundoff left of an exactly rank-deficient
        matrix by chance. The default is the installed numpy's: under
        numpy 1 a FutureWarning and then the negative rule, under numpy 2
        None.
    dtype : as for svd; None for numpy's rule over a and b.

    Returns x ((N,) or (N, K)), residuals (the squared 2-norms of
    b - a @ x per column: shape (K,), (1,) for a 1-D b, and empty when
    rank < N or M <= N, as numpy), rank (numpy.int32, as numpy's) and s
    ((min(M, N),)). a and b are computed in the wider of their precisions,
    complex when either is; x is real for real a and b. x and residuals
    take b's array type.
    Raises LinAlgError for a or b of the wrong dimensions, or rows that do
    not match ("Incompatible dimensions"), or a NaN or an infinity.
    """
    wrap = _wrapper(b)
    a = _as_number_array(a, "lstsq")
    b = _as_number_array(b, "lstsq")
    if a.ndim != 2:
        raise _np.linalg.LinAlgError(
            f"lstsq: a is {a.ndim}-dimensional; it must be a matrix (M, N)")
    if b.ndim not in (1, 2):
        raise _np.linalg.LinAlgError(
            f"lstsq: b is {b.ndim}-dimensional; it must be (M,) or (M, K)")
    m, n = a.shape
    _check_dimensions((m, n), "lstsq")
    if b.shape[0] != m:
        raise _np.linalg.LinAlgError(
            f"lstsq: Incompatible dimensions: b has {b.shape[0]} rows, a "
            f"has {m}")
    plan = _plan([a.dtype, b.dtype], dtype, "lstsq")
    rtype = _real(plan.computed)
    cutoff = _lstsq_rcond(rcond)
    b2 = b if b.ndim == 2 else b[:, None]
    p = b2.shape[1]
    x = _np.zeros((n, p), plan.computed)
    s = _np.zeros(min(m, n), rtype)
    residuals = _np.zeros(p, rtype)
    rank = 0
    if m > 0 and n > 0:
        a = _module_input(a, plan.computed)
        # No right-hand side: one column of zeros, for rank and s.
        bm = _module_input(b2 if p > 0 else _np.zeros((m, 1), b.dtype),
                           plan.computed)
        xm = x if p > 0 else _np.zeros((n, 1), plan.computed)
        rm = residuals if p > 0 else _np.zeros(1, rtype)
        status, index, rank = _csvd.lstsq(a, bm, xm, s, rm, cutoff)
        _raise_on_failure((status, index), "SVD in least squares", ())
    elif m > 0:  # x = 0: the residuals are b itself
        residuals = _np.sum(_np.abs(b2.astype(plan.computed)) ** 2, axis=0)
    if rank < n or m <= n:
        residuals = _np.empty(0, rtype)
    if b.ndim == 1:
        x = x[:, 0]
    rreal = _real(plan.result)
    return (wrap(_result(x, plan.result)), wrap(_result(residuals, rreal)),
            _np.int32(rank), _result(s, rreal))


class _Unset:
    def __repr__(self):
        return "<unset>"


_UNSET = _Unset()


def pinv(a, rcond=None, hermitian=False, *, rtol=_UNSET, dtype=None):
    """The Moore-Penrose pseudo-inverse of a (..., M, N): (..., N, M), as
    numpy.linalg.pinv. Singular values s <= cutoff * s[0] count as zero.

    rcond : the cutoff, a number or an array broadcast over the stack.
        None (the default) is numpy's default, 1e-15, unless rtol is given.
    rtol : numpy 2's keyword, for the cutoff too: None for max(M, N) * eps
        of the precision computed in (the array API's rule). At most one
        of rcond and rtol may be given.
    hermitian : as for svd (the matrices must be square).
    dtype : as for svd.

    The result has a's dtype (real for real input) and its array type.
    """
    wrap = _wrapper(a)
    a = _matrix_stack(a, "pinv")
    if hermitian:
        _check_square(a, "pinv")
    if rcond is not None and rtol is not _UNSET:
        raise ValueError("pinv: rtol and rcond cannot both be given")
    plan = _plan([a.dtype], dtype, "pinv")
    lead, (m, n) = a.shape[:-2], a.shape[-2:]
    out = _np.zeros(lead + (n, m), plan.computed)
    if a.size == 0:
        return wrap(_result(out, plan.result))
    if rtol is _UNSET:
        cut = 1e-15 if rcond is None else rcond
    else:
        cut = rtol  # None: the library's max(M, N) * eps
    a = _module_input(a, plan.computed)
    if cut is None:
        _raise_on_failure(_csvd.pinv(a, out, -1.0), "SVD in pinv", lead)
        return wrap(_result(out, plan.result))
    # A negative cutoff keeps every nonzero value, as 0 does.
    if _np.ndim(cut) == 0:
        _raise_on_failure(_csvd.pinv(a, out, max(float(cut), 0.0)),
                          "SVD in pinv", lead)
        return wrap(_result(out, plan.result))
    cuts = _np.maximum(_np.broadcast_to(_np.asarray(cut, float), lead), 0.0)
    if _np.all(cuts == cuts.flat[0]):
        _raise_on_failure(_csvd.pinv(a, out, float(cuts.flat[0])),
                          "SVD in pinv", lead)
    else:  # a cutoff per matrix: one call each
        for index in _np.ndindex(*lead):
            result = _csvd.pinv(a[index], out[index], float(cuts[index]))
            if result[0] != _Status.SUCCESS:
                _raise_on_failure(
                    (result[0], _np.ravel_multi_index(index, lead)),
                    "SVD in pinv", lead)
    return wrap(_result(out, plan.result))
