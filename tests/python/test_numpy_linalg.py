"""numpy's own tests of numpy.linalg.svd, pinv, lstsq and matrix_rank, read
from the installed numpy, with csvd's functions in numpy's place
(conftest.py): TestSVD, TestSVDHermitian, TestPinv, TestPinvHermitian,
TestLstsq, TestMatrixRank and test_reduced_rank (a 40 x 10 matrix) of
numpy/linalg/tests/test_linalg.py, and the np.matrix cases of the same
checks in numpy/matrixlib/tests/test_matrix_linalg.py. They test numpy's
dtypes (single computed in double, double, and their complex forms), the
array types of the results, numpy's strided and stacked cases, empty
arrays, the exceptions, lstsq's rcond and the rank of rank-deficient
matrices.
"""

from numpy.linalg.tests.test_linalg import (  # noqa: F401
    TestLstsq, TestMatrixRank, TestPinv, TestPinvHermitian, TestSVD,
    TestSVDHermitian, test_reduced_rank)
from numpy.matrixlib.tests.test_matrix_linalg import (  # noqa: F401
    TestLstsqMatrix, TestPinvMatrix, TestSVDMatrix)
