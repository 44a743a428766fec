"""Shared helpers of the Python tests: seeded matrices and the test ratios.

Every tolerance is a multiple of the model's unit roundoff, as LAPACK's
test ratios are: ||A - U S Vh|| / (||A|| max(M, N) eps) <= 30.
"""

import numpy as np

THRESH = 30.0

# The unit roundoff of each model, by complex dtype.
EPS = {
    np.dtype(np.clongdouble): 2.0 ** -64,
    np.dtype(np.complex128): 2.0 ** -53,
    np.dtype(np.complex64): 2.0 ** -24,
}


def random_matrix(rng, shape, dtype):
    """Entries uniform in the unit square of C, with every bit of the
    significand of `dtype` set at random (for complex256 the sum of two
    doubles fills the 64-bit significand)."""
    def part():
        x = rng.uniform(-1, 1, shape).astype(np.longdouble)
        return x + rng.uniform(-1, 1, shape).astype(np.longdouble) * 2.0 ** -40
    a = part() + 1j * part()
    return a.astype(dtype)


def graded_matrix(rng, shape, dtype, decades=12):
    """A random matrix whose columns fall geometrically from 1 to
    10^-decades: singular values spread over as many decades."""
    a = random_matrix(rng, shape, np.clongdouble)
    n = shape[-1]
    scale = np.logspace(0, -decades, n) if n > 1 else np.ones(1)
    return (a * scale.astype(np.longdouble)).astype(dtype)


def fro(x):
    x = np.asarray(x)
    return np.sqrt(np.sum(np.abs(x.astype(np.clongdouble)) ** 2))


def reconstruction_ratio(a, u, s, vh, eps):
    """||A - U S Vh||_F / (||A||_F max(M, N) eps), products in long double."""
    m, n = a.shape
    k = min(m, n)
    us = u[:, :k].astype(np.clongdouble) * s[:k].astype(np.longdouble)
    r = fro(a.astype(np.clongdouble) - us @ vh[:k, :].astype(np.clongdouble))
    na = fro(a)
    return float(r / (max(na, np.finfo(np.longdouble).tiny) * max(m, n) * eps))


def unitary_ratio(q, eps):
    """||I - Q^H Q||_F / (n eps) for Q with orthonormal columns."""
    q = q.astype(np.clongdouble)
    n = q.shape[1]
    return float(fro(np.eye(n) - q.conj().T @ q) / (max(n, 1) * eps))

