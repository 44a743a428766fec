"""csvd over Dask arrays: a stack too large for one call, or for one machine.

    import dask.array as da
    import csvd.dask

    x = da.from_array(stack, chunks=(10_000, 8, 8))   # (..., M, N)
    U, S, Vh = csvd.dask.svd(x)                       # lazy Dask arrays
    S = csvd.dask.svdvals(x)

The last two axes of x are one matrix each; the stack axes may be chunked
as they like. Each block of matrices becomes one csvd.svd call on a worker
(all of that worker's cores, the GIL released), so the same code runs on the
threads of one machine (Dask's default scheduler) or on a dask.distributed
cluster (a Client in scope). The matrix axes are rechunked to one chunk
first when they are split. Every matrix gets the bits csvd.svd gives it in
memory, whatever the chunks and the scheduler. A NaN, an infinity or a QR
iteration that does not converge raises numpy.linalg.LinAlgError naming
the matrix by its index in x's stack, not in its block.

Dask is imported here only: the package csvd works without it.
"""

import functools as _functools

import dask.array as _da
import numpy as _np

import csvd as _csvd


def _whole_matrices(x):
    x = _da.asarray(x)
    if x.ndim < 2:
        raise ValueError(f"csvd.dask: {x.ndim}-dimensional array given; the "
                         "array must be at least two-dimensional")
    if len(x.chunks[-2]) > 1 or len(x.chunks[-1]) > 1:
        x = x.rechunk({x.ndim - 2: -1, x.ndim - 1: -1})
    return x


def _result_dtypes(dtype):
    """The dtypes of U and S for input of `dtype`, as csvd.svd gives them."""
    u, s, _ = _csvd.svd(_np.zeros((1, 1), dtype))
    return u.dtype, s.dtype


def _meta(ndim, dtype):
    # Dask's description of a result block: given, not guessed by a call on
    # an empty block in float64 (which it would cast, with a warning).
    return _np.empty((0,) * ndim, dtype)


def _index_block(block_info=None, lead=()):
    """The flat C-order index, in the stack `lead`, of every matrix of the
    block that Dask describes in block_info."""
    where = block_info[None]["array-location"]
    grid = _np.meshgrid(*[_np.arange(lo, hi) for lo, hi in where],
                        indexing="ij")
    return _np.ravel_multi_index(grid, lead).astype(_np.intp)


def _stack_index(x):
    """The flat index of each matrix of x (..., M, N) in its stack, a Dask
    array chunked as x's stack axes."""
    lead = x.shape[:-2]
    return _da.map_blocks(_index_block, chunks=x.chunks[:-2], dtype=_np.intp,
                          lead=lead, meta=_np.empty((0,) * len(lead),
                                                    _np.intp))


def _in_stack(call, block, index, lead, **kw):
    """call(block, **kw), with its LinAlgError naming the matrix by its
    index in the whole stack `lead` (index: the flat indices of the
    block's matrices)."""
    try:
        return call(block, **kw)
    except _np.linalg.LinAlgError as err:
        local = getattr(err, "csvd_index", None)
        if local is None or block.ndim < 3:
            raise
        what = str(err).split(" (matrix ")[0]
        where = _np.unravel_index(int(index.flat[local]), lead)
        raise _np.linalg.LinAlgError(
            f"{what} (matrix {where} of the Dask array)") from err


def svd(x, full_matrices=True, compute_uv=True):
    """csvd.svd over the blocks of the Dask array x (..., M, N): lazy
    U, S, Vh (or S alone for compute_uv=False) chunked as x's stack axes."""
    x = _whole_matrices(x)
    if not compute_uv:
        return svdvals(x)
    m, n = x.shape[-2:]
    k = min(m, n)
    ctype, rtype = _result_dtypes(x.dtype)
    uc, vr = (m, n) if full_matrices else (k, k)
    lead = x.shape[:-2]
    return _da.apply_gufunc(
        _functools.partial(_in_stack, _csvd.svd, lead=lead,
                           full_matrices=full_matrices),
        "(m,n),()->(m,uc),(k),(vr,n)", x, _stack_index(x),
        output_sizes={"uc": uc, "k": k, "vr": vr},
        meta=(_meta(x.ndim, ctype), _meta(x.ndim - 1, rtype),
              _meta(x.ndim, ctype)))


def svdvals(x):
    """csvd.svdvals over the blocks of the Dask array x (..., M, N): lazy
    S (..., K)."""
    x = _whole_matrices(x)
    k = min(x.shape[-2:])
    _, rtype = _result_dtypes(x.dtype)
    lead = x.shape[:-2]
    return _da.apply_gufunc(
        _functools.partial(_in_stack, _csvd.svdvals, lead=lead),
        "(m,n),()->(k)", x, _stack_index(x), output_sizes={"k": k},
        meta=_meta(x.ndim - 1, rtype))
