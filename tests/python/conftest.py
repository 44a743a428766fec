"""The Python tests' shared setup: numpy's and scipy's own linalg tests with
csvd's functions in their place.

test_numpy_linalg.py imports numpy's test classes for svd, pinv, lstsq and
matrix_rank from the installed numpy (numpy/linalg/tests/test_linalg.py and
numpy/matrixlib/tests/test_matrix_linalg.py); while one of their tests
runs, numpy.linalg.svd, pinv and lstsq are csvd's, and so is the svd that
numpy's matrix_rank calls inside numpy.linalg. test_scipy_linalg.py does
the same with scipy's tests of scipy.linalg.svd and svdvals
(scipy/linalg/tests/test_decomp.py), through the adapters below for
scipy's keywords. Every other test sees numpy's and scipy's own functions,
which the project's tests use as an oracle.
"""

import importlib

import numpy as np
import pytest

import csvd

# The functions numpy's tests call through numpy.linalg, and csvd's for them.
PATCHED = {"svd": csvd.svd, "pinv": csvd.pinv, "lstsq": csvd.lstsq}

def scipy_svd(a, full_matrices=True, compute_uv=True, overwrite_a=False,
              check_finite=True, lapack_driver="gesdd"):
    """scipy.linalg.svd's signature over csvd.svd: the LAPACK driver is
    checked as scipy checks it, and otherwise has no say (csvd has one
    algorithm); a is never overwritten, and always checked for NaN."""
    if not isinstance(lapack_driver, str):
        raise TypeError("lapack_driver must be a string")
    if lapack_driver not in ("gesdd", "gesvd"):
        raise ValueError(f'lapack_driver must be "gesdd" or "gesvd", not '
                         f'"{lapack_driver}"')
    a = np.asarray(a)
    if a.ndim != 2:
        raise ValueError("expected matrix")
    result = csvd.svd(a, full_matrices=full_matrices, compute_uv=compute_uv)
    return tuple(result) if compute_uv else result


def scipy_svdvals(a, overwrite_a=False, check_finite=True):
    """scipy.linalg.svdvals's signature over csvd.svdvals."""
    a = np.asarray(a)
    if a.ndim != 2:
        raise ValueError("expected matrix")
    return csvd.svdvals(a)


# The modules whose functions the tests of each library call, by the name
# the test module's code uses, and csvd's function in their place.
PATCHED_MODULES = {
    "numpy.": [("numpy.linalg", PATCHED),
               ("numpy.linalg.linalg", {"svd": csvd.svd})],
    "scipy.": [("scipy.linalg.tests.test_decomp",
                {"svd": scipy_svd, "svdvals": scipy_svdvals})],
}


def owner_module(item):
    """The module that defines the test item's class or function."""
    owner = getattr(item, "cls", None) or getattr(item, "function", None)
    return getattr(owner, "__module__", "") or ""


@pytest.fixture(autouse=True)
def csvd_in_their_place(request, monkeypatch):
    module = owner_module(request.node)
    for prefix, patches in PATCHED_MODULES.items():
        if module.startswith(prefix):
            for name, functions in patches:
                target = importlib.import_module(name)
                for attr, function in functions.items():
                    monkeypatch.setattr(target, attr, function)
    yield


def pytest_collection_modifyitems(config, items):
    long = pytest.mark.skip(reason="scipy's long case (svdvals of 1500 x "
                            "2800, 1 x 2^31): the bench times large sizes")
    for item in items:
        module = owner_module(item)
        if not module.startswith(("numpy.", "scipy.")):
            continue
        if module.startswith("scipy.") and "slow" in item.keywords:
            item.add_marker(long)


def pytest_configure(config):
    # numpy's and scipy's tests mark their long cases; they register the
    # mark in their own conftest, which is not loaded here.
    config.addinivalue_line("markers", "slow: numpy's and scipy's mark of a "
                            "long test")
