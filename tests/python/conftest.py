"""The Python tests' shared setup: numpy's own linalg tests with csvd's
functions in numpy's place.

test_numpy_linalg.py imports numpy's test classes for svd, pinv and lstsq
from the installed numpy (numpy/linalg/tests/test_linalg.py and
numpy/matrixlib/tests/test_matrix_linalg.py); while one of their tests
runs, numpy.linalg.svd, pinv and lstsq are csvd's. Every other test sees
numpy's own functions, which the project's tests use as an oracle.
"""

import numpy as np
import pytest

import csvd

# The functions numpy's tests call through numpy.linalg, and csvd's for them.
PATCHED = {"svd": csvd.svd, "pinv": csvd.pinv, "lstsq": csvd.lstsq}


def numpy_test(item):
    """Whether the test item is one of numpy's own (its class is defined in
    numpy's test modules)."""
    cls = getattr(item, "cls", None)
    return cls is not None and cls.__module__.startswith("numpy.")


@pytest.fixture(autouse=True)
def csvd_in_numpys_place(request, monkeypatch):
    if numpy_test(request.node):
        for name, function in PATCHED.items():
            monkeypatch.setattr(np.linalg, name, function)
    yield


def pytest_configure(config):
    # numpy's tests mark their long cases; numpy registers the mark in its
    # own conftest, which is not loaded here.
    config.addinivalue_line("markers", "slow: numpy's mark of a long test")
