"""scipy's own tests of scipy.linalg.svd and svdvals, read from the
installed scipy (scipy/linalg/tests/test_decomp.py), with csvd's functions
in scipy's place through adapters for scipy's keywords (conftest.py):
TestSVD_GESDD and TestSVD_GESVD (real and complex, square, over- and
underdetermined, rank-deficient, 13 x 23, 30 x 50 and 60 x 100 in every
numpy dtype) and TestSVDVals. Their slow cases (svdvals of 1500 x 2800,
and a 1 x 2^31 matrix for 64-bit LAPACK) are left out: the bench measures
the large sizes.
"""

import pytest

test_decomp = pytest.importorskip("scipy.linalg.tests.test_decomp")

TestSVD_GESDD = test_decomp.TestSVD_GESDD
TestSVD_GESVD = test_decomp.TestSVD_GESVD
TestSVDVals = test_decomp.TestSVDVals
