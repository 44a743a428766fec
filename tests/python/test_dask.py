"""csvd.dask: the blocks of a chunked stack decomposed by the batch call,
bit for bit the in-memory result, on threads and on a two-process cluster."""

import numpy as np
import pytest

import csvd
from ratios import random_matrix

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
import csvd.dask  # noqa: E402


@pytest.fixture(scope="module")
def stack():
    rng = np.random.default_rng(23)
    shape = (6, 40, 5, 7)
    a = rng.standard_normal(shape) + 1j * rng.standard_normal(shape)
    return a.astype(np.clongdouble)


def chunked(a):
    # The stack axes in uneven chunks, the matrix axes split as well: the
    # call must rechunk them whole.
    return da.from_array(a, chunks=(4, 15, 3, 7))


def check_bit_equal(a, scheduler):
    for full in (True, False):
        got = dask.compute(*csvd.dask.svd(chunked(a), full_matrices=full),
                           scheduler=scheduler)
        want = csvd.svd(a, full_matrices=full)
        for g, w in zip(got, want):
            assert g.dtype == w.dtype and np.array_equal(g, w)
    s = csvd.dask.svdvals(chunked(a)).compute(scheduler=scheduler)
    assert np.array_equal(s, csvd.svdvals(a))
    s = csvd.dask.svd(chunked(a), compute_uv=False).compute(
        scheduler=scheduler)
    assert np.array_equal(s, csvd.svdvals(a))


def test_threaded_scheduler(stack):
    check_bit_equal(stack, "threads")


def test_local_cluster_of_two_processes(stack):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1,
                                  processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        check_bit_equal(stack, client)


def test_errors():
    with pytest.raises(ValueError, match="two-dimensional"):
        csvd.dask.svd(da.ones(4, chunks=2))


def test_matrices_above_32_in_split_chunks():
    a = random_matrix(np.random.default_rng(4), (2, 5, 40, 35), np.complex128)
    check_bit_equal(a, "threads")

@pytest.mark.parametrize("call", [csvd.dask.svd, csvd.dask.svdvals])
def test_linalgerror_names_the_matrix_of_the_whole_stack(call):
    # A NaN at 777 of a stack in chunks of 100 is matrix 77 of its block;
    # the error names 777, and (7, 77) in a stack of 10 x 100.
    bad = np.ones((1000, 3, 3))
    bad[777, 1, 1] = np.nan
    with pytest.raises(np.linalg.LinAlgError, match=r"\(777,\) of the"):
        da.compute(call(da.from_array(bad, chunks=(100, 3, 3))),
                   scheduler="threads")
    with pytest.raises(np.linalg.LinAlgError, match=r"\(7, 77\) of the"):
        da.compute(call(da.from_array(bad.reshape(10, 100, 3, 3),
                                      chunks=(3, 40, 3, 3))),
                   scheduler="threads")
