"""csvd: the singular value decomposition of small complex matrices, in
numpy's conventions and in extended precision.

    U, S, Vh = csvd.svd(a, full_matrices=True, compute_uv=True)
    S = csvd.svdvals(a)
    x, residuals, rank, s = csvd.lstsq(a, b, rcond=None)
    a_pinv = csvd.pinv(a, rcond=None)

take the arguments of their numpy.linalg counterparts and return the same
shapes: `a` is a matrix (M, N) or a stack (..., M, N) of them (lstsq: one
matrix, as in numpy), with M, N <= 32 and M < N allowed. The dtype chooses
the precision in which everything is computed:

    complex256, float128 (long double)  Extended: x87, 64-bit significand
    complex128, float64                 Double
    complex64,  float32                 Float

Integer and boolean input is taken as float64, as numpy takes it. Real
input is taken as complex with zero imaginary parts, and U, Vh, x and
a_pinv are then complex (S and the residuals are real, of the input's
precision). The singular values are accurate to the unit roundoff of the
model relative to S[0]: 2^-64 for Extended.

Any strides are read in place (C or Fortran order, slices with steps,
negative strides); an array whose strides are not whole elements, is not
aligned or is not in native byte order is copied first. The matrices of a
stack are decomposed on all cores, with the GIL released; the results are
those of each matrix alone, bit for bit.

Errors, as numpy raises them: a NaN or an infinity in the input, or a QR
iteration that does not converge, raises numpy.linalg.LinAlgError; a matrix
dimension above 32, an input of fewer than two dimensions or an unsupported
dtype raises ValueError. The results are new arrays, so nothing the caller
holds is written, on success or on error.

Where csvd differs from numpy: pinv's default rcond (None) is
max(M, N) * eps of the dtype, numpy 2's default, where numpy 1 takes 1e-15;
lstsq and pinv return complex results for real input.

csvd.dask (imported on demand) maps svd and svdvals over the chunks of a
Dask array.
"""

import numpy as _np

from . import _csvd

__all__ = ["svd", "svdvals", "lstsq", "pinv", "MAX_SIZE"]

# The largest M and N of a matrix.
MAX_SIZE = _csvd.max_size

# The complex dtype each accepted dtype is computed in.
_COMPLEX_OF = {
    _np.dtype(_np.clongdouble): _np.dtype(_np.clongdouble),
    _np.dtype(_np.longdouble): _np.dtype(_np.clongdouble),
    _np.dtype(_np.complex128): _np.dtype(_np.complex128),
    _np.dtype(_np.float64): _np.dtype(_np.complex128),
    _np.dtype(_np.complex64): _np.dtype(_np.complex64),
    _np.dtype(_np.float32): _np.dtype(_np.complex64),
}

_SUPPORTED = ("complex256/float128 (Extended), complex128/float64 (Double), "
              "complex64/float32 (Float)")

# csvd::Status values (csvd/status.h).
_NON_FINITE = 2
_NO_CONVERGENCE = 4


def _complex_input(a, name):
    """`a` as an array of its computing dtype, copied only when it must be:
    for real input, a dtype or byte order to change, or strides that are
    not whole elements."""
    a = _np.asarray(a)
    if a.dtype.kind in "biu":
        a = a.astype(_np.float64)
    if a.dtype.kind in "fc" and not a.dtype.isnative:
        a = a.astype(a.dtype.newbyteorder("="))
    ctype = _COMPLEX_OF.get(a.dtype)
    if ctype is None:
        raise ValueError(f"{name}: unsupported dtype {a.dtype}; csvd computes "
                         f"in {_SUPPORTED}")
    if a.dtype != ctype:
        a = a.astype(ctype)
    if not a.flags.aligned or any(st % a.itemsize for st in a.strides):
        a = _np.ascontiguousarray(a)
    return a


def _matrix_stack(a, name):
    """The stack `a` (..., M, N), checked: at least two dimensions, M and N
    at most MAX_SIZE."""
    a = _complex_input(a, name)
    if a.ndim < 2:
        raise ValueError(f"{name}: {a.ndim}-dimensional array given; the "
                         "array must be at least two-dimensional")
    m, n = a.shape[-2:]
    if m > MAX_SIZE or n > MAX_SIZE:
        raise ValueError(f"{name}: matrix of {m} x {n}; csvd takes matrices "
                         f"up to {MAX_SIZE} x {MAX_SIZE}")
    return a


def _real_dtype(ctype):
    return _np.empty(0, ctype).real.dtype


def _raise_on_failure(result, what, shape):
    status, index = result[0], result[1]
    if status == 0:
        return
    where = ""
    if len(shape) > 0:
        where = f" (matrix {_np.unravel_index(index, shape)} of the stack)"
    if status == _NON_FINITE:
        raise _np.linalg.LinAlgError(
            f"{what}: the input holds a NaN or an infinity{where}")
    if status == _NO_CONVERGENCE:
        raise _np.linalg.LinAlgError(f"{what} did not converge{where}")
    raise ValueError(f"{what}: {_csvd.status_names[status]}{where}")


def _identity_stack(lead, n, ctype):
    eye = _np.eye(n, dtype=ctype)
    return _np.ascontiguousarray(_np.broadcast_to(eye, lead + (n, n)))


_METHODS = {"qr": 0, "jacobi": 1}


def _method_code(method):
    if method not in _METHODS:
        raise ValueError(f"method must be 'qr' or 'jacobi', not {method!r}")
    return _METHODS[method]


def svd(a, full_matrices=True, compute_uv=True, method="qr"):
    """Singular value decomposition a = U @ (S[..., None, :] * Vh), as
    numpy.linalg.svd.

    a : (..., M, N) array, M, N <= 32; the dtype picks the precision (see
        the module's docstring).
    full_matrices : U (..., M, M) and Vh (..., N, N) when True, else
        U (..., M, K) and Vh (..., K, N), K = min(M, N).
    compute_uv : when False, only S is returned.
    method : "qr" (the default: bidiagonal QR, every value accurate to a
        few eps * S[0]) or "jacobi" (preconditioned one-sided Jacobi: every
        value accurate relative to itself on graded matrices X @ D and
        D1 @ X @ D2 with X well conditioned; see docs/jacobi.md).

    Returns U, S, Vh (complex, complex, real of the input's precision), or S
    alone. S[..., 0] >= S[..., 1] >= ... >= 0. Raises LinAlgError for a NaN
    or an infinity, ValueError for M or N above 32 or an unsupported dtype.
    """
    code = _method_code(method)
    a = _matrix_stack(a, "svd")
    if not compute_uv:
        return svdvals(a, method=method)
    lead, (m, n) = a.shape[:-2], a.shape[-2:]
    k = min(m, n)
    rtype = _real_dtype(a.dtype)
    uc, vr = (m, n) if full_matrices else (k, k)
    s = _np.empty(lead + (k,), rtype)
    if a.size == 0:  # an empty matrix, or an empty stack: identities
        u = _identity_stack(lead, m, a.dtype)[..., :uc]
        vh = _identity_stack(lead, n, a.dtype)[..., :vr, :]
        return _np.ascontiguousarray(u), s, _np.ascontiguousarray(vh)
    u = _np.empty(lead + (m, uc), a.dtype)
    vh = _np.empty(lead + (vr, n), a.dtype)
    result = _csvd.svd(a, s, u, vh, 0 if full_matrices else 1, code)
    _raise_on_failure(result, "SVD", lead)
    return u, s, vh


def svdvals(a, method="qr"):
    """The singular values of a (..., M, N), S (..., K), K = min(M, N),
    non-increasing: numpy.linalg.svd(a, compute_uv=False) (numpy 2's
    numpy.linalg.svdvals). method as for svd."""
    code = _method_code(method)
    a = _matrix_stack(a, "svdvals")
    lead, (m, n) = a.shape[:-2], a.shape[-2:]
    s = _np.empty(lead + (min(m, n),), _real_dtype(a.dtype))
    if a.size == 0:
        return s
    _raise_on_failure(_csvd.svdvals(a, s, code), "SVD", lead)
    return s


def _rcond_argument(rcond, rtype):
    """csvd's rcond from numpy's: None for the default max(M, N) * eps (-1
    to the library), a negative value for eps (LAPACK's machine
    precision)."""
    if rcond is None:
        return -1.0
    if rcond < 0:
        return float(_np.finfo(rtype).eps)
    return float(rcond)


def lstsq(a, b, rcond=None):
    """Minimum-norm least-squares solution of a @ x = b, as
    numpy.linalg.lstsq.

    a : (M, N) array, M, N <= 32.
    b : (M,) or (M, K) array, of any K.
    rcond : singular values s <= rcond * s[0] count as zero; None for
        max(M, N) * eps, a negative value for eps.

    Returns x ((N,) or (N, K), complex), residuals (the squared 2-norms
    of b - a @ x per column: shape (K,), (1,) for a 1-D b, and empty when
    rank < N or M <= N, as numpy), rank (int) and s ((min(M, N),), real).
    a and b are computed in the wider of their precisions.
    """
    a = _complex_input(a, "lstsq")
    b = _complex_input(b, "lstsq")
    if a.ndim != 2:
        raise ValueError(f"lstsq: a is {a.ndim}-dimensional; it must be a "
                         "matrix (M, N)")
    if b.ndim not in (1, 2):
        raise ValueError(f"lstsq: b is {b.ndim}-dimensional; it must be "
                         "(M,) or (M, K)")
    m, n = a.shape
    if m > MAX_SIZE or n > MAX_SIZE:
        raise ValueError(f"lstsq: matrix of {m} x {n}; csvd takes matrices "
                         f"up to {MAX_SIZE} x {MAX_SIZE}")
    if b.shape[0] != m:
        raise ValueError(f"lstsq: b has {b.shape[0]} rows, a has {m}")
    ctype = _np.promote_types(a.dtype, b.dtype)
    a, b = a.astype(ctype, copy=False), b.astype(ctype, copy=False)
    rtype = _real_dtype(ctype)
    b2 = b.reshape(m, -1) if b.ndim == 2 else b[:, None]
    p = b2.shape[1]
    x = _np.zeros((n, p), ctype)
    s = _np.zeros(min(m, n), rtype)
    residuals = _np.zeros(p, rtype)
    rank = 0
    if m > 0 and n > 0:
        status, index, rank = _csvd.lstsq(a, b2, x, s, residuals,
                                          _rcond_argument(rcond, rtype))
        _raise_on_failure((status, index), "SVD in least squares", ())
    elif m > 0:  # x = 0: the residuals are b itself
        residuals = _np.sum(_np.abs(b2) ** 2, axis=0).astype(rtype)
    if rank < n or m <= n:
        residuals = _np.empty(0, rtype)
    if b.ndim == 1:
        x = x[:, 0]
    return x, residuals, int(rank), s


def pinv(a, rcond=None):
    """The Moore-Penrose pseudo-inverse of a (..., M, N): (..., N, M),
    complex, as numpy.linalg.pinv. Singular values s <= rcond * s[0] count
    as zero; None (the default) is max(M, N) * eps of the dtype."""
    a = _matrix_stack(a, "pinv")
    lead, (m, n) = a.shape[:-2], a.shape[-2:]
    out = _np.zeros(lead + (n, m), a.dtype)
    if a.size == 0:
        return out
    rtype = _real_dtype(a.dtype)
    result = _csvd.pinv(a, out, _rcond_argument(rcond, rtype))
    _raise_on_failure(result, "SVD in pinv", lead)
    return out
